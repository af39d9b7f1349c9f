// Both programs on one data folder at once, under one X server of the
// test's own without a window manager: the cabinet in a 640 x 480 window
// at the top left, the desktop behind it on the 1280 x 1024 screen. Each
// is driven by keys and clicks as its user would.
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::DemoDesktop;
using vlm_programs_test::kBin;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;
using vlm_programs_test::wait_for_text;

namespace {

struct SharedFolder : vlm_testing::PrivateXServer {
    SharedFolder() { screen_ = "1280x1024x24"; }

    // The demo folder with both programs; the desktop started in it.
    void start_desktop() {
        desktop.prepare(R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480,)"
                        R"( "vlm_intro_video_enabled": false})");
        fs::copy_file(kBin / "vlm_vizodu", desktop.dir.path() / "vlm_vizodu");
        std::ofstream(cabinet_log()) << "";
        std::ofstream(desktop.dir.path() / "vlm_vizodu.log.enable") << "";
        desktop.start(display_);
    }
    fs::path cabinet_log() const { return desktop.dir.path() / "vlm_vizodu.log"; }

    // The cabinet in the same folder, the pointer over its window (the X
    // server's focus follows the pointer), its first frames settled.
    void start_cabinet() {
        ASSERT_TRUE(desktop.keys->move_absolute(640, 512).ok());
        auto p = vlm::Process::spawn(vlm_programs_test::cabinet_options(desktop.dir.path(), cabinet_runtime.path(), display_));
        ASSERT_TRUE(p) << p.error().chain();
        cabinet.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(cabinet_log(), "Interfaz lista", 30s)) << read_all(cabinet_log());
        ASSERT_TRUE(wait_for_text(cabinet_log(), "[diag] Focused(true) → ventana PRINCIPAL", 30s))
            << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
    }
    // Each key's work is on screen before the next key.
    bool cabinet_settled(std::chrono::milliseconds window = 400ms) {
        vlm_programs_test::Stillness rule;
        rule.window = window;
        return vlm_programs_test::wait_for_still_screen(display_, cabinet->pid(), nullptr, rule).has_value();
    }
    void cabinet_press(std::uint32_t key) {
        vlm_programs_test::press(*desktop.keys, key);
        ASSERT_TRUE(cabinet_settled(250ms)) << "the screen never settled after a key";
    }
    // Side menu, Settings, the Transitions row, switch it, close the menu;
    // the file then holds the new value.
    void cabinet_switches_transitions(bool to) {
        ASSERT_TRUE(desktop.keys->move_absolute(640, 512).ok());
        for (std::uint32_t key : {XK_5, XK_Down, XK_Down, XK_Down, XK_Return}) cabinet_press(key);
        for (int i = 0; i < 5; ++i) cabinet_press(XK_Down);
        cabinet_press(XK_Return);
        cabinet_press(XK_Escape);
        ASSERT_TRUE(wait_for_text(desktop.settings(), transitions(to), 30s))
            << read_all(desktop.settings()) << "\n" << read_all(cabinet_log());
    }
    static std::string transitions(bool on) {
        return std::string("\"vlm_transitions_enabled\": ") + (on ? "true" : "false");
    }
    void stop_cabinet() {
        vlm_programs_test::stop_cabinet(*cabinet);
        cabinet.reset();
    }

    // Both programs end before their X server does.
    void TearDown() override {
        if (cabinet) {
            cabinet->signal(SIGKILL);
            (void)cabinet->wait_for(10s);
            cabinet.reset();
        }
        desktop.kill();
        desktop.frames.reset();
        desktop.keys.reset();
        PrivateXServer::TearDown();
    }

    DemoDesktop desktop;
    vlm::TempDir cabinet_runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> cabinet;
};

