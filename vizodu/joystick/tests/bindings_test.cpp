/*
 * Checks how stored pad assignments become the binding set that a worker uses, how raw input names
 * are parsed, and how a named profile or the root configuration is chosen. The binding tests fill
 * a JoyPads value, pass it to build_pad_bindings with the navigation keys, and compare the ordered
 * result. That order is part of what is tested: fixed slots first, then the entries of di_map,
 * then assignments lent between a gamepad button and its raw counterpart. The tests work on values
 * in memory and share only constant data, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "vizodu/joystick/tests/text_forms.h"
#include "vizodu/joystick/types.h"

using namespace vlm_joystick::types;
using S = PadInputSource;
using B = GamepadButton;

namespace {

// Puts the text in one of the four key places and leaves the others empty. place must be 0 to 3,
// as it is not checked.
Joy1ButtonAssignment keyed(std::string key, int place = 0) {
    Joy1ButtonAssignment a;
    a.keys[static_cast<std::size_t>(place)] = std::move(key);
    return a;
}

// Keeps its key text, so a missing binding in a test is due to the flag and not to an empty
// assignment.
Joy1ButtonAssignment disabled_with(std::string key) {
    auto a = keyed(std::move(key));
    a.disabled = true;
    return a;
}

// The order matters: the profile test compares key_texts() with this array, where index 5 is
// select ("Num5") and index 7 is fav ("Num1").
const std::array<std::string, 12> kDefaultKeys = {
    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter", "Num5",
    "Escape", "Num1", "LShift", "RShift", "LControl", "RControl"};

// Shows only the first key text of each binding. One with a text in another place, or with just a
// mouse action, appears with "".
std::vector<std::pair<S, std::string>> summary(const PadBindingSet& set) {
    std::vector<std::pair<S, std::string>> out;
    for (const auto& b : set.bindings) out.emplace_back(b.input, b.keys[0]);
    return out;
}

}  // namespace

// Each of the four pads reports its own pad_index, yet player_index is 0 for all of them: by
// default they all take their bindings from the first pad.
TEST(PadBindings, DefaultPadsGiveEmptySetsWithNavigationKeys) {
    JoyPads pads{};
    for (std::uint64_t i = 0; i < 4; ++i) {
        auto set = build_pad_bindings(i, pads, kDefaultKeys);
        EXPECT_TRUE(set.bindings.empty());
        EXPECT_TRUE(set.combos.empty());
        EXPECT_EQ(set.pad_index, i);
        EXPECT_EQ(set.player_index, 0u);
        EXPECT_FLOAT_EQ(set.deadzone, 0.3f);
        EXPECT_FALSE(set.enabled);
        EXPECT_EQ(set.mouse_move_mode, MouseMoveMode::Relative);
        EXPECT_EQ(set.nav_keys.size(), 12u);
    }
}

// The slots are filled out of order on purpose: axis_ry_neg is set first but must come out after
// North and LeftTrigger.
TEST(PadBindings, FixedSlotsComeInSlotOrderAndOnlyWhenActive) {
    JoyPads pads{};
    auto& p = pads[0];
    p.axis_ry_neg = keyed("F1");
    p.north = keyed("F2", 3);           // only the fourth text: still active
    p.south = disabled_with("F3");      // disabled: no binding
    p.lb.mouse = MouseAction::move(RawDir::Left, 4);  // mouse only: active
    p.east = Joy1ButtonAssignment{};    // empty

    auto set = build_pad_bindings(0, pads, kDefaultKeys);
    // Fatal on failure, because the lines below index the first three elements.
    ASSERT_GE(set.bindings.size(), 3u);
    EXPECT_EQ(set.bindings[0].input, S::button(B::North));
    EXPECT_EQ(set.bindings[0].keys[3], "F2");
    EXPECT_EQ(set.bindings[1].input, S::button(B::LeftTrigger));
    EXPECT_EQ(set.bindings[1].mouse, MouseAction::move(RawDir::Left, 4));
    // The mouse action alone made this slot active, so its four key texts are still empty.
    EXPECT_EQ(set.bindings[1].keys, (std::array<std::string, 4>{}));
    EXPECT_EQ(set.bindings[2].input, S::axis_neg(PadAxis::RightStickY));
    EXPECT_EQ(set.bindings[2].input.packed(), 0x0302);
    // Then the pairs: north lends its keys to btn3, lb to btn4.
    EXPECT_EQ(summary(set), (std::vector<std::pair<S, std::string>>{
                                {S::button(B::North), ""},
                                {S::button(B::LeftTrigger), ""},
                                {S::axis_neg(PadAxis::RightStickY), "F1"},
                                {S::raw_button(3), ""},
                                {S::raw_button(4), ""},
                            }));
}

// Runs each row on a fresh pad 0 with only north and di_map set. An assignment is lent only where
// the other side has none of its own in force, and lent bindings come after the direct ones.
TEST(PadBindings, RawNamesAndGamepadButtonsLendEachOtherTheirAssignments) {
    struct Case {
        const char* what;
        Joy1ButtonAssignment north;
        std::map<std::string, Joy1ButtonAssignment> di_map;
        std::vector<std::pair<S, std::string>> expected;
    };
    // In the last row std::map sorts the names by byte: '+' comes before '0' and '0' before '1',
    // giving "btn+7", "btn007", "btn10", "povup". Both spellings of 7 keep their own binding, and
    // of these entries only btn10 lends to a button.
    const Case cases[] = {
        {"button bound, no map: raw input inherits", keyed("Enter"), {},
         {{S::button(B::North), "Enter"}, {S::raw_button(3), "Enter"}}},
        {"button empty, map bound: button inherits", {}, {{"btn3", keyed("Enter")}},
         {{S::raw_button(3), "Enter"}, {S::button(B::North), "Enter"}}},
        {"both bound: each keeps its own", keyed("A"), {{"btn3", keyed("B")}},
         {{S::button(B::North), "A"}, {S::raw_button(3), "B"}}},
        {"disabled map entry counts as absent", keyed("A"), {{"btn3", disabled_with("B")}},
         {{S::button(B::North), "A"}, {S::raw_button(3), "A"}}},
        {"disabled button never lends", disabled_with("A"), {},
         {}},
        {"disabled button, map bound: button inherits", disabled_with("A"), {{"btn3", keyed("B")}},
         {{S::raw_button(3), "B"}, {S::button(B::North), "B"}}},
        {"unparsable names are skipped", {},
         {{"BTN1", keyed("x")}, {"btn256", keyed("x")}, {"btn", keyed("x")}, {"stick4up", keyed("x")}},
         {}},
        {"map walks byte order; variants of one number stay", {},
         {{"btn+7", keyed("P")}, {"btn007", keyed("Z")}, {"povup", keyed("H")}, {"btn10", keyed("T")}},
         {{S::raw_button(7), "P"}, {S::raw_button(7), "Z"}, {S::raw_button(10), "T"},
          {S::raw_dir(PadInputKind::RawPovDir, RawDir::Up), "H"},
          {S::button(B::LeftThumb), "T"}}},
    };
    for (const auto& c : cases) {
        JoyPads pads{};
        pads[0].north = c.north;
        pads[0].di_map = c.di_map;
        EXPECT_EQ(summary(build_pad_bindings(0, pads, kDefaultKeys)), c.expected) << c.what;
    }
}

TEST(PadBindings, RawNamePairsFollowTheDeviceNumbering) {
    // btn10 is the left stick press, btn12 the guide button; directions
    // pair with the directional pad.
    JoyPads pads{};
    pads[0].l3 = keyed("L3");
    pads[0].mode = keyed("Guide");
    pads[0].dpad_left = keyed("Left");
    auto got = summary(build_pad_bindings(0, pads, kDefaultKeys));
    // The first half follows the slot order, with Mode ahead of LeftThumb. The lent half follows
    // the raw numbers, so 10 comes ahead of 12, and the direction comes last. The directional pad
    // lends to RawDir, not to RawPovDir.
    EXPECT_EQ(got, (std::vector<std::pair<S, std::string>>{
                       {S::button(B::Mode), "Guide"},
                       {S::button(B::LeftThumb), "L3"},
                       {S::button(B::DPadLeft), "Left"},
                       {S::raw_button(10), "L3"},
                       {S::raw_button(12), "Guide"},
                       {S::raw_dir(PadInputKind::RawDir, RawDir::Left), "Left"},
                   }));
}

// Pad 2 points at pad 1. Bindings, combos and mouse mode come from pad 1, but deadzone and enabled
// stay pad 2's own; the two pads hold different values so that a mix-up shows.
TEST(PadBindings, PlayerIndexSelectsTheSourcePad) {
    JoyPads pads{};
    pads[1].south = keyed("One");
    pads[1].combos = {Joy1Combo{S::button(B::North), S::button(B::East), "Escape"}};
    pads[1].mouse_move_mode = MouseMoveMode::Absolute;
    pads[1].deadzone = 0.1f;
    pads[1].enabled = false;
    pads[2].player_index = 1;
    pads[2].deadzone = 0.5f;
    pads[2].enabled = true;
    pads[2].south = keyed("Two");  // ignored: pad 1 is the source
    pads[3].south = keyed("Three");

    auto set = build_pad_bindings(2, pads, kDefaultKeys);
    EXPECT_EQ(set.player_index, 1u);
    EXPECT_EQ(set.bindings.at(0).keys[0], "One");
    EXPECT_EQ(set.combos, pads[1].combos);
    EXPECT_EQ(set.mouse_move_mode, MouseMoveMode::Absolute);
    EXPECT_FLOAT_EQ(set.deadzone, 0.5f);
    EXPECT_TRUE(set.enabled);

    // A player index past the end is clamped to the last pad: 7 becomes 3, whose south key is
    // "Three".
    pads[2].player_index = 7;
    set = build_pad_bindings(2, pads, kDefaultKeys);
    EXPECT_EQ(set.player_index, 3u);
    EXPECT_EQ(set.bindings.at(0).keys[0], "Three");

    // The pad index itself is not clamped. Valid values are 0 to 3, and 4 throws.
    EXPECT_THROW(build_pad_bindings(4, pads, kDefaultKeys), std::out_of_range);
}

TEST(PadBindings, DeadZoneIsClampedToUsableRange) {
    // Values are held to 0 through 0.95. NaN needs care, as it fails every comparison and a plain
    // std::clamp would hand it back unchanged; here it must become 0.
    const std::pair<float, float> cases[] = {
        {0.3f, 0.3f}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {0.95f, 0.95f}, {5.0f, 0.95f},
        {std::numeric_limits<float>::infinity(), 0.95f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (auto [stored, used] : cases) {
        JoyPads pads{};
        pads[0].deadzone = stored;
        EXPECT_EQ(build_pad_bindings(0, pads, kDefaultKeys).deadzone, used) << stored;
    }
}

// Of the twelve texts, one now repeats "ArrowUp" and one is empty, which leaves 12 - 1 - 1 = 10.
TEST(PadBindings, NavigationKeysHoldEachNonEmptyTextOnce) {
    std::array<std::string, 12> keys = kDefaultKeys;
    keys[1] = "ArrowUp";
    keys[7] = "";
    JoyPads pads{};
    auto set = build_pad_bindings(0, pads, keys);
    EXPECT_EQ(set.nav_keys.size(), 10u);
    EXPECT_TRUE(set.nav_keys.contains("ArrowUp"));
    EXPECT_FALSE(set.nav_keys.contains(""));
}

TEST(RawInputNames, ParseTable) {
    using K = PadInputKind;
    // Names are case-sensitive and must match to their last character. A button number may have
    // one plus sign and leading zeros, and must lie in 0 to 255. Larger numbers are refused, not
    // wrapped, even the one too big for 64 bits.
    const std::pair<const char*, std::optional<S>> cases[] = {
        {"up", S::raw_dir(K::RawDir, RawDir::Up)},
        {"right", S::raw_dir(K::RawDir, RawDir::Right)},
        {"povdown", S::raw_dir(K::RawPovDir, RawDir::Down)},
        {"stick2left", S::raw_dir(K::RawStick2Dir, RawDir::Left)},
        {"stick3right", S::raw_dir(K::RawStick3Dir, RawDir::Right)},
        {"btn0", S::raw_button(0)},
        {"btn255", S::raw_button(255)},
        {"btn+7", S::raw_button(7)},
        {"btn007", S::raw_button(7)},
        {"btn256", std::nullopt},
        {"btn", std::nullopt},
        {"btn+", std::nullopt},
        {"btn-", std::nullopt},
        {"btn-1", std::nullopt},
        {"btn1x", std::nullopt},
        {"btn++1", std::nullopt},
        {"BTN1", std::nullopt},
        {"Up", std::nullopt},
        {"stick4up", std::nullopt},
        {"povUp", std::nullopt},
        {"", std::nullopt},
        {"btn99999999999999999999", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(parse_raw_input_name(name), expected) << name;
}

TEST(ActiveProfile, ProfileInForceOrRoot) {
    ControlsConfig config;  // built-in defaults
    // No profile of that name exists yet, so the root values are returned.
    ActiveProfile root = resolve_active_profile(config, "MAME");
    EXPECT_EQ(root.key_texts(), kDefaultKeys);  // select sixth, fav (side panel) eighth
    EXPECT_EQ(root.joy_pads, config.joy_pads);

    ControlProfileEntry entry;
    entry.enabled = true;
    // key_start is left unset in the profile, so that the check below can show an empty key is not
    // filled from the root.
    entry.profile.key_up = "W";
    entry.profile.key_fav = "F";
    entry.profile.key_select = "Sel";
    entry.profile.joy_pads[0].enabled = true;
    config.profiles["MAME"] = entry;
    // Set on the root after the entry was copied in, so the two sets of pads differ and the checks
    // can tell which one was returned.
    config.joy_pads[0].south = keyed("Root");

    auto p = resolve_active_profile(config, "MAME");
    EXPECT_EQ(p.key_up, "W");
    EXPECT_EQ(p.key_start, "");  // no fallback to the root's "Enter"
    EXPECT_EQ(p.key_fav, "F");
    EXPECT_EQ(p.key_texts()[5], "Sel");
    EXPECT_EQ(p.key_texts()[7], "F");
    EXPECT_EQ(p.joy_pads, entry.profile.joy_pads);

    // A name has to match exactly: another case or a trailing blank finds no profile and falls
    // back to the root.
    for (const char* other : {"mame", "MAME ", "", "Other"})
        EXPECT_EQ(resolve_active_profile(config, other).key_up, "ArrowUp") << other;

    // A disabled profile stays in the map but counts as if it were absent, for keys and pads
    // alike.
    config.profiles["MAME"].enabled = false;
    auto fallback = resolve_active_profile(config, "MAME");
    EXPECT_EQ(fallback.key_up, "ArrowUp");
    EXPECT_EQ(fallback.joy_pads[0].south.keys[0], "Root");

    // An empty name is an ordinary key.
    config.profiles[""] = entry;
    EXPECT_EQ(resolve_active_profile(config, "").key_up, "W");
}

TEST(Vocabularies, NamesAndTextForms) {
    EXPECT_EQ(enum_names<GamepadButton>().size(), 17u);
    EXPECT_EQ(to_name(GamepadButton::DPadRight), "DPadRight");
    EXPECT_EQ(to_name(PadAxis::DPadY), "DPadY");
    // The low byte tells the kinds apart: 0 for this button, 1 for the positive axis below, and 2
    // for the negative axis, packed as 0x0302, in the fixed-slot test.
    EXPECT_EQ(S::button(B::North).packed(), 0x0300);
    EXPECT_EQ(S::axis_pos(PadAxis::LeftStickY).packed(), 0x0101);
    // The kind is part of an input's identity, so a raw button never equals a raw direction.
    EXPECT_NE(S::raw_button(3), S::raw_dir(PadInputKind::RawDir, RawDir::Right));

    EXPECT_EQ(format_set(std::vector<RawDir>{}), "{}");
    // Elements keep the order they are given in; they are not sorted.
    EXPECT_EQ(format_set(std::vector<RawDir>{RawDir::Up, RawDir::Left}), "{Up, Left}");
    EXPECT_EQ(to_text(S::raw_button(7)), "RawButton(7)");
    EXPECT_EQ(to_text(MouseAction::move(RawDir::Up, 8)), "Move { dir: Up, speed: 8 }");
}
