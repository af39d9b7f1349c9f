/*
 * Follows the cabinet configuration through its whole life: text to record, record to text, and
 * the file on disk that the desktop program shares. The reader and writer are tested first on
 * plain strings. The file tests then load and save inside a temporary folder and check the
 * returned record, the bytes left on disk, the copy kept as velmora.json.bad and the log. The
 * thread through them is that no user data is lost: readable files stay untouched, refused ones
 * are kept aside, and members outside the record survive a save. Path and language rules close the
 * file.
 */
#include "vizodu/core/velmora.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace fs = std::filesystem;
using namespace vlm_core::velmora;
using vlm_core::testing::read_file;
using vlm_core::testing::TempDir;
using vlm_core::testing::write_file;

namespace {

// The two defaults that come from outside the record. Both values appear in the default text
// below, so a change here needs the same change there.
const ConfigEnvironment kEnv{"pt", "/opt/cab/RocketLauncher/RocketLauncher.exe"};

// The written form of the default record, byte for byte.
const std::string kDefaultText = R"({
  "media_path": "Media",
  "on_start_script": "",
  "on_start_script_args": "",
  "on_start_script_enabled": false,
  "on_close_script": "",
  "on_close_script_args": "",
  "on_close_script_enabled": false,
  "vlm_intro_video_enabled": true,
  "vlm_stop_intro_on_keypress": true,
  "vlm_exit_action_shutdown": false,
  "cabinet_principal": 1,
  "cabinet_monitor": 0,
  "cabinet_rotation": "Landscape",
  "cabinet_display1_enabled": false,
  "cabinet_display1_role": "BackglassMarquee",
  "cabinet_monitor2": 0,
  "cabinet_rotation2": "Landscape",
  "cabinet_display2_enabled": false,
  "cabinet_display2_role": "BackglassMarquee",
  "cabinet_monitor3": 0,
  "cabinet_rotation3": "Landscape",
  "cabinet_display3_enabled": false,
  "cabinet_display3_role": "DMD",
  "cabinet_confirm_exit": true,
  "cabinet_shutdown_on_exit": false,
  "cabinet_virtual_pinball": false,
  "cabinet_auto_dmd": false,
  "cabinet_on_start_script": "",
  "cabinet_on_start_script_args": "",
  "cabinet_on_start_script_enabled": false,
  "cabinet_on_close_script": "",
  "cabinet_on_close_script_args": "",
  "cabinet_on_close_script_enabled": false,
  "confirm_exit": true,
  "rl_path": "/opt/cab/RocketLauncher/RocketLauncher.exe",
  "key_up": "ArrowUp",
  "key_down": "ArrowDown",
  "key_left": "ArrowLeft",
  "key_right": "ArrowRight",
  "key_start": "Enter",
  "key_exit": "Escape",
  "key_side_panel": "Num1",
  "key_select": "Num5",
  "key_pinball_left": "LShift",
  "key_pinball_right": "RShift",
  "key_pinball_prev_letter": "LControl",
  "key_pinball_next_letter": "RControl",
  "language": "pt",
  "vlm_attract_mode_enabled": true,
  "mode_single": false,
  "mode_single_system": "",
  "vlm_wheel_view": "normal",
  "vlm_attract_timeout_secs": 300,
  "vlm_attract_random_time": false,
  "vlm_attract_next_system": true,
  "vlm_attract_random_system": true,
  "vlm_sound_mode": "all",
  "vlm_crt_enabled": false,
  "vlm_crt_mode": "full",
  "vlm_show_game_info": true,
  "vlm_show_game_count": true,
  "vlm_remember_position": true,
  "vlm_transitions_enabled": true,
  "vlm_video_mode": false,
  "vlm_width": 1920,
  "vlm_height": 1080,
  "vlm_fullscreen": true,
  "vlm_monitor": 0,
  "vlm_sound_volume": 1.0,
  "vlm_start_system": "Main Menu"
})";

