// The cabinet driven by real key presses: XTest input on an X server of
// the test's own (its 640 x 480 screen is filled by the window, so the
// pointer and the focus are on it).
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/quick_png.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/programs/x11_presented_frames.h"
#include "tests/support/private_x_server.h"
#include "vizodu/theme/testing/swf_writer.h"
// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::cabinet_options;
using vlm_programs_test::grab_screen;
using vlm_programs_test::kBin;
using vlm_programs_test::load_shot;
using vlm_programs_test::press;
using vlm_programs_test::read_all;
using vlm_programs_test::Shot;
using vlm_programs_test::wait_for_still_screen;
using vlm_programs_test::wait_for_text;

namespace {

using CabinetKeys = vlm_testing::PrivateXServer;


// A demo folder with a copy of the cabinet in a 640 x 480 window, the log
// switched on, and the cabinet running in it.
struct DemoCabinet {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-keys").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;

    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }
    fs::path shot() const { return dir.path() / "shot.png"; }
    // More members of velmora.json (", \"name\": value").
    std::string extra_settings;
    // More arguments of vlm_make_demo (generated systems).
    std::vector<std::string> demo_options;
    // More variables of the cabinet's environment.
    std::vector<std::pair<std::string, std::string>> extra_env;

    void prepare() {
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        std::vector<std::string> make = {(kBin / "vlm_make_demo").string(), dir.path().string()};
        make.insert(make.end(), demo_options.begin(), demo_options.end());
        auto made = vlm::run_capture(make, 120s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        std::ofstream(dir.path() / "velmora.json")
            << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false)"
            << extra_settings << "}";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
    }
    // Starts the cabinet and waits until its frames run.
    void start(const std::string& display, bool screenshot) {
        display_name = display;
        vlm::ProcessOptions o = cabinet_options(dir.path(), runtime.path(), display);
        // Every frame is kept; the last one is written at the exit.
        if (screenshot) o.env.emplace_back("VLM_SCREENSHOT", shot().string());
        else o.env.emplace_back("VLM_EXIT_AFTER_FRAMES", "100000");
        o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
        stillness.log = log();
        vlm_programs_test::note_input();
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(log(), "[renderer] GPU seleccionada", 30s)) << read_all(log());
        // Start-up has ended and the input is open; then frames run.
        ASSERT_TRUE(wait_for_text(log(), "Interfaz lista", 30s)) << read_all(log());
        // The main window has the focus, and its first frames are drawn.
        ASSERT_TRUE(wait_for_text(log(), "[diag] Focused(true) → ventana PRINCIPAL", 30s)) << read_all(log());
        ASSERT_TRUE(settle()) << "the first frames never settled\n" << read_all(log());
    }
    // Waits until the screen shows what the input so far led to: a picture
    // that stays while the cabinet draws. False when none came in time.
    bool settle() { return settle_by(stillness); }
    bool settle_by(vlm_programs_test::Stillness rule) {
        rule.log = log();
        screen = wait_for_still_screen(display_name, process->pid(), nullptr, rule);
        return screen.has_value();
    }
    // The same, for input that changes the picture: the settled one differs
    // from `before`.
    bool settle_unlike(const std::optional<Shot>& before) {
        screen = wait_for_still_screen(display_name, process->pid(), before ? &*before : nullptr, stillness);
        return screen.has_value();
    }
    // A polite stop: the orderly exit, code 0.
    void stop() { vlm_programs_test::stop_cabinet(*process); }
    std::string display_name;
    // The last settled picture of the screen.
    std::optional<Shot> screen;
    // When a picture counts as settled.
    vlm_programs_test::Stillness stillness;
};

// The log lines that name a system being entered, Main Menu aside.
std::size_t systems_entered(const std::string& log) {
    std::istringstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(" WARN vlm_user: Entrando al sistema") != std::string::npos &&
            line.find("Main Menu") == std::string::npos)
            ++n;
    return n;
}

TEST_F(CabinetKeys, AHeldStartKeyIsDiscardedAndAFreshPressEntersTheSystem) {
    DemoCabinet cabinet;
    cabinet.prepare();
    auto keys = vlm::platform::make_x11_input_injector();
    // Start is held down before the cabinet starts.
    ASSERT_TRUE(keys->key(XK_Return, true).ok());
    cabinet.start(display_, false);
    vlm_programs_test::note_input();
    ASSERT_TRUE(keys->key(XK_Return, false).ok());
    // The guard knew the key was held since start and saw it let go.
    EXPECT_TRUE(wait_for_text(cabinet.log(), "[launch-guard] Released — tecla removida de keys_held_at_start", 30s))
        << read_all(cabinet.log());
    // Any system the release entered would be on screen by now.
    ASSERT_TRUE(cabinet.settle());
    EXPECT_EQ(systems_entered(read_all(cabinet.log())), 0u) << read_all(cabinet.log());

    press(*keys, XK_Return);
    vlm::testing::wait_until([&] { return systems_entered(read_all(cabinet.log())) > 0; }, 30s, 20ms);
    // A second entry the press made would follow before the screen settles.
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    const std::string text = read_all(cabinet.log());
    EXPECT_EQ(systems_entered(text), 1u) << text;
    EXPECT_EQ(text.find("[PANIC]"), std::string::npos) << text;
}

// On a slow machine a frame takes longer than a quick tap: the tap's press
// and its release wait in the queue together, and the key map shows the
// key up when the press is read. The tap still enters the system.
TEST_F(CabinetKeys, AQuickTapOfStartOnASlowFrameEntersTheSystem) {
    DemoCabinet cabinet;
    cabinet.extra_env = {{"VLM_FRAME_DELAY_MS", "250"}};
    // Slow frames do little work while they wait.
    cabinet.stillness.ticks = 1;
    cabinet.prepare();
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return, 20ms);
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] {
            const std::string log = read_all(cabinet.log());
            return systems_entered(log) > 0 || log.find("WheelSelect DESCARTADO") != std::string::npos;
        },
        30s, 20ms))
        << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    const std::string text = read_all(cabinet.log());
    EXPECT_EQ(text.find("WheelSelect DESCARTADO"), std::string::npos) << text;
    EXPECT_EQ(systems_entered(text), 1u) << text;
}

TEST_F(CabinetKeys, TheNextKeyTurnsTheWheelAndStartShowsTheGamesArtAndGoldNames) {
    auto keys = vlm::platform::make_x11_input_injector();
    {
        // The Main Menu turns to the second system: its logo (blue) at the
        // wheel's centre.
        DemoCabinet cabinet;
        cabinet.prepare();
        cabinet.start(display_, true);
        press(*keys, XK_Down);
        ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
        cabinet.stop();
        auto shot = load_shot(cabinet.shot());
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->at(0.8, 0.5), 0x3264C8u);
        EXPECT_GT(shot->count([](unsigned c) { return c == 0x3264C8; }), 1000u);
    }
    {
        // Start on the first system: its games, the first with wheel art
        // (amber) at the centre, the others as gold name labels.
        DemoCabinet cabinet;
        cabinet.prepare();
        cabinet.start(display_, true);
        press(*keys, XK_Return);
        ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
        cabinet.stop();
        auto shot = load_shot(cabinet.shot());
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->at(0.8, 0.5), 0xC8A032u);
        // Gold: strong red, a good deal of green, little blue.
        const auto gold = shot->count([](unsigned c) {
            const unsigned r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
            return r > 200 && g > 150 && g < 235 && b < 140 && c != 0xC8A032;
        });
        EXPECT_GT(gold, 200u);
    }
}

// The menus by the cabinet's own keys: the sidebar key ("5"), the
// arrows, start and Escape. The demo has favourites, so the sidebar's
// rows below "Global search" are "Global favorites", the mode, "Settings",
// "About" and "Exit".
struct MenuScript {
    std::vector<std::uint32_t> keys;
    std::string extra_settings;
};
std::optional<Shot> shot_after(const std::string& display, const MenuScript& script, DemoCabinet& cabinet) {
    cabinet.extra_settings = script.extra_settings;
    cabinet.prepare();
    cabinet.start(display, true);
    auto keys = vlm::platform::make_x11_input_injector();
    // Each key's work is on screen before the next key (a shorter look
    // suffices between keys), and the last one's before the stop.
    auto between_keys = cabinet.stillness;
    between_keys.window = std::chrono::milliseconds(250);
    for (auto k : script.keys) {
        press(*keys, k);
        if (!cabinet.settle_by(between_keys)) ADD_FAILURE() << "the screen never settled after a key";
    }
    if (!cabinet.settle()) ADD_FAILURE() << "the screen never settled after the keys";
    cabinet.stop();
    return load_shot(cabinet.shot());
}

