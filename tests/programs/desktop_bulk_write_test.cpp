// The desktop's writes to all the marked games of a large system, driven
// as a person would with XTest keys and clicks held like a person's on an
// X server of the test's own without a window manager: a genre made in
// Manage Genres given to three thousand marked games through the
// selection's menu, and a field emptied through "Clean database". Each
// waits while another program holds the database, the window drawing,
// then says why nothing changed; once the other program lets go the same
// action changes every game, and the detail strip shows what is stored.
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::box_change;
using vlm_programs_test::db_number;
using vlm_programs_test::DemoDesktop;
using vlm_programs_test::grab_screen;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;

namespace {

struct DesktopBulkWrite : vlm_testing::PrivateXServer {
    DesktopBulkWrite() { screen_ = "1280x1024x24"; }
};

constexpr int kGames = 3000;

// Where the desktop draws what these tests touch, on 1280 x 1024.
constexpr int kGeneratedX = 840, kGeneratedY = 469;       // "Generated 01" in the systems list
constexpr int kGenresX = 893, kGenresY = 560;             // "Genres" in the systems menu
constexpr int kNewGenreX = 639, kNewGenreY = 391;         // "+ New" in Manage Genres
constexpr int kFirstRowX = 200, kFirstRowY = 52;          // a row of the game list
constexpr int kMarkedRowX = 200, kMarkedRowY = 92;        // another one, right-clicked
constexpr int kAssignGenreX = 267, kAssignGenreY = 128;   // "Assign genre" in the selection's menu
constexpr int kCleanX = 274, kCleanY = 224;               // "Clean database" in it
constexpr int kPickerX = 637, kPickerY = 486;             // the Assign genre dialog's list
constexpr int kShooterX = 560, kShooterY = 546;           // its second row, the genre made
constexpr int kGenreSaveX = 716, kGenreSaveY = 529;       // its "Save"
constexpr int kDeveloperRowX = 631, kDeveloperRowY = 494;  // "Developer" in Clean database
constexpr int kCleanCloseX = 786, kCleanCloseY = 695;     // its "Close", below the fields
constexpr Box kScreen{0, 0, 1280, 1024};
constexpr Box kListRows{0, 30, 740, 300};                 // the game list's first rows
constexpr Box kSystemsMenu{840, 470, 1100, 800};
constexpr Box kGenresWindow{470, 272, 810, 752};
constexpr Box kSelectionMenu{200, 92, 420, 277};
constexpr Box kCentre{440, 400, 840, 620};                // the Assign genre dialog
constexpr Box kPickerRows{495, 500, 805, 570};
constexpr Box kCleanWindow{441, 293, 839, 731};
constexpr Box kCleanStrip{449, 383, 836, 414};            // the window's lines of success or refusal
constexpr Box kMessage{300, 955, 980, 995};               // the message over the status line
constexpr Box kDetailGenre{705, 850, 840, 866};           // the shown game's Genre value
constexpr Box kDetailDeveloper{370, 860, 470, 874};       // its Developer value

// `sql` run on the database before the desktop starts.
void prepare_database(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The generated system of `kGames` games, the one the desktop opens on.
void prepare_generated(DemoDesktop& desktop) {
    desktop.prepare("", {"--systems", "1", "--games", std::to_string(kGames)});
    prepare_database(desktop.databases() / "vlm_state.db",
                     "INSERT OR REPLACE INTO app_state (key, value) VALUES ('vl:last_system', 'Generated 01'); "
                     "DELETE FROM app_state WHERE key = 'vl:last_game_id';");
}

// Another program: a connection of this test's process in a write
// transaction of its own, until it lets go.
struct OtherProgram {
    sqlite3* db = nullptr;
    explicit OtherProgram(const fs::path& database) {
        EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE games SET comment = comment WHERE id = 1;", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
    }
    void let_go() {
        if (!db) return;
        EXPECT_EQ(sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        db = nullptr;
    }
    ~OtherProgram() { let_go(); }
};

// The frames drawn over `span` while the pointer goes to and fro over the
// list, so a window that draws has reason to.
std::uint64_t frames_over(DemoDesktop& desktop, std::chrono::milliseconds span) {
    const std::uint64_t before = desktop.frames->count();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - start < span; ++i) {
        desktop.pointer_to(300 + (i % 2) * 200, 300 + (i % 3) * 60);
        std::this_thread::sleep_for(50ms);
    }
    return desktop.frames->count() - before;
}

// Every game of the list marked: a click on a row, then Ctrl+A.
void mark_all(DemoDesktop& desktop) {
    desktop.click(kFirstRowX, kFirstRowY);
    desktop.press_with(XK_Control_L, XK_a);
}

// The selection's menu opened on a marked row over the screen `before`,
// and its entry at (x, y) clicked; the menu's shot is kept under `name`.
void selection_menu_entry(DemoDesktop& desktop, const std::vector<std::uint8_t>& before, int x, int y,
                          const std::string& name) {
    desktop.right_click(kMarkedRowX, kMarkedRowY);
    std::vector<std::uint8_t> menu;
    ASSERT_TRUE(await_change(before, kSelectionMenu, 0.05, desktop.shot(name), menu)) << "no selection menu";
    (void)settled_screen(desktop.shot(name), kSelectionMenu);  // the desktop at rest with the menu up
    desktop.click(x, y);
}

// "Assign genre" for the marked games over the settled screen `before`,
// the genre made picked, and "Save".
void assign_the_genre(DemoDesktop& desktop, const std::vector<std::uint8_t>& before, const std::string& name) {
    selection_menu_entry(desktop, before, kAssignGenreX, kAssignGenreY, name + "_menu");
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(before, kCentre, 0.05, desktop.shot(name + "_dialog"), now)) << "no Assign genre dialog";
    now = settled_screen(desktop.shot(name + "_dialog"), kCentre);
    desktop.click(kPickerX, kPickerY);
    std::vector<std::uint8_t> rows;
    ASSERT_TRUE(await_change(now, kPickerRows, 0.05, desktop.shot(name + "_rows"), rows)) << "the genres do not open";
    (void)settled_screen(desktop.shot(name + "_rows"), kPickerRows);
    desktop.click(kShooterX, kShooterY);
    (void)settled_screen(desktop.shot(name + "_chosen"), kCentre);
    desktop.click(kGenreSaveX, kGenreSaveY);
}

}  // namespace

