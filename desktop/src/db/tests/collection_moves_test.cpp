// Moving games (everything a game owns travels, the source only loses what
// was copied) and merging systems (read-only sources, failures reported).
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/collection_moves.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Three games share the source: 10 and 11 own all three extras and use the genre, while 12 owns
// nothing and serves as the one left behind. Galaga's missing year and rl_name put NULLs through
// the copy.
constexpr const char* kGames = R"sql(
    INSERT INTO pgenres VALUES (5, 'Shooter');
    INSERT INTO genres (id, name, parent_id) VALUES (1, 'Vertical', 5);
    INSERT INTO years VALUES (1, '1982');
    INSERT INTO games (id, name, genre_id, year_id, play_minutes_total, rl_name)
      VALUES (10, 'Xevious', 1, 1, 55, 'X RL'), (11, 'Galaga', 1, NULL, 3, NULL), (12, 'Stays', NULL, NULL, 0, NULL);
    INSERT INTO extras (game_id, name, filename) VALUES (10, 'manual', 'x.pdf'), (10, 'map', 'm.png'), (11, 'flyer', 'f.jpg');
)sql";

// Source and destination both hold a game with id 10, so a move cannot keep the source ids: a
// moved game needs a new id and its extras must follow it there.
struct Moves : ::testing::Test {
    // Declared before the databases, so it is destroyed after them and both connections are closed
    // while the folder object still lives.
    TempDir dir;
    SystemDb src, dst;
    void SetUp() override {
        auto s = open_system_db(dir.file("Source.sqlite"));
        auto d = open_system_db(dir.file("Dest.sqlite"));
        // A fatal failure in SetUp keeps the test body from running, so no test works on unopened
        // handles.
        ASSERT_TRUE(s && d);
        src = std::move(*s);
        dst = std::move(*d);
        testing::exec(src.conn(), kGames);
        testing::exec(dst.conn(), "INSERT INTO games (id, name) VALUES (10, 'Already here');");
    }
};

TEST_F(Moves, GamesTakeTheirExtrasRocketLauncherNamesAndMinutes) {
    // No game has id 999. It is passed over without failing the move, and the count below is 2
    // rather than 3.
    auto moved = move_games(dst, src, {10, 11, 999});
    ASSERT_TRUE(moved) << moved.error().error.to_string();
    EXPECT_EQ(*moved, 2u);
    EXPECT_EQ(testing::text(src.conn(), "SELECT group_concat(name) FROM games"), "Stays");
    EXPECT_EQ(testing::scalar(src.conn(), "SELECT COUNT(*) FROM extras"), 0);
    // The minutes and the rl_name are looked up by game name, since the id in the destination
    // differs from the source's 10.
    EXPECT_EQ(testing::text(dst.conn(), "SELECT rl_name || '/' || play_minutes_total FROM games WHERE name = 'Xevious'"),
              "X RL/55");
    EXPECT_EQ(testing::text(dst.conn(), "SELECT group_concat(e.name || ':' || e.filename) FROM extras e "
                                        "JOIN games g ON g.id = e.game_id WHERE g.name = 'Xevious'"),
              "manual:x.pdf,map:m.png");
    EXPECT_EQ(testing::text(dst.conn(), "SELECT group_concat(e.name) FROM extras e JOIN games g ON g.id = e.game_id "
                                        "WHERE g.name = 'Galaga'"),
              "flyer");
    // The game that already held id 10 in the destination keeps its extras-free row.
    EXPECT_EQ(testing::scalar(dst.conn(), "SELECT COUNT(*) FROM extras WHERE game_id = 10"), 0);
}

TEST_F(Moves, ARefusedDeleteKeepsBothCopiesAndSaysSo) {
    // Only the delete of game 11 is refused. Game 10 could be deleted by itself, so the full
    // counts below show that the source deletes stand or fall together.
    testing::exec(src.conn(), "CREATE TRIGGER refuse BEFORE DELETE ON games WHEN OLD.id = 11 "
                              "BEGIN SELECT RAISE(ABORT, 'locked'); END");
    auto moved = move_games(dst, src, {10, 11});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().stage, MoveFailure::Stage::Delete);
    EXPECT_NE(moved.error().error.to_string().find("locked"), std::string::npos);
    EXPECT_EQ(testing::scalar(src.conn(), "SELECT COUNT(*) FROM games"), 3);
    EXPECT_EQ(testing::scalar(src.conn(), "SELECT COUNT(*) FROM extras"), 3);
    // The game already there plus the two copies: the copy stays in place when the delete after it
    // fails, so no game is lost.
    EXPECT_EQ(testing::scalar(dst.conn(), "SELECT COUNT(*) FROM games"), 3);
}

