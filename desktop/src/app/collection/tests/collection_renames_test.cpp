// Renaming a game and a system on a program folder made by the schema code.
#include "desktop/src/app/collection/collection_renames.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/testing/collection_fixture.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;

// Arcade holds Galaga (id 1) and Pac-Man (id 2) and is the open system, while Pinball holds
// Attack, also with id 1. Each system has a favourite on game 1, so a rename that matched on the
// id alone would change the wrong row. Both favourites start with absolute paths, which lets the
// tests see a system rename rewrite them as relative ones.
struct Renames : ::testing::Test {
    ProgramFolder folder;
    DesktopApp& app = folder.app;
    void SetUp() override {
        folder.add_system("Arcade", {"Galaga", "Pac-Man"});
        folder.add_system("Pinball", {"Attack"});
        folder.scan();
        load_listed_database(app, folder.system_path("Arcade"));
        ASSERT_TRUE(app.db);
        auto state = folder.state();
        const std::string arcade = folder.system_path("Arcade").string();
        const std::string pinball = folder.system_path("Pinball").string();
        exec(state, "INSERT INTO favorites (game_id, game_name, system_name, db_path) VALUES "
                    "(1, 'Galaga', 'Arcade', '" + arcade + "'), (1, 'Attack', 'Pinball', '" + pinball + "')");
    }
    // The inner query orders by system name before the rows are joined, so the expected text does
    // not hang on the order they were inserted in.
    std::string favourites() {
        auto state = folder.state();
        return text(state, "SELECT group_concat(game_name || '@' || system_name, ',') FROM "
                           "(SELECT * FROM favorites ORDER BY system_name)");
    }
};

TEST_F(Renames, AGameIsRenamedEverywhereItsNameIsKeptForThisDatabaseOnly) {
    // The outer spaces are trimmed before the name is stored. The apostrophe also shows that the
    // name reaches the SQL properly quoted or bound.
    ASSERT_TRUE(rename_game(app, 1, "  Galaga '88  "));
    // Either row may hold the new name, so the test does not fix where the renamed game sorts.
    EXPECT_EQ(app.game_list[0].name == "Galaga '88" || app.game_list[1].name == "Galaga '88", true);
    auto conn = ProgramFolder::open(folder.system_path("Arcade"));
    EXPECT_EQ(text(conn, "SELECT name FROM games WHERE id = 1"), "Galaga '88");
    EXPECT_EQ(favourites(), "Galaga '88@Arcade,Attack@Pinball");  // same id in Pinball untouched

    const auto blank = rename_game(app, 1, "   ");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().to_string(), "Name cannot be empty.");
    // The trigger makes the UPDATE itself abort, so a valid name reaches the save error and not
    // the one for an empty name.
    exec(conn, "CREATE TRIGGER refuse BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'no'); END");
    const auto refused = rename_game(app, 2, "Ms. Pac-Man");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Error saving game:");
}

TEST_F(Renames, TheCurrentSystemStaysCurrentUnderItsNewNameWithItsFavourites) {
    // The saved order lists systems by name, so the rename has to replace the entry in place or
    // Arcade would lose its position.
    app.config.systems_order = {"Pinball", "Arcade"};
    // The colon, slash and question mark each become an underscore and the spaces stay, which
    // turns "Arcade: Best/Of?" into "Arcade_ Best_Of_".
    const auto done = rename_system(app, 0, "Arcade: Best/Of?");
    ASSERT_TRUE(done) << done.error().to_string();
    const fs::path renamed = folder.databases() / "Arcade_ Best_Of_.sqlite";
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(fs::exists(folder.system_path("Arcade")));
    ASSERT_TRUE(app.db);
    ASSERT_TRUE(app.selected_system);
    // The selection is an index into a list that can be reordered by the rename, so it is checked
    // through the name it leads to.
    EXPECT_EQ(app.systems[*app.selected_system].name, "Arcade_ Best_Of_");
    EXPECT_EQ(fs::path(app.current_db_path), renamed);
    EXPECT_EQ(app.config.systems_order, (std::vector<std::string>{"Pinball", "Arcade_ Best_Of_"}));
    EXPECT_EQ(favourites(), "Galaga@Arcade_ Best_Of_,Attack@Pinball");
    auto state = folder.state();
    // Kept inside the folder, relative to it.
    EXPECT_EQ(text(state, "SELECT db_path FROM favorites WHERE system_name = 'Arcade_ Best_Of_'"),
              "Databases/Arcade_ Best_Of_.sqlite");
}

