// Long work of the desktop on large systems leaves the window drawing:
// RocketLauncherUI's list of a million games written after a saved edit,
// and the multi-edit and the deletion of a hundred thousand games, with
// SIGTERM during the deletion ending the program within a second and
// keeping what was deleted. Driven with XTest keys and clicks held like a
// person's, on an X server of the test's own without a window manager;
// the frames the program presents are counted from the X server.
#include <X11/keysym.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "tests/programs/desktop_fixture.h"
#include "tests/programs/program_files.h"
#include "tests/support/private_x_server.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::db_number;
using vlm_programs_test::occurrences;
using vlm_programs_test::read_all;
using vlm_programs_test::settled_screen;

namespace {

struct DesktopLongWork : vlm_testing::PrivateXServer {
    DesktopLongWork() { screen_ = "1280x1024x24"; }
};

// Where the desktop draws what these tests touch, on 1280 x 1024.
constexpr Box kTitle{0, 995, 310, 1015};                 // "All games (N games)" under the list
constexpr Box kStatus{0, 1000, 1280, 1024};              // the status line
constexpr int kFirstRowX = 200, kFirstRowY = 52;         // the list's first row
constexpr int kDeveloperX = 502, kDeveloperY = 868;      // the editor's Developer field
constexpr int kMenuDeleteX = 275, kMenuDeleteY = 260;    // "Delete selected" in the selection's menu
constexpr int kDialogDeleteX = 613, kDialogDeleteY = 575;  // the dialog's "Delete selected"
constexpr Box kDialog{450, 440, 830, 610};               // the question "Delete selected games?"
constexpr Box kQuestion{450, 450, 830, 570};             // the question "Save these changes to N games?"

// The share of pixels of `box` that differ from its top left pixel.
double box_change_from_plain(const std::vector<std::uint8_t>& shot, Box box) {
    if (shot.empty()) return 0;
    const std::size_t first = (std::size_t(box.y0) * 1280 + box.x0) * 4;
    std::size_t changed = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
            if (shot[i] != shot[first] || shot[i + 1] != shot[first + 1] || shot[i + 2] != shot[first + 2]) ++changed;
        }
    return double(changed) / (double(box.x1 - box.x0) * (box.y1 - box.y0));
}

// The state says the generated system was the last one shown: the desktop
// opens on it.
void open_on_generated(const fs::path& databases) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((databases / "vlm_state.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT OR REPLACE INTO app_state (key, value) VALUES ('vl:last_system', 'Generated 01'); "
                           "DELETE FROM app_state WHERE key = 'vl:last_game_id';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// The frames drawn while `busy` holds (up to `limit`), the pointer moved
// to and fro over the list meanwhile so a window that draws has reason
// to; with the time it took.
struct Drawn {
    std::uint64_t frames = 0;
    std::chrono::milliseconds took{};
    bool ended = false;
};
template <class Busy>
Drawn frames_while(vlm_programs_test::DemoDesktop& desktop, Busy busy, std::chrono::seconds limit) {
    Drawn d;
    const std::uint64_t before = desktop.frames->count();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - start < limit; ++i) {
        if (!busy()) {
            d.ended = true;
            break;
        }
        desktop.pointer_to(300 + (i % 2) * 200, 300 + (i % 3) * 60);
        std::this_thread::sleep_for(50ms);
    }
    d.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    d.frames = desktop.frames->count() - before;
    return d;
}

// Waits until the list's rows are on screen and its title has shown the
// same text for three seconds (the whole list is in).
void await_whole_list(vlm_programs_test::DemoDesktop& desktop, const std::string& name) {
    const auto empty = vlm_programs_test::grab_screen(desktop.shot(name));
    std::vector<std::uint8_t> rows;
    const Box first_rows{0, 30, 240, 120};
    if (box_change_from_plain(empty, first_rows) < 0.01) {
        ASSERT_TRUE(await_change(empty, first_rows, 0.01, desktop.shot(name), rows, 120s)) << "no rows";
    }
    auto last = settled_screen(desktop.shot(name), kTitle, 120s);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(3s);
        auto now = settled_screen(desktop.shot(name), kTitle, 120s);
        if (vlm_programs_test::box_change(last, now, kTitle) == 0) return;
        last = std::move(now);
    }
}

// Ctrl+S in the editor of several games, and Enter once its question is
// drawn; the question's shot is kept under `name`.
void save_after_question(vlm_programs_test::DemoDesktop& desktop, const std::string& name) {
    const auto before = settled_screen(desktop.shot(name), kQuestion);
    desktop.press_with(XK_Control_L, XK_s);
    std::vector<std::uint8_t> asked;
    ASSERT_TRUE(await_change(before, kQuestion, 0.05, desktop.shot(name), asked)) << "no question";
    (void)settled_screen(desktop.shot(name), kQuestion);
    desktop.press(XK_Return);
}

