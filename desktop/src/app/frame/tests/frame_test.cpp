// The main window's frame against a recording GUI: stage order, repaint
// requests, key guards, kiosk watch, close requests, autosave, the Escape
// block and the Tab focus cycle.
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/windows/pickers.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/testing/frame_fixture.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;
using namespace std::chrono_literals;

// A game that is still running: its process lives until the state drops it.
void start_game(DesktopApp& a) {
    vlm::ProcessOptions sleeper;
    // Sixty seconds is far longer than a test here takes, so the game does not end by itself while
    // a frame is being checked.
    sleeper.argv = {"sleep", "60"};
    sleeper.out = vlm::Stdio::discard;
    sleeper.err = vlm::Stdio::discard;
    if (auto p = vlm::Process::spawn(sleeper)) a.launched_process = std::move(*p);
    a.game_running = true;
}

// Adds two helpers to the shared fixture: an input that holds nothing but a close request, and a
// check on the GUI's recorded calls.
struct Frame : testing::FrameFixture {
    static ui::FrameInput close_request() {
        ui::FrameInput in;
        push_close_request(in);
        return in;
    }
    // Hosted windows are recorded as "window:" plus their id, so matching the prefix finds one
    // without naming it.
    bool drew_window() const {
        return std::any_of(gui.calls.begin(), gui.calls.end(), [](auto& c) { return c.starts_with("window:"); });
    }
};

TEST_F(Frame, FirstFrameRevealsAndMeasuresAndTheIntroEndsEveryFrameAtItsOwnStage) {
    app.intro_playing = true;
    app.preview_player = std::make_unique<video::FfmpegPlayer>(std::filesystem::temp_directory_path());
    int intro_frames = 0;
    // The callback returns true while the intro goes on: calls 1 and 2 keep it playing, call 3
    // ends it. The panels therefore first appear on the fourth run.
    app.services.intro_frame = [&](DesktopApp&, ui::FrameGui&) { return ++intro_frames < 3; };
    app.show_about = true;  // opened by the menu during the intro
    run();
    EXPECT_TRUE(gui.called("show"));
    EXPECT_TRUE(app.screen_measured);
    EXPECT_EQ(app.focus_region, 4);
    EXPECT_TRUE(app.joystick_workers[0].has_value()) << "workers start even while the intro plays";
    EXPECT_FALSE(gui.called("panels"));
    EXPECT_FALSE(drew_window());
    // While the intro plays, each frame asks for the next one 40 ms later; an idle window would
    // otherwise stop drawing.
    EXPECT_EQ(gui.repaint.earliest(), 40ms);

    run();
    run();  // the intro ends on this frame, which ends at once too
    EXPECT_FALSE(app.intro_playing);
    // The frame that ends the intro draws no panels, so it asks for another frame at once to show
    // them.
    EXPECT_EQ(gui.repaint.earliest(), 0ms);
    EXPECT_FALSE(gui.called("panels"));
    run();
    EXPECT_TRUE(gui.called("panels"));
    EXPECT_TRUE(gui.called("window:about"));
}

TEST_F(Frame, AWindowOpenedByAPanelIsDrawnFromTheNextFrameOverTheBackdrop) {
    settle();
    // Stands in for a panel that opens a window while it is drawn. Windows are hosted before the
    // panels, so a flag set here comes too late for the current frame and takes effect on the
    // next.
    app.services.list = [](DesktopApp& a, const ui::UiTexts&) { a.show_statistics = true; };
    // The hosting is what is looked at: the window's own content is left out.
    static const WindowBody kNothing = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    app.services.window_body = [](std::string_view) { return &kNothing; };
    gui.run_bodies = true;
    run();
    EXPECT_FALSE(gui.called("window:statistics"));
    EXPECT_FALSE(gui.called("backdrop"));
    EXPECT_FALSE(gui.panels_blocked);
    run();
    ASSERT_TRUE(gui.called("window:statistics"));
    // The recorded order is backdrop, window, panels. Moving the panels ahead of the windows would
    // let them act before the frame knows that a window blocks them.
    EXPECT_LT(gui.index_of("backdrop"), gui.index_of("window:statistics"));
    EXPECT_LT(gui.index_of("window:statistics"), gui.index_of("panels"));
    EXPECT_TRUE(gui.panels_blocked);
    // The guard holds the number of the frame that hosted a window, so it counts for that frame
    // and needs no reset afterwards.
    EXPECT_EQ(app.modal_guard_frame, gui.frame);
}

