/*
 * Keeps a program to one running copy per user by means of an exclusive flock, and lets later
 * copies ask the first to raise its window. LocalInstanceGuard::claim takes the lock and then
 * listens on a Unix socket beside it; a copy that finds the lock held connects to that socket
 * instead. The first copy learns of requests by polling take_raise_request, or through a watcher
 * thread started by wake_on_request after the claim. FolderLock applies the same locking to a
 * given folder, without a socket.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm::platform {

namespace {

constexpr std::string_view kTarget = "vlm_platform::single_instance";

Error os_error(std::string message, int err) { return Error(std::move(message), Error(std::strerror(err))); }

// The name becomes part of a file name, so a slash is refused, as are "." and "..", and the files
// stay in the chosen folder.
bool valid_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const auto& text = path.native();
    // The path must fit with its terminating zero: Linux gives sun_path 108 bytes, so 107 is the
    // longest accepted.
    if (text.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Asks the running copy to raise its window. A copy that has not opened its
// socket yet (or does not answer) is simply not reached.
bool ask_running_copy(const std::filesystem::path& socket_path) {
    sockaddr_un addr;
    if (!fill_address(socket_path, addr)) return false;
    // Non-blocking: a copy whose queue is full must not hold this start up.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        static constexpr char message[] = "raise\n";
        // Six bytes are sent, without the terminating zero. MSG_NOSIGNAL turns a peer that has
        // closed into an error instead of a SIGPIPE that would end this process.
        sent = ::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message - 1);
    }
    ::close(fd);
    return sent;
}

}  // namespace

// A folder that already exists is accepted at first, then has to pass the checks below, since the
// base may be writable by everyone.
Result<std::filesystem::path> private_runtime_folder(const std::filesystem::path& base) {
    auto folder = base / fmt::format("vlm-{}", ::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(os_error(fmt::format("cannot create runtime folder {}", folder.string()), errno));
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(os_error(fmt::format("cannot inspect runtime folder {}", folder.string()), errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return fail(fmt::format("runtime folder {} is not a folder of this user", folder.string()));
    // Any permission for group or others is refused: mode 0750 leaves 050 and fails, 0700 leaves
    // 0.
    if ((st.st_mode & 077) != 0)
        return fail(fmt::format("runtime folder {} is open to other users", folder.string()));
    return folder;
}

// Prefers XDG_RUNTIME_DIR when it is an absolute path to an existing folder. Otherwise a per-user
// folder is made under TMPDIR if that is absolute, or else under /tmp.
Result<std::filesystem::path> user_runtime_folder() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        std::error_code ec;
        if (std::filesystem::is_directory(xdg, ec)) return std::filesystem::path(xdg);
    }
    std::filesystem::path base = "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
    return private_runtime_folder(base);
}

LocalInstanceGuard::LocalInstanceGuard(std::string name, std::optional<std::filesystem::path> folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

// The order matters: the watcher is stopped and joined before the descriptors it polls are closed,
// and the lock goes last. Writing to the eventfd makes it readable, which ends the watcher's
// endless poll.
LocalInstanceGuard::~LocalInstanceGuard() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(stop_fd_, &one, sizeof one);
        watcher_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (listen_fd_ >= 0) {
        // Still holding the lock, so no newer copy owns this path yet.
        ::unlink(socket_path_.c_str());
        ::close(listen_fd_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<InstanceClaim> LocalInstanceGuard::claim() {
    // Claiming again on the same object is harmless; a second open and flock would conflict with
    // the lock it already holds.
    if (lock_fd_ >= 0) return InstanceClaim::First;
    if (!valid_name(name_)) return fail(fmt::format("invalid single-instance name \"{}\"", name_));

    std::filesystem::path folder;
    if (folder_) {
        folder = *folder_;
    } else {
        auto found = user_runtime_folder();
        if (!found) return fail(found.error().context("no runtime folder for the single-instance lock"));
        folder = *found;
    }
    auto lock_path = folder / (name_ + ".lock");
    socket_path_ = folder / (name_ + ".sock");
    // Checked before the lock is taken, so a path that is too long fails without leaving a lock
    // file behind.
    sockaddr_un addr;
    if (!fill_address(socket_path_, addr))
        return fail(fmt::format("single-instance socket path too long: {}", socket_path_.string()));

    // Close-on-exec: a child program must not keep the lock after we end.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(os_error(fmt::format("cannot open lock file {}", lock_path.string()), errno));
    int rc;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK. The kernel drops the lock when its
    // descriptor is closed, even after a crash, so a leftover lock file does not block the next
    // start.
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved because close may change errno.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            // The outcome is ignored: the lock alone shows that another copy runs, whether or not
            // it could be reached.
            ask_running_copy(socket_path_);
            return InstanceClaim::AnotherRunning;
        }
        return fail(os_error(fmt::format("cannot lock {}", lock_path.string()), err));
    }
    lock_fd_ = fd;

    // From here on this is the first copy. A socket left by a copy that
    // ended without cleaning up is replaced. Not being reachable only costs
    // the raise requests, so failures are logged, not returned.
    ::unlink(socket_path_.c_str());
    // Non-blocking, because accept_waiting loops until accept4 reports that nobody is left; a
    // blocking socket would hang there.
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) {
        socket_error_ = os_error("cannot open the single-instance socket", errno).chain();
        log::warn(kTarget, *socket_error_);
        return InstanceClaim::First;
    }
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(sock, 8) != 0) {
        socket_error_ = os_error(fmt::format("cannot listen on {}", socket_path_.string()), errno).chain();
        log::warn(kTarget, *socket_error_);
        ::close(sock);
        return InstanceClaim::First;
    }
    listen_fd_ = sock;
    return InstanceClaim::First;
}

namespace {

// Takes every connection waiting on the socket; true when there was one.
bool accept_waiting(int listen_fd) {
    // Several waiting starts are merged into one request.
    bool requested = false;
    for (;;) {
        int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: nobody else is waiting
        }
        // Every connection is a later start; only this user can reach the
        // socket, so what it wrote does not matter.
        requested = true;
        ::close(conn);
    }
    return requested;
}

}  // namespace

bool LocalInstanceGuard::take_raise_request() {
    if (listen_fd_ < 0) return false;
    const bool taken = accept_waiting(listen_fd_);
    // The exchange stands first so that it runs even when taken is true; otherwise a flag set by
    // the watcher would survive and cause a second raise later.
    return pending_.exchange(false) || taken;
}

// Does nothing when there is no socket or a watcher already runs. wake is called on the watcher
// thread, so it must be fit for that, and it must not destroy the guard, whose destructor joins
// this thread.
Status LocalInstanceGuard::wake_on_request(std::function<void()> wake) {
    if (listen_fd_ < 0 || watcher_.joinable()) return {};
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return fail(os_error("cannot make the single-instance wake-up", errno));
    auto started = Thread::spawn("instance-wake", [this, wake = std::move(wake)] {
        for (;;) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stopping is looked at before requests, so the destructor does not wait for one more
            // wake.
            if (fds[1].revents != 0) return;
            if (accept_waiting(listen_fd_)) {
                // Set before wake is called, so that a take_raise_request prompted by it finds the
                // request although its connection has already been accepted.
                pending_ = true;
                wake();
            }
        }
    });
    if (!started) return fail(started.error());
    watcher_ = std::move(*started);
    return {};
}

// file_ needs name before name_ moves it away. Members are initialised in declaration order, so
// file_ has to be declared ahead of name_.
FolderLock::FolderLock(std::filesystem::path folder, std::string name)
    : file_(std::move(folder) / (name + ".lock")), name_(std::move(name)) {}

// Closing the descriptor releases the lock; the lock file itself stays.
FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<InstanceClaim> FolderLock::claim() {
    if (fd_ >= 0) return InstanceClaim::First;
    if (!valid_name(name_)) return fail(fmt::format("invalid folder lock name \"{}\"", name_));
    // Close-on-exec: a child program must not keep the lock after we end.
    int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // In a folder or on a file that cannot be written, a lock file that already exists is opened
    // for reading, which is enough for flock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(os_error(fmt::format("cannot open lock file {}", file_.string()), errno));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return InstanceClaim::AnotherRunning;
        return fail(os_error(fmt::format("cannot lock {}", file_.string()), err));
    }
    // Kept open for the life of the object, since the lock lasts as long as this descriptor.
    fd_ = fd;
    return InstanceClaim::First;
}

}  // namespace vlm::platform
