// What the toolbar, the main menu and the small dialogs change in the
// application state, on a real system database; the failure paths use a
// fixture database whose triggers refuse the write.
#include <chrono>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/panels/tests/panel_fixture.h"
#include "platform/file_dialog.h"
#include "desktop/src/app/testing/games_write.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::ui {
namespace {

using app::DesktopApp;
using app::ListView;
namespace dbt = db::testing;

// Calls the panel functions directly on an application state, without drawing a frame, and then
// checks that state and the rows in a temporary database of four games and two genres. List reads
// and game writes run on other threads, so a test acts first, then calls wait_for_list or
// finish_games_write, and only then looks at the result. Checks placed before that wait are
// deliberate: they show what has changed at once, such as a closed dialog or an open question. The
// tests on an edited game follow one path: a way out is parked, the question is answered, and the
// parked step either runs or is dropped.
const UiTexts& en = ui_texts(kUiLanguageEnglish);

// The directory is declared before the application state, so the state and its database connection
// are destroyed first, while the directory object still exists.
struct Panels : ::testing::Test {
    dbt::TempDir dir;
    DesktopApp app;

    void SetUp() override {
        // The helper also fills the rows and the total, so a test can read the list straight away
        // and needs wait_for_list only after changing a view or a filter.
        testing::open_fixture_db(app, dir, R"sql(
            INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Maze');
            INSERT INTO games (id, name, genre_id, is_fav) VALUES
                (1, 'Galaga', 1, 0), (2, 'Pac-Man', 2, 1), (3, 'Dig Dug', 2, 1), (4, 'Xevious', NULL, 0);
        )sql");
        // One blank system, so that a test can set selected_system to 0 and have an entry behind
        // it.
        app.systems.push_back({});
        // The pointer is shared: the application asks the fake, and the test keeps its own handle
        // to see later what was asked.
        app.services.file_dialogs = dialogs;
    }
    // Windows that open with a file picker (Repair database) ask this one:
    // no dialog of the system is left on screen.
    std::shared_ptr<vlm::platform::FakeFileDialogs> dialogs = std::make_shared<vlm::platform::FakeFileDialogs>();
    // Reads through the application's connection. After a write by the worker, call
    // finish_games_write first, or the old value may still be there.
    long long scalar(const std::string& sql) { return dbt::scalar(app.db->conn(), sql); }
    // A trigger is stored in the database file, so it also refuses writes made through another
    // connection to the same file, and it stays until a test drops it.
    void refuse(const std::string& trigger) { dbt::exec(app.db->conn(), trigger); }
    // The list choices reload on the list thread; the frame takes the rows later.
    void wait_for_list() { app::poll_list_loader(app, vlm::testing::kEventLimit); }
};

TEST_F(Panels, TitleCountsTheListAgainstTheDatabase) {
    EXPECT_EQ(toolbar_title(app, en), "All games (4 games)");
    // Genre 2 holds Pac-Man and Dig Dug, so the title becomes "2 of 4". The filter changes at
    // once, but the count of rows is right only after the reload.
    choose_genre(app, {2, "Maze", std::nullopt});
    EXPECT_EQ(app.list_view, ListView::Category);
    EXPECT_EQ(app.filter.genre_id, 2);
    wait_for_list();
    EXPECT_EQ(toolbar_title(app, en), "Maze (2 of 4)");
    choose_all_games(app);
    EXPECT_FALSE(app.filter.genre_id);
    wait_for_list();
    EXPECT_EQ(app.game_list.size(), 4u);
    // The title must also work with no database open, so both the connection and the rows are
    // taken away here.
    app.db.reset();
    app.game_list.clear();
    EXPECT_EQ(toolbar_title(app, en), "All games (0 games)");
}

TEST_F(Panels, ListChoicesMarkOnlyRealChanges) {
    choose_name_mode(app, false);  // already Description
    EXPECT_FALSE(app.config_dirty);
    choose_name_mode(app, true);
    EXPECT_TRUE(app.config.show_rl_names);
    EXPECT_TRUE(app.config_dirty);

    // Any row but 0 would do; it makes the return to the first row visible.
    app.game_list_top_row = 7;
    choose_sort(app, false);  // the same order still goes back to the first row
    EXPECT_EQ(app.game_list_top_row, 0u);
    choose_sort(app, true);
    EXPECT_TRUE(app.filter.sort_by_year);

    app.selected_system = 0;
    // Clears the mark left by choose_name_mode. Without this the last check of the test could not
    // tell whether choose_media_view had set it again.
    app.config_dirty = false;
    choose_media_view(app, app::MediaView::Artwork2);
    EXPECT_EQ(app.media_view, app::MediaView::Artwork2);
    // The view is kept in the system's own database at once, not in velmora.json.
    ASSERT_TRUE(app::flush_state_writes(std::chrono::seconds(10)));  // the settings go on the writer thread
    EXPECT_EQ(db::get_app_state(*app.db, "media_view").value_or(""), app::media_view_text(app.media_view));
    EXPECT_FALSE(app.config_dirty);
}

TEST_F(Panels, MediaViewListOffersListAndTheSwitchedOnViews) {
    app::SystemMediaConfig media;
    // Slots 1 and 4 are on. With the leading "List" entry that makes three: List, Artwork2 under
    // its own name "Snaps", then Wheel.
    media.enabled = {false, true, false, false, true};
    media.names[1] = "Snaps";
    const auto entries = media_view_entries(media, "List");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], std::make_pair(app::MediaView::Artwork2, std::string("Snaps")));
    EXPECT_EQ(entries[2].first, app::MediaView::Wheel);
    // With every slot off the "List" entry remains, so the choice is never empty.
    media.enabled = {};
    EXPECT_EQ(media_view_entries(media, "List").size(), 1u);
}

