// The editing windows' actions on a program folder made by the schema
// code: genre order, deletion and defaults, custom categories, clearing a
// field and the RocketLauncher name.
#include "desktop/src/app/windows/database_windows.h"

#include <cmath>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/config/genre_taxonomy.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/app/testing/state_db.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;

// Calls the editing windows' actions directly on DesktopApp, without drawing a frame. A fixture
// test starts from a loaded Arcade database, sets the app fields that the window would have
// filled, runs an action and checks both those fields and the rows, read by SQL over the app's own
// connection. Writes to games run on a worker, so finish_games_write has to come before their
// outcome is checked. Triggers that raise ABORT make a chosen write fail, to show that a refused
// change leaves the data as it was.
const ui::UiTexts& en = ui::ui_texts(1);

// `app` is a reference into `folder`, so `folder` has to stay declared before it. The tests
// address the three games by the ids 1 to 3, so adding or reordering games here changes what they
// check.
struct DatabaseWindows : ::testing::Test {
    ProgramFolder folder;
    DesktopApp& app = folder.app;
    void SetUp() override {
        folder.add_system("Arcade", {"Galaga", "Pac-Man", "Dig Dug"});
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
        ASSERT_TRUE(app.db);
    }
    db::Connection& conn() { return app.db->conn(); }
    std::vector<std::string> shown_genres() const {
        std::vector<std::string> out;
        for (const auto& g : app.genre_list) out.push_back(g.display_name);
        return out;
    }
    // `values` is pasted in as SQL tuples of id and name, without a sort_order. The insert goes
    // past the app, so its genre list has to be read again by hand.
    void genres(const std::string& values) {
        exec(conn(), "INSERT INTO genres (id, name) VALUES " + values);
        app.genre_list = db::list_genres(*app.db);
    }
};

// ---- Manage Genres.

