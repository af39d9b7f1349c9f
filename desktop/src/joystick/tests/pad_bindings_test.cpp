// Binding names in both directions, and the binding set of a pad slot:
// fixed fields, named raw inputs, their pairing, the player redirection,
// navigation keys and the form the shared worker runs on.
#include <gtest/gtest.h>

#include "desktop/src/config/capture.h"
#include "desktop/src/joystick/pad_bindings.h"

namespace vlm_desktop::joystick {
namespace {

using config::PadInputSource;
using Kind = PadInputSource::Kind;

// Parsing accepts more spellings than formatting produces, so the table checks names to inputs and
// the lines after it check inputs to names.
TEST(BindingNames, ParseAndFormat) {
    // A button number may carry a plus sign or leading zeros, so "btn+7" and "btn007" both mean
    // button 7, but it must fit 0..255. Directions are numbered up 0, left 2, right 3, which makes
    // "stick2right" code 3. Matching is exact: capitals, a trailing space or a missing direction
    // give no input.
    const std::pair<const char*, std::optional<PadInputSource>> cases[] = {
        {"btn7", PadInputSource{Kind::RawButton, 7}},  {"btn+7", PadInputSource{Kind::RawButton, 7}},
        {"btn007", PadInputSource{Kind::RawButton, 7}}, {"btn0007", PadInputSource{Kind::RawButton, 7}},
        {"btn255", PadInputSource{Kind::RawButton, 255}}, {"stick2right", PadInputSource{Kind::RawStick2Dir, 3}},
        {"povup", PadInputSource{Kind::RawPovDir, 0}},  {"left", PadInputSource{Kind::RawDir, 2}},
        {"btn256", std::nullopt}, {"btn-1", std::nullopt}, {"btn", std::nullopt},  {"btn+", std::nullopt},
        {"Btn7", std::nullopt},   {"BTN7", std::nullopt},  {"Up", std::nullopt},   {"povUp", std::nullopt},
        {"stick4up", std::nullopt}, {"stick2", std::nullopt}, {"pov", std::nullopt}, {"povup ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(config::parse_binding_name(name), want) << name;

    EXPECT_EQ(config::binding_name({Kind::RawButton, 7}), "btn7");
    EXPECT_EQ(config::binding_name({Kind::RawPovDir, 2}), "povleft");
    // Gamepad buttons and axes have no binding name, since they are bound through the fixed slots
    // instead.
    EXPECT_EQ(config::binding_name({Kind::Button, 3}), std::nullopt);
    EXPECT_EQ(config::binding_name({Kind::AxisPos, 0}), std::nullopt);
    // Every raw input formats to a name that parses back to it.
    for (auto kind : {Kind::RawButton, Kind::RawDir, Kind::RawPovDir, Kind::RawStick2Dir, Kind::RawStick3Dir}) {
        const int last = kind == Kind::RawButton ? 255 : 3;
        // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
        // never end.
        for (int code = 0; code <= last; ++code) {
            const PadInputSource in{kind, static_cast<std::uint8_t>(code)};
            auto name = config::binding_name(in);
            // Stops here on a missing name, as the next line dereferences it.
            ASSERT_TRUE(name);
            EXPECT_EQ(config::parse_binding_name(*name), in) << *name;
        }
    }
}

config::Joy1ButtonAssignment key(std::string k) { return config::Joy1ButtonAssignment::single_key(std::move(k)); }

// An assignment with a mouse action and no key; `pairs` shows it as "".
config::Joy1ButtonAssignment left_click() {
    config::Joy1ButtonAssignment a;
    a.mouse = config::MouseAction::click(config::MouseButton::Left);
    return a;
}

// The (input, first key) pairs of a set, in order.
std::vector<std::pair<PadInputSource, std::string>> pairs(const PadBindingSet& set) {
    std::vector<std::pair<PadInputSource, std::string>> out;
    // Only the first key is kept, which is enough to tell the bindings of these cases apart.
    for (const auto& b : set.bindings) out.emplace_back(b.input, b.keys[0]);
    return out;
}

// The expected lists also fix the order: the fixed slots come first, then the named raw inputs,
// then the counterparts added by pairing.
TEST(CollectPadBindings, FieldsNamesAndPairing) {
    using P = std::vector<std::pair<PadInputSource, std::string>>;
    struct Case {
        const char* what;
        std::function<void(config::JoyPadConfig&)> setup;
        P want;
    };
    const Case cases[] = {
        {"south alone answers on btn0 too",
         [](auto& p) { p.slot(config::Slot::south) = key("Enter"); },
         P{{{Kind::Button, 0}, "Enter"}, {{Kind::RawButton, 0}, "Enter"}}},
        {"both sides bound: no pairing",
         [](auto& p) {
             // Each side keeps its own key, because a counterpart is added only where the other
             // side has no binding.
             p.slot(config::Slot::south) = key("Enter");
             p.di_map["btn0"] = key("Space");
         },
         P{{{Kind::Button, 0}, "Enter"}, {{Kind::RawButton, 0}, "Space"}}},
        {"btn0 alone answers on south too",
         [](auto& p) { p.di_map["btn0"] = key("Space"); },
         P{{{Kind::RawButton, 0}, "Space"}, {{Kind::Button, 0}, "Space"}}},
        {"mode pairs with btn12",
         [](auto& p) { p.slot(config::Slot::mode) = key("F1"); },
         P{{{Kind::Button, 10}, "F1"}, {{Kind::RawButton, 12}, "F1"}}},
        {"dpad pairs with the main stick; axes have no pair",
         [](auto& p) {
             // Button 15 gains raw direction 2, its left counterpart, at the end of the list,
             // while the axis binding stays single.
             p.slot(config::Slot::dpad_left) = key("ArrowLeft");
             p.slot(config::Slot::axis_ly_neg) = key("ArrowUp");
         },
         P{{{Kind::Button, 15}, "ArrowLeft"}, {{Kind::AxisNeg, 1}, "ArrowUp"}, {{Kind::RawDir, 2}, "ArrowLeft"}}},
        {"disabled and unknown names add nothing",
         [](auto& p) {
             // The disabled assignment sits on a fixed slot and on a raw name, so the empty result
             // also shows that it gets no counterpart. "foo" is dropped because it does not parse.
             auto a = key("Enter");
             a.disabled = true;
             p.slot(config::Slot::south) = a;
             p.di_map["foo"] = key("X");
             p.di_map["btn1"] = a;
         },
         P{}},
        {"two names of one input: key order",
         [](auto& p) {
             // Both names parse to raw button 0 and both bindings stay. They come out in name
             // order, "btn0" before "btn00", although inserted the other way round. The
             // counterpart on button 0 takes only the first of them, "A".
             p.di_map["btn00"] = key("B");
             p.di_map["btn0"] = key("A");
             p.slot(config::Slot::east) = left_click();
         },
         P{{{Kind::Button, 1}, ""}, {{Kind::RawButton, 0}, "A"}, {{Kind::RawButton, 0}, "B"},
           {{Kind::Button, 0}, "A"}, {{Kind::RawButton, 1}, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        config::AppConfig cfg;
        // Blank pads for each case, so that only its own setup contributes bindings.
        cfg.joy_pads = {};
        c.setup(cfg.joy_pads[0]);
        EXPECT_EQ(pairs(collect_pad_bindings(0, cfg.joy_pads[0], cfg)), c.want);
    }
}

// Slot 1 asks for player 7, which lands on pad 3. Bindings, combos and the mouse mode must then
// come from pad 3, while the dead zone and the enabled flag stay those of the slot itself.
TEST(CollectPadBindings, PlayerRedirectionAndNavigationKeys) {
    config::AppConfig cfg;
    cfg.joy_pads = {};
    cfg.joy_pads[3].slot(config::Slot::start) = key("Enter");
    cfg.joy_pads[3].combos = {{{Kind::Button, 0}, {Kind::Button, 1}, "Escape"}};
    cfg.joy_pads[3].mouse_move_mode = config::MouseMoveMode::Absolute;
    // Differs from the slot's 0.2 on purpose, so the check below can tell which pad the value came
    // from.
    cfg.joy_pads[3].deadzone = 0.9f;
    config::JoyPadConfig own;
    own.player_index = 7;
    own.deadzone = 0.2f;
    own.enabled = true;
    cfg.keys = {};
    cfg.keys.up = "ArrowUp";
    cfg.keys.exit = "ArrowUp";  // two fields, one entry
    cfg.keys.start = "Enter";
    const auto set = collect_pad_bindings(1, own, cfg);
    EXPECT_EQ(set.player_index, 3u);
    EXPECT_EQ(set.slot, 1u);
    EXPECT_FLOAT_EQ(set.deadzone, 0.2f) << "the slot's own dead zone";
    EXPECT_TRUE(set.enabled);
    EXPECT_EQ(set.mouse_move_mode, config::MouseMoveMode::Absolute) << "the bound pad's mode";
    // Fatal, because the combo list is read with front() further down.
    ASSERT_EQ(set.combos.size(), 1u);
    EXPECT_EQ(pairs(set).front().second, "Enter");
    // Compares the whole set, so nothing else from the cleared keys may turn up.
    EXPECT_EQ(set.nav_keys, (std::set<std::string>{"ArrowUp", "Enter"}));

    // In the worker's form the desktop's `slot` becomes `pad_index`, and the redirected player
    // stays separate from it: 1 and 3 here.
    const auto worker = to_worker_set(set);
    EXPECT_EQ(worker.pad_index, 1u);
    EXPECT_EQ(worker.player_index, 3u);
    EXPECT_EQ(worker.bindings.front().input.packed(), vlm_joystick::types::PadInputSource::button(
                                                          vlm_joystick::types::GamepadButton::Start).packed());
    EXPECT_EQ(worker.combos.front().key, "Escape");
    EXPECT_EQ(worker.mouse_move_mode, vlm_joystick::types::MouseMoveMode::Absolute);
    EXPECT_TRUE(worker.nav_keys.contains("Enter"));
}

}  // namespace
}  // namespace vlm_desktop::joystick
