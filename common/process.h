#pragma once
// Child processes: started with posix_spawn from an argument vector (never
// through a shell), with stdin/stdout/stderr each inherited, sent to
// /dev/null, or piped. Captured streams are drained together by one
// background thread, so a child that fills both pipes cannot deadlock.
//
// Every child is reaped: `wait`/`try_wait` reap it, and a `Process`
// dropped while its child still runs kills the child (SIGKILL) and reaps
// it before returning. `detach()` hands a child that should outlive its
// handle to a background reaper instead.
//
// SIGPIPE is ignored in this process from the first spawn on (a child
// that closes its end of a pipe then gives EPIPE, not a dead front end);
// children start with SIGPIPE back at its default and an empty signal mask.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "common/error.h"

namespace vlm {

enum class Stdio {
    inherit,  // the child shares ours
    discard,  // /dev/null
    capture,  // piped and read into memory by the runner (stdout/stderr)
    pipe,     // piped; the caller reads or writes the descriptor itself (and must keep
              // reading an output pipe, or the child blocks once it is full)
};

struct ProcessOptions {
    // argv[0] is the program: a path (a relative one is taken from `cwd`
    // when given), or a bare name looked up on PATH. Use `find_tool` for
    // external programs.
    std::vector<std::string> argv{};
    std::optional<std::filesystem::path> cwd{};
    std::vector<std::pair<std::string, std::string>> env{};  // set or replaced in the child
    std::vector<std::string> env_remove{};                   // removed from the child's environment
    Stdio in = Stdio::discard;  // `capture` on stdin means empty input
    Stdio out = Stdio::capture;
    Stdio err = Stdio::capture;
    // Bytes kept per captured stream; the rest is read and dropped.
    std::size_t capture_limit = 64u << 20;
};

struct ExitStatus {
    int code = -1;   // exit code, or -1 when ended by a signal
    int signal = 0;  // terminating signal, or 0
    bool success() const { return signal == 0 && code == 0; }
    // "exit code 3", "killed by signal 9"
    std::string describe() const;
};

class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // Errors name the program: "cannot start \"ffmpeg\": No such file or directory".
    static Result<Process> spawn(const ProcessOptions& options);

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !status_; }

    // Reaps the child if it has ended; never blocks.
    std::optional<ExitStatus> try_wait();
    // Waits for the child and for the captured streams to close.
    ExitStatus wait();
    // As `wait`, giving up (child left running) when the timeout passes.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

    // SIGKILL; the child still has to be waited for (or dropped).
    void kill();
    // Sends any signal (SIGTERM for a polite stop).
    void signal(int sig);

    // Captured output so far; complete after `wait` returned.
    std::string stdout_text() const;
    std::string stderr_text() const;

    // Descriptors of `Stdio::pipe` streams (-1 otherwise); owned by the Process.
    int stdin_fd() const { return in_fd_; }
    int stdout_fd() const { return out_fd_; }
    // Closes the child's stdin pipe (end of input).
    void close_stdin();

    // Lets the child run on; a background thread reaps it when it ends.
    void detach();

private:
    struct Capture;
    void reset();
    void finish_capture();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::string program_;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::shared_ptr<Capture> capture_;
};

struct Captured {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Runs a program to its end and returns its status and output. When the
// timeout passes first the child is killed and an error is returned.
Result<Captured> run_capture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
Result<Captured> run_capture(ProcessOptions options, std::chrono::milliseconds timeout);

// An external program: the data folder's `tools/` first, then each folder
// of PATH, then `extra_dirs`. Only regular executable files count; a name
// holding a '/' is refused.
Result<std::filesystem::path> find_tool(const std::filesystem::path& data_dir, std::string_view name,
                                        const std::vector<std::filesystem::path>& extra_dirs = {});

// Ignores SIGPIPE process-wide (done once; spawn calls it).
void ignore_sigpipe();

}  // namespace vlm
