/*
 * Starts RocketLauncher for one system and ROM. normalize_launch_path pairs the executable's path
 * as given with a readable text of its resolved form; start_rocketlauncher checks that path,
 * settles the front end and passes everything to the core launcher.
 */
#include "desktop/src/launcher/rocketlauncher.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/utf8.h"
#include "platform/executable.h"
#include "vizodu/core/launcher.h"

namespace vlm_desktop::launcher {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "vlm_desktop::launcher";
constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
}  // namespace

std::string strip_launch_prefix(std::string_view text) {
    // Tested first because the shorter prefix matches this form too. The loop below removes that
    // one as often as it is repeated.
    if (text.starts_with(kVerbatimUnc)) return "\\\\" + std::string(text.substr(kVerbatimUnc.size()));
    while (text.starts_with(kVerbatim)) text.remove_prefix(kVerbatim.size());
    return std::string(text);
}

LaunchPaths normalize_launch_path(fs::path rl_exe) {
    std::error_code ec;
    fs::path canonical = fs::canonical(rl_exe, ec);
    // If the path cannot be resolved, for example because the file is missing, the text comes from
    // the path as given. It has to be taken before rl_exe is moved from below.
    const std::string text = vlm::utf8::lossy(ec ? rl_exe.string() : canonical.string());
    return LaunchPaths{std::move(rl_exe), strip_launch_prefix(text)};
}

vlm::Result<vlm::Process> start_rocketlauncher(const LaunchPaths& paths, std::string_view system,
                                               std::string_view rom, std::optional<std::string> frontend) {
    std::error_code ec;
    // An error during the check counts as not found, just like an empty path.
    if (paths.rl_exe.empty() || !fs::exists(paths.rl_exe, ec) || ec)
        return vlm::fail("RL_NOT_FOUND:" + paths.rl_exe.string());
    // Without a given front end this program's own path is used, or an empty text if that cannot
    // be determined. A front end given as empty is kept.
    if (!frontend) {
        auto exe = vlm::platform::executable_path();
        frontend = exe ? vlm::utf8::lossy(exe->string()) : std::string();
    }
    vlm::log::info(kTarget, fmt::format("Lanzando via RL: exe='{}' -s '{}' -r '{}' -f '{}'", paths.rl_exe_text,
                                        system, rom, *frontend));

    // The cabinet's start: the same command line and the same errors.
    return vlm_core::launcher::launch_rocketlauncher(vlm_core::launcher::RlLauncher{paths.rl_exe, paths.rl_exe_text},
                                                     system, rom, std::move(frontend));
}

}  // namespace vlm_desktop::launcher
