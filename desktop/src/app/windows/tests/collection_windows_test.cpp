// The database windows' confirmed actions on a program folder made by the
// schema code: creating a system, adding a game, merging marked systems,
// moving selected games, the rename confirmations, and the move window's
// destination keys.
#include "desktop/src/app/windows/collection_windows.h"

#include <chrono>

#include <SDL.h>
#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/game/launch.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/collection/collection_renames.h"
#include "platform/disk_space.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;

// Runs the windows' actions on real SQLite files in a program folder and checks the outcome in the
// application state, in the folder's files and in rows read back through separate connections. The
// base fixture makes Arcade the current system beside Pinball; the merge and move fixtures build
// on it. Free disk space comes from a fake handed to the create, merge and move actions, so their
// limits can be tested to the byte. Adding a game runs on a worker, so those tests must finish the
// write, then poll the list loader, before they read the list.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Arcade's games get the ids 1 to 3 in the order given, and the tests rely on these numbers. The
// folder is declared before app because app is a reference into it.
struct CollectionWindows : ::testing::Test {
    ProgramFolder folder;
    DesktopApp& app = folder.app;
    vlm::platform::FakeDiskSpace disks;
    void SetUp() override {
        // Far above the 50 MB and 200 MB the actions ask for, so space refuses nothing unless a
        // test lowers it.
        disks.set("/", 10'000 * kMiB);
        folder.add_system("Arcade", {"Galaga", "Pac-Man", "Xevious"});
        folder.add_system("Pinball", {"Attack"});
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
        ASSERT_TRUE(app.db);
    }
    // Returns the list's size when the name is absent, so the tests read "not equal to size" as
    // "listed". The result must not be used as an index without that check.
    std::size_t index_of(const std::string& name) const {
        for (std::size_t i = 0; i < app.systems.size(); ++i)
            if (app.systems[i].name == name) return i;
        return app.systems.size();
    }
    // Sorted because a directory iterator gives no fixed order. The exact extension test leaves
    // out SQLite's side files, such as those ending in ".sqlite-wal".
    std::vector<std::string> database_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder.databases()))
            if (e.path().extension() == ".sqlite") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(CollectionWindowStems, LettersAndDigitsOfAnyScriptStay) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Amiga: Best", "Amiga_ Best"},
        {"?? !!", "__ __"},
        {"  Fünf-Ströme_7  ", "Fünf-Ströme_7"},
        {"日本 ゲーム", "日本 ゲーム"},
        {"a/b\\c.d", "a_b_c_d"},
        {"   ", std::nullopt},
        {"\t\n", std::nullopt},
    };
    for (const auto& [typed, stem] : cases) EXPECT_EQ(letters_and_digits_stem(typed), stem) << typed;
}

