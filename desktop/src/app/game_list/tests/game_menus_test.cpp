// The game list's right-click menus (what each row asks the main window
// for, the scrape rows' enabling, the rows drawn and clicked on a headless
// toolkit) and the deletion of the marked games on a real database.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/app/testing/state_db.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using db::testing::TempDir;

// A program folder with one system database holding games 1..4 (game 2
// with genre 20) as the current system.
struct MenuFixture : ::testing::Test {
    // Declared before the app, so it is destroyed after it: the database connection held in app
    // closes while the folder object still exists.
    TempDir dir;
    app::DesktopApp app;
    // One string serves as the file to open, the system's entry in the list and the key into
    // system_game_counts, so comparisons against it need the same spelling.
    std::string db_path;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "Databases");
        app.program_dir = dir.path();
        db_path = (dir.path() / "Databases" / "Arcade.sqlite").string();
        // This result is a temporary and is gone before the next call, so the connection kept in
        // app belongs to a database that has been opened once already.
        ASSERT_TRUE(db::open_system_db(db_path));
        auto opened = db::open_system_db(db_path);
        ASSERT_TRUE(opened);
        app.db = std::move(*opened);
        // The rows go in before the list is read below, so app.game_list starts with the same four
        // games. Game 2 alone has a genre, which lets a test tell a preset genre from an empty
        // one.
        db::testing::exec(app.db->conn(), R"(
            INSERT INTO genres (id, name) VALUES (20, 'Shooter');
            INSERT INTO games (id, name, genre_id) VALUES (1, 'Pac', NULL), (2, 'Galaga', 20), (3, 'Qix', NULL),
                                                          (4, 'Joust', NULL);)");
        app.current_db_path = db_path;
        app.systems.push_back({"Arcade", db_path, std::string("Consolas")});
        // An index into app.systems, not an id: 0 is the entry pushed just above.
        app.selected_system = 0;
        app.game_list = *db::get_game_list(*app.db, app.filter);
    }
    // Counts through the fixture's own connection, so it sees what a worker has committed through
    // another one. It needs app.db to be open.
    long long games_left() { return db::testing::scalar(app.db->conn(), "SELECT COUNT(*) FROM games"); }
};

using GameMenus = MenuFixture;

