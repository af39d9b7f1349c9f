// Binding evaluation, the key stage with its foreground rule, mouse
// buttons and pointer movement, on a recording injector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/testing/input_injection_fake.h"
#include "vizodu/joystick/pad_backend_fake.h"
#include "vizodu/joystick/worker.h"

using namespace vlm_joystick::worker;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using vlm_joystick::types::GamepadButton;
using vlm_joystick::types::Joy1Combo;
using vlm_joystick::types::MouseAction;
using vlm_joystick::types::PadAxis;

namespace {

// Drives the output side of a pad worker by hand and checks what reaches an injector that only
// records. A test builds a PadBindingSet, hands it to a worker, feeds it sets of active inputs and
// compares the recorded event strings. Evaluation turns active inputs into desired keys and mouse
// buttons, and the key and mouse-button stages send only the difference from what is already held.
// Pointer movement is a separate stage that takes its time as an argument, so ramps are tested
// without waiting. Held keys, remainders and timers live in the worker between calls, so the order
// of the steps within a test matters.
const PadInputSource kA = PadInputSource::button(GamepadButton::South);
const PadInputSource kB = PadInputSource::button(GamepadButton::East);
const PadInputSource kX = PadInputSource::button(GamepadButton::West);

// Leaving out the mouse action gives a binding for keys only, and passing {} for the keys gives
// four empty names, which press nothing.
PadBinding bind(PadInputSource input, std::array<std::string, 4> keys, MouseAction mouse = {}) {
    return {input, std::move(keys), mouse};
}

// A worker over a recording injector, driven stage by stage.
struct Rig {
    // Members are initialised in this order and each uses the one before it: the shared injector
    // wraps the recorder, the output takes a holder from the shared injector, and the worker gets
    // the output. Reordering them would read a member before it exists. The worker comes last and
    // is therefore destroyed first, while the injector still lives.
    std::shared_ptr<vlm::platform::FakeInputInjector> system = std::make_shared<vlm::platform::FakeInputInjector>();
    std::shared_ptr<vlm::platform::SharedInjector> injector = std::make_shared<vlm::platform::SharedInjector>(system);
    PadOutput output{injector, injector->new_holder()};
    std::unique_ptr<PadWorker> worker;

    explicit Rig(PadBindingSet set) {
        // The set is moved into the worker, so later changes to it must go through
        // worker->state().set. The output is passed without a move and stays usable for direct
        // calls such as send_key_from_ui.
        worker = std::make_unique<PadWorker>(std::move(set), std::make_unique<NoPadBackend>(), output);
    }
    // One evaluation with the key and mouse-button stages.
    void press(const InputSet& active) {
        // Evaluates against the worker's current set, so a test that flips enabled sees the effect
        // at its next press.
        auto e = evaluate_bindings(active, worker->state().set);
        worker->key_stage(e);
        worker->mouse_button_stage(e);
    }
};

// Builds the text the recorder stores for a key, with the keysym in lower-case hex and no padding:
// XK_Return going down is "key 0xff0d down".
std::string key_event(std::uint32_t keysym, bool down) {
    return fmt::format("key 0x{:x} {}", keysym, down ? "down" : "up");
}

}  // namespace