TEST_F(Frame, EscapeClosesAHostedWindowAndTheCloseButtonToo) {
    settle();
    app.show_about = true;
    run(key("Escape"));
    EXPECT_FALSE(app.show_about);
    // Escape is handled before hosting, so the window is not drawn one last time on the frame that
    // closes it.
    EXPECT_FALSE(gui.called("window:about"));
    // This window has no show flag: it is open while the target holds an id, and closing it means
    // emptying the optional.
    app.rename_game_target = 7;
    run();
    EXPECT_TRUE(gui.called("window:rename_game"));
    // The frame is driven by hand instead of through run(), so that close_clicked can be set after
    // next_frame() and before update().
    gui.next_frame();
    gui.frame -= 1;
    gui.close_clicked = {"rename_game"};
    ui::FrameInput none;
    app.update(none, gui, clock);
    EXPECT_FALSE(app.rename_game_target);

    // The Repair window answers Escape, unless a repair runs.
    app.show_repair_database = true;
    // The same key is sent under both states: while the status is RepairRunning the window must
    // stay, and once it is RepairIdle the next Escape closes it.
    app.repair_status->set(db::RepairRunning{});
    run(key("Escape"));
    EXPECT_TRUE(app.show_repair_database);
    app.repair_status->set(db::RepairIdle{});
    run(key("Escape"));
    EXPECT_FALSE(app.show_repair_database);
}

TEST_F(Frame, RepaintRequests) {
    // Declared outside the table because the sender has to outlive the setup call. Were it
    // destroyed with the lambda, the channel would have no sender left and the job would no longer
    // count as pending.
    vlm::Sender<config::UpdateStatus> check_sender;
    struct Case {
        const char* name;
        std::function<void(DesktopApp&, RecordingGui&)> setup;
        // No value means that the frame asked for no repaint, so an idle window can rest until
        // input arrives.
        std::optional<ui::Millis> expected;
    };
    // Several reasons to repaint can hold at once and the shortest delay counts: a running game
    // asks for 500 ms and open controls for 16 ms, so the last row expects 16 ms.
    const Case cases[] = {
        {"idle", [](DesktopApp&, RecordingGui&) {}, std::nullopt},
        {"controls open", [](DesktopApp& a, RecordingGui&) { a.show_controls = true; }, 16ms},
        {"game without backglass", [](DesktopApp& a, RecordingGui&) { start_game(a); }, 500ms},
        {"game with backglass",
         [](DesktopApp& a, RecordingGui&) {
             start_game(a);
             a.show_backglass = true;
         },
         33ms},
        {"import running",
         [](DesktopApp& a, RecordingGui&) {
             // The lock is held just for this setup call; the status stays Running after it is
             // released, and the frame can then take the lock itself.
             db::ImportLock lock(*a.import_state);
             lock.status() = db::ImportRunning{};
         },
         0ms},
        {"kiosk lost full screen", [](DesktopApp& a, RecordingGui&) { a.config.kiosk_mode = true; }, 0ms},
        {"job pending",
         [&](DesktopApp& a, RecordingGui&) {
             auto [tx, rx] = vlm::unbounded_channel<config::UpdateStatus>();
             check_sender = std::move(tx);  // the check still runs
             a.update_check_rx = std::move(rx);
         },
         100ms},
        {"earliest wins",
         [](DesktopApp& a, RecordingGui&) {
             start_game(a);
             a.show_controls = true;
         },
         16ms},
    };
    for (const auto& c : cases) {
        DesktopApp fresh;
        fresh.services.start_pad_worker = app.services.start_pad_worker;
        RecordingGui g;
        // Six frames take the new app past the startup key guard, which asks for a repaint every
        // 100 ms during the first five and would hide the delays expected here.
        for (int i = 0; i < 6; ++i) {
            ui::FrameInput none;
            fresh.update(none, g, clock);
            ++g.frame;
        }
        c.setup(fresh, g);
        // Requests from the warm-up frames must be gone before the measured one, or the idle row
        // could not expect none.
        g.next_frame();
        ui::FrameInput none;
        fresh.update(none, g, clock);
        EXPECT_EQ(g.repaint.earliest(), c.expected) << c.name;
    }
}

