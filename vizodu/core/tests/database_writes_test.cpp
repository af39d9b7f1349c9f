// The cabinet's writes to a game database and the closing checkpoint.
#include <gtest/gtest.h>

#include "vizodu/core/database.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

using testing::make_game_db;
using testing::RawDb;
using testing::TempDir;

// Runs each test on the current and on the legacy format, both in WAL mode. The two games share
// the name 'Galaga' on purpose: a write that looked its row up by name instead of id would change
// both and be caught.
struct WritesTest : ::testing::TestWithParam<bool> {  // param: legacy format
    void SetUp() override {
        make_game_db(path, {.legacy = GetParam(), .wal = true});
        // Game 1 starts with NULL in both columns and game 2 with real values, so the writes have
        // to cope with unset fields as well as set ones.
        RawDb(path).exec(
            "INSERT INTO games (id, name, is_fav, times_played) VALUES (1, 'Galaga', NULL, NULL), (2, 'Galaga', 1, 4)");
    }
    GameDb open_rw() {
        auto db = GameDb::open_read_write(path, "Arcade");
        EXPECT_TRUE(db) << db.error().chain();
        return std::move(*db);
    }
    // Must be declared before path, whose initialiser uses it; members are built in order of
    // declaration.
    TempDir dir;
    std::filesystem::path path = dir / "Arcade.sqlite";
};

TEST_P(WritesTest, FavouriteFlagByIdOnly) {
    auto db = open_rw();
    ASSERT_TRUE(db.set_fav(1, true));
    RawDb raw(path);
    EXPECT_EQ(raw.integer("SELECT is_fav FROM games WHERE id = 1"), 1);
    EXPECT_EQ(raw.integer("SELECT is_fav FROM games WHERE id = 2"), 1);
    ASSERT_TRUE(db.set_fav(2, false));
    // group_concat skips NULL values, so the text "1,0" also proves that neither flag is left
    // NULL.
    EXPECT_EQ(raw.text("SELECT group_concat(is_fav) FROM (SELECT is_fav FROM games ORDER BY id)"), "1,0");
    // No such game (another program deleted it): refused as such, nothing changes.
    const auto gone = db.set_fav(99, true);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(vlm_core::database::sql::is_game_gone(gone.error()));
    EXPECT_FALSE(db.add_play_minutes(99, 3));
    EXPECT_FALSE(db.record_play_history(99, "Gone"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history WHERE game_id = 99"), 0);
    EXPECT_EQ(raw.text("SELECT group_concat(is_fav) FROM (SELECT is_fav FROM games ORDER BY id)"), "1,0");
}

TEST_P(WritesTest, PlayMinutesAddTheColumnWhenMissing) {
    {
        auto db = open_rw();
        ASSERT_TRUE(db.add_play_minutes(2, 7)) << "first";
        ASSERT_TRUE(db.add_play_minutes(2, 5)) << "second, column exists";
        // Zero minutes count as a success and leave the total as it was.
        ASSERT_TRUE(db.add_play_minutes(2, 0));
    }
    RawDb raw(path);
    // Game 2 holds 7 + 5 + 0 = 12. Game 1 got no minutes and must read 0: with NULL it would drop
    // out of the list and leave "12".
    EXPECT_EQ(raw.text("SELECT group_concat(m) FROM (SELECT play_minutes_total AS m FROM games ORDER BY id)"), "0,12");
}

TEST_P(WritesTest, PlayHistoryCreatesTheTableAndCountsThePlay) {
    {
        auto db = open_rw();
        ASSERT_TRUE(db.record_play_history(1, "Galaga")) << (GetParam() ? "legacy" : "current");
    }
    RawDb raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history WHERE game_id = 1 AND game_name = 'Galaga'"), 1);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                          "('idx_play_history_game', 'idx_play_history_played')"),
              2);
    // The count was NULL, and NULL + 1 is NULL in SQL, so reaching 1 means that an unset count is
    // treated as zero.
    EXPECT_EQ(raw.integer("SELECT times_played FROM games WHERE id = 1"), 1);
    EXPECT_EQ(raw.integer("SELECT times_played FROM games WHERE id = 2"), 4);  // the namesake is untouched
    // datetime('now') has whole seconds and the clock may tick between write and check, so a small
    // gap is allowed: 0.001 day is about 86 seconds.
    EXPECT_EQ(raw.integer("SELECT date_last_played = datetime('now') OR "
                          "julianday('now') - julianday(date_last_played) < 0.001 FROM games WHERE id = 1"),
              1);
}

TEST_P(WritesTest, HistoryKeepsTheNewest200) {
    {
        auto db = open_rw();
        ASSERT_TRUE(db.record_play_history(1, "Galaga"));  // creates the table on the legacy format
    }
    // Fills the table to the limit with ids 1 to 200, each a minute later than the one before, so
    // id 1 is the oldest.
    RawDb(path).exec(
        "DELETE FROM play_history;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO play_history (id, game_id, game_name, played_at) "
        "SELECT i, 1, 'old', datetime('2020-01-01', '+' || i || ' minutes') FROM n");
    {
        auto db = open_rw();
        ASSERT_TRUE(db.record_play_history(2, "Galaga"));
    }
    RawDb raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history"), 200);
    // The new play makes 201 rows and the oldest, id 1, has to go. It belonged to game 1 while the
    // play is for game 2, so the limit holds for the whole table and not for each game.
    EXPECT_EQ(raw.integer("SELECT MIN(id) FROM play_history"), 2);
    EXPECT_EQ(raw.integer("SELECT game_id FROM play_history ORDER BY id DESC LIMIT 1"), 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, WritesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Current"; });

TEST(GameDbWrites, TiesWithinOneSecondKeepTheLatestInserts) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb raw(path);
    raw.exec("INSERT INTO games (id, name) VALUES (1, 'A')");
    // These rows lie an hour ahead, so a play stamped with the present time would be the oldest of
    // all and be cut itself. The trigger below, created after this fill, moves it to the same
    // time.
    raw.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO play_history (game_id, game_name, played_at) SELECT 1, 'A', datetime('now', '+1 hour') FROM n");
    // Make the new play tie with all the others.
    raw.exec("CREATE TRIGGER same_second AFTER INSERT ON play_history BEGIN "
             "UPDATE play_history SET played_at = datetime('now', '+1 hour') WHERE id = NEW.id; END");
    auto db = GameDb::open_read_write(path, "S");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->record_play_history(1, "A"));
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history"), 200);
    // With equal times the id decides: the new row is 201 and row 1 is dropped, leaving 2 to 201.
    // Ordering by time alone would leave the choice of row open.
    EXPECT_EQ(raw.integer("SELECT MIN(id) FROM play_history"), 2);
    EXPECT_EQ(raw.integer("SELECT MAX(id) FROM play_history"), 201);
}

TEST(GameDbWrites, AFailedCounterUpdateStoresNoHistory) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb raw(path);
    // Without this column the history row can still be stored but the play cannot be counted,
    // which makes the recording fail halfway.
    raw.exec("INSERT INTO games (id, name) VALUES (1, 'A'); ALTER TABLE games DROP COLUMN times_played");
    auto db = GameDb::open_read_write(path, "S");
    ASSERT_TRUE(db);
    auto st = db->record_play_history(1, "A");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find("times_played"), std::string::npos) << st.error().message();
    // A transaction left open would make the next BEGIN on this connection fail, so the error path
    // has to end it as well as undo the history row.
    EXPECT_FALSE(db->connection().in_transaction());
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM play_history"), 0);
}