// Pixels of the menus' own colours in a region (fractions of the shot).
std::size_t count_in(const Shot& s, double x0, double y0, double x1, double y1,
                     const std::function<bool(unsigned, unsigned, unsigned)>& want) {
    std::size_t n = 0;
    for (int y = int(s.h * y0); y < int(s.h * y1); ++y)
        for (int x = int(s.w * x0); x < int(s.w * x1); ++x) {
            const unsigned c = s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)];
            if (want(c >> 16, (c >> 8) & 0xFF, c & 0xFF)) ++n;
        }
    return n;
}

TEST_F(CabinetKeys, SidebarSettingsAndExitDialogOnScreen) {
    {
        // The sidebar slides in on the left: its selected row is a strong
        // blue band, the wheel stays visible on the right.
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {{XK_5}, ""}, cabinet);
        ASSERT_TRUE(shot);
        const auto sidebar_blue = [](unsigned r, unsigned g, unsigned b) { return b > 100 && b > r + 60 && g > 40; };
        EXPECT_GT(count_in(*shot, 0.0, 0.0, 0.28, 1.0, sidebar_blue), 1500u);
        EXPECT_EQ(count_in(*shot, 0.3, 0.0, 1.0, 1.0, [](unsigned r, unsigned g, unsigned b) {
                      return r < 8 && g < 8 && b < 8;
                  }) < std::size_t(shot->w * shot->h) / 2, true);
    }
    {
        // The settings menu: a dimmed screen with the panel in its middle,
        // the first row highlighted in the accent blue.
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {{XK_5, XK_Down, XK_Down, XK_Down, XK_Return}, ""}, cabinet);
        ASSERT_TRUE(shot);
        const auto row_blue = [](unsigned r, unsigned g, unsigned b) { return b > 180 && g > 110 && r < 90; };
        EXPECT_GT(count_in(*shot, 0.22, 0.0, 0.78, 0.3, row_blue), 2000u);
        EXPECT_LT(count_in(*shot, 0.0, 0.0, 0.2, 1.0, [](unsigned r, unsigned g, unsigned b) {
                      return r + g + b > 120;
                  }),
                  200u);
    }
    {
        // The exit dialog from the sidebar's last row: the question in gold
        // over a dark screen, "No" highlighted.
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {{XK_5, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Return}, ""}, cabinet);
        ASSERT_TRUE(shot);
        const auto gold = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g > 160 && b < 170; };
        EXPECT_GT(count_in(*shot, 0.1, 0.3, 0.9, 0.46, gold), 150u);
    }
}

// A virtual-pinball cabinet has one mode, so the side menu's mode row does
// nothing there: from Global search, one key down reaches the global
// favourites (the demo has favourites but no games played yet), and the
// next passes the mode row to Settings, which Start opens.
TEST_F(CabinetKeys, OnAVirtualPinballCabinetTheSideMenuCursorPassesTheModeRow) {
    DemoCabinet cabinet;
    auto shot = shot_after(display_, {{XK_5, XK_Down, XK_Down, XK_Return}, R"(, "cabinet_virtual_pinball": true)"},
                           cabinet);
    ASSERT_TRUE(shot);
    // The settings menu, its first row in the accent blue, the sidebar gone.
    const auto row_blue = [](unsigned r, unsigned g, unsigned b) { return b > 180 && g > 110 && r < 90; };
    EXPECT_GT(count_in(*shot, 0.22, 0.0, 0.78, 0.3, row_blue), 2000u);
    EXPECT_LT(count_in(*shot, 0.0, 0.0, 0.2, 1.0, [](unsigned r, unsigned g, unsigned b) { return r + g + b > 120; }),
              200u);
}

// How far apart neighbouring rows are in the middle of the picture, on
// average: the scanlines of the CRT effect darken every other row.
double stripes(const Shot& s) {
    double sum = 0;
    int n = 0;
    for (int y = s.h / 4; y < s.h * 3 / 4 - 1; ++y)
        for (int x = s.w / 3; x < s.w * 2 / 3; x += 4) {
            auto lum = [&](int yy) {
                const unsigned c = s.rgb[std::size_t(yy) * std::size_t(s.w) + std::size_t(x)];
                return double((c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF));
            };
            sum += std::abs(lum(y) - lum(y + 1));
            ++n;
        }
    return sum / n;
}