// The last two cases sit on both sides of the space limit: one byte under 50 MB is refused,
// exactly 50 MB is enough. "arcade" is refused against Arcade, so the comparison ignores case.
// Only the last case creates a system, and the checks after the loop look at that one.
TEST_F(CollectionWindows, NewDatabaseNamesItsFileSafelyAndRefusesWhatItCannotCreate) {
    struct Case {
        const char* typed;
        std::uint64_t free_bytes;
        std::optional<std::string> error;  // none: created
    } cases[] = {
        {"   ", 10'000 * kMiB, "Name cannot be empty."},
        {"..", 10'000 * kMiB, "Name cannot be empty."},
        {"arcade", 10'000 * kMiB, "A database with that name already exists."},
        {"Tiny", 50 * kMiB - 1,
         "Insufficient disk space \u2014 at least 50 MB free required on /."},
        {"  Best: Vizodu?  ", 50 * kMiB, std::nullopt},
    };
    for (const auto& c : cases) {
        disks.set("/", c.free_bytes);
        app.show_new_database = true;
        app.new_db_name = c.typed;
        app.new_db_category = "Consolas";
        // Set on every round so that the check after the loop can see that a successful creation
        // clears it.
        app.new_db_focus_claimed = true;
        create_new_database(app, &disks);
        EXPECT_EQ(app.new_db_error, c.error) << c.typed;
        // A refusal must leave the window open for correcting the name, and only a creation closes
        // it.
        EXPECT_EQ(app.show_new_database, c.error.has_value()) << c.typed;
    }
    // Holds for the refused names too: none of them left a file behind.
    EXPECT_EQ(database_files(), (std::vector<std::string>{"Arcade.sqlite", "Best_ Vizodu_.sqlite", "Pinball.sqlite"}));
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].name, "Best_ Vizodu_");
    EXPECT_EQ(app.systems[*app.selected_system].category, "Consolas");
    EXPECT_TRUE(same_db_path(app.current_db_path, folder.system_path("Best_ Vizodu_").string()));
    EXPECT_TRUE(app.scroll_to_system);
    EXPECT_TRUE(app.new_db_name.empty() && app.new_db_category.empty() && !app.new_db_focus_claimed);
    // Reads the category from the new file itself, since the list in memory could be right while
    // the database was not.
    auto conn = ProgramFolder::open(folder.system_path("Best_ Vizodu_"));
    EXPECT_EQ(text(conn, "SELECT value FROM app_state WHERE key = 'category'"), "Consolas");
}

TEST_F(CollectionWindows, AFailedCreationLeavesNoFileBehind) {
    // The write-ahead log cannot be made: the database file is created,
    // then its set-up fails.
    fs::create_directories(folder.databases() / "Broken.sqlite-wal" / "inside");
    // The entry "inside" keeps the blocking directory from being empty, so a clean-up that removes
    // single files or empty directories cannot take it away.
    app.new_db_name = "Broken";
    create_new_database(app, &disks);
    ASSERT_TRUE(app.new_db_error);
    EXPECT_TRUE(app.new_db_error->starts_with("Error creating database: ")) << *app.new_db_error;
    EXPECT_FALSE(fs::exists(folder.system_path("Broken")));
    EXPECT_TRUE(fs::exists(folder.databases() / "Broken.sqlite-wal" / "inside"));  // not ours: kept
    // With the obstacle gone a retry is not told that the file exists.
    fs::remove_all(folder.databases() / "Broken.sqlite-wal");
    create_new_database(app, &disks);
    EXPECT_FALSE(app.new_db_error);
    EXPECT_TRUE(fs::exists(folder.system_path("Broken")));
}

// The window says at once why a name is refused and keeps Create off; a
// corrected name drops the refusal of the last attempt.
TEST_F(CollectionWindows, NewDatabaseRefusesANameAsItIsTypedAndForgetsTheRefusalOnceCorrected) {
    // An empty or blank name keeps Create off without any message, while confirming a blank name
    // through create_new_database does report one. A name that is taken or would be hidden is
    // refused with its reason while it is being typed.
    const struct Case {
        const char* typed;
        std::optional<std::string> refusal;
        bool can_create;
    } cases[] = {
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"ARCADE", "A database with that name already exists.", false},
        {"_hidden", std::string(ui::ui_texts(1).system_name_hidden), false},
        {"Arcade Two", std::nullopt, true},
    };
    for (const auto& c : cases) {
        app.new_db_name = c.typed;
        EXPECT_EQ(new_database_name_refusal(app, c.typed), c.refusal) << c.typed;
        EXPECT_EQ(new_database_can_create(app), c.can_create) << c.typed;
        // No creation has been tried yet, so the error line can only come from the check of the
        // typed name.
        EXPECT_EQ(new_database_error_line(app), c.refusal) << c.typed;
    }

    // This second half needs a stored refusal from a real attempt, because the line must drop
    // new_db_error as well as the live check.
    open_new_database(app);
    app.new_db_name = "Pinball";
    create_new_database(app, &disks);
    ASSERT_TRUE(app.new_db_error);
    app.new_db_name = "Pinball 2";
    // The test sets the name directly instead of typing into the field, so it has to report the
    // edit itself.
    new_database_name_edited(app);
    EXPECT_FALSE(new_database_error_line(app)) << "the corrected name is not refused any more";
    EXPECT_TRUE(new_database_can_create(app));
}

