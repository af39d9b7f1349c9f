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
#include "tests/programs/desktop_fixture.h"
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
using vlm_programs_test::await_change;
using vlm_programs_test::Box;
using vlm_programs_test::box_change;
using vlm_programs_test::grab_screen;
using vlm_programs_test::settled_screen;
// The demo folder with a copy of the desktop, its log on, and the desktop
// started in it.
using EditedDesktop = vlm_programs_test::DemoDesktop;

namespace {

struct DesktopEdit : vlm_testing::PrivateXServer {
    DesktopEdit() { screen_ = "1280x1024x24"; }
};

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

}  // namespace

namespace {

// Where the demo's desktop draws what these tests touch, on 1280 x 1024.
constexpr int kDeveloperX = 502, kDeveloperY = 868;       // the editor's Developer field
constexpr int kPinballX = 838, kPinballY = 491;           // "Pinball Tables" in the systems list
constexpr Box kCentre{440, 400, 840, 620};               // where the questions stand
constexpr Box kGames{0, 30, 760, 300};                   // the first rows of the game list
constexpr Box kDeveloperField{372, 860, 632, 876};
constexpr Box kDeveloperText{374, 862, 430, 874};         // where "Namco" stands in it
// The buttons of "You have unsaved changes".
constexpr int kQuestionButtonsY = 561, kCancelX = 731;
constexpr int kNewGameX = 708, kNewGameY = 12;             // the "+" beside the search field
constexpr Box kEditorButtons{860, 815, 1000, 840};        // the editor's Cancel and Save
constexpr Box kDetail{0, 790, 1280, 940};
// "Save & quit" of the exit question with an unsaved edit.
constexpr int kExitButtonsY = 547, kSaveQuitX = 469;

// "Save & quit" of the exit question the desktop shows: it ends, with
// code 0.
void save_and_quit(EditedDesktop& desktop) {
    ASSERT_TRUE(desktop.process->running()) << "the program ended without asking";
    desktop.click(kSaveQuitX, kExitButtonsY);
    auto ended = desktop.process->wait_for(20s);
    ASSERT_TRUE(ended) << "Save & quit did not end the program";
    EXPECT_EQ(ended->code, 0) << desktop.process->stderr_text();
    desktop.process.reset();
}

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
    std::vector<std::uint8_t> seen = settled_screen(desktop.shot("edit_open"), kGames), now;
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Namco");
    ASSERT_TRUE(await_change(seen, kDeveloperText, 0.05, desktop.shot("edit_typed"), now)) << "the typed text is not shown";
    seen = settled_screen(desktop.shot("edit_typed"), kCentre);

    desktop.click(kPinballX, kPinballY);
    ASSERT_TRUE(await_change(seen, kCentre, 0.05, desktop.shot("edit_system_question"), now))
        << "no question on the system click\n" << read_all(desktop.log());
    (void)settled_screen(desktop.shot("edit_system_question"), kCentre);
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "<none>") << "nothing is written unasked";

    // Cancel: the question goes, the same games and the typed text stay.
    desktop.click(kCancelX, kQuestionButtonsY);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(await_change(now, kCentre, 0.05, desktop.shot("edit_cancelled"), back)) << "Cancel did not close it";
    back = settled_screen(desktop.shot("edit_cancelled"), kCentre);
    EXPECT_LT(box_change(seen, back, kGames), 0.01) << "another system's games are shown";
    EXPECT_LT(box_change(seen, back, kDeveloperField), 0.01) << "the typed text is gone";

    // A close request asks, and says the edit is unsaved.
    ASSERT_TRUE(request_close()) << "no Velmora window";
    ASSERT_TRUE(await_change(back, kCentre, 0.05, desktop.shot("edit_exit_question"), now))
        << "the close request did not ask";
    now = settled_screen(desktop.shot("edit_exit_question"), kCentre);
    save_and_quit(desktop);
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "Namco") << read_all(desktop.log());
}

