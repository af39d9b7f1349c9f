// The desktop's pad worker over a scripted pad and a recording injector:
// its statuses, keys logged quietly, everything released at once when a
// set switches it off and when it stops; and real SDL virtual pads read
// into statuses.
#include <gtest/gtest.h>

#include <SDL.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/joystick/worker.h"
#include "platform/testing/input_injection_fake.h"
#include "platform/pad_devices.h"
#include "vizodu/joystick/pad_backend_fake.h"
#include "vizodu/joystick/sdl_pad_backend.h"
#include "vizodu/joystick/tests/virtual_pad.h"

namespace vlm_desktop::joystick {
namespace {

using namespace std::chrono_literals;
namespace w = vlm_joystick::worker;
using GB = vlm_joystick::types::GamepadButton;

using vlm::testing::wait_until;

// A worker thread over a scripted pad and a recording injector.
class WorkerRun {
public:
    // The pad is filled in before the thread starts, so these direct writes cannot race with the
    // worker's reads. The test keeps the window's end of each channel and the worker gets the
    // opposite ones.
    explicit WorkerRun(PadBindingSet first) {
        pad->slot = {w::DeviceKind::XInput, 0, "Xbox Pad", 7, 0x045E, 0x028E};
        // An empty reading rather than none, because `press` writes through it.
        pad->xinput = w::XInputReading{};
        auto [sets_tx, sets_rx] = vlm::channel<PadBindingSet>(kBindingChannelCapacity);
        auto [status_tx, status_rx] = vlm::channel<PadStatus>(kStatusChannelCapacity);
        auto [control_tx, control_rx] = vlm::channel<WorkerControl>(kControlChannelCapacity);
        sets = std::move(sets_tx);
        statuses = std::move(status_rx);
        control = std::move(control_tx);
        WorkerEnds ends{std::move(sets_rx), std::move(control_rx), std::move(status_tx), std::move(first)};
        // The thread uses this object's pad and injector, so it must end before they are
        // destroyed; the destructor sees to that.
        auto t = vlm::Thread::spawn("test-worker", [this, ends = std::make_shared<WorkerEnds>(std::move(ends))] {
            joystick_thread_main(std::move(*ends), {std::make_unique<w::FakePadBackend>(pad), shared});
        });
        EXPECT_TRUE(t);
        thread = std::move(*t);
    }
    ~WorkerRun() { stop(); }
    // Ends the worker by closing the channel, without a message. The joinable check lets a test
    // call this itself and the destructor call it again.
    void stop() {
        control.close();
        if (thread.joinable()) thread.join();
    }
    void press(std::initializer_list<GB> buttons) {
        // Replaces the whole set of held buttons, so `press({})` lets go of everything.
        pad->set([&](w::FakePad& p) { p.xinput->buttons = {buttons.begin(), buttons.end()}; });
    }
    // Empties the channel and keeps the last status; none when nothing arrived since the previous
    // call, so callers must remember what they got.
    std::optional<PadStatus> newest_status() {
        std::optional<PadStatus> last;
        while (auto s = statuses.try_recv()) last = std::move(*s);
        return last;
    }

    std::shared_ptr<w::FakePad> pad = std::make_shared<w::FakePad>();
    std::shared_ptr<vlm::platform::FakeInputInjector> system = std::make_shared<vlm::platform::FakeInputInjector>();
    // Declared after `system`, which it wraps and which must already exist when this initializer
    // runs.
    std::shared_ptr<vlm::platform::SharedInjector> shared = std::make_shared<vlm::platform::SharedInjector>(system);
    vlm::Sender<PadBindingSet> sets;
    vlm::Receiver<PadStatus> statuses;
    vlm::Sender<WorkerControl> control;
    vlm::Thread thread;
};

PadBindingSet south_is_enter(bool enabled) {
    PadBindingSet set;
    set.enabled = enabled;
    set.bindings.push_back({{config::PadInputSource::Kind::Button, 0}, {"Enter", "", "", ""}, {}});
    return set;
}

// Looks for the exact event text anywhere in the recording, whatever its position.
bool holds(const vlm::platform::FakeInputInjector& system, const std::string& event) {
    const auto events = system.events();
    return std::find(events.begin(), events.end(), event) != events.end();
}

TEST(DesktopPadWorker, StatusKeysAndReleases) {
    // Created before the worker so that its first log lines are captured too, and destroyed after
    // it.
    vlm::log::ScopedCapture log;
    WorkerRun run(south_is_enter(true));
    run.press({GB::South});
    ASSERT_TRUE(wait_until([&] { return holds(*run.system, "key 0xff0d down"); }));
    // Kept outside the wait, since each poll drains the channel and a later poll may find nothing
    // new.
    std::optional<PadStatus> status;
    ASSERT_TRUE(wait_until([&] {
        if (auto s = run.newest_status()) status = s;
        return status && status->xinput_buttons.contains(0);
    }));
    EXPECT_TRUE(status->connected);
    EXPECT_EQ(status->driver, 1);
    EXPECT_EQ(status->device_name, "Xbox Pad");
    EXPECT_EQ(status->brand, PadBrand::Xbox);

    // The controls window opens: the held key goes at once, the pad still held.
    run.system->clear();
    // The pad still reports South as held, so this release can only come from the switch to
    // disabled.
    run.sets.try_send(south_is_enter(false));
    EXPECT_TRUE(wait_until([&] { return holds(*run.system, "key 0xff0d up"); }));

    // Enabled again and pressed anew; stopping lets go of it.
    run.press({});
    // Counted before the set is sent. From 40, read 41 may belong to a pass that had already
    // looked for sets; read 42 comes from a pass that looked after the sending.
    const int reads = run.pad->read_count();
    run.sets.try_send(south_is_enter(true));
    // The worker takes new sets before it reads the pad: two reads on, it
    // has taken this one.
    ASSERT_TRUE(wait_until([&] { return run.pad->read_count() >= reads + 2; }));
    run.press({GB::South});
    // The recording was cleared before the switch-off, so this is the second press and not the
    // first one found again.
    ASSERT_TRUE(wait_until([&] { return holds(*run.system, "key 0xff0d down"); }));
    // A worker deaf to its stop would never end; a quiet machine takes a pass.
    const auto stop_started = std::chrono::steady_clock::now();
    run.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 5s);
    // The thread has been joined, so the recording is complete, and the release being last shows
    // that nothing was injected after it.
    EXPECT_EQ(run.system->events().back(), "key 0xff0d up");

