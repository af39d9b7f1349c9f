#pragma once
// Starting a game through RocketLauncher from the desktop: the program's
// path made plain, and its fixed command line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/process.h"

namespace vlm_desktop::launcher {

struct LaunchPaths {
    std::filesystem::path rl_exe;  // resolved against the program's folder, as configured
    std::string rl_exe_text;       // its canonical form without a verbatim prefix
};

// A path text without Windows' verbatim prefix: "\\?\UNC\srv\share\x"
// becomes "\\srv\share\x"; otherwise every leading "\\?\" goes.
std::string strip_launch_prefix(std::string_view text);

// The canonical form of `rl_exe` (links and dots resolved by the file
// system; the path as given when that fails) as text, invalid bytes
// replaced, without a verbatim prefix. Never fails.
LaunchPaths normalize_launch_path(std::filesystem::path rl_exe);

// Starts RocketLauncher for one game without waiting for it: -s system
// -r rom -f frontend -p Velmora -c 1 -o 1, the standard streams, working
// folder and environment of the desktop, no shell.
// Errors: "RL_NOT_FOUND:<rl_exe>" when nothing is at `rl_exe`, and
// "Error al lanzar RocketLauncher: <reason>" when it cannot be started.
// `frontend` is the desktop's own program path; none asks the platform
// (an unknown path travels as "").
vlm::Result<vlm::Process> start_rocketlauncher(const LaunchPaths& paths, std::string_view system,
                                               std::string_view rom,
                                               std::optional<std::string> frontend = std::nullopt);

}  // namespace vlm_desktop::launcher