// A multi-edit's unsaved-changes question: its count line puts the buttons
// lower than a single game's.
constexpr int kArcadeX = 838, kArcadeY = 447;             // "Arcade Classics" in the systems list
constexpr int kRowX = 200, kFirstRowY = 36, kSecondRowY = 54;  // rows of the pinball text list
constexpr int kMultiQuestionButtonsY = 604, kSaveSwitchX = 620;
constexpr int kExitCancelX = 809;
constexpr Box kExitMessage{380, 476, 900, 496};            // the exit question's line on the edit

long long games_by(const fs::path& database, std::string_view developer) {
    return vlm_programs_test::db_number(database, "SELECT COUNT(*) FROM games g JOIN developers d ON d.id = "
                                                  "g.developer_id WHERE d.name = '" + std::string(developer) + "'");
}

// A multi-edit left by a system click or a close request is saved from the
// question that comes: each question names how many games the save writes
// to, and its save button writes the edit to every one of them. (The
// pinball tables show as a text list, where rows are marked; the arcade's
// artwork grid marks none.)
TEST_F(DesktopEdit, AMultiEditSavedFromTheUnsavedAndExitQuestionsNamesItsCountAndReachesEveryGame) {
    EditedDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    const fs::path pinball = desktop.databases() / "Pinball Tables.sqlite";
    const long long tables = vlm_programs_test::db_number(pinball, "SELECT COUNT(*) FROM games");
    ASSERT_EQ(tables, 3);
    ASSERT_EQ(games_by(pinball, "Namco"), 0);
    std::vector<std::uint8_t> seen = settled_screen(desktop.shot("multi_start"), kGames), now;
    desktop.click(kPinballX, kPinballY);
    ASSERT_TRUE(await_change(seen, kGames, 0.05, desktop.shot("multi_pinball"), now)) << "no pinball list";

    // Two rows marked, "Namco" typed into the multi-edit's Developer.
    desktop.click(kRowX, kFirstRowY);
    desktop.click_with(XK_Shift_L, kRowX, kSecondRowY);
    desktop.press(XK_F2);
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Namco");
    seen = settled_screen(desktop.shot("multi_typed"), kCentre);
    desktop.click(kArcadeX, kArcadeY);
    ASSERT_TRUE(await_change(seen, kCentre, 0.05, desktop.shot("multi_system_question"), now))
        << "no question on the system click\n" << read_all(desktop.log());
    (void)settled_screen(desktop.shot("multi_system_question"), kCentre);
    EXPECT_EQ(games_by(pinball, "Namco"), 0) << "written unasked";
    desktop.click(kSaveSwitchX, kMultiQuestionButtonsY);
    ASSERT_TRUE(vlm::testing::wait_until([&] { return games_by(pinball, "Namco") == 2; }))
        << games_by(pinball, "Namco") << " games written\n" << read_all(desktop.log());
    seen = settled_screen(desktop.shot("multi_switched"), kGames);

    // Back on the tables, a close request over an edit of one game, then
    // over one of all three: the second question's line is not the first's.
    desktop.click(kPinballX, kPinballY);
    ASSERT_TRUE(await_change(seen, kGames, 0.05, desktop.shot("multi_pinball_again"), now)) << "no pinball list";
    desktop.click(kRowX, kFirstRowY);
    desktop.press(XK_F2);
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    auto exit_question = [&](const std::string& name) {
        const auto before = settled_screen(desktop.shot(name + "_typed"), kCentre);
        EXPECT_TRUE(request_close()) << "no Velmora window";
        std::vector<std::uint8_t> asked;
        EXPECT_TRUE(await_change(before, kCentre, 0.05, desktop.shot(name), asked)) << "the close request did not ask";
        return settled_screen(desktop.shot(name), kCentre);
    };
    const auto one = exit_question("one_exit_question");
    desktop.click(kExitCancelX, kExitButtonsY);
    desktop.press(XK_Escape);  // the edit of one game dropped
    desktop.press_with(XK_Control_L, XK_a);
    desktop.press(XK_F2);
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    const auto all = exit_question("multi_exit_question");
    EXPECT_GT(box_change(one, all, kExitMessage), 0.01) << "the question on three games says what it says on one";
    save_and_quit(desktop);
    EXPECT_EQ(games_by(pinball, "Irem"), tables) << read_all(desktop.log());
    EXPECT_EQ(games_by(pinball, "Namco"), 0) << "the second save left the first one's developer";
}

