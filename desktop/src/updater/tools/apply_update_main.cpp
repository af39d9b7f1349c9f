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

#include "desktop/src/updater/self_update.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vlm_apply_update <pid> <staging> <installation folder> <executable>\n");
        return 2;
    }
    ::setsid();
    vlm_desktop::updater::ApplyRequest request;
    const std::string_view pid_text = argv[1];
    if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), request.pid).ec != std::errc{}) {
        std::fprintf(stderr, "vlm_apply_update: not a process id: %s\n", argv[1]);
        return 2;
    }
    request.staging = argv[2];
    request.install_dir = argv[3];
    request.executable = argv[4];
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
