#pragma once
// The shared record through which a running collection import reports to
// the main window, the lock rule every user of it follows, and the guard
// that removes a database file an import was creating when the import
// does not finish.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace vlm_desktop::db {

struct ImportIdle {
    bool operator==(const ImportIdle&) const = default;
};
struct ImportRunning {
    std::string message;  // a progress key or a ready text
    float fraction = 0.0f;
    bool operator==(const ImportRunning&) const = default;
};
// What an import did beside the databases it filled.
struct ImportReport {
    std::uint64_t added = 0;          // games added
    std::uint64_t already_there = 0;  // games whose ROM name the system already held
    std::vector<std::string> not_imported;  // systems left out, in the order met
    bool operator==(const ImportReport&) const = default;
};
struct ImportDone {
    ImportDone() = default;
    explicit ImportDone(std::string paths, ImportReport what = {}) : text(std::move(paths)), report(std::move(what)) {}
    std::string text;  // the filled databases' paths, one per line
    ImportReport report;
    bool operator==(const ImportDone&) const = default;
};
struct ImportFailed {
    std::string text;  // the error's outermost message
    bool cancelled = false;  // the user's cancel stopped it: not an error
    bool operator==(const ImportFailed&) const = default;
};
using ImportStatus = std::variant<ImportIdle, ImportRunning, ImportDone, ImportFailed>;

// One per program, shared by the UI thread and the one running job.
// `poisoned` is set when an error thrown in a job leaves the lock while
// held; the next holder takes the record over as it is.
struct ImportState {
    std::mutex mutex;
    ImportStatus status;
    bool poisoned = false;
    // Set by the import window's Cancel button; a job checks it between
    // coarse steps and ends as a failure.
    std::atomic<bool> cancel{false};
    // Set once the main window has rescanned the system list after the
    // current `Failed`, so that it rescans once per failure.
    bool failure_rescanned = false;
    // What the running job did so far; cleared when a job starts.
    ImportReport report;
    // Called under the lock with every progress value an importer writes
    // (tests and benchmarks watch the cadence of the writes with it).
    std::function<void(const ImportRunning&)> progress_observer;
};

using SharedImportState = std::shared_ptr<ImportState>;
SharedImportState make_import_state();

// Adds to the running job's report (under the record's lock).
void count_import_games(ImportState& state, std::uint64_t added, std::uint64_t already_there);
void note_system_not_imported(ImportState& state, std::string name);
// The report so far.
ImportReport import_report(ImportState& state);

// The lock of `import_state`. A poisoned lock is taken over: the Error
// line "Import mutex poisoned — recuperando estado" is logged once per
// take-over and the record is used unchanged.
class ImportLock {
public:
    explicit ImportLock(ImportState& state);
    ~ImportLock();
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;
    ImportStatus& status() { return state_.status; }

private:
    ImportState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_ = std::uncaught_exceptions();  // those on their way when taken
};

// Removes a database file with SQLite's "-wal", "-shm" and "-journal"
// companions. Only regular files go: a folder or link of such a name
// stays. True when the database file itself was there.
bool remove_database_files(const std::filesystem::path& path);

// A new database is written under this name beside its final one, which
// no system list shows (hidden, and not ".sqlite"), and takes its final
// name only when the import has finished: a program killed during an
// import leaves no half-made system behind.
std::filesystem::path importing_path(const std::filesystem::path& db_path);
// Gives the finished file its final name; fails when that name is taken.
bool move_into_place(const std::filesystem::path& importing, const std::filesystem::path& db_path,
                     std::string& error);
// Waits until the file's contents are on disk; false with the system's
// reason in `error` when that fails.
bool sync_to_disk(const std::filesystem::path& path, std::string& error);
// Removes what imports cut short left in `<data folder>/Databases` (the
// desktop runs this at its start, before it lists the systems); the
// number of databases removed.
int remove_import_leftovers(const std::filesystem::path& data_folder);

// Owned by an import job while it creates a database file. Unless
// committed, the file goes when the guard does, with its "-wal", "-shm"
// and "-journal" companions; the job closes its connection before the
// guard ends.
class ImportGuard {
public:
    explicit ImportGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ImportGuard(const ImportGuard&) = delete;
    ImportGuard& operator=(const ImportGuard&) = delete;
    ~ImportGuard();

    void commit() { committed = true; }
    const std::filesystem::path& path() const { return path_; }

    bool committed = false;

private:
    std::filesystem::path path_;
};

}  // namespace vlm_desktop::db
