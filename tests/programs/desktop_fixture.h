#pragma once
// What the desktop's program tests share: a demo folder with a copy of the
// desktop started in it, keys and clicks held like a person's, and grabs
// of the X server's screen that wait for what the desktop draws. The
// screen is 1280 x 1024 (the fixtures' X server). Header only.
#include <X11/keysym.h>
#include <sqlite3.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/utf8.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/program_files.h"
#include "tests/programs/quick_png.h"
#include "tests/programs/x11_presented_frames.h"
#include "tests/support/child_processes.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace vlm_programs_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The desktop logs this once per start.
inline constexpr std::string_view kStartupNotice = "ffmpeg.exe no encontrado";

inline std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The desktop logs this once what an input or a result set moving has
// stopped: nothing animates and no job is polled for.
inline constexpr std::string_view kRestNotice = "[frame] en reposo";

// Milliseconds since local midnight, as the desktop's log stamps its lines.
inline long long local_day_millis(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms % 1000;
}

// Whether the desktop's log (its lines in `text`) says its screen came to
// rest at or after `since`. Its lines are stamped "[HH:MM:SS.mmm]" in local time; a stamp
// just past midnight counts as after a `since` just before it.
inline bool rest_said_since(const std::string& text, std::chrono::system_clock::time_point since) {
    const auto at = text.rfind(kRestNotice);  // lines come in time order: the last one tells
    if (at == std::string::npos) return false;
    const auto newline = text.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    int h = 0, m = 0, sec = 0, milli = 0;
    if (std::sscanf(text.c_str() + begin, "[%2d:%2d:%2d.%3d]", &h, &m, &sec, &milli) != 4) return false;
    constexpr long long kDay = 24LL * 3600 * 1000;
    const long long stamped = ((h * 60LL + m) * 60 + sec) * 1000 + milli;
    const long long ahead = ((stamped - local_day_millis(since)) % kDay + kDay) % kDay;
    return ahead < kDay / 2;
}
inline bool rest_logged_since(const fs::path& log, std::chrono::system_clock::time_point since) {
    return rest_said_since(read_all(log), since);
}

