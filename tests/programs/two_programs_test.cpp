// Both programs on one data folder under one X server, as an owner runs
// them: the cabinet inside a system in its 640 x 480 window, the desktop
// over it, each driven by keys and clicks held like a person's, on an X
// server of the test's own without a window manager.
#include <X11/keysym.h>

#include <chrono>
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
    }
    // Waits until the cabinet's screen shows what the input so far led to.
    bool cabinet_settled() {
        return vlm_programs_test::wait_for_still_screen(display, cabinet->pid()).has_value();
    }
    // The cabinet started alone on the screen; a press of its start key
    // with the pointer over its window enters the system of its wheel.
    void start_cabinet_in_system() {
        vlm::ProcessOptions o = vlm_programs_test::cabinet_options(desktop.dir.path(), cabinet_runtime.path(), display);
        o.env.insert(o.env.end(), cabinet_env.begin(), cabinet_env.end());
        auto p = vlm::Process::spawn(o);
        ASSERT_TRUE(p) << p.error().chain();
        cabinet.emplace(std::move(*p));
        ASSERT_TRUE(wait_for_text(cabinet_log(), "Interfaz lista", 60s)) << read_all(cabinet_log());
        ASSERT_TRUE(wait_for_text(cabinet_log(), "[diag] Focused(true)", 60s)) << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
        auto keys = vlm::platform::make_x11_input_injector();
        ASSERT_TRUE(keys->move_absolute(320, 240).ok());
        vlm_programs_test::press(*keys, XK_Return);
        ASSERT_TRUE(vlm::testing::wait_until([&] { return systems_entered() > 0; }, 60s)) << read_all(cabinet_log());
        ASSERT_TRUE(cabinet_settled());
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

}  // namespace
