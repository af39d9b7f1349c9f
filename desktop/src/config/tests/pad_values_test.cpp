/*
 * Checks the JSON readers and writers for pad settings, from single input sources up to the array
 * of four pads. Most cases go through outcome, which runs one reader over a whole text and returns
 * "ok" or the exact error, position included, so tables of text and result cover both sides of
 * each rule. The expected columns depend on when a reader notices the fault: a bad value is
 * usually reported at its last character. The last test builds a full pad, writes it and reads it
 * back.
 */
#include <gtest/gtest.h>

#include "desktop/src/config/pad.h"

namespace json = vlm::json;
using namespace vlm_desktop::config;

namespace {

// Reads one value with `read` over the whole text; "ok" or the error text.
template <class T, class F>
std::string outcome(std::string_view text, F read, T* out = nullptr) {
    // finish runs only after the value was read without error, and it reports text left over
    // behind the value. The caller's out is written only when both steps succeed, so a failed read
    // leaves it unchanged.
    json::Reader r(text);
    T value{};
    auto st = read(r, value);
    if (st) st = r.finish();
    if (!st) return st.error().to_string();
    if (out) *out = value;
    return "ok";
}

}  // namespace

TEST(PadValues, InputSourceMouseActionAndNames) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // A source is an object with exactly one member, whose key selects the kind, so a second
    // member is refused right after the first value. A bare name fails because each kind needs a
    // value, and an unknown name is reported before that. Raw button numbers must be integers from
    // 0 to 255. In {"RawButton": 256} the error is at column 17, the last digit.
    const Case sources[] = {
        {R"({"Button": "South"})", "ok"},
        {R"({"Button": {"South": null}})", "ok"},
        {R"("Button")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
        {R"("Bogus")", "unknown variant `Bogus`, expected one of `Button`, `AxisPos`, `AxisNeg`, `RawButton`, `RawDir`, `RawPovDir`, `RawStick2Dir`, `RawStick3Dir` at line 1 column 7"},
        {R"({"RawButton": 255})", "ok"},
        {R"({"RawButton": 256})", "invalid value: integer `256`, expected u8 at line 1 column 17"},
        {R"({"RawButton": -1})", "invalid value: integer `-1`, expected u8 at line 1 column 16"},
        {R"({"RawButton": 3.0})", "invalid type: floating point `3.0`, expected u8 at line 1 column 17"},
        {R"({"AxisPos": "LeftStickX", "AxisNeg": "DPadY"})", "expected value at line 1 column 24"},
        {R"({})", "expected value at line 1 column 2"},
        {R"(5)", "expected value at line 1 column 1"},
        {R"({"RawPovDir": "left"})", "unknown variant `left`, expected one of `Up`, `Down`, `Left`, `Right` at line 1 column 20"},
    };
    for (const auto& c : sources) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<PadInputSource>(c.text, read_pad_input_source), c.outcome);
    }
    PadInputSource s;
    ASSERT_EQ(outcome<PadInputSource>(R"({"Button": {"South": null}})", read_pad_input_source, &s), "ok");
    // South has code 0, and the longer spelling with a null value gives the same result as the
    // plain name.
    EXPECT_EQ(s, (PadInputSource{PadInputSource::Kind::Button, 0}));

    // None takes no value, Button takes a name and Move takes two fields, as an object or as an
    // array. Object fields that are not known are skipped whatever they hold, but a repeated known
    // field is an error. Anything that is neither a string nor an object fails at its first
    // character, which is why null gives column 1 here.
    const Case mice[] = {
        {R"("None")", "ok"},
        {R"({"None": null})", "ok"},
        {R"("none")", "unknown variant `none`, expected one of `None`, `Button`, `Move` at line 1 column 6"},
        {R"("Button")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
        {R"("Move")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
        {R"({"Button": "left"})", "unknown variant `left`, expected one of `Left`, `Right`, `Middle` at line 1 column 17"},
        {R"({"Move": {"dir": "Up"}})", "missing field `speed` at line 1 column 22"},
        {R"({"Move": {"speed": 1, "dir": "Up", "dir": "Up"}})", "duplicate field `dir` at line 1 column 40"},
        {R"({"Move": ["Up"]})", "invalid length 1, expected struct variant MouseAction::Move with 2 elements at line 1 column 15"},
        {R"({"Move": ["Up", 1, 2]})", "trailing characters at line 1 column 20"},
        {R"({"Move": 3})", "invalid type: integer `3`, expected struct variant MouseAction::Move at line 1 column 10"},
        {R"({"Move": {"comment": [{}], "speed": 4294967295, "dir": "Left"}})", "ok"},
        {R"(null)", "expected value at line 1 column 1"},
    };
    for (const auto& c : mice) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<MouseAction>(c.text, read_mouse_action), c.outcome);
    }
    MouseAction m;
    // In the array form the direction comes first and the speed second.
    ASSERT_EQ(outcome<MouseAction>(R"({"Move": ["Left", 8]})", read_mouse_action, &m), "ok");
    EXPECT_EQ(m, MouseAction::move(RawDir::Left, 8));
}