// Each case sets up all the menus again, applies one row for game 2 and then looks only at the
// fields that row fills. The dialogs themselves are not drawn here.
TEST_F(GameMenus, GameMenuRowsFillTheirRequests) {
    struct Case {
        const char* name;
        GameMenuEntry entry;
        std::function<void(const app::DesktopApp&)> check;
    };
    const Case cases[] = {
        {"rename takes the row's name", GameMenuEntry::rename,
         [](const app::DesktopApp& a) {
             EXPECT_EQ(a.rename_game_target, 2);
             EXPECT_EQ(a.rename_game_buffer, "Galaga");
             EXPECT_TRUE(a.rename_game_error.empty());
         }},
        {"assign genre starts from the game's genre and closes both menus", GameMenuEntry::assign_genre,
         [](const app::DesktopApp& a) {
             EXPECT_EQ(a.genre_assign_targets, std::vector<std::int64_t>{2});
             // Both values come from game 2's genre_id, 20: one is the choice the user may change,
             // the other the genre the game has now.
             EXPECT_EQ(a.genre_assign_choice, 20);
             EXPECT_EQ(a.genre_assign_current, 20);
             EXPECT_FALSE(a.selection_menu);
             EXPECT_FALSE(a.system_menu);
             EXPECT_FALSE(a.system_multi_menu);
         }},
        {"move replaces the marks with the clicked game", GameMenuEntry::move_to_new_system,
         [](const app::DesktopApp& a) {
             // The marks were 1 and 3 before the click. The move works on selected_ids, so the
             // clicked game has to take their place.
             EXPECT_EQ(a.selected_ids, (std::set<std::int64_t>{2}));
             EXPECT_TRUE(a.show_move_games);
             // The category is that of the current system, set in SetUp, while the name starts
             // empty.
             EXPECT_EQ(a.new_system_category, "Consolas");
             EXPECT_TRUE(a.new_system_name.empty());
         }},
        {"scrape asks for the game in the current system", GameMenuEntry::scrape,
         [this](const app::DesktopApp& a) {
             EXPECT_EQ(a.scrape_target, db_path);
             EXPECT_EQ(a.scrape_selection, (std::set<std::int64_t>{2}));
         }},
        {"delete asks the single-game confirmation", GameMenuEntry::delete_game,
         [](const app::DesktopApp& a) {
             EXPECT_EQ(a.delete_game_target, 2);
             EXPECT_FALSE(a.show_delete_selected_games);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The marks leave out game 2, the clicked one, so a row that wrongly acted on the marks
        // would give 1 and 3 and fail.
        app.selected_ids = {1, 3};
        app.game_menu = std::pair{std::int64_t{2}, Point{10, 10}};
        // The other menus are opened too, because the genre case checks that they get closed. The
        // positions have no bearing on the result.
        app.selection_menu = Point{5, 5};
        app.system_menu = std::pair{std::size_t{0}, Point{1, 1}};
        app.system_multi_menu = Point{1, 1};
        apply_game_menu_entry(app, 2, c.entry);
        EXPECT_FALSE(app.game_menu) << "every row closes the menu";
        c.check(app);
        // The requests are cleared after each case, so that a later one cannot pass on what an
        // earlier one left behind.
        app.rename_game_target.reset();
        app.genre_assign_targets.reset();
        app.show_move_games = false;
        app.scrape_target.reset();
        app.scrape_selection.reset();
        app.delete_game_target.reset();
    }
}

// The counterpart for the marked games: no id is passed in, so every row has to take its games
// from selected_ids.
TEST_F(GameMenus, SelectionMenuRowsActOnTheMarks) {
    struct Case {
        const char* name;
        SelectionMenuEntry entry;
        std::function<void(const app::DesktopApp&)> check;
    };
    const Case cases[] = {
        {"assign genre for every mark, nothing preselected", SelectionMenuEntry::assign_genre,
         [](const app::DesktopApp& a) {
             // The targets come in ascending order because selected_ids is a std::set.
             EXPECT_EQ(a.genre_assign_targets, (std::vector<std::int64_t>{1, 3}));
             EXPECT_FALSE(a.genre_assign_choice);
             EXPECT_FALSE(a.game_menu);
         }},
        {"move keeps the marks", SelectionMenuEntry::move_to_new_system,
         [](const app::DesktopApp& a) {
             EXPECT_TRUE(a.show_move_games);
             // Unlike the move row of the game menu, this one leaves the marks as they are.
             EXPECT_EQ(a.selected_ids, (std::set<std::int64_t>{1, 3}));
         }},
        {"scrape the marks", SelectionMenuEntry::scrape_selected,
         [](const app::DesktopApp& a) { EXPECT_EQ(a.scrape_selection, (std::set<std::int64_t>{1, 3})); }},
        {"clean database opens with no status", SelectionMenuEntry::clean_database,
         [](const app::DesktopApp& a) {
             EXPECT_TRUE(a.show_clean_database);
             EXPECT_TRUE(a.clean_database_status.empty());
         }},
        {"delete opens the question", SelectionMenuEntry::delete_selected,
         [](const app::DesktopApp& a) { EXPECT_TRUE(a.show_delete_selected_games); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.selected_ids = {1, 3};
        app.selection_menu = Point{5, 5};
        app.game_menu = std::pair{std::int64_t{2}, Point{10, 10}};
        // Leftover text from an earlier cleaning, so that the empty status in the clean database
        // case proves it was cleared.
        app.clean_database_status = "old";
        apply_selection_menu_entry(app, c.entry);
        EXPECT_FALSE(app.selection_menu);
        c.check(app);
        app.genre_assign_targets.reset();
        app.show_move_games = app.show_clean_database = app.show_delete_selected_games = false;
        app.scrape_selection.reset();
    }
}

// Breaks one condition at a time and restores it before the next, so each refusal has a single
// cause.
TEST_F(GameMenus, ScrapeRowsNeedAnOpenDatabaseAndNoRunningScrape) {
    EXPECT_TRUE(menu_scrape_enabled(app));
    app.scrape_running = true;
    EXPECT_FALSE(menu_scrape_enabled(app)) << "a scrape batch runs";
    // Applying the entry directly goes past the disabled row, which shows that the handler checks
    // the condition again itself.
    apply_game_menu_entry(app, 2, GameMenuEntry::scrape);
    EXPECT_FALSE(app.scrape_target);
    app.scrape_running = false;
    // The list holds one system, so index 5 is set but points past its end.
    app.selected_system = 5;
    EXPECT_FALSE(menu_scrape_enabled(app)) << "selection past the list";
    app.selected_system = 0;
    // This comes last because the connection is not opened again, and games_left() cannot be used
    // after it.
    app.db.reset();
    EXPECT_FALSE(menu_scrape_enabled(app)) << "no database";
    app.selected_ids = {1};
    apply_selection_menu_entry(app, SelectionMenuEntry::scrape_selected);
    EXPECT_FALSE(app.scrape_selection);
}

// Id 99 is not among games 1 to 4. The request is still made with that id, only without a name or
// genre to start from.
TEST_F(GameMenus, GoneGameStillOpensRenameEmptyAndGenreWithoutPreset) {
    apply_game_menu_entry(app, 99, GameMenuEntry::rename);
    EXPECT_EQ(app.rename_game_target, 99);
    EXPECT_EQ(app.rename_game_buffer, "");
    apply_game_menu_entry(app, 99, GameMenuEntry::assign_genre);
    EXPECT_EQ(app.genre_assign_targets, std::vector<std::int64_t>{99});
    EXPECT_FALSE(app.genre_assign_choice);
}

// The rows drawn in a window: a click on the disabled scrape row does
// nothing and leaves the menu open; a click on "Rename" acts.
TEST_F(GameMenus, DrawnRowsReactUnlessDisabled) {
    // Has to exist before the first ImGui call below, and lives until the test ends.
    HeadlessGuiContext gui;
    app.scrape_running = true;
    app.game_menu = std::pair{std::int64_t{2}, Point{0, 0}};
    // Rows: rename at 0..28, separator 5, genre, move, scrape (each 28 + 1 spacing).
    const float rename_y = 14, scrape_y = 28 + 1 + 5 + 1 + 2 * 29 + 14;
    // One whole frame: the input is observed before the frame begins, and the menu is drawn only
    // while app.game_menu is set, so a closed menu leaves an empty window.
    auto frame = [&](FrameInput& in) {
        gui.gui->observe(in);
        gui.gui->begin_frame(in);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kGameMenuWidth, 300));
        // Without padding the first row starts at y 0, which the click positions rely on.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
        if (app.game_menu) game_context_menu(app, ui_texts(1), app.game_menu->first);
        ImGui::End();
        ImGui::PopStyleVar();
        gui.gui->end_frame(1.0 / 60);
    };
    // Move, press and release each get a frame of their own, so the pointer is already over the
    // row when the button goes down.
    auto click = [&](float y) {
        FrameInput move, press, release;
        push_pointer_move(move, 40, y);
        push_pointer_button(press, 1, true, 40, y);
        push_pointer_button(release, 1, false, 40, y);
        frame(move);
        frame(press);
        frame(release);
    };
    // The scrape row starts at 28 + 1 + 5 + 1 + 2 * 29 = 93 and is 28 high, so the click at 107
    // hits its middle.
    click(scrape_y);
    EXPECT_FALSE(app.scrape_target);
    EXPECT_TRUE(app.game_menu) << "a disabled row does not close the menu";
    click(rename_y);
    EXPECT_EQ(app.rename_game_target, 2);
    EXPECT_FALSE(app.game_menu);
}

using MultiDelete = MenuFixture;

TEST_F(MultiDelete, DeletesMarkedGamesTheirFavouritesAndTheSelection) {
    // Games 1 and 3 become favourites but only game 1 is marked, so one favourite has to go and
    // the other has to stay.
    ASSERT_TRUE(app::set_global_favorite(dir.path(), 1, "Pac", "Arcade", db_path, true));
    ASSERT_TRUE(app::set_global_favorite(dir.path(), 3, "Qix", "Arcade", db_path, true));
    app.selected_ids = {1, 2};
    // The selected game is itself marked, so its selection and detail must be dropped with it.
    app.selected_game = 2;
    app.show_delete_selected_games = true;
    vlm::log::ScopedCapture log;
    {
        // The worker deletes and counts; the frame that sees its end opens
        // no database.
        db::testing::OpensOnThisThread opens;
        // Only starts the deletion; the results can be checked once finish_games_write has seen
        // the worker's end.
        delete_selected_games(app, ui_texts(1));
        app::finish_games_write(app);  // the games go on a worker
        // The opens are recorded for this thread alone, so an empty list means that the database
        // was opened elsewhere.
        EXPECT_EQ(opens.paths(), std::vector<std::string>{});
    }
    // Without this wait app.game_list could still hold the four old rows when its size is checked.
    app::poll_list_loader(app, vlm::testing::kEventLimit);  // the rows come from the list thread

    EXPECT_EQ(games_left(), 2);
    EXPECT_EQ(app.game_list.size(), 2u) << "the list is read again";
    EXPECT_FALSE(app.selected_game);
    EXPECT_FALSE(app.detail);
    EXPECT_TRUE(app.selected_ids.empty());
    EXPECT_FALSE(app.show_delete_selected_games);
    EXPECT_TRUE(log.sink().contains("[multi-delete] 2 juegos eliminados"));
    // Favourites live in the state database of the program folder, apart from the system's games,
    // so they are checked through a second connection.
    auto state = app::open_state_db(dir.path());
    ASSERT_TRUE(state);
    EXPECT_EQ(db::testing::scalar(*state, "SELECT COUNT(*) FROM favorites WHERE game_id = 1"), 0);
    EXPECT_EQ(db::testing::scalar(*state, "SELECT COUNT(*) FROM favorites WHERE game_id = 3"), 1);
    // The count is refreshed under the system's path: four games less two deleted.
    EXPECT_EQ(app.system_game_counts[db_path], 2u);
}

// Games 3 and 4 go while game 1 is selected, so the selection must outlast the write.
TEST_F(MultiDelete, KeepsTheSelectedGameWhenItWasNotMarked) {
    app.selected_ids = {3, 4};
    app.selected_game = 1;
    delete_selected_games(app, ui_texts(1));
    app::finish_games_write(app);
    EXPECT_EQ(games_left(), 2);
    EXPECT_EQ(app.selected_game, 1);
}

// The deletion reads the marks as they were at the click, on its own
// thread; marks changed meanwhile (the same count, the same first and last)
// keep the ones whose games are still there.
TEST_F(MultiDelete, MarksChangedWhileTheDeletionRunsKeepThoseNotDeleted) {
    app.selected_ids = {1, 2, 4};
    delete_selected_games(app, ui_texts(1));
    // The marks have to change before the write is finished, or the test would not cover the
    // overlap.
    ASSERT_TRUE(app::games_write_running(app));
    // The marks go from {1, 2, 4} to {1, 3, 4}: still three, still from 1 to 4. Comparing only
    // size and ends would take them for unchanged. Games 1, 2 and 4 are deleted, so mark 3 alone
    // remains.
    app.selected_ids.erase(2);
    app.selected_ids.insert(3);
    app::finish_games_write(app);
    EXPECT_EQ(games_left(), 1);
    EXPECT_EQ(app.selected_ids, (std::set<std::int64_t>{3}));
}

// Confirmed while the last write is still ending, the deletion is kept for
// the frame after that write instead of the click doing nothing.
TEST_F(MultiDelete, ConfirmedWhileAnotherWriteEndsItIsKeptForAfterIt) {
    app.selected_ids = {1};
    delete_selected_games(app, ui_texts(1));
    ASSERT_TRUE(app::games_write_running(app));
    app.selected_ids = {2};
    app.show_delete_selected_games = true;
    // The first write has not been finished on this thread, so this call only sets the flag and
    // closes the question.
    delete_selected_games(app, ui_texts(1));
    EXPECT_TRUE(app.delete_after_games_write);
    EXPECT_FALSE(app.show_delete_selected_games);
    app::finish_games_write(app);
    // finish_games_write does not start the kept deletion: game 1 is gone, and game 2 is still
    // there and still marked.
    EXPECT_EQ(games_left(), 3) << "the first write alone has run";
    EXPECT_EQ(app.selected_ids, (std::set<std::int64_t>{2}));
}

// Two refusals in turn: no marks with a system selected, then a mark with no system selected.
// Neither starts a write, so the count can be read at once.
TEST_F(MultiDelete, NothingMarkedLeavesTheDialogOpen) {
    app.show_delete_selected_games = true;
    delete_selected_games(app, ui_texts(1));
    EXPECT_TRUE(app.show_delete_selected_games);
    app.selected_ids = {1};
    app.selected_system.reset();
    delete_selected_games(app, ui_texts(1));
    EXPECT_TRUE(app.show_delete_selected_games);
    EXPECT_EQ(games_left(), 4);
}

// A database that cannot be opened or refuses the deletion: one error
// line, nothing deleted, the marks kept and the reason in the status line.
TEST_F(MultiDelete, FailureKeepsTheMarksAndSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(MenuFixture&)> arrange;
        const char* log_line;
    };
    const Case cases[] = {
        {"open fails",
         [](MenuFixture& f) { f.app.systems[0].db_path = f.dir.path() / "missing" / "folder" / "Arcade.sqlite"; },
         "[multi-delete] No se pudo abrir BD:"},
        {"delete refused",
         [](MenuFixture& f) {
             // Puts back the path that the case before replaced, so that this time the open
             // succeeds and the deletion itself fails.
             f.app.systems[0].db_path = f.db_path;
             // The trigger is stored in the database file, so it also stops a deletion made
             // through another connection. RAISE(ABORT) makes the DELETE statement fail with the
             // given text.
             db::testing::exec(f.app.db->conn(),
                               "CREATE TRIGGER keep BEFORE DELETE ON games BEGIN SELECT RAISE(ABORT, 'kept'); END;");
         },
         "[multi-delete] Error:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        app.selected_ids = {1, 2};
        app.selected_game = 1;
        app.show_delete_selected_games = true;
        // Cleared so that the message checked below cannot come from the case before.
        app.status_message.clear();
        // A new capture for each case, so the count of error lines starts at zero.
        vlm::log::ScopedCapture log;
        delete_selected_games(app, ui_texts(1));
        app::finish_games_write(app);
        // The fixture's own connection still points to the good file, so the games can be counted
        // even when the system's path is broken.
        EXPECT_EQ(games_left(), 4);
        EXPECT_EQ(app.selected_ids, (std::set<std::int64_t>{1, 2}));
        EXPECT_EQ(app.selected_game, 1);
        EXPECT_FALSE(app.show_delete_selected_games);
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the reason after it open.
        EXPECT_EQ(app.status_message.rfind("Error deleting games: ", 0), 0u) << app.status_message;
        std::size_t errors = 0;
        for (const auto& e : log.sink().events())
            if (e.level == vlm::log::Level::Error) ++errors;
        EXPECT_EQ(errors, 1u);
        EXPECT_TRUE(log.sink().contains(c.log_line));
    }
}

// Every entry of the game and selection menus fits its row in the six
// languages ("Déplacer vers un nouveau système" was cut): its label, drawn
// at 12.5 points 30 points into the row, ends before the row does.
TEST(GameMenuTexts, EveryLabelFitsItsRowInEveryLanguage) {
    // This test needs no window or frame, only a context that owns the font atlas. Both ways out
    // destroy it.
    ImGuiContext* context = ImGui::CreateContext();
    ImFont* font = nullptr;
    for (auto candidate : ui_font_candidates()) {
        const std::string path(candidate);
        // The file is probed first because AddFontFromFileTTF asserts on one it cannot open. The
        // first candidate that opens is used.
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 15.4f, nullptr, ui_glyph_ranges().data());
            break;
        }
    }
    if (!font) {
        ImGui::DestroyContext(context);
        GTEST_SKIP() << "no interface font";
    }
    // Glyph widths are known only once the atlas is built, so this has to come before any
    // measuring.
    ImGui::GetIO().Fonts->Build();
    for (std::int64_t language = 0; language < 6; ++language) {
        const UiTexts& t = ui_texts(language);
        for (const auto& [label, menu] :
             {std::pair{t.rename, kGameMenuWidth}, {t.assign_genre, kGameMenuWidth}, {t.move_to_new_system, kGameMenuWidth},
              {t.scrape, kGameMenuWidth}, {t.delete_game, kGameMenuWidth}, {t.assign_genre, kSelectionMenuWidth},
              {t.move_to_new_system, kSelectionMenuWidth}, {t.scrape_selected, kSelectionMenuWidth},
              {t.clean_database, kSelectionMenuWidth}, {t.delete_selected, kSelectionMenuWidth}}) {
            // The measuring call below gets no end pointer, so it needs text that ends in a null
            // character.
            const std::string text(label);
            // The font is loaded at 15.4 but measured at 12.5; ImGui scales the widths by 12.5 /
            // 15.4, about 0.81.
            const float width = font->CalcTextSizeA(12.5f, FLT_MAX, 0, text.c_str()).x;
            // The label starts at 30 and has to end 12 before the menu's edge, so a menu 200 wide
            // would leave 158 for the text.
            EXPECT_LE(30 + width, menu - 8 - 4) << text << " (language " << language << ")";
        }
    }
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vlm_desktop::ui
