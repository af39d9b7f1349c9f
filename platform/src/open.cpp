/*
 * Opens a file or address with the desktop's xdg-open, started as a detached process with its
 * streams discarded.
 */
#include "platform/open.h"

#include "common/process.h"
#include "platform/executable.h"

namespace vlm::platform {

std::vector<std::string> xdg_open_argv(const std::string& program, const std::string& target) {
    // A leading dash would read as an option to xdg-open, so "-a.txt" is passed as "./-a.txt".
    return {program, target.starts_with('-') ? "./" + target : target};
}

Status XdgOpener::open(const std::string& target) {
    if (target.empty()) return fail("nothing to open");
    auto program = find_tool(data_dir_ ? *data_dir_ : executable_folder(), "xdg-open");
    if (!program) return fail(program.error().context("xdg-open not found"));
    ProcessOptions options;
    options.argv = xdg_open_argv(program->string(), target);
    options.in = Stdio::discard;
    options.out = Stdio::discard;
    options.err = Stdio::discard;
    auto process = Process::spawn(options);
    if (!process) return fail(process.error());
    // Nobody waits for the exit code: success means the program started, not that the target
    // opened.
    process->detach();
    return {};
}

}  // namespace vlm::platform