// A person's click on a desktop the test started by hand, whose log lines
// `said()` returns: the pointer goes onto the target, the click waits for
// the frame that movement drew to come to rest (on a loaded machine the
// window may not have taken the movement yet), then the button is held
// 180 ms.
template <typename Said>
inline void click_at_rest(vlm::platform::InputInjector& pointer, int x, int y, const Said& said) {
    const auto moved = std::chrono::system_clock::now();
    // Two steps, so that there is a movement even when the pointer was left
    // on the target.
    ASSERT_TRUE(pointer.move_absolute(x - 4, y).ok());
    ASSERT_TRUE(pointer.move_absolute(x, y).ok());
    ASSERT_TRUE(vlm::testing::wait_until([&] { return rest_said_since(said(), moved); }, std::chrono::seconds(60), 20ms))
        << "the desktop never came to rest after the pointer moved\n" << said();
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(pointer.button(vlm::platform::PointerButton::Left, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(pointer.button(vlm::platform::PointerButton::Left, false).ok());
}

struct DemoDesktop;
// The desktops a test has started and not yet ended: a grab of the
// screen waits for each to be at rest after its last input.
inline std::vector<DemoDesktop*>& running_desktops() {
    static std::vector<DemoDesktop*> running;
    return running;
}

// A demo folder with a copy of the desktop, its log switched on, and the
// desktop running in it.
struct DemoDesktop {
    vlm::TempDir dir = vlm::TempDir::create("vlm-desktop").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    std::optional<vlm::Process> process;
    std::unique_ptr<vlm::platform::InputInjector> keys;
    // The frames the desktop presents on the test's X server.
    std::unique_ptr<PresentedFrames> frames;
    static constexpr std::uint64_t kGuardFrames = 7;
    // When the last input had been sent (its last key or button let go,
    // and a frame drawn after it).
    std::chrono::system_clock::time_point last_input;
    void note_input() { last_input = std::chrono::system_clock::now(); }
    // Whether the desktop writes its log (the test's folder asks for it).
    bool logging() const { return fs::exists(dir.path() / "vlm_desktop.log.enable"); }

    fs::path log() const { return dir.path() / "vlm_desktop.log"; }
    fs::path settings() const { return dir.path() / "velmora.json"; }
    fs::path controls() const { return dir.path() / "controls.json"; }
    fs::path databases() const { return dir.path() / "Databases"; }
    fs::path arcade() const { return databases() / "Arcade Classics.sqlite"; }
    fs::path shot(std::string_view name) const { return dir.path() / (std::string(name) + ".png"); }

    // `settings`: the whole of velmora.json, or empty for none;
    // `demo_options`: vlm_make_demo's options after the folder.
    void prepare(const std::string& settings = "", const std::vector<std::string>& demo_options = {}) {
        fs::copy_file(kBin / "vlm_desktop", dir.path() / "vlm_desktop");
        std::vector<std::string> demo = {(kBin / "vlm_make_demo").string(), dir.path().string()};
        demo.insert(demo.end(), demo_options.begin(), demo_options.end());
        auto made = vlm::run_capture(demo, 180s);
        ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
        if (!settings.empty()) std::ofstream(dir.path() / "velmora.json") << settings;
        std::ofstream(dir.path() / "vlm_desktop.log.enable") << "";
    }
    // Starts the desktop and waits until its window is shown and takes keys
    // (its start-up warning is in the log once per start). `launcher`: the
    // command the desktop is started through, if any (it ends by running
    // the desktop in its own process, as `exec` does).
    void start(const std::string& display, const std::vector<std::string>& launcher = {}) {
        const std::size_t starts_before = occurrences(read_all(log()), kStartupNotice);
        frames = std::make_unique<PresentedFrames>(display);
        ASSERT_TRUE(frames->ok()) << "the X server records no requests";
        vlm::ProcessOptions o;
        o.argv = launcher;
        o.argv.push_back((dir.path() / "vlm_desktop").string());
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()},
                 {"PATH", "/nonexistent"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"DISPLAY", display},
                 {"XDG_CONFIG_HOME", (dir.path() / "user-config").string()}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        note_input();
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        if (std::find(running_desktops().begin(), running_desktops().end(), this) == running_desktops().end())
            running_desktops().push_back(this);
        ASSERT_TRUE(vlm::testing::wait_until(
            [&] { return occurrences(read_all(log()), kStartupNotice) > starts_before; }, 30s, 20ms))
            << read_all(log());
        // The start-up key guard drops every key through its first frames:
        // the desktop puts seven pictures on screen as it starts, the
        // guard's frames among them, and then waits for input.
        ASSERT_TRUE(vlm::testing::wait_until([&] { return frames->count() >= kGuardFrames; }))
            << "the desktop drew " << frames->count() << " frames\n" << read_all(log());
        keys = vlm::platform::make_x11_input_injector();
    }
    // Waits until the desktop has drawn a frame after the input just sent:
    // it has taken it in.
    // (An input that ends the program is followed by no frame.)
    void drawn_since(std::uint64_t frames_before) {
        if (!vlm::testing::wait_until([&] { return frames->count() > frames_before || ended(); }))
            ADD_FAILURE() << "the desktop drew nothing after the input";
    }
    // Whether the desktop has exited (reaped or not).
    bool ended() const {
        if (!process) return true;
        const auto stat = vlm_testing::read_proc_file("/proc/" + std::to_string(process->pid()) + "/stat");
        if (!stat) return true;
        const auto close = stat->rfind(')');
        return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] == 'Z';
    }
    // A press held like a person's.
    void press(std::uint32_t keysym) {
        ASSERT_TRUE(keys->key(keysym, true).ok());
        std::this_thread::sleep_for(180ms);
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->key(keysym, false).ok());
        drawn_since(before);
        note_input();
    }
    void press_with(std::uint32_t modifier, std::uint32_t keysym) {
        ASSERT_TRUE(keys->key(modifier, true).ok());
        std::this_thread::sleep_for(80ms);
        press(keysym);
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->key(modifier, false).ok());
        drawn_since(before);
        note_input();
    }
    // A letter no key of the keyboard carries, on a key the injector lends
    // it: the desktop draws as it comes; the release of a key it does not
    // know brings no frame.
    void press_lent(std::uint32_t keysym) {
        // The release of a lent key may bring no frame of its own, and the
        // desktop may be at rest again before the release: the rest to
        // wait for is the one after the press's frame.
        note_input();
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->key(keysym, true).ok());
        std::this_thread::sleep_for(180ms);
        drawn_since(before);
        ASSERT_TRUE(keys->key(keysym, false).ok());
    }
    // `text` is UTF-8: letters of other scripts are typed on lent keys.
    void type(std::string_view text) {
        for (char32_t c : vlm::utf8::to_u32(text)) {
            const bool upper = c >= 'A' && c <= 'Z';
            const std::uint32_t sym = vlm::platform::keysym_for_char(upper ? c - 'A' + 'a' : c);
            if (upper) press_with(XK_Shift_L, sym);
            else if (lent.contains(sym) || keys->keycode_of(sym) == 0) {
                // Still on its lent key for a while after it is up.
                lent.insert(sym);
                press_lent(sym);
            } else {
                press(sym);
            }
        }
    }
    std::set<std::uint32_t> lent;
    // A primary click held like a person's, the pointer left where it is.
    void click(int x, int y) {
        ASSERT_TRUE(keys->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(keys->button(vlm::platform::PointerButton::Left, true).ok());
        std::this_thread::sleep_for(180ms);
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->button(vlm::platform::PointerButton::Left, false).ok());
        drawn_since(before);
        note_input();
    }
    // A primary click with a modifier key held (Ctrl, Shift), as a person
    // marks rows.
    void click_with(std::uint32_t modifier, int x, int y) {
        ASSERT_TRUE(keys->key(modifier, true).ok());
        std::this_thread::sleep_for(80ms);
        click(x, y);
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->key(modifier, false).ok());
        drawn_since(before);
        note_input();
    }
    // A secondary click held like a person's.
    void right_click(int x, int y) {
        ASSERT_TRUE(keys->move_absolute(x, y).ok());
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(keys->button(vlm::platform::PointerButton::Right, true).ok());
        std::this_thread::sleep_for(180ms);
        const std::uint64_t before = frames->count();
        ASSERT_TRUE(keys->button(vlm::platform::PointerButton::Right, false).ok());
        drawn_since(before);
        note_input();
    }
    void pointer_to(int x, int y) {
        ASSERT_TRUE(keys->move_absolute(x, y).ok());
        note_input();
    }
    void kill() {
        std::erase(running_desktops(), this);
        if (!process) return;
        process->signal(SIGKILL);
        (void)process->wait_for(10s);
        process.reset();
    }
    ~DemoDesktop() { kill(); }
};

