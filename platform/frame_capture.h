#pragma once
// Automated runs of the programs: VLM_EXIT_AFTER_FRAMES=N leaves through the
// normal exit path after N drawn frames, VLM_SCREENSHOT=path.png writes the
// last drawn frame as a PNG before the program leaves.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm::platform {

struct AutomationSettings {
    std::optional<std::uint64_t> exit_after_frames;
    std::optional<std::filesystem::path> screenshot;
};

// Reads the two variables' values (none when unset or empty). A frame count
// that is not a whole number above 0 is an error.
Result<AutomationSettings> parse_automation_settings(std::optional<std::string_view> exit_after_frames,
                                                     std::optional<std::string_view> screenshot);
Result<AutomationSettings> automation_settings_from_environment();

// Writes tightly packed RGBA rows, top row first, as a PNG file.
Status write_png_rgba(const std::filesystem::path& path, int width, int height,
                      std::span<const std::uint8_t> rgba);

// Turns bottom-up rows (as OpenGL reads them) into top-down rows in place.
void flip_rows(std::span<std::uint8_t> pixels, int width, int height, int bytes_per_pixel);

class AutomatedRun {
public:
    explicit AutomatedRun(AutomationSettings settings) : settings_(std::move(settings)) {}

    // Call once per frame after it is drawn and before it is presented, with
    // the frame's OpenGL context current. Keeps a copy of the frame when a
    // screenshot is asked for.
    void frame_drawn(int drawable_width, int drawable_height);
    // True once the asked number of frames has been drawn.
    bool should_exit() const {
        return settings_.exit_after_frames && frames_ >= *settings_.exit_after_frames;
    }
    // Writes the screenshot of the last drawn frame, if one was asked for.
    Status finish();

private:
    AutomationSettings settings_;
    std::uint64_t frames_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace vlm::platform
