// Background work started by a click shows its end without any further
// input: the desktop draws only when asked, and a job's end must ask by
// itself. Each action is clicked as a person clicks, then the pointer and
// keys stay still; once the program says the work is over, the screen
// settles, and a frame forced afterwards (the pointer moved by one pixel)
// must show nothing the settled screen did not show already.
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::Box;
using vlm_programs_test::DemoDesktop;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;

namespace {

struct DesktopResults : vlm_testing::PrivateXServer {
    DesktopResults() { screen_ = "1280x1024x24"; }
};

constexpr Box kScreen{0, 0, 1280, 1024};
// Where the desktop draws what this test touches, on 1280 x 1024.
constexpr int kSystemX = 840, kSystemY = 469;     // "Generated 01" in the systems browser
constexpr int kAuditY = 523, kGenresY = 560, kCsvY = 634;  // rows of its menu
constexpr int kMenuX = 924;
constexpr Box kSystemsMenu{840, 470, 1100, 800};
constexpr Box kGenresWindow{470, 272, 810, 752};       // Manage Genres
constexpr Box kSuccessBox{300, 925, 980, 970};         // where a success box shows
constexpr int kLoadGenresX = 639, kLoadGenresY = 432;  // its "Load default genres"
constexpr int kFirstRowX = 60, kFirstRowY = 36;        // the game list's first row

// The systems menu's row at `y` clicked, over the settled screen, which
// is given back.
std::vector<std::uint8_t> systems_menu_entry(DemoDesktop& desktop, int y, const std::string& name) {
    const auto before = settled_screen(desktop.shot(name + "_before"), kScreen);
    desktop.right_click(kSystemX, kSystemY);
    std::vector<std::uint8_t> menu;
    if (!vlm_programs_test::await_change(before, kSystemsMenu, 0.05, desktop.shot(name + "_menu"), menu)) {
        ADD_FAILURE() << "no systems menu";
        return before;
    }
    settled_screen(desktop.shot(name + "_menu"), kScreen);
    desktop.click(kMenuX, y);
    return before;
}

// Whether the success box's green fills a good part of its place over
// the status line.
bool shows_success_box(const std::vector<std::uint8_t>& rgba) {
    std::size_t green = 0;
    for (int y = kSuccessBox.y0; y < kSuccessBox.y1; ++y)
        for (int x = kSuccessBox.x0; x < kSuccessBox.x1; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
            if (i + 2 < rgba.size() && rgba[i] == 18 && rgba[i + 1] == 90 && rgba[i + 2] == 40) ++green;
        }
    return green > 1000;
}

// With no input since the action: the screen settles, and a frame forced
// now draws the same picture — the work's end was drawn when it came.
void drawn_without_input(DemoDesktop& desktop, const std::string& name) {
    auto settled = settled_screen(desktop.shot(name + "_done"), kScreen, 60s);
    // A success box leaves by itself after a few seconds, and its going is
    // drawn without input too: waited for, so that the frame forced below
    // finds the picture the window will keep.
    if (shows_success_box(settled)) {
        EXPECT_TRUE(vlm::testing::wait_until(
            [&] { return !shows_success_box(vlm_programs_test::grab_screen(desktop.shot(name + "_done"))); }, 30s,
            100ms))
            << name << ": the success box stays (see " << name << "_done.png)";
        settled = settled_screen(desktop.shot(name + "_done"), kScreen, 60s);
    }
    const std::uint64_t before = desktop.frames->count();
    ASSERT_TRUE(desktop.keys->move_relative(1, 0).ok());
    desktop.drawn_since(before);
    desktop.note_input();
    const auto forced = settled_screen(desktop.shot(name + "_forced"), kScreen, 60s);
    EXPECT_LT(vlm_programs_test::box_change(settled, forced, kScreen), 0.0005)
        << name << ": the frame after a pointer move shows what the window had not drawn (see " << name
        << "_done.png and " << name << "_forced.png)";
}

// The audit's report in the data folder, once written.
std::optional<fs::path> audit_report(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("audit") && name.ends_with(".txt")) return e.path();
    }
    return std::nullopt;
}

}  // namespace

TEST_F(DesktopResults, AuditExportGenresAndDeleteAreDrawnAsTheyEndWithoutFurtherInput) {
    DemoDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})", {"--systems", "1", "--games", "400"});
    const fs::path out = desktop.dir.path() / "exports";
    fs::create_directories(out);
    fs::create_directories(desktop.dir.path() / "tools");
    const fs::path dialog = desktop.dir.path() / "tools" / "zenity";
    std::ofstream(dialog) << "#!/bin/sh\necho '" << (out / "games.csv").string() << "'\n";
    fs::permissions(dialog, fs::perms::owner_all);
    desktop.start(display_);

    // The list exported as CSV: written on a worker, its end said on the status line.
    systems_menu_entry(desktop, kCsvY, "export");
    ASSERT_TRUE(vlm::testing::wait_until([&] { return fs::exists(out / "games.csv"); }, 60s, 50ms))
        << read_all(desktop.log());
    drawn_without_input(desktop, "export");

    // The system audited: the list coloured by what was found, and the
    // report written by the frame that takes the worker's end in.
    systems_menu_entry(desktop, kAuditY, "audit");
    ASSERT_TRUE(vlm::testing::wait_until([&] { return audit_report(desktop.dir.path()).has_value(); }, 60s, 50ms))
        << "the frame never took the audit's end in\n" << read_all(desktop.log());
    drawn_without_input(desktop, "audit");

    // Manage Genres' "Load default genres": the list of genres it fills.
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    const auto listed = systems_menu_entry(desktop, kGenresY, "genres");
    std::vector<std::uint8_t> shown;
    ASSERT_TRUE(vlm_programs_test::await_change(listed, kGenresWindow, 0.05, desktop.shot("genres_window"), shown))
        << "no Manage Genres";
    settled_screen(desktop.shot("genres_window"), kGenresWindow);
    desktop.click(kLoadGenresX, kLoadGenresY);
    auto count = [&](const char* table) {
        return vlm_programs_test::db_number(generated, std::string("SELECT COUNT(*) FROM ") + table);
    };
    ASSERT_TRUE(vlm::testing::wait_until([&] { return count("genres") > 0; }, 30s, 50ms));
    drawn_without_input(desktop, "genres");
    desktop.press(XK_Escape);

    // A game deleted through the Delete key's question.
    const long long games = count("games");
    desktop.click(kFirstRowX, kFirstRowY);
    ASSERT_TRUE(vlm_programs_test::delete_selected_game(desktop, "delete_question")) << "no question";
    ASSERT_TRUE(vlm::testing::wait_until([&] { return count("games") == games - 1; }, 30s, 50ms));
    drawn_without_input(desktop, "delete");

    EXPECT_TRUE(desktop.process->running());
}
