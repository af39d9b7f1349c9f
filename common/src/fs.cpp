#include "common/fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

fs::path temp_root() {
    const char* base = std::getenv("TMPDIR");
    return (base && *base) ? fs::path(base) : fs::path("/tmp");
}

}  // namespace

WriteStatus write_file_atomic(const fs::path& target, std::string_view data, const AtomicWriteOptions& options) {
    auto failed = [&](WriteStep step, std::string_view what, int e) {
        return std::unexpected(WriteError(
            step, Error(fmt::format("cannot write \"{}\": {}: {}", target.string(), what, errno_text(e)))));
    };
    if (target.filename().empty())
        return std::unexpected(
            WriteError(WriteStep::name, Error(fmt::format("cannot write \"{}\": not a file name", target.string()))));

    std::string temp_name = options.temp_name.empty() ? target.filename().string() + ".tmp" : options.temp_name;
    fs::path temp = target.parent_path() / temp_name;

    mode_t mode = 0666;
    bool exact_mode = false;
    if (options.mode) {
        mode = *options.mode;
        exact_mode = true;
    } else {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            mode = st.st_mode & 07777;
            exact_mode = true;
        }
    }

    // A leftover temporary file (or anything planted under its name) is
    // removed first, then the file is made fresh and never followed.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return failed(WriteStep::remove_temp, "cannot remove old temporary file", errno);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exact_mode ? 0600 : mode);
    if (fd < 0) return failed(WriteStep::create_temp, "cannot create temporary file", errno);

    auto abandon = [&](WriteStep step, std::string_view what, int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failed(step, what, e);
    };

    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(WriteStep::write, "write failed", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (exact_mode && ::fchmod(fd, mode) != 0) return abandon(WriteStep::set_mode, "cannot set file mode", errno);
    if (options.durable && ::fsync(fd) != 0) return abandon(WriteStep::flush, "flush to disk failed", errno);
    int rc = ::close(fd);
    fd = -1;
    if (rc != 0) return abandon(WriteStep::close, "close failed", errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(WriteStep::rename, "cannot replace the file", errno);

    // Make the rename itself durable; a failure here loses nothing.
    if (!options.durable) return {};
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<std::string> read_file(const fs::path& path) {
    // Opened without blocking, so a FIFO or a device in the file's place is
    // refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(fmt::format("cannot read \"{}\": {}", path.string(), errno_text(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(fmt::format("cannot read \"{}\": not a regular file", path.string()));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fail(fmt::format("cannot read \"{}\": {}", path.string(), errno_text(e)));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

Result<TempDir> TempDir::create(std::string_view prefix) { return create_in(temp_root(), prefix); }

Result<TempDir> TempDir::create_in(const fs::path& dir, std::string_view prefix) {
    std::string pattern = (dir / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(fmt::format("cannot make a temporary folder in \"{}\": {}", dir.string(), errno_text(errno)));
    TempDir t;
    t.path_ = pattern;
    return t;
}

namespace {

// The process id a private folder's name carries ("velmora-<pid>-XXXXXX",
// or "velmora-<pid>-<what>-XXXXXX"), or nothing for any other name.
struct FolderOwner {
    pid_t pid;
    bool plain;  // "velmora-<pid>-XXXXXX", the process's own folder
};

std::optional<FolderOwner> private_folder_pid(std::string_view name) {
    constexpr std::string_view prefix = "velmora-";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9) return std::nullopt;
    // After the id: the six letters of mkdtemp, or "<what>-" and those six.
    const std::string_view rest = name.substr(dash + 1);
    const auto last = rest.rfind('-');
    const bool plain = rest.size() == 6 && last == std::string_view::npos;
    const bool named = last != std::string_view::npos && last > 0 && rest.size() - last - 1 == 6;
    if (!plain && !named) return std::nullopt;
    long pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0) return std::nullopt;
    return FolderOwner{static_cast<pid_t>(pid), plain};
}

bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::size_t remove_stale_process_temp_dirs(const fs::path& dir, const fs::path& keep) {
    std::size_t removed = 0;
    std::error_code ec;
    const uid_t me = ::getuid();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const auto owner = private_folder_pid(path.filename().native());
        if (!owner || path == keep) continue;
        const auto pid = &owner->pid;
        // This process's named folders are its work in progress.
        if (*pid == ::getpid() && (keep.empty() || !owner->plain)) continue;
        // Only real folders of this user, never a link to somewhere else.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
        // A folder of this process id that is not this process's own was
        // left by an earlier process the id belonged to.
        if (*pid != ::getpid() && process_runs(*pid)) continue;
        std::error_code gone;
        if (fs::remove_all(path, gone) > 0 && !gone) ++removed;
    }
    return removed;
}

std::size_t remove_stale_process_temp_dirs() { return remove_stale_process_temp_dirs(temp_root(), {}); }

Result<fs::path> process_temp_dir() {
    static std::mutex mutex;
    static TempDir dir;  // removed by its destructor at normal exit
    std::lock_guard lock(mutex);
    if (dir.path().empty()) {
        auto made = TempDir::create(fmt::format("velmora-{}", ::getpid()));
        if (!made) return fail(made.error());
        dir = std::move(*made);
        // Processes that were killed could not remove theirs.
        (void)remove_stale_process_temp_dirs(dir.path().parent_path(), dir.path());
    }
    return dir.path();
}

}  // namespace vlm