// Writes a grabbed screen as `name` into `folder`, and into
// $VLM_TEST_SHOT_DIR when it is set.
void keep_shot(const Shot& s, const fs::path& folder, const char* name) {
    std::vector<std::uint8_t> rgba;
    for (unsigned c : s.rgb) rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
    (void)vlm_programs_test::write_quick_png(folder / name, s.w, s.h, rgba);
    if (const char* dir = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(folder / name, fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

TEST_F(CabinetKeys, TheCrtEntryShowsScanlinesAndIsSaved) {
    DemoCabinet plain;
    auto before = shot_after(display_, {{XK_Down}, ""}, plain);
    ASSERT_TRUE(before);
    // The entry turns from off to the full effect, then to scanlines only:
    // both darken every other row.
    for (const auto& [presses, mode] : {std::pair{1, "full"}, std::pair{2, "scanline_only"}}) {
        SCOPED_TRACE(mode);
        DemoCabinet cabinet;
        // Sidebar, settings, down to the CRT row, switch it on, close.
        std::vector<std::uint32_t> keys = {XK_5, XK_Down, XK_Down, XK_Down, XK_Return};
        for (int i = 0; i < 7; ++i) keys.push_back(XK_Down);
        for (int i = 0; i < presses; ++i) keys.push_back(XK_Return);
        keys.push_back(XK_Escape);
        auto after = shot_after(display_, {keys, R"(, "language": "es")"}, cabinet);
        ASSERT_TRUE(after);
        EXPECT_GT(stripes(*after), stripes(*before) * 2 + 4) << stripes(*after) << " " << stripes(*before);
        const std::string json = read_all(cabinet.dir.path() / "velmora.json");
        EXPECT_NE(json.find("\"vlm_crt_enabled\": true"), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("\"vlm_crt_mode\": \"") + mode + "\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"language\": \"es\""), std::string::npos) << json;
    }
}

// With the CRT effect on (as the demo has it), entering a system runs the
// screen's transition through the effect to its end: the screen is not at
// rest for the transition's 1.1 s (without one, rest comes a few frames
// after the entry), and the scanlines stay over the screen it leads to.
TEST_F(CabinetKeys, WithTheCrtOnEnteringASystemRunsItsTransitionThroughTheEffect) {
    DemoCabinet cabinet;
    // In video mode a change of game blends over from the old screen.
    cabinet.extra_settings = R"(, "vlm_crt_enabled": true, "vlm_crt_mode": "full", "vlm_video_mode": true)";
    cabinet.prepare();
    cabinet.start(display_, false);
    const std::optional<Shot> before = cabinet.screen;
    ASSERT_TRUE(before);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    // The screens until the cabinet says nothing moves by itself any more.
    std::vector<Shot> during;
    const bool rested = vlm::testing::wait_until(
        [&] {
            if (auto s = grab_screen(display_)) during.push_back(std::move(*s));
            return vlm_programs_test::rest_reported_since(cabinet.log(), vlm_programs_test::last_input_at());
        },
        60s, 1ms);
    ASSERT_TRUE(cabinet.settle_unlike(before));
    const Shot after = *cabinet.screen;
    cabinet.stop();
    ASSERT_TRUE(rested) << read_all(cabinet.log());
    const std::string text = read_all(cabinet.log());
    EXPECT_EQ(text.find("[PANIC]"), std::string::npos) << text;
    auto seconds_of_line_at = [&](std::size_t at) {
        const std::size_t line = text.rfind('\n', at) + 1;  // "2026-12-28T12:35:31.424106Z ..."
        return std::stod(text.substr(line + 11, 2)) * 3600 + std::stod(text.substr(line + 14, 2)) * 60 +
               std::stod(text.substr(line + 17, 9));
    };
    const std::size_t entered = text.find("Entrando al sistema");
    ASSERT_NE(entered, std::string::npos) << text;
    const std::size_t rest = text.find("[frame] en reposo", entered);
    ASSERT_NE(rest, std::string::npos) << text;
    EXPECT_GE(seconds_of_line_at(rest) - seconds_of_line_at(entered), 1.0) << text;
    ASSERT_FALSE(during.empty());
    keep_shot(during[during.size() / 2], cabinet.dir.path(), "crt_transition_midway.png");
    keep_shot(after, cabinet.dir.path(), "crt_transition_after.png");
    EXPECT_GT(stripes(during[during.size() / 2]), stripes(*before) / 2);
    EXPECT_GT(stripes(after), stripes(*before) / 2) << stripes(after) << " " << stripes(*before);
}

// Every database the session opened, read-only ones too, is left without
// its write-ahead log and shared-memory files once the cabinet has gone.
TEST_F(CabinetKeys, ASessionThroughTwoSystemsLeavesNoLogFilesBesideTheDatabases) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    // Into the first system, back to the Main Menu, into the second.
    for (auto k : {XK_Return, XK_Escape, XK_Down, XK_Return}) {
        press(*keys, k);
        ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    }
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    EXPECT_EQ(systems_entered(log), 2u) << log;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(cabinet.dir.path() / "Databases")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm")) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

// The on-screen keyboard of the global search, opened from the Main
// Menu's sidebar (its first row there), in English: rows A-I, J-R, S-Z.
const std::string kEnglish = R"(, "language": "en")";
const std::vector<std::uint32_t> kOpenGlobalSearch = {XK_5, XK_Return};

// "SPA" by the arrows and Start from the first key, then the Search key.
const std::vector<std::uint32_t> kTypeSpaAndSearch = {
    XK_Down, XK_Down, XK_Return,                                                // S
    XK_Up, XK_Right, XK_Right, XK_Right, XK_Right, XK_Right, XK_Right, XK_Return,  // P
    XK_Up, XK_Left, XK_Left, XK_Left, XK_Left, XK_Left, XK_Left, XK_Return,        // A
    XK_Down, XK_Down, XK_Down, XK_Down, XK_Right, XK_Right, XK_Return};          // Search

// Where the keyboard puts its letter keys on a w x h screen, as its
// drawer lays them out.
struct KeyRect {
    double x, y, w, h;
};
std::vector<KeyRect> letter_keys(double sw, double sh) {
    const double r = 0.072 * sh, q = 0.18 * r, k = 0.5 * sw / 10.72, kg = 0.08 * k, L = 10 * k + 9 * kg;
    const double m = 0.018 * sw, b = 0.052 * sh, x = 0.285 * sw - m;
    const double h = 2.25 * m + 2 * q + 5 * (r + q) + r + b, y = (sh - h) / 2;
    const double X0 = x + m, Y1 = y + b + r + 1.5 * m;
    std::vector<KeyRect> keys;
    const int counts[3] = {9, 9, 8};
    for (int row = 0; row < 3; ++row) {
        const double left = X0 + (L - (counts[row] * k + (counts[row] - 1) * kg)) / 2;
        for (int col = 0; col < counts[row]; ++col) keys.push_back({left + col * (k + kg), Y1 + row * (r + q), k, r});
    }
    return keys;
}

TEST_F(CabinetKeys, TheOnScreenKeyboardShowsItsLettersAndTypesASearch) {
    {
        // Every letter key carries its light label over the dark plate.
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {kOpenGlobalSearch, kEnglish}, cabinet);
        ASSERT_TRUE(shot);
        const auto keys = letter_keys(shot->w, shot->h);
        ASSERT_EQ(keys.size(), 26u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const auto& key = keys[i];
            const auto lit = count_in(*shot, key.x / shot->w, key.y / shot->h, (key.x + key.w) / shot->w,
                                      (key.y + key.h) / shot->h,
                                      [](unsigned r, unsigned, unsigned b) { return r > 80 && b > 150; });
            EXPECT_GE(lit, 4u) << "key " << char('A' + i) << " has no label";
        }
    }
    {
        // "SPA" by the arrows and Start, then the Search key: both Space
        // games, one from each system.
        std::vector<std::uint32_t> keys = kOpenGlobalSearch;
        keys.insert(keys.end(), kTypeSpaAndSearch.begin(), kTypeSpaAndSearch.end());
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
        ASSERT_TRUE(shot);
        const std::string log = read_all(cabinet.log());
        EXPECT_NE(log.find("GLOBAL_SEARCH_MODE activado total=2"), std::string::npos) << log;
    }
}

// With a backglass display the cabinet opens a second window; on an X
// server without a window manager it took the focus and every key went
// to it. The keys reach the wheel, and the backglass follows the wheel.
TEST_F(CabinetKeys, WithABackglassWindowTheKeysStillMoveTheWheel) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "cabinet_display2_enabled": true)";
    cabinet.prepare();
    cabinet.start(display_, false);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "[backglass] ventana secundaria creada OK", 30s)) << read_all(cabinet.log());
    auto keys = vlm::platform::make_x11_input_injector();
    // To the pinball system, in, and down to its second table.
    press(*keys, XK_Down);
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Pinball Tables", 30s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    // A short press moves one entry; a longer hold spins the wheel on.
    ASSERT_TRUE(keys->key(XK_Down, true).ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(keys->key(XK_Down, false).ok());
    const bool followed =
        wait_for_text(cabinet.log(), "[diag] update_backglass LLAMADO — buscando contenido backglass game=sstation", 30s);
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    EXPECT_TRUE(followed) << log;
    EXPECT_EQ(systems_entered(log), 1u) << log;
    EXPECT_EQ(log.find("KeyboardInput → ventana BACKGLASS (descartado)"), std::string::npos) << log;
}

// The log lines of a kind.
std::size_t lines_with(const std::string& log, const std::string& text) {
    std::istringstream in(log);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// With the shortest idle time, the exit question left open on the Main
// Menu: attract mode does not turn the wheel behind it (it did, and the
// start key meant to answer "No" then opened the settings instead).
TEST_F(CabinetKeys, AttractModeRestsWhileTheExitQuestionWaits) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "vlm_attract_timeout_secs": 5, "language": "en")";
    cabinet.prepare();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    const auto asked = std::chrono::steady_clock::now();
    press(*keys, XK_Escape);
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    // Longer than the idle time passes on the cabinet's clock (no event
    // says that a timer did not fire), and frames run after it.
    std::this_thread::sleep_until(asked + 8s);
    ASSERT_TRUE(cabinet.settle());
    const std::string waited = read_all(cabinet.log());
    press(*keys, XK_Return);
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    cabinet.stop();
    EXPECT_EQ(lines_with(waited, "[attract] iniciando burst"), 0u) << waited;
    // "No" answered: neither the question nor the settings panel on screen,
    // the wheel's logo where it was.
    auto shot = load_shot(cabinet.shot());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->at(0.8, 0.5), 0xC83232u);
    const auto row_blue = [](unsigned r, unsigned g, unsigned b) { return b > 180 && g > 110 && r < 90; };
    EXPECT_LT(count_in(*shot, 0.22, 0.0, 0.78, 0.3, row_blue), 200u);
}

// The box of the pixels that match: x0, y0, x1, y1 (x1 < x0 when none).
std::array<int, 4> box_of(const Shot& s, const std::function<bool(unsigned)>& want) {
    std::array<int, 4> box{s.w, s.h, -1, -1};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (want(s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)])) {
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
    return box;
}

struct SmallScreen : CabinetKeys {
    SmallScreen() { screen_ = "1280x720x24"; }
};

// Full screen set up for 1920 x 1080 on a 1280 x 720 display: the window
// fills the display and the wheel's logos lie wholly inside it.
TEST_F(SmallScreen, FullScreenFillsASmallerDisplayAndTheWheelIsOnIt) {
    DemoCabinet cabinet;
    cabinet.prepare();
    std::ofstream(cabinet.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": true, "vlm_width": 1920, "vlm_height": 1080, "vlm_intro_video_enabled": false})";
    cabinet.start(display_, false);
    auto screen = cabinet.screen;
    cabinet.stop();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->w, 1280);
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) {
        std::ofstream out(fs::path(keep) / "small-screen.ppm", std::ios::binary);
        out << "P6\n" << screen->w << " " << screen->h << "\n255\n";
        for (unsigned c : screen->rgb) out << char(c >> 16) << char((c >> 8) & 0xFF) << char(c & 0xFF);
    }
    // The selected system's logo (red, drawn as it is) and its two
    // neighbours, the other system's logo (blue, drawn turned and a little
    // faded, so only near its colour). The wheel's farther entries run off
    // the display's edge by design.
    const std::pair<const char*, std::function<bool(unsigned)>> logos[] = {
        {"selected", [](unsigned c) { return c == 0xC83232u; }},
        {"next", [](unsigned c) {
             const unsigned r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
             return r < 0x40 && g > 0x58 && g < 0x70 && b > 0xB8;
         }}};
    for (const auto& [name, want] : logos) {
        const auto box = box_of(*screen, want);
        ASSERT_GE(box[2], box[0]) << name << " logo is not on screen";
        EXPECT_GT(box[0], 0) << name;
        EXPECT_GT(box[1], 0) << name;
        EXPECT_LT(box[2], screen->w - 1) << name;
        EXPECT_LT(box[3], screen->h - 1) << name;
    }
    // The window covers the display: its own background at the top left
    // corner and the top edge's middle, not the bare root window's black.
    EXPECT_EQ(screen->at(0.0, 0.0), 0x101420u);
    EXPECT_EQ(screen->at(0.5, 0.0), 0x101420u);
    // The selected logo stands where the frame puts it for this size.
    EXPECT_EQ(screen->at(0.8, 0.5), 0xC83232u);
}

