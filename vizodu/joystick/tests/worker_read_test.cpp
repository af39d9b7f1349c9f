// Pad state reading: axis and hat decoding, joystick reads, the active set
// and change detection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/testing/input_injection_fake.h"
#include "vizodu/joystick/pad_backend_fake.h"
#include "vizodu/joystick/worker.h"

using namespace vlm_joystick::worker;
using vlm_joystick::types::GamepadButton;
using vlm_joystick::types::PadAxis;
using vlm_joystick::types::PadInputKind;

namespace {

// Checks how raw axis, hat and button values become the set of active inputs, and when a worker
// cycle treats that set as changed. The first tests call the decoding functions directly with
// tables of values. The next ones read a joystick over a FakePad they edit between reads; the
// device keeps its rest values from the first read on, so the order of reads is part of each case.
// The last ones run whole worker cycles on a fake backend and follow a change through to the
// injected events and the reports sent over a channel.
PadInputSource raw(PadInputKind kind, RawDir d) { return PadInputSource::raw_dir(kind, d); }

// Counts log entries that contain the text, not occurrences within an entry. It is used where a
// line must appear an exact number of times, which a plain contains check cannot show.
std::size_t count_containing(const vlm::log::CaptureSink& sink, std::string_view text) {
    std::size_t n = 0;
    for (const auto& e : sink.events())
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(PadReading, NormalizeAxisScalesEachHalfAndAppliesTheDeadZone) {
    struct Case {
        std::int32_t raw, baseline;
        float deadzone, expected;
    };
    // Each side of the rest value is divided by its own length. With rest 32767 the upper side is
    // 32768 long: 42597 gives 9830 / 32768 = 0.29999 and becomes 0, while 42598 gives 0.30002 and
    // is returned as it is, not stretched to start from 0. With rest 10000 the lower side is 10000
    // long and the upper 55535, so both ends still reach a full -1 and 1.
    const Case cases[] = {
        {42597, 32767, 0.3f, 0.0f},                    // 0.29999: inside the dead zone
        {42598, 32767, 0.3f, 9831.0f / 32768.0f},      // just past it
        {0, 32767, 0.3f, -1.0f},
        {65535, 32767, 0.3f, 1.0f},
        {0, 10000, 0.3f, -1.0f},                       // halves scaled separately
        {65535, 10000, 0.3f, 1.0f},
        {49151, 32767, 0.5f, 0.5f},                    // exactly at the dead zone stays
        {0, 0, 0.0f, 0.0f},                            // rest at an end: no division by zero
        {65535, 65535, 0.0f, 0.0f},
        {100, 65535, 0.1f, -65435.0f / 65535.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(normalize_axis(c.raw, c.baseline, c.deadzone), c.expected)
            << c.raw << " rest " << c.baseline << " dz " << c.deadzone;
}

TEST(PadReading, DecodePovGivesDiagonalsAtTheBounds) {
    using S = std::unordered_set<RawDir>;
    // Angles are hundredths of a degree, clockwise from up. A diagonal still holds at its bound,
    // so 4500 gives Up and Right, and one step further only Right is left. Angles past a full turn
    // wrap around: 65535 - 36000 = 29535, which is Left. Among these cases only 0xFFFFFFFF means a
    // centred hat.
    const std::pair<std::uint32_t, S> cases[] = {
        {0xFFFFFFFFu, {}},
        {0, {RawDir::Up}},
        {4500, {RawDir::Up, RawDir::Right}},
        {4501, {RawDir::Right}},
        {9000, {RawDir::Right}},
        {13500, {RawDir::Right, RawDir::Down}},
        {22500, {RawDir::Down, RawDir::Left}},
        {31500, {RawDir::Left, RawDir::Up}},
        {36000, {RawDir::Up}},
        {65535, {RawDir::Left}},  // 29535
    };
    for (const auto& [pov, dirs] : cases) EXPECT_EQ(decode_pov(pov), dirs) << pov;
}

TEST(PadReading, ActiveSetFromGameControllerAndJoystick) {
    std::unordered_set<GamepadButton> buttons{GamepadButton::South};
    // Each pair has one value just past the dead zone and one exactly on it. An axis on the dead
    // zone is not active here, although normalize_axis lets such a value through.
    std::unordered_map<PadAxis, float> axes{
        {PadAxis::LeftZ, 0.31f}, {PadAxis::RightZ, 0.3f}, {PadAxis::LeftStickY, -0.31f}, {PadAxis::LeftStickX, -0.3f}};
    // The button set is also an output: a trigger past the dead zone is added to it as a button,
    // besides counting as an axis input.
    auto active = build_active_set(DeviceKind::XInput, buttons, axes, {}, 0.3f);
    EXPECT_EQ(active, (InputSet{PadInputSource::button(GamepadButton::South), PadInputSource::axis_pos(PadAxis::LeftZ),
                                PadInputSource::button(GamepadButton::LeftTrigger2),
                                PadInputSource::axis_neg(PadAxis::LeftStickY)}));
    EXPECT_TRUE(buttons.contains(GamepadButton::LeftTrigger2));
    EXPECT_FALSE(buttons.contains(GamepadButton::RightTrigger2));

    DiRawState state;
    state.btns = {0, 31};
    // Each of the four direction sources gets a different direction, so one that was read under
    // the wrong kind would show up in the comparison.
    state.dirs = {RawDir::Up};
    state.pov_dirs = {RawDir::Left};
    state.dirs2 = {RawDir::Down};
    state.dirs3 = {RawDir::Right};
    std::unordered_set<GamepadButton> none;
    EXPECT_EQ(build_active_set(DeviceKind::DirectInput, none, {}, state, 0.3f),
              (InputSet{PadInputSource::raw_button(0), PadInputSource::raw_button(31), raw(PadInputKind::RawDir, RawDir::Up),
                        raw(PadInputKind::RawPovDir, RawDir::Left), raw(PadInputKind::RawStick2Dir, RawDir::Down),
                        raw(PadInputKind::RawStick3Dir, RawDir::Right)}));
    // Buttons, axes and joystick state are all filled in here, and the device kind alone makes the
    // result empty.
    EXPECT_TRUE(build_active_set(DeviceKind::None, buttons, axes, state, 0.3f).empty());
}

TEST(PadReading, JoystickReadCapturesRestValuesAndLogsChangesOnce) {
    vlm::log::ScopedCapture capture;
    auto pad = std::make_shared<FakePad>();
    DiDevice device;
    device.name = "Arcade Stick";
    device.caps = {true, false, true};
    device.handle = std::make_unique<FakeDiDevice>(pad);
    // Y rests far from the middle on purpose. Measured from 32767 it would read about -0.69 and
    // count as a held direction.
    pad->state = {32767, 10000, 30000, 30000, 0, 0, 0xFFFFFFFFu, {}};

    // The first read takes the current axis values as rest values, so those axes read 0 and
    // nothing is active.
    auto first = read_dinput_state(device, 0.3f);
    EXPECT_EQ(first, DiRawState{});
    EXPECT_EQ(device.baselines[0], 32767);
    EXPECT_EQ(device.baselines[1], 10000);
    EXPECT_EQ(device.baselines[2], 30000);
    EXPECT_FALSE(device.baselines[4]);  // no third stick
    EXPECT_TRUE(capture.sink().contains("[dinput8] eje Y — baseline de reposo capturado: raw=10000"));
    EXPECT_TRUE(capture.sink().contains("[dinput8] eje X2 (Stick 2) — baseline de reposo capturado: raw=30000"));
    EXPECT_EQ(count_containing(capture.sink(), " RAW "), 0u);  // nothing active at first

    // X goes from its rest of 32767 to the top end and Y from 10000 to 0, so both reach full
    // deflection. A low Y counts as Up.
    pad->state.x = 65535;
    pad->state.y = 0;
    pad->state.pov = 9000;
    pad->state.buttons[3] = 0x80;
    pad->state.buttons[4] = 0x7F;  // bit 7 clear: not pressed
    // The same state is read three times: the result must stay the same, while the RAW line is
    // written only for the first read, where the inputs changed.
    for (int i = 0; i < 3; ++i) {
        auto held = read_dinput_state(device, 0.3f);
        EXPECT_EQ(held.dirs, (std::unordered_set<RawDir>{RawDir::Right, RawDir::Up}));
        EXPECT_EQ(held.pov_dirs, std::unordered_set<RawDir>{RawDir::Right});
        EXPECT_EQ(held.btns, std::unordered_set<std::uint8_t>{3});
    }
    EXPECT_EQ(count_containing(capture.sink(), " RAW "), 1u);
    EXPECT_TRUE(capture.sink().contains("[dinput8] 'Arcade Stick' RAW x=65535 y=0 x2=30000 y2=30000 x3=0 y3=0 pov=9000"));
    EXPECT_EQ(device.baselines[0], 32767);  // rest values are never refreshed
}

TEST(PadReading, FailingReadsKeepInputsForTwoCyclesThenRelease) {
    vlm::log::ScopedCapture capture;
    auto pad = std::make_shared<FakePad>();
    DiDevice device;
    device.name = "Pad";
    device.handle = std::make_unique<FakeDiDevice>(pad);
    pad->state = {32767, 32767, 0, 0, 0, 0, 0, {}};
    (void)read_dinput_state(device, 0.3f);
    // The read before this one captured the rest values with no button down, so the button is a
    // change of its own.
    pad->state.buttons[0] = 0x80;
    EXPECT_EQ(read_dinput_state(device, 0.3f).btns.size(), 1u);

    // The first read fails and the read after the re-acquire succeeds.
    pad->get_state_result = -2147024866;
    // A read that succeeds on the second try counts as good. If it counted as a failure, the
    // inputs would already be released one read earlier than checked below.
    EXPECT_EQ(read_dinput_state(device, 0.3f).btns.size(), 1u);
    EXPECT_EQ(count_containing(capture.sink(), "GetDeviceState falló"), 0u);

    pad->retry_result = -2147024866;  // 0x8007001E
    // From here the second try fails too. This read and the next keep the last good inputs, so a
    // short dropout does not let go of a held button.
    EXPECT_EQ(read_dinput_state(device, 0.3f).btns.size(), 1u);
    EXPECT_EQ(read_dinput_state(device, 0.3f).btns.size(), 1u);
    EXPECT_TRUE(read_dinput_state(device, 0.3f).btns.empty());  // third failure in a row
    EXPECT_TRUE(read_dinput_state(device, 0.3f).btns.empty());
    // Four reads in a row have failed by now, but the error is logged once per run of failures and
    // not once per cycle. The same holds for the release.
    EXPECT_EQ(count_containing(capture.sink(), "[dinput8] GetDeviceState falló para 'Pad' — hresult=0x8007001E"), 1u);
    EXPECT_EQ(count_containing(capture.sink(), "entradas liberadas"), 1u);

    // A good read again: the held button counts as a new press.
    pad->get_state_result = pad->retry_result = 0;
    EXPECT_EQ(read_dinput_state(device, 0.3f).btns.size(), 1u);
    // One line for the first press and one for the press after recovery. The release caused by the
    // failures adds no RAW line.
    EXPECT_EQ(count_containing(capture.sink(), " RAW "), 2u);
}

TEST(PadReading, CycleCountsKindAndInputChanges) {
    vlm::log::ScopedCapture capture;
    auto pad = std::make_shared<FakePad>();
    auto system = std::make_shared<vlm::platform::FakeInputInjector>();
    auto injector = std::make_shared<vlm::platform::SharedInjector>(system);
    PadBindingSet set;
    set.enabled = true;
    // East has both a key and a mouse button, so one press shows whether a cycle runs both stages.
    set.bindings = {{PadInputSource::button(GamepadButton::East), {"Enter", "", "", ""},
                     vlm_joystick::types::MouseAction::button(MouseButton::Left)}};
    PadWorker worker(std::move(set), std::make_unique<FakePadBackend>(pad), PadOutput{injector, injector->new_holder()});
    auto [tx, rx] = vlm::channel<PadReport>(8);

    // The return value tells whether this cycle saw a change of device or inputs.
    EXPECT_FALSE(worker.cycle(tx));  // no slot against no device
    pad->set([](FakePad& p) {
        p.slot = {DeviceKind::XInput, 0, "Pad One"};
        p.xinput = XInputReading{};
    });
    EXPECT_TRUE(worker.cycle(tx));  // a slot appears: evaluate at once
    // Nothing changed since the cycle before, so there is no evaluation and no report.
    EXPECT_FALSE(worker.cycle(tx));
    pad->set([](FakePad& p) { p.xinput->buttons.insert(GamepadButton::East); });
    EXPECT_TRUE(worker.cycle(tx));
    EXPECT_FALSE(worker.cycle(tx));
    // Two cycles ran with East held, but each event is there once, the key before the mouse
    // button.
    EXPECT_EQ(system->events(), (std::vector<std::string>{"key 0xff0d down", "button 1 down"}));
    pad->set([](FakePad& p) { p.xinput.reset(); });  // read fails: inputs released
    // The slot is still there and only the reading is gone. That counts as an empty input set, so
    // the change is reported and the held key and button go up.
    EXPECT_TRUE(worker.cycle(tx));
    EXPECT_EQ(system->events(), (std::vector<std::string>{"key 0xff0d down", "button 1 down", "key 0xff0d up",
                                                          "button 1 up"}));
    pad->set([](FakePad& p) { p.slot = {DeviceKind::DirectInput, 0, "Pad One"}; });
    EXPECT_TRUE(worker.cycle(tx));  // kind changed with both sets empty

    std::vector<std::size_t> sizes;
    while (auto r = rx.try_recv()) {
        sizes.push_back(r->active.size());
        EXPECT_EQ(r->pad_name, "Pad One");
    }
    // One report for each cycle that returned true: the slot appearing, East pressed, the inputs
    // released by the failed read, and the change of kind. The unchanged cycles sent none.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 0, 0}));
    EXPECT_TRUE(capture.sink().contains("[joystick1] estado cambió — dz=0.30 axes=[] btns=[East] active_count=1"));
}

TEST(PadReading, ANewBindingSetTakesEffectAtTheNextInputChange) {
    auto pad = std::make_shared<FakePad>();
    pad->slot = {DeviceKind::XInput, 0, "Pad"};
    // South is held before the first cycle, so the worker presses its key as soon as it sees the
    // pad.
    pad->xinput = XInputReading{{GamepadButton::South}, {}};
    auto system = std::make_shared<vlm::platform::FakeInputInjector>();
    auto injector = std::make_shared<vlm::platform::SharedInjector>(system);
    // Both sets differ only in the key for South, which makes it visible which of them was used
    // for an evaluation.
    auto set_for = [](const char* key) {
        PadBindingSet set;
        set.enabled = true;
        set.bindings = {{PadInputSource::button(GamepadButton::South), {key, "", "", ""}, {}},
                        {PadInputSource::button(GamepadButton::East), {"Space", "", "", ""}, {}}};
        return set;
    };
    PadWorker worker(set_for("Enter"), std::make_unique<FakePadBackend>(pad), {injector, injector->new_holder()});
    auto [reports, unread] = vlm::channel<PadReport>(8);
    auto [setups, intake] = vlm::channel<PadBindingSet>(4);
    worker.cycle(reports);
    ASSERT_EQ(setups.try_send(set_for("Tab")), vlm::SendStatus::sent);
    // Takes the waiting set from the channel into the worker. It does not evaluate the bindings or
    // send any key.
    worker.intake(intake);
    // The inputs are the same as in the first cycle, so the new set is not evaluated yet and Tab
    // is not pressed.
    worker.cycle(reports);
    EXPECT_EQ(system->events(), std::vector<std::string>{"key 0xff0d down"});  // Enter stays held
    // Pressing a second button forces an evaluation, now with the new set: South wants Tab and
    // East wants Space. Enter is no longer wanted by any binding.
    pad->set([](FakePad& p) { p.xinput->buttons.insert(GamepadButton::East); });
    worker.cycle(reports);
    auto events = system->events();
    // Stops here on a wrong count, because the iterator range below needs at least three events.
    ASSERT_EQ(events.size(), 4u);
    // The two new keys may go down in either order, but both come before the release of Enter,
    // which is checked as the last event.
    EXPECT_THAT(std::vector(events.begin() + 1, events.begin() + 3),
                ::testing::UnorderedElementsAre("key 0xff09 down", "key 0x20 down"));
    EXPECT_EQ(events.back(), "key 0xff0d up");
}
