#pragma once
// A worker thread reading a scripted pad, with the application's ends of
// its channels, for the thread and injection tests.
#include <gtest/gtest.h>

#include <optional>

#include "vizodu/joystick/pad_backend_fake.h"
#include "vizodu/joystick/worker.h"

namespace vlm_joystick::worker {

struct FakePadWorker {
    vlm::Sender<PadBindingSet> setups;
    vlm::Receiver<PadReport> reports;
    std::optional<JoystickWorker> worker;

    FakePadWorker(PadBindingSet set, std::shared_ptr<FakePad> pad,
                  std::shared_ptr<vlm::platform::SharedInjector> injector) {
        auto [setup_tx, setup_rx] = vlm::channel<PadBindingSet>(4);
        auto [report_tx, report_rx] = vlm::channel<PadReport>(8);
        setups = std::move(setup_tx);
        reports = std::move(report_rx);
        auto spawned = spawn_joystick_worker(std::move(set), std::move(setup_rx), std::move(report_tx),
                                             std::make_unique<FakePadBackend>(std::move(pad)), std::move(injector));
        EXPECT_TRUE(spawned);
        if (spawned) worker.emplace(std::move(*spawned));
    }
};

}  // namespace vlm_joystick::worker