// The editor "New game" opens on the added game is the one edit mode:
// Escape drops what was typed, Ctrl+S saves it (and opens no Scraper
// window).
TEST_F(DesktopEdit, TheNewGameEditorAnswersEscapeAndCtrlS) {
    EditedDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    std::vector<std::uint8_t> seen = settled_screen(desktop.shot("new_game_start"), kCentre), now;
    auto add_game = [&](std::string_view name, std::string_view shot) {
        desktop.click(kNewGameX, kNewGameY);
        ASSERT_TRUE(await_change(seen, kCentre, 0.1, desktop.shot(std::string(shot) + "_dialog"), now))
            << "no New game dialog";
        desktop.type(name);
        desktop.press(XK_Return);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (db_text(desktop.arcade(), "SELECT COUNT(*) FROM games WHERE name = '" + std::string(name) + "'") != "1" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(db_text(desktop.arcade(), "SELECT COUNT(*) FROM games WHERE name = '" + std::string(name) + "'"), "1");
        now = settled_screen(desktop.shot(std::string(shot) + "_editor"), kEditorButtons);
    };

    add_game("Moon Patrol", "new_game_escape");
    const std::vector<std::uint8_t> editing = now;
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    desktop.press(XK_Escape);
    ASSERT_TRUE(await_change(editing, kEditorButtons, 0.1, desktop.shot("new_game_escaped"), now))
        << "Escape left the editor open";
    now = settled_screen(desktop.shot("new_game_escaped"), kDetail);
    EXPECT_EQ(developer_of(desktop.arcade(), "Moon Patrol"), "<none>") << "Escape wrote the edit";

    seen = settled_screen(desktop.shot("new_game_second_start"), kCentre);
    add_game("Moon Patrol Two", "new_game_save");
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Irem");
    const std::vector<std::uint8_t> typed = settled_screen(desktop.shot("new_game_typed"), kCentre);
    desktop.press_with(XK_Control_L, XK_s);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (developer_of(desktop.arcade(), "Moon Patrol Two") != "Irem" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(developer_of(desktop.arcade(), "Moon Patrol Two"), "Irem") << read_all(desktop.log());
    now = settled_screen(desktop.shot("new_game_saved"), kCentre);
    EXPECT_LT(box_change(typed, now, kCentre), 0.02) << "Ctrl+S opened a window";
    EXPECT_GT(box_change(editing, now, kEditorButtons), 0.1) << "the editor is still open after Ctrl+S";
    desktop.kill();
}

// Another program holds the system database's write lock while an edit is
// saved with Ctrl+S: the window goes on drawing, the status line says it
// waits, and once the wait is over the user reads why nothing was saved,
// the typed text still in the editor. Once the other program lets go, the
// same Ctrl+S stores it.
TEST_F(DesktopEdit, ASaveAgainstADatabaseAnotherProgramHoldsWaitsWhileTheWindowDraws) {
    EditedDesktop desktop;
    desktop.prepare();
    desktop.start(display_);
    constexpr Box kStatus{0, 1000, 1280, 1024};
    desktop.press(XK_F2);
    std::vector<std::uint8_t> seen = settled_screen(desktop.shot("held_edit_open"), kGames), now;
    desktop.click(kDeveloperX, kDeveloperY);
    desktop.type("Namco");
    ASSERT_TRUE(await_change(seen, kDeveloperText, 0.05, desktop.shot("held_typed"), now)) << "the typed text is not shown";
    const std::vector<std::uint8_t> typed = settled_screen(desktop.shot("held_typed"), kStatus);

    // The other program: a connection of this test's process in a write
    // transaction of its own.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(desktop.arcade().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE games SET comment = comment WHERE id = 1;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);

    desktop.press_with(XK_Control_L, XK_s);
    // While the save waits, the window draws (the pointer moved to and fro
    // gives it reason to) and the status line says it waits.
    const std::uint64_t frames_before = desktop.frames->count();
    const auto waiting_since = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - waiting_since < 1500ms; ++i) {
        desktop.pointer_to(300 + (i % 2) * 200, 300 + (i % 3) * 60);
        std::this_thread::sleep_for(50ms);
    }
    const std::uint64_t drawn = desktop.frames->count() - frames_before;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waiting_since);
    const std::vector<std::uint8_t> waiting = grab_screen(desktop.shot("held_waiting"));
    // A frame at least every half second while the save waited.
    EXPECT_GE(drawn, std::uint64_t(took.count() / 500)) << took.count() << " ms";
    EXPECT_GE(drawn, 3u) << "the window stopped drawing while the save waited";
    EXPECT_GT(box_change(typed, waiting, kStatus), 0.002) << "the status line says nothing while the save waits";
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "<none>");

    // The wait is over: the reason on the status line, the text still in
    // the editor, nothing written.
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return read_all(desktop.log()).find("[edit] Error guardando juego") != std::string::npos; }, 20s, 50ms))
        << read_all(desktop.log());
    const std::vector<std::uint8_t> refused = settled_screen(desktop.shot("held_refused"), kStatus);
    EXPECT_GT(box_change(waiting, refused, kStatus), 0.002) << "the status line still says it waits";
    EXPECT_LT(box_change(typed, refused, kDeveloperField), 0.01) << "the typed text is gone";
    EXPECT_EQ(developer_of(desktop.arcade(), "Asteroid Belt"), "<none>");
    ASSERT_TRUE(desktop.process->running());

    // The other program lets go: the same save stores it.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    desktop.press_with(XK_Control_L, XK_s);
    ASSERT_TRUE(vlm::testing::wait_until(
        [&] { return developer_of(desktop.arcade(), "Asteroid Belt") == "Namco"; }, 20s, 50ms))
        << read_all(desktop.log());
    (void)settled_screen(desktop.shot("held_saved"), kDetail);
    desktop.kill();
}

