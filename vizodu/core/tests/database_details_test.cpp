// Game details with resolved lookup names, and per-system state keys.
#include <gtest/gtest.h>

#include "vizodu/core/database.h"
#include "vizodu/core/testing/db_probes.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

using testing::make_game_db;
using testing::RawDb;
using testing::TempDir;

// Each test gets a database file of its own, seeded over a raw connection before the handle under
// test is opened. The four games cover separate cases: 7 has its lookup links filled in, 8 has
// gaps and odd values, and 9 and 10 share one name.
class GameDetailsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: RawDb opens without the create flag here and throws if the file does
        // not exist.
        make_game_db(path_);
        // The lookup rows all have id 1 but different names, so a join to the wrong table shows up
        // as a wrong name. The temporary connection closes at the end of this statement.
        RawDb(path_).exec(R"sql(
            INSERT INTO genres (id, name) VALUES (1, 'Shooter');
            INSERT INTO pgenres (id, name) VALUES (1, 'Action');
            INSERT INTO years (id, name) VALUES (1, '1981');
            INSERT INTO publishers (id, name) VALUES (1, 'Namco');
            INSERT INTO developers (id, name) VALUES (1, 'Namco R&D');
            INSERT INTO programmers (id, name) VALUES (1, 'Shigeru');
            INSERT INTO artists (id, name) VALUES (1, 'Ann');
            INSERT INTO musicians (id, name) VALUES (1, 'Nobuyuki');
            INSERT INTO languages (id, name) VALUES (1, 'English');
            INSERT INTO difficulty (id, name) VALUES (1, 'Hard');
            INSERT INTO licenses (id, name) VALUES (1, 'Commercial');
            INSERT INTO games (id, name, filename, file_to_run, genre_id, pgenre_id, year_id, publisher_id,
                developer_id, programmer_id, artist_id, musician_id, language_id, difficulty_id, license_id,
                players_from, players_to, players_sim, is_fav, is_classic, is_adult, rating, review_rating,
                times_played, date_last_played, clone_of, comment, high_score, gemus)
            VALUES (7, 'Galaga', 'galaga.zip', 'galaga.exe', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                1, 2, 2, 1, 0, 0, 5, 4, 12, '2024-01-02 03:04:05', 'gallag', 'c', '99999', 'gm');
            INSERT INTO games (id, name, filename, genre_id, is_fav, rating) VALUES (8, 'Pac-Man', NULL, 42, NULL, 4.5);
            INSERT INTO games (id, name) VALUES (9, 'Twin'), (10, 'Twin');
            INSERT INTO app_state (key, value) VALUES ('b2s_keep_backglass', '0'), ('b2s_path', '');
        )sql");
    }
    GameDb open() {
        auto db = GameDb::open_read_only(path_, "Arcade");
        EXPECT_TRUE(db) << db.error().chain();
        return std::move(*db);
    }
    // Declared before path_, whose initializer uses it.
    TempDir dir_;
    std::filesystem::path path_ = dir_ / "Arcade.sqlite";
};

TEST_F(GameDetailsTest, ResolvesEveryLookupName) {
    auto db = open();
    auto info = db.get_game_info(7);
    ASSERT_TRUE(info) << info.error().chain();
    ASSERT_TRUE(info->has_value());
    // Filled by position, so the values must follow the field order of GameInfo. The second
    // "Galaga" is the title, for which the seed gives no value of its own. The stored players_sim
    // of 2 is expected as true.
    GameInfo expected{7,        "Galaga",    "Galaga",    "galaga.zip", "galaga.exe", "Shooter",
                      "Action", "1981",      "Namco",     "Namco R&D",  "Shigeru",    "Ann",
                      "Nobuyuki", "English", "Hard",      "Commercial", 1,            2,
                      true,     true,        false,       false,        5,            4,
                      12,       "2024-01-02 03:04:05", "gallag", "c",   "99999",      "gm"};
    EXPECT_EQ(**info, expected);
    auto by_name = db.get_game_info_by_name("Galaga");
    ASSERT_TRUE(by_name && by_name->has_value());
    EXPECT_EQ(**by_name, expected);
}