// Follows one new game from the dialog through the worker and the list thread to the editor.
// Arcade already holds three games, so the new one has id 4.
TEST_F(CollectionWindows, ANewGameIsSelectedAndOpenedInTheEditor) {
    open_add_game(app);
    app.new_game_name = "  Dig Dug  ";
    add_game_from_dialog(app);
    // The write has to be finished first: the list can only bring back the new row once it is in
    // the database.
    finish_games_write(app);  // the game is added on a worker
    poll_list_loader(app, vlm::testing::kEventLimit);  // the rows come from the list thread
    EXPECT_FALSE(app.show_add_game);
    EXPECT_TRUE(app.new_game_name.empty());
    auto conn = ProgramFolder::open(folder.system_path("Arcade"));
    // The typed name had spaces on both sides; both columns must hold the trimmed form.
    EXPECT_EQ(text(conn, "SELECT name || '/' || rl_name FROM games WHERE id = 4"), "Dig Dug/Dig Dug");
    EXPECT_EQ(app.system_game_counts[app.current_db_path], 4u) << "the system's count follows the new game";
    // Four games in Arcade and one in Pinball.
    EXPECT_EQ(app.total_games, 5u);
    EXPECT_EQ(app.list_total_games, 4u);
    EXPECT_EQ(app.selected_game, 4);
    EXPECT_TRUE(app.detail_editing);
    EXPECT_TRUE(app.select_guard) << "the one edit mode: Escape drops it, Ctrl+S saves it";
    EXPECT_EQ(app.edit_form.name, "Dig Dug");
    // The edit keys answer it: Ctrl+S saves, no Scraper window opens.
    app.systems = {{"Arcade", folder.system_path("Arcade"), std::nullopt}};
    int saves = 0;
    // This save only counts its calls and leaves the editor, so the check below is about the key
    // reaching the service, not about what gets written.
    app.services.save_game_edits = [&](DesktopApp& a) {
        ++saves;
        leave_editor(a);
    };
    {
        ui::FrameInput input;
        push_key(input, "S", true, false, {}, KMOD_LCTRL);
        testing::RecordingGui gui;
        edit_mode_keys(app, input, gui);
    }
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(app.show_scraper_settings);
    // Asserted first because the next line uses the row as an index into the list.
    ASSERT_LT(app.game_list_top_row, app.game_list.size());
    EXPECT_EQ(app.game_list.id(app.game_list_top_row), 4);

    // A refused insert keeps the window open with the database's words.
    exec(conn, "CREATE TRIGGER refuse BEFORE INSERT ON games BEGIN SELECT RAISE(ABORT, 'full'); END");
    open_add_game(app);
    app.new_game_name = "Mappy";
    add_game_from_dialog(app);
    finish_games_write(app);  // the game is added on a worker
    EXPECT_TRUE(app.show_add_game);
    EXPECT_EQ(app.new_game_name, "Mappy");
    // The trigger's own word "full" has to come through after the prefix, so the user sees the
    // reason the database gave.
    EXPECT_NE(app.new_game_error.find("Error: "), std::string::npos);
    EXPECT_NE(app.new_game_error.find("full"), std::string::npos);
}