// The Notes tab outside edit mode: a click on the note and letters typed
// leave it as it was, with no caret (the note takes input only in edit
// mode); with F2 the same click and letters write into it.
TEST_F(DesktopEdit, TheNotesTabTakesTypingOnlyInEditMode) {
    constexpr int kNotesTabX = 509, kNotesTabY = 828;  // "Notes" in the detail panel's tabs
    constexpr int kNoteX = 600, kNoteY = 880;          // the note's field
    constexpr Box kNote{290, 842, 990, 975};
    EditedDesktop desktop;
    desktop.prepare(R"({"vlm_intro_video_enabled": false, "language": "en"})");
    desktop.start(display_);
    desktop.click(kNotesTabX, kNotesTabY);
    desktop.pointer_to(kNoteX, kNoteY);
    desktop.press(XK_Shift_L);  // a frame drawn with the pointer over the note
    const auto shown = settled_screen(desktop.shot("notes_view"), kNote);
    desktop.click(kNoteX, kNoteY);
    desktop.type("zq");
    const auto typed = settled_screen(desktop.shot("notes_view_typed"), kNote);
    EXPECT_EQ(box_change(shown, typed, kNote), 0) << "the note changed outside edit mode";

    desktop.press(XK_F2);
    desktop.click(kNoteX, kNoteY);
    desktop.type("zqzqzq");
    const auto edited = settled_screen(desktop.shot("notes_edit_typed"), kNote);
    EXPECT_GT(box_change(shown, edited, kNote), 0.0005) << "nothing was typed in edit mode";
}