// Simple mode on the arcade system: the sidebar's "Global favorites" and
// then the exit key bring back the system's wheel (they asked to leave
// Velmora, and there was no way back to the system from the list).
TEST_F(CabinetKeys, InSimpleModeTheExitKeyLeavesTheFavouritesForTheSystem) {
    DemoCabinet cabinet;
    // Sidebar in the system: search, jump to, favourites, global favourites.
    auto shot = shot_after(display_,
                           {{XK_5, XK_Down, XK_Down, XK_Down, XK_Return, XK_Escape},
                            R"(, "mode_single": true, "mode_single_system": "Arcade Classics", "language": "en")"},
                           cabinet);
    ASSERT_TRUE(shot);
    // The system's first game (amber art) at the wheel's centre, not the
    // list's favourite, and not dimmed under the exit question.
    EXPECT_EQ(shot->at(0.8, 0.5), 0xC8A032u);
}

// The place and size (x, y, w, h) of the cabinet's main window on the X
// server, a child of the root window where no window manager runs.
std::optional<std::array<int, 4>> main_window_rect(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    std::optional<std::array<int, 4>> rect;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !rect; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            if (XFetchName(x, children[i], &name) && name && std::string(name) == "Velmora Vizodu" &&
                XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                rect = std::array<int, 4>{a.x, a.y, a.width, a.height};
            if (name) XFree(name);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return rect;
}

// A window on a bare X server (no window manager, as on many cabinets):
// F11 makes it fill the display, picture and all, and F11 again gives the
// window back its place and size.
TEST_F(SmallScreen, F11FillsTheDisplayWithoutAWindowManagerAndGivesTheWindowBack) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, false);
    const auto windowed = main_window_rect(display_);
    ASSERT_TRUE(windowed);
    ASSERT_EQ((*windowed)[2], 640);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_F11);
    vlm::testing::wait_until([&] { return main_window_rect(display_) != windowed; }, 30s, 50ms);
    ASSERT_TRUE(cabinet.settle());
    // The wheel turns to the second system and shows it at once.
    press(*keys, XK_Down);
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    const auto full = main_window_rect(display_);
    auto screen = cabinet.screen;
    press(*keys, XK_F11);
    vlm::testing::wait_until([&] { return main_window_rect(display_) == windowed; }, 30s, 50ms);
    const auto back = main_window_rect(display_);
    cabinet.stop();
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (std::array<int, 4>{0, 0, 1280, 720}));
    ASSERT_TRUE(screen);
    // Drawn for the whole display: its background in the corner, the
    // selected logo (blue) where the frame puts it for this size.
    EXPECT_EQ(screen->at(0.0, 0.0), 0x101420u);
    EXPECT_EQ(screen->at(0.8, 0.5), 0x3264C8u);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *windowed);
}

// A search inside a system whose result lands on the wheel's first place,
// where another game was shown: the screen follows the found game.
TEST_F(CabinetKeys, ASearchInsideASystemBringsTheScreenToTheFoundGame) {
    // Into the arcade system (its first game selected), the sidebar's
    // search row, "SPA".
    std::vector<std::uint32_t> keys = {XK_Return, XK_5, XK_Return};
    keys.insert(keys.end(), kTypeSpaAndSearch.begin(), kTypeSpaAndSearch.end());
    DemoCabinet cabinet;
    auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
    ASSERT_TRUE(shot);
    const std::string log = read_all(cabinet.log());
    const auto entered = log.find("Entrando al sistema sistema=Arcade Classics");
    ASSERT_NE(entered, std::string::npos) << log;
    // No arrow moved the wheel: only the search can bring it to the found
    // game, and the video and the theme were asked for that game then,
    // not left on the first one.
    std::istringstream after(log.substr(entered));
    bool followed = false;
    for (std::string line; std::getline(after, line);)
        if (line.find("[after_navigation] ") != std::string::npos &&
            line.find(" game=spduel system=Arcade Classics") != std::string::npos)
            followed = true;
    EXPECT_TRUE(followed) << log.substr(entered);
    // The found game's wheel art at the centre.
    EXPECT_EQ(shot->at(0.8, 0.5), 0x32C8C8u);
}

// A system of thousands of games opens with the entries around its
// selection and gets the rest of its list behind them: every entry the
// wheel and the keys reach is a real game, never a blank one.
TEST_F(CabinetKeys, AWheelOfThousandsOfGamesOpensAndItsKeysReachTheWholeList) {
    DemoCabinet cabinet;
    cabinet.demo_options = {"--systems", "2", "--games", "12000"};
    cabinet.prepare();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    // From the Main Menu into a generated system (6,000 games).
    const std::string entering = "Entrando al sistema sistema=Generated 0";
    for (auto k : {XK_Down, XK_Return}) {
        press(*keys, k);
        ASSERT_TRUE(cabinet.settle());
    }
    ASSERT_TRUE(wait_for_text(cabinet.log(), entering, 60s)) << read_all(cabinet.log());
    const std::string system = [&] {
        const std::string log = read_all(cabinet.log());
        return log.substr(log.find(entering) + entering.size() - 11, 12);  // "Generated NN"
    }();
    // The media asked for each entry the wheel comes to rest on.
    const auto shown = [&] {
        const std::string log = read_all(cabinet.log());
        std::istringstream after(log.substr(log.find(entering)));
        std::vector<std::string> lines;
        for (std::string line; std::getline(after, line);)
            if (line.find("[after_navigation] ") != std::string::npos && line.find("system=" + system) != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    // Up from the first game wraps to the last one, which the first screen
    // did not read.
    press(*keys, XK_Up);
    vlm::testing::wait_until([&] { return shown().size() >= 2; }, 60s, 100ms);
    cabinet.stop();
    const auto lines = shown();
    ASSERT_GE(lines.size(), 2u) << read_all(cabinet.log());
    for (const auto& line : lines) EXPECT_EQ(line.find("game= "), std::string::npos) << "a blank entry was shown: " << line;
    // The wheel's names are drawn: light text on the right half.
    auto shot = load_shot(cabinet.shot());
    ASSERT_TRUE(shot);
    EXPECT_GT(count_in(*shot, 0.5, 0.3, 1.0, 0.7, [](unsigned r, unsigned g, unsigned b) { return r > 180 && g > 180 && b > 180; }),
              50u);
}

// Games open and close their windows while the cabinet reads which window
// is in front (it does when a game ends, to take the focus back): a window
// that vanished between two of its requests ends nothing, game after game.
TEST_F(CabinetKeys, GameWindowsClosingWhileTheCabinetReadsThemEndNothing) {
    DemoCabinet cabinet;
    cabinet.extra_env = {{"VLM_RL_STANDIN_SECONDS", "1"}};
    cabinet.prepare();
    // The demo's stand-in for RocketLauncher, as scripts/demo.sh installs it.
    const fs::path launcher = cabinet.dir.path() / "RocketLauncher" / "RocketLauncher.exe";
    fs::create_directories(launcher.parent_path());
    fs::copy_file(fs::path(VLM_SOURCE_DIR) / "scripts/demo/rocketlauncher-standin.sh", launcher);
    fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::add);
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());

    // A game's windows, each the active one for a moment (the keys stay
    // with the cabinet's window).
    std::atomic<bool> flicker{false}, done{false};
    std::atomic<int> closed{0};
    std::jthread game([&, display = display_] {
        Display* x = XOpenDisplay(display.c_str());
        if (!x) return;
        const Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
        const Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
        while (!done) {
            if (!flicker) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 200, 150, 0, 0, 0);
            const unsigned long pid = 7000 + unsigned(closed % 50);
            XChangeProperty(x, w, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
            XMapWindow(x, w);
            const unsigned long id = w;
            XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&id), 1);
            XSync(x, False);
            XDestroyWindow(x, w);
            XSync(x, False);
            ++closed;
        }
        XDeleteProperty(x, DefaultRootWindow(x), active);
        XCloseDisplay(x);
    });
    // Three games; their windows come and go until each has ended and the
    // cabinet has looked for the window in front.
    for (std::size_t played = 1; played <= 3; ++played) {
        press(*keys, XK_Return);
        flicker = true;
        vlm::testing::wait_until(
            [&] { return lines_with(read_all(cabinet.log()), "reclaim_focus: SetForegroundWindow=") >= played; }, 60s,
            50ms);
        // More windows come and go after the cabinet took the focus back.
        const int closed_then = closed;
        vlm::testing::wait_until([&] { return closed >= closed_then + 20; }, 30s, 5ms);
        flicker = false;
        ASSERT_GE(lines_with(read_all(cabinet.log()), "reclaim_focus: SetForegroundWindow="), played)
            << read_all(cabinet.log());
        ASSERT_TRUE(cabinet.settle());
    }
    done = true;
    game.join();
    EXPECT_GT(closed.load(), 100);
    // Still running, and the keys reach it.
    ASSERT_TRUE(cabinet.process->running());
    const auto shown = [&] { return lines_with(read_all(cabinet.log()), "[after_navigation] video inmediato"); };
    const auto shown_before = shown();
    press(*keys, XK_Down);
    vlm::testing::wait_until([&] { return shown() != shown_before; }, 30s, 50ms);
    EXPECT_GT(shown(), shown_before) << read_all(cabinet.log());
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    EXPECT_EQ(lines_with(log, "Juego terminado"), 3u) << log;
    EXPECT_EQ(log.find("[PANIC]"), std::string::npos) << log;
}

}  // namespace