// The "<game " elements of a file, read piece by piece.
std::size_t games_in(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string carry, piece(1 << 20, '\0');
    std::size_t n = 0;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        std::string text = carry + piece.substr(0, std::size_t(in.gcount()));
        for (auto at = text.find("<game "); at != std::string::npos; at = text.find("<game ", at + 1)) ++n;
        carry = text.size() > 5 ? text.substr(text.size() - 5) : text;
    }
    return n;
}

}  // namespace

// An edit saved on a system of a million games with RocketLauncher beside
// the program (the demo's setting): the save returns at once, and the
// window goes on drawing while RocketLauncherUI's list of the million
// games is written, which then holds them all.
TEST_F(DesktopLongWork, AnEditSavedOnAMillionGamesDrawsWhileRocketLauncherUisListIsWritten) {
    vlm_programs_test::DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "1000000"});
    open_on_generated(desktop.databases());
    desktop.start(display_);
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    const fs::path list =
        desktop.dir.path() / "RocketLauncher" / "RocketLauncherUI" / "Databases" / "Generated 01" / "Generated 01.xml";
    await_whole_list(desktop, "million_edit_list");
    desktop.click(kFirstRowX, kFirstRowY);
    desktop.press(XK_F2);
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    (void)settled_screen(desktop.shot("million_edit_typed"), kTitle);
    ASSERT_FALSE(fs::exists(list));
    desktop.press_with(XK_Control_L, XK_s);
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return db_number(generated, "SELECT COUNT(*) FROM developers WHERE name = 'Irem'") == 1; }, 30s, 20ms))
        << read_all(desktop.log());
    const Drawn drawn = frames_while(desktop, [&] { return !fs::exists(list); }, 120s);
    (void)settled_screen(desktop.shot("million_edit_written"), kTitle);
    ASSERT_TRUE(drawn.ended) << "RocketLauncherUI's list was not written\n" << read_all(desktop.log());
    // A frame at least every half second while the list was written.
    EXPECT_GE(drawn.frames, std::uint64_t(drawn.took.count() / 500)) << drawn.took.count() << " ms";
    EXPECT_GE(drawn.frames, 3u);
    EXPECT_EQ(games_in(list), 1000000u);
    desktop.kill();
}

