#include "desktop/src/db/system_db.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.h"
#include "common/sqlite_setup.h"

namespace vlm_desktop::db {
namespace {

constexpr std::string_view kLogTarget = "vlm_desktop::db";

// A column migration: adding a column the file already has is the normal
// outcome for every file made by the current schema and stays silent.
void add_column(Connection& conn, const char* sql, std::string_view failure_text) {
    auto st = conn.exec(sql);
    if (st) return;
    const std::string& msg = st.error().message();
    if (msg.find("duplicate column") != std::string::npos || msg.find("already exists") != std::string::npos) {
        return;
    }
    vlm::log::error(kLogTarget, fmt::format(fmt::runtime(failure_text), msg));
}

}  // namespace

SystemDb& SystemDb::operator=(SystemDb&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = std::move(other.conn_);
        accepts_writes_ = other.accepts_writes_;
    }
    return *this;
}

SystemDb::~SystemDb() { close(); }

void SystemDb::close() {
    if (!conn_.is_open()) return;
    // Empties the -wal file; fails harmlessly when another connection holds
    // the database or the handle is read-only.
    (void)conn_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    conn_.close();
}

vlm::Status ensure_schema(Connection& conn) {
    if (auto st = conn.exec(std::string(kSchemaSql)); !st) return st;
    add_column(conn, "ALTER TABLE genres ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;",
               "[schema] ALTER TABLE genres.sort_order falló: {}");
    add_column(conn, "ALTER TABLE games ADD COLUMN play_minutes_total INTEGER NOT NULL DEFAULT 0;",
               "[schema] ALTER TABLE play_minutes_total falló inesperadamente: {}");
    add_column(conn, "ALTER TABLE games ADD COLUMN rl_name TEXT;",
               "[schema] ALTER TABLE games.rl_name falló inesperadamente: {}");
    return conn.exec(std::string(kPlayHistorySql));
}

namespace {
// A read of the schema: fails on a file that is no database, writes nothing.
constexpr std::string_view kProbeSql = "SELECT count(*) FROM sqlite_schema;";
}  // namespace

vlm::Result<SystemDb> open_system_db(const std::string& path) {
    auto conn = Connection::open(path, OpenFlags::read_write_create);
    if (!conn) return vlm::fail(conn.error().context(fmt::format("No se pudo abrir: {}", path)));
    // Wait for readers before switching the journal mode, not only afterwards:
    // the switch itself needs the lock.
    if (auto st = conn->exec("PRAGMA busy_timeout = 3000;"); !st) return vlm::fail(st.error());
    // A file that is no database is refused by a plain read before the
    // journal switch can leave a -wal or -shm beside it.
    if (auto st = conn->exec(std::string(kProbeSql)); !st) return vlm::fail(st.error());
    if (auto st = conn->exec(std::string(kReadWritePragmas)); !st) return vlm::fail(st.error());
    SystemDb db(std::move(*conn));
    if (auto st = ensure_schema(db.conn()); !st) return vlm::fail(st.error());  // db closes on return
    return db;
}

vlm::Result<SystemDb> open_existing_system_db(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec))
        return vlm::fail(vlm::Error(fmt::format("No existe: {}", path)));
    return open_system_db(path);
}

vlm::Result<SystemDb> open_system_db_read_only(const std::string& path) {
    // Where the disk allows it, a writable connection that refuses writes:
    // only such a connection removes the -wal and -shm files when it is the
    // last one to close (the list loader's handle often is); a connection
    // opened read-only leaves them behind.
    if (auto writable = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX)) {
        if (writable->exec("PRAGMA query_only = ON;") && writable->exec(std::string(kReadOnlyPragmas)) &&
            writable->exec(std::string(kProbeSql)))
            return SystemDb(std::move(*writable), false);
    }
    auto conn = Connection::open(path, OpenFlags::read_only);
    if (!conn) return vlm::fail(conn.error().context(fmt::format("No se pudo abrir read-only: {}", path)));
    auto probe = conn->exec(std::string(kReadOnlyPragmas));
    if (probe) probe = conn->exec(std::string(kProbeSql));
    if (probe) return SystemDb(std::move(*conn), false);
    conn->close();
    // A write-ahead log needs its -shm file, which a folder that takes no
    // writes cannot hold: such a file is read as one that cannot change.
    if (!folder_refuses_writes(path)) return vlm::fail(probe.error());
    auto fixed = Connection::open(vlm::sqlite_immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI |
                                                                       SQLITE_OPEN_NOMUTEX);
    if (!fixed) return vlm::fail(fixed.error().context(fmt::format("No se pudo abrir read-only: {}", path)));
    if (auto st = fixed->exec(std::string(kReadOnlyPragmas)); !st) return vlm::fail(st.error());
    if (auto st = fixed->exec(std::string(kProbeSql)); !st) return vlm::fail(st.error());
    return SystemDb(std::move(*fixed), false);
}

bool folder_refuses_writes(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    if (::access(folder.c_str(), W_OK) == 0) return false;
    return errno == EROFS || errno == EACCES || errno == EPERM;
}

vlm::Result<std::optional<Connection>> hold_alone(const std::string& path) {
    auto conn = Connection::open(path, SQLITE_OPEN_READWRITE);
    if (!conn) return vlm::fail(conn.error());
    // No wait: a share held now is held by a connection that stays open.
    (void)sqlite3_busy_timeout(conn->raw(), 0);
    // In exclusive locking mode the first transaction takes the whole file
    // and keeps it; a write-ahead log is then kept in this process's memory,
    // which needs every other connection gone.
    if (auto held = conn->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"); !held) {
        const int code = sqlite3_errcode(conn->raw()) & 0xFF;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return std::optional<Connection>();
        return vlm::fail(held.error());
    }
    return std::optional<Connection>(std::move(*conn));
}

bool genre_parent_declared_against_genres(Connection& conn) {
    auto q = conn.prepare(
        "SELECT \"table\" FROM pragma_foreign_key_list('genres') WHERE \"from\" = 'parent_id'");
    if (!q) return false;
    auto row = q->step();
    if (!row || !*row) return false;
    auto target = q->opt_text(0);
    return target && *target && **target == "genres";
}

GenreParentWriteGuard::GenreParentWriteGuard(Connection& conn) {
    if (!conn.in_transaction() && genre_parent_declared_against_genres(conn) &&
        conn.exec("PRAGMA foreign_keys = OFF;")) {
        conn_ = &conn;
    }
}

GenreParentWriteGuard::~GenreParentWriteGuard() {
    if (conn_) (void)conn_->exec("PRAGMA foreign_keys = ON;");
}

bool is_lookup_table(std::string_view name) {
    return std::find(std::begin(kLookupTables), std::end(kLookupTables), name) != std::end(kLookupTables);
}

}  // namespace vlm_desktop::db
