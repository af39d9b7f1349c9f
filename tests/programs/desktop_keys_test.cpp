// The desktop manager driven by real key presses: XTest input on an X
// server of the test's own, large enough that no low-resolution warning
// comes first, with no window manager.
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/fs.h"
#include "common/process.h"
#include "platform/frame_capture.h"
#include "platform/input_injection.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

struct DesktopKeys : vlm_testing::PrivateXServer {
    DesktopKeys() { screen_ = "1280x1024x24"; }
};

// A demo folder with a copy of the desktop, its log switched on, and the
// desktop running in it.
struct DemoDesktop {
    vlm::TempDir dir = vlm::TempDir::create("vlm-desktop-keys").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;
    std::unique_ptr<vlm::platform::InputInjector> keys;

    fs::path log() const { return dir.path() / "vlm_desktop.log"; }
    fs::path databases() const { return dir.path() / "Databases"; }

    // `settings`: the whole of velmora.json, or empty for none.
    void prepare(const std::string& settings) {
        fs::copy_file(kBin / "vlm_desktop", dir.path() / "vlm_desktop");
        auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.path().string()}, 30s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        if (!settings.empty()) std::ofstream(dir.path() / "velmora.json") << settings;
        std::ofstream(dir.path() / "vlm_desktop.log.enable") << "";
    }
    // Starts the desktop and waits until its window is shown and settled.
    void start(const std::string& display) {
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_desktop").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                 {"PATH", "/nonexistent"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"DISPLAY", display}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(log(), "ffmpeg.exe no encontrado", 30s)) << read_all(log());
        std::this_thread::sleep_for(2500ms);  // past the start-up key guard
        keys = vlm::platform::make_x11_input_injector();
    }
    // A press held like a person's.
    void press(std::uint32_t keysym) {
        ASSERT_TRUE(keys->key(keysym, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(keys->key(keysym, false).ok());
        std::this_thread::sleep_for(250ms);
    }
    void press_with(std::uint32_t modifier, std::uint32_t keysym) {
        ASSERT_TRUE(keys->key(modifier, true).ok());
        std::this_thread::sleep_for(80ms);
        press(keysym);
        ASSERT_TRUE(keys->key(modifier, false).ok());
        std::this_thread::sleep_for(250ms);
    }
    void type(std::string_view text) {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const std::uint32_t sym = vlm::platform::keysym_for_char(static_cast<char32_t>(upper ? c - 'A' + 'a' : c));
            if (upper) press_with(XK_Shift_L, sym);
            else press(sym);
        }
    }
    void kill() {
        if (!process) return;
        process->signal(SIGKILL);
        (void)process->wait_for(10s);
        process.reset();
    }
    ~DemoDesktop() { kill(); }
};

// The rows of `games` in every system database of the folder (its
// ".sqlite" files), and how many there are.
struct Collection {
    std::size_t databases = 0;
    std::int64_t games = 0;
};
Collection collection(const fs::path& folder) {
    Collection c;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".sqlite") continue;
        ++c.databases;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM games", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                c.games += sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    return c;
}

// The largest resident size of a process since its last reset, in bytes.
std::int64_t peak_resident_of(const fs::path& proc) {
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// What the X server shows, as tightly packed RGBA rows; written as a PNG
// to `path` (and kept in $VLM_TEST_SHOT_DIR when it is set).
std::vector<std::uint8_t> grab_screen(const fs::path& path) {
    std::vector<std::uint8_t> rgba;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return rgba;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a{};
    XGetWindowAttributes(display, root, &a);
    if (XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        rgba.resize(std::size_t(a.width) * a.height * 4);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long px = XGetPixel(image, x, y);
                std::uint8_t* out = &rgba[(std::size_t(y) * a.width + x) * 4];
                out[0] = (px >> 16) & 0xFF;
                out[1] = (px >> 8) & 0xFF;
                out[2] = px & 0xFF;
                out[3] = 0xFF;
            }
        XDestroyImage(image);
        (void)vlm::platform::write_png_rgba(path, a.width, a.height, rgba);
        if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
            fs::copy_file(path, fs::path(keep) / path.filename(), fs::copy_options::overwrite_existing);
    }
    XCloseDisplay(display);
    return rgba;
}

// The share of pixels in the centre box (w x h around the middle) that
// differ between two grabs of a 1280 x 1024 screen.
double centre_change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h) {
    if (a.size() != b.size() || a.empty()) return 0;
    std::size_t changed = 0;
    for (int y = 512 - h / 2; y < 512 + h / 2; ++y)
        for (int x = 640 - w / 2; x < 640 + w / 2; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
        }
    return double(changed) / (double(w) * h);
}

}  // namespace

TEST_F(DesktopKeys, AfterAWindowClosesTabFromTheGameListReachesTheSystemsAndPlusMakesADatabase) {
    DemoDesktop desktop;
    desktop.prepare("");
    const Collection before = collection(desktop.databases());
    ASSERT_GT(before.databases, 0u);
    desktop.start(display_);
    // The search field, then the ring: All systems, Fuzzy, the game list.
    desktop.press_with(XK_Control_L, XK_f);
    for (int i = 0; i < 3; ++i) desktop.press(XK_Tab);
    // Settings opens and closes.
    desktop.press_with(XK_Control_L, XK_p);
    std::this_thread::sleep_for(500ms);
    desktop.press(XK_Escape);
    std::this_thread::sleep_for(500ms);
    // One Tab from the game list reaches the systems; "+" there is a new
    // database.
    desktop.press(XK_Tab);
    desktop.press(XK_KP_Add);
    std::this_thread::sleep_for(500ms);
    desktop.type("Pinball Two");
    desktop.press(XK_Return);
    std::this_thread::sleep_for(1s);
    desktop.kill();

    const Collection after = collection(desktop.databases());
    EXPECT_EQ(after.databases, before.databases + 1) << read_all(desktop.log());
    EXPECT_EQ(after.games, before.games) << "no game was added";
}

