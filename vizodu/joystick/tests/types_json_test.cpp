/*
 * Pins down how the joystick settings are read from JSON: which forms each value accepts, what a
 * missing field falls back to, and the exact wording of each error. The helpers run a reader
 * function over a text and hand back the value, its text form or its error message, so most cases
 * are rows of input and expected result. The tests climb from single enumerations through input
 * sources, mouse actions, button assignments and combos to a whole pad and the array of four. The
 * readers nest the same way, so an error deep inside a pad comes out with the wording of the inner
 * reader. Messages are compared in full, without their position.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vizodu/joystick/tests/text_forms.h"
#include "vizodu/joystick/types_json.h"

using namespace vlm_joystick::types;
using vlm::json::Reader;
using S = PadInputSource;
using B = GamepadButton;

namespace {

// These overloads give `outcome` one way to print whatever a reader returns. They have to stand
// before it: they are in the unnamed namespace, where argument-dependent lookup for the values'
// types would not find them at instantiation.
std::string describe(GamepadButton v) { return std::string(to_name(v)); }
std::string describe(PadAxis v) { return std::string(to_name(v)); }
std::string describe(RawDir v) { return std::string(to_name(v)); }
std::string describe(MouseButton v) { return std::string(to_name(v)); }
std::string describe(PadLayout v) { return std::string(to_name(v)); }
std::string describe(MouseMoveMode v) { return std::string(to_name(v)); }
std::string describe(const PadInputSource& v) { return to_text(v); }
std::string describe(const MouseAction& v) { return to_text(v); }

// Reads one value that must be the whole text; the value's text form, or
// "error: " and the reason without its position.
template <class F>
std::string outcome(F reader, std::string_view text) {
    Reader r(text);
    auto v = reader(r);
    if (!v) return "error: " + v.error().message;
    // A value may have been read well and still be followed by other text, which finish reports as
    // an error.
    if (auto st = r.finish(); !st) return "error: " + st.error().message;
    return describe(*v);
}

// Records a failed read without ending the test and returns a default value, so the caller's
// checks can go on without touching an empty result. It stops after the value and does not call
// finish, unlike `outcome`.
template <class F>
auto read_ok(F reader, std::string_view text) {
    Reader r(text);
    auto v = reader(r);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().to_string());
    using T = std::remove_cvref_t<decltype(*v)>;
    return v ? *v : T{};
}

// A read that succeeds against expectation fails here and returns an empty string, so the
// comparison with the wanted message fails as well and names the input.
template <class F>
std::string read_error(F reader, std::string_view text) {
    Reader r(text);
    auto v = reader(r);
    EXPECT_FALSE(v.has_value()) << text;
    return v ? std::string() : v.error().message;
}

// `input` can be a view because the rows use string literals; `expected` owns its text because
// many rows build it by joining pieces.
struct Row {
    std::string_view input;
    std::string expected;
};

// The accepted names, in the order the messages list them. Adding or reordering a name in one of
// these enumerations changes the messages and so these strings.
const std::string kDirs = "one of `Up`, `Down`, `Left`, `Right`";
const std::string kButtons =
    "one of `South`, `East`, `West`, `North`, `LeftTrigger`, `RightTrigger`, `LeftTrigger2`, "
    "`RightTrigger2`, `Select`, `Start`, `Mode`, `LeftThumb`, `RightThumb`, `DPadUp`, `DPadDown`, "
    "`DPadLeft`, `DPadRight`";
const std::string kKinds =
    "one of `Button`, `AxisPos`, `AxisNeg`, `RawButton`, `RawDir`, `RawPovDir`, `RawStick2Dir`, `RawStick3Dir`";

}  // namespace

// A variant without payload can be written as a string or as an object with that one name and
// null. Names are case-sensitive, so "up" is unknown. A payload other than null is refused as not
// being a unit, and a second key in the object gives "expected value".
TEST(ControlsValues, EnumerationsWithoutPayload) {
    const Row dirs[] = {
        {R"("Up")", "Up"},
        {R"( {"Up" : null} )", "Up"},
        {R"("up")", "error: unknown variant `up`, expected " + kDirs},
        {R"({"Up": 1})", "error: invalid type: integer `1`, expected unit"},
        {R"({"Up": null, "Down": null})", "error: expected value"},
        {R"({})", "error: expected value"},
        {R"({1: null})", "error: key must be a string"},
        {R"(3)", "error: expected value"},
        {R"(["Up"])", "error: expected value"},
        {R"(true)", "error: expected value"},
        {R"(null)", "error: expected value"},
        {R"()", "error: EOF while parsing a value"},
    };
    for (const auto& [in, want] : dirs) EXPECT_EQ(outcome(read_raw_dir, in), want) << in;

    // The other enumerations take the same two forms, so a sample of each is enough to show that
    // the reader uses the right name table.
    EXPECT_EQ(outcome(read_gamepad_button, R"("DPadRight")"), "DPadRight");
    EXPECT_EQ(outcome(read_pad_axis, R"({"DPadY": null})"), "DPadY");
    EXPECT_EQ(outcome(read_mouse_button, R"("Middle")"), "Middle");
    EXPECT_EQ(outcome(read_pad_layout, R"("xbox")"),
              "error: unknown variant `xbox`, expected one of `Auto`, `Xbox`, `PlayStation`, `Switch`, `Custom`");
    // With two names the message joins them with "or"; the longer lists start with "one of".
    EXPECT_EQ(outcome(read_mouse_move_mode, R"("relative")"),
              "error: unknown variant `relative`, expected `Relative` or `Absolute`");
    EXPECT_EQ(outcome(read_mouse_move_mode, R"("Absolute")"), "Absolute");
}

// The outer name decides how the payload is read: a button name, an axis name, a direction or a
// number. The inner enumeration keeps both of its forms, so {"Button": {"South": null}} equals
// {"Button": "South"}.
TEST(ControlsValues, InputSources) {
    // A raw button is a whole number from 0 to 255. Both 256 and -1 are invalid values, while 3.0
    // is an invalid type even though it is whole. A bare "Button" is a known name that lacks its
    // payload, so its error differs from that of an unknown name such as "Trigger".
    const Row rows[] = {
        {R"({"Button": "South"})", "Button(South)"},
        {R"({"Button": {"South": null}})", "Button(South)"},
        {R"({"AxisNeg": "RightStickY"})", "AxisNeg(RightStickY)"},
        {R"({"RawStick3Dir": "Left"})", "RawStick3Dir(Left)"},
        {R"({"RawButton": 0})", "RawButton(0)"},
        {R"({"RawButton": 255})", "RawButton(255)"},
        {R"({"RawButton": 256})", "error: invalid value: integer `256`, expected u8"},
        {R"({"RawButton": -1})", "error: invalid value: integer `-1`, expected u8"},
        {R"({"RawButton": 3.0})", "error: invalid type: floating point `3.0`, expected u8"},
        {R"({"RawButton": "3"})", "error: invalid type: string \"3\", expected u8"},
        {R"("Button")", "error: invalid type: unit variant, expected newtype variant"},
        {R"("Trigger")", "error: unknown variant `Trigger`, expected " + kKinds},
        {R"({"Trigger": "South"})", "error: unknown variant `Trigger`, expected " + kKinds},
        {R"({"Button": "south"})", "error: unknown variant `south`, expected " + kButtons},
        {R"({"Button": "South", "AxisPos": "LeftZ"})", "error: expected value"},
        {R"({"RawDir": "up"})", "error: unknown variant `up`, expected " + kDirs},
        {R"(7)", "error: expected value"},
        {R"([])", "error: expected value"},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(outcome(read_pad_input_source, in), want) << in;
}

// This enumeration mixes three shapes: None without payload, Button with one value and Move with
// two fields. Move can be an array in the order direction, speed, or an object with its fields in
// any order.
TEST(ControlsValues, MouseActions) {
    const std::string move_len = "struct variant MouseAction::Move with 2 elements";
    // Inside the Move object, unknown fields are skipped with whatever they hold, but a repeated
    // known field is an error even when both values agree. When both fields are missing, `dir` is
    // the one reported. The speed runs up to 4294967295, and one more is refused rather than
    // wrapped. An array that is too short reports its length, one that is too long reports
    // trailing characters.
    const Row rows[] = {
        {R"("None")", "None"},
        {R"({"None": null})", "None"},
        {R"({"None": 0})", "error: invalid type: integer `0`, expected unit"},
        {R"({"Button": "Right"})", "Button(Right)"},
        {R"({"Button": {"Middle": null}})", "Button(Middle)"},
        {R"({"Move": ["Left", 12]})", "Move { dir: Left, speed: 12 }"},
        {R"({"Move": {"speed": 12, "note": [1, {"a": null}], "dir": "Left"}})", "Move { dir: Left, speed: 12 }"},
        {R"({"Move": {"dir": "Up", "speed": 4294967295}})", "Move { dir: Up, speed: 4294967295 }"},
        {R"({"Move": {"dir": "Left"}})", "error: missing field `speed`"},
        {R"({"Move": {}})", "error: missing field `dir`"},
        {R"({"Move": {"speed": 1, "dir": "Up", "dir": "Up"}})", "error: duplicate field `dir`"},
        {R"({"Move": ["Left"]})", "error: invalid length 1, expected " + move_len},
        {R"({"Move": []})", "error: invalid length 0, expected " + move_len},
        {R"({"Move": ["Left", 1, 2]})", "error: trailing characters"},
        {R"({"Move": ["Left", 1,]})", "error: trailing comma"},
        {R"({"Move": "Left"})", "error: invalid type: string \"Left\", expected struct variant MouseAction::Move"},
        {R"({"Move": ["Left", -1]})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"Move": ["Left", 4294967296]})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"Move": ["Left", 1.5]})", "error: invalid type: floating point `1.5`, expected u32"},
        {R"("Button")", "error: invalid type: unit variant, expected newtype variant"},
        {R"("Move")", "error: invalid type: unit variant, expected struct variant"},
        {R"("Click")", "error: unknown variant `Click`, expected one of `None`, `Button`, `Move`"},
        {R"({"None": null, "Move": ["Up", 1]})", "error: expected value"},
        {R"(false)", "error: expected value"},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(outcome(read_mouse_action, in), want) << in;
}

// An assignment may leave out fields, which then keep their defaults. As an object it may omit any
// field, and as an array it may stop early, the order being disabled, keys, mouse.
TEST(ControlsValues, ButtonAssignments) {
    const Joy1ButtonAssignment def;
    EXPECT_EQ(read_ok(read_button_assignment, "{}"), def);
    EXPECT_EQ(read_ok(read_button_assignment, "[]"), def);

    // One element sets `disabled` and leaves the rest alone.
    auto disabled = read_ok(read_button_assignment, "[true]");
    EXPECT_TRUE(disabled.disabled);
    EXPECT_EQ(disabled.keys, def.keys);

    // "Keys" differs from "keys" in case, so it is skipped as unknown: it neither replaces the
    // value read before it nor counts as a duplicate.
    auto a = read_ok(read_button_assignment,
                     R"({"extra": null, "keys": ["Enter", "", "", ""], "mouse": {"Button": "Left"}, "Keys": ["X","X","X","X"]})");
    EXPECT_EQ(a.keys, (std::array<std::string, 4>{"Enter", "", "", ""}));
    EXPECT_EQ(a.mouse, MouseAction::button(MouseButton::Left));
    EXPECT_FALSE(a.disabled);

    auto arr = read_ok(read_button_assignment, R"([false, ["a", "b", "c", "d"], {"Move": ["Down", 3]}])");
    EXPECT_EQ(arr.keys[3], "d");
    EXPECT_EQ(arr.mouse, MouseAction::move(RawDir::Down, 3));

    // The leniency ends at the assignment itself. The keys array must hold exactly four strings,
    // and null does not stand for a default: it is refused for the keys, for a single key and for
    // `disabled`.
    const std::pair<std::string_view, std::string> errors[] = {
        {R"({"keys": ["Enter"]})", "invalid length 1, expected an array of length 4"},
        {R"({"keys": null})", "invalid type: null, expected an array of length 4"},
        {R"({"keys": ["a", "b", "c", "d", "e"]})", "trailing characters"},
        {R"({"keys": ["a", "b", "c", "d",]})", "trailing comma"},
        {R"({"keys": ["a", null, "c", "d"]})", "invalid type: null, expected a string"},
        {R"({"mouse": "None", "mouse": "None"})", "duplicate field `mouse`"},
        {R"({"disabled": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"disabled": null})", "invalid type: null, expected a boolean"},
        {R"([false, ["", "", "", ""], "None", 1])", "trailing characters"},
        {R"(5)", "invalid type: integer `5`, expected struct Joy1ButtonAssignment"},
        {R"("None")", "invalid type: string \"None\", expected struct Joy1ButtonAssignment"},
    };
    for (const auto& [in, want] : errors) EXPECT_EQ(read_error(read_button_assignment, in), want) << in;
}

TEST(ControlsValues, Combos) {
    EXPECT_TRUE(read_ok(read_combos, "[]").empty());

    // Both inputs fall back to the South button when left out.
    auto only_key = read_ok(read_combos, R"([{"key": "Enter", "note": null}])");
    ASSERT_EQ(only_key.size(), 1u);
    EXPECT_EQ(only_key[0], (Joy1Combo{S::button(B::South), S::button(B::South), "Enter"}));

    // The first combo is an array in the order input1, input2, key; the second is an object that
    // gives input2 first. The two forms can be mixed in one list.
    auto both = read_ok(read_combos,
                        R"([[{"Button": "North"}, {"Button": "East"}, "Escape"],
                            {"input2": {"RawButton": 9}, "input1": {"RawPovDir": "Up"}, "key": "F1"}])");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], (Joy1Combo{S::button(B::North), S::button(B::East), "Escape"}));
    EXPECT_EQ(both[1], (Joy1Combo{S::raw_dir(PadInputKind::RawPovDir, RawDir::Up), S::raw_button(9), "F1"}));

    // A bad element fails the whole list, with the message of the reader that met it, as the last
    // row shows for an input source.
    const std::pair<std::string_view, std::string> errors[] = {
        {"null", "invalid type: null, expected a sequence"},
        {"{}", "invalid type: map, expected a sequence"},
        {"[5]", "invalid type: integer `5`, expected struct Joy1Combo"},
        {R"([{"key": null}])", "invalid type: null, expected a string"},
        {R"([{"key": "A", "key": "B"}])", "duplicate field `key`"},
        {R"([[{"Button": "North"}, {"Button": "East"}, "Escape", 1]])", "trailing characters"},
        {R"([{"input1": "Button"}])", "invalid type: unit variant, expected newtype variant"},
    };
    for (const auto& [in, want] : errors) EXPECT_EQ(read_error(read_combos, in), want) << in;
}

// Covers the pad's own fields: defaults, numbers, enumerations and the array form. The reader
// checks type and not sense, so unusual numbers come through unchanged.
TEST(PadConfigReading, DefaultsAndScalarFields) {
    const JoyPadConfig def;
    EXPECT_EQ(read_ok(deserialize_joy_pad_config, "{}"), def);
    EXPECT_EQ(read_ok(deserialize_joy_pad_config, "[]"), def);
    EXPECT_EQ(def.deadzone, 0.3f);

    // Unknown names are skipped with their values, null included.
    auto p = read_ok(deserialize_joy_pad_config,
                     R"({"Enabled": true, "comment": null, "south": {"keys": ["Enter","","",""]}})");
    // "Enabled" is not "enabled", so the default stays, and the fields after the skipped ones are
    // still read.
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.south.keys[0], "Enter");

    // Whole numbers and exponents are accepted, and so are values below 0 or above 1. The
    // comparison is exact, so each text must give the same float as the literal beside it.
    const std::pair<std::string_view, float> deadzones[] = {
        {"1", 1.0f}, {"-0.5", -0.5f}, {"5", 5.0f}, {"0.15", 0.15f}, {"1e-7", 1e-7f}, {"2.5E+1", 25.0f},
    };
    for (auto [text, want] : deadzones) {
        auto pad = read_ok(deserialize_joy_pad_config, std::string(R"({"deadzone": )") + std::string(text) + "}");
        EXPECT_EQ(pad.deadzone, want) << text;
    }
    // Beyond the float range: stored as infinity; the binding set clamps it.
    EXPECT_TRUE(std::isinf(read_ok(deserialize_joy_pad_config, R"({"deadzone": 1e39})").deadzone));

    // An index beyond the four pads is kept as given.
    EXPECT_EQ(read_ok(deserialize_joy_pad_config, R"({"player_index": 7})").player_index, 7u);
    auto enums = read_ok(deserialize_joy_pad_config, R"({"layout": "Switch", "mouse_move_mode": {"Absolute": null}})");
    EXPECT_EQ(enums.layout, PadLayout::Switch);
    EXPECT_EQ(enums.mouse_move_mode, MouseMoveMode::Absolute);

    // The array order begins with enabled, then a second boolean, then the dead zone; the fields
    // after those keep their defaults.
    auto arr = read_ok(deserialize_joy_pad_config, "[true, false, 0.25]");
    EXPECT_TRUE(arr.enabled);
    EXPECT_EQ(arr.deadzone, 0.25f);
    // The two changed fields are put back, so that one comparison covers all the others.
    arr.enabled = false;
    arr.deadzone = 0.3f;
    EXPECT_EQ(arr, def);
}

TEST(PadConfigReading, Errors) {
    // A full pad in array form with its defaults: 3 scalars, 25 empty objects and the 5 values
    // added below, 33 elements in all. The closing bracket is left off so that the text can be
    // closed as it is or given one element too many. A new field in the pad changes this count.
    std::string long_array = "[false, false, 0.3";
    for (int i = 0; i < 25; ++i) long_array += ", {}";
    long_array += R"(, [], {}, "Auto", 0, "Relative")";
    EXPECT_EQ(read_ok(deserialize_joy_pad_config, long_array + "]"), JoyPadConfig{});

    // A 34th element is trailing text. Null is refused where a number, a map or a list belongs, so
    // leaving a field out is the way to get its default. The rows near the end cut the text short
    // in an object, in an array and before a value, and each has its own message.
    const std::pair<std::string, std::string> errors[] = {
        {long_array + ", 1]", "trailing characters"},
        {R"({"deadzone": null})", "invalid type: null, expected f32"},
        {R"({"deadzone": "0.3"})", "invalid type: string \"0.3\", expected f32"},
        {R"({"player_index": 2.0})", "invalid type: floating point `2.0`, expected u32"},
        {R"({"player_index": -1})", "invalid value: integer `-1`, expected u32"},
        {R"({"enabled": true, "enabled": true})", "duplicate field `enabled`"},
        {R"({"enabled": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"di_map": null})", "invalid type: null, expected a map"},
        {R"({"combos": null})", "invalid type: null, expected a sequence"},
        {R"({"layout": "xbox"})",
         "unknown variant `xbox`, expected one of `Auto`, `Xbox`, `PlayStation`, `Switch`, `Custom`"},
        {R"({"layout": 1})", "expected value"},
        {R"({"enabled" true})", "expected `:`"},
        {R"({"enabled": true)", "EOF while parsing an object"},
        {R"([true, false)", "EOF while parsing a list"},
        {R"({"enabled": )", "EOF while parsing a value"},
        {"5", "invalid type: integer `5`, expected struct JoyPadConfig"},
    };
    for (const auto& [in, want] : errors) EXPECT_EQ(read_error(deserialize_joy_pad_config, in), want) << in;
}

// Device names are free text, so any key is accepted here. A repeated name is no error, unlike a
// repeated field: the later entry replaces the earlier one.
TEST(PadConfigReading, DeviceMapKeepsLaterValueInByteOrder) {
    auto p = read_ok(deserialize_joy_pad_config,
                     R"({"di_map": {"btn2": {"keys": ["A","","",""]}, "btn10": {}, "Zed": {},
                                    "btn2": {"keys": ["B","","",""]}, "any name": {"disabled": true}}})");
    std::vector<std::string> names;
    for (const auto& [name, a] : p.di_map) names.push_back(name);
    // Bytes decide the order, not numbers or the alphabet: "Zed" comes first because capitals sort
    // before small letters, and "btn10" precedes "btn2" because 1 is below 2.
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "any name", "btn10", "btn2"}));
    EXPECT_EQ(p.di_map.at("btn2").keys[0], "B");
}

// The list must have four pads, although any of them may be an empty object that reads as a
// default pad. Position decides which pad an entry configures.
TEST(PadConfigReading, JoyPadsHoldExactlyFour) {
    auto pads = read_ok(read_joy_pads, "[{}, {}, {}, {\"enabled\": true}]");
    EXPECT_EQ(pads[0], JoyPadConfig{});
    EXPECT_TRUE(pads[3].enabled);

    // Unlike a pad written as an array, this outer array does not fill missing elements with
    // defaults, so three pads, or none, are an error that gives the length found.
    const std::pair<std::string_view, std::string> errors[] = {
        {"[{}, {}, {}]", "invalid length 3, expected an array of length 4"},
        {"[]", "invalid length 0, expected an array of length 4"},
        {"null", "invalid type: null, expected an array of length 4"},
        {"{}", "invalid type: map, expected an array of length 4"},
        {"[{}, {}, {}, {}, {}]", "trailing characters"},
        {"[{}, {}, {}, {},]", "trailing comma"},
    };
    for (const auto& [in, want] : errors) EXPECT_EQ(read_error(read_joy_pads, in), want) << in;
}
