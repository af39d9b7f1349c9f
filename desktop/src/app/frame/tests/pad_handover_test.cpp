// The pads' hand-over with a fake worker starter that keeps each worker's
// channel ends, and the bounded stop at exit with real threads.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"

namespace vlm_desktop::app {
namespace {

using namespace std::chrono_literals;
using testing::RecordingGui;

struct Handover : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    std::vector<joystick::WorkerEnds> workers;  // in start order
    int starts = 0;
    std::optional<std::size_t> failing_pad;

    Handover() {
        app.services.start_pad_worker = [this](joystick::WorkerEnds ends) -> vlm::Result<vlm::Thread> {
            ++starts;
            if (failing_pad && ends.first.slot == *failing_pad) return vlm::fail("thread limit reached");
            workers.push_back(std::move(ends));
            return vlm::Thread();
        };
    }
    void frame() {
        joystick_handover(app, gui);
        ++gui.frame;
    }
    // The newest binding set pad `pad`'s worker received since the last call.
    std::optional<joystick::PadBindingSet> last_set(std::size_t pad) {
        std::optional<joystick::PadBindingSet> last;
        while (auto set = workers[pad].bindings.try_recv()) last = std::move(*set);
        return last;
    }
};

TEST_F(Handover, FirstFrameStartsFourWorkersInPadOrderWithTheirFirstSets) {
    app.config.joy_pads[2].enabled = true;
    frame();
    ASSERT_EQ(workers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(workers[i].first.slot, i);
        EXPECT_FALSE(last_set(i)) << "the first set is not also sent";
    }
    EXPECT_TRUE(workers[2].first.enabled);
    frame();
    EXPECT_EQ(starts, 4) << "workers live until exit";
    // A set the worker has is not sent again: each send would wake the
    // window for another frame, and an idle window would never rest.
    EXPECT_FALSE(last_set(3));
    app.config.joy_pads[3].deadzone = 0.4f;
    frame();
    auto changed = last_set(3);
    ASSERT_TRUE(changed);
    EXPECT_FLOAT_EQ(changed->deadzone, 0.4f);
}

TEST_F(Handover, PlayerNumbers) {
    struct Case {
        std::array<std::uint32_t, 4> in, out;
    };
    const Case cases[] = {
        {{1, 1, 2, 3}, {0, 1, 2, 3}},
        {{3, 2, 1, 0}, {3, 2, 1, 0}},
        {{0, 1, 2, 7}, {0, 1, 2, 3}},
        {{7, 0, 1, 2}, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        config::JoyPads pads{};
        for (std::size_t i = 0; i < 4; ++i) pads[i].player_index = c.in[i];
        normalise_player_numbers(pads);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pads[i].player_index, c.out[i]) << i;
    }
}

TEST_F(Handover, TheCurrentSystemsProfileIsAppliedOnceUntilTheSystemChanges) {
    app.systems = {{"Arcade", "a.sqlite", {}}, {"Pinball", "p.sqlite", {}}, {"Consoles", "c.sqlite", {}}};
    config::ControlProfile arcade;
    arcade.keys.up = "KeyW";
    app.control_profiles["Arcade"] = {true, arcade};
    config::ControlProfile pinball;
    pinball.keys.up = "KeyP";
    app.control_profiles["Pinball"] = {false, pinball};  // present but off
    app.default_profile.keys.up = "ArrowUp";

    app.selected_system = 0;
    frame();
    EXPECT_EQ(app.config.keys.up, "KeyW");
    app.config.keys.up = "Edited";  // the same system again: not reapplied
    frame();
    EXPECT_EQ(app.config.keys.up, "Edited");
    app.selected_system = 1;
    frame();
    EXPECT_EQ(app.config.keys.up, "ArrowUp");
    app.selected_system = 0;
    frame();
    EXPECT_EQ(app.config.keys.up, "KeyW");
}

TEST_F(Handover, WorkersInjectNothingWhileAControlsEditorIsOpen) {
    app.config.joy_pads[0].enabled = true;
    frame();
    app.show_binding_editor = true;  // the Controls window itself closed
    frame();
    auto set = last_set(0);
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->enabled);
    app.show_binding_editor = false;
    frame();
    set = last_set(0);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->enabled);
    app.show_controls = true;
    gui.repaint.clear();
    frame();
    EXPECT_EQ(gui.repaint.earliest(), 16ms);
}

TEST_F(Handover, TheNewestStatusOfEachPadIsKept) {
    frame();
    for (int n = 1; n <= 3; ++n) {
        joystick::PadStatus status;
        status.device_name = "Pad " + std::to_string(n);
        workers[1].status.try_send(std::move(status));
    }
    frame();
    EXPECT_EQ(app.pad_status[1].device_name, "Pad 3");
    workers[1].status.close();
    frame();
    EXPECT_EQ(app.pad_status[1].device_name, "Pad 3") << "a worker gone leaves the last status";
}

TEST_F(Handover, AWorkerThatCannotStartLeavesItsPadWithoutAndTheRestRuns) {
    failing_pad = 2;
    frame();
    frame();
    frame();
    EXPECT_EQ(starts, 4) << "tried once";
    EXPECT_FALSE(app.joystick_workers[2]);
    EXPECT_TRUE(app.joystick_workers[3]);
    // The user is told in the status line, in the interface's language.
    EXPECT_EQ(app.status_message, "Joystick 3 could not be started (thread limit reached).");
}

TEST(PadWorkerStop, RealWorkersEndAndStuckOnesShareOneBound) {
    DesktopApp app;
    // Workers stuck in a device call that ignores its control channel, until
    // the test is over (then the detached threads end on their own).
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> stuck{0};
    app.services.start_pad_worker = [&](joystick::WorkerEnds ends) {
        auto shared = std::make_shared<joystick::WorkerEnds>(std::move(ends));
        if (shared->first.slot < 2) return joystick::thread_worker_starter()(std::move(*shared));
        ++stuck;
        return vlm::Thread::spawn("stuck", [shared, gate] { gate.wait(); });
    };
    RecordingGui gui;
    joystick_handover(app, gui);
    ASSERT_EQ(stuck.load(), 2);
    // One bound per worker would take at least two bounds; the shared one
    // takes one, with a whole bound to spare for a busy machine.
    constexpr auto bound = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    stop_pad_workers(app, bound);
    const auto took = std::chrono::steady_clock::now() - started;
    release.set_value();
    EXPECT_GE(took, bound - 50ms) << "the stuck workers were waited for";
    EXPECT_LT(took, 2 * bound) << "one shared bound, not one per worker";
    for (const auto& w : app.joystick_workers) EXPECT_FALSE(w);
    for (const auto& tx : app.pad_binding_tx) EXPECT_FALSE(tx);
}

}  // namespace
}  // namespace vlm_desktop::app