    // Key lines are debug level and name no window title.
    bool key_line = false;
    for (const auto& e : log.sink().events()) {
        if (e.message.find("KEY-DOWN") != std::string::npos || e.message.find("send_key key=") != std::string::npos) {
            key_line = true;
            EXPECT_EQ(e.level, vlm::log::Level::Debug) << e.message;
            EXPECT_EQ(e.message.find("fg_title"), std::string::npos) << e.message;
        }
    }
    // Without this, the loop would pass even if no key line had been logged.
    EXPECT_TRUE(key_line);
}

TEST(DesktopPadWorker, BrandsByVendor) {
    EXPECT_EQ(pad_brand(0x045E), PadBrand::Xbox);
    EXPECT_EQ(pad_brand(0x054C), PadBrand::PlayStation);
    EXPECT_EQ(pad_brand(0x057E), PadBrand::Switch);
    EXPECT_EQ(pad_brand(0x1234), PadBrand::Unknown);
}

// The pad devices are set up once, before the first test of the suite, because the virtual pads
// need SDL running.
class DesktopVirtualPads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(vlm::platform::init_pad_devices()); }
};

// Drives the real SDL backend for slots 0 to 2 with one cycle each. The controller should take
// slot 0, the stick slot 1, and slot 2 should stay empty.
TEST_F(DesktopVirtualPads, AControllerAndAJoystickWithAHatReadIntoStatuses) {
    auto controller = w::attach_virtual_pad("Plain Pad", true, 0x1234);
    auto stick = w::attach_virtual_pad("Arcade Stick", false, 0x054C, 2, 8, 1);
    // A joystick with a controller's ids is that controller seen twice.
    auto twin = w::attach_virtual_pad("Twin", false, 0x1234, 2, 4, 0);
    SDL_JoystickSetVirtualButton(controller.joystick, 0, 1);
    // One hat position that stands for two directions, which is why Up and Right are both expected
    // below.
    SDL_JoystickSetVirtualHat(stick.joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(stick.joystick, 3, 1);
    // The values set on virtual pads become readable only with this update.
    SDL_JoystickUpdate();

    auto statuses = std::array<std::optional<PadStatus>, 3>{};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        auto backend = w::make_sdl_pad_backend(slot);
        // Saved before the move into the worker, as the slot names are read through it after the
        // cycle.
        auto* raw = backend.get();
        PadBindingSet set;
        set.slot = slot;
        auto sink = std::make_shared<vlm::platform::SharedInjector>(std::make_shared<vlm::platform::FakeInputInjector>());
        // The set has no bindings, and the injector is a fake, so nothing reaches the real
        // desktop.
        w::PadWorker worker(to_worker_set(set), std::move(backend), {sink, sink->new_holder()});
        auto [tx, rx] = vlm::channel<w::PadReport>(8);
        worker.cycle(tx);
        std::array<std::string, 4> names;
        for (std::size_t i = 0; i < 4; ++i) names[i] = raw->slot(i).name;
        // Copied out here because the worker and its backend end with this iteration.
        statuses[slot] = pad_status(worker.state(), names);
    }
    const PadStatus& first = *statuses[0];
    EXPECT_EQ(first.driver, 1);
    EXPECT_TRUE(first.xinput_buttons.contains(0));
    // Unused slots are named "", and the twin does not appear among them.
    EXPECT_EQ(first.slot_names, (std::array<std::string, 4>{"Plain Pad", "Arcade Stick", "", ""}));
    const PadStatus& second = *statuses[1];
    EXPECT_EQ(second.driver, 2);
    EXPECT_EQ(second.brand, PadBrand::PlayStation);
    EXPECT_TRUE(second.has_pov);
    EXPECT_EQ(second.pov_dirs, (std::set<config::RawDir>{config::RawDir::Up, config::RawDir::Right}));
    EXPECT_EQ(second.raw_buttons, (std::set<std::uint8_t>{3}));
    EXPECT_FALSE(statuses[2]->connected) << "the twin takes no slot";

    // The pads live in SDL and not in this test, so they are removed by hand or later tests in the
    // same process would see them.
    w::detach_virtual_pad(twin);
    w::detach_virtual_pad(stick);
    w::detach_virtual_pad(controller);
}

}  // namespace
}  // namespace vlm_desktop::joystick
