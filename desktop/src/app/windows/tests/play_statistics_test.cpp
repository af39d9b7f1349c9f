// Play statistics: the play-time texts, cutting names by characters, and
// the figures over fixture system databases.
#include "desktop/src/app/windows/play_statistics.h"

#include <gtest/gtest.h>

#include "desktop/src/app/testing/collection_fixture.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;
namespace fs = std::filesystem;

// Under an hour only minutes show, from 60 to 1439 hours and minutes, and from 1440 days and hours
// with the minutes dropped: 2879 is one day plus 1439 minutes, so "1d 23h". Zero hours are left
// out after days (4320 is "3d"), while "1h 0m" keeps its zero minutes. Zero gives the caller's own
// text.
TEST(PlayTime, Texts) {
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "Never"},     {1, "1m"},     {59, "59m"},
                                                           {60, "1h 0m"},    {1439, "23h 59m"}, {1440, "1d"},
                                                           {1500, "1d 1h"},  {2879, "1d 23h"},  {4320, "3d"}};
    for (auto [minutes, text] : cases) EXPECT_EQ(format_play_time(minutes, "Never"), text) << minutes;
}

TEST(PlayTime, NamesAreCutByCharacters) {
    const std::string a36(36, 'a');
    EXPECT_EQ(shorten_by_characters(a36, 36, 35), a36);
    // The limit is 36 characters and 35 is what a longer text keeps, so 37 letters become 35 plus
    // the ellipsis, again 36 in all.
    EXPECT_EQ(shorten_by_characters(a36 + "b", 36, 35), std::string(35, 'a') + "…");
    std::string accents;
    // Each "é" takes two bytes in UTF-8: a cut that counted bytes would keep nine and a half
    // letters of the 19 wanted.
    for (int i = 0; i < 21; ++i) accents += "é";
    std::string cut;
    for (int i = 0; i < 19; ++i) cut += "é";
    EXPECT_EQ(shorten_by_characters(accents, 20, 19), cut + "…");
    EXPECT_EQ(shorten_by_characters(accents.substr(0, 40), 20, 19), accents.substr(0, 40));  // 20 letters: whole
}

TEST(PlayStatistics, TopTwentyGamesPerSystemEveryPlayedGameSummedAndNothingCreated) {
    ProgramFolder folder;
    std::vector<std::string> many;
    for (int i = 1; i <= 25; ++i) many.push_back("Game " + std::to_string(i));
    folder.add_system("Arcade", many);
    folder.add_system("Pinball", {"Game 1", "Attack", "Tie A", "Tie B"});
    folder.add_system("Unplayed", {"Nobody"});
    {
        // Both handles go out of scope at the end of this block, before the scan and the
        // calculation read the files.
        auto arcade = ProgramFolder::open(folder.system_path("Arcade"));
        db::testing::exec(arcade, "UPDATE games SET play_minutes_total = id");  // 1..25
        auto pinball = ProgramFolder::open(folder.system_path("Pinball"));
        db::testing::exec(pinball, "UPDATE games SET play_minutes_total = CASE name WHEN 'Game 1' THEN 100 "
                                   "WHEN 'Attack' THEN 30 ELSE 7 END");
        // Puts Game 25 level with Game 7 and Pinball's two ties. It has to follow the update of
        // all rows above, which would overwrite it.
        db::testing::exec(arcade, "UPDATE games SET play_minutes_total = 7 WHERE name = 'Game 25'");
        // The same name in two systems makes the games list add their minutes together.
        db::testing::exec(arcade, "UPDATE games SET name = 'Attack' WHERE name = 'Game 24'");
    }
    folder.scan();
    // A listed system whose file does not exist must be passed over without creating a database
    // there.
    folder.app.systems.push_back({"Gone", folder.system_path("Gone"), std::nullopt});
    const StatsCache stats = compute_play_statistics(folder.app.systems);
    EXPECT_FALSE(fs::exists(folder.system_path("Gone")));

    // Arcade's 25 played games all count: 1..24 (300) + game 25's 7 = 307,
    // though the games list takes its 20 most played only; game 24 is
    // called Attack there too.
    ASSERT_EQ(stats.top_systems.size(), 2u);
    EXPECT_EQ(stats.top_systems[0], std::make_pair(std::string("Arcade"), std::uint32_t{307}));
    // 100 + 30 + 7 + 7 = 144. Unplayed and Gone get no entry.
    EXPECT_EQ(stats.top_systems[1], std::make_pair(std::string("Pinball"), std::uint32_t{144}));
    EXPECT_EQ(stats.total_minutes, 451u);
    ASSERT_FALSE(stats.top_games.empty());
    // Arcade's twenty are games 6 to 24 and game 25, so its Game 1 adds nothing to Pinball's 100.
    EXPECT_EQ(stats.top_games[0], std::make_pair(std::string("Game 1"), std::uint32_t{100}));  // Arcade's 1 is cut
    EXPECT_EQ(stats.top_games[1], std::make_pair(std::string("Attack"), std::uint32_t{54}));  // 24 + 30
    // Arcade 6..23 and 25, Attack, Game 1, two ties.
    EXPECT_EQ(stats.top_games.size(), 23u);
    // Equal minutes keep the order they were found in: the first system's first.
    auto at = [&](const char* name) {
        for (std::size_t i = 0; i < stats.top_games.size(); ++i)
            if (stats.top_games[i].first == name) return i;
        // Spelled as std::size_t because all returns of this lambda must deduce the same type.
        return std::size_t{999};
    };
    // Compares the later Arcade game with the earlier Pinball one, leaving the order inside each
    // pair open.
    EXPECT_LT(std::max(at("Game 7"), at("Game 25")), std::min(at("Tie A"), at("Tie B")));
    EXPECT_EQ(stats.top_games.back(), std::make_pair(std::string("Game 6"), std::uint32_t{6}));
}

TEST(PlayStatistics, LastPlayedLine) {
    DesktopApp app;
    EXPECT_EQ(last_played_text(app, "Never"), "Never");
    app.recent_history.push_back({3, "Galaga", "", "Arcade", "", ""});
    app.recent_history.push_back({4, "Older", "", "Arcade", "", ""});
    // The first history entry is the one shown.
    EXPECT_EQ(last_played_text(app, "Never"), "Galaga — Arcade");
}

}  // namespace
}  // namespace vlm_desktop::app