TEST(PadValues, AssignmentsCombosAndDiMap) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // An object or array may leave fields out and they keep their defaults, so {} and [] are both
    // fine. The keys array is stricter and needs exactly four strings: too few is noticed at the
    // closing bracket (column 24), too many at the first extra element (column 31). null does not
    // stand for a default.
    const Case assignments[] = {
        {R"({})", "ok"},
        {R"([])", "ok"},
        {R"(null)", "invalid type: null, expected struct Joy1ButtonAssignment at line 1 column 4"},
        {R"({"keys": ["a", "b", "c"]})", "invalid length 3, expected an array of length 4 at line 1 column 24"},
        {R"({"keys": ["a", "b", "c", "d", "e"]})", "trailing characters at line 1 column 31"},
        {R"({"keys": ["a", "b", "c", 4]})", "invalid type: integer `4`, expected a string at line 1 column 26"},
        {R"({"keys": null})", "invalid type: null, expected an array of length 4 at line 1 column 13"},
        {R"({"disabled": true, "disabled": true})", "duplicate field `disabled` at line 1 column 29"},
        {R"([false, ["", "", "", ""], "None", 1])", "trailing characters at line 1 column 35"},
    };
    for (const auto& c : assignments) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<Joy1ButtonAssignment>(c.text, read_button_assignment), c.outcome);
    }
    Joy1ButtonAssignment a;
    // A one-element array sets only the first field. is_empty stays true, so being disabled does
    // not count as content.
    ASSERT_EQ(outcome<Joy1ButtonAssignment>("[true]", read_button_assignment, &a), "ok");
    EXPECT_TRUE(a.disabled);
    EXPECT_TRUE(a.is_empty());

    // Unlike a button assignment, a combo has no optional fields: the object and the array form
    // must each supply all three. The list itself may be empty.
    const Case combos[] = {
        {R"([])", "ok"},
        {R"([{"input1": {"Button": "South"}}])", "missing field `input2` at line 1 column 32"},
        {R"([[{"Button": "South"}, {"RawButton": 2}]])", "invalid length 2, expected struct Joy1Combo with 3 elements at line 1 column 40"},
        {R"([5])", "invalid type: integer `5`, expected struct Joy1Combo at line 1 column 2"},
        {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
    };
    for (const auto& c : combos) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<std::vector<Joy1Combo>>(c.text, read_combo_list), c.outcome);
    }

    DiMap map;
    // A repeated key is accepted here, while a repeated struct field is an error. Three members
    // therefore leave two entries.
    ASSERT_EQ(outcome<DiMap>(R"({"up": {"keys": ["A","","",""]}, "btn2": {}, "up": {"disabled": true}})", read_di_map, &map),
              "ok");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.at("up").disabled);  // the later value wins
    EXPECT_EQ(outcome<DiMap>("null", read_di_map), "invalid type: null, expected a map at line 1 column 4");
}

TEST(PadValues, PadsAndPadArrays) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // Field names are case-sensitive, so LB and Enabled are unknown and skipped although their
    // values would not fit. 1e39 is beyond the float range but still a valid double and is
    // accepted, while 1e400 overflows the double and is refused. player_index must be an integer
    // below 4294967296, so the largest value is one less.
    const Case pads[] = {
        {R"({})", "ok"},
        {R"([true, false, 0.5])", "ok"},
        {R"({"lb": {}, "lb": {}})", "duplicate field `lb` at line 1 column 15"},
        {R"({"LB": 5, "Enabled": null})", "ok"},
        {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 13"},
        {R"({"deadzone": null})", "invalid type: null, expected f32 at line 1 column 17"},
        {R"({"deadzone": 1e39})", "ok"},
        {R"({"deadzone": 1e400})", "number out of range at line 1 column 18"},
        {R"({"player_index": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"player_index": 1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
        {R"({"layout": "xbox"})", "unknown variant `xbox`, expected one of `Auto`, `Xbox`, `PlayStation`, `Switch`, `Custom` at line 1 column 17"},
        {R"({"mouse_move_mode": "Abs"})", "unknown variant `Abs`, expected `Relative` or `Absolute` at line 1 column 25"},
        {R"("abc")", "invalid type: string \"abc\", expected struct JoyPadConfig at line 1 column 5"},
    };
    for (const auto& c : pads) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<JoyPadConfig>(c.text, read_joy_pad), c.outcome);
    }
    JoyPadConfig p;
    ASSERT_EQ(outcome<JoyPadConfig>("[true, false, 0.5]", read_joy_pad, &p), "ok");
    // Only two fields are set, since the false in second place equals that field's default.
    JoyPadConfig want;
    want.enabled = true;
    want.deadzone = 0.5f;
    EXPECT_EQ(p, want);
    // p is replaced as a whole, because outcome starts from a fresh value. An integer is accepted
    // for deadzone, and an enum name may be written as an object with null.
    ASSERT_EQ(outcome<JoyPadConfig>(R"({"deadzone": 1, "mouse_move_mode": {"Absolute": null}})", read_joy_pad, &p), "ok");
    EXPECT_EQ(p.deadzone, 1.0f);
    EXPECT_EQ(p.mouse_move_mode, MouseMoveMode::Absolute);

    // The length must be exactly four, with no padding by default pads. A comma before the closing
    // bracket is its own error and is not taken for a missing fifth element.
    const Case arrays[] = {
        {"[{}, {}, {}, {}]", "ok"},
        {"[{}, {}, {}]", "invalid length 3, expected an array of length 4 at line 1 column 12"},
        {"[]", "invalid length 0, expected an array of length 4 at line 1 column 2"},
        {"[{}, {}, {}, {}, {}]", "trailing characters at line 1 column 18"},
        {"[{}, {}, {}, {},]", "trailing comma at line 1 column 17"},
        {"null", "invalid type: null, expected an array of length 4 at line 1 column 4"},
        {"[{}, {}, 5, {}]", "invalid type: integer `5`, expected struct JoyPadConfig at line 1 column 10"},
    };
    for (const auto& c : arrays) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome<JoyPads>(c.text, read_joy_pads), c.outcome);
    }
}

