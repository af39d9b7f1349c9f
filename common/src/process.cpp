/*
 * Starts child programs, connects or captures their standard streams, waits for them, and finds
 * tools on disk. spawn returns a Process that owns the pid and the piped descriptors; captured
 * streams are read by a background thread into a Capture, guarded by its mutex. wait and try_wait
 * fill status_ through reap and only then stop that thread, so the text is complete once a status
 * is known. Dropping a Process kills a child still running, unless detach was called first.
 */
#include "common/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"

extern char** environ;

namespace vlm {

namespace fs = std::filesystem;

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second close harmless, where a stale number might by then name another open
    // file.
    fd = -1;
}

ExitStatus decode(int raw) {
    ExitStatus s;
    if (WIFEXITED(raw)) {
        s.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        s.signal = WTERMSIG(raw);
    }
    return s;
}

// waitpid that retries on EINTR. Returns the decoded status, nothing when
// `nohang` and the child still runs. A child someone else already reaped
// (ECHILD) counts as ended with an unknown status.
std::optional<ExitStatus> reap(pid_t pid, bool nohang) {
    for (;;) {
        int raw = 0;
        pid_t r = ::waitpid(pid, &raw, nohang ? WNOHANG : 0);
        if (r == pid) return decode(raw);
        if (r == 0) return std::nullopt;
        if (errno == EINTR) continue;
        return ExitStatus{};
    }
}

std::vector<std::string> child_environment(const ProcessOptions& o) {
    // An entry without '=' is its own key: find gives npos and substr takes the whole entry.
    auto key_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view key = key_of(entry);
        bool drop = false;
        for (const auto& r : o.env_remove) drop = drop || key == r;
        // The inherited value goes when the caller sets the same key, so the child does not see
        // the variable twice. A key in both env_remove and env ends up set.
        for (const auto& kv : o.env) drop = drop || key == kv.first;
        if (!drop) env.emplace_back(entry);
    }
    for (const auto& [k, v] : o.env) env.push_back(k + "=" + v);
    return env;
}

}  // namespace

void ignore_sigpipe() {
    static std::once_flag once;
    // Writing to the stdin of a child that has ended then fails with EPIPE instead of ending this
    // process.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::string ExitStatus::describe() const {
    if (signal != 0) return fmt::format("killed by signal {}", signal);
    return fmt::format("exit code {}", code);
}

// The background reader of the captured streams.
struct Process::Capture {
    std::mutex mutex;
    std::string out;
    std::string err;
    std::size_t limit = 0;
    int wake_write = -1;  // one byte here: the child is gone, read what is left and stop
    Thread drainer;

    ~Capture() { close_fd(wake_write); }

    void stop_and_join() {
        if (wake_write >= 0) {
            char b = 1;
            ssize_t r;
            do {
                r = ::write(wake_write, &b, 1);
            } while (r < 0 && errno == EINTR);
        }
        // wake_write stays open during the join. Closing it would leave a lasting hang-up on the
        // read end, and poll could no longer return 0 to end the loop while a grandchild holds a
        // stream open.
        drainer.join();
    }

    void run(int out_fd, int err_fd, int wake_read) {
        struct Stream {
            int fd;
            std::string* into;
        };
        std::vector<Stream> streams;
        if (out_fd >= 0) streams.push_back({out_fd, &out});
        if (err_fd >= 0) streams.push_back({err_fd, &err});
        bool stopping = false;
        std::vector<char> buf(64 * 1024);
        while (!streams.empty()) {
            std::vector<pollfd> fds;
            for (const auto& s : streams) fds.push_back({s.fd, POLLIN, 0});
            fds.push_back({wake_read, POLLIN, 0});
            // Blocks until output or the wake byte arrives; once stopping, it only asks what is
            // ready now.
            int n = ::poll(fds.data(), fds.size(), stopping ? 0 : -1);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) break;  // stopping and nothing more is waiting
            if (fds.back().revents != 0) {
                char b;
                if (::read(wake_read, &b, 1) <= 0) {
                    // The wake pipe closed: the handle is gone; stop at once.
                }
                stopping = true;
            }
            // Backwards, so that erasing stream i leaves the lower indexes still matching their
            // entries in fds.
            for (std::size_t i = streams.size(); i-- > 0;) {
                if (fds[i].revents == 0) continue;
                ssize_t r = ::read(streams[i].fd, buf.data(), buf.size());
                if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (r <= 0) {
                    ::close(streams[i].fd);
                    streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                std::lock_guard lock(mutex);
                std::string& into = *streams[i].into;
                // Past the limit, output is read and dropped, so the child never blocks on a full
                // pipe. With a limit of 10 and 8 bytes held, a read of 5 appends 2.
                if (into.size() < limit)
                    into.append(buf.data(), std::min(static_cast<std::size_t>(r), limit - into.size()));
            }
        }
        for (auto& s : streams) ::close(s.fd);
        ::close(wake_read);
    }
};

