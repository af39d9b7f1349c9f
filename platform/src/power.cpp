/*
 * Powers the machine off by running "systemctl poweroff" as a detached process.
 */
#include "platform/power.h"

#include "common/process.h"
#include "platform/executable.h"

namespace vlm::platform {

std::vector<std::string> power_off_argv(const std::string& systemctl) { return {systemctl, "poweroff"}; }

Status SystemPowerControl::power_off() {
    auto program = find_tool(data_dir_ ? *data_dir_ : executable_folder(), "systemctl");
    if (!program) return fail(program.error().context("systemctl not found"));
    ProcessOptions options;
    options.argv = power_off_argv(program->string());
    options.in = Stdio::discard;
    // Output is inherited, so what systemctl prints lands in this program's own streams.
    options.out = Stdio::inherit;
    options.err = Stdio::inherit;
    auto process = Process::spawn(options);
    if (!process) return fail(process.error());
    // Success means the command started; a refusal by systemctl itself is not seen here.
    process->detach();
    return {};
}

}  // namespace vlm::platform
