// The cabinet on the disks cabinets have: the demo on a read-only disk and
// on a full one, a system database another program holds while a game
// ends, and the private temporary folder a killed cabinet left behind.
// Driven by real key presses on an X server of the test's own.
#include <X11/keysym.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include "common/fs.h"
#include "common/process.h"
#include "platform/input_injection.h"
#include "tests/programs/cabinet_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"
#include "tests/support/scratch_mount.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::cabinet_options;
using vlm_programs_test::kBin;
using vlm_programs_test::load_shot;
using vlm_programs_test::read_all;
using vlm_programs_test::Shot;
using vlm_programs_test::wait_for_still_screen;
using vlm_programs_test::wait_for_text;

namespace {

using CabinetDisk = vlm_testing::PrivateXServer;

// The demo with a copy of the cabinet in a 640 x 480 window and the log
// switched on, made in `dir`.
void make_demo(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(kBin / "vlm_vizodu", dir / "vlm_vizodu");
    auto made = vlm::run_capture({(kBin / "vlm_make_demo").string(), dir.string()}, 120s);
    ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().chain());
    std::ofstream(dir / "velmora.json")
        << R"({"vlm_fullscreen": false, "vlm_width": 640, "vlm_height": 480, "vlm_intro_video_enabled": false})";
    std::ofstream(dir / "vlm_vizodu.log.enable") << "";
    // The demo script's stand-in RocketLauncher, as scripts/demo.sh puts it.
    const fs::path rl = dir / "RocketLauncher" / "RocketLauncher.exe";
    fs::create_directories(rl.parent_path());
    fs::copy_file(fs::path(VLM_SOURCE_DIR) / "scripts/demo/rocketlauncher-standin.sh", rl);
    fs::permissions(rl, fs::perms::owner_all);
}

std::vector<std::string> side_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) out.push_back(name);
    }
    return out;
}

// A cabinet started on a data folder; its log is the file in the folder,
// or its standard output where the folder takes no file.
struct RunningCabinet {
    explicit RunningCabinet(fs::path folder, bool stdout_log = false) : dir(std::move(folder)), log_on_stdout(stdout_log) {}
    fs::path dir;
    vlm::TempDir runtime = vlm::TempDir::create("vlm-runtime").value();
    vlm::TempDir outside = vlm::TempDir::create("vlm-disk-shot").value();
    std::optional<vlm::Process> process;
    bool log_on_stdout = false;

    fs::path shot() const { return outside.path() / "shot.png"; }
    std::string log() const {
        if (log_on_stdout) return process ? process->stdout_text() : std::string();
        return read_all(dir / "vlm_vizodu.log");
    }
    bool wait_for_log(std::string_view text, std::chrono::seconds limit) const {
        return vlm::testing::wait_until([&] { return log().find(text) != std::string::npos; }, limit, 20ms);
    }
    // Waits until the screen shows what the input so far led to (and, with
    // `unlike`, differs from that picture).
    bool settle(const std::optional<Shot>& unlike = std::nullopt) {
        vlm_programs_test::Stillness rule;
        // Where the folder takes the log, the cabinet's word on its rest is read there.
        if (!log_on_stdout && fs::exists(dir / "vlm_vizodu.log")) rule.log = dir / "vlm_vizodu.log";
        screen = wait_for_still_screen(display_name, process->pid(), unlike ? &*unlike : nullptr, rule);
        return screen.has_value();
    }
    // The last settled picture of the screen.
    std::optional<Shot> screen;
    std::string display_name;
    void start(const std::string& display, std::vector<std::pair<std::string, std::string>> env = {}) {
        vlm::ProcessOptions o = cabinet_options(dir, runtime.path(), display);
        o.cwd = outside.path();
        if (log_on_stdout) o.out = vlm::Stdio::capture;
        o.env.emplace_back("VLM_SCREENSHOT", shot().string());
        for (auto& e : env) o.env.push_back(std::move(e));
        vlm_programs_test::note_input();
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        process.emplace(std::move(*p));
        display_name = display;
        ASSERT_TRUE(wait_for_log("Interfaz lista", 60s)) << log() << process->stderr_text();
        // The main window has the focus, and its first frames are drawn.
        ASSERT_TRUE(wait_for_log("[diag] Focused(true) → ventana PRINCIPAL", 30s)) << log();
        ASSERT_TRUE(settle()) << "the first frames never settled\n" << log();
    }
    void stop() { vlm_programs_test::stop_cabinet(*process); }
};

