// vlm_apply_update <pid> <staging> <installation folder> <executable>
//
// Started by the desktop's self-update from a private copy: leaves the
// desktop's session, waits for the desktop to end, puts the new files in
// place (keeping backups until all are in) and starts the new program. What
// happened is appended to vlm_apply_update.log in the installation folder.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include "common/cli.h"
#include "desktop/src/updater/self_update.h"

namespace {

constexpr vlm::cli::Usage kUsage{
    "vlm_apply_update", "PID STAGING INSTALLATION EXECUTABLE",
    "The self-update's apply step, started by the desktop: waits for process\n"
    "PID to end, puts the files of the unpacked package STAGING into the\n"
    "installation folder INSTALLATION (keeping backups until all are in),\n"
    "then starts EXECUTABLE. What happened is appended to\n"
    "INSTALLATION/vlm_apply_update.log.\n"
    "\n"
    "  -h, --help    this text\n"};

}  // namespace

int main(int argc, char** argv) {
    // The command line is read whole before anything happens.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, {}, 4, 4);
    if (!parsed.arguments) return parsed.exit_code;
    const auto& args = parsed.arguments->positional;
    vlm_desktop::updater::ApplyRequest request;
    const std::string_view pid_text = args[0];
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), request.pid);
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size() || request.pid <= 0)
        return vlm::cli::refuse(kUsage, "not a process id: '" + args[0] + "'");
    ::setsid();
    request.staging = args[1];
    request.install_dir = args[2];
    request.executable = args[3];
    const auto outcome = vlm_desktop::updater::apply_update(
        request, vlm_desktop::updater::process_alive, [](const std::filesystem::path& exe) {
            return vlm_desktop::updater::start_detached({exe.string()}).has_value();
        });
    std::ofstream log(request.install_dir / "vlm_apply_update.log", std::ios::app);
    log << outcome.message << '\n';
    std::fprintf(stderr, "vlm_apply_update: %s\n", outcome.message.c_str());
    // The private folder this copy was started from goes with it (the
    // program file stays readable until the process ends).
    const std::filesystem::path self_folder = std::filesystem::absolute(argv[0]).parent_path();
    if (self_folder.filename().string().starts_with("vlm_apply_")) {
        std::error_code ec;
        std::filesystem::remove_all(self_folder, ec);
    }
    return outcome.applied ? 0 : 1;
}
