// The Emulators window in the main window's frame: opening starts the
// catalogue's fetch and centres it, Escape and the close button are
// refused while a download runs or waits (the stop-downloads question
// opens and keeps that frame's Escape), Escape then answers the question
// with Cancel, and a close with nothing running resets the next opening.
#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;

struct EmulatorsHost : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    FakeClock clock;
    std::vector<vlm::Sender<updater::CatalogueResult>> fetches;

    EmulatorsHost() {
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.services.wake_frame = [] {};
        app.config.confirm_exit = false;
        auto& jobs = app.emulators_window.jobs;
        jobs.fetch_catalogue = [this](vlm::Sender<updater::CatalogueResult> s) -> vlm::Status {
            fetches.push_back(std::move(s));
            return {};
        };
        jobs.fetch_logo = [](std::string, vlm::Sender<updater::LogoBytes>) -> vlm::Status { return {}; };
        jobs.download = [](updater::EmulatorDownloadRequest) -> vlm::Status { return {}; };
        for (int i = 0; i < 6; ++i) run();  // past the start-up key guard
    }
    void run(ui::FrameInput input = {}, std::vector<std::string> close_clicked = {}) {
        gui.next_frame();
        gui.close_clicked = std::move(close_clicked);
        gui.frame -= 1;
        app.raw_input_hook(input);
        app.update(input, gui, clock);
        ++gui.frame;
    }
    void escape() {
        ui::FrameInput in;
        push_key(in, "Escape", true);
        run(std::move(in));
    }
    void load_two() {
        ASSERT_FALSE(fetches.empty());
        updater::EmuEntry a, b;
        a.name = "a";
        b.name = "b";
        fetches.back().try_send(updater::CatalogueResult(std::vector<updater::EmuEntry>{a, b}));
        run();
        ASSERT_EQ(app.emulators_window.catalogue_state.kind, ui::CatalogueState::Kind::Loaded);
    }
};

TEST_F(EmulatorsHost, OpeningFetchesEscapeIsRefusedWhileBusyAndAnswersTheQuestion) {
    ui::open_emulators_window(app.emulators_window, app.show_emulators);
    run();
    EXPECT_TRUE(gui.called("window:emulators"));
    EXPECT_EQ(fetches.size(), 1u);
    load_two();
    EXPECT_EQ(app.emulator_catalogue.size(), 2u);  // the component downloads see it too

    app.emulators_window.queue = {1};
    escape();
    EXPECT_TRUE(app.show_emulators);
    EXPECT_TRUE(app.show_stop_downloads);  // opened by this Escape, not closed by it
    EXPECT_TRUE(gui.called("window:emulators"));
    EXPECT_TRUE(gui.called("window:stop_downloads"));

    escape();  // the question's Cancel
    EXPECT_FALSE(app.show_stop_downloads);
    EXPECT_TRUE(app.show_emulators);
    EXPECT_EQ(app.emulators_window.queue.size(), 1u);

    run({}, {"emulators"});
    EXPECT_TRUE(app.show_emulators);
    EXPECT_TRUE(app.show_stop_downloads);
}

TEST_F(EmulatorsHost, ClosingWithNothingRunningResetsTheNextOpening) {
    ui::open_emulators_window(app.emulators_window, app.show_emulators);
    run();
    load_two();
    app.emulators_window.selection = {0};
    run({}, {"emulators"});
    EXPECT_FALSE(app.show_emulators);
    EXPECT_FALSE(app.show_stop_downloads);

    ui::open_emulators_window(app.emulators_window, app.show_emulators);
    run();
    EXPECT_EQ(fetches.size(), 2u);
    EXPECT_TRUE(app.emulators_window.selection.empty());
    EXPECT_EQ(app.emulators_window.catalogue_state.kind, ui::CatalogueState::Kind::Loading);

    escape();  // nothing runs: it closes at once
    EXPECT_FALSE(app.show_emulators);
}

}  // namespace
}  // namespace vlm_desktop::app