// The desktop's frame where the cabinet's window, in the middle of the
// screen (320..960 x 272..752), leaves it free: the show-categories check
// box under the game list, the right of the systems list (one row per
// system once the headers are gone, "Pinball Tables" the second), the
// first tiles of the game list.
constexpr int kCategoriesX = 333, kCategoriesY = 1006;
constexpr int kPinballX = 1100, kPinballY = 469;
// The toolbar's Global favorites button, left of System favorites and Recent.
constexpr int kGlobalFavouritesX = 1172, kGlobalFavouritesY = 1006;
const Box kSystems{970, 420, 1270, 500}, kGames{0, 30, 300, 260};

// The detail strip's title row, and the third row of a list view.
const Box kStrip{0, 790, 740, 812};
constexpr int kThirdRowY = 90;

// Preferences' "Restore configuration" and "Close", the question's
// confirmation, on 1280 x 1024.
constexpr int kRestoreX = 852, kRestoreY = 805, kCloseX = 966, kCloseY = 805;
constexpr int kRestoreYesX = 521, kRestoreYesY = 535;
const Box kRestoreQuestion{450, 440, 706, 572};

// The middle of the lit (gold) star in the strip's title row.
std::optional<std::pair<int, int>> lit_star(const std::vector<std::uint8_t>& rgba) {
    long sum = 0, n = 0;
    for (int y = kStrip.y0; y < kStrip.y1 && !rgba.empty(); ++y)
        for (int x = kStrip.x0; x < kStrip.x1; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * 1280 + x) * 4];
            if (p[0] > 190 && p[1] > 140 && p[2] < 100) {
                sum += x;
                ++n;
            }
        }
    if (n < 10) return std::nullopt;
    return std::pair{int(sum / n), (kStrip.y0 + kStrip.y1) / 2};
}

// Pixels of the first game's tile, a gold picture in the demo.
std::size_t gold_in_first_tile(const std::vector<std::uint8_t>& rgba) {
    std::size_t n = 0;
    for (int y = 60; y < 112 && !rgba.empty(); ++y)
        for (int x = 8; x < 145; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * 1280 + x) * 4];
            n += p[0] > 150 && p[1] > 120 && p[2] < 90;
        }
    return n;
}

TEST_F(SharedFolder, ASettingTheCabinetSavedStaysThroughTheDesktopsExit) {
    start_desktop();
    start_cabinet();
    cabinet_switches_transitions(false);
    stop_cabinet();

    // The desktop, untouched, is closed from its window: its exit question,
    // then Quit.
    const fs::path shot = desktop.dir.path() / "shared_exit.png";
    const Box dialog{470, 440, 810, 570};
    auto seen = settled_screen(shot, dialog);
    ASSERT_GT(vlm_programs_test::close_top_level_windows(), 0);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(seen, dialog, 0.2, shot, now)) << "no exit question";
    settled_screen(shot, dialog);
    desktop.click(578, 536);
    auto ended = desktop.process->wait_for(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    EXPECT_NE(read_all(desktop.settings()).find(transitions(false)), std::string::npos) << read_all(desktop.settings());
}

TEST_F(SharedFolder, EachProgramsSaveKeepsWhatTheOtherSavedWhileBothRun) {
    start_desktop();
    start_cabinet();
    cabinet_switches_transitions(false);

    // In the desktop: the category headers off, a setting of its own that
    // its autosave writes; the cabinet's value stays beside it.
    const fs::path shot = desktop.dir.path() / "shared_switch.png";
    auto seen = settled_screen(shot, kSystems);
    desktop.click(kCategoriesX, kCategoriesY);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(seen, kSystems, 0.002, shot, now)) << "the category headers stayed";
    ASSERT_TRUE(wait_for_text(desktop.settings(), "\"show_categories\": false", 30s)) << read_all(desktop.settings());
    EXPECT_NE(read_all(desktop.settings()).find(transitions(false)), std::string::npos) << read_all(desktop.settings());

    // A switch to the second system, then past the autosave that would
    // follow it (a save shows only as the file it leaves).
    seen = settled_screen(shot, kGames);
    desktop.click(kPinballX, kPinballY);
    ASSERT_TRUE(await_change(seen, kGames, 0.02, shot, now)) << "the game list did not change";
    // The switch notes the system left in the state database.
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        return vlm_programs_test::db_number(desktop.databases() / "vlm_state.db",
                                            "SELECT COUNT(*) FROM app_state WHERE key = 'vl:last_system'") == 1;
    })) << "the switch was not made";
    std::this_thread::sleep_for(7s);
    EXPECT_NE(read_all(desktop.settings()).find(transitions(false)), std::string::npos) << read_all(desktop.settings());

    // The cabinet's next settings save keeps the desktop's change.
    cabinet_switches_transitions(true);
    EXPECT_NE(read_all(desktop.settings()).find("\"show_categories\": false"), std::string::npos)
        << read_all(desktop.settings());
    stop_cabinet();
}

