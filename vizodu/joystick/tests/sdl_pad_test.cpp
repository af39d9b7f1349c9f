// Pad devices on SDL virtual joysticks: the conversions, the slot table,
// opening each pad's own device, and the failure pacing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/pad_devices.h"
#include "vizodu/joystick/pad_devices.h"
#include "vizodu/joystick/sdl_pad_backend.h"
#include "vizodu/joystick/tests/virtual_pad.h"

namespace vlm_joystick::worker {
namespace {

using types::GamepadButton;
using types::PadAxis;

// Feeds raw controller states to convert_xinput and compares the axes and buttons that come out.
// An axis inside the dead zone is left out of the map rather than stored as zero, so the expected
// list holds just the axes that should be present.
TEST(PadConversions, XInputStateThroughButtonTableDeadZoneAndTriggerThreshold) {
    struct Case {
        ControllerRaw raw;
        float deadzone;
        std::vector<std::pair<PadAxis, float>> axes;
        std::vector<GamepadButton> buttons;
    };
    // Both vertical axes change sign: ly = 32767 becomes -1.0 and ry = -32767 becomes 1.0. A
    // trigger has to pass a fixed threshold and the dead zone as well: 15 is dropped even with a
    // dead zone of 0, and at 0.3 a value of 76 (0.298) is dropped while 77 (0.302) counts. A
    // trigger that passes gives both an axis value and a button.
    const Case cases[] = {
        {{.lx = -32768}, 0.0f, {{PadAxis::LeftStickX, -1.0f}}, {}},
        {{.ly = 32767}, 0.0f, {{PadAxis::LeftStickY, -1.0f}}, {}},
        {{.ry = -32767}, 0.0f, {{PadAxis::RightStickY, 1.0f}}, {}},
        {{.lt = 15}, 0.0f, {}, {}},
        {{.lt = 16}, 0.0f, {{PadAxis::LeftZ, 16 / 255.0f}}, {GamepadButton::LeftTrigger2}},
        {{.rt = 77}, 0.3f, {{PadAxis::RightZ, 77 / 255.0f}}, {GamepadButton::RightTrigger2}},
        {{.rt = 76}, 0.3f, {}, {}},
        {{.rx = 9830}, 0.3f, {}, {}},  // 0.29998 sits inside the dead zone
        {{.buttons = 0x1000 | 0x0400 | 0x0008}, 0.0f, {},
         {GamepadButton::South, GamepadButton::Mode, GamepadButton::DPadRight}},
        {{.buttons = 0x0100 | 0x0020 | 0x0080}, 0.0f, {},
         {GamepadButton::LeftTrigger, GamepadButton::Select, GamepadButton::RightThumb}},
    };
    for (const auto& c : cases) {
        auto r = convert_xinput(c.raw, c.deadzone);
        // The size is compared first, so an axis too many fails here; the loop below looks up just
        // the expected ones.
        EXPECT_EQ(r.axes.size(), c.axes.size());
        for (auto [axis, v] : c.axes) EXPECT_FLOAT_EQ(r.axes[axis], v) << types::to_name(axis);
        EXPECT_EQ(r.buttons, (std::unordered_set<GamepadButton>(c.buttons.begin(), c.buttons.end())));
    }
}

// Checks the move from signed joystick values to the unsigned range by adding 32768: -32768
// becomes 0, 0 becomes 32768 and 32767 becomes 65535. Pressed buttons read 0x80 and released ones
// 0.
TEST(PadConversions, JoystickStateAxesHatAndButtons) {
    JoystickRaw raw{{-32768, 32767, 0}, {SDL_HAT_UP | SDL_HAT_LEFT}, {true, false, true}};
    auto s = convert_joystick(raw);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 65535);
    EXPECT_EQ(s.x2, 32768);
    EXPECT_EQ(s.y3, 32768);  // missing axes rest at the centre
    EXPECT_EQ(s.pov, 31500u);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.buttons[2], 0x80);

    // Hat directions are hundredths of a degree clockwise from up, so right and up together give
    // 4500 and left gives 27000. The centred hat has a value of its own, because 0 would mean up.
    const std::pair<std::uint8_t, std::uint32_t> povs[] = {
        {SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_RIGHTUP, 4500},    {SDL_HAT_RIGHTDOWN, 13500},
        {SDL_HAT_LEFTDOWN, 22500},       {SDL_HAT_DOWN, 18000},      {SDL_HAT_LEFT, 27000},
    };
    for (auto [hat, pov] : povs) EXPECT_EQ(convert_joystick({{}, {hat}, {}}).pov, pov) << int(hat);
    // A joystick without a hat reads the same as one whose hat is centred.
    EXPECT_EQ(convert_joystick({}).pov, 0xFFFFFFFFu);