// A genre made in Manage Genres ("+ New", its name, Enter) and given to
// the three thousand marked games through the selection's "Assign genre":
// while another program holds the database the window goes on drawing and
// says it waits, then why no game changed; once it lets go, the same
// choice gives every game the genre, and the detail strip shows it for
// the shown game at once.
TEST_F(DesktopBulkWrite, AGenreMadeInManageGenresGoesToEveryMarkedGameOnceNoOtherProgramHoldsTheDatabase) {
    DemoDesktop desktop;
    prepare_generated(desktop);
    desktop.start(display_);
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    auto with_genre = [&] {
        return db_number(generated, "SELECT COUNT(*) FROM games g JOIN genres n ON n.id = g.genre_id "
                                    "WHERE n.name = 'Shooter'");
    };

    // Manage Genres from the systems menu, and a genre made there.
    std::vector<std::uint8_t> seen = settled_screen(desktop.shot("genre_start"), kScreen), now;
    desktop.right_click(kGeneratedX, kGeneratedY);
    ASSERT_TRUE(await_change(seen, kSystemsMenu, 0.05, desktop.shot("genre_systems_menu"), now)) << "no systems menu";
    now = settled_screen(desktop.shot("genre_systems_menu"), kSystemsMenu);
    desktop.click(kGenresX, kGenresY);
    ASSERT_TRUE(await_change(now, kGenresWindow, 0.05, desktop.shot("genre_window"), seen)) << "no Manage Genres";
    now = settled_screen(desktop.shot("genre_window"), kGenresWindow);
    desktop.click(kNewGenreX, kNewGenreY);
    ASSERT_TRUE(await_change(now, kGenresWindow, 0.02, desktop.shot("genre_naming"), seen)) << "no field for the name";
    (void)settled_screen(desktop.shot("genre_naming"), kGenresWindow);
    desktop.type("Shooter");
    (void)grab_screen(desktop.shot("genre_named"));
    desktop.press(XK_Return);
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return db_number(generated, "SELECT COUNT(*) FROM genres WHERE name = 'Shooter'") == 1; }, 20s, 50ms))
        << read_all(desktop.log());
    now = settled_screen(desktop.shot("genre_made"), kGenresWindow);
    desktop.press(XK_Escape);
    std::vector<std::uint8_t> closed;
    ASSERT_TRUE(await_change(now, kGenresWindow, 0.05, desktop.shot("genre_window_closed"), closed))
        << "Escape left Manage Genres open";

    // Every game marked, the genre chosen, another program holding the
    // database: the window draws and says it waits, then why.
    mark_all(desktop);
    const auto marked = settled_screen(desktop.shot("genre_marked"), kScreen);
    OtherProgram other(generated);
    assign_the_genre(desktop, marked, "genre_held");
    const auto waiting_since = std::chrono::steady_clock::now();
    const std::uint64_t drawn = frames_over(desktop, 1500ms);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waiting_since);
    const auto waiting = grab_screen(desktop.shot("genre_held_waiting"));
    EXPECT_GE(drawn, std::uint64_t(took.count() / 500)) << took.count() << " ms";
    EXPECT_GE(drawn, 3u) << "the window stopped drawing while the genre waited";
    EXPECT_GT(box_change(marked, waiting, kMessage), 0.01) << "nothing says the genre waits";
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return read_all(desktop.log()).find("[genre] ") != std::string::npos; }, 20s, 50ms))
        << read_all(desktop.log());
    const auto refused = settled_screen(desktop.shot("genre_held_refused"), kMessage);
    EXPECT_GT(box_change(waiting, refused, kMessage), 0.01) << "the message still says it waits";
    EXPECT_GT(box_change(marked, refused, kMessage), 0.01) << "nothing says why no game changed";
    EXPECT_LT(box_change(marked, refused, kDetailGenre), 0.01) << "the shown game's genre changed";
    EXPECT_EQ(with_genre(), 0);
    ASSERT_TRUE(desktop.process->running());

    // The other program lets go: the same choice gives every game the genre.
    other.let_go();
    assign_the_genre(desktop, refused, "genre_saved");
    ASSERT_TRUE(vlm::testing::wait_until([&] { return with_genre() == kGames; }, 30s, 50ms))
        << with_genre() << "\n" << read_all(desktop.log());
    // The write over (the window drawn undimmed again): as before, but for
    // the genre the shown game's detail now shows.
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(vlm::testing::wait_until(
        [&] {
            shown = settled_screen(desktop.shot("genre_saved"), kScreen);
            return box_change(marked, shown, kListRows) < 0.01;
        },
        30s, 100ms))
        << "the list is not shown as before";
    EXPECT_GT(box_change(marked, shown, kDetailGenre), 0.02) << "the detail strip does not show the genre given";
    EXPECT_EQ(db_number(generated, "SELECT COUNT(*) FROM games"), kGames);
    desktop.kill();
}

