// The cabinet started from a data folder of its own: two copies at once,
// and a start on the demo folder through to the orderly exit.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "tests/programs/x11_presented_frames.h"
#include "tests/programs/program_files.h"
#include "tests/support/child_processes.h"
#include "tests/support/private_x_server.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vlm_programs_test::have_display;
using vlm_programs_test::read_all;
using vlm_programs_test::wait_for_text;

namespace {

const fs::path kBin = fs::path(VLM_BINARY_DIR) / "bin";

// A data folder holding a copy of the cabinet, a windowed configuration
// and the log sentinel.
struct CabinetFolder {
    vlm::TempDir dir = vlm::TempDir::create("vlm-cabinet").value();

    CabinetFolder() {
        fs::copy_file(kBin / "vlm_vizodu", dir.path() / "vlm_vizodu");
        std::ofstream(dir.path() / "velmora.json") << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480})";
        std::ofstream(dir.path() / "vlm_vizodu.log.enable") << "";
    }
    fs::path log() const { return dir.path() / "vlm_vizodu.log"; }

    vlm::ProcessOptions options(std::string frames, const fs::path& runtime_dir) const {
        vlm::ProcessOptions o;
        o.argv = {(dir.path() / "vlm_vizodu").string()};
        o.cwd = dir.path();
        o.out = vlm::Stdio::discard;
        o.err = vlm::Stdio::capture;
        o.env = {{"VLM_EXIT_AFTER_FRAMES", std::move(frames)},
                 {"XDG_RUNTIME_DIR", runtime_dir.string()},
                 {"SDL_AUDIODRIVER", "dummy"}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        return o;
    }
};

std::optional<std::string> state_key(const fs::path& db_path, const char* key) {
    sqlite3* db = nullptr;
    std::optional<std::string> value;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM app_state WHERE key = ?1", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW)
                value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// One log line's time stamp ("2026-12-18T01:09:56.953392Z ...") as seconds
// of its day, and the number after "frame=" in it.
double stamp_seconds(const std::string& line) {
    return std::stoi(line.substr(11, 2)) * 3600.0 + std::stoi(line.substr(14, 2)) * 60.0 + std::stod(line.substr(17, 9));
}
long frame_field(const std::string& line) { return std::stol(line.substr(line.find(" frame=") + 7)); }

std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

// Each cabinet test has an X server of its own: a cabinet that loses the
// focus to another test's window pauses its videos and movies, as it
// does when a game starts.
using Cabinet = vlm_testing::PrivateXServer;

TEST_F(Cabinet, SecondCopyLeavesAndRaisesTheRunningOne) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();

    vlm_programs_test::PresentedFrames frames(display_);
    ASSERT_TRUE(frames.ok()) << "the X server records no requests";
    auto first = vlm::Process::spawn(folder.options("1000000", runtime.path()));
    ASSERT_TRUE(first) << first.error().chain();
    ASSERT_TRUE(wait_for_text(folder.log(), "[renderer] GPU seleccionada", 30s)) << read_all(folder.log());
    // Into the frame loop: its first frame is on screen.
    ASSERT_TRUE(vlm::testing::wait_until([&] { return frames.count() > 0; })) << read_all(folder.log());

    auto second_options = folder.options("5", runtime.path());
    auto started = std::chrono::steady_clock::now();
    auto second = vlm::run_capture(second_options, 30s);
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_EQ(second->status.code, 0) << second->err;
    // Quick, however busy the machine: it opens no window and runs no frame.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // The second copy wrote nothing: its start banner appears once.
    EXPECT_TRUE(wait_for_text(folder.log(), "[instance] otra copia pidió la ventana", 30s)) << read_all(folder.log());
    auto log = read_all(folder.log());
    EXPECT_EQ(log.find("Velmora Vizodu iniciando"), log.rfind("Velmora Vizodu iniciando"));

    // A polite stop is a close request: the orderly exit, code 0.
    first->signal(SIGTERM);
    auto ended = first->wait_for(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << first->stderr_text();
}

TEST_F(Cabinet, DemoFolderReachesTheFirstFrameAndLeavesInOrder) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());

    auto options = folder.options("3", runtime.path());
    options.env.emplace_back("VLM_REPORT_FIRST_FRAME", "1");
    auto run = vlm::run_capture(options, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_NE(run->err.find("first_present_monotonic_ns="), std::string::npos) << run->err;

    auto log = read_all(folder.log());
    EXPECT_NE(log.find(" WARN vlm_user: Sistemas encontrados sistemas=2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("rl_path resuelto"), std::string::npos);  // information lines stay out
    EXPECT_EQ(log.find("[PANIC]"), std::string::npos);
    // The orderly exit saved where the cabinet was.
    EXPECT_EQ(state_key(folder.dir.path() / "Databases" / "vlm_state.db", "vizodu:last_system"), "Main Menu");
}

TEST_F(Cabinet, DemoMainMenuShowsSystemLogosAndThePointer) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());

    const auto shot = folder.dir.path() / "shot.png";
    auto options = folder.options("90", runtime.path());
    options.env.emplace_back("VLM_SCREENSHOT", shot.string());
    auto run = vlm::run_capture(options, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    ASSERT_EQ(run->status.code, 0) << run->err;

    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data) << "no readable " << shot;
    auto count = [&](unsigned rgb) {
        std::size_t c = 0;
        for (int i = 0; i < w * h; ++i)
            if ((unsigned(data[i * 3]) << 16 | unsigned(data[i * 3 + 1]) << 8 | data[i * 3 + 2]) == rgb) ++c;
        return c;
    };
    // The selected system's logo (red) and the pointer (green), each a
    // flat colour inside a white border; the other logo (blue) lies around
    // them, faded with the distance from the selection.
    const std::size_t selected = count(0xC83232), pointer = count(0x32C832);
    std::size_t next = 0;
    for (int i = 0; i < w * h; ++i)
        if (data[i * 3 + 2] > 100 && data[i * 3 + 2] > data[i * 3] + 60) ++next;
    // The selected logo lies at the wheel's centre, left of the pointer.
    const unsigned char* c = &data[(std::size_t(h / 2) * w + std::size_t(w * 0.8)) * 3];
    const unsigned centre = unsigned(c[0]) << 16 | unsigned(c[1]) << 8 | c[2];
    stbi_image_free(data);
    EXPECT_EQ(centre, 0xC83232u);
    EXPECT_GT(selected, 1000u);
    EXPECT_GT(next, 500u);
    EXPECT_GT(pointer, 100u);
}

