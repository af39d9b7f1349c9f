#pragma once
// The user's start and close scripts: one configured file, started as its
// own process with no arguments and never waited for, by the rules both
// programs share (common/hook_script.h). The desktop reads the kind from
// the extension without regard to case: "start.BAT" is a Windows command
// script, logged as unsupported, and nothing starts. A relative script is
// taken from the program's folder only, never from PATH.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/hook_script.h"
#include "common/process.h"
#include "desktop/src/config/app_config.h"

namespace vlm_desktop::config {

// How the desktop would start the script.
vlm::hook_script::Plan plan_script(std::string_view script, const std::optional<std::filesystem::path>& exe_folder);

// Starts the script with the program's standard streams and environment.
// Nothing (after one warning naming the script and the reason) when it
// cannot be started or is of a kind this system cannot run.
std::optional<vlm::Process> launch_script(std::string_view script,
                                          const std::optional<std::filesystem::path>& exe_folder);

// The close script of the exit sequence, when enabled and set: started and
// left to run after the program has ended.
void run_close_script(const AppConfig& config, const std::optional<std::filesystem::path>& exe_folder);

}  // namespace vlm_desktop::config
