// The cabinet on a small screen and with a backglass monitor that is not
// there: what it draws fits, and the wheel stays in view. Real key presses
// on an X server of the test's own.
#include <X11/keysym.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/fs.h"
#include "common/process.h"
#include "platform/display.h"
#include "tests/programs/quick_png.h"
#include "platform/input_injection.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"
// Last: Xlib defines names such as Status and None as macros.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::kBin;
using vlm_programs_test::press;
using vlm_programs_test::read_all;
using vlm_programs_test::Shot;
using vlm_programs_test::wait_for_text;

namespace {

using CabinetFit = vlm_testing::PrivateXServer;

// The demo folder with a copy of the cabinet in a window filling the
// test's 640 x 480 screen, its log on, and the cabinet running in it.
struct SmallCabinet {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet-fit").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;
    std::string display;
    std::optional<Shot> screen;
    // By default one more system of forty games without pictures: a wheel
    // of names.
    std::vector<std::string> demo_options = {"--systems", "1", "--games", "40"};
    // Runs once the demo folder is written, before the cabinet starts.
    std::function<void(const fs::path&)> before_start;

    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }

    void start(const std::string& x_display, const std::string& extra_settings, bool full_screen = false) {
        display = x_display;
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        std::vector<std::string> make = {(kBin / "vlm_make_demo").string(), dir.path().string()};
        make.insert(make.end(), demo_options.begin(), demo_options.end());
        auto made = vlm::run_capture(make, 120s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        if (before_start) before_start(dir.path());
        std::ofstream(dir.path() / "velmora.json")
            << R"({"vlm_fullscreen": )" << (full_screen ? "true" : "false")
            << R"(, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false)"
            << extra_settings << "}";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
        vlm::ProcessOptions o = vlm_programs_test::cabinet_options(dir.path(), runtime.path(), display);
        o.env.emplace_back("VLM_EXIT_AFTER_FRAMES", "100000");
        vlm_programs_test::note_input();
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(log(), "Interfaz lista", 60s)) << read_all(log());
        ASSERT_TRUE(wait_for_text(log(), "[diag] Focused(true) → ventana PRINCIPAL", 30s)) << read_all(log());
        ASSERT_TRUE(settle(false)) << "the first frames never settled\n" << read_all(log());
    }
    // Waits until the screen shows what the last key led to (a picture
    // unlike the one before, when `changes`), still for `window`.
    bool settle(bool changes = true, std::chrono::milliseconds window = 300ms) {
        vlm_programs_test::Stillness rule;
        rule.window = window;
        rule.log = log();
        auto before = screen;
        screen = vlm_programs_test::wait_for_still_screen(display, process->pid(),
                                                          changes && before ? &*before : nullptr, rule);
        return screen.has_value();
    }
    // Presses a key and waits for its picture, kept as `name`.png in
    // $VLM_TEST_SHOT_DIR when set (and beside the log) for a person to
    // look at.
    const Shot& after(vlm::platform::InputInjector& keys, std::uint32_t keysym, const std::string& name) {
        press(keys, keysym);
        EXPECT_TRUE(settle()) << "the screen never settled after a key";
        keep(name);
        return *screen;
    }
    void keep(const std::string& name) const {
        if (!screen) return;
        std::vector<std::uint8_t> rgba;
        for (unsigned c : screen->rgb)
            rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255});
        const fs::path file = dir.path() / (name + ".png");
        (void)vlm_programs_test::write_quick_png(file, screen->w, screen->h, rgba);
        if (const char* keep_dir = std::getenv("VLM_TEST_SHOT_DIR")) {
            std::error_code ec;
            fs::copy_file(file, fs::path(keep_dir) / file.filename(), fs::copy_options::overwrite_existing, ec);
        }
    }
    void stop() { vlm_programs_test::stop_cabinet(*process); }
};

unsigned r_of(unsigned c) { return c >> 16; }
unsigned g_of(unsigned c) { return (c >> 8) & 0xFF; }
unsigned b_of(unsigned c) { return c & 0xFF; }
unsigned sum_of(unsigned c) { return r_of(c) + g_of(c) + b_of(c); }
unsigned pixel(const Shot& s, int x, int y) { return s.rgb[std::size_t(y) * std::size_t(s.w) + std::size_t(x)]; }

