#pragma once
// Frames of the application state against the recording GUI and a fake
// clock, run as the program's GUI runner runs them.
#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app::testing {

struct FrameFixture : ::testing::Test {
    DesktopApp app;
    RecordingGui gui;
    FakeClock clock;

    FrameFixture() {
        app.services.start_pad_worker = [](joystick::WorkerEnds) { return vlm::Result<vlm::Thread>(vlm::Thread()); };
        app.config.confirm_exit = false;
    }
    // One frame with `input`; the gui's frame number follows.
    void run(ui::FrameInput input = {}) {
        gui.next_frame();
        gui.frame -= 1;
        app.raw_input_hook(input);
        app.update(input, gui, clock);
        ++gui.frame;
    }
    // Past the start-up key guard (frames 0 to 5).
    void settle() {
        for (int i = 0; i < 6; ++i) run();
    }
    static ui::FrameInput key(std::string_view name) {
        ui::FrameInput in;
        push_key(in, name, true);
        return in;
    }
    // The key reached the toolkit on the last frame.
    bool passed(std::string_view name) const {
        return std::find(gui.begun_with.begin(), gui.begun_with.end(), name) != gui.begun_with.end();
    }
};

}  // namespace vlm_desktop::app::testing
