// The desktop's game editor driven as a person would: XTest keys and
// clicks held like a person's on an X server of the test's own, large
// enough that no low-resolution warning comes first, with no window
// manager. Typed data is never lost: every way out of an edited game asks
// first, and the editor "New game" opens answers Escape and Ctrl+S.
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
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::read_all;

namespace {

const fs::path kEditBin = fs::path(VLM_BINARY_DIR) / "bin";
constexpr std::string_view kEditStartupNotice = "ffmpeg.exe no encontrado";

struct DesktopEdit : vlm_testing::PrivateXServer {
    DesktopEdit() { screen_ = "1280x1024x24"; }
};

// A 1280 x 1024 grab of the X server's screen as RGBA rows, written as a
// PNG to `path` (and kept in $VLM_TEST_SHOT_DIR when it is set).
std::vector<std::uint8_t> grab(const fs::path& path) {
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

struct Area {
    int x0, y0, x1, y1;
};

double changed_share(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, Area area) {
    if (a.size() != b.size() || a.size() != std::size_t(1280) * 1024 * 4) return 0;
    std::size_t changed = 0;
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
        }
    return double(changed) / (double(area.x1 - area.x0) * (area.y1 - area.y0));
}

// Grabs until `area` differs from `before` by more than `share`.
bool wait_change(const std::vector<std::uint8_t>& before, Area area, double share, const fs::path& path,
                 std::vector<std::uint8_t>& out, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        out = grab(path);
        if (changed_share(before, out, area) > share) return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Grabs until two grabs 300 ms apart agree in `area`.
std::vector<std::uint8_t> settled(const fs::path& path, Area area, std::chrono::seconds limit = 20s) {
    std::vector<std::uint8_t> last = grab(path);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        std::vector<std::uint8_t> now = grab(path);
        if (changed_share(last, now, area) == 0) return now;
        last = std::move(now);
    }
    return last;
}

// The top-level window whose name starts with "Velmora".
std::optional<Window> velmora_window(Display* display) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string_view(name).starts_with("Velmora")) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// What a window manager's close box sends: WM_DELETE_WINDOW.
bool request_close() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const auto window = velmora_window(display);
    if (window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = *window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, *window, False, NoEventMask, &e);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window.has_value();
}

