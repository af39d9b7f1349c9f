// The system list, the list's filters and suggestions, and the search over
// every system.
#include "desktop/src/app/collection/system_list.h"

#include <thread>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "common/fs.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "platform/credentials.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using testing::ProgramFolder;
namespace fs = std::filesystem;

// Every test starts from three listed systems holding 3, 2 and 0 games, with one refresh already
// done, so the list and its totals are filled before the first line of the test body. The empty
// Zeta shows that a system without games is still listed.
struct Systems : ::testing::Test {
    Systems() {
        folder.add_system("Arcade", {"Pac-Man", "Galaga", "Ms. Pac-Man"});
        folder.add_system("Pinball", {"Attack from Mars", "Pacific Pinball"});
        folder.add_system("Zeta", {});
        refresh_system_list(app());
    }
    DesktopApp& app() { return folder.app; }
    std::vector<std::string> names() const { return folder.system_names(); }
    ProgramFolder folder;
};

TEST_F(Systems, ARescanFollowsTheSelectedDatabase) {
    EXPECT_EQ(app().total_games, 5u);
    app().selected_system = 1;  // Pinball
    // The order names Zeta twice and leaves Arcade out. A repeated name takes one place, its
    // first, and a system the order does not name follows the named ones, which gives Zeta,
    // Pinball, Arcade.
    app().config.systems_order = {"Zeta", "Pinball", "Zeta"};
    refresh_system_list(app());
    EXPECT_EQ(names(), (std::vector<std::string>{"Zeta", "Pinball", "Arcade"}));
    EXPECT_EQ(app().selected_system, 1u);
    EXPECT_EQ(app().system_game_counts[folder.system_path("Arcade").string()], 3u);
    // With Pinball's file gone, Arcade moves up to index 1. Keeping the old index would silently
    // select Arcade, so the selection becomes empty instead. The total falls to Zeta's 0 plus
    // Arcade's 3.
    fs::remove(folder.system_path("Pinball"));
    refresh_system_list(app());
    EXPECT_EQ(names(), (std::vector<std::string>{"Zeta", "Arcade"}));
    EXPECT_FALSE(app().selected_system);
    EXPECT_EQ(app().total_games, 3u);
}

TEST_F(Systems, AnAddedSystemBecomesCurrent) {
    const fs::path path = folder.add_system("New", {"One"});
    push_system_entry(app(), "New", "Consoles", path);
    // The new entry goes to the end of the list and its one game raises the total from 5 to 6.
    EXPECT_EQ(app().selected_system, app().systems.size() - 1);
    EXPECT_EQ(app().current_db_path, path.string());
    EXPECT_EQ(app().total_games, 6u);
    // The category is kept in the new system's own database, which is the open connection by now.
    EXPECT_EQ(db::get_app_state(*app().db, "category"), "Consoles");
    EXPECT_TRUE(fs::exists(folder.dir.path() / "velmora.json"));
}

TEST_F(Systems, AnAddedSystemKeepsTheTypedCredentialsProtected) {
    // A merge or a new database writes the settings at once: the scraper
    // credentials typed before go with them, protected, never empty.
    const vlm::platform::CredentialProtector protector(folder.dir.path() / "keys" / "credentials.key");
    // The app keeps only a pointer, so the protector must outlive each call that writes the
    // settings. The same object reads them back below, because the values need its key.
    app().services.credentials = &protector;
    app().config.scraper.tgdb_api_key = "tgdb-Qx7k";
    app().config.scraper.igdb_client_secret = "igdb-Qx7k";
    push_system_entry(app(), "New", "", folder.add_system("New", {"One"}));
    // Both secrets end in the same four characters, so one search covers them. A missing file
    // would read as empty text and pass that search; the comparisons after the load catch that
    // case.
    const std::string text = vlm::read_file(folder.dir.path() / "velmora.json").value_or("");
    EXPECT_EQ(text.find("Qx7k"), std::string::npos) << "credentials in clear:\n" << text;
    const auto loaded = config::load_config(folder.dir.path(), config::AppEnvironment{}, &protector);
    EXPECT_EQ(loaded.scraper.tgdb_api_key, "tgdb-Qx7k");
    EXPECT_EQ(loaded.scraper.igdb_client_secret, "igdb-Qx7k");
}