// The demo's names in Greek, Cyrillic, Hebrew, Arabic, Devanagari, Thai,
// Japanese, Korean and with an emoji sit at the end of the arcade system:
// Up from its first game turns the wheel to them, and their labels are
// drawn with their own glyphs (those DejaVu lacks from the fallback
// fonts), shaped, Hebrew and Arabic from right to left. The wheel stops
// with the Thai name in the centre, the Devanagari, Arabic and Hebrew ones
// above it.
TEST_F(CabinetKeys, NamesInEveryScriptAreDrawnOnTheWheel) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s));
    // Past the system's entrance.
    ASSERT_TRUE(cabinet.settle());
    // Each step once the wheel has rested on the one before.
    const auto rested = [&] { return lines_with(read_all(cabinet.log()), "[after_navigation] video inmediato"); };
    for (int i = 0; i < 4; ++i) {
        const auto before = rested();
        press(*keys, XK_Up);
        ASSERT_TRUE(vlm::testing::wait_until([&] { return rested() > before; }, 30s, 20ms));
    }
    ASSERT_TRUE(wait_for_text(cabinet.log(), "[after_navigation] video inmediato game=muaythai", 30s))
        << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    cabinet.stop();
    auto shot = load_shot(cabinet.shot(), "names_in_every_script_wheel");
    ASSERT_TRUE(shot);
    // Gold labels of the names around the selected one.
    const auto gold = shot->count([](unsigned c) {
        const unsigned r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return r > 200 && g > 150 && g < 235 && b < 140;
    });
    EXPECT_GT(gold, 200u);
    const std::string log = read_all(cabinet.log());
    EXPECT_NE(log.find("Entrando al sistema sistema=Arcade Classics"), std::string::npos) << log;
    EXPECT_EQ(log.find("[PANIC]"), std::string::npos) << log;
}

namespace {

// The game the screen shows once the wheel has come to rest: the last
// entry the cabinet turned its media to.
std::string shown_entry(const std::string& log) {
    const std::string mark = "[after_navigation] video inmediato game=";
    const auto at = log.rfind(mark);
    if (at == std::string::npos) return {};
    const auto begin = at + mark.size();
    return log.substr(begin, log.find(" system=", begin) - begin);
}

// Waits until the wheel has rested on an entry other than `from`, or the
// limit passes; the entry shown then.
std::string wait_for_other_entry(const fs::path& log, const std::string& from, std::chrono::seconds limit) {
    std::string now;
    vlm::testing::wait_until(
        [&] {
            now = shown_entry(read_all(log));
            return now != from;
        },
        limit, 50ms);
    return now;
}

}  // namespace

// The demo's Main Menu has two systems: attract mode's random runs each
// end on their target (one in two turned for ever), and the next run
// starts after the idle time again.
TEST_F(CabinetKeys, AttractRunsOnTheTwoSystemMainMenuEachEndOnTheirTarget) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "vlm_attract_mode_enabled": true, "vlm_attract_timeout_secs": 5,)"
                             R"( "vlm_attract_random_system": true, "vlm_attract_random_time": false, "language": "en")";
    cabinet.prepare();
    cabinet.start(display_, true);
    const std::string started = "[attract] iniciando nav_input continuo", arrived = "[attract] llegó al target";
    constexpr std::size_t kRuns = 6;
    vlm::testing::wait_until([&] { return lines_with(read_all(cabinet.log()), arrived) >= kRuns; }, 180s, 200ms);
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    // Each run's start names its target; the next arrival is on it.
    std::istringstream in(log);
    std::vector<std::string> targets, arrivals;
    const auto field = [](const std::string& line, const std::string& name) {
        const auto at = line.find(" " + name + "=");
        if (at == std::string::npos) return std::string();
        const auto begin = at + name.size() + 2;
        return line.substr(begin, line.find(' ', begin) - begin);
    };
    for (std::string line; std::getline(in, line);) {
        if (line.find(started) != std::string::npos) {
            EXPECT_EQ(targets.size(), arrivals.size()) << "a run started before the last one ended\n" << log;
            EXPECT_NE(line.find(" n=2 "), std::string::npos) << line;
            targets.push_back(field(line, "to_idx"));
        } else if (line.find(arrived) != std::string::npos) {
            arrivals.push_back(field(line, "arrived"));
        }
    }
    ASSERT_GE(arrivals.size(), kRuns) << log;
    for (std::size_t i = 0; i < arrivals.size(); ++i) EXPECT_EQ(arrivals[i], targets[i]) << "run " << i;
    EXPECT_EQ(log.find("[PANIC]"), std::string::npos);
    // The screen shows the system the last run ended on: a logo at the
    // wheel's centre (red: Arcade Classics, blue: Pinball Tables).
    auto shot = load_shot(cabinet.shot());
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->at(0.8, 0.5) == 0xC83232u || shot->at(0.8, 0.5) == 0x3264C8u) << std::hex << shot->at(0.8, 0.5);
}

// Set up for 1920 x 1080 full screen on a 1280 x 720 display: F11 to a
// window and back keeps the whole window, and the wheel with it, on the
// display (the window was made 1920 x 1080 at -320, -180).
TEST_F(SmallScreen, F11TwiceOnASmallerDisplayKeepsTheWheelOnIt) {
    DemoCabinet cabinet;
    cabinet.prepare();
    std::ofstream(cabinet.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": true, "vlm_width": 1920, "vlm_height": 1080, "vlm_intro_video_enabled": false})";
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    for (const char* step : {"windowed", "full"}) {
        SCOPED_TRACE(step);
        press(*keys, XK_F11);
        // The window may keep its place and size: what is drawn settles.
        ASSERT_TRUE(cabinet.settle());
        const auto rect = main_window_rect(display_);
        auto screen = cabinet.screen;
        ASSERT_TRUE(rect);
        EXPECT_GE((*rect)[0], 0);
        EXPECT_GE((*rect)[1], 0);
        EXPECT_LE((*rect)[0] + (*rect)[2], 1280);
        EXPECT_LE((*rect)[1] + (*rect)[3], 720);
        ASSERT_TRUE(screen);
        if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) {
            std::ofstream out(fs::path(keep) / (std::string("f11-") + step + ".ppm"), std::ios::binary);
            out << "P6\n" << screen->w << " " << screen->h << "\n255\n";
            for (unsigned c : screen->rgb) out << char(c >> 16) << char((c >> 8) & 0xFF) << char(c & 0xFF);
        }
        // The selected system's logo lies wholly on the display.
        const auto box = box_of(*screen, [](unsigned c) { return c == 0xC83232u; });
        ASSERT_GE(box[2], box[0]) << "the selected logo is not on screen";
        EXPECT_GT(box[0], 0);
        EXPECT_GT(box[1], 0);
        EXPECT_LT(box[2], screen->w - 1);
        EXPECT_LT(box[3], screen->h - 1);
    }
    cabinet.stop();
}