Result<Process> Process::spawn(const ProcessOptions& o) {
    ignore_sigpipe();
    if (o.argv.empty() || o.argv[0].empty()) return fail("cannot start a program: no program given");
    const std::string& program = o.argv[0];
    auto failed = [&](std::string why) { return fail(fmt::format("cannot start \"{}\": {}", program, why)); };

    // Checked up front because a failed change of folder in the child would come back as a bare
    // error that reads like a missing program.
    if (o.cwd) {
        std::error_code ec;
        if (!fs::is_directory(*o.cwd, ec))
            return failed(fmt::format("working folder \"{}\" does not exist", o.cwd->string()));
    }

    // Pipe ends: [0] read, [1] write. Everything is close-on-exec so no
    // other child started meanwhile inherits them.
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in_pipe, out_pipe, err_pipe}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    auto piped = [](Stdio s) { return s == Stdio::capture || s == Stdio::pipe; };
    if ((piped(o.in) && ::pipe2(in_pipe, O_CLOEXEC) != 0) || (piped(o.out) && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (piped(o.err) && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
        // Saved before close_all, whose close calls may overwrite errno.
        int e = errno;
        close_all();
        return failed(fmt::format("cannot make a pipe: {}", std::strerror(e)));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto setup = [&](Stdio s, int target, int child_end, int flags) {
        // dup2 onto the target clears close-on-exec there, so the child keeps the stream while the
        // original pipe ends vanish at exec. inherit adds no action.
        if (s == Stdio::discard) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
        else if (s != Stdio::inherit) posix_spawn_file_actions_adddup2(&actions, child_end, target);
    };
    setup(o.in, STDIN_FILENO, in_pipe[0], O_RDONLY);
    setup(o.out, STDOUT_FILENO, out_pipe[1], O_WRONLY);
    setup(o.err, STDERR_FILENO, err_pipe[1], O_WRONLY);
    // Runs before the exec, so a relative program path containing a slash is resolved from the new
    // folder.
    if (o.cwd) posix_spawn_file_actions_addchdir_np(&actions, o.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the effect of ignore_sigpipe is undone for
    // the child. The empty mask likewise keeps it from inheriting signals blocked in the calling
    // thread.
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    // These pointers borrow from o.argv, and those in envp from env; neither may change before the
    // spawn call returns.
    for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = child_environment(o);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // Returns the error number instead of setting errno, hence strerror(rc) below.
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        close_all();
        return failed(std::strerror(rc));
    }

    // From here p owns the child: an early return kills and reaps it through the destructor.
    Process p;
    p.pid_ = pid;
    p.program_ = program;
    // The parent must drop its copies of the child's ends, or a reader would never see end of file
    // after the child exits.
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    // The exchange leaves -1 behind, so the final close_all skips descriptors now owned by p.
    if (o.in == Stdio::pipe) p.in_fd_ = std::exchange(in_pipe[1], -1);
    if (o.out == Stdio::pipe) p.out_fd_ = std::exchange(out_pipe[0], -1);
    if (o.err == Stdio::pipe) p.err_fd_ = std::exchange(err_pipe[0], -1);

    if (o.out == Stdio::capture || o.err == Stdio::capture) {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            int e = errno;
            close_all();
            return failed(fmt::format("cannot make a pipe: {}", std::strerror(e)));  // p's dtor kills the child
        }
        auto cap = std::make_shared<Capture>();
        cap->limit = o.capture_limit;
        cap->wake_write = wake[1];
        int out_fd = o.out == Stdio::capture ? std::exchange(out_pipe[0], -1) : -1;
        int err_fd = o.err == Stdio::capture ? std::exchange(err_pipe[0], -1) : -1;
        // The thread borrows the Capture, so it must be joined before the Capture is freed, as
        // reset and detach arrange.
        Capture* raw = cap.get();
        auto t = Thread::spawn(ThreadOptions{"process-output", 256 * 1024},
                               [raw, out_fd, err_fd, wake_read = wake[0]] { raw->run(out_fd, err_fd, wake_read); });
        if (!t) {
            // These descriptors have left the pipe arrays, so close_all no longer knows them.
            // wake[1] is closed by the Capture's destructor.
            for (int fd : {out_fd, err_fd, wake[0]})
                if (fd >= 0) ::close(fd);
            close_all();
            return failed(t.error().to_string());
        }
        cap->drainer = std::move(*t);
        p.capture_ = std::move(cap);
    }
    close_all();
    return p;
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      program_(std::move(other.program_)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      capture_(std::move(other.capture_)) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // Kills and reaps the child this handle still holds before taking over the other one.
        reset();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        program_ = std::move(other.program_);
        in_fd_ = std::exchange(other.in_fd_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
        capture_ = std::move(other.capture_);
    }
    return *this;
}

Process::~Process() { reset(); }

// The order matters: the child is killed and reaped first because finish_capture relies on it
// being gone. The wait blocks until the kill has taken effect.
void Process::reset() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        status_ = reap(pid_, false);
    }
    finish_capture();
    capture_.reset();
    pid_ = -1;
}