// Held long enough for a loaded machine's frame to see it down.
void press(vlm::platform::InputInjector& keys, std::uint32_t keysym) { vlm_programs_test::press(keys, keysym, 600ms); }

// Start on Arcade Classics: its games, the first with its wheel art
// (amber) at the centre, the others as gold name labels.
void expect_arcade_games(const Shot& shot) {
    EXPECT_EQ(shot.at(0.8, 0.5), 0xC8A032u);
    const auto gold = shot.count([](unsigned c) {
        const unsigned r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return r > 200 && g > 150 && g < 235 && b < 140 && c != 0xC8A032;
    });
    EXPECT_GT(gold, 200u);
}

std::int64_t integer(const fs::path& db_path, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

// The frame times of the "[frame] MUY LENTO" lines.
std::vector<long> very_slow_frames(const std::string& log) {
    std::vector<long> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("[frame] MUY LENTO") == std::string::npos) continue;
        const auto at = line.find(" frame_ms=");
        if (at != std::string::npos) out.push_back(std::stol(line.substr(at + 10)));
    }
    return out;
}

// Starts the cabinet, enters Arcade Classics with Start, waits for its
// screen to settle and stops the cabinet.
void enter_arcade_classics(RunningCabinet& cabinet, const std::string& display) {
    cabinet.start(display);
    auto keys = vlm::platform::make_x11_input_injector();
    const auto menu = cabinet.screen;
    press(*keys, XK_Return);
    ASSERT_TRUE(cabinet.wait_for_log("Entrando al sistema sistema=Arcade Classics", 30s)) << cabinet.log();
    ASSERT_TRUE(cabinet.settle(menu));
    cabinet.stop();
}

}  // namespace

