#pragma once
// The last words of a failing process: uncaught exceptions (the terminate
// handler) and fatal signals (on an alternate stack, async-signal-safe)
// write two error lines to the log with the location, message, thread and
// backtrace, then the previous handler runs and the process ends as it
// would have.
#include <optional>
#include <string>
#include <string_view>

namespace vlm_vizodu::panic {

// Environment variable that asks for backtraces (any value but "0").
inline constexpr std::string_view kBacktraceVar = "VLM_BACKTRACE";

struct PanicReport {
    std::string location;
    std::string message;
    std::string thread_name;
    std::string thread_id;
    std::string backtrace;
};

// "main" for the process's main thread; the thread's name, or "<unnamed>"
// for a thread whose name is still the program's.
std::string current_thread_name();
std::string current_thread_id();  // "ThreadId(N)"

// The backtrace field for the current variable value (none: unset).
std::string backtrace_field(std::optional<std::string_view> variable);

// Writes the two "[PANIC]" lines.
void log_panic(const PanicReport& report);

// The log's file descriptor, written to directly by the fatal-signal
// report (which takes no lock and allocates nothing); -1: the log is off.
void set_crash_log_fd(int fd);

// Installs the terminate handler and the fatal-signal handlers once, with
// an alternate signal stack for the calling thread (threads started through
// vlm::Thread get their own).
void install_panic_hook();

}  // namespace vlm_vizodu::panic
