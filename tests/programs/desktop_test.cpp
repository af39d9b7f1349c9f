// The desktop manager started from a data folder of its own.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/service_endpoints.h"
#include "common/testing/loopback_server.h"
#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/built_in_hosts.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_mount.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vlm_programs_test::have_display;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

// "Update now" in the update dialog that tells why the last update did not
// land (the dialog centred on the 1280 x 1024 screen).
constexpr int kUpdateNowX = 523, kUpdateNowY = 583;
// The same button in the plain offer ("A new version is available").
constexpr int kOfferUpdateNowX = 523, kOfferUpdateNowY = 541;

const fs::path kDesktopBin = fs::path(VLM_BINARY_DIR) / "bin";

// The update tests click and read the screen: on an X server of their own,
// so that no other test's window or pointer comes between.
struct DesktopUpdate : vlm_testing::PrivateXServer {
    DesktopUpdate() { screen_ = "1280x1024x24"; }
};

// A data folder with a copy of the desktop, the demo databases, the log
// sentinel and no ffmpeg anywhere it looks.
struct DesktopFolder {
    vlm::TempDir dir = vlm::TempDir::create("vlm-desktop").value();
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();

    DesktopFolder() {
        fs::copy_file(kDesktopBin / "vlm_desktop", dir.path() / "vlm_desktop");
        std::ofstream(dir.path() / "vlm_desktop.log.enable") << "";
    }
    fs::path log() const { return dir.path() / "vlm_desktop.log"; }

    // `frames`: how many frames it draws before it leaves, or empty to run
    // until it is told to stop.
    vlm::ProcessOptions options(std::string frames, const fs::path& shot = {}) const {
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_desktop").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"PATH", "/nonexistent"}, {"SDL_AUDIODRIVER", "dummy"}};
        if (!frames.empty()) o.env.emplace_back("VLM_EXIT_AFTER_FRAMES", std::move(frames));
        if (!shot.empty()) o.env.emplace_back("VLM_SCREENSHOT", shot.string());
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        return o;
    }
};