vlm::Result<VelmoraConfig> parse(std::string_view text) { return parse_velmora_config(text, kEnv); }

}  // namespace

// An empty object and an empty array both leave each member at its default. Writing the default
// record and reading it again must also close the circle.
TEST(ConfigReader, EmptyFormsGiveTheDefaultRecord) {
    const VelmoraConfig def = default_config(kEnv);
    EXPECT_EQ(def.language, std::optional<std::string>("pt"));
    EXPECT_EQ(def.rl_path, kEnv.rl_path);
    for (std::string_view text : {"{}", "[]", " \r\n\t{ } \n"}) {
        auto c = parse(text);
        ASSERT_TRUE(c) << text << ": " << c.error().to_string();
        EXPECT_EQ(*c, def) << text;
    }
    EXPECT_EQ(serialize_velmora_config(def), kDefaultText);
    EXPECT_EQ(parse(kDefaultText).value(), def);
}

TEST(ConfigReader, AcceptedValuesOfEveryType) {
    struct Case {
        std::string_view json;
        std::function<bool(const VelmoraConfig&)> check;
    };
    // Each entry pairs a text with a check on the resulting record. Some checks also look at a
    // member the text leaves out, to show that it kept its default.
    const std::vector<Case> cases = {
        {R"({"key_exit": "F1"})", [](auto& c) { return c.key_exit == "F1" && c.key_up == "ArrowUp"; }},
        {R"({"media_path": "M\u00e9dia\t\"x\""})", [](auto& c) { return c.media_path == "Média\t\"x\""; }},
        {R"({"language": null})", [](auto& c) { return !c.language; }},
        {R"({"language": "fr"})", [](auto& c) { return c.language == "fr"; }},
        {R"({"vlm_fullscreen": false})", [](auto& c) { return !c.vlm_fullscreen; }},
        {R"({"vlm_width": 4294967295})", [](auto& c) { return c.vlm_width == 4294967295u; }},
        {R"({"cabinet_principal": 255})", [](auto& c) { return c.cabinet_principal == 255; }},
        {R"({"vlm_sound_volume": 2})", [](auto& c) { return c.vlm_sound_volume == 2.0f; }},
        {R"({"vlm_sound_volume": 2.5e-1})", [](auto& c) { return c.vlm_sound_volume == 0.25f; }},
        // No range: beyond the float range is an infinity, no error.
        {R"({"vlm_sound_volume": 1e39})", [](auto& c) { return std::isinf(c.vlm_sound_volume); }},
        {R"({"vlm_sound_volume": -1e-50})", [](auto& c) { return c.vlm_sound_volume == 0.0f; }},
        {R"({"cabinet_rotation": "PortraitFlipped"})",
         [](auto& c) { return c.cabinet_rotation == DisplayRotation::PortraitFlipped; }},
        {R"({"cabinet_rotation": {"PortraitFlipped": null}})",
         [](auto& c) { return c.cabinet_rotation == DisplayRotation::PortraitFlipped; }},
        {R"({"cabinet_display1_role": "DMD", "cabinet_display3_role": "BackglassMarquee"})",
         [](auto& c) {
             // The reverse of the defaults for displays 1 and 3, so a role that was not read would
             // be noticed.
             return c.cabinet_display1_role == DisplayRole::DMD &&
                    c.cabinet_display3_role == DisplayRole::BackglassMarquee;
         }},
        // Keys outside the record: any value, any number of times.
        {R"({"theme": [1, {"a": null}], "theme": {"b": [true]}, "vlm_width": 800})",
         [](auto& c) { return c.vlm_width == 800; }},
        {R"(["A", "B", "C"])",
         [](auto& c) {
             // An array fills the members by position, in the order in which they are written: A,
             // B and C go to the first three, and the last member, vlm_start_system, keeps its
             // default.
             return c.media_path == "A" && c.on_start_script == "B" && c.on_start_script_args == "C" &&
                    c.vlm_start_system == "Main Menu";
         }},
        // A leading byte-order mark is accepted.
        {"\xEF\xBB\xBF{\"key_up\": \"W\"}", [](auto& c) { return c.key_up == "W"; }},
    };
    for (const auto& c : cases) {
        auto r = parse(c.json);
        ASSERT_TRUE(r) << c.json << ": " << r.error().to_string();
        EXPECT_TRUE(c.check(*r)) << c.json;
    }
}

