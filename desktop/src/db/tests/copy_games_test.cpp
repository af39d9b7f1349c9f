/*
 * Copies chosen games between two system databases that give the same lookup names different ids.
 * The fixture fills a source and a destination; a test then calls copy_games_to_database with
 * source ids and queries the destination to see which references were renumbered, added or
 * dropped. One test makes a source row unreadable and compares full snapshots, and another copies
 * into a file made with the legacy schema. The last one calls the name lookup directly.
 */
#include <gtest/gtest.h>

#include "common/log.h"
#include "desktop/src/db/copy_games.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;

// Opens and fills both databases before a test body runs. A fatal assertion in SetUp keeps
// googletest from running the body, so tests use src_ and dst_ without checking them.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = open_system_db(dir_.file("Source.sqlite"));
        auto d = open_system_db(dir_.file("Dest.sqlite"));
        ASSERT_TRUE(s && d);
        src_ = std::move(*s);
        dst_ = std::move(*d);
        // Game 10 refers to existing rows, game 11 to the year with an empty name, and game 12 to
        // year 77, which has no row, and to a genre whose parent 99 has none either. Inserts like
        // these need foreign key checks off.
        testing::exec(src_.conn(), R"sql(
            PRAGMA foreign_keys = OFF;  -- dangling references, as imports leave them
            INSERT INTO pgenres VALUES (5, 'Shooter'), (6, 'Sports');
            INSERT INTO genres (id, name, parent_id) VALUES (1, 'Vertical', 5), (2, 'Golf', 6), (3, 'Orphan', 99);
            INSERT INTO years VALUES (1, '1982'), (2, '');
            INSERT INTO publishers VALUES (1, 'Namco');
            INSERT INTO musicians VALUES (1, 'Rob', 'Grp', 'RH', 'rob.png');
            INSERT INTO games (id, name, filename, genre_id, year_id, publisher_id, musician_id, pgenre_id, rating,
                               is_fav, play_minutes_total, rl_name, memo_text, v_length)
              VALUES (10, 'Xevious', 'xevious.zip', 1, 1, 1, 1, 5, 8, 1, 55, 'X RL', 'note', 3),
                     (11, 'Golf Pro', NULL, 2, 2, NULL, NULL, NULL, NULL, 0, 0, NULL, NULL, NULL),
                     (12, 'Lonely', NULL, 3, 77, NULL, NULL, NULL, NULL, 0, 0, NULL, NULL, NULL);
            INSERT INTO extras (game_id, name) VALUES (10, 'manual');
        )sql");
        // The destination already knows some of the names under other ids.
        testing::exec(dst_.conn(), R"sql(
            INSERT INTO pgenres VALUES (1, 'Puzzle'), (2, 'Shooter');
            INSERT INTO genres (id, name, parent_id) VALUES (40, 'Vertical', 2);
            INSERT INTO years VALUES (7, '1982');
        )sql");
    }
    long long dscalar(const std::string& q) { return testing::scalar(dst_.conn(), q); }
    std::string dtext(const std::string& q) { return testing::text(dst_.conn(), q); }

    // Members are destroyed in reverse order, so the databases go before the directory that holds
    // their files.
    TempDir dir_;
    SystemDb src_, dst_;
};

