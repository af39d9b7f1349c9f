#pragma once
// Frame time and the short sleep that keeps the cabinet near 120 frames
// per second without spinning.
#include <chrono>
#include <cstdint>

namespace vlm_vizodu::pacing {

inline constexpr float kMaxFrameSecs = 0.1f;
inline constexpr float kTargetFrameSecs = 0.0083f;
inline constexpr std::uint64_t kMinSleepMicros = 501;
inline constexpr std::uint64_t kMaxSleepMicros = 8000;

// Seconds from `last` to `now` as a float, 0 when the clock went
// backwards, capped at 0.1.
float frame_dt(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now);

// Microseconds to sleep after a frame of `dt` seconds: the rest of 8.3 ms
// when at least 501 µs remain, at most 8 ms; 0 otherwise.
std::uint64_t sleep_micros(float dt);

// The sleep before a frame, when `frames_drawn` frames came before it: none
// before the first one, which has no frame before it to pace against (the
// start-up only reset the clock, to keep its own time out of the first
// step); sleep_micros(dt) after that.
std::uint64_t frame_sleep_micros(std::uint64_t frames_drawn, float dt);

}  // namespace vlm_vizodu::pacing