void Process::finish_capture() {
    // Only called once the child is reaped: whatever it wrote is already in
    // the pipes, so the drainer reads what is ready and stops.
    if (capture_ && capture_->drainer.joinable()) capture_->stop_and_join();
}

std::optional<ExitStatus> Process::try_wait() {
    // pid_ stays set after reaping, so status_ is what prevents a second waitpid on a number the
    // system may have reused.
    if (status_ || pid_ <= 0) return status_;
    status_ = reap(pid_, true);
    if (status_) finish_capture();
    return status_;
}

ExitStatus Process::wait() {
    if (!status_ && pid_ > 0) {
        status_ = reap(pid_, false);
        // Joined before returning, so stdout_text and stderr_text are complete afterwards.
        finish_capture();
    }
    return status_.value_or(ExitStatus{});
}

std::optional<ExitStatus> Process::wait_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        // Checked before the deadline, so a timeout of zero still looks once.
        if (auto s = try_wait()) return s;
        if (pid_ <= 0) return std::nullopt;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        // Pauses grow 0.5, 1, 2, 4, 8, 16, then 20 ms, and the last is cut to the time left. A
        // short program is noticed quickly and a long one costs few wakeups.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
}

void Process::kill() { signal(SIGKILL); }

void Process::signal(int sig) {
    // Once reaped the pid may belong to someone else: never signal it.
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string Process::stdout_text() const {
    if (!capture_) return {};
    // The drainer may still be appending, so a call made while the child runs gets a copy of the
    // text so far.
    std::lock_guard lock(capture_->mutex);
    return capture_->out;
}

std::string Process::stderr_text() const {
    if (!capture_) return {};
    std::lock_guard lock(capture_->mutex);
    return capture_->err;
}

// A child that reads its piped input to the end will not finish until this is called.
void Process::close_stdin() { close_fd(in_fd_); }

void Process::detach() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (pid_ > 0 && !status_) {
        // A thread stays behind to reap the child, which would otherwise remain a zombie. It takes
        // the pid and the Capture with it, since this handle is emptied below and may be destroyed
        // first.
        std::thread([pid = pid_, cap = std::move(capture_)] {
            reap(pid, false);
            if (cap && cap->drainer.joinable()) cap->stop_and_join();
        }).detach();
    }
    // Acts only when the child was already reaped; otherwise capture_ has moved into the thread.
    finish_capture();
    capture_.reset();
    pid_ = -1;
    status_.reset();
}

Result<Captured> run_capture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessOptions o;
    o.argv = argv;
    return run_capture(std::move(o), timeout);
}

Result<Captured> run_capture(ProcessOptions options, std::chrono::milliseconds timeout) {
    options.out = Stdio::capture;
    options.err = Stdio::capture;
    // Nobody here would write to the pipe, and a child reading its input would hang until the
    // timeout.
    if (options.in == Stdio::pipe) options.in = Stdio::discard;
    auto p = Process::spawn(options);
    if (!p) return fail(p.error());
    auto status = p->wait_for(timeout);
    if (!status) {
        p->kill();
        // Reaps the killed child and joins the drainer.
        p->wait();
        return fail(fmt::format("\"{}\" did not finish within {} ms", options.argv[0], timeout.count()));
    }
    return Captured{*status, p->stdout_text(), p->stderr_text()};
}

// Looks in the data folder's tools first, then PATH in order, then extra_dirs; the first usable
// file wins. A name with a slash is refused, so it cannot lead out of those folders.
Result<fs::path> find_tool(const fs::path& data_dir, std::string_view name, const std::vector<fs::path>& extra_dirs) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return fail(fmt::format("\"{}\" is not a program name", name));
    auto usable = [](const fs::path& p) {
        struct stat st {};
        // The regular-file test is needed because folders usually carry the execute bit too.
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    fs::path tools = data_dir / "tools";
    if (fs::path p = tools / name; usable(p)) return p;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        for (;;) {
            auto colon = rest.find(':');
            std::string_view dir = rest.substr(0, colon);
            // An empty entry would mean the current folder: never search it.
            if (!dir.empty()) {
                if (fs::path p = fs::path(dir) / name; usable(p)) return p;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& dir : extra_dirs)
        if (fs::path p = dir / name; usable(p)) return p;
    return fail(fmt::format("\"{}\" was not found in \"{}\" or on PATH", name, tools.string()));
}

}  // namespace vlm