TEST(ConfigReader, RefusedTexts) {
    std::string long_array = "[";
    for (int i = 0; i < 71; ++i) long_array += std::string(i ? "," : "") + "\"x\"";
    long_array += "]";
    // Several entries sit just past an accepted one: 4294967296 and 256 are one above the largest
    // width and principal. 1e39 is read as an infinity, but 1e400 is refused, being too large even
    // for a double. Whole-number members take no fraction or exponent, null suits language but not
    // media_path or the volume, and names must match in full and in case. A key of the record may
    // not appear twice, even with the same value, while a foreign key may.
    const std::vector<std::string> cases = {
        "",
        "  \n ",
        "null",
        "\"x\"",
        R"({"media_path": null})",
        R"({"media_path": 1})",
        R"({"language": 1})",
        R"({"vlm_fullscreen": 1})",
        R"({"vlm_fullscreen": "true"})",
        R"({"vlm_width": 1920.0})",
        R"({"vlm_width": 1e3})",
        R"({"vlm_width": -1})",
        R"({"vlm_width": 4294967296})",
        R"({"cabinet_principal": 256})",
        R"({"vlm_sound_volume": null})",
        R"({"vlm_sound_volume": 1e400})",
        R"({"vlm_sound_volume": "1"})",
        R"({"cabinet_display1_role": "Backglass"})",
        R"({"cabinet_display1_role": "dmd"})",
        R"({"cabinet_rotation": {"PortraitFlipped": 1}})",
        R"({"cabinet_rotation": 0})",
        R"({"key_up": "a", "key_up": "a"})",
        R"({"key_up": "a",})",
        R"({"key_up": "a"} x)",
        R"({"key_up": "a"}{})",
        long_array,
    };
    for (const auto& text : cases) {
        auto r = parse(text);
        EXPECT_FALSE(r) << text;
    }
    // The error says where.
    auto r = parse("{\n  \"vlm_width\": -1\n}");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("line 2"), std::string::npos) << r.error().to_string();
}

TEST(ConfigWriter, EscapesAndFloats) {
    VelmoraConfig c = default_config(kEnv);
    c.media_path = "a\tb\"c\\d/é\x01";
    c.language = std::nullopt;
    // A whole volume keeps its decimal point in the text, as 0.0.
    c.vlm_sound_volume = 0.0f;
    c.rl_path = R"(C:\RL\RocketLauncher.exe)";
    const std::string text = serialize_velmora_config(c);
    EXPECT_NE(text.find(R"("media_path": "a\tb\"c\\d/é\u0001")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("language": null)"), std::string::npos);
    EXPECT_NE(text.find(R"("vlm_sound_volume": 0.0)"), std::string::npos);
    EXPECT_NE(text.find(R"("rl_path": "C:\\RL\\RocketLauncher.exe")"), std::string::npos);
    EXPECT_EQ(parse(text).value(), c);

    // A volume that is not a finite number is still written as a number, so
    // the file reads back instead of being replaced by the defaults.
    for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f}) {
        c.vlm_sound_volume = odd;
        auto back = parse(serialize_velmora_config(c));
        // JSON has no form for NaN or infinity. Written as such, the text would be refused on the
        // next load and the user's settings would give way to defaults.
        ASSERT_TRUE(back) << odd << ": " << back.error().to_string();
        EXPECT_TRUE(std::isfinite(back->vlm_sound_volume)) << odd;
    }
}

