// Both programs on one data folder under one X server, as an owner runs
// them: the cabinet inside a system in its 640 x 480 window, the desktop
// over it, each driven by keys and clicks held like a person's, on an X
// server of the test's own without a window manager.
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::Box;
using vlm_programs_test::db_number;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;
using vlm_programs_test::wait_for_text;

namespace {

struct TwoPrograms : vlm_testing::PrivateXServer {
    TwoPrograms() { screen_ = "1280x1024x24"; }
};

// The lines of a log that hold `text`.
std::size_t lines_with(const std::string& log, std::string_view text) {
    std::istringstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

// The demo folder of a desktop, the cabinet copied beside it and started
// first, inside the system its wheel opens on.
struct SharedFolder {
    vlm_programs_test::DemoDesktop desktop;
    vlm::TempDir cabinet_runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> cabinet;
    std::string display;
    // More variables of the cabinet's environment.
    std::vector<std::pair<std::string, std::string>> cabinet_env;

    fs::path cabinet_log() const { return desktop.dir.path() / "vlm_vizodu.log"; }

    void prepare(const std::string& display_name) {
        display = display_name;
        desktop.prepare(R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, )"
                        R"("vlm_intro_video_enabled": false})");
        fs::copy_file(vlm_programs_test::kBin / "vlm_vizodu", desktop.dir.path() / "vlm_vizodu");
        std::ofstream(desktop.dir.path() / "vlm_vizodu.log.enable") << "";
        vlm_programs_test::install_launcher(desktop.dir.path());
    }
    // Waits until the cabinet's screen shows what the input so far led to.
    bool cabinet_settled() {
        return vlm_programs_test::wait_for_still_screen(display, cabinet->pid()).has_value();
    }
    // The cabinet started alone on the screen, on its main menu, its first
    // frames settled.
    void start_cabinet() {
        const std::string before = read_all(cabinet_log());
        const std::size_t ready = lines_with(before, "Interfaz lista"), focused = lines_with(before, "[diag] Focused(true)");
        vlm::ProcessOptions o = vlm_programs_test::cabinet_options(desktop.dir.path(), cabinet_runtime.path(), display);
        o.env.insert(o.env.end(), cabinet_env.begin(), cabinet_env.end());
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        cabinet.emplace(std::move(*p));
        ASSERT_TRUE(vlm::testing::wait_until([&] {
            const std::string log = read_all(cabinet_log());
            return lines_with(log, "Interfaz lista") > ready && lines_with(log, "[diag] Focused(true)") > focused;
        }, 60s)) << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
    }
    // A press of its start key with the pointer over its window enters the
    // system of its wheel (after `downs` presses of Down, the one that many
    // below).
    void start_cabinet_in_system(int downs = 0) {
        const std::size_t entered = systems_entered();
        start_cabinet();
        auto keys = vlm::platform::make_x11_input_injector();
        ASSERT_TRUE(keys->move_absolute(320, 240).ok());
        for (int i = 0; i < downs; ++i) {
            vlm_programs_test::press(*keys, XK_Down);
            ASSERT_TRUE(cabinet_settled());
        }
        vlm_programs_test::press(*keys, XK_Return);
        ASSERT_TRUE(vlm::testing::wait_until([&] { return systems_entered() > entered; }, 60s)) << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
    }
    // The game the wheel shows launched through the demo's stand-in for
    // RocketLauncher (which starts nothing and ends at once); the play is
    // in the state database and the cabinet's screen back at rest.
    void play_shown_game() {
        const fs::path plays = desktop.databases() / "vlm_state.db";
        const long long before = db_number(plays, "SELECT COUNT(*) FROM play_history");
        const std::size_t ended = lines_with(read_all(cabinet_log()), "WARN vlm_user: Juego terminado");
        auto keys = vlm::platform::make_x11_input_injector();
        vlm_programs_test::press(*keys, XK_Return);
        ASSERT_TRUE(vlm::testing::wait_until(
            [&] { return db_number(plays, "SELECT COUNT(*) FROM play_history") > std::max(before, 0ll); }, 60s))
            << read_all(cabinet_log());
        ASSERT_TRUE(vlm::testing::wait_until(
            [&] { return lines_with(read_all(cabinet_log()), "WARN vlm_user: Juego terminado") > ended; }, 60s))
            << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
    }
    // Presses on the cabinet, each one's work on screen before the next.
    void cabinet_keys(std::initializer_list<std::uint32_t> keys) {
        auto injector = vlm::platform::make_x11_input_injector();
        ASSERT_TRUE(injector->move_absolute(320, 240).ok());
        for (std::uint32_t key : keys) {
            vlm_programs_test::press(*injector, key);
            ASSERT_TRUE(cabinet_settled());
        }
    }
    std::size_t systems_entered() const {
        const std::string log = read_all(cabinet_log());
        return lines_with(log, "WARN vlm_user: Entrando al sistema") - lines_with(log, "Entrando al sistema sistema=Main Menu");
    }
    // The orderly exit, code 0.
    void stop_cabinet() {
        vlm_programs_test::stop_cabinet(*cabinet);
        cabinet.reset();
    }
    ~SharedFolder() {
        if (cabinet) {
            cabinet->signal(SIGKILL);
            (void)cabinet->wait_for(10s);
        }
    }
};

// Where the desktop draws what these tests touch, on 1280 x 1024.
constexpr int kArcadeSystemX = 842, kArcadeSystemY = 447;  // "Arcade Classics" in the systems list
constexpr int kRenameRowX = 919, kRenameRowY = 576;        // the system menu's "Rename system"
constexpr int kRenameButtonX = 701, kRenameButtonY = 548;  // the rename dialog's "Rename"
constexpr int kGalaxyX = 229, kGalaxyY = 100;              // the tile of "Galaxy Raiders"
constexpr Box kScreen{0, 0, 1280, 1024};

// The pointer brought over the desktop's window, and a frame drawn with it
// there: its first press then lands where the pointer is.
void pointer_over(vlm_programs_test::DemoDesktop& desktop, int x, int y) {
    (void)settled_screen(desktop.shot("two_programs_desktop_started"), kScreen);
    const std::uint64_t before = desktop.frames->count();
    desktop.pointer_to(x, y);
    desktop.drawn_since(before);
}

// The desktop deletes the game the cabinet shows while the cabinet is
// inside its system: the cabinet's wheel reads its list again without a
// key, the game is gone from it and the wheel stays at its place, now on
// the next game.
TEST_F(TwoPrograms, AGameTheDesktopDeletesLeavesTheRunningCabinetsWheel) {
    SharedFolder folder;
    folder.prepare(display_);
    const fs::path shot = folder.desktop.dir.path() / "cabinet.png";
    folder.cabinet_env.emplace_back("VLM_SCREENSHOT", shot.string());
    folder.start_cabinet_in_system();
    {
        auto keys = vlm::platform::make_x11_input_injector();
        vlm_programs_test::press(*keys, XK_Down);  // from Asteroid Belt to Galaxy Raiders
        ASSERT_TRUE(folder.cabinet_settled());
    }
    const fs::path arcade = folder.desktop.arcade();
    const long long games = db_number(arcade, "SELECT COUNT(*) FROM games");
    ASSERT_EQ(db_number(arcade, "SELECT COUNT(*) FROM games WHERE name = 'Galaxy Raiders'"), 1);

    folder.desktop.start(display_);
    pointer_over(folder.desktop, kGalaxyX, kGalaxyY);
    folder.desktop.click(kGalaxyX, kGalaxyY);
    ASSERT_TRUE(vlm_programs_test::delete_selected_game(folder.desktop, "two_programs_delete_question"))
        << "no question";
    ASSERT_TRUE(vlm::testing::wait_until([&] { return db_number(arcade, "SELECT COUNT(*) FROM games") == games - 1; }))
        << read_all(folder.desktop.log());

    const std::string reread = "[wheel] lista leída de nuevo: la base de datos cambió system=Arcade Classics count=" +
                               std::to_string(games - 1) + " selected=1 game=Pac Runner";
    EXPECT_TRUE(wait_for_text(folder.cabinet_log(), reread, 60s)) << read_all(folder.cabinet_log());
    ASSERT_TRUE(folder.cabinet_settled());
    folder.stop_cabinet();
    const std::string log = read_all(folder.cabinet_log());
    EXPECT_EQ(log.find("escritura no realizada"), std::string::npos) << log;
    EXPECT_TRUE(vlm_programs_test::load_shot(shot, "two_programs_cabinet_after_delete").has_value());
}

// A rename in the desktop of the system the cabinet is inside is refused
// with the reason, and the file keeps its name, so the cabinet's plays
// still reach it.
TEST_F(TwoPrograms, ARenameOfTheSystemTheCabinetIsInsideIsRefused) {
    SharedFolder folder;
    folder.prepare(display_);
    folder.start_cabinet_in_system();
    folder.desktop.start(display_);
    pointer_over(folder.desktop, kArcadeSystemX, kArcadeSystemY);
    // The menu, then the dialog, each waited for before it is clicked or
    // typed in: on a slow machine either may come well after the click.
    constexpr Box kSystemsMenu{845, 450, 1100, 780}, kDialog{500, 470, 780, 570};
    const auto before = settled_screen(folder.desktop.shot("two_programs_rename_before"), kScreen);
    folder.desktop.right_click(kArcadeSystemX, kArcadeSystemY);
    std::vector<std::uint8_t> menu, dialog;
    ASSERT_TRUE(vlm_programs_test::await_change(before, kSystemsMenu, 0.05,
                                                folder.desktop.shot("two_programs_rename_menu"), menu))
        << "no systems menu";
    menu = settled_screen(folder.desktop.shot("two_programs_rename_menu"), kSystemsMenu);
    folder.desktop.click(kRenameRowX, kRenameRowY);
    ASSERT_TRUE(vlm_programs_test::await_change(menu, kDialog, 0.05, folder.desktop.shot("two_programs_rename_dialog"),
                                                dialog))
        << "no rename dialog";
    (void)settled_screen(folder.desktop.shot("two_programs_rename_dialog"), kDialog);
    folder.desktop.type("Arcade Moved");
    folder.desktop.click(kRenameButtonX, kRenameButtonY);
    const std::string refused = "[rename] sistema 'Arcade Classics' no renombrado";
    const std::string renamed = "[rename] sistema 'Arcade Classics' →";
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        const std::string log = read_all(folder.desktop.log());
        return log.find(refused) != std::string::npos || log.find(renamed) != std::string::npos;
    })) << read_all(folder.desktop.log());
    const std::string log = read_all(folder.desktop.log());
    EXPECT_NE(log.find(refused + ": another program has this database open"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(folder.desktop.arcade()));
    EXPECT_FALSE(fs::exists(folder.desktop.databases() / "Arcade Moved.sqlite"));
    (void)settled_screen(folder.desktop.shot("two_programs_rename_refused"), kScreen);
    folder.stop_cabinet();
}