TEST_F(Panels, SystemFavoritesSelectTheFirstFavouriteOrParkItWhileEditing) {
    activate_quick_view(app, QuickView::SystemFavorites);
    EXPECT_EQ(app.list_view, ListView::Favorites);
    wait_for_list();
    ASSERT_EQ(app.game_list.size(), 2u);
    // Compared with the first row's id rather than a fixed number, so the check holds whichever of
    // the two favourites, 2 or 3, is sorted first.
    EXPECT_EQ(app.selected_game, app.game_list.id(0));

    activate_quick_view(app, QuickView::SystemFavorites);  // off again
    EXPECT_EQ(app.list_view, ListView::All);
    wait_for_list();
    EXPECT_EQ(app.game_list.size(), 4u);

    // While editing a game the view toggles ask first.
    app.select_guard = true;
    // The guard turns the toggle into a question: the view is still All afterwards, and the switch
    // waits for an answer.
    activate_quick_view(app, QuickView::Recent);
    EXPECT_EQ(app.list_view, ListView::All);
    EXPECT_TRUE(app::unsaved_question_open(app));
    // Side art still flips, with its focus and the configuration marked.
    flip_side_art(app, SideArtToggle::Swap);
    EXPECT_TRUE(app.config.side_art_swapped);
    EXPECT_EQ(app.focus_region, kFocusSwap);
    EXPECT_TRUE(app.config_dirty);
}

TEST_F(Panels, RecentReplacesACategoryAndTurnsOffToTheSystemList) {
    // Sets both a category name and a genre filter. Recent has to clear both, or its list would
    // still be limited to Shooter.
    choose_genre(app, {1, "Shooter", std::nullopt});
    activate_quick_view(app, QuickView::Recent);
    EXPECT_EQ(app.list_view, ListView::Recent);
    EXPECT_TRUE(app.list_category.empty());
    EXPECT_FALSE(app.filter.genre_id);
    EXPECT_TRUE(quick_view_selected(app, QuickView::Recent));
    // The fixture inserts no play history, so Recent has nothing to show.
    EXPECT_EQ(toolbar_title(app, en), "🕐 Recent (0 games)");
    activate_quick_view(app, QuickView::Recent);
    EXPECT_EQ(app.list_view, ListView::All);
    wait_for_list();
    EXPECT_EQ(app.game_list.size(), 4u);
}