// A data folder copied from a disk that ignores case: "DATABASES" and
// "MEDIA". Both programs find the same two systems and their art there,
// and the desktop makes no empty "Databases" beside them.
TEST_F(SharedFolder, BothProgramsFindTheFoldersInAnyCase) {
    desktop.prepare(R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480,)"
                    R"( "vlm_intro_video_enabled": false})");
    fs::copy_file(kBin / "vlm_vizodu", desktop.dir.path() / "vlm_vizodu");
    std::ofstream(desktop.dir.path() / "vlm_vizodu.log.enable") << "";
    fs::rename(desktop.dir.path() / "Databases", desktop.dir.path() / "DATABASES");
    fs::rename(desktop.dir.path() / "Media", desktop.dir.path() / "MEDIA");

    desktop.start(display_);
    // The desktop lists the systems and shows the first one's art.
    std::vector<std::uint8_t> shown;
    EXPECT_TRUE(vlm::testing::wait_until([&] {
        shown = vlm_programs_test::grab_screen(desktop.dir.path() / "any_case_desktop.png");
        return gold_in_first_tile(shown) > 3000;
    })) << "no art on the first game\n" << read_all(desktop.log());
    EXPECT_FALSE(fs::exists(desktop.databases())) << "an empty Databases/ was made";

    start_cabinet();
    vlm_programs_test::grab_screen(desktop.dir.path() / "any_case_both.png");
    EXPECT_NE(read_all(cabinet_log()).find("Sistemas encontrados sistemas=2"), std::string::npos)
        << read_all(cabinet_log());
    stop_cabinet();
    EXPECT_FALSE(fs::exists(desktop.databases()));
}

// The demo marks "Medieval Quest" of Pinball Tables a favourite. The
// cabinet adds the next table from its side menu while the desktop runs;
// the desktop's Global favorites view lists both, and with one of them
// picked the detail strip's star flips that table, not the game selected
// in the open system.
TEST_F(SharedFolder, ACabinetFavouriteShowsInTheDesktopsViewAndTheStarActsOnThePickedGame) {
    start_desktop();
    start_cabinet();
    const fs::path pinball = desktop.databases() / "Pinball Tables.sqlite";
    const fs::path arcade = desktop.databases() / "Arcade Classics.sqlite";
    const long long arcade_favourites = vlm_programs_test::db_number(arcade, "SELECT COUNT(*) FROM games WHERE is_fav = 1");
    // Into Pinball Tables, the next table, the side menu's "Add favorite".
    for (std::uint32_t key : {XK_Down, XK_Return, XK_Down, XK_5}) cabinet_press(key);
    for (int i = 0; i < 5; ++i) cabinet_press(XK_Down);
    cabinet_press(XK_Return);
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        return vlm_programs_test::db_number(pinball, "SELECT COUNT(*) FROM games WHERE is_fav = 1") == 2;
    })) << read_all(cabinet_log());
    const long long added = vlm_programs_test::db_number(pinball, "SELECT id FROM games WHERE is_fav = 1 AND id <> 1");
    // The desktop, still running, takes the keyboard and the pointer back.
    stop_cabinet();

    const fs::path shot = desktop.dir.path() / "shared_global_favourites.png";
    auto seen = settled_screen(shot, kGames);
    desktop.click(kGlobalFavouritesX, kGlobalFavouritesY);
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(seen, kGames, 0.02, shot, now)) << "the view did not open";
    // The third row, "Space Station" (by system, then name), is picked:
    // the strip's title names it and its star is lit.
    // One click picks it: the view's own button, still the focus ring's,
    // once took the press away from the first click after it.
    seen = settled_screen(shot, kStrip);
    desktop.click(60, kThirdRowY);
    ASSERT_TRUE(await_change(seen, kStrip, 0.002, shot, now)) << "the strip did not follow the pick";
    now = settled_screen(shot, kStrip);
    const auto star = lit_star(now);
    ASSERT_TRUE(star) << "no lit star in the strip's title";
    desktop.click(star->first, star->second);
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        return vlm_programs_test::db_number(pinball, "SELECT is_fav FROM games WHERE id = " + std::to_string(added)) == 0;
    })) << "the picked table is still a favourite";
    EXPECT_EQ(vlm_programs_test::db_number(pinball, "SELECT is_fav FROM games WHERE id = 1"), 1);
    EXPECT_EQ(vlm_programs_test::db_number(arcade, "SELECT COUNT(*) FROM games WHERE is_fav = 1"), arcade_favourites)
        << "a game of the open system changed";
}