TEST_F(Systems, Suggestions) {
    load_listed_database(app(), folder.system_path("Arcade"));
    {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        exec(conn, "INSERT INTO genres (id, name) VALUES (7, 'Maze')");
        // Matches Pac-Man and Ms. Pac-Man but not Galaga, so the genre holds two of the three
        // games.
        exec(conn, "UPDATE games SET genre_id = 7 WHERE name LIKE '%Pac%'");
    }
    // The genre was added through another connection, so the app's list is read again before a
    // suggestion can be matched to id 7 by name.
    app().genre_list = db::list_genres(*app().db);
    app().search_suggestions = {"Publisher: ", "Genre: Nothing", "Genre: Maze", "Galaga"};
    app().search_input = "pac";
    app().suggestions_open = true;

    // No genre filter results, and the list holds all three games rather than the two that "pac"
    // would match.
    apply_search_suggestion(app(), 1);  // an unknown genre
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(app().game_list.size(), 3u);
    EXPECT_TRUE(app().search_suggestions.empty());
    EXPECT_FALSE(app().suggestions_open);

    // Applying a suggestion empties the list, so it is filled again before each further call.
    app().search_suggestions = {"Publisher: ", "Genre: Nothing", "Genre: Maze", "Galaga"};
    apply_search_suggestion(app(), 2);
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(app().filter.genre_id, 7);
    EXPECT_EQ(app().list_view, ListView::Category);
    EXPECT_EQ(app().list_category, "Maze");
    EXPECT_EQ(app().game_list.size(), 2u);

    app().search_suggestions = {"Publisher: ", "Genre: Nothing", "Genre: Maze", "Galaga"};
    // An empty value still counts as a filter: the field is set and the value is an empty string,
    // not absent. Choosing it also drops the genre from the step before and returns the view to
    // All.
    apply_search_suggestion(app(), 0);
    EXPECT_EQ(app().filter.link_field, "publisher");
    EXPECT_EQ(app().filter.link_value, "");
    EXPECT_FALSE(app().filter.genre_id);
    EXPECT_EQ(app().list_view, ListView::All);

    // The publisher filter is cleared by hand so that only the text narrows the next list.
    app().filter.link_field.reset();
    app().filter.link_value.reset();
    app().search_suggestions = {"Galaga"};
    apply_search_suggestion(app(), 0);
    poll_list_loader(app(), vlm::testing::kEventLimit);
    EXPECT_EQ(app().search_input, "Galaga");
    ASSERT_EQ(app().game_list.size(), 1u);
    EXPECT_EQ(app().game_list[0].name, "Galaga");

    app().search_suggestions = {"x"};
    // The index equals the size of the list. Nothing is applied, and the suggestion stays.
    apply_search_suggestion(app(), 1);  // out of range
    EXPECT_EQ(app().search_suggestions.size(), 1u);
}

TEST_F(Systems, SearchOverEverySystem) {
    std::atomic<bool> cancel{false};
    auto rows = search_all_systems("pac", app().systems, cancel);
    std::vector<std::string> found;
    for (const auto& r : rows) found.push_back(r.game_name + "/" + r.system_name);
    // Hits from different systems are merged into one order: names that begin with the text come
    // first, so Pacific Pinball stands ahead of Ms. Pac-Man.
    EXPECT_EQ(found, (std::vector<std::string>{"Pac-Man/Arcade", "Pacific Pinball/Pinball", "Ms. Pac-Man/Arcade"}));
    cancel = true;
    EXPECT_TRUE(search_all_systems("pac", app().systems, cancel).empty());
}

// Each system lists at most kSearchHitsPerSystem games, but the count of
// matches is the whole one: the screen can say how many were left out.
TEST_F(Systems, TheSearchOverEverySystemCountsEveryMatch) {
    std::vector<std::string> many;
    for (std::size_t i = 0; i < kSearchHitsPerSystem + 50; ++i) many.push_back("Pac Clone " + std::to_string(i));
    folder.add_system("Clones", many);
    refresh_system_list(app());
    std::atomic<bool> cancel{false};
    std::uint64_t matched = 0;
    const auto rows = search_all_systems("pac", app().systems, cancel, &matched);
    // The limit applies to each system separately: Clones is cut to it, while Arcade's two matches
    // and Pinball's one are added in full.
    EXPECT_EQ(rows.size(), kSearchHitsPerSystem + 3);
    EXPECT_EQ(matched, kSearchHitsPerSystem + 50 + 3);
    // The counter still holds the previous total, so this shows that a search overwrites it
    // instead of adding to it.
    search_all_systems("zzz", app().systems, cancel, &matched);
    EXPECT_EQ(matched, 0u);
}

TEST_F(Systems, TheSearchStartsFromThreeLetters) {
    app().global_search_mode = true;
    app().cross_system_results.resize(2);
    // Two stale rows, to show that a text too short to search still clears the earlier results.
    // The spaces around "pa" do not count towards the three letters.
    app().search_input = " pa ";
    start_all_systems_search(app());
    EXPECT_TRUE(app().cross_system_results.empty());
    EXPECT_FALSE(app().global_search_rx);
    app().search_input = "p\xC3\xA9";  // two letters in three bytes
    start_all_systems_search(app());
    EXPECT_FALSE(app().global_search_rx);

    app().search_input = "p\xC3\xA9z";
    start_all_systems_search(app());
    ASSERT_TRUE(app().global_search_rx);
    // Held here because the next start gives the app a flag of its own. Starting a search must
    // raise the flag of the one still running, so that its worker can stop.
    auto first = app().global_search_cancel;
    app().search_input = "galag";
    start_all_systems_search(app());
    EXPECT_TRUE(first->load());
    // Results reach the app only through polling, and the receiver is released once the search has
    // ended, which makes it the condition to wait for.
    vlm::testing::wait_until([&] {
        poll_global_search(app());
        return !app().global_search_rx;
    });
    ASSERT_EQ(app().cross_system_results.size(), 1u);
    EXPECT_EQ(app().cross_system_results[0].game_name, "Galaga");
    EXPECT_EQ(app().cross_system_selected, 0u);
}

}  // namespace
}  // namespace vlm_desktop::app