TEST_F(Panels, MenuEntriesOpenTheirWindowsAndPreferencesMakesTheMediaPathAbsolute) {
    app.program_dir = "/opt/velmora";
    // A relative path is joined to the program folder. The second opening below finds it absolute
    // already and must not put the folder in front again.
    app.config.media_path = "Media";
    run_menu_action(app, MenuAction::Preferences, nullptr);
    EXPECT_TRUE(app.show_settings);
    EXPECT_EQ(app.config.media_path, "/opt/velmora/Media");
    run_menu_action(app, MenuAction::Preferences, nullptr);
    EXPECT_EQ(app.config.media_path, "/opt/velmora/Media");

    // Left over from an earlier use: opening the import window has to clear the ticked extension,
    // just as New database clears the old name further down.
    app.rom_extensions.front().second = true;
    run_menu_action(app, MenuAction::ImportRomFolder, nullptr);
    EXPECT_TRUE(app.show_folder_import);
    EXPECT_FALSE(app.rom_extensions.front().second);
    EXPECT_FALSE(app.rom_folder_window) << "the next drawing makes a fresh form";
    app.new_db_name = "old";
    run_menu_action(app, MenuAction::NewDatabase, nullptr);
    EXPECT_TRUE(app.show_new_database);
    EXPECT_TRUE(app.new_db_name.empty());

    EXPECT_FALSE(import_running(app));
    // The lock is a temporary that ends with this statement, so it is no longer held when
    // import_running looks at the state on the next line.
    db::ImportLock(*app.import_state).status() = db::ImportRunning{};
    EXPECT_TRUE(import_running(app));
}

TEST_F(Panels, AssignGenreWritesEveryGameOrNoneAndSaysWhyInTheStatusLine) {
    app.genre_assign_targets = std::vector<std::int64_t>{1, 4};
    app.genre_assign_choice = 2;
    // The first flag asks for removal, the second closes the dialog. Closing with a choice set
    // writes that genre to every target, here games 1 and 4, the latter having had none.
    apply_genre_dialog(app, false, true, en);
    app::finish_games_write(app);  // the games are written on a worker
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), 2);
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 4"), 2);
    EXPECT_TRUE(app.status_message.empty());

    // One refused game: the transaction leaves every game as it was.
    refuse("CREATE TRIGGER refuse_two BEFORE UPDATE OF genre_id ON games WHEN old.id IN (3) "
           "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
    app.genre_assign_targets = std::vector<std::int64_t>{1, 3, 4};
    app.genre_assign_choice = 1;
    apply_genre_dialog(app, false, true, en);
    // Checked before finish_games_write: the dialog gives up its targets and its choice as soon as
    // the write is handed over, whatever its outcome.
    EXPECT_FALSE(app.genre_assign_targets);
    EXPECT_FALSE(app.genre_assign_choice);
    app::finish_games_write(app);
    // Games 1 and 4 still have genre 2 from the first write. A 1 here would mean that part of the
    // refused write had been kept.
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), 2);
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 4"), 2);
    EXPECT_EQ(app.status_message, "Could not set the genre; none of the 3 games was changed: locked");
}

