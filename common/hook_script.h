#pragma once
// The user's hook scripts, the programs the cabinet and the desktop start
// when they start or close, as both of them start them.
//
// A script is named by a path, absolute or relative to the program's own
// folder ('\' is read as a folder separator). It is never looked up on
// PATH: a relative script whose program folder is unknown is not started.
//
// Its kind comes from the extension of the path's last component (what
// follows its last dot; a name that starts with its only dot, and "..",
// have none): "bat" and "cmd" are Windows command scripts, "ahk"
// AutoHotkey scripts. Both need Windows and are refused here; anything
// else (a shell script with its "#!" line, a program) is started itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/process.h"

namespace vlm::hook_script {

enum class Kind { Program, CommandScript, AutoHotkey };

// Whether "START.BAT" is a command script: the cabinet compares the
// extension exactly (lower case only), the desktop without regard to case.
enum class ExtensionCase { Exact, Ignored };

Kind kind_of(std::string_view script, ExtensionCase letters);

// The script's full path: joined to the folder when relative, links and
// "." / ".." resolved when the file exists, else the joined path as it is.
// None for a relative script when the folder is unknown.
std::optional<std::string> run_path(std::string_view script, const std::optional<std::filesystem::path>& folder);

struct Plan {
    Kind kind = Kind::Program;
    std::string run_path;  // empty when the script could not be placed
    // The command lines to try, in order, until one starts: "cmd" "/C"
    // <path>; or <path> for "AutoHotkeyU64.exe", "AutoHotkey.exe", then
    // "AutoHotkeyU32.exe"; or the path itself. The arguments follow.
    std::vector<std::vector<std::string>> attempts;
    bool operator==(const Plan&) const = default;
};

Plan plan(std::string_view script, ExtensionCase letters, const std::optional<std::filesystem::path>& folder,
          const std::vector<std::string>& args = {});

// Starts the first attempt that starts, with the program's standard
// streams and environment. The error says why nothing started: a kind this
// system cannot run, a script with no place, or the last attempt's failure.
vlm::Result<vlm::Process> start(const Plan& plan);

}  // namespace vlm::hook_script