TEST_F(Frame, StartupKeyGuardHoldsKeysUntilFrameFiveAndWhileAKeyIsHeld) {
    // Frames 0 to 4 fall under the guard even with no key held, so a press left over from
    // launching the program cannot trigger anything.
    for (int frame = 0; frame < 5; ++frame) {
        run(key("F5"));
        EXPECT_FALSE(passed("F5")) << "frame " << frame;
        // An idle window draws no frame unless asked: the guard asks.
        EXPECT_EQ(gui.repaint.earliest(), 100ms) << "frame " << frame;
    }
    // Five frames have passed by now, yet the guard stays until a frame finds no key held. Both
    // conditions are needed before startup_key_guard_done is set.
    gui.held = 1;  // a key held from launch
    run(key("F5"));
    run(key("F5"));
    EXPECT_FALSE(passed("F5"));
    EXPECT_FALSE(app.startup_key_guard_done);
    gui.held = 0;
    run(key("F5"));
    EXPECT_TRUE(passed("F5"));
    EXPECT_TRUE(app.startup_key_guard_done);
}

TEST_F(Frame, PostIntroGuardPurgesKeysHeldThroughTheIntro) {
    settle();
    // Clearing the flag brings the second guard back without playing an intro. It has no minimum
    // number of frames: it ends on the first frame with no key held, and that frame's Enter
    // already passes.
    app.post_intro_keys_cleared = false;  // the intro just ended
    gui.held = 1;
    run(key("Enter"));
    EXPECT_FALSE(passed("Enter"));
    gui.held = 0;
    run(key("Enter"));
    EXPECT_TRUE(passed("Enter"));
    EXPECT_TRUE(app.post_intro_keys_cleared);
}

TEST_F(Frame, KioskWatchRestoresFullScreen) {
    app.config.kiosk_mode = true;
    settle();
    // The app still wants kiosk mode while the window has lost full screen. One frame asks for it
    // back and for an immediate repaint; the next finds it restored and must not ask again.
    gui.fullscreen = false;  // left by the system's window keys
    run();
    EXPECT_TRUE(gui.called("fullscreen"));
    EXPECT_EQ(gui.repaint.earliest(), 0ms);
    run();
    EXPECT_FALSE(gui.called("fullscreen"));
}

TEST_F(Frame, CloseRequests) {
    struct Case {
        const char* name;
        std::function<void(DesktopApp&)> setup;
        // The two results are separate: a request can be refused without a question, as when it
        // merely closes an open window or when an import is running.
        bool cancelled;
        bool dialog_after;
    };
    // An open window absorbs the request: it is closed and the program stays, with the question
    // added if confirm_exit is on. With nothing open, confirm_exit decides alone, unless the exit
    // was already confirmed.
    const Case cases[] = {
        {"nothing open, no confirmation", [](DesktopApp&) {}, false, false},
        {"confirmation asked", [](DesktopApp& a) { a.config.confirm_exit = true; }, true, true},
        {"confirmed already",
         [](DesktopApp& a) {
             a.config.confirm_exit = true;
             a.exit_confirmed = true;
         },
         false, false},
        {"dialog already open", [](DesktopApp& a) { a.exit_dialog_open = true; }, true, true},
        {"window open, no confirmation", [](DesktopApp& a) { a.show_settings = true; }, true, false},
        {"window open, confirmation",
         [](DesktopApp& a) {
             a.show_settings = true;
             a.config.confirm_exit = true;
         },
         true, true},
        {"scraper settings open",
         [](DesktopApp& a) {
             a.show_scraper_settings = true;
             a.config.confirm_exit = true;
         },
         true, true},
        {"import running",
         [](DesktopApp& a) {
             db::ImportLock lock(*a.import_state);
             lock.status() = db::ImportRunning{};
         },
         true, false},
    };
    for (const auto& c : cases) {
        DesktopApp a;
        a.services.start_pad_worker = app.services.start_pad_worker;
        // Turned off before setup() so that a row gets the confirmation only by asking for it.
        a.config.confirm_exit = false;
        RecordingGui g;
        c.setup(a);
        ui::FrameInput in;
        push_close_request(in);
        // This is the new app's first frame, so the startup key guard is still active; it holds
        // keys back but not close requests.
        a.update(in, g, clock);
        EXPECT_EQ(g.close_cancelled, c.cancelled) << c.name;
        EXPECT_EQ(a.exit_dialog_open, c.dialog_after) << c.name;
        EXPECT_FALSE(a.show_settings || a.show_scraper_settings) << c.name << ": windows closed";
    }
}