TEST(ConfigFile, MissingFileIsCreatedAndThenNeverRewritten) {
    TempDir t;
    vlm::log::ScopedCapture cap;
    const VelmoraConfig first = VelmoraConfig::load_or_create(t.path(), kEnv);
    EXPECT_EQ(first, default_config(kEnv));
    EXPECT_EQ(read_file(t / "velmora.json"), kDefaultText);
    struct stat st {};
    ASSERT_EQ(::stat((t / "velmora.json").c_str(), &st), 0);
    // Only the owner may read or write the new file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto ev = cap.sink().events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].message, "velmora.json no encontrado — creando con defaults");

    // Cleared so that the count below covers the second load alone.
    cap.sink().clear();
    // A different language and launcher path on purpose: if the environment won over the stored
    // values, the second record would differ from the first.
    const VelmoraConfig second = VelmoraConfig::load_or_create(t.path(), ConfigEnvironment{"de", "/elsewhere"});
    EXPECT_EQ(second, first);
    EXPECT_EQ(read_file(t / "velmora.json"), kDefaultText);
    ev = cap.sink().events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].message, "velmora.json cargado");
    // The log event carries a selection of the record, checked by position, so adding or moving a
    // logged field means adjusting these numbers. Text such as media_path is logged in quotes,
    // rotations and keys without. The last name lacks the vlm_ prefix that its key has in the
    // file.
    ASSERT_EQ(ev[0].fields.size(), 31u);
    EXPECT_EQ(ev[0].fields[0].name, "media_path");
    EXPECT_EQ(ev[0].fields[0].value, "\"Media\"");
    EXPECT_EQ(ev[0].fields[7].value, "Landscape");
    EXPECT_EQ(ev[0].fields[18].value, "ArrowUp");
    EXPECT_EQ(ev[0].fields[30].name, "attract_mode_enabled");
}

TEST(ConfigFile, ReadableFilesStayByteForByte) {
    // An empty object, a leading byte-order mark, and foreign members beside one of ours. Loading
    // must not fill in, reorder or tidy any of them.
    for (std::string text : {std::string("{}"), std::string("\xEF\xBB\xBF{\"key_exit\": \"F1\"}"),
                             std::string(R"({"desktop_theme": "dark", "key_exit": "F2", "games_grid": [1,2]})")}) {
        TempDir t;
        write_file(t / "velmora.json", text);
        const auto c = VelmoraConfig::load_or_create(t.path(), kEnv);
        EXPECT_EQ(read_file(t / "velmora.json"), text);
        EXPECT_FALSE(fs::exists(t / "velmora.json.bad"));
        EXPECT_EQ(c.language, std::optional<std::string>("pt"));  // absent: from the locale
    }
}

TEST(ConfigFile, UnparsableFileIsKeptAsBadThenReplaced) {
    // Four ways to be refused: no content, a trailing comma, a byte that is not valid UTF-8, and a
    // value of the wrong type. The kept copy must match byte for byte, including the invalid one.
    for (std::string text : {std::string(""), std::string(R"({"key_up": "a",})"), std::string("{\"media_path\": \"\xFF\"}"),
                             std::string(R"({"vlm_width": "wide"})")}) {
        TempDir t;
        write_file(t / "velmora.json", text);
        vlm::log::ScopedCapture cap;
        EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
        EXPECT_EQ(read_file(t / "velmora.json.bad"), text);
        EXPECT_EQ(read_file(t / "velmora.json"), kDefaultText);
        auto ev = cap.sink().events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].level, vlm::log::Level::Warn);
        EXPECT_EQ(ev[0].message, "velmora.json no pudo parsearse — reescribiendo con defaults");
    }
}