// The runs of pixel rows in [y0, y1) that hold a pixel `want` accepts in
// the columns [x0, x1): one run for each block of text drawn there.
std::vector<std::pair<int, int>> bands(const Shot& s, int x0, int x1, int y0, int y1,
                                       const std::function<bool(unsigned)>& want) {
    std::vector<std::pair<int, int>> out;
    for (int y = y0; y < y1; ++y) {
        bool hit = false;
        for (int x = x0; x < x1 && !hit; ++x) hit = want(pixel(s, x, y));
        if (!hit) continue;
        if (!out.empty() && out.back().second == y) out.back().second = y + 1;
        else out.emplace_back(y, y + 1);
    }
    return out;
}

// The letter picker's box: the first and last column of its dark blue
// fill on the row below the letter, and its first and last row on its
// left edge's column.
struct Box {
    int x0, x1, y0, y1;
};
Box picker_box(const Shot& s) {
    const auto fill = [&](int x, int y) {
        const unsigned c = pixel(s, x, y);
        return r_of(c) < 30 && g_of(c) >= 18 && g_of(c) < 40 && b_of(c) >= 36 && b_of(c) < 64;
    };
    Box box{s.w, -1, s.h, -1};
    for (int x = 0; x < s.w; ++x)
        if (fill(x, s.h / 2 + 30)) box = {std::min(box.x0, x), std::max(box.x1, x), box.y0, box.y1};
    for (int y = 0; box.x0 < s.w && y < s.h; ++y)
        if (fill(box.x0 + 4, y)) box = {box.x0, box.x1, std::min(box.y0, y), std::max(box.y1, y)};
    return box;
}

// The same screen with a window manager (Debian's openbox) running on it,
// which stacks a window newly shown over the ones before; without it the
// tests run on the bare server.
struct CabinetUnderWindowManager : vlm_testing::PrivateXServer {
    void SetUp() override {
        PrivateXServer::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        auto openbox = vlm::find_tool("", "openbox");
        if (!openbox) return;
        vlm::ProcessOptions o;
        o.argv = {openbox->string(), "--sm-disable"};
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::discard;
        o.env = {{"DISPLAY", display_}, {"HOME", home_.path().string()}, {"PATH", "/usr/bin:/bin"}};
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        wm_.emplace(std::move(*p));
        vlm::testing::wait_until([] { return vlm::platform::window_manager_running(); }, vlm::testing::kEventLimit,
                                 std::chrono::milliseconds(50));
        ASSERT_TRUE(vlm::platform::window_manager_running()) << "openbox did not start";
    }
    void TearDown() override {
        if (wm_) {
            wm_->signal(SIGTERM);
            (void)wm_->wait_for(5s);
        }
        PrivateXServer::TearDown();
    }
    vlm::TempDir home_ = vlm::TempDir::create("vlm-openbox-home").value();
    std::optional<vlm::Process> wm_;
};

}  // namespace

// Display 2 is the backglass on monitor 2, and the screen is the only
// monitor: no backglass window opens (a window for the missing monitor
// came up on the only one, over the full-screen wheel, and the keys drove
// a wheel nobody saw). The log says so once, and the next key turns the
// Main Menu to the second system, in view.
TEST_F(CabinetUnderWindowManager, ABackglassWhoseMonitorIsMissingLeavesTheWheelInView) {
    SmallCabinet cabinet;
    cabinet.demo_options.clear();
    cabinet.start(display_,
                  R"(, "cabinet_principal": 1, "cabinet_display2_enabled": true,)"
                  R"( "cabinet_display2_role": "BackglassMarquee", "cabinet_monitor2": 2)",
                  true);
    auto keys = vlm::platform::make_x11_input_injector();
    const Shot wheel = cabinet.after(*keys, XK_Down, "backglass_monitor_missing");
    cabinet.stop();
    EXPECT_EQ(wheel.at(0.8, 0.5), 0x3264C8u);
    EXPECT_GT(wheel.count([](unsigned c) { return c == 0x3264C8; }), 1000u);
    const std::string log = read_all(cabinet.log());
    std::size_t said = 0;
    for (std::size_t at = 0; (at = log.find("monitor no conectado", at)) != std::string::npos; ++at) ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_EQ(log.find("ventana secundaria creada OK"), std::string::npos) << log;
    EXPECT_NE(log.find("monitor=2"), std::string::npos) << log;
}

