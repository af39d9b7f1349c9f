// The self-update's messages as the frame takes them: the newest kept, an
// empty first report only filling an empty state, a job gone silent turned
// into an error, and Done ending the program through its orderly exit.
#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;
using updater::UpdateProgress;

struct UpdateJob {
    DesktopApp app;
    std::optional<vlm::Sender<UpdateProgress>> tx;

    UpdateJob() {
        auto [s, r] = vlm::channel<UpdateProgress>(updater::kUpdateProgressCapacity);
        tx = std::move(s);
        app.update_available = "1.0.3";
        app.update_progress_rx = std::move(r);
    }
    void send(UpdateProgress p) { ASSERT_EQ(tx->try_send(std::move(p)), vlm::SendStatus::sent); }
};

TEST(UpdateProgressPoll, KeepsTheNewestAndTurnsSilenceIntoAnError) {
    UpdateJob job;
    job.send(updater::UpdateDownloading{0.25f, 25, 100, updater::UpdateSource::Primary});
    job.send(updater::UpdateDownloading{});  // an empty report never hides real progress
    EXPECT_FALSE(poll_update_progress(job.app));
    ASSERT_TRUE(job.app.update_progress);
    EXPECT_EQ(std::get<updater::UpdateDownloading>(*job.app.update_progress).bytes_done, 25u);

    job.send(updater::UpdateApplying{});
    job.tx.reset();  // the job ends without a last word
    EXPECT_FALSE(poll_update_progress(job.app));
    ASSERT_TRUE(job.app.update_progress);
    // In the user's language.
    EXPECT_EQ(*job.app.update_progress,
              UpdateProgress(updater::UpdateError{std::string(texts_of(job.app).update_thread_gone)}));
    job.app.config.language = config::UiLanguage::Spanish;
    job.app.update_progress.reset();
    job.app.update_progress_rx = vlm::channel<UpdateProgress>(1).second;
    EXPECT_FALSE(poll_update_progress(job.app));
    EXPECT_EQ(*job.app.update_progress,
              UpdateProgress(updater::UpdateError{"hilo de actualización terminó sin respuesta"}));
    EXPECT_FALSE(job.app.update_progress_rx) << "the receiver is dropped after an error";
}

TEST(UpdateProgressPoll, AnEmptyFirstReportFillsAnEmptyStateAndAnErrorIsShownAsSent) {
    UpdateJob job;
    job.send(updater::UpdateDownloading{});
    poll_update_progress(job.app);
    EXPECT_TRUE(job.app.update_progress && std::holds_alternative<updater::UpdateDownloading>(*job.app.update_progress));
    job.send(updater::UpdateError{"digest mismatch"});
    job.send(updater::UpdateApplying{});  // nothing after an error is read
    poll_update_progress(job.app);
    EXPECT_EQ(*job.app.update_progress, UpdateProgress(updater::UpdateError{"digest mismatch"}));
}

TEST(UpdateProgressFrame, DoneClosesTheWindowThroughTheOrderlyExit) {
    UpdateJob job;
    DesktopApp& app = job.app;
    app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
    app.config.confirm_exit = true;  // an update's end is not asked about again
    app.show_settings = true;        // a window left open does not hold the exit
    int saves = 0;
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        ++saves;
        a.config_dirty = false;
    };
    app.config_dirty = true;
    RecordingGui gui;
    FakeClock clock;
    job.send(updater::UpdateDownloading{0.5f, 5, 10, updater::UpdateSource::Primary});
    job.send(updater::UpdateApplying{});
    job.send(updater::UpdateDone{});
    ui::FrameInput input;
    app.update(input, gui, clock);
    EXPECT_NE(std::find(gui.calls.begin(), gui.calls.end(), "close"), gui.calls.end()) << "the window is closed";
    EXPECT_TRUE(app.exit_confirmed);
    EXPECT_FALSE(app.show_settings);
    EXPECT_FALSE(app.update_progress_rx);

    // The close request that follows goes through, and the runner's exit
    // saves what changed and stops the pad workers.
    ui::FrameInput close;
    push_close_request(close);
    gui.close_cancelled = false;
    app.update(close, gui, clock);
    EXPECT_FALSE(app.exit_dialog_open);
    EXPECT_FALSE(gui.close_cancelled);
    auto [control_tx, control_rx] = vlm::channel<joystick::WorkerControl>(joystick::kControlChannelCapacity);
    app.joystick_workers[0] = joystick::JoystickWorker{vlm::Thread(), std::move(control_tx)};
    app.on_exit(clock);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(app.joystick_workers[0]) << "the pad workers are stopped";
    EXPECT_EQ(control_rx.try_recv().status(), vlm::RecvStatus::disconnected);
}

}  // namespace
}  // namespace vlm_desktop::app
