// Background results the frame collects: the update check's answer with
// its vanished-thread text, and the orderly exit running only once.
#include <gtest/gtest.h>

#include "common/channel.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/frame_fixture.h"

namespace vlm_desktop::app {
namespace {

using testing::FakeClock;
using testing::RecordingGui;

// The constructor settles the frame once, before a test puts its own channel or services into the
// app.
struct Results : testing::FrameFixture {
    Results() { settle(); }
};

TEST_F(Results, UpdateCheckAnswersAndAVanishedCheck) {
    {
        auto [tx, rx] = vlm::unbounded_channel<config::UpdateStatus>();
        app.update_check_rx = std::move(rx);
        app.update_check_manual = true;
        tx.try_send(config::UpdateStatus::available("1.0.3"));
        run();
        EXPECT_EQ(app.update_available, "1.0.3") << "a manual check opens the dialog";
        EXPECT_FALSE(app.update_check_manual);
        EXPECT_FALSE(app.update_check_rx);
    }
    // Cleared by hand so that the next block's check for no dialog can't see the 1.0.3 left over
    // from this one.
    app.update_available.reset();
    {
        auto [tx, rx] = vlm::unbounded_channel<config::UpdateStatus>();
        // The manual flag is still false from the first block, so this answer counts as one the
        // user did not ask for.
        app.update_check_rx = std::move(rx);
        tx.try_send(config::UpdateStatus::available("1.0.4"));
        run();
        EXPECT_FALSE(app.update_available) << "a check the user did not ask for opens nothing";
        EXPECT_EQ(app.update_status, config::UpdateStatus::available("1.0.4"));
    }
    {
        // The sender lives only to the end of this block, while the receiver has moved into the
        // app. The first run therefore finds an open, empty channel and keeps waiting. The run
        // after the block finds it closed without an answer, reports the error and drops the
        // receiver.
        auto [tx, rx] = vlm::unbounded_channel<config::UpdateStatus>();
        app.update_check_rx = std::move(rx);
        run();
        EXPECT_TRUE(app.update_check_rx) << "nothing yet";
    }
    run();
    EXPECT_EQ(app.update_status, config::UpdateStatus::error("hilo terminó sin respuesta"));
    EXPECT_FALSE(app.update_check_rx);
}

TEST_F(Results, TheOrderlyExitSavesTheViewThenTheConfigurationAndRunsOnce) {
    std::vector<std::string> order;
    // Both replacements only note their names. They are set in the reverse of the expected order,
    // so the order seen comes from on_exit itself.
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        order.push_back("config");
        a.config_dirty = false;
    };
    app.services.save_view_state = [&](DesktopApp&) { order.push_back("view"); };
    app.config_dirty = true;
    app.on_exit(clock);
    EXPECT_EQ(order, (std::vector<std::string>{"view", "config"}));
    EXPECT_TRUE(app.exit_done);
    app.on_exit(clock);  // a second call (the runner after an update's exit) changes nothing
    EXPECT_EQ(order.size(), 2u);
}

}  // namespace
}  // namespace vlm_desktop::app