TEST_F(Panels, AssignGenreToThousandsOfGamesRunsOnTheWorkerAllOrNone) {
    // The recursion yields 10 to 3009, which is 3000 games, all in genre 1. The loop below must
    // cover the same range, since the counts and the message depend on it.
    dbt::exec(app.db->conn(), "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 3009) "
                              "INSERT INTO games (id, name, genre_id) SELECT i, 'Game ' || i, 1 FROM n");
    std::vector<std::int64_t> marked;
    for (std::int64_t id = 10; id < 3010; ++id) marked.push_back(id);

    // A refusal in the last batch: the batches before it are not kept.
    refuse("CREATE TRIGGER refuse_last BEFORE UPDATE OF genre_id ON games WHEN old.id = 3000 "
           "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
    app.genre_assign_targets = marked;
    app.genre_assign_choice = 2;
    apply_genre_dialog(app, false, true, en);
    EXPECT_TRUE(app::games_write_running(app));  // the frame goes on while the games are written
    EXPECT_FALSE(app.genre_assign_targets);
    app::finish_games_write(app);
    // The 3000 new games plus Galaga, the one fixture game in genre 1.
    EXPECT_EQ(scalar("SELECT count(*) FROM games WHERE genre_id = 1"), 3001);
    EXPECT_EQ(app.status_message, "Could not set the genre; none of the 3000 games was changed: locked");

    dbt::exec(app.db->conn(), "DROP TRIGGER refuse_last");
    app.status_message.clear();
    // Emptied so that the rows counted at the end can only come from the reload that follows the
    // write.
    app.game_list.clear();
    app.genre_assign_targets = marked;
    app.genre_assign_choice = 2;
    apply_genre_dialog(app, false, true, en);
    EXPECT_TRUE(app::games_write_running(app));
    app::finish_games_write(app);
    EXPECT_FALSE(app::games_write_running(app));
    // The 3000 moved games plus Pac-Man and Dig Dug, which were in genre 2 from the start.
    EXPECT_EQ(scalar("SELECT count(*) FROM games WHERE genre_id = 2"), 3002);
    EXPECT_TRUE(app.status_message.empty());
    wait_for_list();  // the step after the write reloaded the list
    EXPECT_EQ(app.game_list.size(), 3004u);
}

TEST_F(Panels, AssignGenreRemovesOrClosesWithoutWriting) {
    app.genre_assign_targets = std::vector<std::int64_t>{1};
    app.genre_assign_choice = app.genre_assign_current = 1;
    apply_genre_dialog(app, true, false, en);
    app::finish_games_write(app);
    // Removal stores -999 rather than NULL, while Xevious starts with NULL in the fixture. Both
    // values can therefore stand in this column for a game without a genre.
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), -999);
    EXPECT_FALSE(app.genre_assign_targets);

    // "Close" with no choice: nothing written.
    app.genre_assign_targets = std::vector<std::int64_t>{2};
    apply_genre_dialog(app, false, true, en);
    EXPECT_FALSE(app.genre_assign_targets);
    // Pac-Man keeps its genre 2, and the dialog is closed all the same.
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 2"), 2);
    EXPECT_TRUE(app.status_message.empty());
}