// A close request while the intro plays is answered as at any other time:
// with `confirm_exit` the intro gives way to the question; without it the
// program closes.
TEST_F(Frame, ACloseRequestDuringTheIntroAsksWhenTheConfigurationSaysSo) {
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirm_exit on" : "confirm_exit off");
        DesktopApp a;
        a.services.start_pad_worker = app.services.start_pad_worker;
        a.config.confirm_exit = confirm;
        a.intro_playing = true;
        a.preview_player = std::make_unique<video::FfmpegPlayer>(std::filesystem::temp_directory_path());
        // Returning true means the intro would not end by itself, so intro_playing can turn false
        // here only through the close request.
        a.services.intro_frame = [](DesktopApp&, ui::FrameGui&) { return true; };  // plays on
        RecordingGui g;
        ui::FrameInput in;
        push_close_request(in);
        a.update(in, g, clock);
        EXPECT_EQ(g.close_cancelled, confirm);
        EXPECT_EQ(a.exit_dialog_open, confirm);
        EXPECT_FALSE(a.intro_playing) << "the intro ends with the request";
        // Without the confirmation the request goes through and there is no question to look for
        // on a later frame.
        if (!confirm) continue;
        g.next_frame();
        ui::FrameInput none;
        a.update(none, g, clock);
        EXPECT_TRUE(g.called("window:exit_confirm")) << "the question shows on the next frame";
    }
}