TEST_F(Renames, ARefusedSystemRenameChangesNothing) {
    // Another system: the current one stays selected.
    const std::size_t pinball = app.systems[0].name == "Pinball" ? 0 : 1;
    // The system's own name counts as taken, and so does one that differs from another only in
    // case, such as ARCADE beside Arcade.
    EXPECT_EQ(rename_system(app, pinball, "Arcade").error().to_string(), "A database with that name already exists.");
    EXPECT_EQ(rename_system(app, pinball, "Pinball").error().to_string(), "A database with that name already exists.");
    EXPECT_EQ(rename_system(app, pinball, "ARCADE").error().to_string(), "A database with that name already exists.");
    EXPECT_EQ(rename_system(app, 7, "X").error().to_string(), "Índice de sistema fuera de rango");
    EXPECT_EQ(rename_system(app, pinball, " \t").error().to_string(), "Name cannot be empty.");

    // A rename the file system refuses (a name too long for a file)
    // reopens the current system's file.
    const std::size_t arcade = 1 - pinball;
    // Common file systems allow 255 bytes for one name. These 300 letters pass the name checks and
    // fail only at the move, when the open database has to be restored.
    const auto refused = rename_system(app, arcade, std::string(300, 'R'));
    ASSERT_FALSE(refused);
    // Only the start is compared, because the rest is the system's own wording of the reason.
    EXPECT_EQ(refused.error().to_string().rfind("Error renaming: ", 0), 0u);
    ASSERT_TRUE(app.db);
    EXPECT_EQ(fs::path(app.current_db_path), folder.system_path("Arcade"));
    EXPECT_EQ(app.selected_system, arcade);
}

// Another connection on the file, as the cabinet inside the system keeps
// one: with rows still in its log, or idle after every row reached the
// file. Either way the file stays where it is, and says why.
TEST_F(Renames, ASystemAnotherConnectionHasOpenIsNotMoved) {
    const std::size_t pinball = app.systems[0].name == "Pinball" ? 0 : 1;
    const std::size_t arcade = 1 - pinball;
    struct Case {
        std::size_t system;
        const char* name;
        const char* other_did;
    };
    // With automatic checkpoints off, the first case leaves 'Late' in the write-ahead log. The
    // second empties the log into the file and stays connected, and the third does so on the
    // system the app itself has open. The order counts: the row added in the first case is looked
    // for after the loop.
    for (const Case& c : {Case{pinball, "Pinball", "PRAGMA wal_autocheckpoint=0; INSERT INTO games (name) VALUES ('Late')"},
                          Case{pinball, "Pinball", "PRAGMA wal_checkpoint(TRUNCATE); SELECT COUNT(*) FROM games"},
                          Case{arcade, "Arcade", "SELECT COUNT(*) FROM games"}}) {
        SCOPED_TRACE(c.other_did);
        // This connection closes at the end of each pass, so the next case starts with a single
        // outside connection and the rename after the loop finds none.
        auto other = ProgramFolder::open(folder.system_path(c.name));
        exec(other, std::string("PRAGMA journal_mode=WAL; ") + c.other_did);
        // Counting before and after the refusal shows that the attempt lost no row, including one
        // that was still only in the log.
        const long long games = db::testing::scalar(other, "SELECT COUNT(*) FROM games");
        const auto refused = rename_system(app, c.system, "Tables");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(),
                  "Error renaming: another program has this database open (Vizodu?); leave the system there and "
                  "try again");
        EXPECT_TRUE(fs::exists(folder.system_path(c.name)));
        EXPECT_FALSE(fs::exists(folder.databases() / "Tables.sqlite"));
        EXPECT_EQ(db::testing::scalar(other, "SELECT COUNT(*) FROM games"), games);
        EXPECT_EQ(fs::path(app.current_db_path), folder.system_path("Arcade"));
        ASSERT_TRUE(app.db);
    }
    // Once the other connection has closed, the same rename goes through.
    ASSERT_TRUE(rename_system(app, pinball, "Tables"));
    auto moved = ProgramFolder::open(folder.databases() / "Tables.sqlite");
    // The row written through the log in the first case must have travelled with the renamed file.
    EXPECT_EQ(db::testing::scalar(moved, "SELECT COUNT(*) FROM games WHERE name = 'Late'"), 1);
}

