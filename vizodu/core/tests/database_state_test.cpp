// The shared state database: schema, migrations, key move, history, keys.
#include <fstream>

#include <gtest/gtest.h>

#include "vizodu/core/database_state.h"
#include "vizodu/core/testing/db_probes.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

using testing::RawDb;
using testing::TempDir;

// No database is opened in advance, so a test can first place an older or broken file at path and
// then see what open() makes of it.
struct StateDbTest : ::testing::Test {
    // Meant for opens that should succeed; tests of failure call StateDb::open directly to inspect
    // the error.
    StateDb open() {
        auto db = StateDb::open(path);
        EXPECT_TRUE(db) << db.error().chain();
        return std::move(*db);
    }
    // Has to be declared before path, which is built from it.
    TempDir dir;
    std::filesystem::path path = dir / "vlm_state.db";
};

TEST_F(StateDbTest, CreatesTheSchema) {
    { auto db = open(); }
    RawDb raw(path);
    // Lists tables and indexes alike, sorted by name. Names starting with sqlite_ are skipped
    // because SQLite adds such entries itself, for instance the automatic index behind a primary
    // key.
    EXPECT_EQ(raw.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                       "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "app_state,favorites,idx_ph_game,idx_ph_played,idx_ph_system,play_history");
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    raw.exec("INSERT INTO favorites (game_id, game_name, system_name, db_path) VALUES (1, 'A', 'S', 'p')");
    // The insert gives no added_at, so the text must come from the default of the column.
    EXPECT_EQ(raw.integer("SELECT added_at != '' FROM favorites"), 1);
    // A second open changes nothing.
    { auto db = open(); }
    // The row written between the two opens survives, so creating the schema must be harmless when
    // it already exists.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM favorites"), 1);
}

TEST_F(StateDbTest, MigratesAnOlderFile) {
    {
        RawDb raw(path, true);
        // In this older layout play_history has no rom_name, and favorites has only two columns:
        // game_id, db_path and added_at are missing. Rows are added so that the migration has to
        // deal with existing data. SQLite does not let ALTER TABLE add a column whose default is
        // an expression such as datetime('now') to a filled table, so added_at needs a step of its
        // own.
        raw.exec(R"sql(
            CREATE TABLE app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');
            CREATE TABLE play_history (id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL, game_name TEXT NOT NULL,
                system_name TEXT NOT NULL DEFAULT '', db_path TEXT NOT NULL DEFAULT '',
                played_at TEXT NOT NULL DEFAULT (datetime('now')));
            CREATE TABLE favorites (game_name TEXT NOT NULL, system_name TEXT NOT NULL);
            INSERT INTO play_history (game_id, game_name) VALUES (3, 'Galaga');
            INSERT INTO favorites VALUES ('Galaga', 'MAME'), ('Pac-Man', 'MAME');
        )sql");
    }
    // Opening performs the migration; no separate call is needed.
    auto db = open();
    RawDb raw(path);
    EXPECT_EQ(raw.text("SELECT rom_name FROM play_history"), "");
    // Both old favourites get game id 0 and an empty path, which gives "0|" for each row.
    EXPECT_EQ(raw.text("SELECT group_concat(game_id || '|' || db_path) FROM favorites"), "0|,0|");
    // Existing favourites get the time of the migration, not an empty text.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM favorites WHERE added_at GLOB '2[0-9][0-9][0-9]-*'"), 2);
    // Reading the history through the normal call shows that the migrated row also fits the
    // current query, not just the table.
    auto recent = db.recent_history(10);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 1u);
    EXPECT_EQ((*recent)[0].game_name, "Galaga");
}

TEST_F(StateDbTest, MovesTheOldLastSystemKey) {
    // The second case has both keys: the value already under the new name wins and the old one is
    // dropped, not copied over it.
    struct Case {
        const char* seed;
        const char* expected;
    } cases[] = {
        {"INSERT INTO app_state VALUES ('last_system', 'MAME')", "MAME"},
        {"INSERT INTO app_state VALUES ('last_system', 'MAME'), ('vizodu:last_system', 'NES')", "NES"},
    };
    for (const auto& c : cases) {
        // Each case starts without a file. The handle of the previous round is closed by now,
        // because it lives inside the loop body.
        std::filesystem::remove(path);
        { auto db = open(); }
        // Plants the old key after a first open has created app_state; the next open then has to
        // move it.
        RawDb(path).exec(c.seed);
        auto db = open();
        EXPECT_EQ(db.get("vizodu:last_system"), c.expected) << c.seed;
        EXPECT_EQ(db.get("last_system"), std::nullopt) << c.seed;
        EXPECT_EQ(db.get("arcade:last_system"), std::nullopt) << c.seed;
    }
}

