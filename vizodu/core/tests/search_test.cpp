/*
 * Checks wheel search in two layers. The text helpers are tested alone first: escaping for LIKE,
 * lower-casing, edit limits, scoring and ranking. Then a fixture builds a real SQLite file, opens
 * it read-only and sends the same kinds of text through query_wheel_items, once as a plain
 * substring and once as a fuzzy search.
 */
#include "vizodu/core/search.h"

#include <gtest/gtest.h>

#include "vizodu/core/database.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

using namespace vlm_core::search;
using vlm_core::database::GameDb;

// The bar is the escape character, so it must itself be doubled: 100%_|x turns into 100, |%, |_,
// || and x between the two outer wildcards.
TEST(WheelSearchText, LikePatternEscapesWildcardsAndEscape) {
    EXPECT_EQ(like_contains_pattern("pac"), "%pac%");
    EXPECT_EQ(like_contains_pattern("100%_|x"), "%100|%|_||x%");
    EXPECT_EQ(like_contains_pattern("it's"), "%it's%");
}

TEST(WheelSearchText, FullLowerCaseAndThresholds) {
    EXPECT_EQ(lower_full("ÉLAN Straße"), "élan straße");
    EXPECT_EQ(lower_full("İ"), "i\xCC\x87");  // one character becomes two
    // The limit steps up with length: 7 allows one edit, 8 to 11 allow two, 12 allows three.
    EXPECT_EQ(fuzzy_threshold(7), 1u);
    EXPECT_EQ(fuzzy_threshold(8), 2u);
    EXPECT_EQ(fuzzy_threshold(11), 2u);
    EXPECT_EQ(fuzzy_threshold(12), 3u);
}

// The score is the number of edits to the best-fitting part of the name, not to all of it: "xy" is
// one edit from the " y" in "a y b". Zero means the name contains the query, and no score means
// the limit was passed.
TEST(WheelSearchText, FuzzyScores) {
    struct Case {
        std::string_view query, name;
        std::optional<std::uint32_t> score;
    };
    for (auto c : std::vector<Case>{
             {"pacman", "Pac-Man", 1u},
             {"pacman", "Ms. PACMAN", 0u},
             {"a", "Zzz", 1u},
             {"a", "bAr", 0u},
             {"a", "", std::nullopt},
             {"xy", "a y b", 1u},
             {"xy", "abc", std::nullopt},
             {"galaxxan", "Galaxian", 1u},       // 8 bytes: two edits allowed
             {"glxxan", "Galaxian", std::nullopt},  // 6 bytes: one edit allowed, needs two
             {"éclair", "ÉCLAIR rouge", 0u},
         })
        EXPECT_EQ(fuzzy_match_score(c.query, c.name), c.score) << c.query << " / " << c.name;
}

// The result holds positions in the input. Score 0 gives a (4) then b (2); score 1 gives alpha,
// zeta, élan, as the first byte of é is above z. The limit cuts after sorting.
TEST(WheelSearchText, RankByScoreThenLowerCasedBytes) {
    std::vector<Scored> e = {{1, "élan"}, {1, "zeta"}, {0, "b"}, {1, "alpha"}, {0, "a"}};
    EXPECT_EQ(rank_fuzzy(e, 10), (std::vector<std::size_t>{4, 2, 3, 1, 0}));
    EXPECT_EQ(rank_fuzzy(e, 2), (std::vector<std::size_t>{4, 2}));
    EXPECT_TRUE(rank_fuzzy(e, 0).empty());
}

class WheelSearchDb : public ::testing::Test {
protected:
    // The file needs its tables before the insert, and its rows before the read-only open.
    void SetUp() override {
        path_ = dir_ / "NES.sqlite";
        vlm_core::testing::make_game_db(path_);
        vlm_core::testing::RawDb(path_).exec(
            "INSERT INTO games (name, filename) VALUES ('Pac-Man', 'pacman.zip'), ('Ms. PacMan', ''),"
            "('100% Bros', NULL), ('100 Bros', NULL), ('a_c', NULL), ('abc', NULL), ('Bob''s Game', NULL),"
            "('x|y', NULL), ('xy', NULL), ('Élan', NULL), ('élan', NULL), ('', NULL)");
        auto db = GameDb::open_read_only(path_, "NES");
        ASSERT_TRUE(db) << db.error().chain();
        db_.emplace(std::move(*db));
    }
    std::vector<std::string> names(std::string_view text, bool fuzzy, std::size_t limit = 200) {
        std::vector<std::string> out;
        for (auto& item : db_->query_wheel_items(text, fuzzy, limit)) out.push_back(item.name);
        return out;
    }
    // Declared before db_, so it is destroyed after it and the folder goes last.
    vlm_core::testing::TempDir dir_;
    std::filesystem::path path_;
    std::optional<GameDb> db_;
};

TEST_F(WheelSearchDb, SubstringModeMatchesTypedCharactersLiterally) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names("100%", false), V{"100% Bros"});
    EXPECT_EQ(names("a_c", false), V{"a_c"});
    EXPECT_EQ(names("x|y", false), V{"x|y"});
    EXPECT_EQ(names("'s", false), V{"Bob's Game"});
    EXPECT_EQ(names("PACMAN", false), V{"Ms. PacMan"});
    EXPECT_EQ(names("élan", false), V{"élan"});  // only ASCII letters fold in SQLite
    // Both Bros names match; the limit keeps the first in name order, not the first inserted.
    EXPECT_EQ(names("bros", false, 1), V{"100 Bros"});
    EXPECT_TRUE(names("", false).empty());
    EXPECT_TRUE(names("pac", false, 0).empty());
}

TEST_F(WheelSearchDb, FuzzyModeRanksContainingNamesFirst) {
    auto got = names("pacman", true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "Ms. PacMan");
    EXPECT_EQ(got[1], "Pac-Man");
    EXPECT_EQ(names("élan", true), (std::vector<std::string>{"Élan", "élan"}));
    EXPECT_TRUE(names("", true).empty());
    EXPECT_TRUE(names("pacman", true, 0).empty());
    // The row rule gives the file stem.
    auto items = db_->query_wheel_items("Pac-Man", true, 5);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].rom, "pacman");
}