// A press shorter than the key-repeat delay moves the wheel one entry, as
// often as it is pressed: the arcade system's games in their order (the
// demo's "Pixel Hearts" sorts between "Pac Runner" and "Space Duel").
TEST_F(CabinetKeys, A150MillisecondPressMovesOneEntry) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s));
    ASSERT_TRUE(cabinet.settle());
    std::vector<std::string> rested;
    for (int i = 0; i < 3; ++i) {
        const std::string from = shown_entry(read_all(cabinet.log()));
        press(*keys, XK_Down, 150ms);
        (void)wait_for_other_entry(cabinet.log(), from, 30s);
        // Any further entry would be on screen once it has settled.
        ASSERT_TRUE(cabinet.settle());
        rested.push_back(shown_entry(read_all(cabinet.log())));
    }
    cabinet.stop();
    EXPECT_EQ(rested, (std::vector<std::string>{"galraid", "pacrun", "pxhearts"})) << read_all(cabinet.log());
}


// The side menu and the debug overlay on the English screen: their words
// come from the cabinet's catalogue, so the same screen in Spanish differs
// where the words stand (the dimmed rows' mark, the overlay's labels and
// its hint).
TEST_F(CabinetKeys, TheEnglishSideMenuAndOverlayAreInEnglish) {
    std::optional<Shot> shots[2];
    const std::string languages[2] = {kEnglish, R"(, "language": "es")"};
    for (int i = 0; i < 2; ++i) {
        DemoCabinet cabinet;
        // The overlay's figures change with every frame time.
        cabinet.stillness.tolerance = 3000;
        shots[i] = shot_after(display_, {{XK_F1, XK_5}, languages[i]}, cabinet);
        ASSERT_TRUE(shots[i]);
    }
    const auto differing = [&](double x0, double y0, double x1, double y1) {
        std::size_t n = 0;
        for (int y = int(shots[0]->h * y0); y < int(shots[0]->h * y1); ++y)
            for (int x = int(shots[0]->w * x0); x < int(shots[0]->w * x1); ++x)
                n += shots[0]->rgb[std::size_t(y) * std::size_t(shots[0]->w) + std::size_t(x)] !=
                     shots[1]->rgb[std::size_t(y) * std::size_t(shots[1]->w) + std::size_t(x)];
        return n;
    };
    EXPECT_GT(differing(0.05, 0.245, 0.28, 0.28), 20u);  // "(in a system only)" under "Jump to:"
    EXPECT_GT(differing(0.685, 0.03, 0.75, 0.36), 100u);  // the overlay's labels and hint
}

// Global search on a generated collection: "System > Game" names, none
// with wheel art, beside the screen's right edge. Every label lies wholly
// on the screen: no label colour in the screen's last columns.
TEST_F(CabinetKeys, GlobalSearchOnALargeCollectionShowsWholeLabels) {
    std::vector<std::uint32_t> keys = kOpenGlobalSearch;
    keys.insert(keys.end(), kTypeSpaAndSearch.begin(), kTypeSpaAndSearch.end());
    DemoCabinet cabinet;
    cabinet.demo_options = {"--systems", "60", "--games", "3000"};
    auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
    ASSERT_TRUE(shot);
    const std::string log = read_all(cabinet.log());
    ASSERT_NE(log.find("GLOBAL_SEARCH_MODE activado"), std::string::npos) << log;
    const auto label_colour = [](unsigned r, unsigned g, unsigned b) { return r > 150 && g > 120 && b > 60 && r > b + 20; };
    // Labels are on screen, and none reaches the last columns.
    EXPECT_GT(count_in(*shot, 0.5, 0.0, 1.0, 1.0, label_colour), 300u);
    const double edge = 1.0 - 3.0 / shot->w;
    EXPECT_EQ(count_in(*shot, edge, 0.0, 1.0, 1.0, label_colour), 0u);
}


// A held wheel key on the two-system Main Menu: the selection runs with
// the picture (it stayed on the second system while the wheel turned), so
// holds of different lengths come to rest on either system.
TEST_F(CabinetKeys, AHeldKeyOnATwoEntryWheelTakesTheSelectionAlong) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    std::vector<std::string> rested;
    const auto on = [&](const std::string& system) { return std::count(rested.begin(), rested.end(), system); };
    // Held past the repeat delay, so that the wheel runs on; each hold a
    // little longer, until both systems have been rested on. Where a hold
    // ends depends on when the frames fall, so a loaded machine may need
    // more of them.
    for (int ms = 900; ms <= 900 + 45 * 19 && !(on("Arcade Classics") > 0 && on("Pinball Tables") > 0); ms += 45) {
        press(*keys, XK_Down, std::chrono::milliseconds(ms));
        // The wheel eases onto its selection.
        ASSERT_TRUE(cabinet.settle());
        rested.push_back(shown_entry(read_all(cabinet.log())));
    }
    cabinet.stop();
    EXPECT_GE(on("Arcade Classics"), 1) << read_all(cabinet.log());
    EXPECT_GE(on("Pinball Tables"), 1) << read_all(cabinet.log());
}

struct XgaScreen : CabinetKeys {
    XgaScreen() { screen_ = "1024x768x24"; }
};

// A game launched without RocketLauncher at 1024 x 768: the banner that
// says so keeps clear of the game card at the bottom, and its text stays
// inside its box, on the screen.
TEST_F(XgaScreen, TheMissingLauncherBannerLeavesTheCardFreeAndFits) {
    DemoCabinet cabinet;
    auto shot = shot_after(display_, {{XK_Return, XK_Return},
                                      R"(, "language": "en", "vlm_width": 1024, "vlm_height": 768, "vlm_show_game_info": true)"},
                           cabinet);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->w, 1024);
    const std::string log = read_all(cabinet.log());
    ASSERT_NE(log.find("Error al lanzar juego"), std::string::npos) << log;
    // The banner's red edge lines: near the top, none in the lower half.
    const auto edge_red = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g < 80 && b < 60; };
    EXPECT_GT(count_in(*shot, 0.0, 0.0, 1.0, 0.3, edge_red), 500u);
    EXPECT_EQ(count_in(*shot, 0.0, 0.5, 1.0, 1.0, edge_red), 0u);
    // Its text (light salmon) stays between the box's ends.
    const auto salmon = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g > 140 && g < 210 && b > 120 && b < 190; };
    EXPECT_GT(count_in(*shot, 0.07, 0.0, 0.93, 0.3, salmon), 100u);
    EXPECT_EQ(count_in(*shot, 0.0, 0.0, 0.07, 0.3, salmon) + count_in(*shot, 0.93, 0.0, 1.0, 0.3, salmon), 0u);
}

// The physical letter keys type into the on-screen keyboard: "spa" typed,
// then the Search key by the arrows, finds both Space games.
// Escape leaves a search's results for the wheel the search was opened
// from, with its selection, also after moving in them; a global search
// that found nothing leaves the Main Menu as it was, so its Escape asks
// to leave at once.
TEST_F(CabinetKeys, EscapeFromASearchGoesBackToTheWheelItWasOpenedFrom) {
    // "ter" in the arcade system, from its third game: "Asteroid Belt" and
    // "Star Blaster".
    const std::vector<std::uint32_t> type_ter_and_search = {XK_t,    XK_e,     XK_r,     XK_Down,  XK_Down,
                                                            XK_Down, XK_Down,  XK_Right, XK_Right, XK_Return};
    {
        std::vector<std::uint32_t> keys = {XK_Return, XK_Down, XK_Down, XK_5, XK_Return};
        keys.insert(keys.end(), type_ter_and_search.begin(), type_ter_and_search.end());
        keys.insert(keys.end(), {XK_Down, XK_Escape});
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
        ASSERT_TRUE(shot);
        const std::string log = read_all(cabinet.log());
        // The results were shown and moved in.
        ASSERT_NE(log.find("video inmediato game=stblast system=Arcade Classics"), std::string::npos) << log;
        EXPECT_EQ(shown_entry(log), "pacrun") << log;
    }
    {
        std::vector<std::uint32_t> keys = kOpenGlobalSearch;
        keys.insert(keys.end(), {XK_q, XK_q, XK_q, XK_Down, XK_Down, XK_Down, XK_Down, XK_Right, XK_Right, XK_Return,
                                 XK_Escape});
        DemoCabinet cabinet;
        auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
        ASSERT_TRUE(shot);
        EXPECT_EQ(read_all(cabinet.log()).find("GLOBAL_SEARCH_MODE activado"), std::string::npos);
        // The exit question in gold.
        const auto gold = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g > 160 && b < 170; };
        EXPECT_GT(count_in(*shot, 0.1, 0.3, 0.9, 0.46, gold), 150u);
    }
}

