#pragma once
// Surface and device choices made when a renderer is set up, and the
// process-wide flags through which GPU trouble reaches the shell. The
// choices are plain functions over capability lists so that they can be
// checked without a window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vlm_renderer {

enum class SurfaceFormat : uint8_t {
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Rgb10a2Unorm,
    Rgba16Float,
    Bc1RgbaUnormSrgb,
    Bc2RgbaUnormSrgb,
    Bc3RgbaUnormSrgb,
    Bc7RgbaUnormSrgb,
    Etc2Rgb8UnormSrgb,
    Etc2Rgba8UnormSrgb,
    Astc4x4UnormSrgb,
};

bool is_srgb(SurfaceFormat format);

// The first non-sRGB format of the list; the first format when every one
// is sRGB; none for an empty list.
std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> formats);

enum class PresentMode : uint8_t { Immediate, Mailbox, Fifo, FifoRelaxed, AutoVsync };

std::string_view present_mode_name(PresentMode mode);

// Immediate when offered, else mailbox, else automatic vertical sync.
PresentMode choose_present_mode(std::span<const PresentMode> modes);

// The GL swap intervals to try for a present mode, in order: 0 for
// immediate; adaptive (-1) then 1 for every other mode.
std::span<const int> swap_intervals_for(PresentMode mode);

// Surface size for a window size: each side raised to 1 when it is 0.
struct SurfaceSize {
    uint32_t width = 1;
    uint32_t height = 1;
};
SurfaceSize surface_size_for(uint32_t width, uint32_t height);

// Process-wide flags raised from the GPU error callbacks; sequentially
// consistent loads and stores.
extern std::atomic<bool> DEVICE_LOST;
extern std::atomic<bool> DEVICE_LOST_BACKGLASS;
extern std::atomic<bool> OOM_PURGE_PENDING;

// Called when a renderer's device (GL context) was lost; `secondary` is the
// flag the renderer was made with.
void on_device_lost(bool secondary, std::string_view reason, std::string_view message);

enum class GpuErrorKind : uint8_t { OutOfMemory, Validation, Internal };

// True when an error text names memory exhaustion or a removed device.
bool is_out_of_memory_text(std::string_view text);

// Lets the same message through once per window: the first time at once,
// then again once the window has passed since the last line, with the
// number of repeats held back in between.
class RepeatLimiter {
public:
    explicit RepeatLimiter(std::chrono::milliseconds window) : window_(window) {}
    // None: hold this one back. Otherwise log it, with the count of repeats
    // held back since the last line of the same text.
    std::optional<uint64_t> admit(std::string_view text, std::chrono::steady_clock::time_point now);

private:
    friend struct RepeatLimiterProbe;  // the tests' fresh start
    struct Seen {
        std::chrono::steady_clock::time_point logged_at;
        uint64_t held_back = 0;
    };
    std::chrono::milliseconds window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Seen> seen_;
};

// The handler of GPU errors nobody else captured: out-of-memory-like ones
// schedule the binding-cache purge of the next frame, the rest only log.
// The same text is logged once per 10 s with the count of repeats (an
// error raised every frame would otherwise fill the log, which rotates only
// at start-up).
void on_uncaptured_error(GpuErrorKind kind, std::string_view description);
// The limiter of on_uncaptured_error's lines: the process's one.
RepeatLimiter& uncaptured_error_limiter();

}  // namespace vlm_renderer