TEST_F(Cabinet, DemoThemeIsDrawnBehindTheMainMenu) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    for (const char* tool : {"vlm_make_demo", "vlm_make_demo_theme"}) {
        auto made = vlm::run_capture({(kBin / tool).string(), folder.dir.path().string()}, 120s);
        ASSERT_TRUE(made && made->status.success()) << tool << (made ? made->err : made.error().chain());
    }
    const auto shot = folder.dir.path() / "shot.png";
    auto options = folder.options("240", runtime.path());
    options.env.emplace_back("VLM_SCREENSHOT", shot.string());
    auto run = vlm::run_capture(options, 90s);
    ASSERT_TRUE(run) << run.error().chain();
    ASSERT_EQ(run->status.code, 0) << run->err;

    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data) << "no readable " << shot;
    // The left edge at mid-height: the selected system's theme background,
    // a purple gradient from (20, 10, 60) at the top to (140, 30, 90) at
    // the bottom, instead of the plain dark blue ground (16, 20, 32).
    const unsigned char* p = &data[(std::size_t(h / 2) * w + 6) * 3];
    const int r = p[0], g = p[1], b = p[2];
    stbi_image_free(data);
    EXPECT_GT(r, g + 25) << r << " " << g << " " << b;
    EXPECT_GT(b, g + 25) << r << " " << g << " " << b;
    EXPECT_LT(r, 160);
}

TEST_F(Cabinet, EmptyFolderGetsItsSettingsFileOnceAndKeepsItUnchanged) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    fs::remove(folder.dir.path() / "velmora.json");
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const fs::path settings = folder.dir.path() / "velmora.json";

    auto first = vlm::run_capture(folder.options("2", runtime.path()), 60s);
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(first->status.code, 0) << first->err;
    ASSERT_TRUE(fs::exists(settings));
    const std::string written = read_all(settings);
    EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Exactly the cabinet's members, one per line of the pretty form.
    std::istringstream lines(written);
    int members = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  \"", 0) == 0) ++members;
    EXPECT_EQ(members, 70) << written;
    EXPECT_EQ(written.rfind("{\n  \"", 0), 0u);

    auto second = vlm::run_capture(folder.options("2", runtime.path()), 60s);
    ASSERT_TRUE(second) << second.error().chain();
    EXPECT_EQ(second->status.code, 0) << second->err;
    EXPECT_EQ(read_all(settings), written);
    EXPECT_FALSE(fs::exists(folder.dir.path() / "velmora.json.bad"));
}