TEST(ConfigFile, RefusedObjectKeepsTheDesktopMembers) {
    // Valid JSON, but one member has the wrong type for the record. As the object itself can be
    // read, its foreign members can be carried over into the new file.
    const std::string refused = R"({"vlm_width": "wide", "theme": "Synthwave", "scraper": {"sources": []}})";
    TempDir t;
    write_file(t / "velmora.json", refused);
    EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
    EXPECT_EQ(read_file(t / "velmora.json.bad"), refused);
    const std::string live = read_file(t / "velmora.json");
    // The replacement must itself be readable, otherwise each start would refuse the file again.
    EXPECT_TRUE(parse_velmora_config(live, kEnv));
    EXPECT_NE(live.find(R"("theme": "Synthwave")"), std::string::npos) << live;
    EXPECT_NE(live.find(R"("scraper": {"sources": []})"), std::string::npos) << live;
    // The offending member is back at its default, while the two foreign ones above kept their
    // values.
    EXPECT_NE(live.find(R"("vlm_width": 1920)"), std::string::npos) << live;

    // A volume beyond the float range reads, and the file is left alone.
    const std::string loud = R"({"vlm_sound_volume": 1e39, "theme": "Synthwave"})";
    write_file(t / "velmora.json", loud);
    EXPECT_TRUE(std::isinf(VelmoraConfig::load_or_create(t.path(), kEnv).vlm_sound_volume));
    EXPECT_EQ(read_file(t / "velmora.json"), loud);
}

TEST(ConfigFile, UnreadableFileAndFailedWritesLoseNothing) {
    {
        // A folder where the file should be: defaults in memory, nothing written.
        TempDir t;
        // This is a failed read, not a failed parse: there is no content to keep aside, so no .bad
        // file may appear and the folder must stay.
        fs::create_directories(t / "velmora.json");
        vlm::log::ScopedCapture cap;
        EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
        EXPECT_TRUE(fs::is_directory(t / "velmora.json"));
        EXPECT_FALSE(fs::exists(t / "velmora.json.bad"));
        EXPECT_TRUE(cap.sink().contains("velmora.json no pudo leerse"));
    }
    {
        // A FIFO nobody writes to: refused at once, not waited on.
        TempDir t;
        // A plain open for reading would block until some writer came along, and the test would
        // hang here. The load has to notice the file type and fall back to the defaults in memory.
        ASSERT_EQ(::mkfifo((t / "velmora.json").c_str(), 0600), 0);
        vlm::log::ScopedCapture cap;
        EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
        EXPECT_TRUE(cap.sink().contains("velmora.json no pudo leerse"));
        EXPECT_FALSE(fs::exists(t / "velmora.json.bad"));
    }
    {
        // A missing file whose write cannot happen (the temporary file's
        // name is taken by a folder): the failed write is logged.
        TempDir t;
        // The inner folder makes the obstacle non-empty, so it can be neither opened as a file nor
        // removed as an empty folder. The defaults are still returned although they could not be
        // stored.
        fs::create_directories(t / "velmora.json.tmp" / "x");
        vlm::log::ScopedCapture cap;
        EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
        EXPECT_FALSE(fs::exists(t / "velmora.json"));
        EXPECT_TRUE(cap.sink().contains("No se pudo escribir velmora.json"));
    }
    {
        // An unparsable file that cannot be kept aside is not replaced.
        TempDir t;
        write_file(t / "velmora.json", "{oops");
        // Occupies the name of the kept copy in the same way. Writing defaults now would destroy
        // the only copy of the user's text, so the file must stay as it is.
        fs::create_directories(t / "velmora.json.bad" / "x");
        EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv), default_config(kEnv));
        EXPECT_EQ(read_file(t / "velmora.json"), "{oops");
    }
}

