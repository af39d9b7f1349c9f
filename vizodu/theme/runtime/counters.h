#pragma once
// Process-wide counters behind the theme runtime's periodic log lines;
// they survive theme changes.
#include <atomic>
#include <cstdint>

namespace vlm_theme::counters {

inline std::atomic<uint32_t> scroll_updates{0};
inline std::atomic<uint32_t> video_items{0};
inline std::atomic<uint32_t> border_records{0};
inline std::atomic<bool> scroll_item_logged{false};
// Polls that found a build thread since it started.
inline std::atomic<uint32_t> in_flight{0};
// attach_gpu calls.
inline std::atomic<uint32_t> attaches{0};

}  // namespace vlm_theme::counters
