// The hosted windows as the main frame runs them, against a recording GUI
// whose window bodies are stand-ins: the Controls family's keys and ways
// out, the scraper settings saved on the frame they change, the About and
// statistics placement, a scrape window whose system is gone, the audit
// window's Escape and close button, the image viewer under the side-art
// picker, the import's progress windows and the Restore question's Escape.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/audit.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/ui/windows/layout.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;

// Runs whole frames of a DesktopApp against a recording GUI and a fake clock, then reads the app's
// flags and the recorded calls to see which hosted windows were drawn, closed or left open. A test
// sets the state that opens a window, calls run() with or without a key, and checks the result.
// Window bodies come from a map keyed by window id, which the window_body service looks up; a test
// that wants them to act also sets gui.run_bodies. One app lives through a whole test, so what one
// step leaves behind is carried into the next.
struct HostedFrame : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    FakeClock clock;
    // std::less<> lets find() take the string_view id as it is. Map entries stay in place when
    // others are added, so a pointer handed out for one body outlives the adding of another.
    std::map<std::string, WindowBody, std::less<>> bodies;

    HostedFrame() {
        // Answers with success and a default-built Thread, so the frame goes on as if the worker
        // had started while nothing runs on the ends it was given.
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.services.side_key_pressed = [](std::string_view) { return false; };
        app.config.confirm_exit = false;
        // The Emulators window's jobs never reach the network from here.
        auto& jobs = app.emulators_window.jobs;
        // Each stub reports success but never answers: the Sender it takes by value is destroyed
        // unused.
        jobs.fetch_catalogue = [](vlm::Sender<updater::CatalogueResult>) -> vlm::Status { return {}; };
        jobs.fetch_logo = [](std::string, vlm::Sender<updater::LogoBytes>) -> vlm::Status { return {}; };
        jobs.download = [](updater::EmulatorDownloadRequest) -> vlm::Status { return {}; };
        // Looks the id up at the time of the call, so a test may add a body between two frames. An
        // id without an entry gives nullptr.
        app.services.window_body = [this](std::string_view id) -> const WindowBody* {
            auto it = bodies.find(id);
            return it == bodies.end() ? nullptr : &it->second;
        };
        // These frames already go through app.update, so the services and settings above have to
        // be in place before them.
        for (int i = 0; i < 6; ++i) run();  // past the start-up key guard
    }
    // One frame. next_frame comes first so that gui.called() afterwards speaks of this frame
    // alone, and the raw input hook sees the input before update does.
    void run(ui::FrameInput input = {}) {
        gui.next_frame();
        app.raw_input_hook(input);
        app.update(input, gui, clock);
    }
    // Holds a press without a release. Every run() gets its own input, so the same key in two runs
    // counts as two presses.
    static ui::FrameInput key(std::string_view name) {
        ui::FrameInput in;
        push_key(in, name, true);
        return in;
    }
};

// Three Escapes in a row, each with one effect: the first is bound as a key, the second closes the
// editor, the third closes Controls and stores the profile.
TEST_F(HostedFrame, ControlsEscapeStoresTheProfileButACapturedEscapeStaysInTheEditor) {
    auto dir = vlm::TempDir::create("hosted-controls");
    ASSERT_TRUE(dir);
    // controls.json is written under this folder, so it must point at the temporary one before the
    // Escape that saves.
    app.program_dir = dir->path();
    bodies["controls"] = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    bodies["binding_editor"] = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    gui.run_bodies = true;
    app.show_controls = app.show_binding_editor = true;
    // Capture is on for slot 0, so the next key lands in binding_draft.keys[0] instead of acting
    // as a command.
    app.controls_window.binding_capture = 0;
    run(key("Escape"));
    EXPECT_EQ(app.controls_window.binding_draft.keys[0], "Escape");
    EXPECT_TRUE(app.show_binding_editor);
    EXPECT_TRUE(gui.called("window:binding_editor"));
    run(key("Escape"));
    EXPECT_FALSE(app.show_binding_editor) << "no capture: Escape closes the editor";
    EXPECT_TRUE(app.show_controls) << "the same press does not reach the Controls window";
    // Changed just before the last Escape, so a "W" in the file proves that this press wrote it
    // and not an earlier one.
    app.config.keys.up = "W";
    run(key("Escape"));
    EXPECT_FALSE(app.show_controls);
    auto text = vlm::read_file(dir->path() / "controls.json");
    ASSERT_TRUE(text);
    auto saved = config::parse_controls(*text);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->keys.up, "W");
}