// What the X server shows, as tightly packed RGBA rows; `width` and
// `height` are its size.
inline std::vector<std::uint8_t> screen_pixels(int& width, int& height) {
    std::vector<std::uint8_t> rgba;
    width = height = 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return rgba;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes a{};
    XGetWindowAttributes(display, root, &a);
    if (XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        width = a.width;
        height = a.height;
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
    }
    XCloseDisplay(display);
    return rgba;
}

// A grab written as a PNG to `path` (and kept in $VLM_TEST_SHOT_DIR when
// it is set). The waits below write only the grab they end on.
inline void keep_screen(const fs::path& path, const std::vector<std::uint8_t>& rgba, int width, int height) {
    if (rgba.empty()) return;
    (void)write_quick_png(path, width, height, rgba);
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(path, fs::path(keep) / path.filename(), fs::copy_options::overwrite_existing);
}

// What the X server shows, as tightly packed RGBA rows; written as a PNG
// to `path` (and kept in $VLM_TEST_SHOT_DIR when it is set).
inline std::vector<std::uint8_t> grab_screen(const fs::path& path) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba = screen_pixels(width, height);
    keep_screen(path, rgba, width, height);
    return rgba;
}

// A rectangle of the 1280 x 1024 screen.
struct Box {
    int x0, y0, x1, y1;
};