TEST_F(Moves, AFailedCopyLeavesBothDatabasesAsTheyWere) {
    // The refusal hits the extras, not the games, so any game row inserted before its extras has
    // to be undone as well for the count to return to 1.
    testing::exec(dst.conn(), "CREATE TRIGGER refuse BEFORE INSERT ON extras BEGIN SELECT RAISE(ABORT, 'full'); END");
    auto moved = move_games(dst, src, {10, 11});
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().stage, MoveFailure::Stage::Copy);
    EXPECT_EQ(testing::scalar(src.conn(), "SELECT COUNT(*) FROM games"), 3);
    EXPECT_EQ(testing::scalar(dst.conn(), "SELECT COUNT(*) FROM games"), 1);
}

TEST(Merge, SourcesAreCopiedOneByOneAndFailuresNamed) {
    TempDir dir;
    // The apostrophe would end a quoted SQL string early, so this source merges only if its path
    // is passed on intact.
    const fs::path quoted = dir.path() / "Bob's Games.sqlite";
    {
        // The inner scope closes both sources before the merge. Closing checkpoints the
        // write-ahead log, so the bytes read afterwards are those of a settled file.
        auto a = open_system_db(dir.file("Arcade.sqlite"));
        auto b = open_system_db(quoted.string());
        ASSERT_TRUE(a && b);
        testing::exec(a->conn(), kGames);
        // The ids disagree with Arcade's on purpose: Vertical is 7 here and 1 there, Shooter is 1
        // here and 5 there. Only matching by name joins them correctly.
        testing::exec(b->conn(), "INSERT INTO pgenres VALUES (1, 'Shooter');"
                                 "INSERT INTO genres (id, name, parent_id) VALUES (7, 'Vertical', 1), (8, 'Maze', 1);"
                                 "INSERT INTO games (name, genre_id) VALUES ('Pac-Man', 8), ('1942', 7);");
    }
    const std::string a_bytes = *vlm::read_file(dir.path() / "Arcade.sqlite");
    auto target = open_system_db(dir.file("Merged.sqlite"));
    ASSERT_TRUE(target);
    // Has to be in place before the merge runs, as the log lines it writes are checked below.
    vlm::log::ScopedCapture log;
    // The missing source stands in the middle, so Bob being merged after it shows that one failure
    // does not stop the rest.
    const auto report = merge_sources_into(*target, {{"Arcade", dir.file("Arcade.sqlite")},
                                                     {"Gone", dir.file("Gone.sqlite")},
                                                     {"Bob", quoted.string()}});
    ASSERT_EQ(report.merged.size(), 2u);
    EXPECT_EQ(report.merged[0], std::make_pair(std::string("Arcade"), std::uint64_t{3}));
    EXPECT_EQ(report.merged[1], std::make_pair(std::string("Bob"), std::uint64_t{2}));
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].first, "Gone");
    EXPECT_FALSE(fs::exists(dir.path() / "Gone.sqlite"));  // never created
    EXPECT_TRUE(log.sink().contains("[merge] No se pudo abrir 'Gone': "));
    EXPECT_TRUE(log.sink().contains("[merge] 'Bob': 2 juegos copiados"));
    EXPECT_EQ(*vlm::read_file(dir.path() / "Arcade.sqlite"), a_bytes);  // sources are only read

    Connection& t = target->conn();
    // Three games from Arcade and two from Bob.
    EXPECT_EQ(testing::scalar(t, "SELECT COUNT(*) FROM games"), 5);
    // A name found in both sources is one row; parents are linked by name.
    EXPECT_EQ(testing::scalar(t, "SELECT COUNT(*) FROM genres WHERE name = 'Vertical'"), 1);
    // Both sources feed the one Vertical row: Xevious and Galaga come from Arcade, 1942 from Bob.
    EXPECT_EQ(testing::text(t, "SELECT group_concat(g.name) FROM games g JOIN genres ge ON ge.id = g.genre_id "
                               "WHERE ge.name = 'Vertical' ORDER BY g.name"),
              "Xevious,Galaga,1942");
    EXPECT_EQ(testing::text(t, "SELECT p.name FROM genres g JOIN pgenres p ON p.id = g.parent_id WHERE g.name = 'Maze'"),
              "Shooter");
}

TEST(Merge, EverySourceFailing) {
    TempDir dir;
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the merge opens it.
    std::ofstream(dir.path() / "Junk.sqlite") << "not a database at all, just some text long enough";
    auto target = open_system_db(dir.file("Merged.sqlite"));
    ASSERT_TRUE(target);
    // Two ways to fail: a file that exists but is no database, and a path with no file. Each adds
    // its own entry to the failures.
    const auto report = merge_sources_into(*target, {{"Junk", dir.file("Junk.sqlite")}, {"None", dir.file("N.sqlite")}});
    EXPECT_TRUE(report.merged.empty());
    EXPECT_EQ(report.failed.size(), 2u);
    // The target is still usable after the failures and has gained no rows.
    EXPECT_EQ(testing::scalar(target->conn(), "SELECT COUNT(*) FROM games"), 0);
}

}  // namespace
}  // namespace vlm_desktop::db