    // Axes by their fields: a throttle in the third place fills no field.
    const JoystickRaw three{{-32768, 32767, 100}, {}, {}};
    // Each entry is the index of the axis that feeds a field, and -1 leaves the field at its
    // centre. The third raw value, 100, would show up as 32868 if it reached x2.
    const auto by_kind = convert_joystick(three, AxisFields{0, 1, -1, -1, -1, -1});
    EXPECT_EQ(by_kind.x, 0);
    EXPECT_EQ(by_kind.y, 65535);
    EXPECT_EQ(by_kind.x2, 32768);
}

// SDL with the game-controller subsystem, and virtual pads made by the test.
class VirtualPads : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the tests share one SDL joystick list and each has to
    // leave it empty for the next.
    static void SetUpTestSuite() { ASSERT_TRUE(vlm::platform::init_pad_devices()); }

    using Pad = VirtualPad;

    // Records the pad for TearDown, so a test that stops at a failed assertion still leaves no
    // device behind.
    Pad attach(const char* name, bool controller, std::uint16_t vid, int axes = 6, int buttons = 15, int hats = 0) {
        Pad pad = attach_virtual_pad(name, controller, vid, axes, buttons, hats);
        pads_.push_back(pad.joystick);
        return pad;
    }
    // The entry is erased as the pad goes, so TearDown does not detach the same joystick again.
    void detach(Pad pad) {
        std::erase(pads_, pad.joystick);
        detach_virtual_pad(pad);
    }
    void TearDown() override {
        while (!pads_.empty()) {
            SDL_Joystick* j = pads_.back();
            // detach removes the entry from pads_, which is what lets this loop end. The Pad is
            // rebuilt from the joystick, as pads_ keeps just the pointer.
            detach({SDL_JoystickInstanceID(j), j});
        }
    }

    std::vector<SDL_Joystick*> pads_;
};

// Five devices compete for four slots, with the joystick attached first to show that kind outranks
// arrival. Once a controller leaves, the joystick moves into the last slot.
TEST_F(VirtualPads, ControllersTakeTheFirstSlotsThenJoysticksUpToFour) {
    vlm::log::ScopedCapture log;
    auto stick = attach("Arcade Stick", false, 0x054C, 2, 8, 1);
    std::vector<Pad> controllers;
    for (int i = 0; i < 4; ++i) controllers.push_back(attach("Xbox Pad", true, 0x045E));

    auto devices = vlm::platform::list_pad_devices();
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_FALSE(devices[0].game_controller);
    EXPECT_TRUE(devices[1].game_controller);
    auto slots = assign_slots(devices);
    // Slot k holds XInput user k, and the joystick at the head of the device list gets no slot.
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(slot_text(slots[k]), fmt::format("Some((XInput, {}))", k));

    // A controller unplugged leaves its place to the joystick.
    detach(controllers.back());
    auto backend = make_sdl_pad_backend(3);
    // The slots are worked out by discover, so it has to run after the change of devices and
    // before slot() is read.
    backend->discover();
    auto own = backend->slot(3);
    EXPECT_EQ(own.kind, DeviceKind::DirectInput);
    EXPECT_EQ(own.name, "Arcade Stick");
    EXPECT_EQ(own.device, stick.instance);
    EXPECT_EQ(backend->slot(0).xinput_user, 0u);
    backend->kind_changed(1);
    // The log counts from one where the code counts from zero: slot 3 is joystick4 and binding set
    // 1 is Jugador2. The vendor 0x054C, printed as 1356 in the next check, makes the brand
    // PlayStation.
    EXPECT_TRUE(log.sink().contains(
        "[joystick4] driver detectado: DirectInput (slot físico 3 -> Some((DirectInput, 3))) bindings=Jugador2 "
        "marca=PlayStation"));
    EXPECT_TRUE(log.sink().contains("[enumerate_logical_slots] 'Arcade Stick' VID/PID (1356, 257) -> slot lógico 3"));
    EXPECT_TRUE(log.sink().contains("[joystick4] nombres de mando — slots=[J1='Xbox Pad', J2='Xbox Pad', "
                                    "J3='Xbox Pad', J4='Arcade Stick'] hid_xi=[\"Xbox Pad\", \"Xbox Pad\", "
                                    "\"Xbox Pad\"] hid_di=[\"Arcade Stick\"]"));

    // Every controller and the stick gone: the slot empties.
    detach(stick);
    // Three remain, since the last entry of `controllers` was detached above.
    for (int i = 0; i < 3; ++i) detach(controllers[static_cast<std::size_t>(i)]);
    backend->discover();
    EXPECT_EQ(backend->slot(3).kind, DeviceKind::None);
    // Cleared so that the next check cannot match a line written before the devices went.
    log.sink().clear();
    backend->kind_changed(1);
    EXPECT_TRUE(log.sink().contains("driver detectado: — (slot físico 3 -> None) bindings=Jugador2 marca=Unknown"));
}