TEST_F(Cabinet, WindowLoopThatCannotStartIsLoggedAndShownInTheBox) {
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto options = folder.options("1", runtime.path());
    // No display: the window system cannot start; the box falls back to
    // standard error.
    options.env.insert(options.env.end(), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}});
    auto run = vlm::run_capture(options, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.code, 1);
    EXPECT_EQ(run->err.rfind("Error: ", 0), 0u) << run->err;
    EXPECT_NE(run->err.find("Error al iniciar — OpenGL no compatible: Velmora Vizodu no pudo inicializar la ventana."),
              std::string::npos)
        << run->err;
    EXPECT_NE(run->err.find("\nDetalle técnico: "), std::string::npos) << run->err;
    auto log = read_all(folder.log());
    EXPECT_NE(log.find(" ERROR vlm_vizodu: no se pudo crear el bucle de eventos"), std::string::npos) << log;
}

TEST_F(Cabinet, ExitFromAGameWheelLeavesNoWriteAheadFiles) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(folder.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_start_system": "Arcade Classics"})";

    auto run = vlm::run_capture(folder.options("3", runtime.path()), 60s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.code, 0) << run->err;
    const fs::path databases = folder.dir.path() / "Databases";
    for (const char* db : {"Arcade Classics.sqlite", "vlm_state.db"})
        for (const char* side : {"-wal", "-shm"})
            EXPECT_FALSE(fs::exists(databases / (std::string(db) + side))) << db << side;
    // (Read only after the check: a reader of a WAL file makes its own -shm.)
    EXPECT_EQ(state_key(databases / "vlm_state.db", "vizodu:last_system"), "Arcade Classics");
}

TEST_F(Cabinet, AStartScriptNameIsTakenFromTheProgramsFolderNotFromPath) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto elsewhere = vlm::TempDir::create("vlm-path").value();
    const fs::path out = folder.dir.path() / "ran.txt";
    auto script = [](const fs::path& p, std::string_view who) {
        ASSERT_TRUE(vlm::write_file_atomic(p, "#!/bin/sh\necho " + std::string(who) + " >> \"$1\"\n", {.mode = 0755}));
    };
    script(folder.dir.path() / "marker.sh", "beside");
    script(elsewhere.path() / "marker.sh", "path");
    std::ofstream(folder.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "on_start_script_enabled": true, )"
        << R"("on_start_script": "marker.sh", "on_start_script_args": ")" << out.string() << R"("})";

    auto options = folder.options("3", runtime.path());
    const char* path = std::getenv("PATH");
    options.env.emplace_back("PATH", elsewhere.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    auto run = vlm::run_capture(options, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.code, 0) << run->err;
    ASSERT_TRUE(wait_for_text(out, "beside", 30s)) << read_all(folder.log());
    // Every copy of the script the cabinet started has ended: nothing more
    // can reach the file.
    const auto script_running = [&] {
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const auto cmdline = vlm_testing::read_proc_file(it->path() / "cmdline");
            if (cmdline && cmdline->find("marker.sh") != std::string::npos &&
                (cmdline->find(folder.dir.path().string()) != std::string::npos ||
                 cmdline->find(elsewhere.path().string()) != std::string::npos))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(vlm::testing::wait_until([&] { return !script_running(); }, 30s, 20ms));
    EXPECT_EQ(read_all(out), "beside\n");
}

TEST_F(Cabinet, AVolumeBeyondTheFloatRangeAndDesktopMembersStartUnchanged) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const fs::path settings = folder.dir.path() / "velmora.json";
    const std::string text = R"({
  "vlm_fullscreen": false,
  "vlm_width": 640,
  "vlm_height": 480,
  "vlm_sound_volume": 1e39,
  "theme": "Synthwave",
  "scraper": {"sources": ["igdb"], "igdb_client_id": "abc"},
  "language": null
})";
    std::ofstream(settings) << text;
    auto run = vlm::run_capture(folder.options("2", runtime.path()), 60s);
    ASSERT_TRUE(run) << run.error().chain();
    EXPECT_EQ(run->status.code, 0) << run->err;
    EXPECT_EQ(read_all(settings), text);
    EXPECT_FALSE(fs::exists(folder.dir.path() / "velmora.json.bad"));
    EXPECT_EQ(read_all(folder.log()).find("no pudo parsearse"), std::string::npos);
}

