#pragma once
// The game list's welcome screen, shown while no system database exists:
// the logo, a hint and six buttons that open the windows for a first
// collection, the emulator downloads and RocketLauncher.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

// The logo's height at 360 wide for its pixel size; 197.43 (the program's
// 1260 x 691 logo) when no size is known (width 0).
float welcome_logo_height(std::optional<std::pair<std::uint64_t, std::uint64_t>> logo_size);

enum class WelcomeButton : std::uint8_t {
    new_database,
    import_databases,
    import_rom_folder,
    import_mame,
    download_center,
    download_rocketlauncher,
};
inline constexpr std::size_t kWelcomeButtons = 6;

struct WelcomeLayout {
    float top = 0;  // the block's top
    float logo_height = 0;
    ScreenRect logo;
    Point hint;  // centre of the hint line
    std::array<ScreenRect, kWelcomeButtons> buttons{};
};
// The block centred on (cx, cy): logo 360 wide, hint, two columns of
// three 210 x 28 buttons.
WelcomeLayout welcome_layout(float cx, float cy, std::optional<std::pair<std::uint64_t, std::uint64_t>> logo_size);

// RocketLauncher counts as installed when the configured path (inside the
// program's folder when relative) names an existing entry that is no folder.
bool rocketlauncher_installed(const std::string& rl_path, const std::filesystem::path& program_dir);

// A click on a button: opens its window (the import buttons do nothing
// while an import runs). `gui` receives the window's one-frame marker.
void welcome_button_clicked(app::DesktopApp& app, WelcomeButton button, FrameGui* gui);

// Draws the screen in `area`.
void welcome_screen(app::DesktopApp& app, const UiTexts& texts, const ScreenRect& area);

}  // namespace vlm_desktop::ui