// The new game is stored while game 1 is being edited, but the selection and the typed text stay
// with game 1. Id 4 waits in pending_select instead of replacing them.
TEST_F(CollectionWindows, ANewGameDuringAnEditLeavesTheEditedGameAlone) {
    select_game_inner(app, 1);
    ASSERT_TRUE(app.detail);
    begin_edit(app, 0);
    app.edit_form.comment = "typed but not saved";
    // Set by hand because the test writes into the form without going through the editor's fields.
    app.edit_dirty = true;
    open_add_game(app);
    app.new_game_name = "Dig Dug";
    add_game_from_dialog(app);
    finish_games_write(app);  // the game is added on a worker
    poll_list_loader(app, vlm::testing::kEventLimit);
    EXPECT_EQ(app.selected_game, 1);
    EXPECT_EQ(app.pending_select, 4);  // the unsaved-changes question comes first
    EXPECT_EQ(app.edit_form.name, "Galaga");
    EXPECT_EQ(app.edit_form.comment, "typed but not saved");
    // Saving now must write to game 1 and not to the game added meanwhile; the names read in id
    // order below would show a row that was overwritten.
    ASSERT_TRUE(save_game_edits(app));
    finish_games_write(app);
    auto conn = ProgramFolder::open(folder.system_path("Arcade"));
    EXPECT_EQ(text(conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM games ORDER BY id)"),
              "Galaga,Pac-Man,Xevious,Dig Dug");
}

// Both extra systems use the same publisher, genre and parent genre names, but under id 3 in one
// file and 7 in the other. A merge that copied ids without matching them by name would link games
// to the wrong rows or to none. The apostrophe in "Bob's Arcade" also takes a path with a quote in
// it through the merge.
struct MergeWindow : CollectionWindows {
    void SetUp() override {
        CollectionWindows::SetUp();
        for (const auto& [name, publisher_id] : {std::pair{"Bob's Arcade", 3}, std::pair{"Cabinet", 7}}) {
            folder.add_system(name, {});
            auto conn = ProgramFolder::open(folder.system_path(name));
            const std::string p = std::to_string(publisher_id);
            exec(conn, "INSERT INTO pgenres VALUES (" + p + ", 'Shooter');"
                       "INSERT INTO genres (id, name, parent_id) VALUES (" + p + ", 'Vertical', " + p + ");"
                       "INSERT INTO publishers VALUES (" + p + ", 'Namco');"
                       "INSERT INTO games (name, genre_id, publisher_id) VALUES ('" + p +
                       " game', " + p + ", " + p + ");");
        }
        // Scanned again because these two systems were added after the base fixture's scan.
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
    }
    // Replaces the earlier marks and keeps the order given. Marks are database paths, not names.
    void mark(std::initializer_list<const char*> names) {
        app.selected_systems.clear();
        for (const char* n : names) app.selected_systems.push_back(folder.system_path(n).string());
    }
};

// Checks the whole path from marking to the new current system: the name is trimmed and made into
// a file stem, the marks are cleared and the window closes.
TEST_F(MergeWindow, MarkedSystemsBecomeOneNewCurrentSystem) {
    mark({"Bob's Arcade", "Cabinet", "Arcade"});
    open_merge_systems(app);
    EXPECT_FALSE(merge_possible(app));  // no name yet
    app.merge_name = "  Amiga: Best  ";
    app.merge_category = "Otros";
    ASSERT_TRUE(merge_possible(app));
    merge_marked_systems(app, &disks);
    ASSERT_FALSE(app.merge_error) << *app.merge_error;
    EXPECT_FALSE(app.show_merge_databases);
    EXPECT_TRUE(app.selected_systems.empty());
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].name, "Amiga_ Best");
    auto merged = ProgramFolder::open(folder.system_path("Amiga_ Best"));
    // Three games from Arcade and one from each of the other two.
    EXPECT_EQ(scalar(merged, "SELECT COUNT(*) FROM games"), 5);
    // Every game finds its publisher, genre and the genre's parent by name.
    EXPECT_EQ(scalar(merged, "SELECT COUNT(*) FROM games g JOIN publishers p ON p.id = g.publisher_id "
                             "JOIN genres ge ON ge.id = g.genre_id JOIN pgenres pg ON pg.id = ge.parent_id "
                             "WHERE p.name = 'Namco' AND ge.name = 'Vertical' AND pg.name = 'Shooter'"),
              2);
    EXPECT_EQ(text(merged, "SELECT value FROM app_state WHERE key = 'category'"), "Otros");
    // The sources keep their games.
    auto bobs = ProgramFolder::open(folder.system_path("Bob's Arcade"));
    // Merging copies, so a source must still hold what it had before.
    EXPECT_EQ(scalar(bobs, "SELECT COUNT(*) FROM games"), 1);
}

