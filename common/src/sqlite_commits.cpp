#include "common/sqlite_commits.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "common/sqlite_setup.h"

namespace vlm {
namespace {

// SQLite's own threshold for its automatic checkpoint, which a wal hook of
// our own replaces.
constexpr int kAutoCheckpointFrames = 1000;

std::mutex g_counts_lock;
std::map<std::pair<dev_t, ino_t>, std::uint64_t>& commit_counts() {
    static auto* counts = new std::map<std::pair<dev_t, ino_t>, std::uint64_t>;  // outlives every connection
    return *counts;
}

// Called by SQLite after each commit of the connection in write-ahead-log
// mode, the commit already in the log and its index.
int counted_commit(void*, sqlite3* db, const char* schema, int frames) {
    if (const char* name = sqlite3_db_filename(db, schema); name && *name)
        if (const auto file = file_id(name)) {
            const std::lock_guard held(g_counts_lock);
            ++commit_counts()[{file->device, file->inode}];
        }
    if (frames >= kAutoCheckpointFrames) (void)sqlite3_wal_checkpoint(db, schema);
    return SQLITE_OK;
}

// The write-ahead log index's header as SQLite keeps it at the start of the
// "-shm" file, twice over (the two copies differ while a writer changes
// it): its format's version, and the count of transactions committed.
struct IndexHeader {
    std::uint32_t version;
    std::uint32_t unused;
    std::uint32_t change;
    std::uint8_t initialised;
    std::uint8_t big_endian_checksum;
    std::uint16_t page_size;
    std::uint32_t max_frame;
    std::uint32_t pages;
    std::uint32_t frame_checksum[2];
    std::uint32_t salt[2];
    std::uint32_t checksum[2];
};
static_assert(sizeof(IndexHeader) == 48);
constexpr std::uint32_t kIndexVersion = 3007000;

// The first column of the statement's first row, as text or a number.
std::optional<std::string> pragma_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::string> out;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text(stmt, 0)) out = reinterpret_cast<const char*>(text);
    sqlite3_finalize(stmt);
    return out;
}