// An empty Databases folder, English, the default Enter and Escape keys:
// the built-in logo centred above the three lines, and start-up's closing
// lines in their order with the input open (no intro).
TEST_F(Cabinet, NoDatabasesScreenShowsTheLogoAboveItsLines) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    fs::create_directories(folder.dir.path() / "Databases");
    std::ofstream(folder.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "language": "en"})";
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const auto shot = folder.dir.path() / "shot.png";
    auto options = folder.options("10", runtime.path());
    options.env.emplace_back("VLM_SCREENSHOT", shot.string());
    auto run = vlm::run_capture(options, 60s);
    ASSERT_TRUE(run) << run.error().chain();
    ASSERT_EQ(run->status.code, 0) << run->err;
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) fs::copy_file(shot, fs::path(keep) / "no_databases.png");

    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data) << "no readable " << shot;
    // Bands of rows holding anything but black: the logo, then the three
    // lines. The logo's gold letters stand in the first band, centred.
    std::vector<std::pair<int, int>> bands;
    std::vector<int> row_left(h, w), row_right(h, -1), row_gold(h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &data[(std::size_t(y) * w + x) * 3];
            if (std::max({p[0], p[1], p[2]}) > 40) {
                row_left[y] = std::min(row_left[y], x);
                row_right[y] = std::max(row_right[y], x);
            }
            if (p[0] > 200 && p[1] > 150 && p[1] < 235 && p[2] < 160) ++row_gold[y];
        }
        if (row_right[y] < 0) continue;
        if (bands.empty() || bands.back().second + 1 < y) bands.push_back({y, y});
        else bands.back().second = y;
    }
    stbi_image_free(data);
    std::size_t gold = 0, gold_outside_logo = 0;
    int logo_left = w, logo_right = -1;
    for (int y = 0; y < h; ++y) {
        const bool in_logo = !bands.empty() && y <= bands[0].second;
        gold += row_gold[y];
        if (!in_logo) gold_outside_logo += row_gold[y];
        if (in_logo && row_right[y] >= 0) {
            logo_left = std::min(logo_left, row_left[y]);
            logo_right = std::max(logo_right, row_right[y]);
        }
    }
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_GT(bands[0].second - bands[0].first, 100);  // the logo, scaled to fit
    for (std::size_t i = 1; i < 4; ++i) EXPECT_LT(bands[i].second - bands[i].first, 60) << i;
    ASSERT_GT(gold, 80u);
    EXPECT_EQ(gold_outside_logo, 0u);
    EXPECT_NEAR((logo_left + logo_right) / 2.0, w / 2.0, 3.0);

    const auto log = read_all(folder.log());
    const auto ready = log.find("Interfaz lista"), unlocked = log.find("input global desbloqueado — sin intro activo");
    ASSERT_NE(ready, std::string::npos) << log;
    ASSERT_NE(unlocked, std::string::npos) << log;
    EXPECT_LT(ready, unlocked);
}