TEST(GameDbWrites, UnknownGameFailsUnderTheDesktopsForeignKey) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    auto db = GameDb::open_read_write(path, "S");
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->record_play_history(42, "Ghost"));
    EXPECT_FALSE(db->connection().in_transaction());
    EXPECT_EQ(RawDb(path).integer("SELECT COUNT(*) FROM play_history"), 0);
}

TEST(GameDbWrites, ReadOnlyHandleRefusesWrites) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb(path).exec("INSERT INTO games (id, name) VALUES (1, 'A')");
    auto db = GameDb::open_read_only(path, "S");
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->set_fav(1, true));
    EXPECT_FALSE(db->record_play_history(1, "A"));
    EXPECT_FALSE(db->connection().in_transaction());
    // The insert gave no is_fav, so 0 is the column's default and shows that the refused write
    // left no trace.
    EXPECT_EQ(RawDb(path).integer("SELECT is_fav FROM games"), 0);
}

// The kept read-only handle closes with a checkpoint that empties the log
// without the read-only connection ever trying to write.
TEST(GameDbCheckpoint, EmptiesTheLogFromEitherMode) {
    for (bool read_only : {true, false}) {
        TempDir dir;
        const auto path = dir / "S.sqlite";
        const auto wal = dir / "S.sqlite-wal";
        make_game_db(path);
        RawDb writer(path);  // stays open so that its close does not checkpoint
        // Automatic checkpoints are switched off so that the inserted rows stay in the log until
        // the call under test moves them.
        writer.exec("PRAGMA wal_autocheckpoint = 0; INSERT INTO games (name) VALUES ('A'), ('B')");
        // Guards the test itself: with a log that was empty from the start, the size check below
        // would prove nothing.
        ASSERT_GT(std::filesystem::file_size(wal), 0u);
        auto db = read_only ? GameDb::open_read_only(path, "S") : GameDb::open_read_write(path, "S");
        ASSERT_TRUE(db);
        // Takes the handle over, so db must not be used after this call.
        GameDb::checkpoint_truncate(std::move(*db));
        EXPECT_EQ(std::filesystem::file_size(wal), 0u) << "read_only=" << read_only;
        // The rows must have reached the main file; a log that was merely cut off would lose them.
        EXPECT_EQ(writer.integer("SELECT COUNT(*) FROM games"), 2);
    }
}

TEST(GameDbCheckpoint, RollbackJournalFileIsLeftAlone) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path, {.legacy = false, .wal = false});
    auto db = GameDb::open_read_only(path, "S");
    ASSERT_TRUE(db);
    GameDb::checkpoint_truncate(std::move(*db));
    // Asking for a checkpoint must not turn the file into a WAL database: the journal mode stays
    // "delete" and no log file appears beside it.
    EXPECT_EQ(RawDb(path).text("PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(std::filesystem::exists(dir / "S.sqlite-wal"));
}

}  // namespace
}  // namespace vlm_core::database