// Where a top-level window of the display stands.
struct BoxWindow {
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped top-level window called `name`, if there is one.
std::optional<BoxWindow> window_named(std::string_view name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<BoxWindow> found;
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            // The UTF-8 name (_NET_WM_NAME), else the plain one.
            std::string title;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                                   AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
                data) {
                title.assign(reinterpret_cast<const char*>(data), items);
                XFree(data);
            } else if (char* plain = nullptr; XFetchName(display, children[i], &plain) && plain) {
                title = plain;
                XFree(plain);
            }
            XWindowAttributes a{};
            if (title == name && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                found = BoxWindow{a.x, a.y, a.width, a.height};
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// An X server of its own (Xvfb), the display of another login session.
struct OtherDisplay {
    std::optional<vlm::Process> server;
    std::string name;  // ":N", empty when none could start
    OtherDisplay() {
        auto xvfb = vlm::find_tool("", "Xvfb");
        if (!xvfb) return;
        vlm::ProcessOptions o;
        o.argv = {xvfb->string(), "-displayfd", "1", "-ac", "-nolisten", "tcp", "-noreset", "-screen", "0",
                  "1280x1024x24"};
        o.out = vlm::Stdio::pipe;
        o.err = vlm::Stdio::discard;
        auto started = vlm::Process::spawn(o);
        if (!started) return;
        server.emplace(std::move(*started));
        std::string number;
        char c = 0;
        while (::read(server->stdout_fd(), &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) name = ":" + number;
    }
    ~OtherDisplay() {
        if (!server) return;
        server->signal(SIGTERM);
        (void)server->wait_for(5s);
    }
};

// $DISPLAY names `display` while it lives: the X calls of this test's
// helpers (grabs, windows, XTest input) go there.
struct ShownOn {
    std::optional<std::string> previous;
    explicit ShownOn(const std::string& display) {
        if (const char* before = std::getenv("DISPLAY")) previous = before;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~ShownOn() {
        if (previous) ::setenv("DISPLAY", previous->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
};

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Desktop, SecondCopyLeavesAtOnceAlsoFromAnotherSessionAndTheFirstShowsItsWindowInTheDarkTheme) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    DesktopFolder folder;
    auto made = vlm::run_capture({(kDesktopBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());

    const fs::path shot = folder.dir.path() / "shot.png";
    // It runs until both later starts are over, and keeps each frame it
    // draws: the last one is its screenshot.
    auto first = vlm::Process::spawn(folder.options("", shot));
    ASSERT_TRUE(first) << first.error().chain();
    const std::string notice = "[startup] ffmpeg.exe no encontrado";
    ASSERT_TRUE(wait_for_text(folder.log(), notice, 30s)) << read_all(folder.log());
    // The first copy writes its settings as it starts.
    std::string settings;
    vlm::testing::wait_until([&] { return !(settings = read_all(folder.dir.path() / "velmora.json")).empty(); }, 30s, 20ms);
    ASSERT_FALSE(settings.empty());

    auto started = std::chrono::steady_clock::now();
    auto second = vlm::run_capture(folder.options("5"), 30s);
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_EQ(second->status.code, 0) << second->err;
    // Quick, however busy the machine: it opens no window and runs no frame.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_NE(read_all(folder.log()).find("[single-instance] ya hay una instancia corriendo, cerrando esta."),
              std::string::npos)
        << "the second copy's exit is on record\n" << read_all(folder.log());

    // The running copy came forward and says why on its status line.
    EXPECT_TRUE(wait_for_text(folder.log(), "[single-instance] otra copia pidió la ventana: traída al frente", 30s))
        << read_all(folder.log());

    // A desktop of another login session (its own runtime folder) on the
    // same data folder leaves too: one data folder has one desktop. That
    // session's user cannot see the running copy: a box says why, in the
    // language of their locale, and the copy ends as it is closed.
    // The other session has its runtime folder and its display of its own.
    vlm::TempDir other_session = vlm::TempDir::create("vlm-runtime-other").value();
    OtherDisplay other_display;
    ASSERT_FALSE(other_display.name.empty()) << "no X server for the other session";
    vlm::ProcessOptions other = folder.options("5");
    for (auto& [name, value] : other.env)
        if (name == "XDG_RUNTIME_DIR") value = other_session.path().string();
    other.env.emplace_back("DISPLAY", other_display.name);
    const ShownOn on_other(other_display.name);
    other.env.emplace_back("LC_ALL", "");
    other.env.emplace_back("LC_MESSAGES", "");
    other.env.emplace_back("LANG", "de_DE.UTF-8");
    started = std::chrono::steady_clock::now();
    auto third = vlm::Process::spawn(other);
    ASSERT_TRUE(third) << third.error().chain();
    std::optional<BoxWindow> box;
    ASSERT_TRUE(vlm::testing::wait_until([&] { return (box = window_named("Velmora ist bereits geöffnet")).has_value(); },
                                         20s, 50ms))
        << "no notice in German\n" << read_all(folder.log());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_NE(read_all(folder.log()).find("[single-instance] otra sesión usa esta carpeta de datos, cerrando esta."),
              std::string::npos)
        << read_all(folder.log());
    std::this_thread::sleep_for(300ms);  // the box drawn
    (void)vlm_programs_test::grab_screen(folder.dir.path() / "other_session_notice.png");
    ASSERT_TRUE(third->running()) << "the copy did not wait for the user to read it";
    auto keys = vlm::platform::make_x11_input_injector();
    ASSERT_TRUE(keys->move_absolute(box->x + box->width / 2, box->y + box->height / 2).ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(keys->key(XK_Return, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(keys->key(XK_Return, false).ok());
    const auto closed = std::chrono::steady_clock::now();
    auto third_ended = third->wait_for(20s);
    ASSERT_TRUE(third_ended) << "the copy did not end as its notice was closed";
    EXPECT_EQ(third_ended->code, 0) << third->stderr_text();
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 5s);

    // Ended as the session's end asks, through its normal exit.
    first->signal(SIGTERM);
    auto ended = first->wait_for(60s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << first->stderr_text();
    // The second copy started nothing: one start-up's warning in the log,
    // the settings file as the first copy found it.
    EXPECT_EQ(count(read_all(folder.log()), notice), 1u);
    EXPECT_EQ(read_all(folder.dir.path() / "velmora.json"), settings);
    const std::string log = read_all(folder.log());
    EXPECT_TRUE(log.rfind("[", 0) == 0 && log.find("] [WARN ] vlm_desktop \u2014 ") != std::string::npos) << log;

    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(shot, fs::path(keep) / "second_copy_first_window.png", fs::copy_options::overwrite_existing);
    int w = 0, h = 0, n = 0;
    unsigned char* rgba = stbi_load(shot.c_str(), &w, &h, &n, 4);
    ASSERT_NE(rgba, nullptr) << "no screenshot";
    // The maximised window fills the screen with the dark theme's navy
    // panels, light text on them.
    std::size_t navy = 0, bright = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h * 4; i += 4) {
        if (rgba[i] < 30 && rgba[i + 1] < 32 && rgba[i + 2] >= 34 && rgba[i + 2] <= 46) ++navy;
        if (rgba[i] > 180 && rgba[i + 1] > 180 && rgba[i + 2] > 180) ++bright;
    }
    // The notice of the second copy's start on the status line: its box's
    // deep red above the toolbar.
    std::size_t notice_red = 0;
    for (int y = std::max(0, h - 90); y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgba + (static_cast<std::size_t>(y) * w + x) * 4;
            if (p[0] >= 25 && p[0] <= 50 && p[1] <= 8 && p[2] <= 12) ++notice_red;
        }
    stbi_image_free(rgba);
    EXPECT_GT(notice_red, 5000u) << "no notice on the status line of the copy brought forward";
    const std::size_t total = static_cast<std::size_t>(w) * h;
    EXPECT_GT(navy, total / 2) << "the panels in the dark theme";
    EXPECT_GT(bright, 200u) << "text was drawn";
}

// The demo's media as a new user meets them in the desktop: for a game of
// each system the preview plays the game's own video (the demo names its
// media for both programs), not the "No Video" clip.
TEST(Desktop, DemoPreviewPlaysTheGamesOwnVideoInEachSystem) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    DesktopFolder folder;
    const auto media = fs::path(VLM_SOURCE_DIR) / "scripts" / "demo" / "make-media.sh";
    auto made_media = vlm::run_capture({"bash", media.string(), folder.dir.path().string()}, 300s);
    ASSERT_TRUE(made_media && made_media->status.success())
        << (made_media ? made_media->err : made_media.error().chain());
    auto made = vlm::run_capture({(kDesktopBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(folder.dir.path() / "velmora.json") << R"({"vlm_intro_video_enabled": false})";

    struct Case {
        const char* system;
        const char* video;  // the first game's preview, by its file name
    };
    for (const Case c : {Case{"Arcade Classics", "Video/astbelt.zip.mp4"},
                         Case{"Pinball Tables", "Table Videos Desktop/mquest.vpx.mp4"}}) {
        SCOPED_TRACE(c.system);
        // The system the desktop opens with.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder.dir.path() / "Databases" / "vlm_state.db").c_str(), &db), SQLITE_OK);
        const std::string sql =
            std::string("INSERT OR REPLACE INTO app_state (key, value) VALUES ('vl:last_system', '") + c.system +
            "'); DELETE FROM app_state WHERE key = 'vl:last_game_id';";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        fs::remove(folder.log());

        // It keeps each frame it draws; the one it draws as its preview's
        // first picture is shown is its last.
        const fs::path shot = folder.dir.path() / (std::string(c.system) + ".png");
        vlm::ProcessOptions o = folder.options("", shot);
        for (auto& [name, value] : o.env)
            if (name == "PATH") value = "/usr/bin:/bin";  // ffmpeg plays the previews
        auto run = vlm::Process::spawn(o);
        ASSERT_TRUE(run) << run.error().chain();
        EXPECT_TRUE(wait_for_text(folder.log(), "[preview] primer fotograma en pantalla: ", 60s))
            << "no preview picture shown\n" << read_all(folder.log());
        run->signal(SIGTERM);
        auto ended = run->wait_for(60s);
        ASSERT_TRUE(ended) << "the desktop did not end";
        EXPECT_EQ(ended->code, 0) << run->stderr_text();
        if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
            fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);

        const std::string log = read_all(folder.log());
        const std::string expected = (fs::path("Media") / c.system / c.video).string();
        EXPECT_NE(log.find("[FfmpegPlayer] load() path="), std::string::npos) << log;
        EXPECT_NE(log.find(expected), std::string::npos) << "the game's own video, " << expected << "\n" << log;
        EXPECT_EQ(log.find("No Video.mp4"), std::string::npos) << log;

        // The preview shows moving pictures of many colours, where the
        // "No Video" clip is one flat blue with a title.
        int w = 0, h = 0, n = 0;
        unsigned char* rgba = stbi_load(shot.c_str(), &w, &h, &n, 4);
        ASSERT_NE(rgba, nullptr) << "no screenshot";
        std::set<std::uint32_t> colours;
        for (int y = 0; y < h; ++y)
            for (int x = w * 2 / 3; x < w; ++x) {
                const unsigned char* px = &rgba[(std::size_t(y) * w + x) * 4];
                colours.insert((std::uint32_t{px[0]} >> 4 << 8) | (std::uint32_t{px[1]} >> 4 << 4) | (px[2] >> 4));
            }
        stbi_image_free(rgba);
        EXPECT_GT(colours.size(), 200u) << "the right-hand panel shows no video picture";
    }
}

// The whole data folder on a disk that takes no writes: the log goes to
// standard error, the demo's games are shown read-only and the window says
// that the folder accepts no changes.
// The apply program refuses a package whose desktop cannot run here, after
// the old desktop has ended: the installation stays as it was and the old
// desktop comes back with the reason on screen, in the user's language.
TEST_F(DesktopUpdate, AnUpdateThatDoesNotLandBringsTheOldDesktopBackWithTheReason) {
    const auto dir = vlm::TempDir::create("vlm-desktop").value();
    const auto temp = vlm::TempDir::create("vlm-temp").value();
    const auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const fs::path install = dir.path();
    fs::copy_file(kDesktopBin / "vlm_desktop", install / "vlm_desktop");
    auto made = vlm::run_capture({(kDesktopBin / "vlm_make_demo").string(), install.string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(install / "velmora.json") << R"({"vlm_intro_video_enabled": false, "language": "en"})";
    std::ofstream(install / "vlm_desktop.log.enable") << "";
    const std::string old_desktop = vlm::read_file(install / "vlm_desktop").value();

    // The package's desktop is cut short: its ELF header is right, but it
    // does not run.
    const fs::path staging = temp.path() / "velmora-1-update-test00";
    fs::create_directories(staging);
    ASSERT_TRUE(vlm::write_file_atomic(staging / "vlm_desktop", old_desktop.substr(0, 2u << 20)));
    fs::permissions(staging / "vlm_desktop", fs::perms::owner_all);

    const fs::path shot = temp.path() / "update_not_applied.png";
    vlm::ProcessOptions apply;
    apply.argv = {VLM_TOOL_vlm_apply_update, "999999999", staging.string(), install.string(),
                  (install / "vlm_desktop").string(), "1.0.3", "--language=1"};
    apply.out = vlm::Stdio::discard;
    // What the desktop it starts again inherits.
    apply.env = {{"TMPDIR", temp.path().string()}, {"VLM_EXIT_AFTER_FRAMES", "12"}, {"VLM_SCREENSHOT", shot.string()},
                 {"XDG_RUNTIME_DIR", runtime.path().string()}, {"PATH", "/nonexistent"},
                 {"SDL_AUDIODRIVER", "dummy"}, {"XDG_CONFIG_HOME", (temp.path() / "user-config").string()}};
    if (!std::getenv("LSAN_OPTIONS")) apply.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    // The desktop shares the tool's error stream: the capture ends with it.
    auto ran = vlm::run_capture(apply, 120s);
    ASSERT_TRUE(ran) << ran.error().chain();
    EXPECT_FALSE(ran->status.success());
    EXPECT_TRUE(vlm::testing::wait_until([&] { return fs::exists(shot); })) << ran->err;
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);

    const std::string log = vlm::read_file(install / "vlm_apply_update.log").value_or("");
    EXPECT_NE(log.find("'vlm_desktop' does not work on this computer"), std::string::npos) << log;
    EXPECT_NE(log.find("se inició de nuevo"), std::string::npos) << log;
    const std::string desktop_log = vlm::read_file(install / "vlm_desktop.log").value_or("");
    EXPECT_NE(desktop_log.find("[auto-update] la actualización a 1.0.3 no se aplicó: 'vlm_desktop' does not work"),
              std::string::npos)
        << ran->err;
    EXPECT_EQ(vlm::read_file(install / "vlm_desktop").value(), old_desktop);
    for (const auto& e : fs::recursive_directory_iterator(install)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".vlm_new") || name.ends_with(".vlm_old") || name == "vlm_update.journal")
            << e.path();
    }
}

// The process of this test's own copy of the desktop at `exe`, started by
// the apply program; 0 when none runs.
pid_t desktop_started_from(const fs::path& exe) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) == exe) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// The demo installed on the tmpfs `disk`: the desktop, the demo folder,
// `settings` as velmora.json and the log switched on.
void install_demo_on(const vlm_testing::ScratchMount& disk, const std::string& settings) {
    fs::copy_file(kDesktopBin / "vlm_desktop", disk.path() / "vlm_desktop");
    auto made = vlm::run_capture({(kDesktopBin / "vlm_make_demo").string(), disk.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(disk.path() / "velmora.json") << settings;
    std::ofstream(disk.path() / "vlm_desktop.log.enable") << "";
}

// On a read-only installation the apply program cannot land an update and
// brings the old desktop back, which says why; "Update now" there refuses
// at once, in the user's language, and the desktop stays.
TEST_F(DesktopUpdate, UpdateNowOnAReadOnlyInstallationRefusesAndTheDesktopStays) {
    vlm_testing::ScratchMount disk(48 * 1024 + fs::file_size(kDesktopBin / "vlm_desktop") / 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path exe = disk.path() / "vlm_desktop";
    ASSERT_NO_FATAL_FAILURE(install_demo_on(disk, R"({"vlm_intro_video_enabled": false, "language": "en"})"));
    ASSERT_EQ(disk.remount_read_only(), "");

    const auto temp = vlm::TempDir::create("vlm-temp").value();
    const auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const fs::path staging = temp.path() / "velmora-1-update-test00";
    fs::create_directories(staging);
    fs::copy_file(kDesktopBin / "vlm_desktop", staging / "vlm_desktop");
    vlm::ProcessOptions apply;
    apply.argv = {VLM_TOOL_vlm_apply_update, "999999999", staging.string(), disk.path().string(), exe.string(),
                  "1.0.3", "--language=1"};
    apply.out = vlm::Stdio::discard;
    apply.err = vlm::Stdio::capture;  // the desktop it starts again writes its log here too
    apply.env = {{"TMPDIR", temp.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()},
                 {"PATH", "/nonexistent"}, {"SDL_AUDIODRIVER", "dummy"},
                 {"XDG_CONFIG_HOME", (temp.path() / "user-config").string()}};
    if (!std::getenv("LSAN_OPTIONS")) apply.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    auto tool = vlm::Process::spawn(apply);
    ASSERT_TRUE(tool) << tool.error().chain();
    struct EndDesktop {
        const fs::path& exe;
        ~EndDesktop() {
            if (const pid_t pid = desktop_started_from(exe)) ::kill(pid, SIGKILL);
        }
    } end_desktop{exe};
    // What the tool and the desktop it started again wrote (the tool's log
    // lies in the temporary folder: the installation takes no files).
    const auto said = [&] {
        return tool->stderr_text() + vlm::read_file(temp.path() / "vlm_apply_update.log").value_or("");
    };
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        return said().find("[auto-update] la actualización a 1.0.3 no se aplicó") != std::string::npos;
    })) << said();
    EXPECT_NE(said().find("[auto-update] la actualización a 1.0.3 no se aplicó: the new files could not be written "
                          "into the installation (Read-only file system)"),
              std::string::npos)
        << said();
    const auto out = vlm::TempDir::create("vlm-shot").value();
    const auto before = vlm_programs_test::grab_screen(out.path() / "blank.png");
    std::vector<std::uint8_t> offer;
    ASSERT_TRUE(vlm_programs_test::await_change(before, {440, 380, 840, 640}, 0.2, out.path() / "update_read_only_offer.png",
                                                offer))
        << "no update dialog";
    offer = vlm_programs_test::settled_screen(out.path() / "update_read_only_offer.png", {400, 300, 880, 720});
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(out.path() / "update_read_only_offer.png", fs::path(keep) / "update_read_only_offer.png",
                      fs::copy_options::overwrite_existing);

    // "Update now", held like a person's click.
    auto pointer = vlm::platform::make_x11_input_injector();
    ASSERT_NO_FATAL_FAILURE(vlm_programs_test::click_at_rest(*pointer, kUpdateNowX, kUpdateNowY, said));
    ASSERT_TRUE(vlm::testing::wait_until([&] { return said().find("[auto-update] error: ") != std::string::npos; }))
        << said();
    EXPECT_NE(said().find("[auto-update] error: the installation folder " + disk.path().string() +
                          " accepts no changes (Read-only file system): the update is not installed"),
              std::string::npos)
        << said();
    std::vector<std::uint8_t> refused;
    EXPECT_TRUE(vlm_programs_test::await_change(offer, {400, 300, 880, 720}, 0.01,
                                                out.path() / "update_read_only_refused.png", refused));
    refused = vlm_programs_test::settled_screen(out.path() / "update_read_only_refused.png", {400, 300, 880, 720});
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(out.path() / "update_read_only_refused.png", fs::path(keep) / "update_read_only_refused.png",
                      fs::copy_options::overwrite_existing);
    EXPECT_EQ(said().find("[auto-update] descargando desde primaria"), std::string::npos) << "nothing was fetched";
    EXPECT_NE(desktop_started_from(exe), 0) << "the desktop stays";
}

// "Update now" on a nearly full volume: the package's announced length
// cannot fit beside the installation, so the desktop refuses before it
// fetches the package or ends, says why in the user's language, and the
// installation stays as it was.
TEST_F(DesktopUpdate, UpdateNowOnANearlyFullVolumeSaysThereIsNoRoomAndKeepsTheInstallation) {
    const vlm::ServiceEndpoints& e = vlm::ServiceEndpoints::built_in();
    const std::string release_notes = "/repos/" + e.release_account + "/assets/releases/tags/vlm_bin";
    // The package, at the primary address or the fallback's.
    const auto is_package = [&](const std::string& path) {
        const auto name = path.substr(path.rfind('/') + 1);
        return name.starts_with("vlm_V1_0_3") && name.ends_with(".zip") &&
               (path.starts_with("/" + e.release_account + "/assets/releases/download/vlm_bin/") ||
                path.starts_with("/releases/"));
    };
    constexpr std::uint64_t kPackageMiB = 96;
    // The update servers the desktop was built to ask.
    vlm_programs_test::BuiltInHosts servers({e.code_api, e.code_web, e.update_fallback},
                                            [&](const vlm::testing::HttpRequest& request) {
        if (request.path() == release_notes) return vlm::testing::HttpReply::text(200, R"({"body": "1.0.3\nFixes."})");
        if (is_package(request.path())) {
            // A package far larger than the room left (never read whole).
            vlm::testing::HttpReply reply = vlm::testing::HttpReply::text(200, "PK\x03\x04" + std::string((1 << 20) - 4, 'x'),
                                                                          "application/zip");
            reply.repeat = kPackageMiB;
            return reply;
        }
        return vlm::testing::HttpReply::text(404, "{}");
    });
    if (!servers.server) GTEST_SKIP() << servers.why_not;
    vlm_testing::ScratchMount disk(40 * 1024 + fs::file_size(kDesktopBin / "vlm_desktop") / 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const fs::path exe = disk.path() / "vlm_desktop";
    ASSERT_NO_FATAL_FAILURE(install_demo_on(
        disk, R"({"vlm_intro_video_enabled": false, "language": "en", "check_updates_on_startup": true})"));
    const std::string program_before = vlm::read_file(exe).value();

    const auto temp = vlm::TempDir::create("vlm-temp").value();
    const auto runtime = vlm::TempDir::create("vlm-runtime").value();
    vlm::ProcessOptions o;
    o.argv = servers.wrap({exe.string()});
    o.cwd = disk.path();
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::capture;
    o.env = {{"TMPDIR", temp.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()},
             {"PATH", "/nonexistent"}, {"SDL_AUDIODRIVER", "dummy"},
             {"XDG_CONFIG_HOME", (temp.path() / "user-config").string()}};
    if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    const auto out = vlm::TempDir::create("vlm-shot").value();
    const auto before = vlm_programs_test::grab_screen(out.path() / "blank.png");
    auto desktop = vlm::Process::spawn(o);
    ASSERT_TRUE(desktop) << desktop.error().chain();
    const fs::path log = disk.path() / "vlm_desktop.log";
    const auto said = [&] { return read_all(log) + desktop->stderr_text(); };

    // The start-up check finds 1.0.3 and offers it.
    std::vector<std::uint8_t> offer;
    ASSERT_TRUE(vlm_programs_test::await_change(before, {440, 380, 840, 640}, 0.2, out.path() / "update_full_offer.png",
                                                offer, 60s))
        << "no update dialog\n" << said();
    ASSERT_TRUE(vlm::testing::wait_until([&] { return said().find("[frame] en reposo") != std::string::npos; }, 30s))
        << said();
    offer = vlm_programs_test::settled_screen(out.path() / "update_full_offer.png", {400, 300, 880, 720});
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(out.path() / "update_full_offer.png", fs::path(keep) / "update_full_offer.png",
                      fs::copy_options::overwrite_existing);
    ASSERT_EQ(servers.server->request_count(), 1u) << "only the release notes were asked for";

    auto pointer = vlm::platform::make_x11_input_injector();
    ASSERT_NO_FATAL_FAILURE(vlm_programs_test::click_at_rest(*pointer, kOfferUpdateNowX, kOfferUpdateNowY,
                                                             [&] { return read_all(log); }));
    ASSERT_TRUE(vlm::testing::wait_until([&] { return said().find("[auto-update] error: ") != std::string::npos; }, 60s))
        << said();
    EXPECT_NE(said().find("[auto-update] error: Not enough disk space in " + disk.path().string() + ": the update needs " +
                          std::to_string(kPackageMiB) + " MiB and "),
              std::string::npos)
        << said();
    std::vector<std::uint8_t> refused;
    EXPECT_TRUE(vlm_programs_test::await_change(offer, {400, 300, 880, 720}, 0.01, out.path() / "update_full_refused.png",
                                                refused));
    refused = vlm_programs_test::settled_screen(out.path() / "update_full_refused.png", {400, 300, 880, 720});
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(out.path() / "update_full_refused.png", fs::path(keep) / "update_full_refused.png",
                      fs::copy_options::overwrite_existing);

    // The desktop stays; nothing of the package was kept or staged, and the
    // installation is the one it was.
    EXPECT_FALSE(desktop->wait_for(1s)) << "the desktop ended\n" << said();
    EXPECT_EQ(vlm::read_file(exe).value_or(""), program_before);
    for (const auto& entry : fs::recursive_directory_iterator(disk.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".vlm_new") || name.ends_with(".vlm_old") || name == "vlm_update.journal")
            << entry.path();
    }
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        EXPECT_FALSE(entry.is_regular_file()) << "left in the temporary folder: " << entry.path();
    desktop->signal(SIGKILL);
    (void)desktop->wait_for(10s);
}

TEST(Desktop, AReadOnlyDataFolderShowsItsGamesAndSaysItTakesNoChanges) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    vlm_testing::ScratchMount disk(48 * 1024 + fs::file_size(kDesktopBin / "vlm_desktop") / 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    ASSERT_NO_FATAL_FAILURE(install_demo_on(disk, R"({"vlm_intro_video_enabled": false, "language": "en"})"));
    ASSERT_EQ(disk.remount_read_only(), "");

    const auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const auto out = vlm::TempDir::create("vlm-shot").value();
    const fs::path shot = out.path() / "read_only_folder.png";
    vlm::ProcessOptions o;
    o.argv = {(disk.path() / "vlm_desktop").string()};
    o.cwd = disk.path();
    o.out = vlm::Stdio::discard;
    o.err = vlm::Stdio::capture;
    o.env = {{"VLM_EXIT_AFTER_FRAMES", "240"}, {"VLM_SCREENSHOT", shot.string()},
             {"XDG_RUNTIME_DIR", runtime.path().string()}, {"PATH", "/nonexistent"},
             {"SDL_AUDIODRIVER", "dummy"}, {"XDG_CONFIG_HOME", (out.path() / "user-config").string()}};
    if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    auto run = vlm::Process::spawn(o);
    ASSERT_TRUE(run) << run.error().chain();
    auto ended = run->wait_for(120s);
    ASSERT_TRUE(ended) << "the desktop did not end";
    const std::string log = run->stderr_text();
    EXPECT_EQ(ended->code, 0) << log;
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR"))
        fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);

    EXPECT_NE(log.find("Arcade Classics.sqlite se abre solo para lectura: la carpeta no admite cambios"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo abrir"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(shot)) << log;
}