// When no source can be read, the error names each one and the target file must not remain. When
// at least one can, the merge counts as done and the failed sources move to the status line.
TEST_F(MergeWindow, SourcesThatAllFailLeaveNoSystemAndAreNamed) {
    const fs::path gone = folder.system_path("Gone");
    app.selected_systems = {gone.string(), (folder.databases() / "Lost.sqlite").string()};
    // Listed by hand, without files on disk, so that the message has the names Gone and Lost to
    // report for these paths.
    app.systems.push_back({"Gone", gone, std::nullopt});
    app.systems.push_back({"Lost", folder.databases() / "Lost.sqlite", std::nullopt});
    app.show_merge_databases = true;
    app.merge_name = "Together";
    merge_marked_systems(app, &disks);
    ASSERT_TRUE(app.merge_error);
    EXPECT_TRUE(app.merge_error->starts_with("No system could be merged: Gone (")) << *app.merge_error;
    EXPECT_NE(app.merge_error->find("Lost ("), std::string::npos);
    EXPECT_TRUE(app.show_merge_databases);
    EXPECT_FALSE(fs::exists(folder.system_path("Together")));
    EXPECT_FALSE(fs::exists(gone));  // a missing source is never created

    // One good source: merged, the failed one named in the status line.
    mark({"Cabinet"});
    // The merge name is still "Together" from the failed attempt, which works only because that
    // attempt left no file of this name.
    app.selected_systems.push_back(gone.string());
    merge_marked_systems(app, &disks);
    EXPECT_FALSE(app.merge_error);
    EXPECT_TRUE(fs::exists(folder.system_path("Together")));
    EXPECT_TRUE(app.status_message.starts_with("Merged without: Gone (")) << app.status_message;
}

// "PINBALL" collides with Pinball.sqlite although the case differs. A merge asks for 200 MB where
// a new database asks for 50, and here one byte is lacking.
TEST_F(MergeWindow, ARefusedTargetNamesTheReason) {
    mark({"Cabinet", "Arcade"});
    app.merge_name = "PINBALL";
    merge_marked_systems(app, &disks);
    EXPECT_EQ(app.merge_error, "Error creating database: PINBALL.sqlite ya existe.");
    disks.set("/", 200 * kMiB - 1);
    app.merge_name = "Roomy";
    merge_marked_systems(app, &disks);
    EXPECT_EQ(app.merge_error, "Insufficient disk space \u2014 at least 200 MB free required on /.");
    // Arcade, Pinball, Bob's Arcade and Cabinet; neither refusal added a file.
    EXPECT_EQ(database_files().size(), 4u);
}