TEST_F(GameDetailsTest, MissingLinksAndOddValuesReadAsEmpty) {
    auto db = open();
    auto info = db.get_game_info(8);
    ASSERT_TRUE(info && info->has_value());
    const GameInfo& g = **info;
    EXPECT_EQ(g.name, "Pac-Man");
    // With no title seeded, the name stands in for it.
    EXPECT_EQ(g.title, "Pac-Man");
    EXPECT_EQ(g.filename, "");
    EXPECT_EQ(g.genre, "");  // genre_id points to no row
    EXPECT_FALSE(g.is_fav);  // NULL
    // The fraction is neither cut to 4 nor rounded to 5.
    EXPECT_EQ(g.rating, 0);  // stored as the real 4.5
    EXPECT_EQ(g.times_played, 0);
}

TEST_F(GameDetailsTest, AbsentGamesAreNotErrors) {
    auto db = open();
    auto by_id = db.get_game_info(999);
    // The result has two layers: the lookup itself succeeds, and the optional inside it is empty.
    ASSERT_TRUE(by_id);
    EXPECT_FALSE(by_id->has_value());
    // Names match exactly: a different letter case or a trailing space finds nothing.
    for (const char* name : {"Nope", "galaga", "GALAGA", "Galaga "}) {
        auto r = db.get_game_info_by_name(name);
        ASSERT_TRUE(r) << name;
        EXPECT_FALSE(r->has_value()) << name;
    }
    auto twin = db.get_game_info_by_name("Twin");
    ASSERT_TRUE(twin && twin->has_value());
    // Either row will do; the test fixes no order between games of the same name.
    EXPECT_TRUE((*twin)->id == 9 || (*twin)->id == 10);
}

TEST_F(GameDetailsTest, AMissingColumnFailsTheLookup) {
    // Dropped before the handle opens. Game 7 still exists, so the failure comes from the missing
    // column and must not pass for an absent game.
    RawDb(path_).exec("ALTER TABLE games DROP COLUMN gemus");
    auto db = open();
    auto info = db.get_game_info(7);
    ASSERT_FALSE(info);
    EXPECT_NE(info.error().message().find("gemus"), std::string::npos) << info.error().message();
    EXPECT_FALSE(db.get_game_info_by_name("Galaga"));
}

TEST_F(GameDetailsTest, DetailStatementIsPreparedOnce) {
    auto db = open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(db.get_game_info(7));
        ASSERT_TRUE(db.get_game_info_by_name("Galaga"));
    }
    // Six lookups leave two statements, one for the search by id and one for the search by name.
    // The count includes idle statements kept for reuse, so preparing anew and keeping each one
    // would raise it.
    EXPECT_EQ(vlm_core::testing::prepared_statements(db.connection()), 2u);
}

TEST_F(GameDetailsTest, SystemStateKeys) {
    // A blob value reads like a missing key, whereas an empty text is returned as an empty string.
    RawDb(path_).exec("INSERT INTO app_state (key, value) VALUES ('blob', X'00FF')");
    auto db = open();
    EXPECT_EQ(db.get_system_state("b2s_keep_backglass"), "0");
    EXPECT_EQ(db.get_system_state("b2s_path"), "");  // present but empty
    EXPECT_EQ(db.get_system_state("marquee_keep"), std::nullopt);
    EXPECT_EQ(db.get_system_state("blob"), std::nullopt);
}

TEST(GameDetails, StateKeysWithoutAnAppStateTable) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb(path).exec("DROP TABLE app_state");
    auto db = GameDb::open_read_only(path, "S");
    ASSERT_TRUE(db);
    // A missing table gives the same answer as a missing key, so callers need no separate case for
    // it.
    EXPECT_EQ(db->get_system_state("b2s_path"), std::nullopt);
}

}  // namespace
}  // namespace vlm_core::database