TEST_F(CabinetKeys, PhysicalLetterKeysTypeIntoTheOnScreenKeyboard) {
    std::vector<std::uint32_t> keys = kOpenGlobalSearch;
    for (auto k : {XK_s, XK_p, XK_a, XK_Down, XK_Down, XK_Down, XK_Down, XK_Right, XK_Right, XK_Return}) keys.push_back(k);
    DemoCabinet cabinet;
    auto shot = shot_after(display_, {keys, kEnglish}, cabinet);
    ASSERT_TRUE(shot);
    const std::string log = read_all(cabinet.log());
    EXPECT_NE(log.find("GLOBAL_SEARCH_MODE activado total=2"), std::string::npos) << log;
}

// One stray "f" inside a system leaves the favourites only: the top left
// corner says so (its accent bar and text), and a second "f" takes it away.
TEST_F(CabinetKeys, AnActiveWheelFilterIsMarkedOnScreen) {
    const auto mark = [](const Shot& s) {
        return count_in(s, 0.0, 0.0, 0.4, 0.1, [](unsigned r, unsigned g, unsigned b) { return r < 120 && g > 180 && b > 230; });
    };
    DemoCabinet with;
    auto on = shot_after(display_, {{XK_Return, XK_f}, kEnglish}, with);
    DemoCabinet without;
    auto off = shot_after(display_, {{XK_Return, XK_f, XK_f}, kEnglish}, without);
    ASSERT_TRUE(on && off);
    EXPECT_GT(mark(*on), 40u);
    EXPECT_EQ(mark(*off), 0u);
}

// The games a system's wheel brought to the centre, in order, as the
// log's navigation lines name them.
std::vector<std::string> games_shown(const std::string& log, std::string_view system) {
    const std::string of = "system=" + std::string(system);
    std::vector<std::string> games;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);)
        if (const auto at = l.find("[after_navigation] "); at != std::string::npos && l.find(of) != std::string::npos)
            if (const auto g = l.find(" game=", at); g != std::string::npos)
                games.push_back(l.substr(g + 6, l.find(' ', g + 6) - g - 6));
    return games;
}

// The demo's arcade wheel holds a clone ("Tank Command") and an adult game
// ("Warp Zone"), next to each other in name order after "Star Blaster":
// after "c" the wheel steps from "Star Blaster" to "Warp Zone", and after
// "a" as well, from "Star Blaster" to the first name in another script.
TEST_F(CabinetKeys, TheDemoArcadeWheelLosesItsCloneAndItsAdultGameToTheFilterKeys) {
    DemoCabinet cabinet;
    cabinet.prepare();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    // The games the wheel showed, as the log names them.
    const auto games_logged = [&] { return games_shown(read_all(cabinet.log()), "Arcade Classics"); };
    // The games each key brings to the centre.
    const auto walk = [&](std::initializer_list<std::uint32_t> moves) {
        std::vector<std::string> met;
        for (std::uint32_t key : moves) {
            const std::size_t before = games_logged().size();
            press(*keys, key);
            EXPECT_TRUE(vlm::testing::wait_until([&] { return games_logged().size() > before; }, 30s, 20ms));
            met.push_back(games_logged().back());
        }
        return met;
    };
    using Games = std::vector<std::string>;
    press(*keys, XK_c);
    ASSERT_TRUE(cabinet.settle());
    EXPECT_EQ(walk({XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down}),
              (Games{"galraid", "pacrun", "pxhearts", "spduel", "stblast", "warpzone"}));
    EXPECT_EQ(walk({XK_Up}), Games{"stblast"});
    press(*keys, XK_a);
    ASSERT_TRUE(cabinet.settle());
    EXPECT_EQ(walk({XK_Down}), Games{"titanes"});
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    if (const char* dir = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(cabinet.shot(), fs::path(dir) / "demo_filters.png", fs::copy_options::overwrite_existing);
}

// A filter key on a system of a million games whose names the search does
// not hold (its database changed after they were read): the old wheel
// stays and frames keep coming while the filtered list is read behind
// them, and a key still moves the wheel; then the wheel is the list without
// clones.
TEST_F(CabinetKeys, AFilterKeyOnAMillionGamesKeepsTheFramesComingUntilItsListArrives) {
    DemoCabinet cabinet;
    cabinet.demo_options = {"--systems", "1", "--games", "1000000"};
    cabinet.prepare();
    cabinet.start(display_, true);
    vlm_programs_test::PresentedFrames frames(display_);
    ASSERT_TRUE(frames.ok()) << "the X server records no requests";
    auto keys = vlm::platform::make_x11_input_injector();
    // From the Main Menu into the generated system.
    const std::string entering = "Entrando al sistema sistema=Generated 01";
    for (auto k : {XK_Down, XK_Return}) {
        press(*keys, k);
        ASSERT_TRUE(cabinet.settle());
    }
    ASSERT_TRUE(wait_for_text(cabinet.log(), entering, 60s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    const auto keep = [&](const Shot& s, const char* name) { keep_shot(s, cabinet.dir.path(), name); };
    const auto before = cabinet.screen;
    ASSERT_TRUE(before);
    keep(*before, "million_filter_before.png");

    // Every fourth game becomes a clone, behind the cabinet's back.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((cabinet.dir.path() / "Databases" / "Generated 01.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE games SET clone_of = 'parent' WHERE id % 4 = 0", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string toggled = "[wheel] lista filtrada pedida en segundo plano system=Generated 01";
    const std::string arrived = "[wheel] lista filtrada en la rueda system=Generated 01";
    ASSERT_EQ(lines_with(read_all(cabinet.log()), arrived), 0u);
    ASSERT_TRUE(keys->key(XK_c, true).ok());
    ASSERT_TRUE(wait_for_text(cabinet.log(), toggled, 60s)) << read_all(cabinet.log());
    // A key while the list is read moves the old wheel.
    ASSERT_TRUE(keys->key(XK_Down, true).ok());
    // Frames drawn after the key was taken and before the list arrived.
    const std::uint64_t at_key = frames.count();
    std::uint64_t while_reading = 0;
    bool released = false;
    std::optional<Shot> reading;
    const auto pressed = std::chrono::steady_clock::now();
    vlm::testing::wait_until(
        [&] {
            if (lines_with(read_all(cabinet.log()), arrived) > 0) return true;
            while_reading = frames.count() - at_key;
            if (!released && std::chrono::steady_clock::now() - pressed > 200ms) {
                released = keys->key(XK_Down, false).ok() && keys->key(XK_c, false).ok();
                reading = grab_screen(display_);
            }
            return false;
        },
        120s, 20ms);
    (void)keys->key(XK_Down, false);
    (void)keys->key(XK_c, false);
    std::string log = read_all(cabinet.log());
    ASSERT_GT(lines_with(log, arrived), 0u) << log.substr(log.find(toggled));
    EXPECT_GE(while_reading, 3u) << "no frames while the filtered list was read";
    if (reading) keep(*reading, "million_filter_reading.png");
    // The wheel is the list without clones: three games of four.
    const auto line = log.substr(log.find(arrived), log.find('\n', log.find(arrived)) - log.find(arrived));
    EXPECT_NE(line.find("count=750000"), std::string::npos) << line;
    // The game the key moved to on the old wheel stays selected on the new
    // one (it is no clone), not the one selected at the filter key.
    // The game the new wheel shows is logged in a frame after the list's.
    std::vector<std::string> after;
    vlm::testing::wait_until(
        [&] {
            log = read_all(cabinet.log());
            after = games_shown(log.substr(log.find(arrived)), "Generated 01");
            return !after.empty();
        },
        60s, 20ms);
    const auto before_key =
        games_shown(log.substr(log.find(entering), log.find(toggled) - log.find(entering)), "Generated 01");
    ASSERT_FALSE(before_key.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after.front(), before_key.back()) << log.substr(log.find(toggled));
    ASSERT_TRUE(cabinet.settle());
    keep(*cabinet.screen, "million_filter_after.png");
    cabinet.stop();
}

namespace {

// A still "No Video" clip: dark, with a magenta caption strip.
void write_no_video_picture(const fs::path& folder) {
    const int w = 320, h = 180;
    vlm_theme::testing::Bytes px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool caption = y >= h - 40 && y < h - 10 && x >= 40 && x < w - 40;
            px.insert(px.end(), {std::uint8_t(caption ? 255 : 30), std::uint8_t(caption ? 0 : 36),
                                 std::uint8_t(caption ? 255 : 70), 255});
        }
    const auto png = vlm_theme::testing::encode_png(px, w, h);
    const fs::path clip = folder / "Media" / "Frontend" / "Video" / "No Video.png";
    fs::create_directories(clip.parent_path());
    ASSERT_TRUE(vlm::write_file_atomic(clip, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
}

}  // namespace

// With the shortest idle time (5 s): entering a system starts the idle
// time over, the side menu left open longer than it brings no run, and
// the first run comes only the whole idle time after the key that closed
// the menu (runs came seconds after entering a system, or after a menu).
TEST_F(CabinetKeys, AttractWaitsTheIdleTimeAfterEveryKeyAndNeverRunsUnderAMenu) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "vlm_attract_timeout_secs": 5, "language": "en")";
    cabinet.prepare();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    const std::string run = "[attract] iniciando burst";
    std::this_thread::sleep_for(2500ms);
    press(*keys, XK_Return);  // into Arcade Classics
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s));
    // More than the idle time since the start, less since the key.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(lines_with(read_all(cabinet.log()), run), 0u) << read_all(cabinet.log());
    press(*keys, XK_5);  // the side menu
    ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    std::this_thread::sleep_for(5500ms);
    ASSERT_TRUE(cabinet.settle());
    EXPECT_EQ(lines_with(read_all(cabinet.log()), run), 0u) << read_all(cabinet.log());
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) {
        std::ofstream out(fs::path(keep) / "idle-menu-open.ppm", std::ios::binary);
        out << "P6\n" << cabinet.screen->w << " " << cabinet.screen->h << "\n255\n";
        for (unsigned c : cabinet.screen->rgb) out << char(c >> 16) << char((c >> 8) & 0xFF) << char(c & 0xFF);
    }
    // The side menu is still on screen: its panel covers the left.
    press(*keys, XK_Escape);
    const auto closed = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for_text(cabinet.log(), run, 30s)) << read_all(cabinet.log());
    EXPECT_GE(std::chrono::steady_clock::now() - closed, 4900ms);
    cabinet.stop();
    const std::string log = read_all(cabinet.log());
    EXPECT_EQ(lines_with(log, run), 1u) << log;
    EXPECT_EQ(log.find("[PANIC]"), std::string::npos);
}