// With the editor open the exit question says an edit is unsaved: Enter
// and "Save & quit" save it first (a refused save keeps the program and
// the edit), "Quit without saving" leaves it, Cancel keeps it. A close
// request asks even with `confirm_exit` off.
TEST_F(Frame, TheExitQuestionOffersToSaveAnOpenEdit) {
    struct Case {
        const char* name;
        ExitAnswer answer;
        // False stands for a refused save: the stub then leaves the editor open, as a save that
        // could not be written would.
        bool save_works;
        int saves;
        bool confirmed, editing;
    };
    // Enter and the save button share one path, which confirms the exit after a successful save.
    // Confirm skips the save, while Cancel and Escape drop the question and leave the edit as it
    // was.
    const Case cases[] = {
        {"Enter saves, then quits", {.enter = true}, true, 1, true, false},
        {"Save & quit", {.save = true}, true, 1, true, false},
        {"a refused save keeps the edit and the program", {.save = true}, false, 1, false, true},
        {"Quit without saving", {.confirm = true}, true, 0, true, false},
        {"Cancel", {.cancel = true}, true, 0, false, true},
        {"Escape", {.escape = true}, true, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopApp a;
        a.config.confirm_exit = false;
        a.detail_editing = a.select_guard = true;
        a.edit_form.developer = "typed";
        int saves = 0;
        // The service returns nothing, so the one sign of success is that the editor has been
        // left. answer_exit_dialog() must look at that before it confirms the exit.
        a.services.save_game_edits = [&](DesktopApp& b) {
            ++saves;
            EXPECT_EQ(b.edit_form.developer, "typed");
            if (c.save_works) leave_editor(b);
        };
        EXPECT_TRUE(asks_before_exit(a)) << "an open edit asks whatever confirm_exit says";
        a.exit_dialog_open = true;
        RecordingGui g;
        answer_exit_dialog(a, g, c.answer);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(a.exit_confirmed, c.confirmed);
        // The window is asked to close exactly when the exit is confirmed; a refused save must do
        // neither.
        EXPECT_EQ(g.called("close"), c.confirmed);
        EXPECT_EQ(editor_open(a), c.editing);
        EXPECT_FALSE(a.exit_dialog_open);
        if (c.editing) {
            EXPECT_EQ(a.edit_form.developer, "typed");
        }
    }
    DesktopApp plain;
    plain.config.confirm_exit = false;
    EXPECT_FALSE(asks_before_exit(plain));
    plain.detail_editing = true;
    // A confirmation outranks an open edit. If it did not, the close request that follows the
    // answer would bring the question up again.
    plain.exit_confirmed = true;  // a self-update's end, or a confirmed exit
    EXPECT_FALSE(asks_before_exit(plain));
}

TEST_F(Frame, ACloseRequestWithAnOpenEditShowsTheUnsavedLineAndThreeButtons) {
    app.config.confirm_exit = false;
    settle();
    app.detail_editing = app.select_guard = true;
    run(close_request());
    EXPECT_TRUE(gui.close_cancelled);
    ASSERT_TRUE(app.exit_dialog_open);
    // The request sets the dialog's flag, and the window itself is looked for on the following
    // frame.
    run();
    ASSERT_TRUE(gui.called("window:exit_confirm"));
    EXPECT_GE(gui.hosted["exit_confirm"].box_height, 160) << "room for the unsaved line";
}

TEST_F(Frame, ConfirmedExitGoesAheadAfterScraperSettingsWereOpen) {
    app.config.confirm_exit = true;
    settle();
    app.show_scraper_settings = true;
    // The first request closes the scraper settings and opens the question. The second finds the
    // question open and is refused as well, so repeated requests cannot slip past it; only
    // exit_confirmed lets the third through.
    run(close_request());
    ASSERT_TRUE(app.exit_dialog_open);
    run(close_request());
    EXPECT_TRUE(gui.close_cancelled) << "the confirmation stays";
    // The user confirms.
    app.exit_confirmed = true;
    app.exit_dialog_open = false;
    run(close_request());
    EXPECT_FALSE(gui.close_cancelled);
}

TEST_F(Frame, AStatusMessageGoesOnTheNextClickOnly) {
    settle();
    app.status_message = "Done";
    // A key press and a pointer move come first to show that neither clears the message; it goes
    // with the button press and release sent below.
    run(key("A"));
    ui::FrameInput move;
    push_pointer_move(move, 10, 10);
    run(std::move(move));
    EXPECT_EQ(app.status_message, "Done");
    ui::FrameInput click;
    push_pointer_button(click, 1, true, 10, 10);
    push_pointer_button(click, 1, false, 10, 10);
    run(std::move(click));
    EXPECT_TRUE(app.status_message.empty());
}

TEST_F(Frame, AutosaveWritesAtMostEveryFiveSeconds) {
    std::vector<Clock::time_point> saves;
    // The stub does what the interval relies on: it clears the dirty flag and stamps
    // config_saved_at, from which the next five seconds are counted.
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        saves.push_back(clock.now());
        a.config_dirty = false;
        a.config_saved_at = clock.now();
    };
    app.config_saved_at = clock.now();
    settle();
    // Sixty one-second steps with a change in each allow at most 60 / 5 = 12 writes. The lower
    // bound of 10 shows that constant changes do not keep putting the write off.
    for (int second = 0; second < 60; ++second) {
        app.config_dirty = true;  // a setting changed
        clock.advance(1s);
        run();
    }
    ASSERT_GE(saves.size(), 10u);
    EXPECT_LE(saves.size(), 12u);
    for (std::size_t i = 1; i < saves.size(); ++i) EXPECT_GE(saves[i] - saves[i - 1], 5s);
}

// A window left alone draws no frames, so a change waiting for its
// interval asks for the frame that writes it.
TEST_F(Frame, AWaitingChangeAsksForTheFrameThatWritesIt) {
    int saves = 0;
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        ++saves;
        a.config_dirty = false;
        a.config_saved_at = clock.now();
    };
    app.config_saved_at = clock.now();
    settle();
    app.config_dirty = true;
    clock.advance(2s);
    // Drops what the settling frames asked for, so the delay read below comes from this frame
    // alone.
    gui.repaint = {};
    run();
    EXPECT_EQ(saves, 0);
    // Two of the five seconds have passed, so the frame must ask for one 5 - 2 = 3 seconds later,
    // just when the write falls due.
    EXPECT_EQ(gui.repaint.earliest(), std::optional<ui::Millis>(3000ms)) << "no frame asked for the write";
    clock.advance(3s);
    run();
    EXPECT_EQ(saves, 1);
}