TEST(GenreDrop, TheTargetSlotIsNeverTheRowsOwnPlace) {
    // `target` is a gap between rows, counted while the dragged row is still in the list: four
    // rows have the gaps 0 to 4. Gaps `from` and `from + 1` both leave the row where it is, so
    // they give no target.
    struct Case {
        std::size_t from;
        float pointer_y;
        std::optional<std::size_t> target;
    };
    const float top = 100;
    // Rows are 28 points high and the pointer's distance from `top` is rounded to the nearest gap:
    // 56 + 13 = 69 gives 2.46 and gap 2, 56 + 15 = 71 gives 2.54 and gap 3. The result is then
    // held between 0 and the row count, so 28 * 9 gives 9 and ends as 4.
    const Case cases[] = {
        {1, top + 0, 0},            // before the first row
        {1, top + 28, std::nullopt},  // its own slot
        {1, top + 56 + 13, std::nullopt},  // the slot right after it rounds to 2
        {0, top + 56 + 15, 3},      // 2.5 and a bit: slot 3
        {0, top + 28 * 9, 4},       // far below the last row: the end
        {2, top - 500, 0},          // above the list
        {0, std::nanf(""), std::nullopt},  // not a number: slot 0, its own
        {3, std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(genre_drop_target(c.from, c.pointer_y, top, 4), c.target) << c.from << " at " << c.pointer_y;
    // The gap is counted before the row is taken out. Moving index 0 to gap 3 removes the 1 and
    // puts it back at position 2, behind the 3; a move towards the front, as in the next line,
    // needs no such shift.
    EXPECT_EQ(reorder_genre_ids({1, 2, 3}, 0, 3), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(reorder_genre_ids({1, 2, 3}, 2, 0), (std::vector<std::int64_t>{3, 1, 2}));
    // Three ids have the indexes 0 to 2 and the gaps 0 to 3. A source of 3, or a gap of 4 in the
    // next line, is out of range and returns the ids unchanged.
    EXPECT_EQ(reorder_genre_ids({1, 2, 3}, 3, 0), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(reorder_genre_ids({1, 2, 3}, 0, 4), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(DatabaseWindows, AMovedGenreNumbersEveryGenreAndLaterOnesSortAfter) {
    genres("(1, 'Shooter'), (2, 'maze'), (3, 'Racing')");
    // Without sort numbers the names are sorted ignoring case. A plain byte order would put the
    // lower-case maze last.
    EXPECT_EQ(shown_genres(), (std::vector<std::string>{"maze", "Racing", "Shooter"}));
    ASSERT_TRUE(move_genre(app, 0, 3));  // maze to the end
    EXPECT_EQ(shown_genres(), (std::vector<std::string>{"Racing", "Shooter", "maze"}));
    // One move numbers the whole list from 1, not just the moved row, since none of the rows had a
    // number to sort by before.
    EXPECT_EQ(text(conn(), "SELECT group_concat(name || '=' || sort_order, ',') FROM "
                           "(SELECT * FROM genres ORDER BY sort_order)"),
              "Racing=1,Shooter=2,maze=3");
    // A rename target of -1 means that the buffer names a new genre, not one that already has an
    // id.
    app.genre_rename_target = -1;
    // The outer spaces must be trimmed off, while the apostrophe has to reach the table as part of
    // the name.
    app.genre_rename_buffer = "  Beat 'em up ";
    ASSERT_TRUE(save_new_genre(app));
    app.genre_rename_target = -1;
    app.genre_rename_buffer = "Beat 'em up";
    ASSERT_TRUE(save_new_genre(app));  // names need not be unique
    EXPECT_FALSE(app.genre_rename_target);
    EXPECT_EQ(shown_genres(), (std::vector<std::string>{"Racing", "Shooter", "maze", "Beat 'em up", "Beat 'em up"}));

    // A failing update leaves the old order whole.
    exec(conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON genres WHEN new.sort_order = 3 "
                 "BEGIN SELECT RAISE(ABORT, 'no'); END");
    // Moving maze to the front would give maze 1, Racing 2 and Shooter 3. The trigger refuses the
    // 3, so numbers already given to other rows must be undone too.
    EXPECT_FALSE(move_genre(app, 2, 0));
    EXPECT_EQ(shown_genres(), (std::vector<std::string>{"Racing", "Shooter", "maze", "Beat 'em up", "Beat 'em up"}));
}

TEST_F(DatabaseWindows, DeletingAGenreLeavesItsGamesWithoutGenreOrChangesNothing) {
    genres("(1, 'Shooter'), (2, 'Maze')");
    // Games 1 and 3 belong to the genre that can be deleted, game 2 to the one that the trigger
    // protects.
    exec(conn(), "UPDATE games SET genre_id = 1 WHERE id IN (1, 3); UPDATE games SET genre_id = 2 WHERE id = 2");
    exec(conn(), "CREATE TRIGGER refuse BEFORE DELETE ON genres WHEN old.id = 2 BEGIN SELECT RAISE(ABORT, 'no'); END");
    app.genre_delete_target = 2;
    EXPECT_FALSE(delete_genre(app, 2));
    // The pending question is dropped even though the delete failed, so it does not stay open for
    // this row.
    EXPECT_FALSE(app.genre_delete_target);
    EXPECT_EQ(scalar(conn(), "SELECT genre_id FROM games WHERE id = 2"), 2);  // rolled back with the delete

    ASSERT_TRUE(delete_genre(app, 1));
    // These are games 1 and 3; game 2 still has its genre from the refused delete.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE genre_id IS NULL"), 2);
    EXPECT_EQ(shown_genres(), std::vector<std::string>{"Maze"});
}

TEST_F(DatabaseWindows, DefaultGenresComeInTheInterfaceLanguageAndAskFirstOverExistingOnes) {
    app.config.language = config::UiLanguage::German;
    // Index 3 is the German list, the one request_default_genres must choose from the configured
    // language.
    const auto german = config::genre_taxonomy(3);
    request_default_genres(app);
    // With no genres there is nothing to ask about, so the defaults are added at once.
    EXPECT_FALSE(app.genre_defaults_confirm);
    ASSERT_EQ(app.genre_list.size(), config::kGenreCount);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM genres WHERE name = '" + german.front() + "'"), 1);

    // Leaves a single default genre, spelled in capitals. The list is then read again, because
    // these statements go past the app.
    exec(conn(), "DELETE FROM genres WHERE name <> '" + german.front() + "'");
    exec(conn(), "UPDATE genres SET name = upper(name)");
    app.genre_list = db::list_genres(*app.db);
    request_default_genres(app);
    // With a genre present the request only raises the question; the list keeps its one entry
    // until add_default_genres is called.
    EXPECT_TRUE(app.genre_defaults_confirm);
    EXPECT_EQ(app.genre_list.size(), 1u);
    ASSERT_TRUE(add_default_genres(app));
    EXPECT_EQ(app.genre_list.size(), config::kGenreCount);  // the upper-case one is not added twice
}

TEST_F(DatabaseWindows, EscapeUndoesOneGenreStateAtATime) {
    app.show_genres = true;
    // All three states are set together to fix their order: the name being typed goes first, then
    // the pending deletion, then the question about defaults. A false result means that Escape was
    // used up by one of them; only the fourth call finds none left, closes the window and returns
    // true.
    app.genre_rename_target = -1;
    app.genre_rename_buffer = "Pin";
    app.genre_delete_target = 4;
    app.genre_defaults_confirm = true;
    EXPECT_FALSE(genres_escape(app));
    EXPECT_FALSE(app.genre_rename_target);
    EXPECT_TRUE(app.genre_rename_buffer.empty());
    EXPECT_TRUE(app.genre_delete_target);
    EXPECT_FALSE(genres_escape(app));
    EXPECT_FALSE(app.genre_delete_target);
    EXPECT_TRUE(app.show_genres);
    EXPECT_FALSE(genres_escape(app));
    EXPECT_FALSE(app.genre_defaults_confirm);
    EXPECT_TRUE(genres_escape(app));
    EXPECT_FALSE(app.show_genres);
}

// ---- Manage categories.

TEST(CustomCategoryNames, BuiltInAndExistingNamesAreRefusedInAnyAsciiCase) {
    const std::vector<std::string> custom = {"Arcade"};
    // Only "arcade" matches the custom list; the other names are refused as built in. Case is
    // folded for ASCII letters alone, so PORTáTILES is taken because its á is already in lower
    // case.
    for (const char* name : {"arcade", "OTROS", "pinballs", "PORTáTILES", "vizodu"})
        EXPECT_TRUE(category_name_taken(name, custom)) << name;
    // Á and á are different bytes that are not folded together, which leaves portÁtiles free.
    // Arcades shows that a whole name must match, not just its beginning.
    for (const char* name : {"portÁtiles", "Arcades", "Handhelds"}) EXPECT_FALSE(category_name_taken(name, custom)) << name;
}

TEST_F(DatabaseWindows, AddedCategoriesAreTrimmedSortedAndCheckedWithAMessage) {
    app.config.custom_categories = {"Alpha", "Gamma"};
    app.new_category_name = "  beta ";
    add_custom_category(app, en);
    // The new name is sorted in ignoring case: by bytes, beta would come after Gamma.
    EXPECT_EQ(app.config.custom_categories, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
    EXPECT_TRUE(app.config_dirty);
    EXPECT_TRUE(app.new_category_name.empty());

    // BETA collides with the beta added just above, so the check has to see the list as it is now.
    for (const auto& [typed, error] : {std::pair<std::string, std::string_view>{"BETA", en.category_exists},
                                       {"   ", en.name_cannot_be_empty},
                                       {"otros", en.category_exists}}) {
        app.new_category_name = typed;
        add_custom_category(app, en);
        EXPECT_EQ(app.category_error, error) << typed;
        EXPECT_EQ(app.new_category_name, typed);  // kept for correction
    }
    // The loop ended with an error showing; an accepted name must clear it.
    app.new_category_name = "portÁtiles";
    add_custom_category(app, en);
    EXPECT_TRUE(app.category_error.empty());
    EXPECT_EQ(app.config.custom_categories.back(), "portÁtiles");
}

TEST_F(DatabaseWindows, ADeletedCategoryLeavesEveryListKeyAndSystemDatabase) {
    folder.add_system("Flippers", {"Attack"});
    folder.add_system("Handhelds", {"Tetris"});
    for (const auto& [system, category] : {std::pair<const char*, const char*>{"Flippers", "Tables"},
                                           {"Handhelds", "Pocket"}}) {
        // A system's category is kept in its own database, so it has to be written before the scan
        // that reads it into app.systems.
        auto db = db::open_existing_system_db(folder.system_path(system).string());
        ASSERT_TRUE(db && db::set_app_state(*db, "category", category));
    }
    folder.scan();
    app.config.custom_categories = {"Pocket", "Tables"};
    // Tables is listed twice on purpose: the deletion must remove each occurrence, not just the
    // first.
    app.config.categories_order = {"Tables", "Otros", "Tables"};
    app.collapsed_categories = {"Tables", "Otros"};
    // Index 1 is Tables. Once it is deleted one category remains, so the old index would point
    // past the end and has to go back to 0.
    app.selected_category = 1;
    // A listed system whose file has gone is not made again.
    app.systems.push_back({"Gone", folder.system_path("Gone"), std::string("Tables")});

    delete_custom_category(app, "Tables");
    EXPECT_EQ(app.config.custom_categories, std::vector<std::string>{"Pocket"});
    EXPECT_EQ(app.selected_category, 0u);
    EXPECT_TRUE(app.config_dirty);
    EXPECT_EQ(app.config.categories_order, std::vector<std::string>{"Otros"});
    EXPECT_EQ(app.collapsed_categories, std::set<std::string>{"Otros"});
    // The order and the collapsed set are also stored under the program folder as JSON arrays, so
    // the deleted name must not come back from there.
    EXPECT_EQ(read_state_value(app.program_dir, "categories_order"), "[\"Otros\"]");
    EXPECT_EQ(read_state_value(app.program_dir, "collapsed_categories"), "[\"Otros\"]");
    EXPECT_FALSE(fs::exists(folder.system_path("Gone")));
    // The next scan files the system under no category, not under a gone one.
    folder.scan();
    std::map<std::string, std::string> categories;
    // A system without a category counts as an empty string here. Handhelds keeps Pocket, because
    // only systems filed under the deleted name are changed.
    for (const auto& s : app.systems) categories[s.name] = s.category.value_or("");
    EXPECT_EQ(categories["Flippers"], "");
    EXPECT_EQ(categories["Handhelds"], "Pocket");
}

TEST_F(DatabaseWindows, EscapeCancelsThePendingCategoryDeletionFirst) {
    open_categories_window(app, nullptr);
    app.category_delete_target = "Tables";
    app.new_category_name = "x";
    // The first Escape only withdraws the deletion and leaves the window open; the second closes
    // it and empties the typed name.
    EXPECT_FALSE(categories_escape(app));
    EXPECT_FALSE(app.category_delete_target);
    EXPECT_TRUE(app.show_custom_categories);
    EXPECT_TRUE(categories_escape(app));
    EXPECT_FALSE(app.show_custom_categories);
    EXPECT_TRUE(app.new_category_name.empty());
}

// ---- Clean database.

TEST_F(DatabaseWindows, ClearingAFieldChangesEverySelectedGameInOneGoAndRereadsTheShownOne) {
    exec(conn(), "INSERT INTO developers (id, name) VALUES (1, 'Namco')");
    // Makes ids 10 to 159, that is 150 games with both player fields set. The fixture's three
    // games have neither and are not selected below.
    exec(conn(), "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 159) "
                 "INSERT INTO games (id, name, players_from, players_to, developer_id) "
                 "SELECT i, 'Game ' || i, 1, 2, 1 FROM n");
    for (std::int64_t id = 10; id < 160; ++id) app.selected_ids.insert(id);
    app.selected_game = 20;
    app.detail = *db::get_game_detail(*app.db, 20).value();
    ASSERT_EQ(app.detail->players_to, 2);
    open_clean_database(app);

    // One game refuses: the transaction keeps all 150 as they were.
    exec(conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF players_to ON games WHEN old.id = 159 "
                 "BEGIN SELECT RAISE(ABORT, 'locked'); END");
    // An index into the window's list of fields. This entry is Players and covers two columns,
    // players_from and players_to.
    const std::size_t players = 7;
    clean_database_field(app, players, en);
    finish_games_write(app);  // the games are written on a worker
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE players_to IS NULL"), 3);  // the fixture's own games
    // The text after the colon is the reason raised by the trigger, passed on to the user.
    EXPECT_EQ(app.clean_database_error, "Could not clear the field; nothing was changed: locked");
    EXPECT_TRUE(app.clean_database_status.empty());
    EXPECT_FALSE(app.clean_done_index);

    exec(conn(), "DROP TRIGGER refuse");
    clean_database_field(app, players, en);
    finish_games_write(app);  // the games are written on a worker
    // The 150 cleared games and the fixture's three, which had no players to begin with, make 153.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE players_from IS NULL AND players_to IS NULL"), 153);
    EXPECT_EQ(app.clean_database_status, "Field Players cleared successfully.");
    EXPECT_TRUE(app.clean_database_error.empty());
    EXPECT_EQ(app.clean_done_index, players);
    // The shown game is among the cleared ones, so its details must be read again: the players are
    // gone, while the developer, another field, stays.
    EXPECT_FALSE(app.detail->players_to);
    EXPECT_EQ(app.detail->developer, "Namco");

    // Another entry that covers several columns. Only game 30 has values in the two checked here,
    // so the count reaches 153 once that row is emptied.
    const std::size_t more_info = 11;
    exec(conn(), "UPDATE games SET comment = 'c', weblink_name = 'w' WHERE id = 30");
    clean_database_field(app, more_info, en);
    finish_games_write(app);
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE comment IS NULL AND weblink_name IS NULL"), 153);
    EXPECT_EQ(app.clean_done_index, more_info);

    close_clean_database(app);
    // Closing drops the outcome, so the window does not open next time with an old message or
    // mark.
    EXPECT_FALSE(app.clean_done_index);
    EXPECT_TRUE(app.clean_database_status.empty());
}

TEST_F(DatabaseWindows, ClearingAFieldOfThousandsOfGamesRunsOnTheWorkerAllOrNone) {
    // Ids 10 to 3509 make 3500 games, enough to need several batches. The trigger below refuses id
    // 3500, near the end, when earlier batches have already been written.
    exec(conn(), "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 3509) "
                 "INSERT INTO games (id, name, players_from, players_to) SELECT i, 'Game ' || i, 1, 4 FROM n");
    for (std::int64_t id = 10; id < 3510; ++id) app.selected_ids.insert(id);
    app.selected_game = 3400;
    app.detail = *db::get_game_detail(*app.db, 3400).value();
    open_clean_database(app);
    const std::size_t players = 7;

    // A refusal in the last batch: the batches before it are not kept.
    exec(conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF players_to ON games WHEN old.id = 3500 "
                 "BEGIN SELECT RAISE(ABORT, 'locked'); END");
    clean_database_field(app, players, en);
    EXPECT_TRUE(games_write_running(app));  // the window goes on drawing meanwhile
    finish_games_write(app);
    // Every new game still has its 4 players, so the batches written before the refusal were
    // undone with it.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE players_to = 4"), 3500);
    EXPECT_EQ(app.clean_database_error, "Could not clear the field; nothing was changed: locked");
    EXPECT_FALSE(app.clean_done_index);

    exec(conn(), "DROP TRIGGER refuse");
    clean_database_field(app, players, en);
    EXPECT_TRUE(games_write_running(app));
    EXPECT_TRUE(app.clean_database_status.empty());  // said once the games are written
    finish_games_write(app);
    // 3500 cleared games plus the fixture's three without players.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE players_from IS NULL AND players_to IS NULL"), 3503);
    EXPECT_EQ(app.clean_database_status, "Field Players cleared successfully.");
    EXPECT_TRUE(app.clean_database_error.empty());
    EXPECT_EQ(app.clean_done_index, players);
    ASSERT_TRUE(app.detail);
    EXPECT_FALSE(app.detail->players_to);  // the shown game read again
}

// Another program holding the database: the marked games' genre and the
// cleared field each wait, then say so in the user's language and change
// nothing; once it lets go the genre is given and the shown game read
// again.
TEST_F(DatabaseWindows, AGenreOrAFieldRefusedWhileAnotherProgramHoldsTheDatabaseSaysWhyInTheUsersLanguage) {
    // Index 0 gives the Spanish texts, so a message left in English would fail the comparisons
    // below.
    const ui::UiTexts& es = ui::ui_texts(0);
    genres("(1, 'Shooter')");
    const std::vector<std::int64_t> games{1, 2, 3};
    app.selected_ids = {games.begin(), games.end()};
    app.selected_game = 2;
    app.detail = *db::get_game_detail(*app.db, 2).value();
    auto other = db::Connection::open(folder.system_path("Arcade").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(other) << other.error().chain();
    // The opening may still be writing its view state: the other program
    // waits its turn for the lock, as a real one would.
    ASSERT_TRUE(other->exec("PRAGMA busy_timeout = 10000;"));
    // BEGIN IMMEDIATE takes SQLite's write lock at once and holds it until the rollback. The
    // update sets a column to itself, so the other program changes no data.
    const auto held = other->exec("BEGIN IMMEDIATE; UPDATE games SET comment = comment WHERE id = 1;");
    ASSERT_TRUE(held) << held.error().chain();

    // A true result only says that the write was started. The refusal is known after
    // finish_games_write, through the status message.
    ASSERT_TRUE(assign_genre(app, games, 1, es));
    finish_games_write(app);
    EXPECT_EQ(app.status_message,
              "No se pudo asignar el género; ninguno de los 3 juegos cambió: "
              "otro programa está usando la base de datos");
    open_clean_database(app);
    clean_database_field(app, 1, es);  // Developer
    finish_games_write(app);
    EXPECT_EQ(app.clean_database_error,
              "No se pudo vaciar el campo; no cambió nada: otro programa está usando la base de datos");
    EXPECT_FALSE(app.clean_done_index);
    // Reading still works while the other connection holds the write lock, so the unchanged rows
    // can be checked before it lets go.
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE genre_id IS NOT NULL"), 0);

    ASSERT_TRUE(other->exec("ROLLBACK"));
    other->close();
    // Cleared first, so that an empty message after the second try means that the write reported
    // no error.
    app.status_message.clear();
    ASSERT_TRUE(assign_genre(app, games, 1, es));
    finish_games_write(app);
    EXPECT_TRUE(app.status_message.empty()) << app.status_message;
    EXPECT_EQ(scalar(conn(), "SELECT count(*) FROM games WHERE genre_id = 1"), 3);
    ASSERT_TRUE(app.detail);
    EXPECT_EQ(app.detail->genre, "Shooter");  // the shown game read again
}

// ---- RocketLauncher name.

TEST(RomFileStem, TheLastExtensionGoesUnlessTheNameStartsWithIt) {
    // Only the last extension is removed, so Sonic.Hedgehog.zip keeps its inner dot. A leading dot
    // belongs to the name, as in std::filesystem's stem, and `..` has no extension either.
    for (const auto& [file, stem] : {std::pair<const char*, const char*>{"/roms/Sonic.Hedgehog.zip", "Sonic.Hedgehog"},
                                     {"/roms/.hack", ".hack"},
                                     {"/roms/..", ".."},
                                     {"pacman.zip", "pacman"},
                                     {"/roms/README", "README"}})
        EXPECT_EQ(rom_file_stem(file), stem) << file;
}

TEST_F(DatabaseWindows, TheRomPickerStartsInTheSystemsRomPath) {
    const fs::path rl = folder.dir.path() / "RL";
    fs::create_directories(rl / "Settings" / "Arcade");
    fs::create_directories(folder.dir.path() / "ROMs" / "Arcade");
    // An empty file is enough, since only its location counts: the Settings folder is looked up
    // beside the program that rl_path names.
    std::ofstream(rl / "RocketLauncher") << "";
    app.config.rl_path = (rl / "RocketLauncher").string();
    app.selected_system = 0;
    // Opening the stream truncates the file, so each call replaces the previous Rom_Path.
    auto ini = [&](const std::string& rom_path) {
        std::ofstream(rl / "Settings" / "Arcade" / "Emulators.ini") << "[ROM]\nRom_Path=" << rom_path << "\n";
    };
    // Backslashes count as separators and the path is relative to the RL folder: RL, up one level,
    // then ROMs/Arcade.
    ini("..\\ROMs\\Arcade");
    EXPECT_EQ(rl_rom_start_folder(app), folder.dir.path() / "ROMs" / "Arcade");
    // This resolves to a folder that does not exist, so the picker falls back to the program
    // folder, as it does below when the ini file is gone.
    ini("../Missing");
    EXPECT_EQ(rl_rom_start_folder(app), app.program_dir);
    // Several paths are separated by | and the first one is used. It is absolute, so it is not
    // joined to the RL folder.
    ini("/mnt/roms|/mnt/more");
    EXPECT_EQ(rl_rom_start_folder(app), fs::path("/mnt/roms"));
    fs::remove(rl / "Settings" / "Arcade" / "Emulators.ini");
    EXPECT_EQ(rl_rom_start_folder(app), app.program_dir);
}

TEST_F(DatabaseWindows, TheRlNameIsStoredTrimmedOrTheWindowSaysWhyNot) {
    app.detail = *db::get_game_detail(*app.db, 2).value();
    app.rl_name_target = 2;
    app.rl_name_buffer = "  puckman ";
    // False means that the window is not to close yet. The target stays set while the worker
    // writes and is cleared once the name is stored.
    EXPECT_FALSE(confirm_rl_name(app, en));  // stored on a worker: the window closes as it is
    EXPECT_EQ(app.rl_name_target, 2);
    finish_games_write(app);
    EXPECT_EQ(text(conn(), "SELECT rl_name FROM games WHERE id = 2"), "puckman");
    EXPECT_EQ(app.detail->rl_name, "puckman");
    EXPECT_FALSE(app.rl_name_target);

    app.rl_name_target = 2;
    // Only spaces leave nothing after trimming, so the error is set at once and no write has to be
    // waited for.
    app.rl_name_buffer = "   ";
    EXPECT_FALSE(confirm_rl_name(app, en));
    EXPECT_EQ(app.rl_name_error, "Name cannot be empty.");
    exec(conn(), "CREATE TRIGGER refuse BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'no'); END");
    app.rl_name_buffer = "pacman";
    EXPECT_FALSE(confirm_rl_name(app, en));
    finish_games_write(app);
    EXPECT_EQ(app.rl_name_error, "Error saving game:");
    // After a failed write the target and the typed name are kept, so the user can try again
    // without typing it anew.
    EXPECT_EQ(app.rl_name_target, 2);
    EXPECT_EQ(app.rl_name_buffer, "pacman");
}

}  // namespace
}  // namespace vlm_desktop::app
