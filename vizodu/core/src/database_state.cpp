// The shared state database vlm_state.db.
#include <sqlite3.h>

#include <fmt/format.h>

#include "vizodu/core/database_state.h"

#include "common/path.h"

#include <map>
#include <mutex>
#include "vizodu/core/state_schema.h"
#include "vizodu/core/database_writer.h"
#include "vizodu/core/system.h"

namespace vlm_core::database {

namespace {

// Ties within one second fall back to the row id, so the newest insert
// always counts as the newest play.
constexpr std::string_view kHistoryTrim =
    "DELETE FROM play_history WHERE id NOT IN (\n"
    "  SELECT id FROM play_history ORDER BY played_at DESC, id DESC LIMIT 500\n"
    ")";

constexpr std::string_view kRecent =
    "SELECT game_id, game_name, rom_name, system_name, db_path, played_at\n"
    "FROM play_history\n"
    "ORDER BY played_at DESC, id DESC\n"
    "LIMIT ?1";

}  // namespace

// The writes handed to the writer and what get() answers meanwhile.
struct StateDb::Deferred {
    std::shared_ptr<Writer> writer;
    std::filesystem::path path;
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> unwritten;
    // The writer thread's own connection, opened by its first write and
    // again after a write that failed; touched on that thread only (and at
    // the close, after the writer has ended).
    std::optional<StateDb> connection;

    vlm::Result<StateDb*> writer_connection() {
        if (!connection) {
            auto db = StateDb::open(path);
            if (!db) return vlm::fail(db.error());
            connection.emplace(std::move(*db));
        }
        return &*connection;
    }
    // A write that failed for another reason than a busy database drops the
    // connection: the next write opens the file afresh.
    vlm::Status after(vlm::Status done) {
        if (!done && !sql::is_busy(done.error())) connection.reset();
        return done;
    }
};

void StateDb::write_through(std::shared_ptr<Writer> writer) {
    if (!writer) {
        deferred_.reset();
        return;
    }
    deferred_ = std::make_shared<Deferred>();
    deferred_->writer = std::move(writer);
    deferred_->path = path_;
}

vlm::Result<StateDb> StateDb::open(const std::filesystem::path& path) {
    // An existing file is still read on a read-only or full disk; its
    // schema is then left as it is (every change would fail).
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    sql::OpenedAs opened_as = sql::OpenedAs::ReadWrite;
    auto conn = exists ? sql::Connection::open_existing(path, true, kStateBusyTimeoutMs, &opened_as)
                       : sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                               kStateBusyTimeoutMs);
    if (!conn && sql::result_code(conn.error()) == SQLITE_NOTADB) return vlm::fail(conn.error());
    if (!conn) {
        return vlm::fail(vlm::Error("No se pudo abrir state DB: " + sql::display_path(path), conn.error()));
    }
    // A file that is no database is refused before a pragma touches it.
    if (auto st = conn->batch(sql::kProbe); !st) return vlm::fail(st.error());
    if (opened_as == sql::OpenedAs::ReadWrite) {
        if (auto st = create_state_schema(conn->raw()); !st) return vlm::fail(st.error());
        migrate_state_schema(conn->raw());
    }
    StateDb db(std::move(*conn));
    db.path_ = path;
    return db;
}

vlm::Status StateDb::record_play(std::int64_t game_id, std::string_view game_name, std::string_view rom_name,
                                 std::string_view system_name, std::string_view db_path_given) {
    // A database of the data folder is kept relative to it, so that a
    // moved or copied installation finds its own.
    const std::string stored = vlm::path_to_store(db_path_given, data_folder());
    const std::string_view db_path = stored;
    if (deferred_) {
        deferred_->writer->submit(
            "[state] historial " + std::string(game_name),
            [d = deferred_, game_id, game = std::string(game_name), rom = std::string(rom_name),
             system = std::string(system_name), path = std::string(db_path)]() -> vlm::Status {
                auto db = d->writer_connection();
                if (!db) return vlm::fail(db.error());
                return d->after((*db)->record_play(game_id, game, rom, system, path));
            });
        return {};
    }
    return conn_.deferred_transaction([&]() -> vlm::Status {
        {
            auto stmt = conn_.prepare_cached(
                "INSERT INTO play_history (game_id, game_name, rom_name, system_name, db_path)\n"
                "VALUES (?1, ?2, ?3, ?4, ?5)");
            if (!stmt) return vlm::fail(stmt.error());
            if (auto b = stmt->bind_int64(1, game_id); !b) return b;
            if (auto b = stmt->bind_text(2, game_name); !b) return b;
            if (auto b = stmt->bind_text(3, rom_name); !b) return b;
            if (auto b = stmt->bind_text(4, system_name); !b) return b;
            if (auto b = stmt->bind_text(5, db_path); !b) return b;
            if (auto st = stmt->execute(); !st) return st;
        }
        auto trim = conn_.prepare_cached(kHistoryTrim);
        if (!trim) return vlm::fail(trim.error());
        return trim->execute();
    });
}