// What the cabinet writes while the desktop runs shows in the desktop
// without a key there: a favourite added in the cabinet lights the star of
// the game the desktop shows, and what the desktop writes reaches the
// cabinet's wheel. Neither program takes its own writes for the other's:
// the desktop's list is read again for the cabinet's favourite and its
// play, not for the desktop's own star; the cabinet's wheel for the
// desktop's star, not for the cabinet's own favourite or play.
TEST_F(SharedFolder, EachProgramReadsItsListAgainForTheOthersWritesAndNotForItsOwn) {
    start_desktop();
    vlm_programs_test::install_launcher(desktop.dir.path());
    const fs::path arcade = desktop.databases() / "Arcade Classics.sqlite";
    const std::string belt = "SELECT is_fav FROM games WHERE name = 'Asteroid Belt'";
    ASSERT_EQ(vlm_programs_test::db_number(arcade, belt), 0);
    const fs::path shot = desktop.dir.path() / "shared_cabinet_writes.png";
    auto strip = settled_screen(desktop.dir.path() / "shared_cabinet_writes_before.png", kStrip);
    ASSERT_FALSE(lit_star(strip)) << "the desktop does not show Asteroid Belt";
    const std::string read_again = "[lista] otro programa escribió en";
    auto reads_again = [&] { return vlm_programs_test::occurrences(read_all(desktop.log()), read_again); };

    start_cabinet();
    // Into Arcade Classics, on Asteroid Belt; the side menu's "Add favorite".
    for (std::uint32_t key : {XK_Return, XK_5}) cabinet_press(key);
    for (int i = 0; i < 5; ++i) cabinet_press(XK_Down);
    cabinet_press(XK_Return);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return vlm_programs_test::db_number(arcade, belt) == 1; }))
        << read_all(cabinet_log());
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(await_change(strip, kStrip, 0.002, shot, now)) << "the desktop's strip stayed as it was";
    now = settled_screen(shot, kStrip);
    const auto star = lit_star(now);
    ASSERT_TRUE(star) << "the cabinet's favourite does not show in the desktop";
    ASSERT_TRUE(vlm::testing::wait_until([&] { return reads_again() == 1; }, 30s, 50ms)) << read_all(desktop.log());

    // The desktop puts the star out itself: a write of its own.
    desktop.click(star->first, star->second);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return vlm_programs_test::db_number(arcade, belt) == 0; }))
        << read_all(desktop.log());
    const std::string wheel_read_again = "[wheel] lista leída de nuevo";
    ASSERT_TRUE(wait_for_text(cabinet_log(), wheel_read_again, 60s)) << read_all(cabinet_log());
    // A write of its own taken for another's would be said within two
    // looks of a quarter of a second each.
    EXPECT_FALSE(vlm::testing::wait_until([&] { return reads_again() > 1; }, 2s, 50ms)) << read_all(desktop.log());

    // The cabinet plays the game it shows.
    const std::string played = "SELECT times_played FROM games WHERE name = 'Asteroid Belt'";
    const long long plays = vlm_programs_test::db_number(arcade, played);
    ASSERT_TRUE(desktop.keys->move_absolute(640, 512).ok());
    cabinet_press(XK_Return);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return vlm_programs_test::db_number(arcade, played) > plays; }, 60s))
        << read_all(cabinet_log());
    ASSERT_TRUE(vlm::testing::wait_until([&] { return reads_again() == 2; }, 30s, 50ms)) << read_all(desktop.log());
    ASSERT_TRUE(cabinet_settled());
    stop_cabinet();
    EXPECT_EQ(reads_again(), 2u) << read_all(desktop.log());
    EXPECT_EQ(vlm_programs_test::occurrences(read_all(cabinet_log()), wheel_read_again), 1u) << read_all(cabinet_log());
    (void)settled_screen(desktop.dir.path() / "shared_cabinet_writes_end.png", Box{0, 0, 1280, 1024});
}