// Game 1 gets a play time, a second name and an extra, so the tests can see whether its data
// travels with it. Two favourites share game id 1, one in Arcade and one in Pinball, and only the
// database path tells them apart: moving Arcade's game must leave Pinball's "Attack" alone. Games
// 1 and 2 are selected and the window is open when each test starts.
struct MoveWindow : CollectionWindows {
    void SetUp() override {
        CollectionWindows::SetUp();
        auto arcade = ProgramFolder::open(folder.system_path("Arcade"));
        exec(arcade, "UPDATE games SET rl_name = 'gal', play_minutes_total = 42 WHERE id = 1;"
                     "INSERT INTO extras (game_id, name) VALUES (1, 'manual');");
        auto state = folder.state();
        const std::string arcade_path = folder.system_path("Arcade").string();
        exec(state, "INSERT INTO favorites (game_id, game_name, system_name, db_path) VALUES "
                    "(1, 'Galaga', 'Arcade', '" + arcade_path + "'), (3, 'Xevious', 'Arcade', '" + arcade_path +
                        "'), (1, 'Attack', 'Pinball', '" + folder.system_path("Pinball").string() + "')");
        app.selected_ids = {1, 2};
        open_move_games(app);
    }
    // Opens the state database afresh on each call and sorts by name, so the expected text does
    // not depend on the order of the rows.
    std::string favourites() {
        auto state = folder.state();
        return text(state, "SELECT group_concat(game_name, ',') FROM (SELECT game_name FROM favorites ORDER BY game_name)");
    }
    std::string names_in(const std::string& system) {
        auto conn = ProgramFolder::open(folder.system_path(system));
        return text(conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM games ORDER BY name)");
    }
};

TEST_F(MoveWindow, ToANewSystemWithEverythingTheGamesOwn) {
    app.new_system_name = "Best?? !!";
    app.new_system_category = "Vizodu";
    ASSERT_TRUE(move_possible(app));
    move_selected_games(app, &disks);
    EXPECT_TRUE(app.move_games_error.empty()) << app.move_games_error;
    EXPECT_FALSE(app.show_move_games);
    EXPECT_TRUE(app.selected_ids.empty());
    EXPECT_EQ(names_in("Best__ __"), "Galaga,Pac-Man");
    EXPECT_EQ(names_in("Arcade"), "Xevious");
    auto moved = ProgramFolder::open(folder.system_path("Best__ __"));
    // Only Galaga has an extra, so the join gives one row, and it is found only if the extra
    // points to the game's id in the new file.
    EXPECT_EQ(text(moved, "SELECT g.rl_name || '/' || g.play_minutes_total || '/' || e.name FROM games g "
                          "JOIN extras e ON e.game_id = g.id"),
              "gal/42/manual");
    EXPECT_EQ(text(moved, "SELECT value FROM app_state WHERE key = 'category'"), "Vizodu");
    EXPECT_EQ(favourites(), "Attack,Xevious");  // the moved game's favourite left with it
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].name, "Arcade");
    EXPECT_NE(index_of("Best__ __"), app.systems.size());
}

TEST_F(MoveWindow, EveryNamePathListsItsSystemOrRefusesBeforeWriting) {
    // The system list passes over files starting with "_" and a leading "."
    // hides the file: New database, Move to new system and the rename refuse
    // such names before anything is written, and list every name they take.
    constexpr const char* kHidden =
        "The name cannot start with _ or . or with \" * / : < > ? \\ |: the system would not be listed.";
    // Compared after each name, so a file that was made and left by any of the three actions shows
    // up against the name that caused it.
    const std::vector<std::string> files_before = database_files();
    for (const char* name : {"*Favourites", "\"Quoted", "?? !!", ".hack", "_Under"}) {
        app.new_db_name = name;
        create_new_database(app, &disks);
        EXPECT_EQ(app.new_db_error, kHidden) << name;
        // Games 1 and 2 are still selected from the fixture, so the name is the only reason to
        // refuse this move.
        app.new_system_name = name;
        move_selected_games(app, &disks);
        EXPECT_EQ(app.move_games_error, kHidden) << name;
        const auto renamed = rename_system(app, index_of("Pinball"), name);
        ASSERT_FALSE(renamed) << name;
        EXPECT_EQ(renamed.error().to_string(), kHidden);
        EXPECT_EQ(database_files(), files_before) << name;
    }
    // The same replacement is harmless further inside the name: the underscore is not the first
    // character, so the system is listed.
    app.new_db_name = "New*One";
    create_new_database(app, &disks);
    EXPECT_FALSE(app.new_db_error);
    EXPECT_NE(index_of("New_One"), app.systems.size());
    // A rename keeps an inner dot, where the stem used for new databases would turn it into an
    // underscore.
    ASSERT_TRUE(rename_system(app, index_of("Pinball"), "Pin.ball"));
    EXPECT_NE(index_of("Pin.ball"), app.systems.size());
}