// Another process (the cabinet inside the system) with the file open and
// nothing left in its log: the rename is refused with that reason, so the
// other program's plays never go to a name that is gone.
TEST_F(Renames, ASystemAnotherProcessHasOpenIsNotMoved) {
    const std::size_t pinball = app.systems[0].name == "Pinball" ? 0 : 1;
    const std::string path = folder.system_path("Pinball").string();
    // The child reports on the first pipe that it has the file open, then waits on the second
    // until the parent has tried the rename.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    // A real process is needed because POSIX file locks belong to a process, so a second
    // connection in this one would not show the same conflict.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child uses plain SQLite calls and leaves through _exit, so it runs no destructors or
    // exit handlers of the test program it was copied from.
    if (child == 0) {
        sqlite3* db = nullptr;
        char c = 0;
        const bool opened = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                            sqlite3_exec(db, "PRAGMA journal_mode=WAL; SELECT COUNT(*) FROM games", nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
        (void)!::write(ready[1], opened ? "y" : "n", 1);
        (void)!::read(done[0], &c, 1);
        sqlite3_close(db);
        ::_exit(0);
    }
    char c = 0;
    // This read blocks until the child has answered, so the rename cannot run before the file is
    // open there.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The result is only stored here and checked after the child has been released and reaped, so
    // a failed check cannot leave it waiting on the pipe.
    const auto refused = rename_system(app, pinball, "Tables");
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "Error renaming: another program has this database open (Vizodu?); leave the system there and try "
              "again");
    EXPECT_TRUE(fs::exists(folder.system_path("Pinball")));
    EXPECT_FALSE(fs::exists(folder.databases() / "Tables.sqlite"));
    // Once it has closed the file, the rename goes ahead.
    EXPECT_TRUE(rename_system(app, pinball, "Tables"));
}

TEST_F(Renames, AnotherSystemRenamedKeepsTheCurrentSelection) {
    {
        // The block closes this connection before the rename has to write to the same database.
        auto state = folder.state();
        exec(state, "INSERT INTO play_history (game_id, game_name, system_name, db_path) VALUES (1, 'Attack', "
                    "'Pinball', '" + folder.system_path("Pinball").string() + "')");
    }
    const std::size_t pinball = app.systems[0].name == "Pinball" ? 0 : 1;
    ASSERT_TRUE(rename_system(app, pinball, "Tables"));
    ASSERT_TRUE(app.selected_system);
    EXPECT_EQ(app.systems[*app.selected_system].name, "Arcade");
    EXPECT_EQ(fs::path(app.current_db_path), folder.system_path("Arcade"));
    EXPECT_EQ(favourites(), "Galaga@Arcade,Attack@Tables");
    auto state = folder.state();
    // The history row went in with an absolute path and comes out relative to the program folder,
    // as the favourites do.
    EXPECT_EQ(text(state, "SELECT system_name || '|' || db_path FROM play_history"), "Tables|Databases/Tables.sqlite");
}

}  // namespace
}  // namespace vlm_desktop::app