vlm::Result<std::vector<RecentPlayEntry>> StateDb::recent_history(std::int64_t limit) const {
    auto stmt = conn_.prepare_cached(kRecent);
    if (!stmt) return vlm::fail(stmt.error());
    if (auto b = stmt->bind_int64(1, limit); !b) return vlm::fail(b.error());
    std::vector<RecentPlayEntry> out;
    for (;;) {
        auto row = stmt->step();
        if (!row || !*row) break;
        sqlite3_stmt* s = stmt->raw();
        auto id = sql::column_int64(s, 0);
        auto name = sql::column_text(s, 1);
        auto rom = sql::column_text(s, 2);
        auto system = sql::column_text(s, 3);
        auto db = sql::column_text(s, 4);
        auto at = sql::column_text(s, 5);
        if (!id || !name || !rom || !system || !db || !at) continue;
        out.push_back({*id, std::move(*name), std::move(*rom), std::move(*system), vlm::path_from_store(*db, data_folder()),
                       std::move(*at)});
    }
    return out;
}

std::filesystem::path StateDb::data_folder() const {
    // The file is Databases/vlm_state.db inside the data folder.
    return path_.has_parent_path() ? path_.parent_path().parent_path() : std::filesystem::path();
}

std::optional<std::string> StateDb::get(std::string_view key) const {
    if (deferred_) {
        std::lock_guard lock(deferred_->mutex);
        if (auto it = deferred_->unwritten.find(key); it != deferred_->unwritten.end()) return it->second;
    }
    return sql::app_state_value(conn_, key);
}

vlm::Status StateDb::set(std::string_view key, std::string_view value) {
    if (deferred_) {
        {
            std::lock_guard lock(deferred_->mutex);
            deferred_->unwritten.insert_or_assign(std::string(key), std::string(value));
        }
        deferred_->writer->submit(
            "[state] " + std::string(key),
            [d = deferred_, key = std::string(key), value = std::string(value)]() -> vlm::Status {
                auto db = d->writer_connection();
                if (!db) return vlm::fail(db.error());
                auto done = d->after((*db)->set(key, value));
                if (done) {
                    std::lock_guard lock(d->mutex);
                    if (auto it = d->unwritten.find(key); it != d->unwritten.end() && it->second == value)
                        d->unwritten.erase(it);
                }
                return done;
            });
        return {};
    }
    auto stmt = conn_.prepare_cached("INSERT OR REPLACE INTO app_state (key, value) VALUES (?1, ?2)");
    if (!stmt) return vlm::fail(stmt.error());
    if (auto b = stmt->bind_text(1, key); !b) return b;
    if (auto b = stmt->bind_text(2, value); !b) return b;
    return stmt->execute();
}

std::filesystem::path state_db_path(const std::filesystem::path& data_folder) {
    return vlm::data_folder_child(data_folder, "Databases") / std::string(kStateDbFileName);
}

void StateDb::close_with_checkpoint(StateDb db) {
    (void)db.conn_.batch("PRAGMA wal_checkpoint(TRUNCATE);");
    if (db.deferred_ && db.deferred_->writer->finished() && db.deferred_->connection) {
        StateDb own = std::move(*db.deferred_->connection);
        db.deferred_->connection.reset();
        close_with_checkpoint(std::move(own));
    }
}

}  // namespace vlm_core::database
