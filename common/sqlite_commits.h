#pragma once
// Another program's commits to a database told from this process's own.
//
// Every connection the programs open counts the transactions it commits to
// a file in write-ahead-log mode (`count_commits`), by the file (its device
// and inode), once each commit is in the log. The log's index counts every
// transaction committed to the file by anyone, and a checkpoint moves
// neither count. A watch on a file compares the two: commits the index
// counted that this process did not were made by another program (the
// other program, a tool, a second copy of this one). This program's own writes, from any
// of its connections and threads, are never taken for another's, and
// closing a handle (whose checkpoint moves the file's data version for
// every reader) is no change at all.
//
// A file the index cannot be read for (a rollback journal) falls back to
// its data version: every move is taken for another program's.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

struct sqlite3;

namespace vlm {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
// The regular file at `path`; nothing for anything else.
std::optional<FileId> file_id(const std::string& path);

// The transactions this process has committed to the file since it
// started, through any connection that counts its commits.
std::uint64_t commits_made_here(const FileId& file);

// Called by every opener as a connection opens: its commits are counted,
// and its log is checkpointed as SQLite's automatic checkpoint does (a
// connection that sets "wal_autocheckpoint" itself stops counting).
void count_commits(sqlite3* db);

class OtherCommitsWatch {
public:
    enum class Seen {
        nothing,
        other_commits,  // another program committed to the file
        file_changed,   // the path names another file now, or none
    };

    // A watch on the database at `path` from now on, on a read-only
    // connection of its own.
    static Result<OtherCommitsWatch> open(const std::string& path);
    // The same on `connection`, a connection of the caller's to that file,
    // which stays open while the watch lives and is used by no other
    // thread while it looks (it then opens nothing beside the file).
    static Result<OtherCommitsWatch> on(sqlite3* connection, const std::string& path);
    OtherCommitsWatch(OtherCommitsWatch&& other) noexcept;
    OtherCommitsWatch& operator=(OtherCommitsWatch&& other) noexcept;
    OtherCommitsWatch(const OtherCommitsWatch&) = delete;
    OtherCommitsWatch& operator=(const OtherCommitsWatch&) = delete;
    ~OtherCommitsWatch();

    // What happened to the file since the last look that said something
    // (or since the watch began). A commit of another program is said at
    // the second look that sees it, so that a commit of this process whose
    // count was not in yet when the index was read is never taken for
    // another's. One thread looks at a time.
    Seen look();

private:
    OtherCommitsWatch() = default;
    void take_baseline();

    sqlite3* probe_ = nullptr;
    bool owned_ = false;  // the watch closes `probe_`
    std::string path_;
    FileId file_;
    // The index's commit count as last read, how many of the commits it
    // counted since the baseline were this process's (at the baseline:
    // `own_at_baseline_`), and how many others were said.
    std::optional<std::uint32_t> index_count_;
    std::uint64_t counted_ = 0;
    std::uint64_t own_at_baseline_ = 0;
    std::int64_t said_ = 0;
    std::optional<std::int64_t> pending_;
    // Without the index: the data version last read.
    std::optional<std::int64_t> data_version_;
};

}  // namespace vlm