TEST_F(StateDbTest, OpenFailures) {
    testing::write_file(path, std::string(4096, 'x'));
    auto not_db = StateDb::open(path);
    ASSERT_FALSE(not_db);
    // As with game databases, the usual prefix is kept for files that could not be opened, and a
    // file with the wrong content reports SQLite's reason.
    EXPECT_NE(not_db.error().message().rfind("No se pudo abrir state DB: ", 0), 0u);
    EXPECT_NE(not_db.error().message().find("not a database"), std::string::npos);
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(path.string() + side)) << side;

    // The parent folder does not exist, and opening must fail instead of creating it.
    const auto missing_dir = dir / "nope" / "vlm_state.db";
    auto no_dir = StateDb::open(missing_dir);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(), "No se pudo abrir state DB: " + missing_dir.string());
    EXPECT_NE(no_dir.error().cause(), nullptr);
}

TEST_F(StateDbTest, KeysReadBackAndReplace) {
    auto db = open();
    EXPECT_EQ(db.get("wheel_idx:MAME"), std::nullopt);
    ASSERT_TRUE(db.set("wheel_idx:MAME", "12"));
    ASSERT_TRUE(db.set("wheel_idx:MAME", "13"));
    ASSERT_TRUE(db.set("empty", ""));
    EXPECT_EQ(db.get("wheel_idx:MAME"), "13");
    // A stored empty text is different from a missing key, which gives nullopt.
    EXPECT_EQ(db.get("empty"), "");
    RawDb(path).exec("INSERT INTO app_state VALUES ('blob', X'0001'), ('number', 5)");
    // A blob is not readable as text, so the key is treated as if it were missing.
    EXPECT_EQ(db.get("blob"), std::nullopt);
    EXPECT_EQ(db.get("number"), "5");  // TEXT affinity stores it as text
}

TEST_F(StateDbTest, RecentHistoryNewestFirstWithLimits) {
    auto db = open();
    ASSERT_TRUE(db.record_play(1, "Galaga", "galaga", "MAME", "/d/MAME.sqlite"));
    ASSERT_TRUE(db.record_play(2, "Pac-Man", "pacman", "MAME", ""));
    ASSERT_TRUE(db.record_play(1, "Galaga", "galaga", "MAME", "/d/MAME.sqlite"));
    // A negative limit means no limit, whereas 0 further down really gives no rows.
    auto all = db.recent_history(-1);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    // Same second: the later insert still comes first.
    EXPECT_EQ((*all)[0].game_id, 1);
    EXPECT_EQ((*all)[1].game_id, 2);
    EXPECT_EQ((*all)[1].rom_name, "pacman");
    EXPECT_EQ((*all)[1].db_path, "");
    EXPECT_EQ((*all)[0].system_name, "MAME");
    // A date and time such as "2020-01-01 00:00:00" has 19 characters: 10 for the date, one space
    // and 8 for the time.
    EXPECT_EQ((*all)[0].played_at.size(), 19u);
    EXPECT_EQ(db.recent_history(0)->size(), 0u);
    EXPECT_EQ(db.recent_history(2)->size(), 2u);
}

// A play of a database inside the data folder (the state database's
// folder's parent) is kept relative to it and read back whole; one written
// before the folder moved reads as the database of that name here.
TEST_F(StateDbTest, DatabasePathsInsideTheDataFolderAreKeptRelative) {
    // The state database goes into cabinet/Databases, which makes cabinet the data folder that
    // stored paths are relative to.
    const std::filesystem::path folder = dir / "cabinet";
    std::filesystem::create_directories(folder / "Databases");
    // An empty file is enough, since the test needs the name to exist in the folder and never
    // opens it as a database.
    std::ofstream(folder / "Databases" / "MAME.sqlite") << "";
    const std::string mame = (folder / "Databases" / "MAME.sqlite").string();
    auto db = StateDb::open(folder / "Databases" / "vlm_state.db");
    ASSERT_TRUE(db) << db.error().chain();
    ASSERT_TRUE(db->record_play(1, "Galaga", "galaga", "MAME", mame));
    // Written past record_play, so the absolute path from another place stays in the row as it is.
    // The date in 2020 makes it the older play and therefore the second entry below.
    RawDb(folder / "Databases" / "vlm_state.db")
        .exec("INSERT INTO play_history (game_id, game_name, system_name, db_path, played_at) VALUES "
              "(2, 'Pac-Man', 'MAME', '/moved/away/Databases/MAME.sqlite', '2020-01-01 00:00:00')");
    // Looks at the raw column: the part up to and including cabinet is gone, and it comes back
    // only on reading.
    EXPECT_EQ(RawDb(folder / "Databases" / "vlm_state.db").text("SELECT db_path FROM play_history WHERE game_id = 1"),
              "Databases/MAME.sqlite");
    auto all = db->recent_history(-1);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].db_path, mame);
    EXPECT_EQ((*all)[1].db_path, mame);
}