// The demo's media under a real window: the theme's SWF artwork players are
// built off the main thread and installed by a later frame, the preview
// video's first frame becomes a texture, and no warning is written on
// every frame.
TEST_F(Cabinet, DemoSwfPlayersAndPreviewVideoReachTheFrame) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    const auto media = fs::path(VLM_SOURCE_DIR) / "scripts" / "demo" / "make-media.sh";
    auto made = vlm::run_capture({"bash", media.string(), folder.dir.path().string()}, 300s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    for (const char* tool : {"vlm_make_demo", "vlm_make_demo_theme"}) {
        auto built = vlm::run_capture({(kBin / tool).string(), folder.dir.path().string()}, 120s);
        ASSERT_TRUE(built && built->status.success()) << tool << (built ? built->err : built.error().chain());
    }
    // Without the intro, so that the preview plays within the run.
    std::ofstream(folder.dir.path() / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false})";
    // Runs until the preview's sound has reached the mixer (it is decoded at
    // its own pace, beside the picture), then is asked to leave.
    auto cabinet = vlm::Process::spawn(folder.options("1000000", runtime.path()));
    ASSERT_TRUE(cabinet) << cabinet.error().chain();
    const bool sounded = wait_for_text(folder.log(), "[audio] sonido de vídeo en el mezclador", 180s);
    ASSERT_TRUE(wait_for_text(folder.log(), "[update] poll_pending_swf: players SWF instalados", 60s));
    // The picture is decoded beside the sound, not before it: on a busy
    // machine its first frame may reach the texture after the first sound.
    const bool pictured = wait_for_text(folder.log(), "[vp_timing] PRIMER FRAME subido a GPU", 60s);
    cabinet->signal(SIGTERM);
    auto ended = cabinet->wait_for(60s);
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->code, 0) << cabinet->stderr_text();

    const std::string log = read_all(folder.log());
    ASSERT_TRUE(sounded) << log;
    EXPECT_TRUE(pictured) << log;
    // The preview's sound goes through the mixer that plays the music, on a
    // channel of its own (the dummy driver has room for one output device
    // only). Whether the music had started by the video's first sound says
    // nothing about that: the engine that starts it is made on the main
    // loop once the mixer has opened on its thread, which a busy machine
    // may hold back past the video's first sound.
    const auto sound = log.find("[audio] sonido de vídeo en el mezclador");
    const std::string sound_line = log.substr(sound, log.find('\n', sound) - sound);
    EXPECT_NE(sound_line.find("channel="), std::string::npos) << sound_line;
    EXPECT_EQ(log.find("Audio device already open"), std::string::npos) << log;
    EXPECT_EQ(log.find("No se pudo abrir la salida de audio"), std::string::npos) << log;
    // Warnings without their time stamp: none is written again and again
    // with the same values, as a refused texture upload once was every
    // frame (lines that follow a moving picture's size differ).
    // One preview started: the selected system's, which the wheel shows
    // from the first frame; the main menu's own is never started to be
    // dropped at once.
    std::size_t started = 0;
    for (auto at = log.find("[vp_diag] start_player ENTER"); at != std::string::npos;
         at = log.find("[vp_diag] start_player ENTER", at + 1))
        ++started;
    EXPECT_EQ(started, 1u) << log;
    EXPECT_NE(log.find("/Media/Main Menu/Video/Arcade Classics.mp4 has_player=false"), std::string::npos) << log;
    const auto end_line = log.find("[sesion] FIN LIMPIO");
    ASSERT_NE(end_line, std::string::npos) << log;
    const long frames = std::stol(log.substr(log.find("frame=", end_line) + 6));
    std::map<std::string, int> repeats;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find(" WARN "); at != std::string::npos) ++repeats[line.substr(at + 6)];
    EXPECT_FALSE(repeats.empty());
    for (const auto& [message, n] : repeats) EXPECT_LT(n, std::max(frames / 4, 20L)) << message;
}

