/*
 * Replaces files atomically, reads regular files whole and manages temporary folders that delete
 * themselves. A writer goes from open through any number of writes to commit, which renames the
 * finished temporary file over the target; until then the target is untouched, and the first error
 * sticks. The process has one shared folder, made on demand under a mutex and named with its
 * process id, which the stale-folder sweep reads back to tell leftovers from folders in use.
 */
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

namespace {
constexpr std::size_t kWriterBuffer = 256 * 1024;
}  // namespace

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      exact_mode_(other.exact_mode_),
      durable_(other.durable_),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

// The own unfinished file is abandoned first; overwriting fd_ and temp_ before that would leak the
// descriptor and leave the temporary on disk.
AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
    if (this != &other) {
        abandon();
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        fd_ = std::exchange(other.fd_, -1);
        mode_ = other.mode_;
        exact_mode_ = other.exact_mode_;
        durable_ = other.durable_;
        buffer_ = std::move(other.buffer_);
        error_ = std::move(other.error_);
    }
    return *this;
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

// fd_ >= 0 means an open temporary file is owned. Otherwise temp_ is left alone, as after a commit
// that name may belong to another writer.
void AtomicFileWriter::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

// error_ is tested first by write and commit, so a failed writer stays failed. errno comes in as
// an argument because abandon's close and unlink may overwrite it.
WriteStatus AtomicFileWriter::failed(WriteStep step, std::string_view what, int e) {
    abandon();
    error_.emplace(step, Error(fmt::format("cannot write \"{}\": {}: {}", target_.string(), what, errno_text(e))));
    return std::unexpected(*error_);
}

std::expected<AtomicFileWriter, WriteError> AtomicFileWriter::open(const fs::path& target,
                                                                  const AtomicWriteOptions& options) {
    AtomicFileWriter w;
    w.target_ = target;
    w.durable_ = options.durable;
    if (target.filename().empty())
        return std::unexpected(
            WriteError(WriteStep::name, Error(fmt::format("cannot write \"{}\": not a file name", target.string()))));
    std::string temp_name = options.temp_name.empty() ? target.filename().string() + ".tmp" : options.temp_name;
    // Kept beside the target because rename can't cross filesystems: "a/x.json" is written as
    // "a/x.json.tmp" by default.
    w.temp_ = target.parent_path() / temp_name;
    // A given mode, or that of an existing regular file, is applied exactly at commit; otherwise
    // the default mode_ goes through the umask at creation.
    if (options.mode) {
        w.mode_ = *options.mode;
        w.exact_mode_ = true;
    } else {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            w.mode_ = st.st_mode & 07777;
            w.exact_mode_ = true;
        }
    }
    auto failed = [&](WriteStep step, std::string_view what, int e) {
        return std::unexpected(WriteError(
            step, Error(fmt::format("cannot write \"{}\": {}: {}", target.string(), what, errno_text(e)))));
    };
    // A leftover temporary file (or anything planted under its name) is
    // removed first, then the file is made fresh and never followed.
    if (::unlink(w.temp_.c_str()) != 0 && errno != ENOENT)
        return failed(WriteStep::remove_temp, "cannot remove old temporary file", errno);
    // With an exact mode the file starts at 0600, so a 0640 target's new content isn't
    // group-readable before commit.
    w.fd_ = ::open(w.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, w.exact_mode_ ? 0600 : w.mode_);
    if (w.fd_ < 0) return failed(WriteStep::create_temp, "cannot create temporary file", errno);
    return w;
}

