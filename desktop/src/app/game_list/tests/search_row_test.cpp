// The search row's steps on a real system database: suggestions, the
// text-change steps, the check boxes, clearing, the badge and "+".
#include "desktop/src/app/game_list/search_row.h"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::ui {
namespace {

// Calls the steps behind the search row's controls and checks the DesktopApp state they leave,
// without drawing anything. Suggestions are tested on bare rows through suggestions_for, the other
// steps through the SearchRow fixture on a temporary database file. Lists, all-systems results and
// suggestions arrive from jobs, so a test changes the state, calls the step and then polls until
// the job's handle in the app is empty. The badge tests at the end set counts and colours directly
// and need no job.
db::GameListRow row(std::string name, std::optional<std::string> publisher = {}) {
    db::GameListRow r;
    r.name = std::move(name);
    r.publisher = std::move(publisher);
    return r;
}

// The suggestions the search field offers for `text` typed over the
// listed `rows`, as the job worked out after the key gives them.
std::vector<std::string> suggestions_for(std::string text, const std::vector<db::GameListRow>& rows,
                                         std::vector<db::GenreEntry> genres) {
    app::DesktopApp app;
    app.game_list = rows;
    app.genre_list = std::move(genres);
    app.search_input = std::move(text);
    // Reads search_input, so the text has to be in place before the call.
    search_text_changed(app, app::Clock::now());
    // The answer reaches the app only through a poll. An empty suggestions_rx means that it was
    // taken or that no job was started, so a text without a job ends the wait at once.
    vlm::testing::wait_until([&] {
        poll_search_suggestions(app, std::chrono::milliseconds(10));
        return !app.suggestions_rx;
    });
    return app.search_suggestions;
}

TEST(SearchSuggestions, OrderCapAndTheWalksEnd) {
    std::vector<db::GameListRow> rows = {
        row("Super Galaga"),        row("Galaga", "Namco"),   row("Galaxian", "Namco"), row("Galaga"),
        row("Mega Gal", "Galoob"),  row("Gals Panic", "Kaneko"), row("Galivan", "Nichibutsu"),
        row("Gal 8", "GalCorp"),    row("Gal 9", "GalSoft"),  row("Gal 10", "LateGal"),
    };
    const std::vector<db::GenreEntry> genres = {{1, "Maze", {}}, {2, "Galactic Shooter", {}}, {3, "Gal A", {}},
                                                {4, "Gal B", {}}, {5, "Gal C", {}}};
    // Eight distinct names stop the walk before "Gal 10"; its publisher is
    // never seen. Prefix hits come before contains hits; the duplicate
    // "Galaga" counts once.
    auto got = suggestions_for("Gal", rows, genres);
    // Six prefix hits and two contains hits make eight and fill the list, so publishers that match
    // as well, such as Galoob, and the matching genres get no place.
    EXPECT_EQ(got, (std::vector<std::string>{"Galaga", "Galaxian", "Gals Panic", "Galivan", "Gal 8", "Gal 9",
                                             "Super Galaga", "Mega Gal"}));
    // With few names the publishers and genres fill the rest, three each.
    const std::vector<db::GameListRow> few = {row("Pac-Man", "Namco"), row("Pac-Land", "Namco"),
                                              row("Dig Dug", "Namco Pac Division")};
    // "Space" is a hit because it contains "pac"; it stands behind "Pacifist", which begins with
    // it.
    const std::vector<db::GenreEntry> pac_genres = {{1, "Pacifist", {}}, {2, "Space", {}}};
    EXPECT_EQ(suggestions_for("pac", few, pac_genres),
              (std::vector<std::string>{"Pac-Man", "Pac-Land", "Publisher: Namco Pac Division", "Genre: Pacifist",
                                        "Genre: Space"}));
    // Without rows only genres are left: "Maze" does not match, and "Gal C" would be the fourth
    // hit, one over the limit of three.
    EXPECT_EQ(suggestions_for("gal", {}, genres),
              (std::vector<std::string>{"Genre: Galactic Shooter", "Genre: Gal A", "Genre: Gal B"}));
}

// A system of 120 games, 3 of them named "Pac…" and one "Éclair", open as
// the current one.
struct SearchRow : ::testing::Test {
    // Declared before app and therefore destroyed after it, so the directory object outlives the
    // database the app holds open.
    db::testing::TempDir dir;
    app::DesktopApp app;
    // One fixed time for every key, so that the stored time of the last change can be compared
    // exactly.
    const app::Clock::time_point now = app::Clock::now();