TEST_F(Frame, AFailedConfigurationWriteIsTriedAgainFiveSecondsLater) {
    db::testing::TempDir dir;
    // A regular file used as the program folder makes the write fail, since no path can exist
    // below a file. Pointing program_dir at the real folder later lets the same change be saved.
    std::ofstream(dir.path() / "a-file") << "";
    app.program_dir = dir.path() / "a-file";  // nothing can be written below it
    // Calls the real save function rather than a stub, because the test is about what it leaves
    // behind when it fails.
    app.services.save_config_if_dirty = [](DesktopApp& a) { save_config_if_dirty(a); };
    app.config_saved_at = clock.now();
    settle();
    app.config_dirty = true;
    clock.advance(5s);
    run();
    EXPECT_TRUE(app.config_dirty);
    EXPECT_FALSE(app.status_message.empty());
    app.program_dir = dir.path();
    // A failed try restarts the interval as a successful one does. After 4 s nothing is tried
    // although the folder now works; the further second makes it 5 and the write succeeds.
    clock.advance(4s);
    run();
    EXPECT_TRUE(app.config_dirty) << "the next try waits five seconds";
    clock.advance(1s);
    run();
    EXPECT_FALSE(app.config_dirty);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "velmora.json"));
}

TEST_F(Frame, EscapeIsSwallowedUntilTheBlockEnds) {
    settle();
    // The block lasts until a point in time, not for one press. Three seconds later it has run
    // out, and the frame that notices this lets Escape through and empties the field.
    app.escape_block_until = clock.now() + 2s;
    run(key("Escape"));
    EXPECT_FALSE(passed("Escape"));
    clock.advance(3s);
    run(key("Escape"));
    EXPECT_TRUE(passed("Escape"));
    EXPECT_FALSE(app.escape_block_until);
}

TEST_F(Frame, KeyboardIsSwallowedWhileImporting) {
    settle();
    {
        // The inner scope releases the lock before the frame runs, since the frame needs the
        // import status itself.
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportRunning{};
    }
    ui::FrameInput in = key("F5");
    // The key and the close request share one input, so a single frame must swallow the key,
    // refuse the request and still open no exit question.
    push_close_request(in);
    run(std::move(in));
    EXPECT_FALSE(passed("F5"));
    EXPECT_TRUE(gui.close_cancelled);
    EXPECT_FALSE(app.exit_dialog_open);
}

TEST_F(Frame, ImportWindowTakesItsKeysAndDropsBeforeItIsDrawn) {
    settle();
    app.show_import_databases = true;
    ui::FrameInput ctrl4;
    // Ctrl+4 selects the HyperSpin page. The window handles it before the toolkit gets the input,
    // so the digit cannot also land in a text field.
    push_key(ctrl4, "Num4", true, false, {}, KMOD_LCTRL);
    run(std::move(ctrl4));
    EXPECT_EQ(app.import_window.page, ImportPage::HyperSpin);
    EXPECT_FALSE(passed("Num4"));  // the toolkit never saw it

    ui::FrameInput drops;
    // The upper-case extension is accepted and the text file is ignored. Accepted drops go to the
    // list of the page that is open, which the shortcut above has set.
    push_drop(drops, "/hs/Main Menu.XML");
    push_drop(drops, "/hs/notes.txt");
    run(std::move(drops));
    EXPECT_EQ(app.import_window.list(ImportPage::HyperSpin), std::vector<std::string>{"/hs/Main Menu.XML"});
    EXPECT_TRUE(gui.called("window:import_databases"));

    run(key("Escape"));
    EXPECT_FALSE(app.show_import_databases);
    // Closing resets the window's state as well as its flag, so opening it again starts with no
    // page and an empty list.
    EXPECT_EQ(app.import_window.page, std::nullopt);
    EXPECT_TRUE(app.import_window.list(ImportPage::HyperSpin).empty());

    // A close request closes it like Escape: the page is left.
    app.show_import_databases = true;
    app.import_window.page = ImportPage::LaunchBox;
    app.import_window.list(ImportPage::LaunchBox) = {"/lb/a.xml"};
    // Runs the close function registered for this window directly. It must do the same clean-up as
    // Escape, not just clear the show flag.
    for (const auto& entry : hosted_windows())
        if (entry.window.id == "import_databases") entry.close(app);
    EXPECT_EQ(app.import_window.page, std::nullopt);
    EXPECT_TRUE(app.import_window.list(ImportPage::LaunchBox).empty());
}