// The first settings save of a cabinet writes the path of the launcher in
// its own folder relative to it: a copy of the folder, with the original
// gone, launches through the copy's launcher (it used the original's, or
// none).
TEST_F(CabinetKeys, ACopiedFolderLaunchesThroughItsOwnLauncher) {
    using vlm_programs_test::install_launcher;
    auto keys = vlm::platform::make_x11_input_injector();
    vlm::TempDir copy = vlm::TempDir::create("vlm-cabinet-copy").value();
    {
        DemoCabinet original;
        original.prepare();
        install_launcher(original.dir.path());
        original.start(display_, false);
        // Sidebar, Settings, the idle time row: open its editor, take five
        // seconds off and confirm (a save with nothing changed writes nothing).
        for (auto k : {XK_5, XK_Down, XK_Down, XK_Down, XK_Return, XK_Return, XK_Left, XK_Return}) {
            press(*keys, k);
            ASSERT_TRUE(original.settle());
        }
        ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(original.dir.path() / "velmora.json").find("rl_path") != std::string::npos; }, 30s, 50ms));
        original.stop();
        const std::string json = read_all(original.dir.path() / "velmora.json");
        EXPECT_NE(json.find("\"rl_path\": \"RocketLauncher/RocketLauncher.exe\""), std::string::npos) << json;
        EXPECT_EQ(json.find(original.dir.path().string()), std::string::npos) << json;
        fs::remove(original.log());
        fs::copy(original.dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // The original folder is gone; the copy runs from its own.
    DemoCabinet cabinet;
    fs::copy(copy.path(), cabinet.dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    copy = vlm::TempDir();
    cabinet.start(display_, true);
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    press(*keys, XK_Return);
    const fs::path ran = cabinet.dir.path() / "rocketlauncher-standin.log";
    EXPECT_TRUE(vlm::testing::wait_until([&] { return fs::exists(ran); }, 30s, 50ms)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    EXPECT_NE(read_all(ran).find("Arcade Classics"), std::string::npos) << read_all(ran);
    EXPECT_TRUE(load_shot(cabinet.shot(), "copied-folder-launch"));
}

// A snap that cannot be decoded (random bytes where the first game's video
// should be) gives way to the "No Video" clip, as a missing one does; it
// left the frame empty.
TEST_F(CabinetKeys, ABrokenSnapShowsTheNoVideoClip) {
    DemoCabinet cabinet;
    cabinet.prepare();
    write_no_video_picture(cabinet.dir.path());
    const fs::path snap = cabinet.dir.path() / "Media" / "Arcade Classics" / "Video" / "astbelt.mp4";
    fs::create_directories(snap.parent_path());
    std::string noise(20000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
    std::ofstream(snap, std::ios::binary) << noise;
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);  // into Arcade Classics, on Asteroid Belt
    ASSERT_TRUE(wait_for_text(cabinet.log(), "[video] el video no se puede mostrar", 60s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    auto shot = load_shot(cabinet.shot(), "broken-snap");
    ASSERT_TRUE(shot);
    const auto magenta = [](unsigned r, unsigned g, unsigned b) { return r > 200 && g < 60 && b > 200; };
    EXPECT_GT(count_in(*shot, 0.0, 0.0, 1.0, 1.0, magenta), 2000u);
}

// A 0-byte system database is listed; entering it tells the player that
// its games cannot be read (the screen was blank but for "No Video").
TEST_F(CabinetKeys, AnUnreadableSystemSaysSo) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "language": "en")";
    cabinet.prepare();
    std::ofstream(cabinet.dir.path() / "Databases" / "Abandoned Arcade.sqlite").close();
    cabinet.start(display_, true);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);  // the first system: Abandoned Arcade
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Abandoned Arcade", 30s)) << read_all(cabinet.log());
    ASSERT_TRUE(cabinet.settle());
    cabinet.stop();
    auto shot = load_shot(cabinet.shot(), "unreadable-system");
    ASSERT_TRUE(shot);
    // The notice's orange rules and its light letters in the middle.
    const auto rule = [](unsigned r, unsigned g, unsigned b) { return r > 220 && g > 70 && g < 110 && b < 45; };
    const auto letters = [](unsigned r, unsigned g, unsigned b) { return r > 230 && g > 190 && b > 150; };
    EXPECT_GT(count_in(*shot, 0.05, 0.35, 0.95, 0.65, rule), 400u);
    EXPECT_GT(count_in(*shot, 0.05, 0.4, 0.95, 0.6, letters), 60u);
}

// With the side menu's key on the keypad's 5 (the default), its digit types
// nothing into the search, by either key that gives it; a letter still types.
TEST_F(CabinetKeys, TheSideMenuKeyTypesNothingIntoTheSearch) {
    DemoCabinet cabinet;
    cabinet.extra_settings = R"(, "language": "en", "key_select": "Num5")";
    cabinet.prepare();
    cabinet.start(display_, false);
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Arcade Classics", 30s));
    ASSERT_TRUE(cabinet.settle());
    for (auto k : {XK_5, XK_Return}) {  // the side menu, its Search row
        press(*keys, k);
        ASSERT_TRUE(cabinet.settle_unlike(cabinet.screen));
    }
    // The search field of the on-screen keyboard at 640 x 480.
    const auto field = [](const Shot& s) {
        std::vector<unsigned> px;
        for (int y = 128; y < 157; ++y)
            for (int x = 190; x < 495; ++x) px.push_back(s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)]);
        return px;
    };
    const auto empty = field(*cabinet.screen);
    // The keypad's 5 with Num Lock on, then the digit row's.
    press(*keys, XK_Num_Lock);
    press(*keys, XK_KP_5);
    press(*keys, XK_Num_Lock);
    press(*keys, XK_5);
    press(*keys, XK_5);
    ASSERT_TRUE(cabinet.settle());
    EXPECT_EQ(field(*cabinet.screen), empty) << "the digit was typed";
    const auto before_letter = cabinet.screen;
    press(*keys, XK_b);
    ASSERT_TRUE(cabinet.settle_unlike(before_letter));
    EXPECT_NE(field(*cabinet.screen), empty) << "a letter did not type";
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) {
        std::ofstream out(fs::path(keep) / "search-num5.ppm", std::ios::binary);
        out << "P6\n" << cabinet.screen->w << " " << cabinet.screen->h << "\n255\n";
        for (unsigned c : cabinet.screen->rgb) out << char(c >> 16) << char((c >> 8) & 0xFF) << char(c & 0xFF);
    }
    cabinet.stop();
    EXPECT_FALSE(read_all(cabinet.log()).contains("[PANIC]"));
}