TEST(ConfigFile, SaveKeepsTheDesktopMembers) {
    TempDir t;
    // Mixes foreign members with ours. key_exit and media_path differ from the record to be saved,
    // and vlm_width has a type the reader would refuse; the save must still go through, since our
    // own members are replaced anyway.
    const std::string desktop = R"({
  "desktop_language": "fr",
  "key_exit": "F9",
  "vlm_width": "not even valid for us",
  "scraper": {
    "sources": ["igdb", "tgdb"]
  },
  "media_path": "Old"
})";
    write_file(t / "velmora.json", desktop);
    VelmoraConfig c = default_config(kEnv);
    c.key_exit = "F1";
    ASSERT_TRUE(save_velmora_config(t.path(), c));
    const std::string saved = read_file(t / "velmora.json");
    // The text ends in a line break and a closing brace. The comparison cuts off these two
    // characters, then expects a comma, the foreign members with their inner layout unchanged, and
    // a new end.
    const std::string cabinet_part = serialize_velmora_config(c);
    // The cabinet's members first, in order, then the others as they were.
    EXPECT_EQ(saved, cabinet_part.substr(0, cabinet_part.size() - 2) +
                         ",\n  \"desktop_language\": \"fr\",\n  \"scraper\": {\n    \"sources\": [\"igdb\", \"tgdb\"]\n  }\n}");
    // The old F9, Old and invalid width are gone: the file now reads back as exactly the saved
    // record.
    EXPECT_EQ(parse(saved).value(), c);
    // Saving again changes nothing.
    ASSERT_TRUE(save_velmora_config(t.path(), c));
    // Foreign members must not be added a second time, nor their layout drift, with repeated
    // saves.
    EXPECT_EQ(read_file(t / "velmora.json"), saved);

    // A new file holds the cabinet's members only.
    fs::remove(t / "velmora.json");
    ASSERT_TRUE(save_velmora_config(t.path(), c));
    EXPECT_EQ(read_file(t / "velmora.json"), cabinet_part);

    // A file that is not JSON is kept aside before the save.
    write_file(t / "velmora.json", "{broken");
    // Foreign members cannot be picked out of broken text, so the whole of it goes to the .bad
    // file and the new file holds our members only.
    ASSERT_TRUE(save_velmora_config(t.path(), c));
    EXPECT_EQ(read_file(t / "velmora.json.bad"), "{broken");
    EXPECT_EQ(read_file(t / "velmora.json"), cabinet_part);
}