TEST_F(Frame, RepairPickerAnswersOnceAndEscapeWaitsForItsDialog) {
    settle();
    auto dialogs = std::make_shared<vlm::platform::FakeFileDialogs>();
    app.services.file_dialogs = dialogs;
    app.services.wake_frame = [] {};
    app.program_dir = "/opt/vlm";
    // Starting the picker again replaces the receiver, so the app waits for one answer even though
    // two dialogs may have been requested.
    spawn_repair_db_picker(app, clock.now());
    spawn_repair_db_picker(app, clock.now());  // the second replaces the first
    ASSERT_TRUE(app.repair_db_pick_rx);
    // The wait is limited to ten seconds, so a picker that gives no answer fails the test instead
    // of hanging it.
    auto answer = app.repair_db_pick_rx->recv_for(10s);
    ASSERT_EQ(answer.status, vlm::OneshotStatus::value);
    // There are two levels: the channel did deliver a value, and that value is an empty choice. A
    // cancelled dialog thus differs from one still open.
    EXPECT_EQ(*answer.value, std::nullopt);  // cancelled: one empty answer
    for (const auto& request : dialogs->taken()) {
        EXPECT_EQ(request.start_folder, std::filesystem::path("/opt/vlm/Databases"));
        EXPECT_EQ(request.title, "Choose database to repair");
    }

    run(key("Escape"));
    EXPECT_FALSE(passed("Escape"));
    // The first Escape belongs to the dialog and is swallowed. 401 ms later the guard has run out,
    // and the frame that lets the key through also clears dialog_guard_until.
    clock.advance(401ms);
    run(key("Escape"));
    EXPECT_TRUE(passed("Escape"));
    EXPECT_FALSE(app.dialog_guard_until);
}

TEST_F(Frame, InKioskModeEscapeAsksEscapeCancelsAndEnterConfirms) {
    settle();
    app.config.kiosk_mode = true;
    // The exit key and the dialog's cancel key are the same here, so one press could open the
    // question and cancel it within a single frame; the first check rules that out.
    app.config.keys.exit = "Escape";
    run(key("Escape"));
    EXPECT_TRUE(app.exit_dialog_open) << "the Escape that asked is not the answer";
    EXPECT_TRUE(gui.called("window:exit_confirm"));
    run(key("Escape"));
    EXPECT_FALSE(app.exit_dialog_open);
    EXPECT_FALSE(app.exit_confirmed);
    // The question is opened again because the Escape before it cancelled the first one; Enter
    // then has something to confirm.
    run(key("Escape"));
    ASSERT_TRUE(app.exit_dialog_open);
    run(key("Enter"));
    EXPECT_FALSE(app.exit_dialog_open);
    EXPECT_TRUE(app.exit_confirmed);
}