// The system call may take fewer bytes than offered: if 60 of 100 go out, p and left move on and
// 40 are offered next.
WriteStatus AtomicFileWriter::write_all(std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(WriteStep::write, "write failed", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

WriteStatus AtomicFileWriter::flush_buffer() {
    if (auto st = write_all(buffer_); !st) return st;
    buffer_.clear();
    return {};
}

// With 200 KiB held, a 100 KiB piece first flushes the old bytes and is then buffered. A piece of
// 256 KiB or more skips the buffer, after the flush so that byte order holds.
WriteStatus AtomicFileWriter::write(std::string_view data) {
    if (error_) return std::unexpected(*error_);
    if (fd_ < 0) return failed(WriteStep::write, "write failed", EBADF);
    if (buffer_.size() + data.size() > kWriterBuffer) {
        if (auto st = flush_buffer(); !st) return st;
        if (data.size() >= kWriterBuffer) return write_all(data);
    }
    if (buffer_.capacity() < kWriterBuffer) buffer_.reserve(kWriterBuffer);
    buffer_.append(data);
    return {};
}

// The order matters: mode before fsync so that both reach the disk, and rename last, so the target
// name never shows a partial file. A failure up to the rename leaves the old target in place.
WriteStatus AtomicFileWriter::commit() {
    if (error_) return std::unexpected(*error_);
    if (fd_ < 0) return failed(WriteStep::close, "close failed", EBADF);
    if (auto st = flush_buffer(); !st) return st;
    std::string().swap(buffer_);
    if (exact_mode_ && ::fchmod(fd_, mode_) != 0) return failed(WriteStep::set_mode, "cannot set file mode", errno);
    if (durable_ && ::fsync(fd_) != 0) return failed(WriteStep::flush, "flush to disk failed", errno);
    int rc = ::close(fd_);
    // Reset whatever close returned, so the number isn't closed twice. abandon then does nothing,
    // hence the explicit unlinks below.
    fd_ = -1;
    if (rc != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        return failed(WriteStep::close, "close failed", e);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        return failed(WriteStep::rename, "cannot replace the file", e);
    }
    // Make the rename itself durable; a failure here loses nothing.
    if (!durable_) return {};
    fs::path dir = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

WriteStatus write_file_atomic(const fs::path& target, std::string_view data, const AtomicWriteOptions& options) {
    auto writer = AtomicFileWriter::open(target, options);
    if (!writer) return std::unexpected(writer.error());
    if (auto st = writer->write(data); !st) return st;
    return writer->commit();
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

// Errors are dropped because the destructor and the noexcept move assignment call this, and a
// throw there would end the program.
void TempDir::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    path_.clear();
}

Result<TempDir> TempDir::create(std::string_view prefix) { return create_in(temp_root(), prefix); }

// mkdtemp writes the real letters over the X's, so pattern must be writable and holds the final
// name afterwards.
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

// "velmora-4321-Ab12Cd" leaves "4321-Ab12Cd": dash is 4 and the rest has six characters, so it is
// plain with pid 4321. In "velmora-4321-cache-Ab12Cd" the rest has 12 characters with its last
// dash at 5, and 12 - 5 - 1 = 6 makes it a named folder.
std::optional<FolderOwner> private_folder_pid(std::string_view name) {
    constexpr std::string_view prefix = "velmora-";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    // At most nine digits, so the largest id, 999999999, fits a 32-bit pid_t.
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

// Signal 0 only tests for existence; EPERM means the process exists but belongs to another user,
// so it counts as running.
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

// Returns how many folders were removed completely. keep is the caller's own folder and is passed
// over; when it is empty, folders with the current pid are all spared. An error while listing ends
// the sweep early with the count so far.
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
        // On error remove_all returns the largest integer, so the count alone would look like
        // success.
        if (fs::remove_all(path, gone) > 0 && !gone) ++removed;
    }
    return removed;
}

namespace {

struct ProcessDir {
    std::mutex mutex;
    TempDir dir;  // removed by its destructor at normal exit
};

ProcessDir& process_dir() {
    static ProcessDir made;
    return made;
}

}  // namespace

// The path is copied under the lock and the sweep runs without it, so slow deletions don't hold up
// process_temp_dir. An existing folder's parent is scanned, even if TMPDIR has changed since.
std::size_t remove_stale_process_temp_dirs() {
    fs::path own;
    {
        std::lock_guard lock(process_dir().mutex);
        own = process_dir().dir.path();
    }
    return remove_stale_process_temp_dirs(own.empty() ? temp_root() : own.parent_path(), own);
}

// A failure stores nothing, so the next call tries again. The prefix plus the suffix from
// create_in gives the plain form that private_folder_pid recognises.
Result<fs::path> process_temp_dir() {
    ProcessDir& process = process_dir();
    std::lock_guard lock(process.mutex);
    if (process.dir.path().empty()) {
        auto made = TempDir::create(fmt::format("velmora-{}", ::getpid()));
        if (!made) return fail(made.error());
        process.dir = std::move(*made);
    }
    return process.dir.path();
}

}  // namespace vlm