// A theme archive of a few kilobytes whose artwork is one shape of 20,000
// edges placed 4,000 times: the movie is dropped from its slot with one
// warning naming it, and the Main Menu keeps drawing its frames in time.
TEST_F(Cabinet, AHeavyThemeMovieIsDroppedAndTheMainMenuKeepsItsPace) {
    if (!have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
    CabinetFolder folder;
    auto runtime = vlm::TempDir::create("vlm-runtime").value();
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), folder.dir.path().string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    namespace tw = vlm_theme::testing;
    tw::Bytes ground(64 * 64 * 4);
    for (std::size_t i = 0; i < ground.size(); i += 4) {
        ground[i] = 140;
        ground[i + 1] = 30;
        ground[i + 2] = 90;
        ground[i + 3] = 255;
    }
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Theme><artwork1 x="512" y="384" w="600" h="600" type="none"/></Theme>
)";
    const tw::Bytes zip = tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())},
                                        {"Background.png", tw::encode_png(ground, 64, 64)},
                                        {"artwork1.swf", swf_fixtures::heavy_movie(20000, 4000).cws()}});
    const fs::path archive = folder.dir.path() / "Media" / "Main Menu" / "Themes" / "Arcade Classics.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_TRUE(vlm::write_file_atomic(archive, std::string_view(reinterpret_cast<const char*>(zip.data()), zip.size())));
    EXPECT_LT(zip.size(), 16u * 1024u);

    const auto shot = folder.dir.path() / "shot.png";
    // Without a frame count every frame is kept for the screenshot, and the
    // last one is written at the exit.
    auto options = folder.options("", runtime.path());
    std::erase_if(options.env, [](const auto& var) { return var.first == "VLM_EXIT_AFTER_FRAMES"; });
    options.env.emplace_back("VLM_SCREENSHOT", shot.string());
    auto cabinet = vlm::Process::spawn(options);
    ASSERT_TRUE(cabinet) << cabinet.error().chain();
    constexpr std::string_view kDropped = "SWF movie is over its work budget; it is dropped from its slot";
    ASSERT_TRUE(wait_for_text(folder.log(), kDropped, 180s)) << read_all(folder.log());

    // The window starts at the first frame count logged after the drop (one
    // every 600 frames) and ends at the orderly exit, which logs its frame
    // count, five seconds or more later.
    const std::string census = "[diag] conteo texturas GPU";
    std::optional<std::string> anchor;
    for (auto deadline = std::chrono::steady_clock::now() + 240s; !anchor && std::chrono::steady_clock::now() < deadline;) {
        bool after_drop = false;
        for (const auto& line : log_lines(read_all(folder.log()))) {
            if (line.find(kDropped) != std::string::npos) after_drop = true;
            else if (after_drop && line.find(census) != std::string::npos) {
                anchor = line;
                break;
            }
        }
        if (!anchor) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(anchor) << read_all(folder.log());
    std::this_thread::sleep_for(5500ms);  // the measured window
    cabinet->signal(SIGTERM);
    auto ended = cabinet->wait_for(60s);
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->code, 0) << cabinet->stderr_text();

    const std::string log = read_all(folder.log());
    std::optional<std::string> last;
    for (const auto& line : log_lines(log))
        if (line.find("[sesion] FIN LIMPIO") != std::string::npos) last = line;
    ASSERT_TRUE(last) << log;
    double t0 = stamp_seconds(*anchor), t1 = stamp_seconds(*last);
    if (t1 < t0) t1 += 86400;  // past midnight
    const double window = t1 - t0;
    const long frames = frame_field(*last) - frame_field(*anchor);
    // Slow frames (over 100 ms) in the window: no more than the window holds,
    // and no more than the slow-frame lines allow (one for the 1st, 31st,
    // 61st ... slow frame, with the count so far).
    long count_before = 0, count_last = 0;
    for (const auto& line : log_lines(log)) {
        if (line.find("[frame] LENTO") == std::string::npos) continue;
        const long total = std::stol(line.substr(line.find("total_slow=") + 11));
        double at = stamp_seconds(line);
        if (at < t0 - 43200) at += 86400;
        if (at <= t0) count_before = total;
        if (at <= t1) count_last = total;
    }
    const long slow = std::min(long(window * 10), count_last + 29 - count_before);
    std::printf("heavy theme movie: %ld frames in %.2f s after the drop (%.1f per second), at most %ld over 100 ms\n",
                frames, window, frames / window, slow);
    EXPECT_GE(window, 5.0);
    // Fewer than half of the frames are slow: the median frame is under 100 ms.
    EXPECT_LT(2 * slow, frames) << log;

    // One warning, naming the movie's slot.
    const auto first = log.find(kDropped);
    EXPECT_EQ(first, log.rfind(kDropped));
    const std::string line = log.substr(first, log.find('\n', first) - first);
    EXPECT_NE(line.find("artwork1.swf"), std::string::npos) << line;

    // The theme's ground stays behind the Main Menu.
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(data) << "no readable " << shot;
    if (const char* keep = std::getenv("VLM_TEST_SHOT_DIR")) fs::copy_file(shot, fs::path(keep) / "heavy_theme_movie.png");
    const unsigned char* p = &data[(std::size_t(h / 2) * w + 6) * 3];
    const int r = p[0], g = p[1], b = p[2];
    stbi_image_free(data);
    EXPECT_GT(r, g + 25) << r << " " << g << " " << b;
    EXPECT_GT(b, g + 25) << r << " " << g << " " << b;
}