TEST_F(VirtualPads, ControllerReadInXInputFormThroughTheDeadZone) {
    // A vendor without a mapping of its own, so the controller keeps SDL's order.
    auto pad = attach("Plain Pad", true, 0x1234);
    auto backend = make_sdl_pad_backend(0);
    backend->discover();
    ASSERT_EQ(backend->slot(0).kind, DeviceKind::XInput);
    // Values set on a virtual joystick take effect at SDL_JoystickUpdate, which must come before
    // the read.
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_GUIDE, 1);
    SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickUpdate();
    auto reading = backend->read_xinput(0, 0.2f);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->buttons, (std::unordered_set{GamepadButton::South, GamepadButton::Mode}));
    // SDL's up is negative and so is the reading's, the same -1.0 that ly = 32767 gives in the
    // conversion test.
    EXPECT_FLOAT_EQ(reading->axes[PadAxis::LeftStickY], -1.0f);
    EXPECT_FLOAT_EQ(reading->axes[PadAxis::RightStickX], 1.0f);
    // A stick at rest lies within the 0.2 dead zone and is absent from the map.
    EXPECT_FALSE(reading->axes.contains(PadAxis::LeftStickX));

    detach(pad);
    // The read fails as soon as the pad is gone, without another discover.
    EXPECT_FALSE(backend->read_xinput(0, 0.2f));
}

TEST_F(VirtualPads, TwoIdenticalPadsAreReadAsTwoPads) {
    auto first = attach("Same Stick", false, 0x1234, 2, 4);
    auto second = attach("Same Stick", false, 0x1234, 2, 4);
    auto b0 = make_sdl_pad_backend(0), b1 = make_sdl_pad_backend(1);
    b0->discover();
    b1->discover();
    auto d0 = b0->open_dinput(b0->slot(0));
    auto d1 = b1->open_dinput(b1->slot(1));
    ASSERT_TRUE(d0 && d1);
    // One input changes on each pad, so reading the same device twice or swapping the two would
    // fail a check below.
    SDL_JoystickSetVirtualButton(second.joystick, 2, 1);
    SDL_JoystickSetVirtualAxis(first.joystick, 0, -32768);
    SDL_JoystickUpdate();
    DiPadState s0, s1;
    ASSERT_EQ(d0->get_state(s0), 0);
    ASSERT_EQ(d1->get_state(s1), 0);
    EXPECT_EQ(s0.buttons[2], 0);
    EXPECT_EQ(s1.buttons[2], 0x80);
    EXPECT_EQ(s0.x, 0);
    EXPECT_EQ(s1.x, 32768);
    EXPECT_FALSE(d0->caps().has_stick2);

    // The device gone, reads and re-acquires fail.
    detach(first);
    EXPECT_LT(d0->get_state(s0), 0);
    EXPECT_LT(d0->acquire(), 0);
}

TEST_F(VirtualPads, AFailedOpenIsRetriedOnceASecondAndLoggedOnce) {
    vlm::log::ScopedCapture log;
    auto stick = attach("Lost Stick", false, 0x1234, 2, 4);
    // An hour past the epoch, so that a default time point for the last try would lie more than a
    // second back.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The clock captures `now` by reference, so the loop below moves the backend's time without
    // sleeping. `now` is declared first and so outlives the backend.
    auto backend = make_sdl_pad_backend(0, [&] { return now; });
    backend->discover();
    // Taken while the stick is still attached; opening this stale slot is what fails.
    auto slot = backend->slot(0);
    detach(stick);  // gone before the worker opens it
    int opened = 0;
    // 1250 cycles of 8 ms make 10,000 ms, or 125 calls for each simulated second.
    for (int cycle = 0; cycle < 1250; ++cycle) {  // ten seconds of 8 ms cycles
        if (backend->open_dinput(slot)) ++opened;
        now += std::chrono::milliseconds(8);
    }
    EXPECT_EQ(opened, 0);
    std::size_t failures = 0;
    for (const auto& e : log.sink().events())
        if (e.message.find("no se pudo abrir 'Lost Stick'") != std::string::npos) ++failures;
    // However many tries the pacing lets through in that time, the log may hold one message for
    // them.
    EXPECT_EQ(failures, 1u);
}

}  // namespace
}  // namespace vlm_joystick::worker