// The toolbar's quick views and the list they fill, on 1280 x 1024.
constexpr int kGlobalFavouritesX = 1172, kRecentX = 1227, kQuickViewY = 1006;
constexpr Box kList{0, 30, 740, 780};

// The rows a cross-system view lists: a row holds a name in its first
// column (rows are 18 high under an 18-high header at the list's top).
std::size_t listed_rows(const std::vector<std::uint8_t>& rgba) {
    std::size_t rows = 0;
    for (int centre = 54; centre + 9 < kList.y1 && !rgba.empty(); centre += 18) {
        const std::uint8_t* bg = &rgba[(std::size_t(centre) * 1280 + 355) * 4];
        int ink = 0;
        for (int y = centre - 4; y <= centre + 4; ++y)
            for (int x = 16; x < 250; ++x) {
                const std::uint8_t* p = &rgba[(std::size_t(y) * 1280 + x) * 4];
                ink += std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 120;
            }
        if (ink < 15) break;
        ++rows;
    }
    return rows;
}

// The desktop's quick view opened from its toolbar; the list it shows.
std::vector<std::uint8_t> open_quick_view(vlm_programs_test::DemoDesktop& desktop, int x, std::string_view name) {
    const fs::path shot = desktop.shot(name);
    auto seen = settled_screen(shot, kList);
    desktop.click(x, kQuickViewY);
    std::vector<std::uint8_t> now;
    EXPECT_TRUE(vlm_programs_test::await_change(seen, kList, 0.001, shot, now)) << "the view did not open";
    return settled_screen(shot, kList);
}

