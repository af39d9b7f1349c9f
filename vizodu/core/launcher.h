#pragma once
// Starting a game through RocketLauncher: the launcher record built once
// at start-up, RocketLauncher's fixed command line, and the launch itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/process.h"

namespace vlm_core::launcher {

struct RlLauncher {
    std::filesystem::path exe_path;  // as handed in at start-up; tested at each launch
    std::string exe_text;            // canonical form, started at each launch
};

// Builds the record: `exe_text` is the canonical form of the path (links
// and dots resolved) without a leading \\?\ (every repetition), or the path
// as given when it cannot be canonicalised.
RlLauncher launcher_canonical_path(std::filesystem::path exe_path);

// Removes every leading "\\?\" from a path text.
std::string strip_verbatim_prefix(std::string text);

// The twelve arguments: -s system -r rom -f frontend -p Velmora -c 1 -o 1.
std::vector<std::string> rocketlauncher_arguments(std::string_view system, std::string_view rom,
                                                  std::string_view frontend);

// The command-line text by the Windows C runtime convention: the program
// in double quotes, then each argument (quoted when empty or holding a
// space or tab, quotes and the backslashes before them escaped).
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// Starts RocketLauncher for one game and returns the running process
// without waiting for it. Errors: "RL_NOT_FOUND:<exe_path>" when the
// program is missing, "Error al lanzar RocketLauncher: <reason>" when it
// cannot be started. `frontend` is the cabinet's own executable path; none
// (the default) asks the platform, and an unknown path travels as "".
vlm::Result<vlm::Process> launch_rocketlauncher(const RlLauncher& launcher, std::string_view system,
                                                std::string_view rom);
vlm::Result<vlm::Process> launch_rocketlauncher(const RlLauncher& launcher, std::string_view system,
                                                std::string_view rom, std::optional<std::string> frontend);

}  // namespace vlm_core::launcher