TEST(PadValues, WrittenFormsReadBackEqual) {
    // The values sit at the edges of what must survive: a negative deadzone that a float holds
    // exactly, a key text with a quote and a backslash that need escaping, the largest 32-bit
    // player index, and a key in a later place with empty ones before it.
    JoyPadConfig p;
    p.enabled = true;
    p.deadzone = -0.25f;
    p.slot(Slot::south) = Joy1ButtonAssignment::single_key("Enter");
    p.slot(Slot::east).mouse = MouseAction::click(MouseButton::Middle);
    p.slot(Slot::lt).mouse = MouseAction::move(RawDir::Right, 12);
    p.slot(Slot::lt).keys = {"", "", "Char:\"\\", "F35"};
    p.slot(Slot::rt).disabled = true;
    using K = PadInputSource::Kind;
    // Codes of named kinds are written as names and must come back as the same number: RawPovDir 2
    // is written as Left. Raw button 200 has no name and stays a number.
    p.combos = {{{K::Button, 8}, {K::Button, 9}, "Escape"},
                {{K::AxisNeg, 7}, {K::RawButton, 200}, "Num1"},
                {{K::RawPovDir, 2}, {K::RawStick3Dir, 3}, "A"}};
    p.di_map = {{"btn2", Joy1ButtonAssignment::single_key("F")}, {"btn10", {}}, {"up", {}}};
    p.layout = PadLayout::PlayStation;
    p.player_index = 4294967295u;
    p.mouse_move_mode = MouseMoveMode::Absolute;

    json::Writer w;
    // write_pad_members writes only the members, so the caller has to open and close the object
    // around them.
    w.begin_object();
    write_pad_members(w, p, "", true);
    w.end_object();
    const std::string text = w.take();
    // Raw bindings in byte order, an empty list as [].
    EXPECT_LT(text.find("\"btn10\""), text.find("\"btn2\""));
    EXPECT_NE(text.find("\"RawPovDir\": \"Left\""), std::string::npos);
    EXPECT_NE(text.find("\"mouse\": \"None\""), std::string::npos);

    JoyPadConfig back;
    ASSERT_EQ(outcome<JoyPadConfig>(text, read_joy_pad, &back), "ok");
    // Comparing the whole pad also covers the slots that were left at their defaults.
    EXPECT_EQ(back, p);

    // A second writer pins the exact layout: two spaces per level, one array element per line, the
    // keys padded to four places, and empty lists and maps closed on the same line. Each value has
    // to follow its key call.
    json::Writer e;
    e.begin_object();
    e.key("south");
    write_button_assignment(e, p.slot(Slot::south));
    e.key("combos");
    write_combo_list(e, {});
    e.key("di_map");
    write_di_map(e, {});
    e.end_object();
    EXPECT_EQ(e.take(),
              "{\n"
              "  \"south\": {\n"
              "    \"disabled\": false,\n"
              "    \"keys\": [\n"
              "      \"Enter\",\n"
              "      \"\",\n"
              "      \"\",\n"
              "      \"\"\n"
              "    ],\n"
              "    \"mouse\": \"None\"\n"
              "  },\n"
              "  \"combos\": [],\n"
              "  \"di_map\": {}\n"
              "}");
}