TEST(BindingEvaluation, CombosConsumeTheirInputsAndFirstBindingWins) {
    PadBindingSet set;
    set.enabled = true;
    // X is bound twice. Its first binding has only a mouse button and its second only F5, so an F5
    // in any result would show that evaluation went past the first match.
    set.bindings = {bind(kA, {"Y", "", "", ""}), bind(kB, {"Z", "", "", ""}),
                    bind(kX, {"", "", "", ""}, MouseAction::button(MouseButton::Left)),
                    bind(kX, {"F5", "", "", ""}),  // never consulted: not the first for X
                    bind(PadInputSource::raw_button(1), {"Q", "W", "E", "R"})};
    // With A and B both active the combo yields X and uses up both inputs, so neither Y nor Z
    // appears. With only one of them active the combo does not apply and that input's own binding
    // counts.
    set.combos = {Joy1Combo{kA, kB, "X"}};

    struct Case {
        InputSet active;
        KeySet keys;
        std::unordered_set<MouseButton> buttons;
    };
    const Case cases[] = {
        {{kA}, {"Y"}, {}},
        {{kA, kB}, {"X"}, {}},
        {{kB}, {"Z"}, {}},
        {{kX}, {}, {MouseButton::Left}},
        {{PadInputSource::raw_button(1)}, {"Q", "W", "E", "R"}, {}},
        {{kA, kB, kX}, {"X"}, {MouseButton::Left}},
    };
    for (const auto& c : cases) {
        auto e = evaluate_bindings(c.active, set);
        EXPECT_EQ(e.desired_keys, c.keys);
        EXPECT_EQ(e.mouse_buttons, c.buttons);
    }

    // A combo without a key consumes nothing; a combo over mouse-button
    // inputs leaves no button desired.
    set.combos = {Joy1Combo{kA, kB, ""}, Joy1Combo{kX, kX, "C"}};
    // A and B are joined by a combo with an empty key, so their bindings still give Y and Z. The
    // second combo names X twice and is met by that single input: it adds C and uses X up, so the
    // Left binding of X is not reached.
    auto e = evaluate_bindings({kA, kB, kX}, set);
    EXPECT_EQ(e.desired_keys, (KeySet{"Y", "Z", "C"}));
    // Keys that come from combos are also listed apart, while desired_keys holds them together
    // with the keys from bindings.
    EXPECT_EQ(e.combo_keys, KeySet{"C"});
    EXPECT_THAT(e.mouse_buttons, IsEmpty());

    set.enabled = false;  // keys still computed, no mouse button
    EXPECT_THAT(evaluate_bindings({kX, kA}, set).mouse_buttons, IsEmpty());
    // Evaluation leaves the keys in even when disabled because the key stage does its own check of
    // the flag and logs which keys it holds back.
    EXPECT_EQ(evaluate_bindings({kA}, set).desired_keys, KeySet{"Y"});
}

// Enter is bound to both A and B, so it must go down once and stay down while the hold passes from
// one input to the other. The stage compares the desired set with the held set and does not follow
// single inputs.
TEST(KeyStage, PressesNewKeysReleasesOldOnesAndKeepsSharedOnes) {
    vlm::log::ScopedCapture capture;
    PadBindingSet set;
    set.enabled = true;
    set.bindings = {bind(kA, {"ArrowUp", "Enter", "", ""}), bind(kB, {"Enter", "", "", ""})};
    Rig rig(std::move(set));
    rig.press({kA});
    // The two presses of one evaluation are compared without regard to order, since both come out
    // of a set.
    EXPECT_THAT(rig.system->events(), UnorderedElementsAre(key_event(XK_Up, true), key_event(XK_Return, true)));
    rig.system->clear();
    rig.press({kA, kB});  // nothing new
    EXPECT_THAT(rig.system->events(), IsEmpty());
    // The desired set shrinks from ArrowUp and Enter to Enter alone, so only ArrowUp is released.
    rig.press({kB});
    EXPECT_THAT(rig.system->events(), ElementsAre(key_event(XK_Up, false)));
    rig.system->clear();
    rig.press({});
    EXPECT_THAT(rig.system->events(), ElementsAre(key_event(XK_Return, false)));
    EXPECT_TRUE(capture.sink().contains("[joystick1] KEY-DOWN \"ArrowUp\""));
    EXPECT_TRUE(capture.sink().contains("[joystick1] KEY-UP \"Enter\""));
    EXPECT_TRUE(capture.sink().contains("[joystick] send_key key=\"Enter\" pressed=false vk=0x0D"));
    // No foreground window was given to the recorder in this test, which the log line shows as
    // fg=NULL.
    EXPECT_TRUE(capture.sink().contains("ext=false via=xtest fg=NULL"));
}