    SearchRow() {
        app.program_dir = dir.path();
        const std::string path = dir.file("Arcade.sqlite");
        auto opened = db::open_system_db(path);
        // A constructor cannot use the ASSERT macros, as they return from the function.
        EXPECT_TRUE(opened);
        // One transaction for the 120 inserts spares SQLite a commit for each row.
        db::testing::exec(opened->conn(), "BEGIN");
        for (int i = 0; i < 116; ++i)
            db::testing::exec(opened->conn(), "INSERT INTO games (name) VALUES ('Game " + std::to_string(i) + "')");
        // The literal is split after the two bytes of "É" because a hex escape takes every hex
        // digit that follows, and the "c" of "clair" is one.
        for (const char* name : {"Pac-Man", "Pac-Land", "Pacmania", "\xC3\x89" "clair"})
            db::testing::exec(opened->conn(), std::string("INSERT INTO games (name) VALUES ('") + name + "')");
        db::testing::exec(opened->conn(), "COMMIT");
        opened->close();
        app.systems.push_back({"Arcade", path, std::nullopt});
        app.selected_system = 0;
        // The rows must be in game_list when this returns, as TextChangeSteps counts them before
        // any poll.
        app::load_database(app, path);
    }
    // One step can start several jobs, so it polls the three kinds together and stops when none is
    // left. A job still open here could deliver its answer in the middle of a later check.
    void wait_for_list() {
        vlm::testing::wait_until([&] {
            app::poll_list_loader(app);
            app::poll_global_search(app);
            poll_search_suggestions(app);
            return !app.list_loader && !app.global_search_rx && !app.suggestions_rx;
        });
    }
    // Stands for a key press followed by enough frames for its jobs to end. A test that looks at
    // the state in between calls search_text_changed itself.
    void type(std::string text) {
        app.search_input = std::move(text);
        search_text_changed(app, now);
        wait_for_list();
    }
};

TEST_F(SearchRow, TextChangeSteps) {
    ASSERT_EQ(app.game_list.size(), 120u);
    // The cases run in order on one app and build on each other: "pac" leaves 3 rows, "pa" must
    // bring back 120, and "p" then has to keep them.
    struct Case {
        const char* name;
        std::string text;
        bool global = false, fuzzy = false;
        std::size_t rows;
        bool too_short, pending, suggestions;
    } cases[] = {
        {"three letters filter at once", "pac", false, false, 3, false, false, true},
        {"cut to two letters: the whole list again", "pa", false, false, 120, true, false, true},
        {"one letter leaves the list alone", "p", false, false, 120, true, false, false},
        {"a one-byte lower case offers nothing", "P", false, false, 120, true, false, false},
        {"a two-byte lower case letter is enough for suggestions", "\xC3\x89", false, false, 120, true, false, true},
        {"fuzzy waits for the pause", "pacm", false, true, 120, false, true, true},
        {"all systems offers no suggestions", "pac", true, false, 120, false, false, false},
        {"empty text: the full list", "", false, false, 120, false, false, false},
    };
    for (const auto& c : cases) {
        app.global_search_mode = c.global;
        app.fuzzy_search = c.fuzzy;
        // The fuzzy case leaves this true; without the reset the next case could not show that its
        // own step asks for no delayed reload.
        app.search_reload_pending = false;
        type(c.text);
        EXPECT_EQ(app.game_list.size(), c.rows) << c.name;
        EXPECT_EQ(app.search_too_short, c.too_short) << c.name;
        EXPECT_EQ(app.search_reload_pending, c.pending) << c.name;
        EXPECT_EQ(!app.search_suggestions.empty(), c.suggestions) << c.name;
        EXPECT_EQ(app.suggestions_open, c.suggestions) << c.name;
        EXPECT_FALSE(app.suggestion_cursor) << c.name;
    }
    EXPECT_EQ(app.search_changed_at, now);

    // The all-systems search runs and its answer fills the results.
    app.global_search_mode = true;
    app.fuzzy_search = false;
    type("land");
    ASSERT_EQ(app.cross_system_results.size(), 1u);
    EXPECT_EQ(app.cross_system_results[0].game_name, "Pac-Land");
    // Two letters are too short for a search, so the one result of "land" has to go although no
    // new answer replaces it.
    type("la");
    EXPECT_TRUE(app.cross_system_results.empty()) << "a text cut short leaves no old results";
    type("");
    EXPECT_TRUE(app.cross_system_results.empty());
}

// The suggestions are worked out on a job: the key's step returns with
// the old ones still shown, a later frame takes the new ones, and a newer
// text's job wins over an older one still under way.
TEST_F(SearchRow, SuggestionsComeFromAJobAndTheNewestTextWins) {
    app.search_input = "pac";
    search_text_changed(app, now);
    ASSERT_TRUE(app.suggestions_rx);
    EXPECT_TRUE(app.search_suggestions.empty()) << "nothing was worked out in the key's step";
    // No poll has run since "pac", so its answer cannot have been taken yet. Only "Éclair"
    // contains "clai", so a name with "Pac" in the list would come from the older job.
    app.search_input = "clai";
    search_text_changed(app, now);
    wait_for_list();
    EXPECT_EQ(app.search_suggestions, (std::vector<std::string>{"\xC3\x89" "clair"}));
    EXPECT_TRUE(app.suggestions_open);

    type("p");
    EXPECT_TRUE(app.search_suggestions.empty());
    EXPECT_FALSE(app.suggestions_rx);
}

TEST_F(SearchRow, CheckBoxesAndClear) {
    // Set directly, as a field filter is in force with an empty search text.
    app.filter.link_field = "developer";
    app.filter.link_value = "Namco";
    EXPECT_FALSE(search_row_shows_check_boxes(app)) << "a field filter hides the check boxes";
    EXPECT_TRUE(search_row_shows_clear(app)) << "and shows Clear with an empty text";
    type("pac");
    EXPECT_FALSE(app.filter.link_field) << "typing ends the field filter";
    EXPECT_TRUE(search_row_shows_check_boxes(app));

    app.global_search_mode = true;
    app.suggestions_open = true;
    // The caller changes the flag first and the step acts on the new value, here by searching for
    // the "pac" still in the field.
    all_systems_toggled(app);
    EXPECT_FALSE(app.suggestions_open);
    wait_for_list();
    EXPECT_EQ(app.cross_system_results.size(), 3u);
    app.global_search_mode = false;
    all_systems_toggled(app);
    // Checked before the wait: leaving the mode drops the results at once, while the filtered list
    // of 3 comes later from its job.
    EXPECT_TRUE(app.cross_system_results.empty());
    wait_for_list();
    EXPECT_EQ(app.game_list.size(), 3u);

    // Puts a value other than the default into each field checked below, so that a reset left out
    // would show.
    app.filter.genre_id = 4;
    app.filter.favorites_only = true;
    app.list_view = app::ListView::GlobalFavorites;
    app.search_too_short = true;
    clear_search_filter(app);
    EXPECT_TRUE(app.search_input.empty());
    EXPECT_FALSE(app.filter.genre_id);
    EXPECT_FALSE(app.filter.favorites_only);
    EXPECT_FALSE(app.search_too_short);
    EXPECT_EQ(app.list_view, app::ListView::All);
    wait_for_list();
    EXPECT_EQ(app.game_list.size(), 120u);
    EXPECT_FALSE(search_row_shows_clear(app));
}

// A reload that a click asks for runs on the list thread: the click's step
// returns with the list job running and the old rows still shown (the
// frame is not held up by the query), and a later frame's poll takes the
// new rows.
TEST_F(SearchRow, ClickedReloadsRunOnTheListThread) {
    // The preparation is kept apart from the click so that the shown rows can be copied between
    // the two. The count is the one after the reload: 1 for the suggestion "Pac-Land", 0 for the
    // publisher "Nobody", since the fixture stores names and no publishers.
    struct Case {
        const char* name;
        std::function<void()> before, click;
        std::size_t rows;
    } cases[] = {
        {"Clear", [] {}, [&] { clear_search_filter(app); }, 120},
        {"All systems off",
         [&] {
             // Enters the mode and lets its search end first, so that the job seen after the click
             // belongs to the click.
             app.global_search_mode = true;
             all_systems_toggled(app);
             wait_for_list();
         },
         [&] {
             app.global_search_mode = false;
             all_systems_toggled(app);
         },
         3},
        {"Fuzzy on", [] {}, [&] {
             app.fuzzy_search = true;
             fuzzy_toggled(app);
         },
         3},
        {"a suggestion", [&] { app.search_suggestions = {"Pac-Land"}; },
         [&] { app::apply_search_suggestion(app, 0); }, 1},
        {"a detail link", [] {}, [&] { app::apply_field_filter(app, "publisher", "Nobody"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before type(): with fuzzy search left on by an earlier case, "pac" would wait
        // for the pause instead of loading its 3 rows.
        app.global_search_mode = false;
        app.fuzzy_search = false;
        type("");
        type("pac");
        c.before();
        // A copy, since the list itself is replaced when the answer is taken.
        const std::vector<db::GameListRow> shown = app.game_list.to_vector();
        c.click();
        ASSERT_TRUE(app.list_loader) << "the query runs on the list thread";
        EXPECT_EQ(app.game_list, shown) << "the rows change only when the answer comes";
        // A single poll with a time limit does the waiting here, so the loader has to be gone
        // right after it.
        app::poll_list_loader(app, vlm::testing::kEventLimit);
        EXPECT_FALSE(app.list_loader);
        EXPECT_EQ(app.game_list.size(), c.rows);
        // Removes a filter the click may have set, so that the next case's rows depend on the text
        // alone.
        app.filter.link_field.reset();
        app.filter.link_value.reset();
        app.filter.genre_id.reset();
        app.list_view = app::ListView::All;
    }
}

TEST_F(SearchRow, BadgeAndNewGameButton) {
    const UiTexts& en = ui_texts(1);
    // The badge gives one number while the shown and total counts agree, and both once a filter
    // makes them differ, as with 3 of 120.
    EXPECT_EQ(game_count_text(game_count_numbers(app), en), "120 games");
    type("pac");
    EXPECT_EQ(game_count_text(game_count_numbers(app), en), "3 / 120 games");
    EXPECT_EQ(game_count_text({1, 1}, en), "1 game");
    EXPECT_EQ(game_count_text({0, 0}, en), "0 games");

    EXPECT_TRUE(new_game_button_reacts(app));
    app.show_settings = true;
    EXPECT_FALSE(new_game_button_reacts(app)) << "a window is open";
    app.show_settings = false;
    app.db.reset();
    EXPECT_FALSE(new_game_button_reacts(app)) << "no database";
    EXPECT_EQ(game_count_numbers(app).total, 0u);

    app.new_game_name = "old";
    app.new_game_error = "old error";
    // Opening does not repeat the button's check: the dialog comes up although the database was
    // dropped above. It must clear what an earlier use left, or the old name and error would show
    // again.
    open_new_game_dialog(app);
    EXPECT_TRUE(app.show_add_game);
    EXPECT_TRUE(app.new_game_name.empty());
    EXPECT_TRUE(app.new_game_error.empty());
}

// The all-systems badge counts every match, and a line says when the
// per-system cap left some out.
TEST(SearchRowBadge, AllSystemsCountsEveryMatchAndSaysWhenSomeAreLeftOut) {
    const UiTexts& en = ui_texts(1);
    app::DesktopApp app;
    app.global_search_mode = true;
    app.search_input = "pac";
    // Empty entries will do, as the badge uses just the number of results; the matched count
    // stands for what the search found before the cap.
    app.cross_system_results.resize(7524);
    app.cross_system_matched = 13642;
    EXPECT_EQ(game_count_text(game_count_numbers(app), en), "7524 / 13642 games");
    EXPECT_EQ(all_systems_cap_notice(app, en), "At most 200 games per system are listed");
    app.cross_system_matched = 7524;
    EXPECT_EQ(game_count_text(game_count_numbers(app), en), "7524 games");
    EXPECT_FALSE(all_systems_cap_notice(app, en));
    app.global_search_mode = false;
    // The same numbers gave a notice above, so its absence now comes from the mode alone.
    app.cross_system_matched = 13642;
    EXPECT_FALSE(all_systems_cap_notice(app, en)) << "only the all-systems search is capped";
}

TEST(SearchRowBadge, DarkTextOnALightAccent) {
    // The figure is 0 × 299 + 177 × 587 + 150 × 114 = 103899 + 17100 = 120999, still light text.
    // One step more red adds 299, giving 121298, which is past the limit.
    EXPECT_FALSE(badge_wants_dark_text({0, 177, 150, 255})) << "exactly 120999";
    EXPECT_TRUE(badge_wants_dark_text({1, 177, 150, 255}));
    EXPECT_TRUE(badge_wants_dark_text({255, 255, 255, 255}));
    const BadgeLook look = game_count_badge_look(theme_palette(0));
    const Rgba accent = theme_palette(0)[PaletteSlot::progress_fill];
    // The lighter top is held at 255 and the darker outline at 0: a red of 230 gives 255 and not
    // 270, and a green of 20 gives 0 and not -10, which would wrap in a byte.
    EXPECT_EQ(look.top.r, std::min(255, accent.r + 40));
    EXPECT_EQ(look.outline.g, std::max(0, accent.g - 30));
}

}  // namespace
}  // namespace vlm_desktop::ui
