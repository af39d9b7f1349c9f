/*
 * Checks how the controls settings are parsed, written, completed with default keys, and loaded
 * and saved as controls.json. The helpers build inputs: one renders a profile through the real
 * writer and trims it, one fills a config for round trips, and two move raw bytes to and from
 * disk. Parser tests compare exact error text, so wording and column numbers are part of what is
 * held fixed. Seeding tests call the completion functions on configs in memory, while the file
 * tests run load and then save inside a temporary folder and inspect the files and log messages
 * left behind.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/config/controls.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::config;

namespace {

// "ok", or the error text; without " at line" in `want` only the message counts.
std::string parse_outcome(std::string_view text, std::string_view want = " at line") {
    // The form of the expected text picks what is compared. A `want` such as "missing field
    // `enabled`" has no position, so only the message is returned; this suits inputs built around
    // profile_json, whose length depends on the writer. With a position in `want`, line and column
    // must match too.
    auto c = parse_controls(text);
    if (c) return "ok";
    return want.find(" at line") == std::string_view::npos ? c.error().message : c.error().to_string();
}

// A profile object with its 41 required members; `extra` is spliced in
// before the closing brace (",..." form) and `drop` names a member left out.
std::string profile_json(std::string_view extra = "", std::string_view drop = "") {
    // The text comes from the real writer on a default profile, so member names and order follow
    // the writer instead of being repeated here.
    ControlProfile p;
    vlm::json::Writer w(vlm::json::Writer::Style::compact);
    w.begin_object();
    write_control_profile_members(w, p);
    w.end_object();
    std::string text = w.take();
    // Keep only the required members: cut "joy1_di_map" and what follows.
    const auto cut = text.find(",\"joy1_di_map\"");
    // The cut also drops the closing brace, which the return statement puts back after `extra`.
    // Members named in `extra` therefore land inside the object.
    text = text.substr(0, cut);
    if (!drop.empty()) {
        const std::string key = "\"" + std::string(drop) + "\":";
        const auto at = text.find(key);
        // The next member is found by the first comma followed by a quote. This works only while
        // the dropped value holds no such pair itself, as with a plain string or an empty array; a
        // value with several members would be cut in the middle.
        const auto end = text.find(",\"", at + 1);
        if (end == std::string::npos) {
            text.erase(at - 1);  // the last member, with the comma before it
        } else {
            // Removes the key, its value and the comma after it, so `"a":1,"b":2` without a
            // becomes `"b":2`.
            text.erase(at, end - at + 1);
        }
    }
    return text + std::string(extra) + "}";
}

std::string read_text_in_controls(const fs::path& p) {
    // Binary mode keeps the bytes as they are, so comparisons see the exact file content.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text_in_controls(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A document with two profiles and a value of every kind.
ControlsConfig sample() {
    // Built afresh on each call with the same values, so a test can call it again to get the
    // expected side of a comparison. Changing a value here changes the golden text as well.
    ControlsConfig c;
    // A non-ASCII letter, so the text encoding is covered by the round trip.
    c.keys.side_panel = "Char:ñ";
    c.joy1.enabled = true;
    c.joy1.deadzone = 0.15f;
    c.joy1.slot(Slot::south) = Joy1ButtonAssignment::single_key("Enter");
    c.joy1.slot(Slot::east).mouse = MouseAction::move(RawDir::Down, 7);
    using K = PadInputSource::Kind;
    c.joy1.combos = {{{K::Button, 8}, {K::AxisPos, 1}, "Escape"}};
    c.joy1.di_map = {{"btn3", Joy1ButtonAssignment::single_key("G")}};
    c.joy1.mouse_move_mode = MouseMoveMode::Absolute;
    // Copied after every edit to joy1 so that the first pad carries the same slots, combos and raw
    // bindings. An edit to joy1 placed below this line would not reach the pad.
    c.joy_pads[0] = c.joy1;
    c.joy_pads[2].layout = PadLayout::Switch;
    ControlProfileEntry a;
    a.enabled = true;
    a.profile.keys = ControlKeys::defaults();
    a.profile.keys.side_panel = "F1";  // written as key_fav
    a.profile.joy1.deadzone = 1.0f;
    a.profile.joy1.slot(Slot::mode).mouse = MouseAction::click(MouseButton::Right);
    // The quotes in the name force the writer to escape a map key, and the parser to undo it.
    c.profiles["Arcade \"1\""] = a;
    ControlProfileEntry b;
    b.profile.joy_pads[3].player_index = 3;
    b.profile.joy1.combos = {{{K::RawDir, 0}, {K::RawStick2Dir, 3}, "Z"}};
    c.profiles["Pinball"] = b;
    return c;
}

}  // namespace

TEST(ControlsDocument, EmptyObjectAndArrayGiveTheDefaults) {
    // The third text puts a space before the byte-order mark and must be rejected; the mark at the
    // very start is tried after the loop.
    for (const char* text : {"{}", "[]", " \xEF\xBB\xBF{}"}) {
        SCOPED_TRACE(text);
        auto c = parse_controls(text);
        if (std::string_view(text).starts_with(" ")) {
            // The byte-order mark is accepted only at the very start.
            ASSERT_FALSE(c);
            continue;
        }
        ASSERT_TRUE(c) << c.error().to_string();
        EXPECT_EQ(*c, ControlsConfig{});
        // Spot checks against literal values. The comparison with a default config alone would
        // still pass if both sides changed together.
        EXPECT_EQ(c->keys.up, "ArrowUp");
        EXPECT_EQ(c->joy1.deadzone, 0.3f);
    }
    ASSERT_TRUE(parse_controls("\xEF\xBB\xBF{}"));
}

// Each row pairs an input with its full outcome. Columns count from 1 and point at the last
// character read: in the first row the second `key_up` fills columns 17 to 24, so the duplicate is
// reported at 24, before its value is looked at. Unknown members are skipped whatever their value,
// and names are case-sensitive, but a skipped value must still be well-formed JSON.
TEST(ControlsDocument, ReadingRules) {
    struct Case {
        std::string text;
        std::string outcome;
    };
    const Case cases[] = {
        {R"({"key_up": "A", "key_up": "A"})", "duplicate field `key_up` at line 1 column 24"},
        {R"({"key_up": null})", "invalid type: null, expected a string at line 1 column 15"},
        {R"({"key_fav": 5, "profile": {"x": [1]}, "KEY_UP": null})", "ok"},
        {R"({"unknown": [1, 2})", "expected `,` or `]` at line 1 column 18"},
        {R"({"joy1_enabled": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
        {R"({"joy1_player_index": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {R"({"joy1_layout": "Auto", "joy1_layout": "Auto"})", "duplicate field `joy1_layout` at line 1 column 37"},
        {R"({"joy_pads": [{}, {}, {}]})", "invalid length 3, expected an array of length 4 at line 1 column 25"},
        {R"({"profiles": []})", "invalid type: sequence, expected a map at line 1 column 13"},
        {R"({} {})", "trailing characters at line 1 column 4"},
        {R"(5)", "invalid type: integer `5`, expected struct ControlsConfig at line 1 column 1"},
        // Profile entries and profiles.
        {R"({"profiles": {"p": {"enabled": true, "profile": )" + profile_json() + "}}}", "ok"},
        {R"({"profiles": {"p": {"profile": )" + profile_json() + "}}}",
         "missing field `enabled`"},
        {R"({"profiles": {"p": {"enabled": true}}})", "missing field `profile` at line 1 column 36"},
        {R"({"profiles": {"p": [true]}})", "invalid length 1, expected struct ControlProfileEntry with 2 elements at line 1 column 25"},
        {R"({"profiles": {"p": 3}})", "invalid type: integer `3`, expected struct ControlProfileEntry at line 1 column 20"},
        {R"({"profiles": {"p": [true, )" + profile_json("", "joy1_combos") + "]}}",
         "missing field `joy1_combos`"},
        {R"({"profiles": {"p": [true, )" + profile_json(R"(,"key_side_panel":"x","joy1_mouse_move_mode":[{}])") + "]}}",
         "ok"},
        {R"({"profiles": {"p": [true, )" + profile_json("", "key_fav") + "]}}",
         "missing field `key_fav`"},
        {R"({"profiles": {"p": [true, {}]}})", "missing field `key_up` at line 1 column 28"},
        {R"({"profiles": {"p": [true, null]}})", "invalid type: null, expected struct ControlProfile at line 1 column 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The expected text is passed in as well, because it decides whether the position is part
        // of the result.
        EXPECT_EQ(parse_outcome(c.text, c.outcome), c.outcome);
    }
}

// A profile may also be written as an array, where position decides the member. The first 41
// places are required and the last four may be left out, so a 46th value is left over and reported
// as trailing characters.
TEST(ControlsDocument, ProfileArrayFormAndRepeatedNames) {
    // 41 values read with the defaults for the rest; 40 fail; 46 fail.
    std::string values = R"("a","b","c","d","e","f","g","h","i","j","k","l",true,false,0.5)";
    for (int i = 0; i < 25; ++i) values += ",{}";
    values += ",[]";
    // The entry around the profile is in array form too: first the enabled flag, then the profile.
    auto profile_of = [](const std::string& arr) { return R"({"profiles": {"p": [true, [)" + arr + "]]}}"; };
    auto c = parse_controls(profile_of(values));
    ASSERT_TRUE(c) << c.error().to_string();
    const ControlProfile& p = c->profiles.at("p").profile;
    EXPECT_EQ(p.keys.side_panel, "f");
    EXPECT_EQ(p.joy1.deadzone, 0.5f);
    EXPECT_EQ(p.joy_pads, JoyPads{});

    // The last comma stands before the final empty array, so cutting there removes exactly one
    // value.
    const std::string forty = values.substr(0, values.rfind(','));
    EXPECT_EQ(parse_outcome(profile_of(forty), ""),
              "invalid length 40, expected struct ControlProfile with 45 elements");
    EXPECT_EQ(parse_outcome(profile_of(values + R"(,{},"Auto",0,[{},{},{},{}],1)"), ""), "trailing characters");

    // A repeated profile name: the later entry replaces the earlier.
    auto twice = parse_controls(R"({"profiles": {"p": [false, [)" + values + R"(]], "p": [true, [)" + values + "]]}}");
    ASSERT_TRUE(twice) << twice.error().to_string();
    EXPECT_TRUE(twice->profiles.at("p").enabled);
}

TEST(ControlsDocument, GoldenTextWithTwoProfiles) {
    const std::string text = serialize_controls(sample());
    const fs::path golden = fs::path(VLM_SOURCE_DIR) / "desktop/src/config/tests/data/controls_two_profiles.json";
    if (!fs::exists(golden)) {
        // A new golden text is written for review; the test fails until it is kept.
        write_text_in_controls(golden, text);
        FAIL() << "wrote " << golden << ": review it and add it";
    }
    EXPECT_EQ(text, read_text_in_controls(golden));
    auto back = parse_controls(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, sample());
    // Writing the parsed config again must give the same bytes, which also catches a difference
    // that the config's equality would not see.
    EXPECT_EQ(serialize_controls(*back), text);
}

TEST(ControlsDocument, EveryFloatFieldRoundTrips) {
    // Edge values for float text: the largest finite value, a negative zero, a subnormal near the
    // smallest one, and fractions with no exact binary form.
    const float values[] = {0.1f, 1e-7f, std::numeric_limits<float>::max(), -0.0f, 1e-45f, 123456.7f, 0.3f};
    ControlsConfig c;
    ControlProfileEntry e;
    e.profile.keys = ControlKeys::defaults();
    std::size_t i = 0;
    // Hands out the values in order and wraps around: ten fields take seven values, so the eighth
    // field gets 0.1 again.
    auto next = [&] { return values[i++ % std::size(values)]; };
    c.joy1.deadzone = next();
    for (auto& p : c.joy_pads) p.deadzone = next();
    e.profile.joy1.deadzone = next();
    for (auto& p : e.profile.joy_pads) p.deadzone = next();
    c.profiles["x"] = e;
    auto back = parse_controls(serialize_controls(c));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, c);
    // Negative and positive zero compare equal, so the sign needs its own check. Index 2 is the
    // fourth field filled and takes values[3], the negative zero; adding a field before it would
    // shift that.
    EXPECT_TRUE(std::signbit(back->joy_pads[2].deadzone));  // -0.0 keeps its sign
}

// Seeding must not overwrite a choice already made: a disabled slot, a slot with only a mouse
// action and a slot with a key in any place all count as taken. The same holds for raw bindings,
// one name at a time.
TEST(ControlsSeeding, FillsOnlyEmptyEnabledSlots) {
    ControlsConfig c;
    c.joy1.slot(Slot::south).disabled = true;                               // user switched it off
    c.joy1.slot(Slot::east).mouse = MouseAction::click(MouseButton::Middle);  // mouse only
    c.joy1.slot(Slot::lb).keys = {"", "", "X", ""};                           // a key in a later place
    c.joy1.di_map["up"] = Joy1ButtonAssignment::single_key("W");
    // One empty key has two effects checked below: the left slot stays empty and no raw binding
    // named left is created.
    c.keys.left = "";
    seed_joy1_from_keys(c.keys, c.joy1, c.joy_pads);

    EXPECT_TRUE(c.joy1.slot(Slot::south).disabled);
    EXPECT_TRUE(c.joy1.slot(Slot::south).is_empty());
    EXPECT_EQ(c.joy1.slot(Slot::east).mouse, MouseAction::click(MouseButton::Middle));
    EXPECT_EQ(c.joy1.slot(Slot::lb).keys[2], "X");
    EXPECT_EQ(c.joy1.slot(Slot::start), Joy1ButtonAssignment::single_key("Enter"));
    EXPECT_EQ(c.joy1.slot(Slot::mode), Joy1ButtonAssignment::single_key("Escape"));
    // The positive direction of the vertical axis is down, hence the down arrow.
    EXPECT_EQ(c.joy1.slot(Slot::axis_ly_pos), Joy1ButtonAssignment::single_key("ArrowDown"));
    EXPECT_TRUE(c.joy1.slot(Slot::dpad_left).is_empty());  // empty key: nothing to seed
    EXPECT_TRUE(c.joy1.slot(Slot::west).is_empty());       // never seeded
    EXPECT_EQ(c.joy1.di_map.at("up"), Joy1ButtonAssignment::single_key("W"));
    EXPECT_EQ(c.joy1.di_map.at("down"), Joy1ButtonAssignment::single_key("ArrowDown"));
    EXPECT_FALSE(c.joy1.di_map.contains("left"));
    // After seeding, the first pad mirrors joy1, including what was set before the call.
    EXPECT_EQ(c.joy_pads[0], c.joy1);
}

// Pads are indexed from 0. An unconfigured pad gets its own index as player index plus default
// slots and raw bindings; a pad with a slot already set keeps its slots and player index and only
// gains the raw bindings it lacks. Names that are not known raw bindings are removed.
TEST(ControlsSeeding, NormalizeCompletesUnconfiguredPads) {
    ControlsConfig c;
    c.joy_pads[0].di_map["bogus"] = {};
    c.joy_pads[2].slot(Slot::north) = Joy1ButtonAssignment::single_key("N");  // configured pad 3
    c.joy_pads[3].di_map["btn12"] = Joy1ButtonAssignment::single_key("F9");
    normalize_joy_pads(c);

    EXPECT_FALSE(c.joy_pads[0].di_map.contains("bogus"));
    EXPECT_EQ(c.joy_pads[1].player_index, 1u);
    EXPECT_EQ(c.joy_pads[1].slot(Slot::south), Joy1ButtonAssignment::single_key("Enter"));
    EXPECT_EQ(c.joy_pads[1].slot(Slot::lb), Joy1ButtonAssignment::single_key("LShift"));
    EXPECT_EQ(c.joy_pads[1].di_map.size(), 15u);
    EXPECT_EQ(c.joy_pads[1].di_map.at("btn10"), Joy1ButtonAssignment::single_key("K"));
    // Configured pad: slots and player index kept, missing raw bindings added.
    EXPECT_EQ(c.joy_pads[2].player_index, 0u);
    EXPECT_TRUE(c.joy_pads[2].slot(Slot::south).is_empty());
    EXPECT_EQ(c.joy_pads[2].di_map.at("up"), Joy1ButtonAssignment::single_key("W"));
    EXPECT_EQ(c.joy_pads[3].di_map.at("btn12"), Joy1ButtonAssignment::single_key("F9"));
    EXPECT_EQ(c.joy_pads[3].di_map.at("btn1"), Joy1ButtonAssignment::single_key("NumpadDecimal"));
}

// Gives each test its own temporary folder, used as the configuration folder for loading and
// saving.
class ControlsFile : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = vlm::TempDir::create("controls");
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // a folder.
        ASSERT_TRUE(t);
        dir_ = std::move(*t);
    }
    fs::path path(std::string_view name) const { return dir_.path() / name; }
    vlm::TempDir dir_;
};

TEST_F(ControlsFile, MissingFileMigratesFromTheSettings) {
    vlm::log::ScopedCapture log;
    ControlsConfig legacy;
    legacy.keys.up = "W";
    // An empty key in the old settings is replaced by its default, while a key that is set is
    // carried over.
    legacy.keys.exit = "";
    legacy.profiles["dropped"] = {};
    auto c = load_controls(dir_.path(), legacy);
    EXPECT_EQ(c.keys.up, "W");
    EXPECT_EQ(c.keys.exit, "Escape");
    EXPECT_TRUE(c.profiles.empty());
    // Slots are seeded from the migrated keys, so the up direction yields W and not the default
    // arrow.
    EXPECT_EQ(c.joy1.slot(Slot::dpad_up), Joy1ButtonAssignment::single_key("W"));
    EXPECT_EQ(c.joy_pads[0], c.joy1);
    EXPECT_TRUE(log.sink().contains("[controls] controls.json no encontrado — migrando desde velmora.json"));
    // Loading alone creates no file; the migrated config reaches the disk with the first save.
    EXPECT_FALSE(fs::exists(path("controls.json")));

    // Without a folder: migrated silently, and a save writes nothing.
    vlm::log::ScopedCapture quiet;
    auto none = load_controls(std::nullopt, legacy);
    EXPECT_EQ(none.keys.up, "W");
    EXPECT_TRUE(quiet.sink().events().empty());
    EXPECT_TRUE(save_controls(std::nullopt, none));
}

// The text is valid JSON, but its profile entry lacks the required `profile` member, and that
// rejects the whole document. Nothing is salvaged from it: the up key returns to its default and
// profile p is gone. Profiles are then taken from control_profiles.json, which holds the map of
// names directly, without a `profiles` member around it.
TEST_F(ControlsFile, CorruptFileIsKeptAsBadAndProfilesComeFromTheSideFile) {
    const std::string corrupt = R"({"key_up": "A", "profiles": {"p": {"enabled": true}}})";
    write_text_in_controls(path("controls.json"), corrupt);
    write_text_in_controls(path("control_profiles.json"),
               R"({"side": {"enabled": true, "profile": )" + profile_json() + "}}");
    vlm::log::ScopedCapture log;
    auto c = load_controls(dir_.path(), ControlsConfig{});
    EXPECT_TRUE(log.sink().contains("[controls] controls.json corrupto — migrando desde velmora.json"));
    EXPECT_EQ(read_text_in_controls(path("controls.json.bad")), corrupt);
    EXPECT_EQ(c.keys.up, "ArrowUp");
    ASSERT_EQ(c.profiles.size(), 1u);
    EXPECT_TRUE(c.profiles.contains("side"));

    // The next save replaces controls.json; the kept copy stays.
    ASSERT_TRUE(save_controls(dir_.path(), c));
    EXPECT_EQ(read_text_in_controls(path("controls.json")), serialize_controls(c));
    EXPECT_EQ(read_text_in_controls(path("controls.json.bad")), corrupt);
}

// Loading repairs several things at once: an empty key gets its default, a combo without a key is
// dropped, an unknown raw binding is removed and untouched pads are completed. The result must be
// a fixed point, so saving twice gives equal bytes and loading again gives an equal config.
TEST_F(ControlsFile, LoadCleansUpAndSaveIsStableAndPrivate) {
    write_text_in_controls(path("controls.json"),
               "\xEF\xBB\xBF" R"({"key_up": "", "joy1_combos": [{"input1": {"Button": "South"}, "input2": {"Button": "East"}, "key": ""},
                 {"input1": {"Button": "South"}, "input2": {"Button": "North"}, "key": "F2"}],
                 "joy_pads": [{"di_map": {"nonsense": {}}}, {}, {}, {}]})");
    vlm::log::ScopedCapture log;
    auto c = load_controls(dir_.path(), ControlsConfig{});
    EXPECT_TRUE(log.sink().contains("[controls] cargado controls.json (0 perfiles)"));
    EXPECT_EQ(c.keys.up, "ArrowUp");
    ASSERT_EQ(c.joy1.combos.size(), 1u);
    EXPECT_EQ(c.joy1.combos[0].key, "F2");
    EXPECT_FALSE(c.joy_pads[0].di_map.contains("nonsense"));
    EXPECT_EQ(c.joy_pads[3].player_index, 3u);

    ASSERT_TRUE(save_controls(dir_.path(), c));
    const std::string first = read_text_in_controls(path("controls.json"));
    ASSERT_TRUE(save_controls(dir_.path(), c));
    EXPECT_EQ(read_text_in_controls(path("controls.json")), first);
    // The temporary file must not remain after a successful save.
    EXPECT_FALSE(fs::exists(path("controls.json.tmp")));
    struct stat st {};
    ASSERT_EQ(::stat(path("controls.json").c_str(), &st), 0);
    // The mask strips the file type bits, leaving read and write for the owner and nothing for
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto again = load_controls(dir_.path(), ControlsConfig{});
    EXPECT_EQ(again, c);
}

TEST_F(ControlsFile, UnreadableFileIsMovedAsideBeforeASave) {
    // A directory under the file's name cannot be read as a file, even by root. Loading reports it
    // like a missing file; the save must then move it aside, because a file cannot be renamed over
    // a directory.
    fs::create_directory(path("controls.json"));
    vlm::log::ScopedCapture log;
    auto c = load_controls(dir_.path(), ControlsConfig{});
    EXPECT_TRUE(log.sink().contains("[controls] controls.json no encontrado — migrando desde velmora.json"));
    ASSERT_TRUE(save_controls(dir_.path(), c));
    EXPECT_TRUE(fs::is_directory(path("controls.json.bad")));
    EXPECT_EQ(read_text_in_controls(path("controls.json")), serialize_controls(c));
}

TEST_F(ControlsFile, UnwritableFolderKeepsTheOldFile) {
    write_text_in_controls(path("controls.json"), "{}");
    // A folder that cannot take the temporary file: a plain file in its
    // place (works for root too, unlike permission bits).
    const fs::path not_a_folder = path("controls.json");
    vlm::log::ScopedCapture log;
    // A path below a plain file cannot be created, so the save fails at the temporary file, before
    // the existing controls.json could be replaced.
    auto st = save_controls(not_a_folder, ControlsConfig{});
    EXPECT_FALSE(st);
    EXPECT_TRUE(log.sink().contains("save_controls: write tmp: "));
    EXPECT_EQ(read_text_in_controls(path("controls.json")), "{}");

    // Root ignores permission bits, so this part would fail for that user.
    if (::geteuid() != 0) {
        fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
        // A non-fatal check on purpose: if it fails, the next line still runs and gives the folder
        // its permissions back, without which its entries could not be removed.
        EXPECT_FALSE(save_controls(dir_.path(), ControlsConfig{}));
        fs::permissions(dir_.path(), fs::perms::owner_all);
        EXPECT_EQ(read_text_in_controls(path("controls.json")), "{}");
    }
}