TEST(KeyStage, DisabledPadsAndTheFrontEndInTheForeground) {
    vlm::log::ScopedCapture capture;
    PadBindingSet set;
    set.enabled = true;
    // F5 is left out of the navigation keys on purpose, as it is the key the foreground rule has
    // to hold back below.
    set.nav_keys = {"ArrowUp", "Enter"};
    set.bindings = {bind(kA, {"ArrowUp", "F5", "", ""}), bind(kB, {"F5", "", "", ""})};
    Rig rig(std::move(set));

    // Another program in the foreground: every key passes.
    rig.system->foreground_window = vlm::platform::ForegroundWindow{77, "Game"};
    // The window belongs to pid 77, not to the program itself, so F5 passes although it is no
    // navigation key.
    rig.press({kB});
    EXPECT_THAT(rig.system->events(), ElementsAre(key_event(XK_F5, true)));
    EXPECT_TRUE(capture.sink().contains("fg_pid=77 self=false fg_title=\"Game\""));

    // The front end itself: only navigation keys; a held F5 is released.
    rig.system->foreground_window = vlm::platform::ForegroundWindow{rig.system->self_pid, "Velmora"};
    rig.system->clear();
    rig.press({kA});
    // A wants both ArrowUp and F5. The foreground rule drops F5 from the wanted keys, so the F5
    // still held from the previous press counts as no longer wanted and goes up, after the new
    // press of ArrowUp.
    EXPECT_THAT(rig.system->events(), ElementsAre(key_event(XK_Up, true), key_event(XK_F5, false)));
    EXPECT_TRUE(capture.sink().contains("[joystick1] foreground=VLM — suprimiendo (no-nav): [\"F5\"]"));

    // Keys disabled: the wanted keys are logged and everything held goes.
    rig.worker->state().set.enabled = false;
    rig.system->clear();
    capture.sink().clear();
    rig.press({kA, kB});
    // F5 already went up in the step before, so ArrowUp is the only key left to release, even
    // though A and B are both still active.
    EXPECT_THAT(rig.system->events(), ElementsAre(key_event(XK_Up, false)));
    EXPECT_TRUE(capture.sink().contains("[joystick1] keys_enabled=false — suprimiendo envío de: ["));
    // The front end is still in the foreground here, but the disabled flag is the reason given and
    // the foreground rule is not reported as well.
    EXPECT_FALSE(capture.sink().contains("foreground=VLM"));
    capture.sink().clear();
    rig.press({});
    // With no key wanted there is nothing to hold back, so an idle disabled pad does not fill the
    // log.
    EXPECT_FALSE(capture.sink().contains("suprimiendo"));
}

