/*
 * Exercises play counters, play history, statistics, app state and genre functions of the system
 * database on real SQLite files. The fixture gives each of its tests a fresh database with two
 * games; a test calls the functions on that handle and reads the tables back with plain SQL. A
 * trigger, a rebuilt table and a file without the usual tables set up the unusual states.
 */
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = open_system_db(dir_.file("State.sqlite"));
        // A fatal failure here keeps the test body from running on an unopened handle.
        ASSERT_TRUE(db);
        db_ = std::move(*db);
        testing::exec(db_.conn(), "INSERT INTO games (id, name, times_played) VALUES (1, 'One', NULL), (2, 'Two', 4)");
    }
    long long scalar(const std::string& q) { return testing::scalar(db_.conn(), q); }
    // Declared before db_, so it is destroyed after it and the handle closes while the folder
    // object still exists.
    TempDir dir_;
    SystemDb db_;
};

TEST_F(StateTest, RecordingStartsKeepsTheNewest200) {
    // i runs from 0 to 204: its 103 even values start game 1 and its 102 odd values game 2, which
    // ends at 4 + 102 = 106.
    for (int i = 0; i < 205; ++i) ASSERT_TRUE(record_play_in_system_db(db_, i % 2 + 1, i % 2 ? "Two" : "One"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM play_history"), 200);
    // Of ids 1 to 205 the five oldest are gone, leaving 6 to 205.
    EXPECT_EQ(scalar("SELECT MIN(id) FROM play_history"), 6);
    EXPECT_EQ(scalar("SELECT times_played FROM games WHERE id = 1"), 103);  // NULL counted from 0
    EXPECT_EQ(scalar("SELECT times_played FROM games WHERE id = 2"), 106);
    // 0.001 day is about 86 seconds, so a clock tick between write and check does no harm.
    EXPECT_EQ(scalar("SELECT date_last_played = datetime('now') OR "
                     "julianday('now') - julianday(date_last_played) < 0.001 FROM games WHERE id = 1"),
              1);

    // The path is only a label for the entries; it is not the file this handle has open.
    auto history = read_play_history(db_, "/x/State.sqlite", 10);
    ASSERT_EQ(history.size(), 10u);
    EXPECT_EQ(history[0].game_name, "One");  // the 205th start
    EXPECT_EQ(history[0].db_path, "/x/State.sqlite");
}

TEST_F(StateTest, UnknownGameRecordsNothing) {
    EXPECT_FALSE(record_play_in_system_db(db_, 99, "Ghost"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM play_history"), 0);
}

TEST_F(StateTest, PlayMinutesAndTopPlayed) {
    EXPECT_TRUE(read_top_played(db_).empty());
    ASSERT_TRUE(add_play_minutes(db_, 1, 0));
    EXPECT_EQ(scalar("SELECT play_minutes_total FROM games WHERE id = 1"), 0);
    ASSERT_TRUE(add_play_minutes(db_, 1, 30));
    ASSERT_TRUE(add_play_minutes(db_, 2, 45));
    ASSERT_TRUE(add_play_minutes(db_, 1, 20));
    // 30 + 20 puts One at 50, ahead of Two at 45: minutes add up and the highest total comes
    // first.
    EXPECT_EQ(read_top_played(db_), (std::vector<TopPlayed>{{"One", 50}, {"Two", 45}}));

    // A failing write is logged, not only returned.
    testing::exec(db_.conn(),
                  "CREATE TRIGGER no_minutes BEFORE UPDATE OF play_minutes_total ON games "
                  "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
    // Capturing starts once the trigger is in place, so the single event expected below comes from
    // the refused update.
    vlm::log::ScopedCapture logs;
    EXPECT_FALSE(add_play_minutes(db_, 1, 5));
    ASSERT_EQ(logs.sink().events().size(), 1u);
    EXPECT_EQ(logs.sink().events()[0].level, vlm::log::Level::Error);
    EXPECT_NE(logs.sink().events()[0].message.find("locked"), std::string::npos);
}

TEST_F(StateTest, HistoryRowsWithoutTime) {
    testing::exec(db_.conn(),
                  "CREATE TABLE ph2 AS SELECT * FROM play_history;"
                  "DROP TABLE play_history;"
                  "CREATE TABLE play_history (id INTEGER PRIMARY KEY, game_id INTEGER, game_name TEXT, "
                  "played_at TEXT);"
                  "INSERT INTO play_history VALUES (1, 1, 'One', NULL), (2, 'x', 'Bad', '2020'), (3, 2, 'Two', "
                  "'2021-01-01 00:00:00');");
    auto h = read_play_history(db_, "p", 10);
    // 'x' stays text even in an INTEGER column, so row 2 is left out while its neighbours are
    // still returned.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].game_name, "Two");
    EXPECT_EQ(h[1].played_at, "");
}

TEST(CountGames, MissingTableIsZero) {
    TempDir dir;
    const std::string path = dir.file("Bare.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, "CREATE TABLE other (x)");
    }
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(count_games(*db), 0);
    EXPECT_EQ(get_db_stats(*db), DbStats{});
    // A missing app_state table reads the same as a missing key.
    EXPECT_EQ(get_app_state(*db, "category"), std::nullopt);
}

TEST_F(StateTest, StatsAndStateKeys) {
    EXPECT_EQ(get_db_stats(db_), (DbStats{std::nullopt, std::nullopt, 2, 0, 0}));
    testing::exec(db_.conn(),
                  "INSERT INTO years VALUES (1, '1999'), (2, '19X0'), (3, '2001'), (4, '1970');"
                  "INSERT INTO publishers (name) VALUES ('a'), ('b');"
                  "INSERT INTO genres (name) VALUES ('g');"
                  "UPDATE games SET year_id = 1 WHERE id = 1; UPDATE games SET year_id = 2 WHERE id = 2;");
    // Year names compare as text; unused years do not count.
    EXPECT_EQ(get_db_stats(db_), (DbStats{"1999", "19X0", 2, 2, 1}));

    EXPECT_EQ(get_app_state(db_, "category"), std::nullopt);
    ASSERT_TRUE(set_app_state(db_, "category", "Arcade"));
    ASSERT_TRUE(set_app_state(db_, "category", ""));
    // A stored empty string is a value, distinct from the nullopt of a key never set.
    EXPECT_EQ(get_app_state(db_, "category"), "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM app_state"), 1);

    // A value the key holds already is not written again: another handle's
    // data version stays (its kept rows are not read again), and a value
    // that changes is written.
    auto other = open_system_db_read_only(dir_.file("State.sqlite"));
    ASSERT_TRUE(other);
    // SQLite changes data_version only for commits made by other connections, so it has to be
    // asked on this second handle.
    auto version = [&] { return testing::scalar(other->conn(), "PRAGMA data_version"); };
    const long long before = version();
    ASSERT_TRUE(set_app_state(db_, "category", ""));
    EXPECT_EQ(version(), before);
    ASSERT_TRUE(set_app_state(db_, "category", "Pinball"));
    EXPECT_NE(version(), before);
    EXPECT_EQ(get_app_state(db_, "category"), "Pinball");
}

TEST_F(StateTest, GenreListOrderAndLabels) {
    testing::exec(db_.conn(), R"sql(
            PRAGMA foreign_keys = OFF;  -- dangling references, as imports leave them
        INSERT INTO pgenres VALUES (1, 'Sports'), (2, '');
        INSERT INTO genres (id, name, parent_id, sort_order) VALUES
          (1, 'zeta', NULL, 0), (2, 'Golf', 1, 0), (3, 'Alpha', NULL, 0), (4, 'Two', NULL, 2),
          (5, 'One', NULL, 1), (6, 'Blank parent', 2, -3), (7, 'Lost parent', 99, 0);
    )sql");
    // Positive sort_order values come first, in number order. Zero and negative ones follow by
    // label without regard to case, so -3 gains no lead and Golf is placed under "Sports - Golf".
    // An empty or absent parent name adds no prefix.
    auto genres = list_genres(db_);
    std::vector<std::string> labels;
    for (const auto& g : genres) labels.push_back(g.display_name);
    EXPECT_EQ(labels, (std::vector<std::string>{"One", "Two", "Alpha", "Blank parent", "Lost parent",
                                                "Sports - Golf", "zeta"}));
    EXPECT_EQ(genres[5], (GenreEntry{2, "Sports - Golf", 1}));
}

TEST_F(StateTest, AddGenreSkipsNamesPresentInAnyAsciiCase) {
    testing::exec(db_.conn(), "INSERT INTO genres (name) VALUES ('action'), ('Éxito')");
    // " Action " is trimmed and matches 'action', and "puzzle" matches the "Puzzle" added earlier
    // in the same call. É and é are not ASCII, so 'éxito' becomes a new row.
    ASSERT_TRUE(add_genre(db_, {" Action ", "Puzzle", "  ", "puzzle", "éxito", ""}));
    EXPECT_EQ(testing::snapshot(db_.conn(), "genres"),
              "1|'action'|NULL|0\n2|'Éxito'|NULL|0\n3|'Puzzle'|NULL|0\n4|'éxito'|NULL|0\n");
    ASSERT_TRUE(add_genre(db_, {}));
}

TEST_F(StateTest, RenameDefaultGenresBetweenLanguages) {
    testing::exec(db_.conn(),
                  "INSERT INTO genres (name) VALUES ('plataformas'), ('Laberinto'), ('Mine'), ('MAZE');");
    // The lists pair up by position. 'plataformas' matches in another case and is renamed;
    // 'Laberinto' stays because 'MAZE' already holds its target name.
    auto n = rename_default_genres(db_, {"Acción", "Plataformas", "Laberinto"}, {"Action", "Platform", "Maze"});
    ASSERT_TRUE(n) << n.error().chain();
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(testing::snapshot(db_.conn(), "genres"),
              "1|'Platform'|NULL|0\n2|'Laberinto'|NULL|0\n3|'Mine'|NULL|0\n4|'MAZE'|NULL|0\n");
}

}  // namespace
}  // namespace vlm_desktop::db
