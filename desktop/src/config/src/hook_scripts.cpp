/*
 * Starts user scripts: a script text is turned into a plan, the plan is started, and a failed
 * start becomes a log warning and an empty result. The close script takes the same path once the
 * configuration allows it.
 */
#include "desktop/src/config/hook_scripts.h"

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::config {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kHookScriptsTarget = "vlm_desktop::app";

}  // namespace

// Fixes the extension option in one place, so a caller that only wants the plan gets the same one
// launch_script starts.
vlm::hook_script::Plan plan_script(std::string_view script, const std::optional<fs::path>& exe_folder) {
    return vlm::hook_script::plan(script, vlm::hook_script::ExtensionCase::Ignored, exe_folder);
}

std::optional<vlm::Process> launch_script(std::string_view script, const std::optional<fs::path>& exe_folder) {
    auto process = vlm::hook_script::start(plan_script(script, exe_folder));
    // Moves the process out of the result, handing its ownership to the caller.
    if (process) return std::move(*process);
    vlm::log::warn(kHookScriptsTarget, fmt::format("launch_script({}): {}", script, process.error().chain()));
    return std::nullopt;
}

void run_close_script(const AppConfig& config, const std::optional<fs::path>& exe_folder) {
    // An enabled but empty script counts as none, so it causes no warning.
    if (!config.on_close_script_enabled || config.on_close_script.empty()) return;
    // Detaches instead of waiting; a failed start was already logged by launch_script.
    if (auto process = launch_script(config.on_close_script, exe_folder)) process->detach();
}

}  // namespace vlm_desktop::config