// How far the second line of Play Statistics' "Last played" reaches, in
// pixels from where it starts: "Never" ends within 60, the name of a game
// and its system far beyond.
int last_played_width(const std::vector<std::uint8_t>& rgba) {
    constexpr int kLeft = 405;
    int right = kLeft;
    for (int y = 302; y < 318 && !rgba.empty(); ++y)
        for (int x = kLeft; x < 900; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * 1280 + x) * 4];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) right = std::max(right, x);
        }
    return right - kLeft;
}

// A game played in the cabinet, and then the desktop started: its Play
// Statistics names that game as the last played (it said "Never" until
// another system was opened).
TEST_F(TwoPrograms, AGamePlayedInTheCabinetIsTheDesktopsLastPlayedAtStartUp) {
    SharedFolder folder;
    folder.prepare(display_);
    folder.start_cabinet_in_system();
    folder.play_shown_game();
    folder.stop_cabinet();

    folder.desktop.start(display_);
    pointer_over(folder.desktop, 640, 512);
    const fs::path shot = folder.desktop.shot("two_programs_statistics");
    auto seen = settled_screen(shot, kScreen);
    folder.desktop.press_with(XK_Control_L, XK_t);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(vlm_programs_test::await_change(seen, kScreen, 0.01, shot, now)) << "no Play Statistics";
    now = settled_screen(shot, kScreen);
    EXPECT_GT(last_played_width(now), 150) << "the last game played is not named";
}