// Where the cabinet's main window shows its picture on the screen (x, y,
// w, h), wherever in the tree of windows a window manager put it.
std::optional<std::array<int, 4>> shown_window_rect(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    std::optional<std::array<int, 4>> rect;
    const std::function<void(Window)> visit = [&](Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, w, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count && !rect; ++i) {
            char* name = nullptr;
            XWindowAttributes a{};
            int rx = 0, ry = 0;
            Window child = 0;
            if (XFetchName(x, children[i], &name) && name && std::string(name) == "Velmora Vizodu" &&
                XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable &&
                XTranslateCoordinates(x, children[i], DefaultRootWindow(x), 0, 0, &rx, &ry, &child))
                rect = std::array<int, 4>{rx, ry, a.width, a.height};
            if (name) XFree(name);
            if (!rect) visit(children[i]);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(x));
    XCloseDisplay(x);
    return rect;
}

// Under a window manager F11 takes the window to full screen and back to
// a window the manager maximises: the whole picture stays on the screen
// each time (it once came back 20 pixels off it).
TEST_F(CabinetUnderWindowManager, F11TwiceKeepsTheWindowOnTheScreen) {
    SmallCabinet cabinet;
    cabinet.demo_options.clear();
    cabinet.start(display_, "");
    auto keys = vlm::platform::make_x11_input_injector();
    for (const char* step : {"full", "windowed", "full", "windowed"}) {
        SCOPED_TRACE(step);
        cabinet.after(*keys, XK_F11, std::string("f11_openbox_") + step);
        // The manager may still be placing the window: its place settles.
        std::optional<std::array<int, 4>> rect, last;
        vlm::testing::wait_until(
            [&] {
                last = rect;
                rect = shown_window_rect(display_);
                return rect && rect == last;
            },
            30s, 300ms);
        ASSERT_TRUE(rect);
        const auto [x, y, w, h] = *rect;
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + w, 640);
        EXPECT_LE(y + h, 480);
        if (std::string(step) == "full") {
            EXPECT_EQ(*rect, (std::array<int, 4>{0, 0, 640, 480}));
        }
    }
    cabinet.stop();
}

// The window's first focus comes right after the start-up has taken the
// selection's steps (theme, preview, texts): they are taken once, not again
// for the focus, which read the theme twice and restarted the preview.
TEST_F(CabinetFit, TheWindowsFirstFocusDoesNotTakeTheSelectionsStepsAgain) {
    SmallCabinet cabinet;
    cabinet.start(display_, "");
    cabinet.keep("first_focus_main_menu");
    const std::string log = read_all(cabinet.log());
    cabinet.stop();
    const std::string step = "[after_navigation] video inmediato";
    std::size_t taken = 0;
    for (auto at = log.find(step); at != std::string::npos; at = log.find(step, at + 1)) ++taken;
    EXPECT_EQ(taken, 1u) << log;
    ASSERT_TRUE(cabinet.screen);
    EXPECT_GT(cabinet.screen->rgb.size(), 0u);
}

