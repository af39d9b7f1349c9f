#pragma once
// File helpers: atomic replacement of a file, and private temporary folders.
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include "common/error.h"

namespace vlm {

struct AtomicWriteOptions {
    // Name of the temporary file, in the target's folder. Empty: "<name>.tmp".
    std::string temp_name{};
    // Mode of the new file (0600 for configuration files). Without one, an
    // existing target keeps its mode and a new file gets 0666 less the umask.
    std::optional<mode_t> mode{};
    // Whether the data and the rename reach the disk before the call
    // returns. Off for files that can be made again (caches), whose readers
    // check what they read: a crash may then leave the old file, or a
    // damaged one.
    bool durable = true;
};

// The step of an atomic write that failed.
enum class WriteStep {
    name,         // the target has no file name
    remove_temp,  // a leftover temporary file could not be removed
    create_temp,  // the temporary file could not be made
    write,
    set_mode,
    flush,
    close,
    rename,       // the temporary file could not replace the target
};

// A failed atomic write: the error text, and the step as a value for
// callers that act on it.
struct WriteError : Error {
    WriteError(WriteStep s, Error e) : Error(std::move(e)), step(s) {}
    WriteStep step;
};
using WriteStatus = std::expected<void, WriteError>;

// Writes `data` to a temporary file beside `target`, flushes it to disk
// (when `durable`) and renames it over the target. On any failure the old
// file is untouched, the temporary file is removed, and the error says which
// step failed.
// A target that is a symbolic link is replaced by the new file.
WriteStatus write_file_atomic(const std::filesystem::path& target, std::string_view data,
                              const AtomicWriteOptions& options = {});

// The same write made piece by piece, for files too large to hold in
// memory: the pieces go to the temporary file through a small buffer, and
// `commit` flushes it and renames it over the target. A writer dropped
// without a commit (or after a failure) removes its temporary file and
// leaves the target as it was. After the first failure every call fails
// with that error.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    // Makes the temporary file beside `target`.
    static std::expected<AtomicFileWriter, WriteError> open(const std::filesystem::path& target,
                                                             const AtomicWriteOptions& options = {});

    WriteStatus write(std::string_view data);
    WriteStatus commit();
    // Drops the temporary file; the target is untouched.
    void abandon();

private:
    WriteStatus failed(WriteStep step, std::string_view what, int e);
    WriteStatus write_all(std::string_view data);
    WriteStatus flush_buffer();
    std::filesystem::path target_, temp_;
    int fd_ = -1;
    mode_t mode_ = 0666;
    bool exact_mode_ = false;
    bool durable_ = true;
    std::string buffer_;
    std::optional<WriteError> error_;
};

// Reads a whole regular file. Anything else in its place (a FIFO, a
// device, a folder) is refused at once, never waited on.
Result<std::string> read_file(const std::filesystem::path& path);

// A private folder (mode 0700, made with mkdtemp under $TMPDIR or /tmp),
// removed with everything in it when the handle goes.
class TempDir {
public:
    TempDir() = default;
    TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    static Result<TempDir> create(std::string_view prefix = "velmora");
    // The same inside `parent` (such as process_temp_dir()).
    static Result<TempDir> create_in(const std::filesystem::path& parent, std::string_view prefix);

    const std::filesystem::path& path() const { return path_; }

private:
    void remove();
    std::filesystem::path path_;
};

// This process's own temporary folder ("velmora-<pid>-XXXXXX"), made on
// first use and removed at normal exit. Use it (or a TempDir) instead of
// fixed names in /tmp. The folders that processes which no longer run left
// behind are removed by remove_stale_process_temp_dirs(), which a program
// calls once where reading the whole temporary folder costs it nothing.
Result<std::filesystem::path> process_temp_dir();

// Removes the private folders ("velmora-<pid>-XXXXXX" and named ones,
// "velmora-<pid>-<what>-XXXXXX", owned by this user) in `dir` whose process
// no longer runs, and this process id's plain folders other than `keep`
// (an earlier process had the id); the count removed.
// A folder of a process that still runs, a link, another user's folder or
// any other name is left alone.
std::size_t remove_stale_process_temp_dirs(const std::filesystem::path& dir, const std::filesystem::path& keep);
// The same in the temporary folder ($TMPDIR or /tmp), keeping this
// process's own folder once made (before that, this process id's folders
// are all left alone).
std::size_t remove_stale_process_temp_dirs();

}  // namespace vlm