// Goes through the refusals in turn: no destination, the source itself, then a path without a
// file. The selection survives all three, so the last move still takes games 1 and 2.
TEST_F(MoveWindow, ToAnExistingSystemAndTheRefusals) {
    app.move_to_existing = true;
    EXPECT_FALSE(move_possible(app));
    move_selected_games(app, &disks);  // no destination chosen: nothing at all
    EXPECT_TRUE(app.move_games_error.empty());
    app.move_target_system = folder.system_path("Arcade").string();
    move_selected_games(app, &disks);
    EXPECT_EQ(app.move_games_error, "Destination is the same as source system.");
    app.move_target_system = (folder.databases() / "Nowhere.sqlite").string();
    move_selected_games(app, &disks);
    EXPECT_EQ(app.move_games_error, "Invalid destination system path");

    app.move_target_system = folder.system_path("Pinball").string();
    move_selected_games(app, &disks);
    EXPECT_TRUE(app.move_games_error.empty()) << app.move_games_error;
    // Pinball's own game stays beside the two that arrive.
    EXPECT_EQ(names_in("Pinball"), "Attack,Galaga,Pac-Man");
    EXPECT_EQ(names_in("Arcade"), "Xevious");
    // The chosen destination is forgotten after a successful move, so the next one has to be
    // chosen anew.
    EXPECT_FALSE(app.move_target_system);
    EXPECT_EQ(favourites(), "Attack,Xevious");
}

// Takes the move through three failures at different points: no current system, no selected games,
// and a delete the source refuses after the copy is done. Only the last leaves games in the
// destination.
TEST_F(MoveWindow, AFailedMoveSaysWhatHappenedAndLeavesNoEmptyFile) {
    app.selected_system.reset();
    app.new_system_name = "Orphans";
    move_selected_games(app, &disks);
    EXPECT_EQ(app.move_games_error, "No active system");
    EXPECT_FALSE(fs::exists(folder.system_path("Orphans")));

    // Makes Arcade current again, so that the empty selection is the only thing left to refuse.
    load_listed_database(app, folder.system_path("Arcade"));
    app.selected_ids.clear();
    move_selected_games(app, &disks);
    EXPECT_EQ(app.move_games_error, "No games selected");

    // The source refuses the delete: both copies stay and the window says so.
    auto arcade = ProgramFolder::open(folder.system_path("Arcade"));
    // The trigger stops deletes but not reads, so the games can be copied and the failure comes
    // only when they are removed from Arcade.
    exec(arcade, "CREATE TRIGGER keep BEFORE DELETE ON games BEGIN SELECT RAISE(ABORT, 'locked'); END");
    app.selected_ids = {1, 2};
    move_selected_games(app, &disks);
    EXPECT_TRUE(app.move_games_error.starts_with("Error deleting from source: ")) << app.move_games_error;
    EXPECT_TRUE(app.move_games_error.ends_with("The games are now in both systems.")) << app.move_games_error;
    EXPECT_TRUE(app.show_move_games);
    EXPECT_EQ(names_in("Orphans"), "Galaga,Pac-Man");
    EXPECT_EQ(names_in("Arcade"), "Galaga,Pac-Man,Xevious");
    // A favourite is given up only along with its game, so Galaga keeps its entry here although a
    // copy exists elsewhere.
    EXPECT_EQ(favourites(), "Attack,Galaga,Xevious");  // nothing left the source
}