TEST_F(Panels, ARefusedNoteStaysUnsavedAndKeepsItsGame) {
    app::select_game_inner(app, 1);
    app.notes_buffer = "beat the boss";
    app.notes_dirty = true;
    refuse("CREATE TRIGGER refuse_memo BEFORE UPDATE OF memo_text ON games "
           "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    // True says only that the save was handed over, not that it worked. The outcome shows in
    // notes_dirty and the status line after finish_games_write.
    EXPECT_TRUE(save_note(app, en));  // refused by the worker, said when it ends
    app::finish_games_write(app);
    EXPECT_TRUE(app.notes_dirty);
    EXPECT_EQ(app.status_message, "Could not save the note: disk full");

    // Moving to another game would drop the note: the switch waits.
    app.status_message.clear();
    // The message was cleared just above and nothing is waited for here, so the switch itself has
    // to report the refusal again before it returns.
    app::select_game_inner(app, 2);
    EXPECT_EQ(app.selected_game, 1);
    EXPECT_EQ(app.notes_buffer, "beat the boss");
    EXPECT_TRUE(app.notes_dirty);
    EXPECT_EQ(app.status_message, "Could not save the note: disk full");

    dbt::exec(app.db->conn(), "DROP TRIGGER refuse_memo");
    EXPECT_TRUE(save_note(app, en));
    app::finish_games_write(app);
    // The mark goes only once the write has succeeded; after the refusal above it was still set.
    EXPECT_FALSE(app.notes_dirty);
    EXPECT_EQ(dbt::text(app.db->conn(), "SELECT memo_text FROM games WHERE id = 1"), "beat the boss");
    // Clearing counts as an edit: the emptied buffer is marked as unsaved, just like typed text.
    clear_note(app);
    EXPECT_TRUE(app.notes_buffer.empty());
    EXPECT_TRUE(app.notes_dirty);
}

TEST_F(Panels, SaveAndSwitchStaysOnTheGameWhenTheSaveFails) {
    app::select_game_inner(app, 1);
    // The guard and the waiting target are set by hand, which puts the state where a click on game
    // 3 during an edit would leave it.
    app.select_guard = true;
    app.edit_form.name = "Galaga '88";
    app.pending_select = 3;
    // A trigger on UPDATE OF name fires whenever the statement sets that column, even to the same
    // value, so saving the edited game cannot get past it.
    refuse("CREATE TRIGGER refuse_edit BEFORE UPDATE OF name ON games BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    resolve_unsaved_changes(app, UnsavedChoice::SaveAndSwitch, en);
    app::finish_games_write(app);  // the game is written on a worker
    EXPECT_EQ(app.selected_game, 1);
    EXPECT_TRUE(app.select_guard);
    EXPECT_EQ(app.edit_form.name, "Galaga '88");
    // The waiting switch is dropped on failure, so the game does not change later by itself. That
    // is why the target is set again before the second attempt.
    EXPECT_FALSE(app.pending_select);
    EXPECT_NE(app.status_message.find("read only"), std::string::npos);

    dbt::exec(app.db->conn(), "DROP TRIGGER refuse_edit");
    app.pending_select = 3;
    // The typed name is still in the form, so this second save needs no new input.
    resolve_unsaved_changes(app, UnsavedChoice::SaveAndSwitch, en);
    app::finish_games_write(app);  // the game is written on a worker
    EXPECT_EQ(app.selected_game, 3);
    EXPECT_FALSE(app.select_guard);
    // The apostrophe comes back intact, so the name did not break the SQL statement that wrote it.
    EXPECT_EQ(dbt::text(app.db->conn(), "SELECT name FROM games WHERE id = 1"), "Galaga '88");
}

TEST_F(Panels, DiscardAndCancelResolveThePendingSwitch) {
    app::select_game_inner(app, 1);
    app.select_guard = true;
    app.edit_form.name = "changed";
    app.pending_select = 2;
    // Cancel must leave the selection, the guard and the typed name alone, so that the edit can go
    // on.
    resolve_unsaved_changes(app, UnsavedChoice::Cancel, en);
    EXPECT_EQ(app.selected_game, 1);
    EXPECT_TRUE(app.select_guard);
    EXPECT_EQ(app.edit_form.name, "changed");

    app.pending_select = 2;
    resolve_unsaved_changes(app, UnsavedChoice::Discard, en);
    EXPECT_EQ(app.selected_game, 2);
    EXPECT_FALSE(app.select_guard);
    // Discard empties the form as well as releasing the guard, and the stored name was never
    // touched.
    EXPECT_TRUE(app.edit_form.name.empty());
    EXPECT_EQ(dbt::text(app.db->conn(), "SELECT name FROM games WHERE id = 1"), "Galaga");
}


// Every way out of an edited game asks the one question, and each of its
// answers does the same for all of them: Cancel keeps the edit and leaves
// nothing done, Discard drops it and goes on, "Save & switch" writes it
// and goes on.
TEST_F(Panels, EveryWayOutOfAnEditedGameAsksTheSameQuestion) {
    // `leave` starts one way out and `done` tells from the state whether it has taken effect, so
    // one loop can test them all. `name` serves only the failure message.
    struct Way {
        const char* name;
        std::function<void(DesktopApp&)> leave;
        std::function<bool(const DesktopApp&)> done;
    };
    const Way ways[] = {
        {"the Recent view", [](DesktopApp& a) { activate_quick_view(a, QuickView::Recent); },
         [](const DesktopApp& a) { return a.list_view == ListView::Recent; }},
        {"the favourites view", [](DesktopApp& a) { activate_quick_view(a, QuickView::SystemFavorites); },
         [](const DesktopApp& a) { return a.list_view == ListView::Favorites; }},
        {"a genre", [](DesktopApp& a) { choose_genre(a, {2, "Maze", std::nullopt}); },
         [](const DesktopApp& a) { return a.list_view == ListView::Category; }},
        {"Import databases", [](DesktopApp& a) { run_menu_action(a, MenuAction::ImportDatabases, nullptr); },
         [](const DesktopApp& a) { return a.show_import_databases; }},
        {"New database", [](DesktopApp& a) { run_menu_action(a, MenuAction::NewDatabase, nullptr); },
         [](const DesktopApp& a) { return a.show_new_database; }},
        {"Repair database", [](DesktopApp& a) { run_menu_action(a, MenuAction::RepairDatabase, nullptr); },
         [](const DesktopApp& a) { return a.show_repair_database; }},
    };
    for (const auto& way : ways) {
        // Six ways with three answers each make 18 rounds.
        for (const UnsavedChoice choice : {UnsavedChoice::Cancel, UnsavedChoice::Discard, UnsavedChoice::SaveAndSwitch}) {
            SCOPED_TRACE(::testing::Message() << way.name << ", choice " << static_cast<int>(choice));
            // A fresh state for each round, because a window or view opened in one round would
            // make `done` true too early in the next. The rounds do share one database file.
            DesktopApp a;
            a.db = db::open_system_db(app.current_db_path).value();
            a.current_db_path = app.current_db_path;
            a.systems.push_back({});
            a.services.file_dialogs = dialogs;
            app::refresh_game_rows(a);
            app::select_game_inner(a, 1);
            // The form starts as a copy of the stored game, so a save changes nothing but the
            // typed name.
            app::enter_editor(a, db::edit_form_from_detail(*a.detail));
            a.edit_form.name = "Galaga typed";

            way.leave(a);
            EXPECT_TRUE(app::unsaved_question_open(a)) << "the question is asked";
            EXPECT_TRUE(app::is_modal_active(a));
            EXPECT_FALSE(way.done(a)) << "nothing happens before the answer";
            EXPECT_EQ(a.edit_form.name, "Galaga typed");

            resolve_unsaved_changes(a, choice, en);
            // After "Save & switch" the way out goes on only when the write has ended, so `done`
            // cannot be checked before this call.
            app::finish_games_write(a);  // a save is written on a worker
            EXPECT_FALSE(app::unsaved_question_open(a)) << a.status_message;
            const bool goes_on = choice != UnsavedChoice::Cancel;
            EXPECT_EQ(way.done(a), goes_on) << a.status_message;
            EXPECT_EQ(app::editor_open(a), !goes_on);
            if (!goes_on) {
                EXPECT_EQ(a.edit_form.name, "Galaga typed");
            }
            const bool saved = choice == UnsavedChoice::SaveAndSwitch;
            EXPECT_EQ(dbt::text(a.db->conn(), "SELECT name FROM games WHERE id = 1"), saved ? "Galaga typed" : "Galaga");
            // Puts the stored name back, since the rounds with Cancel and Discard expect to find
            // "Galaga".
            if (saved) dbt::exec(a.db->conn(), "UPDATE games SET name = 'Galaga' WHERE id = 1");
            // A list read still running would hold the database against the
            // next round's write.
            app::poll_list_loader(a, std::chrono::seconds(10));
        }
    }
    // Without an edit nothing is asked: the way out is taken at once.
    int ran = 0;
    // True means that the step was run at once. With an edit open it would be kept until the
    // question is answered.
    EXPECT_TRUE(app::leave_edited_game(app, [&](DesktopApp&) { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(app::unsaved_question_open(app));
    // Entries that change no database never ask.
    app::enter_editor(app, {});
    // An empty form is enough here; all that matters is that the editor is open.
    run_menu_action(app, MenuAction::About, nullptr);
    EXPECT_TRUE(app.show_about);
    EXPECT_FALSE(app::unsaved_question_open(app));
    // The Repair database window asked its picker, the test's own.
    ASSERT_TRUE(vlm::testing::wait_until([&] { return !dialogs->taken().empty(); }));
}

TEST_F(Panels, ARefusedSaveKeepsTheEditAndDropsTheWayOut) {
    app::select_game_inner(app, 1);
    app::enter_editor(app, db::edit_form_from_detail(*app.detail));
    app.edit_form.name = "Galaga '88";
    // The editor is open, so this parks the import window behind the question instead of showing
    // it.
    run_menu_action(app, MenuAction::ImportDatabases, nullptr);
    refuse("CREATE TRIGGER refuse_edit BEFORE UPDATE OF name ON games BEGIN SELECT RAISE(ABORT, 'read only'); END;");
    resolve_unsaved_changes(app, UnsavedChoice::SaveAndSwitch, en);
    app::finish_games_write(app);  // the game is written on a worker
    // The parked window must not open after a failed save, as the edit is still unsaved. The
    // question closes too, and the user can try again from the editor.
    EXPECT_FALSE(app.show_import_databases);
    EXPECT_TRUE(app::editor_open(app));
    EXPECT_EQ(app.edit_form.name, "Galaga '88");
    EXPECT_FALSE(app::unsaved_question_open(app));
    EXPECT_NE(app.status_message.find("read only"), std::string::npos);
}

}  // namespace
}  // namespace vlm_desktop::ui