// A name of 5,000 characters, far wider than any texture: entering its
// system shows it cut short on the wheel and on the game card, where its
// row and the card were blank and the driver refused the pictures.
TEST_F(CabinetFit, ANameWiderThanATextureIsCutOnTheWheelAndTheCard) {
    SmallCabinet cabinet;
    cabinet.before_start = [](const fs::path& folder) {
        std::string name = "A";
        while (name.size() < 5000) name += " Very Long Name";
        name.resize(5000);
        const std::string db_path = (folder / "Databases" / "Generated 01.sqlite").string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE games SET name = ?1 WHERE id = (SELECT min(id) FROM games)", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(st, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    };
    cabinet.start(display_, "");
    auto keys = vlm::platform::make_x11_input_injector();
    cabinet.after(*keys, XK_Down, "long_name_generated");
    const Shot wheel = cabinet.after(*keys, XK_Return, "long_name_wheel");
    ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Generated 01", 5s));
    // The labels come from their worker a frame or two after the entry.
    ASSERT_TRUE(cabinet.settle(false, 800ms));
    cabinet.keep("long_name_wheel_settled");
    const Shot& shown = *cabinet.screen;
    const std::string log = read_all(cabinet.log());
    cabinet.stop();
    EXPECT_EQ(log.find("GL error"), std::string::npos) << log;
    // The selected row, the long name, sits at the middle of the wheel's
    // side: lit text there, in its gold.
    const auto gold = bands(shown, shown.w * 55 / 100, shown.w - 70, shown.h * 35 / 100, shown.h * 65 / 100,
                            [](unsigned c) { return r_of(c) > 200 && g_of(c) > 150 && b_of(c) < 160; });
    EXPECT_FALSE(gold.empty()) << "the selected row has no label";
    EXPECT_GT(wheel.rgb.size(), 0u);
}

TEST_F(CabinetFit, LabelsAndMenusFitASmallScreen) {
    auto keys = vlm::platform::make_x11_input_injector();
    for (const std::string language : {"en", "de"}) {
        SCOPED_TRACE(language);
        SmallCabinet cabinet;
        cabinet.start(display_, R"(, "language": ")" + language + "\"");
        // The settings, from the Main Menu's side menu: down past its last
        // row ("Exit", where the highlight stays, however many keys a busy
        // machine lets through while the menu slides in), then up two rows.
        press(*keys, XK_5);
        ASSERT_TRUE(cabinet.settle(true, 800ms));
        for (int i = 0; i < 8; ++i) {
            press(*keys, XK_Down);
            ASSERT_TRUE(cabinet.settle(false));
        }
        for (int i = 0; i < 2; ++i) {
            press(*keys, XK_Up);
            ASSERT_TRUE(cabinet.settle());
        }
        {
            // The footer below the last row ("Remember system/game"): none
            // of its letters in that row, between the row's name and value.
            const Shot settings = cabinet.after(*keys, XK_Return, "fit_settings_" + language);
            auto accent = bands(settings, 145, 149, 0, settings.h, [](unsigned c) {
                return b_of(c) > 150 && g_of(c) > 100 && g_of(c) < 170 && r_of(c) < 70;
            });
            // The panel's lit edges run round it and take the accent's
            // colour now and then, as a thin line: a row's mark is a row high.
            std::erase_if(accent, [](const std::pair<int, int>& band) { return band.second - band.first < 10; });
            ASSERT_GE(accent.size(), 10u);  // the rows but the selected first
            const auto [top, bottom] = accent.back();
            const auto letters = bands(settings, settings.w / 2, settings.w * 68 / 100, top, bottom,
                                       [](unsigned c) { return sum_of(c) > 200; });
            EXPECT_TRUE(letters.empty()) << "the footer covers the last row from y " << letters.front().first;
        }
        cabinet.after(*keys, XK_Escape, "fit_closed_" + language);
        {
            // Into the system of names: each row's label a block of its own,
            // apart from the next.
            cabinet.after(*keys, XK_Down, "fit_generated_" + language);
            const Shot wheel = cabinet.after(*keys, XK_Return, "fit_wheel_" + language);
            ASSERT_TRUE(wait_for_text(cabinet.log(), "Entrando al sistema sistema=Generated 01", 5s));
            const auto labels = bands(wheel, wheel.w * 55 / 100, wheel.w - 70, 0, wheel.h,
                                      [](unsigned c) { return sum_of(c) > 300; });
            // Every name takes two lines in its box, each line a band of
            // its own (the eleven rows were eleven bands, each running into
            // the next); the selected name is one line, drawn largest.
            std::string seen;
            for (const auto& [from, to] : labels) seen += " " + std::to_string(from) + "-" + std::to_string(to);
            EXPECT_GE(labels.size(), 14u) << seen;
            for (const auto& [from, to] : labels) EXPECT_LE(to - from, 55) << seen;
        }
        // The letter picker, on its first letter (an arrow to the right)
        // and on its second (arrows both ways): arrows and hint within its
        // box, clear of its border.
        for (auto [key, name] : {std::pair{XK_1, "fit_letters_"}, std::pair{XK_Right, "fit_letters_next_"}}) {
            SCOPED_TRACE(name);
            const Shot picker = cabinet.after(*keys, key, name + language);
            const auto [x0, x1, y0, y1] = picker_box(picker);
            ASSERT_LT(x0 + 100, x1);
            ASSERT_LT(y0 + 100, y1);
            const auto bright = [](unsigned c) { return sum_of(c) > 450; };
            // The border runs just outside the fill.
            const auto left = bands(picker, 0, x0 - 4, y0, y1, bright);
            const auto right = bands(picker, x1 + 5, picker.w, y0, y1, bright);
            EXPECT_TRUE(left.empty() && right.empty()) << "beside the box, from y " << (left.empty() ? right : left)[0].first;
            EXPECT_GE(bands(picker, x0, x1, y0, y1, bright).size(), 2u);  // the letter with its arrows, the hint
            for (int edge : {x0, x1 - 5}) {
                const auto touching = bands(picker, edge, edge + 6, y0, y1, bright);
                EXPECT_TRUE(touching.empty()) << "at the box's edge " << edge << ", from y " << touching[0].first;
            }
        }
        cabinet.stop();
    }
}