// Paths inside the folder are written relative to it, so that a copy of
// the folder uses its own launcher and media; paths elsewhere, and the
// record in memory, stay as they are; an absolute path into the folder
// already in the file is read as it stands.
TEST(ConfigFile, PathsInsideTheFolderAreWrittenRelativeToIt) {
    TempDir t;
    // Only the text of the path matters; no launcher is created in the folder.
    const std::string rl = (t.path() / "RocketLauncher" / "RocketLauncher.exe").string();
    const VelmoraConfig made = VelmoraConfig::load_or_create(t.path(), ConfigEnvironment{"en", rl});
    // The record returned keeps the absolute path, while the file just written holds the relative
    // one.
    EXPECT_EQ(made.rl_path, rl);
    EXPECT_NE(read_file(t / "velmora.json").find("\"rl_path\": \"RocketLauncher/RocketLauncher.exe\""),
              std::string::npos);
    struct Case {
        std::string rl, media, rl_written, media_written;
    };
    const std::string folder = t.path().string();
    // The third case adds an x straight after the folder's name: /tmp/ab and /tmp/abx/rl.sh share
    // their beginning, yet the second is not inside the first and stays absolute. Its media path
    // is the folder itself and becomes empty, which the fourth case shows is not done for rl_path.
    for (const auto& k : {Case{rl, folder + "/Media/Snaps", "RocketLauncher/RocketLauncher.exe", "Media/Snaps"},
                          Case{"/opt/RL/RocketLauncher.exe", "/srv/media", "/opt/RL/RocketLauncher.exe", "/srv/media"},
                          Case{folder + "x/rl.sh", folder, folder + "x/rl.sh", ""},
                          Case{folder, "Media", folder, "Media"},  // an empty rl_path would mean none
                          Case{"RL/rl.sh", "Media", "RL/rl.sh", "Media"}}) {
        SCOPED_TRACE(k.rl);
        VelmoraConfig c = made;
        c.rl_path = k.rl;
        c.media_path = k.media;
        ASSERT_TRUE(save_velmora_config(t.path(), c));
        auto back = parse(read_file(t / "velmora.json"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->rl_path, k.rl_written);
        EXPECT_EQ(back->media_path, k.media_written);
        // Shortening happens on the way to the file; the caller's record must not change.
        EXPECT_EQ(c.rl_path, k.rl);
    }
    write_file(t / "velmora.json", "{\"rl_path\": \"" + rl + "\"}");
    EXPECT_EQ(VelmoraConfig::load_or_create(t.path(), kEnv).rl_path, rl);
    // An absolute path stands by itself, wherever the program lies.
    EXPECT_EQ(resolve_rl_path_text(rl, "/elsewhere/vlm_vizodu"), rl);
}

TEST(ConfigPaths, ResolveRocketLauncherPath) {
    struct Case {
        std::string_view rl;
        std::optional<std::string_view> exe;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"", R"(C:\Cab\vlm_vizodu.exe)", std::nullopt},
        {R"(D:\RL\RocketLauncher.exe)", R"(C:\Cab\vlm_vizodu.exe)", R"(D:\RL\RocketLauncher.exe)"},
        {R"(D:\RL\RocketLauncher.exe)", std::nullopt, R"(D:\RL\RocketLauncher.exe)"},
        {R"(\\server\share\rl.exe)", R"(C:\Cab\v.exe)", R"(\\server\share\rl.exe)"},
        {R"(\\?\C:\rl.exe)", R"(C:\Cab\v.exe)", R"(\\?\C:\rl.exe)"},
        {R"(RocketLauncher\RocketLauncher.exe)", R"(C:\Cab\vlm_vizodu.exe)",
         R"(C:\Cab\RocketLauncher\RocketLauncher.exe)"},
        {R"(RocketLauncher\RocketLauncher.exe)", std::nullopt, std::nullopt},
        {R"(\RL\RocketLauncher.exe)", R"(C:\Cab\vlm_vizodu.exe)", R"(C:\RL\RocketLauncher.exe)"},
        {R"(C:RocketLauncher.exe)", R"(D:\Cab\vlm_vizodu.exe)", R"(C:RocketLauncher.exe)"},
        {R"(RL\rl.exe)", R"(C:\vlm_vizodu.exe)", R"(C:\RL\rl.exe)"},
        // Linux paths.
        {"/usr/local/bin/rl", "/opt/cab/vlm_vizodu", "/usr/local/bin/rl"},
        {"RocketLauncher/rl.sh", "/opt/cab/vlm_vizodu", "/opt/cab/RocketLauncher/rl.sh"},
        {R"(RocketLauncher\rl.sh)", "/opt/cab/vlm_vizodu", "/opt/cab/RocketLauncher/rl.sh"},
        {"rl.sh", "/vlm_vizodu", "/rl.sh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_rl_path_text(c.rl, c.exe), c.expected) << c.rl << " from " << c.exe.value_or("(none)");
}

TEST(ConfigPaths, LanguageCodes) {
    struct Case {
        std::string_view code;
        std::uint8_t number;
    };
    // Letter case is ignored, but the code must be exactly two letters with no region or space.
    // Spanish gives 0, the same number as an unknown code, so 0 alone does not tell them apart.
    for (auto c : std::vector<Case>{{"EN", 1}, {"Pt", 2}, {"de", 3}, {"FR", 4}, {"it", 5}, {"es", 0},
                                    {"en-US", 0}, {"ja", 0}, {"", 0}, {" en", 0}})
        EXPECT_EQ(parse_language_code(c.code), c.number) << c.code;
    // Region and encoding are dropped, so pt_BR.UTF-8 gives pt. A language without a number of its
    // own, such as pl, and the C locale fall back to en, while es is kept.
    EXPECT_EQ(language_code_of_locale("pt_BR.UTF-8"), "pt");
    EXPECT_EQ(language_code_of_locale("pl_PL"), "en");
    EXPECT_EQ(language_code_of_locale("C"), "en");
    EXPECT_EQ(language_code_of_locale("es_ES"), "es");
}