// A data folder copied with its plays (as cp -a does) and the original
// removed: the copy's desktop lists every favourite of its systems in
// Global favorites, and each play once in Recent.
TEST_F(TwoPrograms, AMovedFolderListsItsFavouritesAndEachPlayOnce) {
    vlm::TempDir copy = vlm::TempDir::create("vlm-moved").value();
    {
        SharedFolder folder;
        folder.prepare(display_);
        folder.start_cabinet_in_system();
        folder.play_shown_game();
        folder.stop_cabinet();
        fs::copy(folder.desktop.dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    vlm_programs_test::DemoDesktop desktop;
    fs::copy(copy.path(), desktop.dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    copy = vlm::TempDir();
    long long favourites = 0;
    for (const char* system : {"Arcade Classics.sqlite", "Pinball Tables.sqlite"})
        favourites += db_number(desktop.databases() / system, "SELECT COUNT(*) FROM games WHERE is_fav = 1");
    ASSERT_GT(favourites, 0);
    const long long plays = db_number(desktop.databases() / "vlm_state.db", "SELECT COUNT(*) FROM play_history");
    ASSERT_GT(plays, 0);

    desktop.start(display_);
    pointer_over(desktop, 640, 512);
    EXPECT_EQ(listed_rows(open_quick_view(desktop, kGlobalFavouritesX, "moved_global_favourites")),
              std::size_t(favourites));
    EXPECT_EQ(listed_rows(open_quick_view(desktop, kRecentX, "moved_recent")), std::size_t(plays));
}

// The systems menu's "Delete database", and its question's "Yes, delete".
constexpr int kDeleteRowX = 919, kDeleteRowY = 773;
constexpr int kDeleteYesX = 690, kDeleteYesY = 643;

// A system deleted in the desktop takes its plays with it: the desktop's
// Recent then lists only the other system's play, and the cabinet's Recent
// wheel opens on that play too, though the deleted system's was the newer.
TEST_F(TwoPrograms, ADeletedSystemsPlaysLeaveBothProgramsRecent) {
    SharedFolder folder;
    folder.prepare(display_);
    const fs::path shot = folder.desktop.dir.path() / "cabinet.png";
    const fs::path plays = folder.desktop.databases() / "vlm_state.db";
    // Space Station of Pinball Tables played (the table after Medieval
    // Quest, a favourite), then back to the Main Menu, up to Arcade Classics
    // and into it, and Asteroid Belt played.
    folder.start_cabinet_in_system(1);
    folder.cabinet_keys({XK_Down});
    folder.play_shown_game();
    folder.cabinet_keys({XK_Escape, XK_Up, XK_Return});
    folder.play_shown_game();
    folder.stop_cabinet();
    ASSERT_EQ(db_number(plays, "SELECT COUNT(*) FROM play_history"), 2);

    folder.desktop.start(display_);
    pointer_over(folder.desktop, kArcadeSystemX, kArcadeSystemY);
    EXPECT_EQ(listed_rows(open_quick_view(folder.desktop, kRecentX, "deleted_recent_before")), 2u);
    // The systems menu, "Delete database", "Yes, delete", each waited for
    // before it is clicked.
    constexpr Box kSystemsMenu{845, 450, 1100, 800}, kQuestion{445, 420, 835, 665};
    auto seen = settled_screen(folder.desktop.shot("deleted_menu_before"), kScreen);
    seen = vlm_programs_test::screen_after(folder.desktop, seen, kSystemsMenu, 0.05, "deleted_menu",
                                           [&] { folder.desktop.right_click(kArcadeSystemX, kArcadeSystemY); });
    ASSERT_FALSE(seen.empty()) << "no systems menu";
    seen = vlm_programs_test::screen_after(folder.desktop, seen, kQuestion, 0.05, "deleted_question",
                                           [&] { folder.desktop.click(kDeleteRowX, kDeleteRowY); });
    ASSERT_FALSE(seen.empty()) << "no question";
    folder.desktop.click(kDeleteYesX, kDeleteYesY);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return !fs::exists(folder.desktop.arcade()); }))
        << read_all(folder.desktop.log());
    EXPECT_EQ(listed_rows(open_quick_view(folder.desktop, kRecentX, "deleted_recent_after")), 1u)
        << "the deleted system's play is still in the desktop's Recent";

    // The cabinet, back on the Main Menu: its side menu's "Recent" (below
    // "Global favorites", which would open on Medieval Quest).
    folder.cabinet_env.emplace_back("VLM_SCREENSHOT", shot.string());
    folder.start_cabinet();
    const std::size_t logged = read_all(folder.cabinet_log()).size();
    folder.cabinet_keys({XK_5, XK_Down, XK_Down, XK_Return});
    std::string shown;
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        const std::string log = read_all(folder.cabinet_log());
        const auto at = log.rfind("[after_navigation]");
        if (at == std::string::npos || at < logged) return false;
        shown = log.substr(at, log.find('\n', at) - at);
        return true;
    }, 60s)) << read_all(folder.cabinet_log());
    EXPECT_NE(shown.find("game=sstation system=Pinball Tables"), std::string::npos) << shown;
    folder.stop_cabinet();
    EXPECT_TRUE(vlm_programs_test::load_shot(shot, "deleted_cabinet_recent").has_value());
}
}  // namespace
