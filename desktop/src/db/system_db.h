#pragma once
// The per-system game database: one SQLite file per system in the
// `Databases` folder. This header owns the file format (every table,
// column and index), the connection settings of both openings and the
// migration steps that bring an older file to the current form. Both
// programs read these files, so the statements below are the format.
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::db {

// Tables, columns and the six main indexes, then `app_state`. Every
// statement uses IF NOT EXISTS, so an existing table is never altered.
extern const std::string_view kSchemaSql;
// `play_history` and its two indexes, run after the column migrations.
extern const std::string_view kPlayHistorySql;
// Connection settings of a read-write and of a read-only opening.
extern const std::string_view kReadWritePragmas;
extern const std::string_view kReadOnlyPragmas;
// The format of files written before the migration columns existed (no
// `genres.sort_order`, no `games.play_minutes_total`/`rl_name`, no
// `play_history`, `genres.parent_id` declared against `genres`). Kept so
// that tests and fixtures can build such files.
extern const std::string_view kLegacySchemaSql;

// One open connection to a system database, owned by one thread at a
// time and moved, never shared. Dropping it checkpoints the write-ahead
// log (TRUNCATE, errors ignored) and closes the connection.
class SystemDb {
public:
    SystemDb() = default;
    explicit SystemDb(Connection conn, bool accepts_writes = true)
        : conn_(std::move(conn)), accepts_writes_(accepts_writes) {}
    SystemDb(SystemDb&&) noexcept = default;
    SystemDb& operator=(SystemDb&& other) noexcept;
    SystemDb(const SystemDb&) = delete;
    SystemDb& operator=(const SystemDb&) = delete;
    ~SystemDb();

    Connection& conn() { return conn_; }
    bool is_open() const { return conn_.is_open(); }
    // False for a handle that refuses writes: opened for reading only, or
    // on a file SQLite itself could open only for reading.
    bool accepts_writes() const { return accepts_writes_ && conn_.is_open() && !conn_.read_only(); }
    // Checkpoints and closes now; the handle is empty afterwards.
    void close();

private:
    Connection conn_;
    bool accepts_writes_ = true;
};

// Opens (creating when missing) a system database for reading and writing,
// applies the read-write settings and brings the file to the current form.
// Errors: "No se pudo abrir: {path}" around the database error when the
// file cannot be opened; the bare database error after that.
vlm::Result<SystemDb> open_system_db(const std::string& path);

// As `open_system_db` for a file that must already exist: a missing file is
// refused ("No existe: {path}"), never created empty.
vlm::Result<SystemDb> open_existing_system_db(const std::string& path);

// True when the folder holding `path` takes no writes (a read-only disk,
// or a folder the user may not write), so a database there can only be
// read.
bool folder_refuses_writes(const std::string& path);

// Opens an existing file for reading only; nothing is created and no
// schema step runs. A file in a folder or on a disk that takes no writes
// (where SQLite can make no -shm beside a write-ahead log) is read as
// immutable. Errors: "No se pudo abrir read-only: {path}".
vlm::Result<SystemDb> open_system_db_read_only(const std::string& path);

// A connection that holds the existing file at `path` to itself until it
// closes: every other connection, of another program or of this one, is
// refused meanwhile. Nothing when another connection has the file open: in
// write-ahead mode each open connection holds a share of the file for as
// long as it is open, idle or not. Errors: the file cannot be opened.
vlm::Result<std::optional<Connection>> hold_alone(const std::string& path);

// Creates what is missing and runs the column migrations.
vlm::Status ensure_schema(Connection& conn);

// True when the file declares `genres.parent_id` against `genres` (files of
// older versions). Such files hold parent-genre (`pgenres`) ids in that
// column all the same, so foreign key checks would refuse writes that are
// right: setting a parent, deleting a genre whose id another genre's parent
// happens to share.
bool genre_parent_declared_against_genres(Connection& conn);

// Held around a write that sets or may orphan `genres.parent_id`: on files
// of older versions it turns foreign key checks off for the connection and
// back on when it goes away; on current files it does nothing. Create it
// outside any transaction (SQLite ignores the switch inside one).
class GenreParentWriteGuard {
public:
    explicit GenreParentWriteGuard(Connection& conn);
    ~GenreParentWriteGuard();
    GenreParentWriteGuard(const GenreParentWriteGuard&) = delete;
    GenreParentWriteGuard& operator=(const GenreParentWriteGuard&) = delete;

private:
    Connection* conn_ = nullptr;  // set while checks are off
};

// The thirteen lookup tables, in the format's order.
inline constexpr std::string_view kLookupTables[] = {
    "genres",    "years",    "publishers", "developers", "programmers", "artists", "musicians",
    "languages", "rarities", "difficulty", "crackers",   "licenses",    "pgenres"};

// True when `name` is one of the thirteen lookup tables.
bool is_lookup_table(std::string_view name);

}  // namespace vlm_desktop::db
