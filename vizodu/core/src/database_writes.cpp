// The cabinet's writes to a system's game database: favourite flag, play
// minutes, the per-system play history, and the closing checkpoint.
#include <sqlite3.h>

#include "vizodu/core/database.h"

namespace vlm_core::database {

namespace {

constexpr std::string_view kPassiveCheckpoint = "PRAGMA wal_checkpoint(PASSIVE);";
constexpr std::string_view kTruncateCheckpoint = "PRAGMA wal_checkpoint(TRUNCATE);";
// The closing checkpoint of a read-only handle waits this long for other
// connections at most, so leaving a system or exiting stays quick.
constexpr int kCheckpointBusyMs = 1000;
// The same wait for the kept handle's own checkpoint, which the main
// thread runs.
constexpr int kFrameCheckpointBusyMs = 100;

constexpr std::string_view kHistorySchema =
    "CREATE TABLE IF NOT EXISTS play_history (\n"
    "  id        INTEGER PRIMARY KEY,\n"
    "  game_id   INTEGER NOT NULL,\n"
    "  game_name TEXT    NOT NULL,\n"
    "  played_at TEXT    NOT NULL DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_play_history_game   ON play_history(game_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_play_history_played ON play_history(played_at DESC);\n";

// Ties within one second fall back to the row id, so the rows kept are
// always the ones inserted last.
constexpr std::string_view kDatabaseWritesHistoryTrim =
    "DELETE FROM play_history WHERE id NOT IN (\n"
    "  SELECT id FROM play_history ORDER BY played_at DESC, id DESC LIMIT 200\n"
    ")";

// Runs one prepared statement that returns no row.
vlm::Status run(const sql::Connection& conn, std::string_view text, auto&& bind) {
    auto stmt = conn.prepare_cached(text);
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = bind(*stmt); !st) return st;
    return stmt->execute();
}

// The same for an update of one game: no row changed means no such game.
vlm::Status update_game(const sql::Connection& conn, std::string_view text, auto&& bind) {
    if (auto st = run(conn, text, bind); !st) return st;
    if (sqlite3_changes(conn.raw()) == 0) return vlm::fail(std::string(sql::kGameGone));
    return {};
}

}  // namespace

vlm::Status GameDb::set_fav(std::int64_t id, bool fav) {
    auto st = update_game(conn_, "UPDATE games SET is_fav = ?1 WHERE id = ?2", [&](sql::Statement& s) -> vlm::Status {
        if (auto b = s.bind_int64(1, fav ? 1 : 0); !b) return b;
        return s.bind_int64(2, id);
    });
    if (!st) return st;
    (void)conn_.batch(kPassiveCheckpoint);
    return {};
}

vlm::Status GameDb::add_play_minutes(std::int64_t id, std::uint32_t minutes) {
    // Older files lack the column; on every other file this fails with
    // "duplicate column", which is expected.
    (void)conn_.batch("ALTER TABLE games ADD COLUMN play_minutes_total INTEGER NOT NULL DEFAULT 0;");
    auto st = update_game(conn_,
                  "UPDATE games SET play_minutes_total = COALESCE(play_minutes_total, 0) + ?1\n"
                  "WHERE id = ?2",
                  [&](sql::Statement& s) -> vlm::Status {
                      if (auto b = s.bind_int64(1, minutes); !b) return b;
                      return s.bind_int64(2, id);
                  });
    if (!st) return st;
    (void)conn_.batch(kPassiveCheckpoint);
    return {};
}

vlm::Status GameDb::record_play_history(std::int64_t game_id, std::string_view game_name) {
    if (auto st = conn_.batch(kHistorySchema); !st) return st;
    auto done = conn_.deferred_transaction([&]() -> vlm::Status {
        // The game first: a play of a game no longer there leaves no row.
        if (auto st = update_game(conn_,
                                  "UPDATE games SET\n"
                                  "  times_played     = COALESCE(times_played, 0) + 1,\n"
                                  "  date_last_played = datetime('now')\n"
                                  "WHERE id = ?1",
                                  [&](sql::Statement& s) { return s.bind_int64(1, game_id); });
            !st)
            return st;
        if (auto st = run(conn_, "INSERT INTO play_history (game_id, game_name) VALUES (?1, ?2)",
                          [&](sql::Statement& s) -> vlm::Status {
                              if (auto b = s.bind_int64(1, game_id); !b) return b;
                              return s.bind_text(2, game_name);
                          });
            !st)
            return st;
        return run(conn_, kDatabaseWritesHistoryTrim, [](sql::Statement&) -> vlm::Status { return {}; });
    });
    if (!done) return done;
    (void)conn_.batch(kPassiveCheckpoint);
    return {};
}

void GameDb::checkpoint_truncate(GameDb db) {
    if (!db.conn_.read_only()) {
        // The frame that leaves a system waits for no other program's
        // transaction: a checkpoint that finds one gives up (the last
        // connection to close empties the log then).
        (void)sqlite3_busy_timeout(db.conn_.raw(), kFrameCheckpointBusyMs);
        (void)db.conn_.batch(kTruncateCheckpoint);
        return;  // the handle closes as it goes out of scope
    }
    // A read-only connection cannot checkpoint. Close it, then empty the
    // log through a writable connection of our own, only when the file is
    // in write-ahead-log mode; that connection never creates the file and
    // never changes its journal mode.
    // A file read as immutable lies on a disk that takes no writes.
    std::filesystem::path path = db.path_;
    const bool immutable = db.opened_as_ == sql::OpenedAs::Immutable;
    { GameDb closing = std::move(db); }
    if (immutable) return;
    auto conn = sql::Connection::open_existing(path, false, kCheckpointBusyMs);
    if (!conn || conn->read_only()) return;
    auto mode = conn->prepare_cached("PRAGMA journal_mode");
    if (!mode) return;
    auto row = mode->step();
    const bool wal = row && *row && sql::column_text(mode->raw(), 0).value_or("") == "wal";
    { sql::Statement done = std::move(*mode); }
    if (wal) (void)conn->batch(kTruncateCheckpoint);
}

}  // namespace vlm_core::database