TEST_F(StateDbTest, UnreadableRowsAreSkipped) {
    auto db = open();
    ASSERT_TRUE(db.record_play(1, "A", "a", "S", ""));
    // The name is a blob, which the reader cannot take as text. It sits between two good rows to
    // show that reading goes on after it.
    RawDb(path).exec("INSERT INTO play_history (game_id, game_name) VALUES (2, X'00')");
    ASSERT_TRUE(db.record_play(3, "C", "c", "S", ""));
    auto recent = db.recent_history(10);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 2u);
    EXPECT_EQ((*recent)[0].game_id, 3);
    EXPECT_EQ((*recent)[1].game_id, 1);
}

TEST_F(StateDbTest, HistoryKeepsTheNewest500) {
    auto db = open();
    // One more than the limit, so the last call has to trim exactly one row, the play of game 1.
    for (int i = 1; i <= 501; ++i) ASSERT_TRUE(db.record_play(i, "G", "g", "S", ""));
    RawDb raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history"), 500);
    EXPECT_EQ(raw.integer("SELECT MIN(game_id) FROM play_history"), 2);
    auto recent = db.recent_history(50);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 50u);
    EXPECT_EQ(recent->front().game_id, 501);
    // Fifty entries counted down from 501 end at 501 - 49 = 452.
    EXPECT_EQ(recent->back().game_id, 452);
}

TEST_F(StateDbTest, AFailedTrimLeavesTheHistoryUnchanged) {
    auto db = open();
    RawDb raw(path);
    // Fills the history up to its limit in one statement, so the next recorded play is the first
    // that has to delete something.
    raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
             "INSERT INTO play_history (game_id, game_name) SELECT i, 'G' FROM n");
    // Makes every delete fail, and so breaks record_play after its insert but before it can
    // finish.
    raw.exec("CREATE TRIGGER no_delete BEFORE DELETE ON play_history BEGIN SELECT RAISE(ABORT, 'locked history'); END");
    auto st = db.record_play(999, "New", "new", "S", "");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("locked history"), std::string::npos);
    // The failed call must roll back by itself; a transaction left open would block later writes.
    // The two counts below show that the new row went with it.
    EXPECT_FALSE(vlm_core::database::StateDbProbe::connection(db).in_transaction());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history"), 500);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history WHERE game_id = 999"), 0);
    // The handle stays usable.
    raw.exec("DROP TRIGGER no_delete");
    ASSERT_TRUE(db.record_play(999, "New", "new", "S", ""));
}

TEST_F(StateDbTest, ClosingCheckpointEmptiesTheLog) {
    auto db = open();
    ASSERT_TRUE(db.set("wheel_view", "normal"));
    RawDb other(path);  // keeps the log from being removed at close
    // Turns off automatic checkpoints for this connection, so that its write stays in the log and
    // the size check that follows has something to find.
    other.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO app_state VALUES ('x', 'y')");
    ASSERT_GT(std::filesystem::file_size(dir / "vlm_state.db-wal"), 0u);
    // Takes the handle over by move, so db must not be used after this.
    StateDb::close_with_checkpoint(std::move(db));
    // Size 0 means the log was truncated. A checkpoint that only copies the pages would leave the
    // file at its old size.
    EXPECT_EQ(std::filesystem::file_size(dir / "vlm_state.db-wal"), 0u);
    EXPECT_EQ(other.text("SELECT value FROM app_state WHERE key = 'wheel_view'"), "normal");
}

TEST(StateDbPath, FindsTheDatabasesFolderIgnoringCase) {
    TempDir dir;
    // With no such folder on disk the path falls back to the spelling "Databases"; the function
    // returns it without needing it to exist.
    EXPECT_EQ(state_db_path(dir.path()), dir.path() / "Databases" / "vlm_state.db");
    std::filesystem::create_directories(dir / "DATABASES");
    // An existing folder is used under its own spelling, which matters on file systems that
    // distinguish case.
    EXPECT_EQ(state_db_path(dir.path()), dir.path() / "DATABASES" / "vlm_state.db");
}

}  // namespace
}  // namespace vlm_core::database