TEST_F(HostedFrame, ScraperSettingsAreWrittenOnTheFrameTheyChange) {
    int writes = 0;
    app.services.write_config = [&](const config::AppConfig&) {
        ++writes;
        return vlm::Status{};
    };
    bool change = false;
    bodies["scraper_settings"] = [&](DesktopApp& a, const ui::UiTexts&, bool&) {
        // Once `change` is set, this assigns the same list on every frame. The third frame
        // therefore shows that a write follows from a different value, not from the assignment
        // itself.
        if (change) a.config.scraper.sources = {config::ScraperSource::TheGamesDB, config::ScraperSource::IGDB};
    };
    app.show_scraper_settings = true;
    gui.run_bodies = true;
    run();
    EXPECT_EQ(writes, 0);
    change = true;
    run();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(app.config_dirty) << "written at once, not by the autosave";
    run();
    EXPECT_EQ(writes, 1) << "nothing changed since";
}

TEST_F(HostedFrame, AboutAndStatisticsPlacement) {
    // No pair and a pair starting with 0 share one height, 230.333 + 254 = 484.333; the pair 840,
    // 400 gives 200 + 254 = 454.
    EXPECT_NEAR(about_box_height(std::nullopt), 230.333f + 254, 0.01f);
    EXPECT_NEAR(about_box_height(std::pair<std::uint64_t, std::uint64_t>{0, 300}), 230.333f + 254, 0.01f);
    EXPECT_NEAR(about_box_height(std::pair<std::uint64_t, std::uint64_t>{840, 400}), 200.0f + 254, 0.01f);

    bodies["statistics"] = [](DesktopApp&, const ui::UiTexts&, bool& open) { open = false; };
    app.show_statistics = true;
    // A filled cache stands ready, so finding none after the frame means that closing the window
    // dropped it.
    app.stats_cache = StatsCache{};
    gui.run_bodies = true;
    run();
    EXPECT_FALSE(app.show_statistics);
    EXPECT_FALSE(app.stats_cache) << "the next opening reads the databases again";
    app.show_statistics = true;
    // With bodies off, only Escape can close the window. It does so before the drawing, so this
    // frame records no statistics window at all.
    gui.run_bodies = false;
    run(key("Escape"));
    EXPECT_FALSE(app.show_statistics);
    EXPECT_FALSE(gui.called("window:statistics"));
}

// On a screen smaller than its box the Emulators window opens at the
// screen's corner, its title bar in reach; on a larger one, centred.
TEST_F(HostedFrame, TheEmulatorsWindowNeverOpensAboveOrLeftOfTheScreen) {
    bodies["emulators"] = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    app.show_emulators = true;
    // On the 1280 by 1000 screen, a corner at 255.5, 155.5 means a box of 1280 - 2 * 255.5 = 769
    // by 1000 - 2 * 155.5 = 689. The first screen is smaller than that both ways, so plain
    // centring would land left of and above its corner at 10, 20.
    for (const auto& [screen, corner] : {std::pair{ui::ScreenRect{10, 20, 610, 520}, ui::Point{10, 20}},
                                         std::pair{ui::ScreenRect{0, 0, 1280, 1000}, ui::Point{255.5f, 155.5f}}}) {
        gui.screen = screen;
        run();
        ASSERT_TRUE(gui.hosted.contains("emulators"));
        const ui::HostedWindow& w = gui.hosted.at("emulators");
        EXPECT_EQ(ui::centred_position(screen, w.box_width, w.box_height, w.clamped_centre), corner);
    }
}

TEST_F(HostedFrame, AScrapeWindowWhoseSystemVanishedClosesWithoutDrawing) {
    app.systems.push_back({"Arcade", "/data/Databases/Arcade.sqlite", std::nullopt});
    // The target is held as a database path, so it can outlive the system it names; the frame has
    // to cope with a path that no entry of app.systems matches.
    app.scrape_target = "/data/Databases/Arcade.sqlite";
    run();
    EXPECT_TRUE(gui.called("window:scrape"));
    app.systems.clear();  // a rescan
    run();
    EXPECT_FALSE(gui.called("window:scrape"));
    EXPECT_FALSE(app.scrape_target);
}