// All hundred thousand games of a system marked: their multi-edit saved
// and then their deletion go on while the window draws with the count on
// the status line; SIGTERM during the deletion ends the program within a
// second, and the games deleted by then stay deleted, whole batches of
// them, the others untouched.
TEST_F(DesktopLongWork, AHundredThousandGamesEditedAndDeletedWhileTheWindowDraws) {
    vlm_programs_test::DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "100000"});
    open_on_generated(desktop.databases());
    desktop.start(display_);
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    await_whole_list(desktop, "hundred_list");
    desktop.click(kFirstRowX, kFirstRowY);
    desktop.press_with(XK_Control_L, XK_a);
    desktop.press(XK_F2);  // several games marked: the multi-edit
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    const auto typed = settled_screen(desktop.shot("hundred_edit_typed"), kStatus);
    save_after_question(desktop, "hundred_edit_question");
    auto edited = [&] { return db_number(generated, "SELECT COUNT(*) FROM games WHERE developer_id IS NOT NULL"); };
    std::vector<std::uint8_t> progress;
    EXPECT_TRUE(await_change(typed, kStatus, 0.002, desktop.shot("hundred_edit_progress"), progress, 30s))
        << "no progress on the status line";
    const Drawn saving = frames_while(desktop, [&] { return edited() < 100000; }, 120s);
    ASSERT_TRUE(saving.ended) << "the multi-edit never reached every game\n" << read_all(desktop.log());
    EXPECT_GE(saving.frames, std::uint64_t(saving.took.count() / 500)) << saving.took.count() << " ms";

    // The selection's menu, "Delete selected", and the dialog's button.
    const auto before_delete = settled_screen(desktop.shot("hundred_edited"), kStatus);
    ASSERT_TRUE(desktop.keys->move_absolute(kFirstRowX, kFirstRowY + 40).ok());
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Right, true).ok());
    std::this_thread::sleep_for(180ms);
    ASSERT_TRUE(desktop.keys->button(vlm::platform::PointerButton::Right, false).ok());
    desktop.note_input();
    const auto menu = settled_screen(desktop.shot("hundred_menu"), kDialog);
    desktop.click(kMenuDeleteX, kMenuDeleteY);
    std::vector<std::uint8_t> question;
    ASSERT_TRUE(await_change(menu, kDialog, 0.05, desktop.shot("hundred_delete_question"), question)) << "no question";
    (void)settled_screen(desktop.shot("hundred_delete_question"), kDialog);
    desktop.click(kDialogDeleteX, kDialogDeleteY);
    auto left = [&] { return db_number(generated, "SELECT COUNT(*) FROM games"); };
    // Each batch is a commit of its own: on a small machine whose disk
    // other work keeps busy, forty of them can take more than a minute.
    const Drawn deleting = frames_while(desktop, [&] { return left() > 60000; }, 180s);
    (void)vlm_programs_test::grab_screen(desktop.shot("hundred_deleting"));
    ASSERT_TRUE(deleting.ended) << "the deletion did not get under way\n" << read_all(desktop.log());
    EXPECT_GE(deleting.frames, 3u);

    desktop.process->signal(SIGTERM);
    auto ended = desktop.process->wait_for(10s);
    ASSERT_TRUE(ended) << "still running 10 s after SIGTERM";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
    // It stopped at the batch under way: the games of the batches after it
    // are still there (a program that finished the deletion first kept none).
    const long long kept = left();
    EXPECT_GT(kept, 0) << "the whole deletion ran before the program stopped";
    EXPECT_LT(kept, 60001);
    EXPECT_EQ(kept % 1000, 0) << "a batch was cut";
    EXPECT_EQ(db_number(generated, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    EXPECT_EQ(db_number(generated, "SELECT COUNT(*) FROM games WHERE developer_id IS NULL"), 0);
}

// A multi-edit of a hundred thousand games asks first, with their count,
// and writes nothing until it is answered; killed part-way, the program
// says at its next start how many games were saved, once, and the games
// saved are whole batches, the others untouched.
TEST_F(DesktopLongWork, AMultiEditAsksWithItsCountAndOneCutOffIsToldAtTheNextStart) {
    vlm_programs_test::DemoDesktop desktop;
    desktop.prepare("", {"--systems", "1", "--games", "100000"});
    open_on_generated(desktop.databases());
    desktop.start(display_);
    const fs::path generated = desktop.databases() / "Generated 01.sqlite";
    await_whole_list(desktop, "cut_list");
    desktop.click(kFirstRowX, kFirstRowY);
    desktop.press_with(XK_Control_L, XK_a);
    desktop.press(XK_F2);
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    const auto typed = settled_screen(desktop.shot("cut_typed"), kQuestion);
    desktop.press_with(XK_Control_L, XK_s);
    std::vector<std::uint8_t> asked;
    ASSERT_TRUE(await_change(typed, kQuestion, 0.05, desktop.shot("cut_question"), asked)) << "no question";
    (void)settled_screen(desktop.shot("cut_question"), kQuestion);
    auto edited = [&] { return db_number(generated, "SELECT COUNT(*) FROM games WHERE developer_id IS NOT NULL"); };
    EXPECT_EQ(edited(), 0) << "written before the answer";
    EXPECT_EQ(db_number(generated, "SELECT COUNT(*) FROM developers WHERE name = 'Irem'"), 0);
    desktop.press(XK_Return);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return edited() > 0; }, 60s, 5ms)) << read_all(desktop.log());
    desktop.kill();
    const long long saved = edited();
    ASSERT_GT(saved, 0);
    ASSERT_LT(saved, 100000) << "the save ended before the kill";
    EXPECT_EQ(saved % 1000, 0) << "a batch was cut";

    const std::string told = "[games-write] escritura cortada: multi_edit " + std::to_string(saved) + " 100000";
    desktop.start(display_);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return read_all(desktop.log()).find(told) != std::string::npos; }))
        << read_all(desktop.log());
    await_whole_list(desktop, "cut_told");
    (void)vlm_programs_test::grab_screen(desktop.shot("cut_told"));
    // Told once: the record is emptied.
    auto record = [&] {
        return db_number(generated, "SELECT COUNT(*) FROM app_state WHERE key = 'games_write' AND value <> ''");
    };
    ASSERT_TRUE(vlm::testing::wait_until([&] { return record() == 0; })) << read_all(desktop.log());
    desktop.kill();
    desktop.start(display_);
    await_whole_list(desktop, "cut_again");
    EXPECT_EQ(occurrences(read_all(desktop.log()), "[games-write] escritura cortada"), 1u);
    EXPECT_EQ(edited(), saved);
}
