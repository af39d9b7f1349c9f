// vlm_apply_update <pid> <staging> <installation folder> <executable> [<version>]
//
// Started by the desktop's self-update from a private copy: leaves the
// desktop's session, finishes or rolls back an earlier apply that was
// stopped, waits for the desktop to end, applies the new files through the
// installation's journal and starts the new program. What happened is
// appended to vlm_apply_update.log in the installation folder.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>

#include "common/cli.h"
#include "common/fs.h"
#include "desktop/src/updater/self_update.h"

namespace {

constexpr vlm::cli::Usage kUsage{
    "vlm_apply_update", "[--language=N] PID STAGING INSTALLATION EXECUTABLE [VERSION]",
    "The self-update's apply step, started by the desktop: waits for process\n"
    "PID to end, puts the files of the unpacked package STAGING into the\n"
    "installation folder INSTALLATION through its journal (all of them or\n"
    "none, even across a kill), then starts EXECUTABLE. Each program of the\n"
    "package must run here before the change is kept, and the new\n"
    "EXECUTABLE must tell VERSION when one is given. An earlier apply\n"
    "that was stopped is finished or rolled back first. What happened is\n"
    "appended to INSTALLATION/vlm_apply_update.log (to the temporary folder's\n"
    "when the installation takes no files). When nothing could be applied\n"
    "once PID had ended, EXECUTABLE (the old program) is started again and\n"
    "told why, in language N (0 Spanish ... 5 Italian) of its interface.\n"
    "For tests: VLM_APPLY_STOP_AT=N kills this process at its N-th change\n"
    "to the installation.\n"
    "\n"
    "  --language=N  the language of the reason the old program is told\n"
    "  -h, --help    this text\n"};

constexpr vlm::cli::Option kOptions[] = {{"--language", true}};

// The desktop's private folder "velmora-<its pid>-<rest>" renamed to carry
// this process's id, so that no start-up sweep takes it while this runs,
// and the next one removes it if this process is killed.
std::filesystem::path claim(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    constexpr std::string_view prefix = "velmora-";
    if (!name.starts_with(prefix)) return folder;
    const auto dash = name.find('-', prefix.size());
    if (dash == std::string::npos) return folder;
    const auto claimed = folder.parent_path() / (std::string(prefix) + std::to_string(::getpid()) + name.substr(dash));
    std::error_code ec;
    std::filesystem::rename(folder, claimed, ec);
    return ec ? folder : claimed;
}

}  // namespace

int main(int argc, char** argv) {
    // The command line is read whole before anything happens.
    const auto parsed = vlm::cli::parse(argc, argv, kUsage, kOptions, 4, 5);
    if (!parsed.arguments) return parsed.exit_code;
    const auto& args = parsed.arguments->positional;
    vlm_desktop::updater::ApplyRequest request;
    const std::string_view pid_text = args[0];
    const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), request.pid);
    if (ec != std::errc{} || end != pid_text.data() + pid_text.size() || request.pid <= 0)
        return vlm::cli::refuse(kUsage, "not a process id: '" + args[0] + "'");
    if (const auto it = parsed.arguments->options.find("--language"); it != parsed.arguments->options.end()) {
        const auto& text = it->second;
        const auto [lend, lec] = std::from_chars(text.data(), text.data() + text.size(), request.language);
        if (lec != std::errc{} || lend != text.data() + text.size())
            return vlm::cli::refuse(kUsage, "not a language number: '" + text + "'");
    }
    ::setsid();
    request.staging = claim(args[1]);
    const std::filesystem::path self_folder = claim(std::filesystem::absolute(argv[0]).parent_path());
    const bool own_folder = self_folder.filename().string().starts_with(fmt::format("velmora-{}-apply-", ::getpid()));
    // Private folders of processes that were killed.
    (void)vlm::remove_stale_process_temp_dirs();
    if (const char* stop = std::getenv("VLM_APPLY_STOP_AT")) {
        const long at = std::strtol(stop, nullptr, 10);
        request.on_step = [at, count = 0L](std::string_view) mutable {
            if (++count == at) ::raise(SIGKILL);
        };
    }
    request.install_dir = args[2];
    request.executable = args[3];
    if (args.size() > 4) request.version = args[4];
    const auto outcome = vlm_desktop::updater::apply_update(
        request, vlm_desktop::updater::process_alive, [](const std::filesystem::path& exe) {
            return vlm_desktop::updater::start_detached({exe.string()}).has_value();
        });
    std::ofstream log(request.install_dir / "vlm_apply_update.log", std::ios::app);
    if (!log) {
        const char* tmp = std::getenv("TMPDIR");
        log.open(std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "vlm_apply_update.log", std::ios::app);
    }
    if (!outcome.recovered.empty()) log << outcome.recovered << '\n';
    log << outcome.message << '\n';
    std::fprintf(stderr, "vlm_apply_update: %s\n", outcome.message.c_str());
    // The old program ended for an update that did not land: it comes back,
    // and says why.
    if (!outcome.applied && outcome.program_ended) {
        const auto restarted = vlm_desktop::updater::start_detached(
            {request.executable.string()},
            {vlm_desktop::updater::not_applied_variable({request.version, outcome.reason})});
        log << (restarted ? "se inició de nuevo " + request.executable.string()
                          : "no se pudo iniciar de nuevo " + request.executable.string() + ": " + restarted.error())
            << '\n';
    }
    // The private folder this copy was started from goes with it (the
    // program file stays readable until the process ends).
    if (own_folder) {
        std::error_code ec;
        std::filesystem::remove_all(self_folder, ec);
    }
    return outcome.applied ? 0 : 1;
}