// The share of pixels in `box` that differ between two grabs of a screen
// `width` wide.
inline double box_change(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, Box box,
                         int width = 1280) {
    if (a.size() != b.size() || a.empty()) return 0;
    std::size_t changed = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const std::size_t i = (std::size_t(y) * width + x) * 4;
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++changed;
        }
    return double(changed) / (double(box.x1 - box.x0) * (box.y1 - box.y0));
}

// One number of a database: the first column of the first row, -1 when
// it cannot be read.
inline long long db_number(const fs::path& database, const std::string& sql) {
    long long out = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Grabs the screen until `box` differs from `before` by more than
// `share` (true) or the deadline passes (false); the last grab is kept in
// `path` and `out`; the screen is `width` wide.
inline bool await_change(const std::vector<std::uint8_t>& before, Box box, double share, const fs::path& path,
                  std::vector<std::uint8_t>& out, std::chrono::seconds timeout = 20s, int width = 1280) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int grabbed_width = 0, grabbed_height = 0;
    do {
        out = screen_pixels(grabbed_width, grabbed_height);
        if (box_change(before, out, box, width) > share) {
            keep_screen(path, out, grabbed_width, grabbed_height);
            return true;
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    keep_screen(path, out, grabbed_width, grabbed_height);
    return false;
}

// Waits until every desktop the test runs has said it is at rest since
// its last input, then grabs until two grabs 300 ms apart agree in `box`
// (the frame settled), on a screen `width` wide.
inline std::vector<std::uint8_t> settled_screen(const fs::path& path, Box box, std::chrono::seconds timeout = 20s,
                                                int width = 1280) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (const DemoDesktop* desktop : running_desktops()) {
        if (!desktop->logging() || desktop->ended()) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!vlm::testing::wait_until(
                [&] { return rest_logged_since(desktop->log(), desktop->last_input) || desktop->ended(); },
                std::max(left, std::chrono::milliseconds(0)), 20ms))
            ADD_FAILURE() << "the desktop never said it was at rest after the last input (" << path.filename() << ")";
    }
    int shown_width = 0, shown_height = 0;
    std::vector<std::uint8_t> last = screen_pixels(shown_width, shown_height);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        std::vector<std::uint8_t> now = screen_pixels(shown_width, shown_height);
        if (box_change(last, now, box, width) == 0) {
            keep_screen(path, now, shown_width, shown_height);
            return now;
        }
        last = std::move(now);
    }
    keep_screen(path, last, shown_width, shown_height);
    return last;
}

// What a step of the test (a click, a key) led to: the screen once `box`
// differs from `before` by more than `share` and has settled again, kept in
// `name`'s shot. Empty when no change came.
template <class Step>
std::vector<std::uint8_t> screen_after(DemoDesktop& desktop, const std::vector<std::uint8_t>& before, Box box,
                                       double share, const std::string& name, Step step) {
    step();
    std::vector<std::uint8_t> changed;
    if (!await_change(before, box, share, desktop.shot(name), changed)) return {};
    return settled_screen(desktop.shot(name), box);
}

// The selected game deleted as a person does: the Delete key, and "Yes,
// delete" once its question is drawn (on a slow machine well after the
// key); the question's shot is kept under `name`. False when no question
// came.
inline bool delete_selected_game(DemoDesktop& desktop, const std::string& name) {
    constexpr Box kQuestion{445, 440, 835, 645};
    constexpr int kYesX = 690, kYesY = 617;
    const auto before = settled_screen(desktop.shot(name + "_before"), Box{0, 0, 1280, 1024});
    desktop.press(XK_Delete);
    std::vector<std::uint8_t> shown;
    if (!await_change(before, kQuestion, 0.05, desktop.shot(name), shown)) return false;
    (void)settled_screen(desktop.shot(name), kQuestion);
    desktop.click(kYesX, kYesY);
    return true;
}

// Asks the top-level windows of the display to close, as a window
// manager's close button does (WM_DELETE_WINDOW); the count asked.
inline int close_top_level_windows() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return asked;
}

}  // namespace vlm_programs_test
