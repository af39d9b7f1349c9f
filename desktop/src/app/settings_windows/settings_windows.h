#pragma once
// The Preferences window (General, Paths, Desktop and Cabinet pages with
// its bottom bar) and the per-system configuration window, drawn on Dear
// ImGui over the application state. What they do to the state lives in
// app/settings_actions.h; this is their drawing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/app/frame/frame_services.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::ui {

class FrameGui;
class FrameInput;

// What the windows need of the frame being drawn.
struct SettingsEnv {
    FrameGui* gui = nullptr;
    FrameInput* input = nullptr;
    // The main window is maximised (the Desktop page's apply maximises it again).
    std::function<bool()> window_maximised;
};

// The tab colours of one theme (0 Dark … 5 Catppuccin Frappé).
struct SettingsTabColours {
    Rgba text_selected, text_other, fill_selected, fill_other, outline_selected, outline_other;
};
SettingsTabColours settings_tab_colours(std::uint8_t theme);

// The language selector's order: Deutsch, English, Español, Français,
// Italiano, Português (by language number 3, 1, 0, 4, 5, 2).
inline constexpr std::uint8_t kLanguageSelectorOrder[] = {3, 1, 0, 4, 5, 2};
std::string_view language_name(std::uint8_t language);

// The line under "Check for update" for a finished check, and whether it
// is a warning: the latest version, the new one, or that the check failed
// and why.
struct UpdateLine {
    std::string text;
    enum class Look { plain, good, warning } look = Look::plain;
    bool operator==(const UpdateLine&) const = default;
};
UpdateLine update_check_line(const config::UpdateStatus& status, const UiTexts& texts);

// The bodies of "settings" and "system_config"; `env` gives the frame
// being drawn.
std::vector<std::pair<std::string_view, app::WindowBody>> settings_window_bodies(std::function<SettingsEnv()> env);
// The bodies of "controls", "profile_picker" and "binding_editor".
std::vector<std::pair<std::string_view, app::WindowBody>> controls_window_bodies(std::function<SettingsEnv()> env);

}  // namespace vlm_desktop::ui
