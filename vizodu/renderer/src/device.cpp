/*
 * Chooses surface format, present mode, swap intervals and surface size, and turns GPU failures
 * into flags and log lines. A lost device sets one of two flags. Uncaptured errors pass through
 * one shared RepeatLimiter, which thins out the log but not the flags: an out-of-memory error
 * requests the purge before the limiter is asked. The flags are atomic, so they can be raised on
 * one thread and read on another, and no function here clears them.
 */
#include "vizodu/renderer/device.h"

#include <array>

#include "common/log.h"

namespace vlm_renderer {

namespace {
constexpr std::string_view kDeviceTarget = "vlm_renderer";
// Tag of the GPU library in front of its messages.
constexpr std::string_view kGpuTag = "[gl]";
}  // namespace

std::atomic<bool> DEVICE_LOST{false};
std::atomic<bool> DEVICE_LOST_BACKGLASS{false};
std::atomic<bool> OOM_PURGE_PENDING{false};

// The default branch means that a format added to the enum counts as sRGB until it is listed
// above.
bool is_srgb(SurfaceFormat format) {
    switch (format) {
        case SurfaceFormat::Rgba8Unorm:
        case SurfaceFormat::Bgra8Unorm:
        case SurfaceFormat::Rgb10a2Unorm:
        case SurfaceFormat::Rgba16Float:
            return false;
        default:
            return true;
    }
}

// The caller's order decides: the first format that is not sRGB wins, otherwise the first of all,
// and an empty list gives no value.
std::optional<SurfaceFormat> choose_surface_format(std::span<const SurfaceFormat> formats) {
    for (SurfaceFormat f : formats)
        if (!is_srgb(f)) return f;
    if (formats.empty()) return std::nullopt;
    return formats.front();
}

std::string_view present_mode_name(PresentMode mode) {
    switch (mode) {
        case PresentMode::Immediate: return "Immediate";
        case PresentMode::Mailbox: return "Mailbox";
        case PresentMode::Fifo: return "Fifo";
        case PresentMode::FifoRelaxed: return "FifoRelaxed";
        case PresentMode::AutoVsync: return "AutoVsync";
    }
    // Reached by a value outside the enum. Leaving out a default case lets the compiler warn about
    // an enumerator without a name.
    return "?";
}

// The order of the list does not matter. A list with neither Immediate nor Mailbox, even an empty
// one, gives AutoVsync.
PresentMode choose_present_mode(std::span<const PresentMode> modes) {
    auto has = [&](PresentMode m) {
        for (PresentMode x : modes)
            if (x == m) return true;
        return false;
    };
    if (has(PresentMode::Immediate)) return PresentMode::Immediate;
    if (has(PresentMode::Mailbox)) return PresentMode::Mailbox;
    return PresentMode::AutoVsync;
}

// Interval 0 swaps without waiting, 1 waits for the vertical blank, and -1 is adaptive sync,
// listed ahead of 1. Mailbox gets the synced pair too. The arrays are static, so the returned span
// stays valid.
std::span<const int> swap_intervals_for(PresentMode mode) {
    static constexpr std::array<int, 1> kImmediate{0};
    static constexpr std::array<int, 2> kSynced{-1, 1};
    if (mode == PresentMode::Immediate) return kImmediate;
    return kSynced;
}

// Each side is raised on its own: 0 x 720 becomes 1 x 720.
SurfaceSize surface_size_for(uint32_t width, uint32_t height) {
    return {width == 0 ? 1u : width, height == 0 ? 1u : height};
}

void on_device_lost(bool secondary, std::string_view reason, std::string_view message) {
    if (secondary)
        DEVICE_LOST_BACKGLASS.store(true);
    else
        DEVICE_LOST.store(true);
    vlm::log::error(kDeviceTarget,
                    fmt::format("{} Device lost — marcando DEVICE_LOST{} para reinicio del contexto GPU",
                                kGpuTag, secondary ? "_BACKGLASS" : ""),
                    {{"reason", reason}, {"msg", message}, {"secondary", secondary}});
}

// The search is case-sensitive, hence the two spellings. A removed device or a missing adapter
// counts as out of memory as well.
bool is_out_of_memory_text(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kMarkers{
        "Not enough memory", "out of memory",           "Out of memory",
        "VK_ERROR_OUT_OF",   "DXGI_ERROR_DEVICE_REMOVED", "D3D12_ERROR_ADAPTER_NOT_FOUND"};
    for (std::string_view m : kMarkers)
        if (text.find(m) != std::string_view::npos) return true;
    return false;
}

// The window runs from the last admitted report, and held-back ones do not extend it. With a
// window of 10 s, the same text at 0, 3, 7 and 12 s gives 0, nothing, nothing and 2, the last
// being the number held back.
std::optional<uint64_t> RepeatLimiter::admit(std::string_view text, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto [it, first] = seen_.try_emplace(std::string(text), Seen{now, 0});
    if (first) return 0;
    Seen& s = it->second;
    if (now - s.logged_at < window_) {
        ++s.held_back;
        return std::nullopt;
    }
    const uint64_t held = s.held_back;
    s = Seen{now, 0};
    return held;
}

RepeatLimiter& uncaptured_error_limiter() {
    static RepeatLimiter limiter(std::chrono::seconds(10));
    return limiter;
}

void on_uncaptured_error(GpuErrorKind kind, std::string_view description) {
    RepeatLimiter& limiter = uncaptured_error_limiter();
    // A fixed text puts all reports of this kind under one limiter entry, whatever their
    // description.
    std::string text = kind == GpuErrorKind::OutOfMemory ? std::string("Out of Memory") : std::string(description);
    // The kind is tested separately because the fixed text, with its capital M, matches none of
    // the markers.
    const bool oom = kind == GpuErrorKind::OutOfMemory || is_out_of_memory_text(text);
    // An out-of-memory error always schedules the purge, whatever its text.
    if (oom) OOM_PURGE_PENDING.store(true);
    const auto repeats = limiter.admit(text, std::chrono::steady_clock::now());
    if (!repeats) return;
    if (oom) {
        vlm::log::error(kDeviceTarget,
                        fmt::format("{} OOM detectado — bind_group_cache será purgado en próximo frame", kGpuTag),
                        {{"error", text}, {"repeticiones", *repeats}});
    } else {
        vlm::log::error(kDeviceTarget,
                        fmt::format("{} error de validación no capturado — posible precursor de crash", kGpuTag),
                        {{"error", text}, {"repeticiones", *repeats}});
    }
}

}  // namespace vlm_renderer