TEST_F(CopyTest, CopiesGamesWithTheirLookupNames) {
    // Id 999 has no row and 10 is given twice, so five ids yield three games.
    auto n = copy_games_to_database(dst_, src_, {10, 11, 12, 999, 10});
    ASSERT_TRUE(n) << n.error().chain();
    EXPECT_EQ(*n, 3u);  // rows found, not ids given
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM games"), 3);

    // Names the destination held are reused, new ones added once.
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM genres WHERE name = 'Vertical'"), 1);
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM years WHERE name = '1982'"), 1);
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM pgenres WHERE name = 'Shooter'"), 1);
    // The source ids 1, 1 and 5 for genre, year and parent genre become 40, 7 and 2, the ids under
    // which the destination already held those names.
    EXPECT_EQ(dscalar("SELECT genre_id FROM games WHERE name = 'Xevious'"), 40);
    EXPECT_EQ(dscalar("SELECT year_id FROM games WHERE name = 'Xevious'"), 7);
    EXPECT_EQ(dscalar("SELECT pgenre_id FROM games WHERE name = 'Xevious'"), 2);
    EXPECT_EQ(dtext("SELECT m.nick FROM games g JOIN musicians m ON m.id = g.musician_id WHERE g.name = 'Xevious'"),
              "RH");
    // A new genre's parent is found by name in the destination's numbering.
    EXPECT_EQ(dtext("SELECT p.name FROM genres g JOIN pgenres p ON p.id = g.parent_id WHERE g.name = 'Golf'"),
              "Sports");
    // The helper gives -999 for NULL: parent 99 has no name in the source to match, so the copied
    // genre ends up without a parent.
    EXPECT_EQ(dscalar("SELECT parent_id FROM genres WHERE name = 'Orphan'"), -999);
    // An empty lookup name and a dangling reference both give NULL.
    EXPECT_EQ(dscalar("SELECT year_id FROM games WHERE name = 'Golf Pro'"), -999);
    EXPECT_EQ(dscalar("SELECT year_id FROM games WHERE name = 'Lonely'"), -999);
    // What a copy does not carry.
    EXPECT_EQ(dscalar("SELECT play_minutes_total FROM games WHERE name = 'Xevious'"), 0);
    EXPECT_EQ(dtext("SELECT rl_name FROM games WHERE name = 'Xevious'"), "<null>");
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM extras"), 0);
    // The game's own columns come along.
    EXPECT_EQ(dtext("SELECT filename || memo_text FROM games WHERE name = 'Xevious'"), "xevious.zipnote");
    // 8 + 1 + 3; a NULL in one of the columns would make the whole sum NULL.
    EXPECT_EQ(dscalar("SELECT rating + is_fav + v_length FROM games WHERE name = 'Xevious'"), 12);
    // SQLite refuses to attach two databases under one name, so a src left attached would block a
    // later attach on this connection.
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'src'"), 0);

    // A second copy of the same games adds no lookup rows.
    const long long lookups = dscalar("SELECT (SELECT COUNT(*) FROM genres) + (SELECT COUNT(*) FROM pgenres) + "
                                      "(SELECT COUNT(*) FROM years) + (SELECT COUNT(*) FROM musicians)");
    ASSERT_TRUE(copy_games_to_database(dst_, src_, {10, 11}));
    EXPECT_EQ(dscalar("SELECT (SELECT COUNT(*) FROM genres) + (SELECT COUNT(*) FROM pgenres) + "
                      "(SELECT COUNT(*) FROM years) + (SELECT COUNT(*) FROM musicians)"),
              lookups);
}

TEST_F(CopyTest, UnreadableRowLeavesTheDestinationUnchanged) {
    // Game 10 is readable and comes first in the list, so the bad value in game 11 checks that the
    // copy is undone as a whole and not just stopped.
    testing::exec(src_.conn(), "UPDATE games SET rating = 'eight' WHERE id = 11");
    const std::string before = testing::snapshot_all(dst_.conn());
    auto n = copy_games_to_database(dst_, src_, {10, 11});
    ASSERT_FALSE(n);
    EXPECT_EQ(testing::snapshot_all(dst_.conn()), before);
    EXPECT_EQ(dscalar("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'src'"), 0);
}

TEST(CopyGames, LegacyGenreDeclarationNeverFailsTheCopy) {
    TempDir dir;
    const std::string dst_path = dir.file("OldDest.sqlite");
    {
        // The raw connection lays down the legacy tables before open_system_db sees the file, and
        // the scope ends it before the file is opened again.
        auto conn = Connection::open(dst_path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, std::string(kLegacySchemaSql) + "INSERT INTO pgenres VALUES (30, 'Action');");
    }
    auto dst = open_system_db(dst_path);
    auto src = open_system_db(dir.file("Src.sqlite"));
    ASSERT_TRUE(dst && src);
    testing::exec(src->conn(),
                  "INSERT INTO pgenres VALUES (1, 'Action');"
                  "INSERT INTO genres (id, name, parent_id) VALUES (1, 'Platform', 1);"
                  "INSERT INTO games (id, name, genre_id) VALUES (1, 'Jumper', 1);");
    auto n = copy_games_to_database(*dst, *src, {1});
    ASSERT_TRUE(n) << n.error().chain();
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(testing::scalar(dst->conn(), "SELECT parent_id FROM genres WHERE name = 'Platform'"), 30);
    EXPECT_EQ(testing::scalar(dst->conn(), "PRAGMA foreign_keys"), 1);  // checks are back on
}

TEST(CopyGames, FindLookupId) {
    TempDir dir;
    auto db = open_system_db(dir.file("L.sqlite"));
    ASSERT_TRUE(db);
    testing::exec(db->conn(), "INSERT INTO years VALUES (9, 'x'), (4, 'x');");
    // Two rows bear the name; the answer is the lower id, 4, though 9 comes first in the insert.
    EXPECT_EQ(find_lookup_id(*db, "years", std::string("x")), 4);
    EXPECT_EQ(find_lookup_id(*db, "years", std::string("")), std::nullopt);
    EXPECT_EQ(find_lookup_id(*db, "years", std::nullopt), std::nullopt);
    EXPECT_EQ(find_lookup_id(*db, "years", std::string("y")), std::nullopt);
    EXPECT_EQ(find_lookup_id(*db, "games", std::string("x")), std::nullopt);
}

}  // namespace
}  // namespace vlm_desktop::db
