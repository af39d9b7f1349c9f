#pragma once
// The frame's steps that keep the preview's and the backglass's players in
// step with what the user sees: the start-up intro and its end, the pause
// while a window or an import holds the main window, the mute rule, the
// end of a launched game (its minutes, the preview again), and where the
// backglass viewport goes.
#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

// Keys pressed in the intro's first second neither skip it nor reach the
// interface.
inline constexpr std::chrono::seconds kIntroKeyGuard{1};

// The intro, while it plays; true when the frame ends here.
bool intro_step(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, Clock::time_point now);

// Pauses both players and empties their pictures while `blocking`;
// otherwise resumes them unless an import (or its scrape) runs.
void preview_pause_step(DesktopApp& app, ui::FrameGui& gui, bool blocking);

// The preview's wanted mute, or none when it stays as it is.
std::optional<bool> wanted_mute(const config::AppConfig& config, bool game_running, bool window_active);
void mute_step(DesktopApp& app, bool window_active);

// Loads the current preview video at the preview size, with sound as the
// configuration says.
void restart_preview(DesktopApp& app);

// A launched game that has ended: its minutes credited to its own
// database (an existing file only) and the preview started again.
void game_end_step(DesktopApp& app, Clock::time_point now);

// Where the backglass viewport goes: the first display slot (1 to 3) that
// is enabled, has the backglass role and a monitor, and is not the
// principal one; the monitor's rectangle from `monitors`. None when no
// slot qualifies or its monitor is not connected (both logged).
struct BackglassPlacement {
    int slot = 0;
    std::uint32_t monitor = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const BackglassPlacement&) const = default;
};
// Why there is none: no display has the role, or its monitor is missing
// (its number); the caller logs a change of it.
struct BackglassMiss {
    std::uint32_t missing_monitor = 0;  // 0: no display has the role
    bool operator==(const BackglassMiss&) const = default;
};
std::optional<BackglassPlacement> backglass_placement(const config::AppConfig& config,
                                                      const std::vector<MonitorInfo>& monitors,
                                                      BackglassMiss* miss = nullptr);

// The viewport's frame: pending pictures uploaded, the display chosen
// (the monitors listed once when none are known), the video frame (aspect
// kept) or the still picture (stretched) shown there, the focus handed
// back to the main window, and the viewport put on top of a running game
// every 31 frames. Without a qualifying display nothing is shown.
inline constexpr const char* kBackglassTexture = "b2s_backglass";
inline constexpr const char* kBackglassVideoTexture = "b2s_video_frame";
inline constexpr std::uint8_t kBackglassTopmostEvery = 30;
void backglass_step(DesktopApp& app, ui::FrameGui& gui);

}  // namespace vlm_desktop::app