// "Restore configuration" in Preferences, confirmed, and the window closed:
// velmora.json holds every display setting at its default, though the
// window was opened over a cabinet in portrait on its second screen with a
// backglass and marquee on its third.
TEST_F(SharedFolder, RestoreConfigurationLeavesEveryDisplaySettingAtItsDefault) {
    desktop.prepare(R"({"vlm_fullscreen": false, "cabinet_principal": 2, "cabinet_rotation": "Portrait",)"
                    R"( "cabinet_display3_enabled": true, "cabinet_display3_role": "BackglassMarquee"})");
    desktop.start(display_);
    const Box screen{0, 0, 1280, 1024};
    auto seen = settled_screen(desktop.shot("restore_before"), screen);
    seen = vlm_programs_test::screen_after(desktop, seen, screen, 0.02, "restore_preferences",
                                           [&] { desktop.press_with(XK_Control_L, XK_p); });
    ASSERT_FALSE(seen.empty()) << "no Preferences";
    seen = vlm_programs_test::screen_after(desktop, seen, kRestoreQuestion, 0.05, "restore_question",
                                           [&] { desktop.click(kRestoreX, kRestoreY); });
    ASSERT_FALSE(seen.empty()) << "no question";
    const std::string written = read_all(desktop.settings());
    desktop.click(kRestoreYesX, kRestoreYesY);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(desktop.settings()) != written; }))
        << read_all(desktop.log());
    seen = settled_screen(desktop.shot("restore_restored"), screen);
    std::vector<std::uint8_t> now;
    desktop.click(kCloseX, kCloseY);
    ASSERT_TRUE(await_change(seen, screen, 0.02, desktop.shot("restore_closed"), now)) << "Preferences stayed";
    // The closed window's save is in; then the exit's: the question, Quit.
    const Box dialog{470, 440, 810, 570};
    seen = settled_screen(desktop.shot("restore_closed"), dialog);
    ASSERT_GT(vlm_programs_test::close_top_level_windows(), 0);
    ASSERT_TRUE(await_change(seen, dialog, 0.2, desktop.shot("restore_exit"), now)) << "no exit question";
    (void)settled_screen(desktop.shot("restore_exit"), dialog);
    desktop.click(578, 536);
    auto ended = desktop.process->wait_for(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
    const std::string file = read_all(desktop.settings());
    for (const char* held : {"\"cabinet_principal\": 1", "\"cabinet_rotation\": \"Landscape\"",
                             "\"cabinet_display3_enabled\": false"})
        EXPECT_NE(file.find(held), std::string::npos) << held << "\n" << file;
    EXPECT_EQ(file.find("Portrait"), std::string::npos) << file;
}

}  // namespace