TEST_F(HostedFrame, EscapeClosesSomeWindowsAndLeavesOthersOpen) {
    // `closes` is what Escape is expected to do to the window that `open` has just shown;
    // `is_open` reads the state back afterwards.
    struct Case {
        const char* name;
        std::function<void(DesktopApp&)> open;
        std::function<bool(const DesktopApp&)> is_open;
        bool closes;
    };
    // The stop-downloads case counts as closed only if the question is gone and the Emulators
    // window is still there: its is_open is also true when show_emulators was lost, which would
    // fail the case.
    const Case cases[] = {
        {"audit progress", [](DesktopApp& a) { a.show_audit_progress = true; },
         [](const DesktopApp& a) { return a.show_audit_progress; }, false},
        {"repair, idle", [](DesktopApp& a) { a.show_repair_database = true; },
         [](const DesktopApp& a) { return a.show_repair_database; }, true},
        {"repair, running",
         [](DesktopApp& a) {
             // Same flag as in the idle case; only the status differs, and it alone keeps the
             // window open under Escape.
             a.show_repair_database = true;
             a.repair_status->set(db::RepairRunning{});
         },
         [](const DesktopApp& a) { return a.show_repair_database; }, false},
        {"update", [](DesktopApp& a) { a.update_available = "2.0"; },
         [](const DesktopApp& a) { return a.update_available.has_value(); }, false},
        {"stop downloads, as Cancel",
         [](DesktopApp& a) { a.show_stop_downloads = a.show_emulators = true; },
         [](const DesktopApp& a) { return a.show_stop_downloads || !a.show_emulators; }, true},
        {"cancel queue, as Cancel", [](DesktopApp& a) { a.show_cancel_queue = true; },
         [](const DesktopApp& a) { return a.show_cancel_queue; }, true},
        {"about", [](DesktopApp& a) { a.show_about = true; }, [](const DesktopApp& a) { return a.show_about; }, true},
    };
    for (const auto& c : cases) {
        c.open(app);
        run(key("Escape"));
        EXPECT_EQ(!c.is_open(app), c.closes) << c.name;
        // One app serves the whole table, so each case must leave nothing open that could take the
        // next case's Escape, nor a running repair status.
        close_all_windows(app);
        app.show_repair_database = app.show_emulators = app.show_stop_downloads = app.show_cancel_queue = false;
        app.update_available.reset();
        app.repair_status->set(db::RepairIdle{});
    }
}

TEST_F(HostedFrame, TheImageViewerWaitsForTheSideArtPickerToClose) {
    auto dir = vlm::TempDir::create("hosted-viewer");
    ASSERT_TRUE(dir);
    // The file does not exist, and need not: the viewer is called for the path alone.
    app.image_viewer_path = dir->path() / "missing.png";
    // An optional holding 0 is set, so the picker counts as open; only reset() closes it.
    app.side_art_picker = 0;
    run();
    EXPECT_FALSE(gui.called("viewer"));
    EXPECT_TRUE(gui.called("window:side_art_picker"));
    app.side_art_picker.reset();
    run();
    EXPECT_TRUE(gui.called("viewer"));
    EXPECT_TRUE(gui.called("backdrop"));
    EXPECT_FALSE(gui.called("window:image_viewer"));
}

// ---- The import's progress windows.
using HostedImportWindows = HostedFrame;

TEST_F(HostedImportWindows, RunningThenFailedUntilClosedAndHiddenWhileTheScrapeRuns) {
    // The lock ends with the lambda, so it is not held while the next frame looks at the import
    // state.
    auto set_status = [&](db::ImportStatus status) {
        db::ImportLock lock(*app.import_state);
        lock.status() = std::move(status);
    };
    run();
    EXPECT_FALSE(gui.called("window:import_status")) << "idle: no window";

    set_status(db::ImportRunning{"count:12", 0.5f});
    run();
    ASSERT_TRUE(gui.called("window:import_status"));
    EXPECT_EQ(gui.hosted["import_status"].title, "Importing database");

    set_status(db::ImportFailed{"No se pudo leer: x"});
    run(key("Escape"));
    ASSERT_TRUE(gui.called("window:import_status")) << "Escape leaves the error shown";
    EXPECT_EQ(gui.hosted["import_status"].title, "Import error");
    run();
    EXPECT_TRUE(gui.called("window:import_status")) << "until its Close";
    // The second field marks a cancel, which keeps the title of a running import; the same status
    // without it is titled as an error.
    set_status(db::ImportFailed{"Import cancelled.", true});
    run();
    EXPECT_EQ(gui.hosted["import_status"].title, "Importing database") << "a cancel is no error";
    // Puts a real failure back, so that the import window would have something to show if the
    // scrape phase did not take its place.
    set_status(db::ImportFailed{"No se pudo leer: x"});

    // The scrape after an import shows its own window in place of the
    // import's, whatever the record still holds.
    app.import_scrape_phase = true;
    run();
    EXPECT_FALSE(gui.called("window:import_status"));
    EXPECT_TRUE(gui.called("window:import_scrape"));
    EXPECT_EQ(gui.hosted["import_scrape"].title, "Scraper");
    app.import_scrape_phase = false;

    // With the scrape phase over, the failure set above would bring the import window back;
    // closing the error is what leaves neither window.
    close_import_error(app);
    run();
    EXPECT_FALSE(gui.called("window:import_status"));
    EXPECT_FALSE(gui.called("window:import_scrape"));
}