std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One text of a database: the first column of the first row, or
// "<none>" without one.
std::string db_text(const fs::path& database, const std::string& sql) {
    std::string out = "<none>";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(st, 0);
            out = text ? reinterpret_cast<const char*>(text) : "<null>";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The demo folder with a copy of the desktop, its log on, and the desktop
// started in it.
struct EditedDesktop {
    vlm::TempDir dir = vlm::TempDir::create("vlm-desktop-edit").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;
    std::unique_ptr<vlm::platform::InputInjector> input;

    fs::path log() const { return dir.path() / "vlm_desktop.log"; }
    fs::path arcade() const { return dir.path() / "Databases" / "Arcade Classics.sqlite"; }
    fs::path shot(std::string_view name) const { return dir.path() / (std::string(name) + ".png"); }

    void prepare() {
        fs::copy_file(kEditBin / "vlm_desktop", dir.path() / "vlm_desktop");
        auto made = vlm::run_capture({(kEditBin / "vlm_make_demo").string(), dir.path().string()}, 30s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        std::ofstream(dir.path() / "vlm_desktop.log.enable") << "";
    }
    void start(const std::string& display) {
        const std::size_t before = count_of(read_all(log()), kEditStartupNotice);
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_desktop").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                 {"PATH", "/nonexistent"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"DISPLAY", display},
                 {"XDG_CONFIG_HOME", (dir.path() / "user-config").string()}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (count_of(read_all(log()), kEditStartupNotice) <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ASSERT_GT(count_of(read_all(log()), kEditStartupNotice), before) << read_all(log());
        std::this_thread::sleep_for(2500ms);  // past the start-up key guard
        input = vlm::platform::make_x11_input_injector();
    }
    void press(std::uint32_t keysym) {
        ASSERT_TRUE(input->key(keysym, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(input->key(keysym, false).ok());
        std::this_thread::sleep_for(250ms);
    }
    void press_with(std::uint32_t modifier, std::uint32_t keysym) {
        ASSERT_TRUE(input->key(modifier, true).ok());
        std::this_thread::sleep_for(80ms);
        press(keysym);
        ASSERT_TRUE(input->key(modifier, false).ok());
        std::this_thread::sleep_for(250ms);
    }
    void type(std::string_view text) {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const std::uint32_t sym =
                vlm::platform::keysym_for_char(static_cast<char32_t>(upper ? c - 'A' + 'a' : c));
            if (upper)
                press_with(XK_Shift_L, sym);
            else
                press(sym);
        }
    }
    void click(int x, int y) {
        ASSERT_TRUE(input->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(input->button(vlm::platform::PointerButton::Left, true).ok());
        std::this_thread::sleep_for(180ms);
        ASSERT_TRUE(input->button(vlm::platform::PointerButton::Left, false).ok());
        std::this_thread::sleep_for(250ms);
    }
    void kill() {
        if (!process) return;
        process->signal(SIGKILL);
        (void)process->wait_for(10s);
        process.reset();
    }
    ~EditedDesktop() { kill(); }
};

}  // namespace

namespace {

// Where the demo's desktop draws what these tests touch, on 1280 x 1024.
constexpr int kDeveloperX = 502, kDeveloperY = 868;       // the editor's Developer field
constexpr int kPinballX = 838, kPinballY = 491;           // "Pinball Tables" in the systems list
constexpr Area kCentre{440, 400, 840, 620};               // where the questions stand
constexpr Area kGames{0, 30, 760, 300};                   // the first rows of the game list
constexpr Area kDeveloperField{372, 860, 632, 876};
constexpr Area kDeveloperText{374, 862, 430, 874};         // where "Namco" stands in it
// The buttons of "You have unsaved changes".
constexpr int kQuestionButtonsY = 561, kCancelX = 731;
constexpr int kNewGameX = 708, kNewGameY = 12;             // the "+" beside the search field
constexpr Area kEditorButtons{860, 815, 1000, 840};        // the editor's Cancel and Save
constexpr Area kDetail{0, 790, 1280, 940};
// "Save & quit" of the exit question with an unsaved edit.
constexpr int kExitButtonsY = 547, kSaveQuitX = 469;

std::string developer_of(const fs::path& database, std::string_view game) {
    return db_text(database, "SELECT d.name FROM games g JOIN developers d ON d.id = g.developer_id WHERE g.name = '" +
                                 std::string(game) + "'");
}

}  // namespace

// F2 on the selected game, "Namco" typed into Developer: a click on another
// system asks "You have unsaved changes" and the games stay; Cancel keeps
// the text. A close request then asks with the unsaved line, and "Save &
// quit" writes the text into the database before the program ends.
TEST_F(DesktopEdit, AnUnsavedEditSurvivesAnotherSystemAndACloseRequest) {
    EditedDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    ASSERT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "<none>");
    desktop.press(XK_F2);
    std::vector<std::uint8_t> seen = settled(desktop.shot("edit_open"), kGames), now;
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Namco");
    ASSERT_TRUE(wait_change(seen, kDeveloperText, 0.05, desktop.shot("edit_typed"), now)) << "the typed text is not shown";
    seen = settled(desktop.shot("edit_typed"), kCentre);

    desktop.click(kPinballX, kPinballY);
    ASSERT_TRUE(wait_change(seen, kCentre, 0.05, desktop.shot("edit_system_question"), now))
        << "no question on the system click\n" << read_all(desktop.log());
    (void)settled(desktop.shot("edit_system_question"), kCentre);
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "<none>") << "nothing is written unasked";

    // Cancel: the question goes, the same games and the typed text stay.
    desktop.click(kCancelX, kQuestionButtonsY);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(wait_change(now, kCentre, 0.05, desktop.shot("edit_cancelled"), back)) << "Cancel did not close it";
    back = settled(desktop.shot("edit_cancelled"), kCentre);
    EXPECT_LT(changed_share(seen, back, kGames), 0.01) << "another system's games are shown";
    EXPECT_LT(changed_share(seen, back, kDeveloperField), 0.01) << "the typed text is gone";

    // A close request asks, and says the edit is unsaved.
    ASSERT_TRUE(request_close()) << "no Velmora window";
    ASSERT_TRUE(wait_change(back, kCentre, 0.05, desktop.shot("edit_exit_question"), now))
        << "the close request did not ask";
    now = settled(desktop.shot("edit_exit_question"), kCentre);
    ASSERT_TRUE(desktop.process->running()) << "the program ended without asking";

    desktop.click(kSaveQuitX, kExitButtonsY);
    auto ended = desktop.process->wait_for(20s);
    ASSERT_TRUE(ended) << "Save & quit did not end the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "Namco") << read_all(desktop.log());
}

// The editor "New game" opens on the added game is the one edit mode:
// Escape drops what was typed, Ctrl+S saves it (and opens no Scraper
// window).
TEST_F(DesktopEdit, TheNewGameEditorAnswersEscapeAndCtrlS) {
    EditedDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    std::vector<std::uint8_t> seen = settled(desktop.shot("new_game_start"), kCentre), now;
    auto add_game = [&](std::string_view name, std::string_view shot) {
        desktop.click(kNewGameX, kNewGameY);
        ASSERT_TRUE(wait_change(seen, kCentre, 0.1, desktop.shot(std::string(shot) + "_dialog"), now))
            << "no New game dialog";
        desktop.type(name);
        desktop.press(XK_Return);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (db_text(desktop.arcade(), "SELECT COUNT(*) FROM games WHERE name = '" + std::string(name) + "'") != "1" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(db_text(desktop.arcade(), "SELECT COUNT(*) FROM games WHERE name = '" + std::string(name) + "'"), "1");
        now = settled(desktop.shot(std::string(shot) + "_editor"), kEditorButtons);
    };

    add_game("Moon Patrol", "new_game_escape");
    const std::vector<std::uint8_t> editing = now;
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    desktop.press(XK_Escape);
    ASSERT_TRUE(wait_change(editing, kEditorButtons, 0.1, desktop.shot("new_game_escaped"), now))
        << "Escape left the editor open";
    now = settled(desktop.shot("new_game_escaped"), kDetail);
    EXPECT_EQ(developer_of(desktop.arcade(), "Moon Patrol"), "<none>") << "Escape wrote the edit";

    seen = settled(desktop.shot("new_game_second_start"), kCentre);
    add_game("Moon Patrol Two", "new_game_save");
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    const std::vector<std::uint8_t> typed = settled(desktop.shot("new_game_typed"), kCentre);
    desktop.press_with(XK_Control_L, XK_s);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (developer_of(desktop.arcade(), "Moon Patrol Two") != "Irem" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(developer_of(desktop.arcade(), "Moon Patrol Two"), "Irem") << read_all(desktop.log());
    now = settled(desktop.shot("new_game_saved"), kCentre);
    EXPECT_LT(changed_share(typed, now, kCentre), 0.02) << "Ctrl+S opened a window";
    EXPECT_GT(changed_share(editing, now, kEditorButtons), 0.1) << "the editor is still open after Ctrl+S";
    desktop.kill();
}