std::optional<std::int64_t> data_version(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::int64_t> out;
    if (sqlite3_step(stmt) == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return out;
}

// The index's count of commits, through the connection's own mapping of
// the index (a file of our own on the "-shm" would let go of this process's
// locks on it when closed), once a read of the file (which maps it) has
// been made; nothing when the file is not in write-ahead-log mode or the
// index is in a form this code does not know.
std::optional<std::uint32_t> index_commit_count(sqlite3* db) {
    // Only a file in write-ahead-log mode has an index (asked of another,
    // the mapping would make one).
    if (pragma_text(db, "PRAGMA journal_mode") != "wal") return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    const auto* bytes = static_cast<const volatile unsigned char*>(region);
    for (int attempt = 0; attempt < 100; ++attempt) {
        IndexHeader first{}, second{};
        auto* a = reinterpret_cast<unsigned char*>(&first);
        auto* b = reinterpret_cast<unsigned char*>(&second);
        for (std::size_t i = 0; i < sizeof(IndexHeader); ++i) a[i] = bytes[i];
        std::atomic_thread_fence(std::memory_order_acquire);
        for (std::size_t i = 0; i < sizeof(IndexHeader); ++i) b[i] = bytes[sizeof(IndexHeader) + i];
        if (std::memcmp(&first, &second, sizeof(IndexHeader)) != 0) continue;  // being written
        if (!first.initialised || first.version != kIndexVersion) return std::nullopt;
        return first.change;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileId> file_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::uint64_t commits_made_here(const FileId& file) {
    const std::lock_guard held(g_counts_lock);
    const auto& counts = commit_counts();
    const auto found = counts.find({file.device, file.inode});
    return found == counts.end() ? 0 : found->second;
}

void count_commits(sqlite3* db) { (void)sqlite3_wal_hook(db, &counted_commit, nullptr); }

Result<OtherCommitsWatch> OtherCommitsWatch::open(const std::string& path) {
    if (!file_id(path)) return fail(Error("No existe: " + path));
    sqlite_process_setup();
    // Writable but refusing writes where the disk allows it, so that the
    // index is mapped as every other connection maps it.
    sqlite3* db = nullptr;
    bool opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA query_only = ON;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!opened) {
        sqlite3_close_v2(db);
        db = nullptr;
        opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    }
    if (!opened) {
        Error error(std::string(db ? sqlite3_errmsg(db) : "out of memory") + ": " + path);
        sqlite3_close_v2(db);
        return fail(std::move(error));
    }
    // A look never waits: a file busy now is looked at again next time.
    (void)sqlite3_busy_timeout(db, 0);
    auto watch = on(db, path);
    if (!watch) {
        sqlite3_close_v2(db);
        return watch;
    }
    watch->owned_ = true;
    return watch;
}

Result<OtherCommitsWatch> OtherCommitsWatch::on(sqlite3* connection, const std::string& path) {
    const auto file = file_id(path);
    if (!connection || !file) return fail(Error("No existe: " + path));
    OtherCommitsWatch watch;
    watch.probe_ = connection;
    watch.path_ = path;
    watch.file_ = *file;
    watch.take_baseline();
    return watch;
}

OtherCommitsWatch::OtherCommitsWatch(OtherCommitsWatch&& other) noexcept { *this = std::move(other); }

OtherCommitsWatch& OtherCommitsWatch::operator=(OtherCommitsWatch&& other) noexcept {
    if (this == &other) return *this;
    if (probe_ && owned_) sqlite3_close_v2(probe_);
    probe_ = std::exchange(other.probe_, nullptr);
    owned_ = std::exchange(other.owned_, false);
    path_ = std::move(other.path_);
    file_ = other.file_;
    index_count_ = other.index_count_;
    counted_ = other.counted_;
    own_at_baseline_ = other.own_at_baseline_;
    said_ = other.said_;
    pending_ = other.pending_;
    data_version_ = other.data_version_;
    return *this;
}

// Only reads went through the handle: it closes without a checkpoint of
// its own (the last connection to close still empties the log).
OtherCommitsWatch::~OtherCommitsWatch() {
    if (probe_ && owned_) sqlite3_close_v2(probe_);
}

void OtherCommitsWatch::take_baseline() {
    // This process's count first: a commit it holds is in the index too.
    own_at_baseline_ = commits_made_here(file_);
    data_version_ = data_version(probe_);
    index_count_ = data_version_ ? index_commit_count(probe_) : std::nullopt;
    counted_ = 0;
    said_ = 0;
    pending_.reset();
}

OtherCommitsWatch::Seen OtherCommitsWatch::look() {
    if (file_id(path_) != file_) return Seen::file_changed;
    const std::uint64_t own = commits_made_here(file_);
    const auto version = data_version(probe_);
    if (!version) return Seen::nothing;  // not readable now (busy): the next look tries again
    const auto index_count = index_commit_count(probe_);
    if (!index_count) {
        // A file without the index: every move of its data version is
        // another's (as is a change from the index to none).
        const bool moved = index_count_.has_value() || version != data_version_;
        index_count_.reset();
        data_version_ = version;
        return moved ? Seen::other_commits : Seen::nothing;
    }
    data_version_ = version;
    if (!index_count_) {
        take_baseline();
        return Seen::other_commits;
    }
    const std::uint32_t step = *index_count - *index_count_;
    index_count_ = index_count;
    if (step > 0x80000000u) {
        // The index was made anew (its count starts again): whatever was
        // committed meanwhile is another's to be sure.
        take_baseline();
        return Seen::other_commits;
    }
    counted_ += step;
    const std::int64_t others = static_cast<std::int64_t>(counted_) - static_cast<std::int64_t>(own - own_at_baseline_);
    if (others <= said_) {
        said_ = std::min(said_, others);
        pending_.reset();
        return Seen::nothing;
    }
    if (pending_ && *pending_ <= others) {
        said_ = others;
        pending_.reset();
        return Seen::other_commits;
    }
    pending_ = others;
    return Seen::nothing;
}

}  // namespace vlm