// The whole data folder on a read-only disk: the log goes to standard
// output, the games show and Start enters the system.
TEST_F(CabinetDisk, OnAReadOnlyDiskArcadeClassicsShowsItsGames) {
    // Room for the demo and for the copy of the cabinet, whose size depends
    // on the build (a build with debugging information is over 60 MB).
    vlm_testing::ScratchMount disk(32 * 1024 + fs::file_size(kBin / "vlm_vizodu") / 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    make_demo(disk.path());
    const std::string refused = disk.remount_read_only();
    if (!refused.empty()) GTEST_SKIP() << "this machine does not allow a read-only remount: " << refused;

    RunningCabinet cabinet(disk.path(), true);
    enter_arcade_classics(cabinet, display_);
    if (HasFatalFailure()) return;
    const std::string log = cabinet.log();
    EXPECT_EQ(log.find("unable to open database file"), std::string::npos) << log;
    EXPECT_NE(log.find("abierta como inmutable"), std::string::npos) << log;
    // The change Start made (the system's wheel position) could not be
    // saved: the log says so, the screen too (in the shot's banner).
    EXPECT_NE(log.find("[db-writer] escritura no realizada"), std::string::npos) << log;
    auto shot = load_shot(cabinet.shot(), "cabinet-read-only-disk");
    ASSERT_TRUE(shot);
    expect_arcade_games(*shot);
}

// The databases on a disk that is full: the same, and nothing is left
// beside them.
TEST_F(CabinetDisk, OnAFullDiskArcadeClassicsShowsItsGamesAndLeavesNoSideFiles) {
    auto folder = vlm::TempDir::create("vlm-full-disk").value();
    make_demo(folder.path());
    const fs::path databases = folder.path() / "Databases";
    vlm_testing::ScratchMount disk(4 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    fs::copy(databases, disk.path(), fs::copy_options::recursive);
    fs::remove_all(databases);
    fs::create_directory_symlink(disk.path(), databases);
    ASSERT_GT(disk.fill(), 0u);

    RunningCabinet cabinet(folder.path());
    enter_arcade_classics(cabinet, display_);
    if (HasFatalFailure()) return;
    const std::string log = cabinet.log();
    EXPECT_EQ(log.find("No se pudo abrir (readonly)"), std::string::npos) << log;
    auto shot = load_shot(cabinet.shot(), "cabinet-full-disk");
    ASSERT_TRUE(shot);
    expect_arcade_games(*shot);
    EXPECT_EQ(side_files(disk.path()), std::vector<std::string>{});
}

// Another program holds Arcade Classics' database (an exclusive
// transaction with a change) while a game runs and ends: no frame waits
// for the lock, and the minutes played reach the file once it is let go.
TEST_F(CabinetDisk, ABusyDatabaseHoldsNoFrameAndTheMinutesArriveOnceItIsFree) {
    auto folder = vlm::TempDir::create("vlm-busy-db").value();
    make_demo(folder.path());
    const fs::path arcade = folder.path() / "Databases" / "Arcade Classics.sqlite";
    const char* minutes_sql = "SELECT COALESCE(SUM(play_minutes_total), 0) FROM games";
    const std::int64_t minutes_before = integer(arcade, minutes_sql);
    const char* plays_sql = "SELECT COALESCE(SUM(times_played), 0) FROM games";

    RunningCabinet cabinet(folder.path());
    cabinet.start(display_, {{"VLM_RL_STANDIN_SECONDS", "2"}});
    auto keys = vlm::platform::make_x11_input_injector();
    press(*keys, XK_Return);
    ASSERT_TRUE(cabinet.wait_for_log("Entrando al sistema sistema=Arcade Classics", 30s)) << cabinet.log();
    ASSERT_TRUE(cabinet.settle());
    const std::int64_t plays_before = integer(arcade, plays_sql);

    // The other program: a connection of its own, holding the write lock.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(arcade.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(holder, 5000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE games SET rating = rating;", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(holder);
    const std::size_t log_before = cabinet.log().size();

    press(*keys, XK_Return);
    EXPECT_TRUE(cabinet.wait_for_log("Juego lanzado", 30s)) << cabinet.log();
    EXPECT_TRUE(cabinet.wait_for_log("Juego terminado", 60s)) << cabinet.log();
    // Frames after the game's end, until the screen is back to the wheel.
    EXPECT_TRUE(cabinet.settle());
    std::string during = cabinet.log().substr(log_before);
    // The minutes wait for the lock and are not said before they are in.
    EXPECT_EQ(during.find("[sesión] tiempo acreditado"), std::string::npos) << during;
    EXPECT_EQ(during.find("add_play_minutes falló"), std::string::npos) << during;
    EXPECT_EQ(integer(arcade, minutes_sql), minutes_before);

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_TRUE(cabinet.wait_for_log("[sesión] tiempo acreditado minutos=1", 60s)) << cabinet.log();
    EXPECT_EQ(integer(arcade, minutes_sql), minutes_before + 1);
    EXPECT_EQ(integer(arcade, plays_sql), plays_before + 1);
    cabinet.stop();

    // A frame that waited for the lock took its whole busy wait (3 s): no
    // frame came near a second, however loaded the machine.
    const std::string log = cabinet.log().substr(log_before);
    for (long ms : very_slow_frames(log)) EXPECT_LT(ms, 1000) << log;
    EXPECT_EQ(side_files(folder.path() / "Databases"), std::vector<std::string>{});
}

// A cabinet killed outright leaves its private temporary folder; the next
// start removes it (once its first frame is out).
TEST_F(CabinetDisk, TheNextStartRemovesTheTemporaryFolderOfAKilledCabinet) {
    auto folder = vlm::TempDir::create("vlm-killed").value();
    make_demo(folder.path());
    auto tmp = vlm::TempDir::create("vlm-tmp").value();
    auto own_folders = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            if (entry.path().filename().string().starts_with("velmora-")) out.push_back(entry.path().filename());
        return out;
    };
    RunningCabinet first(folder.path());
    first.start(display_, {{"TMPDIR", tmp.path().string()}});
    const auto left = own_folders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with("velmora-" + std::to_string(first.process->pid()) + "-")) << left[0];
    first.process->kill();
    ASSERT_TRUE(first.process->wait_for(30s));
    ASSERT_EQ(own_folders(), left);

    RunningCabinet second(folder.path());
    second.start(display_, {{"TMPDIR", tmp.path().string()}});
    EXPECT_TRUE(vlm::testing::wait_until([&] { return own_folders().size() == 1; }));
    const auto now = own_folders();
    second.stop();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], left[0]);
    EXPECT_TRUE(own_folders().empty());
}
