#include "vizodu/core/state_schema.h"

#include <sqlite3.h>

#include <string>

namespace vlm_core::database {

namespace {

// Except for journal_mode, which WAL stores in the database file, these settings last only as long
// as the connection. The timeout is in milliseconds, and the negative cache size counts KiB, so
// -4000 is about 4 MB.
constexpr std::string_view kPragmas =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous  = NORMAL;\n"
    "PRAGMA busy_timeout = 5000;\n"
    "PRAGMA cache_size   = -4000;\n"
    "PRAGMA foreign_keys = ON;\n";

constexpr std::string_view kCreate =
    "CREATE TABLE IF NOT EXISTS app_state (\n"
    "  key   TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL DEFAULT ''\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS favorites (\n"
    "  game_id     INTEGER NOT NULL DEFAULT 0,\n"
    "  game_name   TEXT    NOT NULL,\n"
    "  system_name TEXT    NOT NULL,\n"
    "  db_path     TEXT    NOT NULL DEFAULT '',\n"
    "  added_at    TEXT    NOT NULL DEFAULT (datetime('now')),\n"
    "  PRIMARY KEY (game_id, db_path)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS play_history (\n"
    "  id          INTEGER PRIMARY KEY,\n"
    "  game_id     INTEGER NOT NULL,\n"
    "  game_name   TEXT    NOT NULL,\n"
    "  rom_name    TEXT    NOT NULL DEFAULT '',\n"
    "  system_name TEXT    NOT NULL DEFAULT '',\n"
    "  db_path     TEXT    NOT NULL DEFAULT '',\n"
    "  played_at   TEXT    NOT NULL DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_ph_played ON play_history(played_at DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_ph_game   ON play_history(game_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_ph_system ON play_history(system_name);\n";

// Kept as separate statements because sqlite3_exec stops at the first error: if game_id already
// exists, db_path must still get its turn.
constexpr std::string_view kColumnAdditions[] = {
    "ALTER TABLE favorites ADD COLUMN game_id INTEGER NOT NULL DEFAULT 0;",
    "ALTER TABLE favorites ADD COLUMN db_path TEXT NOT NULL DEFAULT '';",
};

// SQLite adds a column only with a constant default when the table holds
// rows, so added_at arrives empty and the existing favourites are then
// stamped with the time of the migration, both in one transaction.
constexpr std::string_view kAddedAt =
    "BEGIN;\n"
    "ALTER TABLE favorites ADD COLUMN added_at TEXT NOT NULL DEFAULT '';\n"
    "UPDATE favorites SET added_at = datetime('now') WHERE added_at = '';\n"
    "COMMIT;\n";

constexpr std::string_view kRomName = "ALTER TABLE play_history ADD COLUMN rom_name TEXT NOT NULL DEFAULT '';";

// The copy must come before the delete. If the new key already exists, its value wins and the old
// row is simply dropped; on a second run there is nothing left to copy.
constexpr std::string_view kKeyMove =
    "INSERT OR IGNORE INTO app_state (key, value)\n"
    "SELECT 'vizodu:last_system', value FROM app_state WHERE key = 'last_system';\n"
    "DELETE FROM app_state WHERE key = 'last_system';\n";

// The text is copied because sqlite3_exec needs a terminating NUL, which a string_view does not
// promise. SQLite allocates the message, so it is copied out before sqlite3_free releases it.
vlm::Status run(sqlite3* db, std::string_view sql) {
    char* message = nullptr;
    const std::string text(sql);
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return vlm::fail(std::move(error));
}

}  // namespace

vlm::Status create_state_schema(sqlite3* db) {
    if (auto st = run(db, kPragmas); !st) return st;
    return run(db, kCreate);
}

void migrate_state_schema(sqlite3* db) {
    for (auto step : kColumnAdditions) (void)run(db, step);
    // When added_at already exists, the ALTER fails after BEGIN and the transaction stays open.
    // The rollback closes it, so that the later steps do not run inside it and stay uncommitted.
    if (!run(db, kAddedAt) && !sqlite3_get_autocommit(db)) (void)run(db, "ROLLBACK;");
    (void)run(db, kRomName);
    (void)run(db, kKeyMove);
}

}  // namespace vlm_core::database