TEST(KeyStage, KeyNamesBecomeKeysyms) {
    vlm::log::ScopedCapture capture;
    struct Case {
        const char* name;
        std::uint32_t keysym;  // 0: unmapped
    };
    // Letter names ignore case, and digits need the Num or Numpad prefix, so a bare "1" is
    // unmapped. After "Char:" only the first character counts, read as UTF-8: ";x" gives the
    // semicolon. The bytes C3 A9 are U+00E9, whose keysym equals the code point, while E2 82 AC is
    // U+20AC, beyond Latin-1, and gets the X11 Unicode offset: 0x01000000 + 0x20AC = 0x010020AC.
    const Case cases[] = {
        {"a", XK_a}, {"A", XK_a}, {"Num1", XK_1}, {"Numpad1", XK_KP_1}, {"1", 0}, {"F12", XK_F12},
        {"RControl", XK_Control_R}, {"LAlt", XK_Alt_L}, {"Delete", XK_Delete}, {"Char:a", 'a'},
        {"Char:;x", XK_semicolon}, {"Char:\xC3\xA9", 0xE9}, {"Char:\xE2\x82\xAC", 0x010020AC}, {"Char:", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // A fresh rig for each name keeps events and held keys of the previous case out of the
        // comparison.
        Rig rig(PadBindingSet{});
        capture.sink().clear();
        send_key_from_ui(rig.output, c.name, true);
        if (c.keysym == 0) {
            EXPECT_THAT(rig.system->events(), IsEmpty()) << c.name;
            EXPECT_TRUE(capture.sink().contains("no mapea a ningún VK — ignorado")) << c.name;
        } else {
            EXPECT_THAT(rig.system->events(), ElementsAre(key_event(c.keysym, true))) << c.name;
        }
    }
    // A refused event is logged the way a refused SendInput is.
    Rig rig(PadBindingSet{});
    // The code set here is the one the log line must repeat as GetLastError.
    rig.system->fail_with = 3;
    capture.sink().clear();
    send_key_from_ui(rig.output, "Enter", true);
    auto events = capture.sink().events();
    // Stops the test on an empty log, because the next lines read the first entry.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].target, kLogTargetInjection);
    EXPECT_EQ(events[0].message, "[joystick] SendInput retornó 0 (esperado 1), GetLastError=3");
}

TEST(KeyStage, TwoPadsHoldingOneKeyGiveOnePressAndOneRelease) {
    auto system = std::make_shared<vlm::platform::FakeInputInjector>();
    auto injector = std::make_shared<vlm::platform::SharedInjector>(system);
    PadBindingSet set;
    set.enabled = true;
    set.bindings = {bind(kA, {"Enter", "", "", ""})};
    // Kept under a name so that the holder of the second pad can be released directly further
    // down, without going through its worker.
    const PadOutput second{injector, injector->new_holder()};
    PadWorker one(set, std::make_unique<NoPadBackend>(), {injector, injector->new_holder()});
    PadWorker two(set, std::make_unique<NoPadBackend>(), second);
    auto press = [](PadWorker& w, const InputSet& active) {
        auto e = evaluate_bindings(active, w.state().set);
        w.key_stage(e);
    };
    press(one, {kA});
    press(two, {kA});
    press(one, {});
    // The first pad has already let go, but the second still holds Enter, so there is one press
    // and no release yet.
    EXPECT_THAT(system->events(), ElementsAre(key_event(XK_Return, true)));
    press(two, {});
    EXPECT_THAT(system->events(), ElementsAre(key_event(XK_Return, true), key_event(XK_Return, false)));

    // A worker that goes away with the key held releases only its own hold.
    press(one, {kA});
    press(two, {kA});
    system->clear();
    // Drops the holds of the first worker only. The second pad still holds Enter, so the system
    // sees nothing.
    one.release_everything();
    EXPECT_THAT(system->events(), IsEmpty());
    // Releasing a holder gives up whatever it holds. This was the last hold on Enter, so now the
    // key really goes up.
    injector->release_holder(second.holder);
    EXPECT_THAT(system->events(), ElementsAre(key_event(XK_Return, false)));
    // Nothing is held any more: a new press is the system's again.
    press(one, {});
    press(one, {kA});
    // The record was last cleared before release_everything, so it still begins with the release
    // from the step above.
    EXPECT_THAT(system->events(), ElementsAre(key_event(XK_Return, false), key_event(XK_Return, true)));
}

TEST(MouseOutput, ButtonsFollowTheDesiredSet) {
    vlm::log::ScopedCapture capture;
    PadBindingSet set;
    set.enabled = true;
    set.bindings = {bind(kA, {}, MouseAction::button(MouseButton::Left)),
                    bind(kB, {}, MouseAction::button(MouseButton::Left)),
                    bind(kX, {}, MouseAction::button(MouseButton::Right))};
    Rig rig(std::move(set));
    rig.press({kA});
    rig.press({kA, kB, kX});
    rig.press({kB});
    rig.press({});
    // Left stays down from the first step to the last because A or B wants it throughout: adding B
    // sends nothing, and dropping A while B is held sends nothing. Only Right comes and goes with
    // X in between.
    EXPECT_THAT(rig.system->events(), ElementsAre("button 1 down", "button 3 down", "button 3 up", "button 1 up"));
    EXPECT_TRUE(capture.sink().contains("[joystick1] MOUSE-DOWN Left via=xtest"));
    EXPECT_TRUE(capture.sink().contains("[joystick1] MOUSE-UP Right via=xtest"));

    rig.press({kA});
    rig.worker->state().set.enabled = false;
    rig.press({kA});  // disabling releases at the next evaluation
    EXPECT_EQ(rig.system->events().back(), "button 1 up");
}

TEST(MouseOutput, HoldRampAxisRampAndRemainders) {
    vlm::log::ScopedCapture capture;
    // One fixed start time for all cases; the stage sees only t0 plus the listed offsets, so the
    // results do not depend on how fast the test runs.
    const auto t0 = Clock::now();
    struct Case {
        const char* what;
        MouseAction action;
        PadInputSource input;
        float axis_value;
        float deadzone;
        // One entry for each call of the move stage, matched by one expected event in moves.
        std::vector<Clock::duration> at;
        std::vector<std::string> moves;
    };
    const auto axis = PadInputSource::axis_pos(PadAxis::LeftStickX);
    // A held button at speed 10 starts with 4 pixels. At 300 ms it sends 5, where a straight line
    // would give 7, so the ramp starts slowly. A step is at least one pixel: speed 1 at 40 % would
    // be 0.4 but moves 1. An axis goes from one pixel at the dead zone edge to full speed, so
    // speed 2 at half deflection gives 1.5; the first call sends 1 and keeps 0.5, the next sends
    // 2.
    const Case cases[] = {
        {"held button ramps from 40 % to full speed at 0.6 s", MouseAction::move(RawDir::Right, 10), kA, 0, 0.3f,
         {0ms, 300ms, 600ms, 900ms}, {"move 4 0", "move 5 0", "move 10 0", "move 10 0"}},
        {"speed 0 counts as 1", MouseAction::move(RawDir::Up, 0), kA, 0, 0.3f, {0ms, 8ms}, {"move 0 -1", "move 0 -1"}},
        {"full deflection moves at full speed", MouseAction::move(RawDir::Left, 12), axis, 1.0f, 0.95f, {0ms},
         {"move -12 0"}},
        {"just past the dead zone moves one pixel", MouseAction::move(RawDir::Down, 12), axis, 0.31f, 0.3f, {0ms},
         {"move 0 1"}},
        {"1.5 pixels alternate 1 and 2", MouseAction::move(RawDir::Right, 2), axis, 0.5f, 0.0f,
         {0ms, 8ms, 16ms, 24ms}, {"move 1 0", "move 2 0", "move 1 0", "move 2 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PadBindingSet set;
        set.enabled = true;
        set.deadzone = c.deadzone;
        set.bindings = {bind(c.input, {}, c.action)};
        Rig rig(std::move(set));
        // The deflection is written straight into the worker state because no pad is read here.
        // Button cases leave it at 0.
        rig.worker->state().analog_values[PadAxis::LeftStickX] = c.axis_value;
        for (auto at : c.at) rig.worker->mouse_move_stage({c.input}, t0 + at);
        EXPECT_EQ(rig.system->events(), c.moves);
    }

    // Opposite directions cancel: nothing moves and the remainders reset.
    PadBindingSet set;
    set.enabled = true;
    set.bindings = {bind(kA, {}, MouseAction::move(RawDir::Left, 3)), bind(kB, {}, MouseAction::move(RawDir::Right, 3))};
    Rig rig(std::move(set));
    // A leftover half pixel is planted first, so the check below can tell a reset from a remainder
    // that was never touched.
    rig.worker->state().remainder_x = 0.5f;
    rig.worker->mouse_move_stage({kA, kB}, t0);
    EXPECT_THAT(rig.system->events(), IsEmpty());
    EXPECT_EQ(rig.worker->state().remainder_x, 0.0f);

    // The move line is written at most every 500 ms; a disabled pad does not move.
    auto events = capture.sink().events();
    // The first case logs at 0 ms and again at 600 ms, but not at 300 or 900 ms. The other four
    // cases log once each and the cancelled move not at all, which makes six. The timer is part of
    // the worker state, so each new rig starts with its own.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.message.starts_with("[joystick1] move_mouse"); }),
              6);
    rig.worker->state().set.enabled = false;
    // A alone would move the pointer left, so the silence here comes from the disabled flag and
    // not from cancelling.
    rig.worker->mouse_move_stage({kA}, t0);
    EXPECT_THAT(rig.system->events(), IsEmpty());
}

TEST(MouseOutput, AbsoluteMovesStayOnTheDesktop) {
    using vlm::platform::PointerPosition;
    using vlm::platform::VirtualDesktop;
    struct Case {
        PointerPosition pointer;
        int dx, dy;
        VirtualDesktop desktop;
        PointerPosition expected;
    };
    // Targets are kept between the desktop's origin and origin plus size minus one. In the fourth
    // case the desktop starts at -1920: x would be -1950 and becomes -1920, y would be 2010 and
    // becomes 1079. In the last, a height of 0 would put the upper limit at -1, below the lower
    // one, and the result must still be 0.
    const Case cases[] = {
        {{1919, 500}, 10, 0, {0, 0, 1920, 1080}, {1919, 500}},
        {{5, 5}, -10, -10, {0, 0, 1920, 1080}, {0, 0}},
        {{100, 100}, 3, -4, {0, 0, 1920, 1080}, {103, 96}},
        {{-1900, 10}, -50, 2000, {-1920, 0, 3840, 1080}, {-1920, 1079}},
        {{0, 0}, 5, 5, {0, 0, 1, 0}, {0, 0}},  // a desktop below two pixels
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_target(c.pointer, c.dx, c.dy, c.desktop), c.expected);

    vlm::log::ScopedCapture capture;
    PadBindingSet set;
    set.enabled = true;
    set.mouse_move_mode = MouseMoveMode::Absolute;
    set.bindings = {bind(kA, {}, MouseAction::move(RawDir::Right, 1))};
    Rig rig(std::move(set));
    rig.system->pointer = PointerPosition{1919, 10};
    rig.worker->mouse_move_stage({kA}, Clock::now());
    // The step to 1920 is cut back to 1919, and the move is sent even though it ends where the
    // pointer already is.
    EXPECT_THAT(rig.system->events(), ElementsAre("moveto 1919 10"));
    rig.system->pointer.reset();  // no pointer position: nothing is sent
    // Sets the log timer back beyond its 500 ms interval; otherwise the line checked below would
    // be held back.
    rig.worker->state().move_log_timer = Clock::now() - 1s;
    rig.worker->mouse_move_stage({kA}, Clock::now());
    EXPECT_THAT(rig.system->events(), ElementsAre("moveto 1919 10"));
    // The wanted step is still logged, with via=none telling that no event went out.
    EXPECT_TRUE(capture.sink().contains("[joystick1] move_mouse dx=1 dy=0 mode=Absolute via=none"));
}
