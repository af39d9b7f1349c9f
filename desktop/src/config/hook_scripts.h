#pragma once
// The user's start and close scripts: one configured file, started as its
// own process with no arguments and never waited for.
//
// The kind of script is read from its name, case-insensitively: ".bat" and
// ".cmd" files belong to the Windows command interpreter and ".ahk" files
// to AutoHotkey; neither exists on Linux, so such a script is logged as
// unsupported and nothing starts. Anything else (a shell script with its
// "#!" line, a program) is started itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "desktop/src/config/app_config.h"

namespace vlm_desktop::config {

enum class ScriptKind { Program, CommandScript, AutoHotkey };

struct ScriptPlan {
    ScriptKind kind = ScriptKind::Program;
    std::string run_path;  // the script's full path, as it is handed on
    // The command lines to try, in order, until one starts.
    std::vector<std::vector<std::string>> attempts;
    bool operator==(const ScriptPlan&) const = default;
};

// The script's full path: '\' read as a folder separator, a relative path
// joined to the program's folder (when known), links and "." / ".."
// resolved when the file exists, else the joined path as it is.
std::string script_run_path(std::string_view script, const std::optional<std::filesystem::path>& exe_folder);

// How a script is started: a command script through "cmd" "/C" <path>; an
// AutoHotkey script with <path> as the one argument of "AutoHotkeyU64.exe",
// then "AutoHotkey.exe", then "AutoHotkeyU32.exe"; anything else as the
// program itself.
ScriptPlan plan_script(std::string_view script, const std::optional<std::filesystem::path>& exe_folder);

// Starts the script with the program's standard streams and environment.
// Nothing (after one warning naming the script and the reason) when it
// cannot be started or is of a kind this system cannot run.
std::optional<vlm::Process> launch_script(std::string_view script,
                                          const std::optional<std::filesystem::path>& exe_folder);

// The close script of the exit sequence, when enabled and set: started and
// left to run after the program has ended.
void run_close_script(const AppConfig& config, const std::optional<std::filesystem::path>& exe_folder);

}  // namespace vlm_desktop::config