// The Developer field emptied through "Clean database" for the three
// thousand marked games: while another program holds the database the
// window says why nothing was changed and every game keeps its
// developer; once it lets go, the same click empties it for every game,
// the window says so and the detail strip shows the shown game without
// one.
TEST_F(DesktopBulkWrite, CleanDatabaseEmptiesAFieldOfEveryMarkedGameOnceNoOtherProgramHoldsTheDatabase) {
    DemoDesktop desktop;
    prepare_generated(desktop);
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    // A collection whose games all name their developer.
    prepare_database(generated, "INSERT INTO developers (name) VALUES ('Irem'); "
                                "UPDATE games SET developer_id = (SELECT id FROM developers WHERE name = 'Irem');");
    desktop.start(display_);
    auto with_developer = [&] {
        return db_number(generated, "SELECT COUNT(*) FROM games WHERE developer_id IS NOT NULL");
    };
    ASSERT_EQ(with_developer(), kGames);

    mark_all(desktop);
    const auto marked = settled_screen(desktop.shot("clean_marked"), kScreen);
    selection_menu_entry(desktop, marked, kCleanX, kCleanY, "clean_menu");
    std::vector<std::uint8_t> window;
    ASSERT_TRUE(await_change(marked, kCleanWindow, 0.1, desktop.shot("clean_window"), window)) << "no Clean database";
    window = settled_screen(desktop.shot("clean_window"), kCleanWindow);

    OtherProgram other(generated);
    desktop.click(kDeveloperRowX, kDeveloperRowY);
    const std::uint64_t drawn = frames_over(desktop, 1000ms);
    EXPECT_GE(drawn, 2u) << "the window stopped drawing while the field waited";
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return read_all(desktop.log()).find("[clean_db] idx=1 error: ") != std::string::npos; }, 20s, 50ms))
        << read_all(desktop.log());
    const auto refused = settled_screen(desktop.shot("clean_held_refused"), kCleanWindow);
    EXPECT_GT(box_change(window, refused, kCleanStrip), 0.01) << "the window does not say why nothing changed";
    EXPECT_LT(box_change(window, refused, kDetailDeveloper), 0.01) << "the shown game lost its developer";
    EXPECT_EQ(with_developer(), kGames);

    other.let_go();
    desktop.click(kDeveloperRowX, kDeveloperRowY);
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return with_developer() == 0; }, 30s, 50ms))
        << read_all(desktop.log());
    EXPECT_EQ(db_number(generated, "SELECT COUNT(*) FROM games"), kGames);
    const auto cleared = settled_screen(desktop.shot("clean_done"), kScreen);
    EXPECT_GT(box_change(refused, cleared, kCleanStrip), 0.01) << "the window still shows the refusal";
    EXPECT_GT(box_change(window, cleared, kDetailDeveloper), 0.01) << "the detail strip still shows the developer";

    // Its Close button, in view below the fields, closes it.
    desktop.click(kCleanCloseX, kCleanCloseY);
    std::vector<std::uint8_t> closed;
    EXPECT_TRUE(await_change(cleared, kCleanWindow, 0.3, desktop.shot("clean_closed"), closed))
        << "Close did not close Clean database";
    desktop.kill();
}