TEST_F(DesktopKeys, InKioskModeEscapeAsksAndEnterEndsTheProgramWithoutLaunchingAGame) {
    DemoDesktop desktop;
    desktop.prepare(R"({"kiosk_mode": true})");
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();
    const auto plain = grab_screen(shots / "kiosk_before.png");
    // The window covers the whole screen even with no window manager: its
    // rows near the top and the bottom are drawn, not the bare server's black.
    ASSERT_EQ(plain.size(), std::size_t(1280) * 1024 * 4);
    for (const int y : {60, 1000}) {
        int black = 0;
        for (int x = 0; x < 700; ++x) {
            const std::uint8_t* px = &plain[(std::size_t(y) * 1280 + x) * 4];
            if (px[0] == 0 && px[1] == 0 && px[2] == 0) ++black;
        }
        EXPECT_LT(black, 70) << "row " << y << " is not drawn";
    }
    desktop.press(XK_Escape);
    std::this_thread::sleep_for(500ms);
    const auto asking = grab_screen(shots / "kiosk_exit_question.png");
    ASSERT_FALSE(asking.empty()) << "no screen grab";
    // The question's box stands in the middle of the screen.
    EXPECT_GT(centre_change(plain, asking, 300, 100), 0.3) << "no exit question on screen";

    desktop.press(XK_Return);
    auto ended = desktop.process->wait_for(15s);
    ASSERT_TRUE(ended) << "Enter did not end the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    const std::string log = read_all(desktop.log());
    EXPECT_EQ(log.find("Lanzando:"), std::string::npos) << "a game was launched:\n" << log;
    const std::string settings = read_all(desktop.dir.path() / "velmora.json");
    EXPECT_NE(settings.find("\"kiosk_mode\": true"), std::string::npos) << settings;
}

// A 100 MB LaunchBox list chosen in the import window (through a stand-in
// file dialog in tools/) is written while it is read, never held whole,
// and Cancel ends the import within seconds, leaving no file.
TEST_F(DesktopKeys, ImportingAHundredMegabyteLaunchBoxListCancelsPromptlyAndLeavesNoFile) {
    DemoDesktop desktop;
    desktop.prepare("");
    const fs::path list = desktop.dir.path() / "Big.xml";
    {
        std::string games;
        for (int i = 0; i < 10000; ++i)
            games += "  <Game>\r\n    <Title>Game " + std::to_string(i) +
                     "</Title>\r\n    <Platform>Huge List</Platform>\r\n  </Game>\r\n";
        std::ofstream out(list, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<LaunchBox>\n";
        for (std::size_t written = 0; written < (100u << 20); written += games.size()) out << games;
        out << "</LaunchBox>\n";
    }
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << list.string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    const fs::path db = desktop.databases() / "Huge List.sqlite";
    desktop.start(display_);
    const fs::path shots = desktop.dir.path();

    // A click held like a person's.
    auto click = [&](int x, int y) {
        ASSERT_TRUE(desktop.keys->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Left, false).ok());
        std::this_thread::sleep_for(250ms);
    };

    desktop.press_with(XK_Control_L, XK_i);
    desktop.press_with(XK_Control_L, XK_5);
    std::this_thread::sleep_for(500ms);
    grab_screen(shots / "import_launchbox_page.png");
    click(640, 400);  // "Select .xml files"
    std::this_thread::sleep_for(1s);
    grab_screen(shots / "import_launchbox_chosen.png");
    // The desktop's peak memory from here on.
    const fs::path proc = fs::path("/proc") / std::to_string(desktop.process->pid());
    std::ofstream(proc / "clear_refs") << "5";
    const std::int64_t before = peak_resident_of(proc);

    // "Import", again until it takes (it waits for the chosen file; a
    // later click lands on the progress window's text). The database
    // appears with the list's first game, long before the list is read.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int attempt = 0; attempt < 3 && !fs::exists(db); ++attempt) {
        click(555, 541);
        deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(db) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(db)) << read_all(desktop.log());
    std::this_thread::sleep_for(500ms);
    grab_screen(shots / "import_launchbox_running.png");

    click(493, 574);  // "Cancel" under the progress bar
    const auto cancelled = std::chrono::steady_clock::now();
    deadline = cancelled + 30s;
    while (fs::exists(db) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_FALSE(fs::exists(db)) << "the cancelled import left its database";
    // A second on an idle machine; a loaded one may take a few.
    EXPECT_LT(gone - cancelled, 5s);
    std::this_thread::sleep_for(500ms);
    grab_screen(shots / "import_launchbox_cancelled.png");
    // The list was never held whole (it alone is 100 MB): memory grew by
    // the database's page cache at most.
    const std::int64_t after = peak_resident_of(proc);
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 90 << 20);
    }
    EXPECT_TRUE(desktop.process->running());
}