// The cases use a list of 10 rows with pages of 7. From row 1 a page down gives 1 + 7 = 8, from
// row 5 it stops at the last row, 9, and from row 3 a page up stops at 0. With two keys at once,
// down wins over up, page down over page up and home over end. A start outside the list, such as
// 42, is treated like no choice, and up then picks row 0.
TEST(MoveDestinationKeys, EachKeyAndItsPrecedence) {
    struct Case {
        std::optional<std::size_t> from;
        ListKeys keys;
        std::optional<std::size_t> to;
    };
    ListKeys down, up, pgdn, pgup, home, end, none, up_down, pages, home_and_end;
    // Each object here has exactly one key pressed; "none" stays as it was made and must not move
    // the choice.
    down.down = up.up = pgdn.page_down = pgup.page_up = home.home = end.end = true;
    up_down.up = up_down.down = true;
    pages.page_up = pages.page_down = true;
    home_and_end.home = home_and_end.end = true;
    const Case cases[] = {
        {std::nullopt, down, 0},  {std::nullopt, up, 0},   {std::nullopt, none, std::nullopt},
        {2, down, 3},             {9, down, 9},            {0, up, 0},
        {5, up, 4},               {1, pgdn, 8},            {5, pgdn, 9},
        {8, pgup, 1},             {3, pgup, 0},            {5, home, 0},
        {5, end, 9},              {4, up_down, 5},         {1, pages, 8},
        {4, home_and_end, 0},     {42, up, 0},             {6, none, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(destination_after_keys(10, c.from, c.keys, 7), c.to)
            << (c.from ? std::to_string(*c.from) : "none");
    // An empty list has no row to choose, so even a pressed key gives nothing.
    EXPECT_EQ(destination_after_keys(0, std::nullopt, down, 7), std::nullopt);
    // The height never falls below 40, even for no rows, and thirty rows stop at 160.
    EXPECT_EQ(destination_list_height(0), 40);
    EXPECT_EQ(destination_list_height(1), 40);
    EXPECT_EQ(destination_list_height(5), 100);
    EXPECT_EQ(destination_list_height(30), 160);
}

// The second confirmation works without opening the dialog again, which shows that the refusal
// kept its target as well as its text.
TEST_F(CollectionWindows, RenameDialogsCloseOnSuccessAndKeepTheirTextOnFailure) {
    open_rename_system(app, index_of("Pinball"));
    app.rename_system_buffer = "Arcade";
    confirm_rename_system(app);
    EXPECT_EQ(app.rename_system_error, "A database with that name already exists.");
    EXPECT_EQ(app.rename_system_buffer, "Arcade");
    app.rename_system_buffer = "Flippers";
    confirm_rename_system(app);
    EXPECT_FALSE(app.rename_system_target);
    EXPECT_TRUE(fs::exists(folder.system_path("Flippers")));
    ASSERT_TRUE(app.selected_system);
    // Compared by name because a rename may change the order of the list, and with it the index of
    // the current system.
    EXPECT_EQ(app.systems[*app.selected_system].name, "Arcade");  // the current one stays

    open_rename_game(app, 2);
    EXPECT_EQ(app.rename_game_buffer, "Pac-Man");
    open_rename_game(app, 99);  // a row no longer listed
    EXPECT_EQ(app.rename_game_buffer, "");
    app.rename_game_buffer = " ";
    confirm_rename_game(app);
    EXPECT_EQ(app.rename_game_error, "Name cannot be empty.");
    // The dialog last pointed at game 99, so it is opened again on a listed game before the rename
    // that should succeed.
    open_rename_game(app, 2);
    app.rename_game_buffer = "Ms. Pac-Man";
    confirm_rename_game(app);
    EXPECT_FALSE(app.rename_game_target);
    auto conn = ProgramFolder::open(folder.system_path("Arcade"));
    EXPECT_EQ(text(conn, "SELECT name FROM games WHERE id = 2"), "Ms. Pac-Man");
}

}  // namespace
}  // namespace vlm_desktop::app
