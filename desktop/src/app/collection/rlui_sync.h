#pragma once
// Keeping RocketLauncherUI's Databases folder in step with the system
// databases: one HyperSpin game list per system and Systems.xml. Nothing
// is ever written outside RocketLauncherUI/Databases: system names pass
// the file-name routine, and an empty rl_path or a RocketLauncher folder
// that does not exist skips the sync with a warning. Files are replaced
// atomically; system databases are only read.
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// <RocketLauncher folder>/RocketLauncherUI/Databases, the RocketLauncher
// folder being the one holding `rl_path` ("\" separates as "/"; relative
// paths lie in the program's folder). Nothing, with a warning, when
// rl_path is empty or that folder does not exist.
std::optional<std::filesystem::path> rlui_databases_dir(std::string_view rl_path,
                                                        const std::optional<std::filesystem::path>& exe_folder);

// Rewrites one system's game list from its database.
void export_rlui_database(std::string_view system_name, const std::filesystem::path& db_path,
                          const std::filesystem::path& databases_dir);

// Rewrites Systems.xml for the systems in list order.
void write_rlui_systems_xml(std::span<const db::SystemListEntry> systems, const std::filesystem::path& databases_dir);

// The selected system's list and Systems.xml.
void sync_rocketlauncher_ui(const DesktopApp& app, const std::optional<std::filesystem::path>& exe_folder);
// Every system's list and Systems.xml.
void sync_rocketlauncher_ui_all(const DesktopApp& app, const std::optional<std::filesystem::path>& exe_folder);

}  // namespace vlm_desktop::app
