#pragma once
// The RocketLauncher and MAME download windows' bodies.
#include <string_view>

#include "desktop/src/app/frame/frame_services.h"

namespace vlm_desktop::app {

// The body of "rl_download" or "mame_download"; null for other windows.
const WindowBody* component_window_body(std::string_view id);

// After a finished RocketLauncher installation, once per run: rl_path
// points at the new RocketLauncher.exe and the configuration is saved.
void apply_rocketlauncher_path(DesktopApp& app);

// Where each component is installed: the program's folder joined with
// "RocketLauncher", or "Emulators/MAME".
std::filesystem::path component_install_folder(const DesktopApp& app, bool mame);

}  // namespace vlm_desktop::app
