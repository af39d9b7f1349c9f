#include "desktop/src/config/hook_scripts.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"

namespace vlm_desktop::config {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "vlm_desktop::app";

// The extension of the last component: what follows its last dot. A
// component whose only dot is its first character, and "..", have none.
std::string_view extension_of(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "..") return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string script_run_path(std::string_view script, const std::optional<fs::path>& exe_folder) {
    std::string text(script);
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path resolved = exe_dir(text, exe_folder);
    std::error_code ec;
    if (fs::path canonical = fs::canonical(resolved, ec); !ec) resolved = std::move(canonical);
    std::string run = resolved.string();
    // An extended-length prefix means nothing here; drop it as often as it
    // repeats.
    while (run.starts_with("//?/")) run.erase(0, 4);
    return run;
}

ScriptPlan plan_script(std::string_view script, const std::optional<fs::path>& exe_folder) {
    const std::string lower = vlm::text::unicode_lower(script);
    ScriptPlan plan;
    plan.run_path = script_run_path(script, exe_folder);
    if (lower.ends_with(".bat") || lower.ends_with(".cmd")) {
        plan.kind = ScriptKind::CommandScript;
        plan.attempts = {{"cmd", "/C", plan.run_path}};
    } else if (extension_of(lower) == "ahk") {
        plan.kind = ScriptKind::AutoHotkey;
        for (const char* interpreter : {"AutoHotkeyU64.exe", "AutoHotkey.exe", "AutoHotkeyU32.exe"})
            plan.attempts.push_back({interpreter, plan.run_path});
    } else {
        plan.attempts = {{plan.run_path}};
    }
    return plan;
}

std::optional<vlm::Process> launch_script(std::string_view script, const std::optional<fs::path>& exe_folder) {
    const ScriptPlan plan = plan_script(script, exe_folder);
    if (plan.kind != ScriptKind::Program) {
        const char* why = plan.kind == ScriptKind::CommandScript
                              ? "los scripts .bat y .cmd necesitan el intérprete de comandos de Windows, que no "
                                "existe en este sistema"
                              : "los scripts .ahk necesitan AutoHotkey, que no existe en este sistema";
        vlm::log::warn(kTarget, fmt::format("launch_script({}): {}", script, why));
        return std::nullopt;
    }
    vlm::ProcessOptions options;
    options.in = vlm::Stdio::inherit;
    options.out = vlm::Stdio::inherit;
    options.err = vlm::Stdio::inherit;
    std::string failure;
    for (const auto& argv : plan.attempts) {
        options.argv = argv;
        auto process = vlm::Process::spawn(options);
        if (process) return std::move(*process);
        failure = process.error().chain();
    }
    vlm::log::warn(kTarget, fmt::format("launch_script({}): {}", script, failure));
    return std::nullopt;
}

void run_close_script(const AppConfig& config, const std::optional<fs::path>& exe_folder) {
    if (!config.on_close_script_enabled || config.on_close_script.empty()) return;
    if (auto process = launch_script(config.on_close_script, exe_folder)) process->detach();
}

}  // namespace vlm_desktop::config