// ---- Restore configuration and the update offer.
using RestoreUpdateWindows = HostedFrame;

TEST_F(RestoreUpdateWindows, EscapeClosesTheRestoreQuestionOnceAndLeavesTheUpdateOffer) {
    app.systems.push_back({"Arcade", "/data/Databases/Arcade.sqlite", std::nullopt});
    app.select_guard = true;  // a game is being edited under the question
    app.show_reset_settings = true;
    run(key("Escape"));
    EXPECT_FALSE(app.show_reset_settings);
    EXPECT_TRUE(gui.called("window:reset_settings")) << "still drawn on the frame Escape closes it";
    EXPECT_TRUE(app.select_guard) << "the same Escape does not also cancel the edit";
    run();
    EXPECT_FALSE(gui.called("window:reset_settings"));

    app.update_available = "2.0";
    run(key("Escape"));
    EXPECT_TRUE(app.update_available) << "the update offer has no Escape";
    EXPECT_TRUE(gui.called("window:update"));
    app.update_available.reset();

    // Its body closes it through the open flag it is given.
    bodies["reset_settings"] = [](DesktopApp&, const ui::UiTexts&, bool& open) { open = false; };
    // No bodies ran in the frames above, so Escape alone closed the question there. Here no key is
    // pressed and the body does it.
    gui.run_bodies = true;
    app.show_reset_settings = true;
    run();
    EXPECT_FALSE(app.show_reset_settings);
}

// ---- The audit's progress window.
using AuditWindow = HostedFrame;

TEST_F(AuditWindow, ItsCloseButtonCancelsTheAuditAndEscapeDoesNot) {
    // Puts the app in the state of a running audit and returns the sending end, which the caller
    // keeps so that the channel stays open. Without the flag, audit_cancel is null.
    auto start = [&](bool with_flag) {
        auto [tx, rx] = vlm::unbounded_channel<AuditMessage>();
        app.audit_rx = std::move(rx);
        app.audit_cancel.reset();
        if (with_flag) app.audit_cancel = std::make_shared<std::atomic<bool>>(false);
        app.audit_running = app.show_audit_progress = true;
        // tx is a structured binding, which a plain return would not move from.
        return std::move(tx);
    };
    auto job = start(true);
    // A second owner of the flag: closing the window resets app.audit_cancel, and the test still
    // has to read the value afterwards.
    const auto flag = app.audit_cancel;
    run(key("Escape"));
    EXPECT_TRUE(app.show_audit_progress);
    EXPECT_FALSE(flag->load());

    // The title bar's close button, pressed on the next frame.
    auto close_by_button = [&] {
        // Spelled out instead of calling run(), because the click has to be set after next_frame
        // and before update.
        gui.next_frame();
        gui.close_clicked = {"audit_progress"};
        ui::FrameInput none;
        app.update(none, gui, clock);
    };
    vlm::log::ScopedCapture log;
    close_by_button();
    EXPECT_FALSE(app.show_audit_progress);
    EXPECT_TRUE(flag->load()) << "the job stops at its next check";
    EXPECT_FALSE(app.audit_cancel);
    EXPECT_FALSE(app.audit_rx) << "its later results are not read";
    EXPECT_TRUE(log.sink().contains("[audit] cancelado por el usuario"));

    // Without a cancel flag the window still closes and lets the job go.
    auto other = start(false);
    // audit_cancel is null this time, so the click gets through only if the flag is tested before
    // it is raised.
    close_by_button();
    EXPECT_FALSE(app.show_audit_progress);
    EXPECT_FALSE(app.audit_rx);
}

}  // namespace
}  // namespace vlm_desktop::app
