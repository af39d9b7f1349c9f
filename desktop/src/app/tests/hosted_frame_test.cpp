// The hosted windows as the main frame runs them, against a recording GUI
// whose window bodies are stand-ins: the Controls family's keys and ways
// out, the scraper settings saved on the frame they change, the About and
// statistics placement, a scrape window whose system is gone, the audit
// window's Escape and the image viewer under the side-art picker.
#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/frame.h"
#include "desktop/src/app/tests/recording_gui.h"
#include "desktop/src/config/controls.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;

// Each test gets its own application, recording GUI and clock, and calls run() once for every
// frame it wants to happen. Input lasts one frame, so a key sent through run(key(...)) is absent
// from the next plain run().
struct HostedFrame : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    FakeClock clock;
    std::map<std::string, WindowBody, std::less<>> bodies;

    HostedFrame() {
        // A default-constructed Thread counts as a successful start, so the application goes on
        // without a real pad worker.
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.services.side_key_pressed = [](std::string_view) { return false; };
        app.config.confirm_exit = false;
        // Returns a pointer into the map. Adding another entry leaves it valid, while erasing that
        // id would not. An id without an entry gives null.
        app.services.window_body = [this](std::string_view id) -> const WindowBody* {
            auto it = bodies.find(id);
            return it == bodies.end() ? nullptr : &it->second;
        };
        for (int i = 0; i < 6; ++i) run();  // past the start-up key guard
    }
    void run(ui::FrameInput input = {}) {
        // Must come before the update: the tests read gui.called() as an answer about the latest
        // frame alone, as when "window:scrape" is true after one run and false after the next.
        gui.next_frame();
        // The hook sees the input before update does, and both work on the same object.
        app.raw_input_hook(input);
        app.update(input, gui, clock);
    }
    static ui::FrameInput key(std::string_view name) {
        ui::FrameInput in;
        in.push_key(name, true);
        return in;
    }
};

TEST_F(HostedFrame, ControlsEscapeStoresTheProfileButACapturedEscapeStaysInTheEditor) {
    auto dir = vlm::TempDir::create("hosted-controls");
    ASSERT_TRUE(dir);
    // controls.json is written to and read from the program's folder, so this keeps the test
    // inside its temporary directory.
    app.program_dir = dir->path();
    bodies["controls"] = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    bodies["binding_editor"] = [](DesktopApp&, const ui::UiTexts&, bool&) {};
    gui.run_bodies = true;
    app.show_controls = app.show_binding_editor = true;
    // Starts a capture for key slot 0, so the next Escape is taken as that slot's binding and ends
    // the capture.
    app.controls_window.binding_capture = 0;
    run(key("Escape"));
    EXPECT_EQ(app.controls_window.binding_draft.keys[0], "Escape");
    EXPECT_TRUE(app.show_binding_editor);
    EXPECT_TRUE(gui.called("window:binding_editor"));
    run(key("Escape"));
    EXPECT_FALSE(app.show_binding_editor) << "no capture: Escape closes the editor";
    EXPECT_TRUE(app.show_controls) << "the same press does not reach the Controls window";
    // Changed in memory only. Finding "W" in the file afterwards proves that the closing Escape
    // stored the profile.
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
    // Once `change` is set, the body assigns the same sources on every frame. The third run
    // therefore assigns an equal value, and the count staying at 1 shows that values are compared,
    // not assignments noticed.
    bodies["scraper_settings"] = [&](DesktopApp& a, const ui::UiTexts&, bool&) {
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
    // The logo's height at a width of 420, plus a fixed 254. The embedded 1260 x 691 logo gives
    // 691 * 420 / 1260 = 230.333, which is also the fallback for no size or a zero width; 840 x
    // 400 gives 200.
    EXPECT_NEAR(about_box_height(std::nullopt), 230.333f + 254, 0.01f);
    EXPECT_NEAR(about_box_height(std::pair<std::uint64_t, std::uint64_t>{0, 300}), 230.333f + 254, 0.01f);
    EXPECT_NEAR(about_box_height(std::pair<std::uint64_t, std::uint64_t>{840, 400}), 200.0f + 254, 0.01f);

    bodies["statistics"] = [](DesktopApp&, const ui::UiTexts&, bool& open) { open = false; };
    app.show_statistics = true;
    // Filled beforehand so that the check after closing can tell a dropped cache from one that was
    // never there.
    app.stats_cache = StatsCache{};
    gui.run_bodies = true;
    run();
    EXPECT_FALSE(app.show_statistics);
    EXPECT_FALSE(app.stats_cache) << "the next opening reads the databases again";
    app.show_statistics = true;
    gui.run_bodies = false;
    run(key("Escape"));
    EXPECT_FALSE(app.show_statistics);
    EXPECT_FALSE(gui.called("window:statistics"));
}

TEST_F(HostedFrame, AScrapeWindowWhoseSystemVanishedClosesWithoutDrawing) {
    app.systems.push_back({"Arcade", "/data/Databases/Arcade.sqlite", std::nullopt});
    // The target is held as the database path, not as an index, so it can outlive its system when
    // the list is emptied.
    app.scrape_target = "/data/Databases/Arcade.sqlite";
    run();
    EXPECT_TRUE(gui.called("window:scrape"));
    app.systems.clear();  // a rescan
    run();
    EXPECT_FALSE(gui.called("window:scrape"));
    EXPECT_FALSE(app.scrape_target);
}

TEST_F(HostedFrame, EscapeClosesSomeWindowsAndLeavesOthersOpen) {
    struct Case {
        const char* name;
        std::function<void(DesktopApp&)> open;
        // For the stop-downloads case this also reports open when the Emulators window has gone.
        // That case passes only if Escape dismisses the question and leaves Emulators showing.
        std::function<bool(const DesktopApp&)> is_open;
        bool closes;
    };
    const Case cases[] = {
        {"audit progress", [](DesktopApp& a) { a.show_audit_progress = true; },
         [](const DesktopApp& a) { return a.show_audit_progress; }, false},
        {"repair", [](DesktopApp& a) { a.show_repair_database = true; },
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
        // With `closes` false the window must still be open after the Escape, so both outcomes are
        // checked.
        EXPECT_EQ(!c.is_open(app), c.closes) << c.name;
        // The cases share one application. A window left open here could take the next case's
        // Escape and spoil its result.
        close_all_windows(app);
        app.show_repair_database = app.show_emulators = app.show_stop_downloads = app.show_cancel_queue = false;
        app.update_available.reset();
    }
}

TEST_F(HostedFrame, TheImageViewerWaitsForTheSideArtPickerToClose) {
    auto dir = vlm::TempDir::create("hosted-viewer");
    ASSERT_TRUE(dir);
    // The file is never created; the viewer is still expected to appear for a path that can't be
    // loaded.
    app.image_viewer_path = dir->path() / "missing.png";
    // Zero is a set value here: the picker is open whenever the optional holds anything.
    app.side_art_picker = 0;
    run();
    EXPECT_FALSE(gui.called("viewer"));
    EXPECT_TRUE(gui.called("window:side_art_picker"));
    // The viewer's path stays set while the picker is open, so closing the picker is enough to
    // bring the viewer up on the next frame.
    app.side_art_picker.reset();
    run();
    EXPECT_TRUE(gui.called("viewer"));
    EXPECT_TRUE(gui.called("backdrop"));
    // The viewer draws over a backdrop by itself and doesn't go through the hosted windows.
    EXPECT_FALSE(gui.called("window:image_viewer"));
}

}  // namespace
}  // namespace vlm_desktop::app