TEST_F(Frame, NoPanelSeesAKeyADialogHadWhenTheFrameBegan) {
    settle();
    std::vector<std::string> panel_saw;
    // The list service runs as part of the panels, so it records which presses are still in the
    // frame's input by the time they are drawn.
    app.services.list = [&](DesktopApp& a, const ui::UiTexts&) {
        for (const auto& e : a.frame_input->events())
            if (e.kind == ui::InputEvent::Kind::Key && e.pressed) panel_saw.push_back(e.key);
    };
    // Enter at the exit question confirms it and reaches no panel.
    app.exit_dialog_open = true;
    run(key("Enter"));
    EXPECT_TRUE(app.exit_confirmed);
    EXPECT_TRUE(panel_saw.empty());
    app.exit_confirmed = false;

    // A dialog that closes on Enter (as a field's Enter adds a game) spends it.
    static const WindowBody kClosesOnEnter = [](DesktopApp& a, const ui::UiTexts&, bool& open) {
        // The body closes the window in the very frame that brought the Enter, before the panels
        // run. Whether the panels get keys must therefore depend on what was open when the frame
        // began, not on what is open now.
        if (a.frame_input && a.frame_input->has_key_press("Enter")) open = false;
    };
    app.services.window_body = [](std::string_view) { return &kClosesOnEnter; };
    gui.run_bodies = true;
    app.show_add_game = true;
    run(key("Enter"));
    EXPECT_FALSE(app.show_add_game);
    // GoogleTest evaluates the streamed text only when the check fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(panel_saw.empty()) << panel_saw.front();
    run(key("Enter"));
    EXPECT_EQ(panel_saw, std::vector<std::string>{"Enter"}) << "with no dialog the panels have the keys";
}

TEST(FocusCycle, NextRegion) {
    // The cycle steps over 3, 5 and 6: from 2 it goes to 4, and from 4, 5 or 6 to 7. From 20
    // upward it wraps to 0, so an out-of-range value also finds its way back.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {4, 7}, {5, 7}, {6, 7},
                                         {7, 8}, {8, 9}, {9, 10}, {19, 20}, {20, 0}, {21, 0}, {200, 0}};
    for (auto [from, to] : cases) EXPECT_EQ(next_focus_region(from), to) << from;
}

TEST_F(Frame, TabCyclesRegionsAndMovesThePaneFocus) {
    settle();
    app.focus_region = 0;
    app.systems_focused = false;
    app.games_focused = false;
    std::vector<int> visited;
    // Five presses from region 0 give 1, 2, 4, 7 and 8. The pane flags follow: region 1 clears
    // both, region 4 focuses the games, and at the end region 8 has the systems.
    for (int i = 0; i < 5; ++i) {
        run(key("Tab"));
        EXPECT_FALSE(passed("Tab")) << "the toolkit never sees Tab";
        visited.push_back(app.focus_region);
        if (app.focus_region == 1) {
            EXPECT_FALSE(app.games_focused || app.systems_focused);
        }
        if (app.focus_region == 4) {
            EXPECT_TRUE(app.games_focused && !app.systems_focused);
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 4, 7, 8}));
    EXPECT_TRUE(app.systems_focused && !app.games_focused);
    EXPECT_TRUE(gui.called("unfocus"));
    app.focus_region = 20;
    run(key("Tab"));
    EXPECT_EQ(app.focus_region, 0);
    EXPECT_EQ(gui.repaint.earliest(), 0ms) << "wrapping asks for a repaint";
}

TEST_F(Frame, TabIsLeftToTheToolkitWhileAGameRunsOrAWindowIsOpen) {
    settle();
    // Each entry turns its state on and off again, so the second is tested without the first. For
    // the game, dropping launched_process ends the process that start_game() began.
    const std::function<void(DesktopApp&, bool)> states[] = {
        [](DesktopApp& a, bool on) {
            if (on) {
                start_game(a);
            } else {
                a.game_running = false;
                a.launched_process.reset();
            }
        },
        [](DesktopApp& a, bool on) { a.show_settings = on; },
    };
    for (const auto& set : states) {
        app.focus_region = 0;
        set(app, true);
        run(key("Tab"));
        EXPECT_TRUE(passed("Tab"));
        // Checked beside the region because the frame must not note the press for later either;
        // the toolkit alone gets it.
        EXPECT_FALSE(app.tab_pressed);
        EXPECT_EQ(app.focus_region, 0);
        set(app, false);
    }
    // The exit confirmation keeps every key but Escape and Enter from the
    // frame, Tab included.
    app.exit_dialog_open = true;
    // Here the key reaches neither side: the toolkit does not see it and the focus region stays
    // where it was.
    run(key("Tab"));
    EXPECT_FALSE(passed("Tab"));
    EXPECT_EQ(app.focus_region, 0);
}

}  // namespace
}  // namespace vlm_desktop::app
