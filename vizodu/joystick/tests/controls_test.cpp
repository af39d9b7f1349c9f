/*
 * Checks how controls.json is read: which contents are accepted, which defaults take over, and
 * what gets logged. The file tests write bytes into a folder of their own and load them through
 * the fixture, which captures the log, so each test can compare the returned configuration with
 * the single event that explains it. Both a file that cannot be read and one that is refused give
 * the full defaults, and the message tells the two apart. The last test calls the parser directly
 * to check error positions.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/joystick/controls.h"

using namespace vlm_joystick::controls;
using vlm::log::Level;

namespace {

class ControlsFile : public ::testing::Test {
protected:
    // Gives each test a new folder. If creating it fails, the fatal assertion keeps the test body
    // from running with an unset path.
    void SetUp() override {
        auto dir = vlm::TempDir::create("controls-test");
        ASSERT_TRUE(dir.has_value());
        dir_ = std::move(*dir);
    }

    void write(std::string_view bytes) {
        // Binary mode keeps "\r\n" and the byte-order mark as given. The temporary stream closes
        // at the end of the statement, so the bytes are on disk before load() reads them, and any
        // earlier content is replaced.
        std::ofstream(path(), std::ios::binary) << bytes;
    }
    std::filesystem::path path() const { return dir_.path() / "controls.json"; }

    // Loads with a capture and checks that exactly one event was logged.
    ControlsConfig load(vlm::log::Event* event = nullptr) {
        // The capture has to exist before the call below, or the event would go elsewhere.
        vlm::log::ScopedCapture capture;
        ControlsConfig c = load_controls_config(dir_.path());
        auto events = capture.sink().events();
        EXPECT_EQ(events.size(), 1u);
        // The count check above does not stop the test, so the first element needs this guard.
        if (!events.empty()) {
            EXPECT_EQ(events[0].target, "vlm_joystick::controls");
            if (event) *event = events[0];
        }
        return c;
    }

    static std::string field(const vlm::log::Event& e, std::string_view name) {
        for (const auto& f : e.fields)
            if (f.name == name) return f.value;
        // A marker rather than an empty string, so that a missing field differs from one with an
        // empty value.
        return "<absent>";
    }

    vlm::TempDir dir_;
};

// The three possible outcomes. kMissing also covers a file that exists but cannot be read as UTF-8
// text, while kRejected means that the text was read and then refused.
constexpr std::string_view kLoaded = "controls.json cargado (solo lectura)";
constexpr std::string_view kMissing = "controls.json no encontrado — usando defaults (no se crea ni se modifica)";
constexpr std::string_view kRejected = "controls.json no pudo parsearse — usando defaults (no se reescribe)";

}  // namespace

TEST_F(ControlsFile, MissingOrUnreadableFileGivesDefaultsAndCreatesNothing) {
    vlm::log::Event e;
    EXPECT_EQ(load(&e), ControlsConfig::defaults());
    EXPECT_EQ(e.level, Level::Info);
    EXPECT_EQ(e.message, kMissing);
    EXPECT_EQ(field(e, "path"), path().string());
    EXPECT_NE(field(e, "error"), "<absent>");
    EXPECT_FALSE(std::filesystem::exists(path()));

    // Not UTF-8: the same event as a missing file, and the file is kept.
    const std::string not_utf8 = "{\"key_up\": \"\xC3\x28\"}";
    // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte, so this is not valid
    // UTF-8 although the JSON around it is well formed.
    write(not_utf8);
    EXPECT_EQ(load(&e), ControlsConfig::defaults());
    EXPECT_EQ(e.message, kMissing);
    EXPECT_EQ(std::filesystem::file_size(path()), not_utf8.size());

    // A folder in place of the file.
    std::filesystem::remove(path());
    // The path now exists but has no content to read, which must be reported like a missing file.
    std::filesystem::create_directory(path());
    EXPECT_EQ(load(&e), ControlsConfig::defaults());
    EXPECT_EQ(e.message, kMissing);
}

TEST_F(ControlsFile, SampleFiles) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string_view message;
        std::string error;  // start of the error field, for rejected files
    };
    const Case cases[] = {
        {"empty object", "{}", kLoaded, ""},
        {"empty array", "[]", kLoaded, ""},
        {"byte-order mark", "\xEF\xBB\xBF{}", kLoaded, ""},
        {"blanks after the value", "{} \r\n\t", kLoaded, ""},
        {"empty file", "", kRejected, "EOF while parsing a value at line 1 column 0"},
        {"blanks only", " \n ", kRejected, "EOF while parsing a value at line 2 column 1"},
        {"text after the value", "{} x", kRejected, "trailing characters at line 1 column 4"},
        {"duplicate key", "{\n  \"key_up\": \"W\",\n  \"key_up\": \"W\"\n}", kRejected, "duplicate field `key_up` at line 3"},
        {"three pads", R"({"joy_pads": [{}, {}, {}]})", kRejected, "invalid length 3, expected an array of length 4"},
        {"five pads in a profile", R"({"profiles": {"P": {"profile": {"joy_pads": [{}, {}, {}, {}, {}]}}}})", kRejected,
         "trailing characters"},
        {"top-level scalar", "true", kRejected, "invalid type: boolean `true`, expected struct ControlsConfig"},
        {"profiles not a map", R"({"profiles": []})", kRejected, "invalid type: sequence, expected a map"},
        {"entry not a record", R"({"profiles": {"P": 1}})", kRejected,
         "invalid type: integer `1`, expected struct ControlProfileEntry"},
        {"profile not a record", R"({"profiles": {"P": {"profile": "x"}}})", kRejected,
         "invalid type: string \"x\", expected struct ControlProfile"},
        {"too many root values", R"(["","","","","","","","","","","","",[{},{},{},{}],{},1])", kRejected,
         "trailing characters"},
        // A skipped value is not counted against the nesting budget, as in
        // the desktop's reader of the same file.
        {"deep nesting in a skipped member", "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         kLoaded, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        vlm::log::Event e;
        ControlsConfig got = load(&e);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(field(e, "path"), path().string());
        // The accepted samples set nothing, so they too must equal the defaults and report zero
        // profiles. Only the level, the message and the fields differ between the branches.
        if (c.message == kLoaded) {
            EXPECT_EQ(e.level, Level::Info);
            EXPECT_EQ(field(e, "perfiles"), "0");
            EXPECT_EQ(got, ControlsConfig::defaults());
        } else {
            EXPECT_EQ(e.level, Level::Warn);
            // Compared by its start only, so a row may leave out the position.
            EXPECT_TRUE(field(e, "error").starts_with(c.error)) << field(e, "error");
            EXPECT_EQ(got, ControlsConfig::defaults());
        }
        // The cabinet never rewrites the file.
        std::ifstream in(path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
    }
}

TEST_F(ControlsFile, RootKeysProfilesAndRefill) {
    write(R"({
  "key_up": "",
  "key_exit": "",
  "key_side_panel": "",
  "key_pinball_left": "",
  "key_r\u0069ght": "D",
  "KEY_DOWN": "S",
  "key_fav": "F",
  "profile": "MAME",
  "joy1_enabled": true,
  "joy_pads": [{"enabled": true}, {}, {}, {}],
  "profiles": {
    "MAME": {"enabled": true, "profile": {"key_up": "", "key_fav": "F2", "key_side_panel": "X"}},
    "Pinball": {"profile": {"key_up": "W"}},
    "Dup": {"enabled": false},
    "Dup": {"enabled": true, "profile": {"key_start": "Space"}},
    "Arcade": [true]
  }
})");
    vlm::log::Event e;
    ControlsConfig c = load(&e);
    EXPECT_EQ(e.message, kLoaded);
    // Five members are written, but "Dup" appears twice and counts once.
    EXPECT_EQ(field(e, "perfiles"), "4");

    EXPECT_EQ(c.key_up, "ArrowUp");        // empty: refilled
    EXPECT_EQ(c.key_exit, "Escape");
    EXPECT_EQ(c.key_down, "ArrowDown");    // "KEY_DOWN" is another name
    EXPECT_EQ(c.key_right, "D");
    EXPECT_EQ(c.key_side_panel, "");       // may stay empty
    EXPECT_EQ(c.key_pinball_left, "");
    // Absent from the file, so it keeps its default, whereas the left key was given as empty and
    // stays empty.
    EXPECT_EQ(c.key_pinball_right, "RShift");
    EXPECT_TRUE(c.joy_pads[0].enabled);

    const auto& mame = c.profiles.at("MAME");
    EXPECT_TRUE(mame.enabled);
    EXPECT_EQ(mame.profile.key_up, "");    // no defaults inside a profile
    EXPECT_EQ(mame.profile.key_fav, "F2");
    // "enabled" is absent here, and a profile is off unless the file turns it on.
    EXPECT_FALSE(c.profiles.at("Pinball").enabled);
    EXPECT_EQ(c.profiles.at("Pinball").profile.key_up, "W");
    EXPECT_TRUE(c.profiles.at("Dup").enabled);  // the later member wins
    EXPECT_EQ(c.profiles.at("Dup").profile.key_start, "Space");
    // Written as the array [true]: the first position is enabled, and the profile that is left out
    // keeps its initial value.
    const auto& arcade = c.profiles.at("Arcade");
    EXPECT_TRUE(arcade.enabled);
    EXPECT_EQ(arcade.profile, vlm_joystick::types::ControlProfile{});
}

// A null is an error here and does not count as an absent member.
TEST_F(ControlsFile, OneBadValueLosesTheWholeFile) {
    for (const char* bad : {R"("key_up": null)", R"("key_up": 5)", R"("joy_pads": null)"}) {
        // The valid profile comes before the bad value, so an empty profiles map proves that parts
        // already read are thrown away too.
        write(std::string(R"({"profiles": {"P": {"enabled": true, "profile": {"key_up": "W"}}}, )") + bad + "}");
        vlm::log::Event e;
        ControlsConfig c = load(&e);
        EXPECT_EQ(e.message, kRejected) << bad;
        EXPECT_TRUE(c.profiles.empty()) << bad;
    }
}

TEST(ControlsParse, ErrorsCarryLineAndColumn) {
    auto r = parse_controls_config("{\n  \"key_up\": \"W\",\n  \"key_up\": \"W\"\n}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "duplicate field `key_up`");
    EXPECT_EQ(r.error().line, 3u);
    // Two blanks plus the eight characters of "key_up" with its quotes make column 10.
    EXPECT_EQ(r.error().column, 10u);  // the end of the repeated name

    auto deep = parse_controls_config("{\"a\":\n" + std::string(200, '{'));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error().to_string(), "key must be a string at line 2 column 2");
}
