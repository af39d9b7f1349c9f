/*
 * Reads an exit-frame count and a screenshot path from text settings, copies drawn frames out of
 * OpenGL and saves the last copy as a PNG. frame_drawn counts each frame and, when a capture is
 * due, refills pixels_; finish writes whatever pixels_ then holds. frame_drawn needs a current GL
 * context and must run before the buffers are swapped, because it reads the back buffer.
 */
#include "platform/frame_capture.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <epoxy/gl.h>
#include <fmt/format.h>
#include <stb_image_write.h>

namespace vlm::platform {

// Absent and empty text both leave a setting unset, so an empty variable is not an error.
Result<AutomationSettings> parse_automation_settings(std::optional<std::string_view> exit_after_frames,
                                                     std::optional<std::string_view> screenshot) {
    AutomationSettings settings;
    if (exit_after_frames && !exit_after_frames->empty()) {
        std::uint64_t n = 0;
        auto text = *exit_after_frames;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // from_chars stops at the first non-digit without an error: "12x" gives 12 with end before
        // the x, so end is checked too. Overflow shows up in ec.
        if (ec != std::errc() || end != text.data() + text.size() || n == 0)
            return fail(fmt::format("VLM_EXIT_AFTER_FRAMES must be a whole number above 0, not \"{}\"", text));
        settings.exit_after_frames = n;
    }
    if (screenshot && !screenshot->empty()) settings.screenshot = std::filesystem::path(*screenshot);
    return settings;
}

Result<AutomationSettings> automation_settings_from_environment() {
    auto get = [](const char* name) -> std::optional<std::string_view> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string_view(v);
    };
    return parse_automation_settings(get("VLM_EXIT_AFTER_FRAMES"), get("VLM_SCREENSHOT"));
}

void flip_rows(std::span<std::uint8_t> pixels, int width, int height, int bytes_per_pixel) {
    const std::size_t stride = static_cast<std::size_t>(width) * bytes_per_pixel;
    // An odd middle row stays put: with height 5, rows 0 and 4 swap, then 1 and 3.
    for (int y = 0; y < height / 2; ++y) {
        auto top = pixels.begin() + static_cast<std::ptrdiff_t>(y * stride);
        auto bottom = pixels.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride);
        std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(stride), bottom);
    }
}

Status write_png_rgba(const std::filesystem::path& path, int width, int height,
                      std::span<const std::uint8_t> rgba) {
    // The PNG writer is not told the buffer's length, so a short buffer would be read past its
    // end.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return fail(fmt::format("cannot write {}: no complete {}x{} image", path.string(), width, height));
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4))
        return fail(fmt::format("cannot write {}", path.string()));
    return {};
}

void AutomatedRun::frame_drawn(int drawable_width, int drawable_height) {
    ++frames_;
    if (!settings_.screenshot || drawable_width <= 0 || drawable_height <= 0) return;
    // Without an exit count any frame may be the last one, so each is kept.
    if (settings_.exit_after_frames && frames_ < *settings_.exit_after_frames) return;
    width_ = drawable_width;
    height_ = drawable_height;
    pixels_.resize(static_cast<std::size_t>(width_) * height_ * 4);
    // Rows must be packed without padding, or the read would not fit the width * height * 4 bytes
    // reserved above.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    // GL delivers the bottom row first, while a PNG starts at the top.
    flip_rows(pixels_, width_, height_, 4);
    // The window has no use for alpha; a PNG with holes in it would mislead.
    for (std::size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
}

Status AutomatedRun::finish() {
    if (!settings_.screenshot) return {};
    // Also reached when the run ended before the frame that was due for capture.
    if (pixels_.empty()) return fail(fmt::format("no frame was drawn for {}", settings_.screenshot->string()));
    return write_png_rgba(*settings_.screenshot, width_, height_, pixels_);
}

}  // namespace vlm::platform
