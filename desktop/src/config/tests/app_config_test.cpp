/*
 * Tests how the desktop's settings move between a record and velmora.json, and how that file is
 * shared with the cabinet program. The AppConfigText tests work on strings alone, while the
 * AppConfigFile tests load and save in a temporary folder with a credential key of their own.
 * SharedMemberSaves builds on that fixture and lets one program save after the other. Most file
 * tests write a starting text, load it, change the record, save, and then look at the raw text,
 * since a value lost or put back shows there first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/config/app_config.h"
#include "platform/credentials.h"
#include "vizodu/core/velmora.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::config;
using vlm::platform::CredentialProtector;

namespace {

// A fixed environment, so the machine's own folder and locale do not enter. German is chosen apart
// from the English that unknown language names give, so the two outcomes can be told apart.
AppEnvironment test_env() {
    AppEnvironment env;
    env.exe_folder = fs::path("/opt/velmora");
    env.locale_language = UiLanguage::German;
    return env;
}

// Binary mode keeps the bytes as stored, which the comparisons of whole files need. A file that
// cannot be opened reads as empty text, so it shows up as a mismatch in the calling test.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The stream closes on return, so a load right after it sees all the
// bytes.
void write_text(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// GoogleTest makes a new fixture object for each test, so no test sees the files or the key of
// another. Tests hand the protector over as &*creds_, which is valid only once SetUp has filled
// it.
class AppConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        auto t = vlm::TempDir::create("appcfg");
        // A fatal failure in SetUp keeps the test body from running, so creds_ is not used while
        // still empty.
        ASSERT_TRUE(t);
        dir_ = std::move(*t);
        creds_.emplace(dir_.path() / "key" / "credentials.key");
    }
    fs::path path(std::string_view name) const { return dir_.path() / name; }
    vlm::TempDir dir_;
    // Optional because the key's path is known only when the folder exists. Declared after dir_,
    // so it is destroyed before the folder object.
    std::optional<CredentialProtector> creds_;
};

}  // namespace

TEST(AppConfigText, GoldenNewFile) {
    const AppConfig c = default_app_config(test_env());
    const std::string text = serialize_app_config(c, nullptr);
    const fs::path golden = fs::path(VLM_SOURCE_DIR) / "desktop/src/config/tests/data/velmora_new_file.json";
    // Without a golden file the current output becomes one and the test fails on purpose, so a new
    // golden text cannot pass unseen. After an intended change of the format, delete the file, run
    // the test once and look the new file over.
    if (!fs::exists(golden)) {
        write_text(golden, text);
        FAIL() << "wrote " << golden << ": review it and add it";
    }
    EXPECT_EQ(text, read_text(golden));

    // Reading it back gives the same record.
    auto back = parse_app_config(text, test_env(), nullptr);
    ASSERT_TRUE(back) << back.error().to_string();
    build_legacy_keymap(*back);  // as loading does: pad 1 from the keys
    AppConfig want = c;
    want.media_path_at_load = "Media";
    // Held in memory only, never written: a stored file gives their empty values.
    want.payment.mercadopago_qr_timeout_secs = 0;
    want.joy1.slot(Slot::mode) = {};
    // Copied after the mode slot is cleared, because build_legacy_keymap makes pad 1 equal to
    // joy1. In the other order pad 1 would still expect Escape there.
    want.joy_pads[0] = want.joy1;
    EXPECT_EQ(*back, want);

    // The one float member reads back exactly.
    for (const float v : {0.15f, 1e-7f, 3.4028235e38f, -0.0f, 0.8f}) {
        AppConfig f = c;
        f.vlm_sound_volume = v;
        auto r = parse_app_config(serialize_app_config(f, nullptr), test_env(), nullptr);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->vlm_sound_volume, v);
        // -0.0f equals 0.0f under ==, so a lost sign would go unseen without this second check.
        EXPECT_EQ(std::signbit(r->vlm_sound_volume), std::signbit(v));
    }
}

TEST(AppConfigText, FreshRecordAgainstAStoredOne) {
    AppConfig fresh = default_app_config(test_env());
    EXPECT_EQ(fresh.payment.mercadopago_qr_timeout_secs, 300u);
    // The guide button of pad 1 leaves with Escape, also in the default
    // profile the controls window restores.
    EXPECT_EQ(fresh.joy1.slot(Slot::mode).keys[0], "Escape");
    EXPECT_EQ(profile_from_config(fresh).joy_pads[0].slot(Slot::mode).keys[0], "Escape");

    // Members missing from a stored file take their empty values instead.
    auto stored = parse_app_config(serialize_app_config(fresh, nullptr), test_env(), nullptr);
    // The written text leaves both members out, so one round trip takes the timeout from 300 to 0
    // and Escape off the guide button. A default for a new record and the value for an absent
    // member are therefore two separate things to set.
    ASSERT_TRUE(stored) << stored.error().to_string();
    EXPECT_EQ(stored->payment.mercadopago_qr_timeout_secs, 0u);
    EXPECT_TRUE(stored->joy1.slot(Slot::mode).keys[0].empty());
}

// Each case compares the full error text, so the position is pinned as well. For a bad number the
// column is that of its last character: in {"language": 3} the 3 is character 14, and for
// {"vlm_width": -1} the 1 is character 16.
TEST(AppConfigText, ReadingRules) {
    struct Case {
        const char* text;
        const char* outcome;
    };
    // An empty object and an empty array both pass, since absent members have values to fall back
    // on. A repeated known key is refused, while the repeated "unknown" passes. The threshold of
    // 256 is one more than a u8 can hold.
    const Case cases[] = {
        {"{}", "ok"},
        {"[]", "ok"},
        {R"({"language": "ES", "language": "ES"})", "duplicate field `language` at line 1 column 29"},
        {R"({"language": 3})", "invalid type: integer `3`, expected a string at line 1 column 14"},
        {R"({"vlm_width": 1920.0})", "invalid type: floating point `1920.0`, expected u32 at line 1 column 20"},
        {R"({"vlm_width": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
        {R"({"theme": "dark"})", "unknown variant `dark`, expected one of `Dark`, `Classic`, `Retro80s`, `Synthwave`, `CatppuccinLatte`, `CatppuccinFrappe` at line 1 column 16"},
        {R"({"desktop_display1_role": "Backglass"})", "unknown variant `Backglass`, expected `BackglassMarquee` or `DMD` at line 1 column 37"},
        {R"({"cabinet_rotation": {"PortraitFlipped": 0}})", "invalid type: integer `0`, expected unit at line 1 column 42"},
        {R"({"vlm_sound_volume": null})", "invalid type: null, expected f32 at line 1 column 25"},
        {R"({"scraper": null})", "invalid type: null, expected struct ScraperConfig at line 1 column 16"},
        {R"({"scraper": {"sources": ["IGDB", "Local"]}})", "unknown variant `Local`, expected one of `IGDB`, `TheGamesDB`, `LocalDB` at line 1 column 40"},
        {R"({"scraper": {"platform_overrides": {"a": [1]}}})", "invalid length 1, expected a tuple of size 2 at line 1 column 44"},
        {R"({"scraper": {"platform_overrides": {"a": [1, 2, 3]}}})", "trailing characters at line 1 column 49"},
        {R"({"scraper": {"fuzzy_threshold": 256}})", "invalid value: integer `256`, expected u8 at line 1 column 35"},
        {R"({"paypal_amount": "5"})", "invalid type: string \"5\", expected f64 at line 1 column 21"},
        {R"({"joy_pads": [{}, {}, {}]})", "invalid length 3, expected an array of length 4 at line 1 column 25"},
        {R"({"unknown": {"deep": [[{}]]}, "unknown": 1})", "ok"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"null", "invalid type: null, expected struct AppConfig at line 1 column 4"},
    };
    for (const auto& c : cases) {
        // All cases share one expectation, so the trace is what tells which input failed.
        SCOPED_TRACE(c.text);
        auto r = parse_app_config(c.text, test_env(), nullptr);
        EXPECT_EQ(r ? std::string("ok") : r.error().to_string(), c.outcome);
    }
}

TEST(AppConfigText, AbsentMembersAndLenientValues) {
    auto c = parse_app_config(R"({"language": "Deutsch", "vlm_sound_volume": 1,
        "scraper": {"min_free_mb": 10, "platform_overrides": {"snes": [null, 7], "snes": [5, null]}}})",
                              test_env(), nullptr);
    ASSERT_TRUE(c) << c.error().to_string();
    EXPECT_EQ(c->language, UiLanguage::German);
    // A whole number is accepted where a float is expected, unlike the reverse: 1920.0 is refused
    // for the width in the reading rules.
    EXPECT_EQ(c->vlm_sound_volume, 1.0f);
    EXPECT_EQ(c->rl_path, "/opt/velmora/RocketLauncher/RocketLauncher.exe");  // absent: new-file value
    EXPECT_EQ(c->desktop_displays[2].role, DisplayRole::BackglassMarquee);   // absent differs from new file
    EXPECT_EQ(c->scraper.min_free_mb, 10u);
    EXPECT_EQ(c->scraper.artwork_kind[0], ArtworkKind::BoxFront);  // absent member: its default
    // Inside the overrides a repeated key is no error and the last one wins whole. The first entry
    // gives nothing and 7, the second 5 and nothing; the result is the second one, not a mix of 5
    // and 7.
    EXPECT_EQ(c->scraper.platform_overrides.at("snes"), (PlatformOverride{5u, std::nullopt}));
    EXPECT_EQ(c->scraper.texts, ScraperTexts{});

    // Case is folded beyond ASCII, so "FRANÇAIS" reads as French. Blanks are not trimmed, so " de"
    // is unknown, and an unknown or empty name gives English without an error.
    const std::pair<const char*, UiLanguage> langs[] = {
        {"ES", UiLanguage::Spanish},  {"Español", UiLanguage::Spanish},   {"English", UiLanguage::English},
        {"FRANÇAIS", UiLanguage::French}, {" de", UiLanguage::English},   {"", UiLanguage::English},
        {"Deutsch", UiLanguage::German}, {"alemán", UiLanguage::English}, {"PORTUGUÊS", UiLanguage::Portuguese},
    };
    for (const auto& [text, lang] : langs) EXPECT_EQ(parse_ui_language(text), lang) << text;
}

// The key members fill only what pad 1 does not already say. Here "Space" reaches the start slot,
// while the disabled south button and the middle click on east stay as stored. The direction map
// is filled entry by entry: "up" keeps W and the absent "left" gets ArrowLeft.
TEST(AppConfigText, LegacyControlsSeedPadOne) {
    auto c = parse_app_config(R"({"key_start": "Space", "key_exit": "",
        "joy1_south": {"disabled": true}, "joy1_east": {"mouse": {"Button": "Middle"}},
        "joy1_di_map": {"up": {"keys": ["W", "", "", ""]}}})",
                              test_env(), nullptr);
    ASSERT_TRUE(c) << c.error().to_string();
    // Parsing alone does not seed the pad; this call has to follow it before the slots are looked
    // at.
    build_legacy_keymap(*c);
    EXPECT_TRUE(c->joy1.slot(Slot::south).disabled);  // the user's choice stays
    EXPECT_EQ(c->joy1.slot(Slot::start), Joy1ButtonAssignment::single_key("Space"));
    EXPECT_EQ(c->joy1.slot(Slot::east).mouse, MouseAction::click(MouseButton::Middle));
    EXPECT_EQ(c->joy1.di_map.at("up"), Joy1ButtonAssignment::single_key("W"));
    EXPECT_EQ(c->joy1.di_map.at("left"), Joy1ButtonAssignment::single_key("ArrowLeft"));
    EXPECT_EQ(c->joy_pads[0], c->joy1);

    const ControlsConfig controls = controls_from_app_config(*c);
    EXPECT_EQ(controls.keys.start, "Space");
    EXPECT_EQ(controls.joy_pads[0], c->joy1);
    // Sends the controls through a profile into a fresh record. The keys and joy1 must come out
    // equal, so a control that the profile forgets to carry shows up here.
    const ControlProfile p = profile_from_config(*c);
    AppConfig other = default_app_config(test_env());
    apply_profile_to_config(p, other);
    EXPECT_EQ(other.keys, c->keys);
    EXPECT_EQ(other.joy1, c->joy1);
}

TEST_F(AppConfigFile, MissingFileIsCreatedAndReadsBack) {
    vlm::log::ScopedCapture log;
    const AppConfig c = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_TRUE(log.sink().contains("[config] velmora.json no encontrado — creando con defaults"));
    // The expected text is made without a protector, yet it matches a file written with one: the
    // default credentials are empty, and empty values are written as they are.
    EXPECT_EQ(read_text(path("velmora.json")), serialize_app_config(default_app_config(test_env()), nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(path("velmora.json").c_str(), &st), 0);
    // Only the owner may read or write the file, which can hold credentials.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The first capture already holds the "no encontrado" message, so the second load needs a sink
    // of its own.
    vlm::log::ScopedCapture second;
    const AppConfig again = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_FALSE(second.sink().contains("no encontrado"));
    EXPECT_EQ(again.language, UiLanguage::German);
}

TEST_F(AppConfigFile, BadFileIsKeptAndBomIsAccepted) {
    const std::string bad = R"({"language": "es", "vlm_width": "wide"})";
    write_text(path("velmora.json"), bad);
    vlm::log::ScopedCapture log;
    const AppConfig c = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_TRUE(log.sink().contains("[config] velmora.json no pudo parsearse — reescribiendo con defaults"));
    EXPECT_EQ(read_text(path("velmora.json.bad")), bad);
    // One member of the wrong kind refuses the whole file. The "es" beside it is valid but not
    // used, and the language comes from the environment.
    EXPECT_EQ(c.language, UiLanguage::German);
    EXPECT_EQ(read_text(path("velmora.json")), serialize_app_config(default_app_config(test_env()), nullptr));

    // The three leading bytes are the UTF-8 byte order mark. Italian can come only from the text,
    // as defaults would give German, so this proves that the file was read and not replaced.
    write_text(path("velmora.json"), "\xEF\xBB\xBF{\"language\": \"it\"}");
    EXPECT_EQ(load_config(dir_.path(), test_env(), &*creds_).language, UiLanguage::Italian);
}

TEST_F(AppConfigFile, UnreadableFileIsLeftAloneAndBadTextIsKept) {
    // Something that exists but cannot be read as a file: defaults in
    // memory, nothing overwritten.
    fs::create_directory(path("velmora.json"));
    vlm::log::ScopedCapture log;
    const AppConfig c = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_EQ(c.language, UiLanguage::German);
    EXPECT_TRUE(fs::is_directory(path("velmora.json")));
    // A later save moves it aside as velmora.json.bad instead of destroying it.
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    EXPECT_TRUE(fs::is_directory(path("velmora.json.bad")));
    EXPECT_TRUE(parse_app_config(read_text(path("velmora.json")), test_env(), &*creds_));
    // Takes the directory away from the name that the next damaged file is kept under.
    fs::remove(path("velmora.json.bad"));

    // Text that is not UTF-8 is a damaged file: kept, then replaced.
    const std::string latin1 = "{\"vlm_start_system\": \"Men\xfa\"}";
    write_text(path("velmora.json"), latin1);
    load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_EQ(read_text(path("velmora.json.bad")), latin1);

    // A save over a file that is no JSON object keeps that file first.
    write_text(path("velmora.json"), "garbage");
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    // There is one .bad name, so this copy has taken the place of the Latin-1 text kept a step
    // earlier.
    EXPECT_EQ(read_text(path("velmora.json.bad")), "garbage");
    EXPECT_TRUE(parse_app_config(read_text(path("velmora.json")), test_env(), &*creds_));
}

TEST_F(AppConfigFile, UnwritableFolderIsLoggedAndKeepsTheOldFile) {
    // A "folder" that is a plain file takes no file at all (works for root
    // too, unlike permission bits).
    write_text(path("velmora.json"), "{}");
    // The target becomes velmora.json/velmora.json, a path through a plain file, which the system
    // refuses for any user.
    const fs::path not_a_folder = path("velmora.json");
    vlm::log::ScopedCapture log;
    // A failed write of the defaults is only logged: the caller still gets a usable record.
    // save_config, in contrast, reports the failure through its result.
    const AppConfig c = load_config(not_a_folder, test_env(), &*creds_);
    EXPECT_TRUE(log.sink().contains("[config] no se pudo escribir velmora.json con defaults"));
    EXPECT_FALSE(save_config(not_a_folder, c, &*creds_));
    EXPECT_TRUE(log.sink().contains("save_config: no se pudo escribir tmp "));
    EXPECT_EQ(read_text(path("velmora.json")), "{}");

    // Root passes permission checks, so this part would prove nothing when run as root.
    if (::geteuid() != 0) {
        // Read and search rights without write: the old file stays readable, but no temporary file
        // can be made beside it.
        fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(save_config(dir_.path(), c, &*creds_));
        // Gives write access back, without which the owner could not delete the folder's content
        // afterwards.
        fs::permissions(dir_.path(), fs::perms::owner_all);
        EXPECT_EQ(read_text(path("velmora.json")), "{}");
    }
}

TEST_F(AppConfigFile, ASaveOfWhatTheFileHoldsLeavesTheFileAlone) {
    AppConfig c = load_config(dir_.path(), test_env(), &*creds_);
    // Only the second save is measured. This first one settles the file, so a difference between
    // what loading wrote and what saving writes does not count.
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    // A real save puts a new file in place of the old one, which gives the name another inode. An
    // equal number therefore proves that nothing was written, which the content could not show,
    // being the same either way.
    struct stat before{};
    ASSERT_EQ(::stat(path("velmora.json").c_str(), &before), 0);
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    struct stat after{};
    ASSERT_EQ(::stat(path("velmora.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written again";
    c.confirm_exit = !c.confirm_exit;
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    ASSERT_EQ(::stat(path("velmora.json").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a change is written";
}

TEST_F(AppConfigFile, SaveKeepsOtherProgramsMembers) {
    write_text(path("velmora.json"), R"({
  "cabinet_only_future_member": {
    "nested": [1, 2]
  },
  "paypal_client_secret": "pp",
  "media_path": "/no/such/media",
  "key_up": "W",
  "vlm_width": 800
})");
    // Loading changes the record but not the user's choice on disk: the folder that is gone
    // becomes "Media" in memory only, and the save below must not carry that over.
    AppConfig c = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_EQ(c.media_path, "Media");  // gone folder: replaced in memory
    EXPECT_EQ(c.payment.paypal_client_secret, "pp");
    EXPECT_EQ(c.keys.up, "W");
    c.vlm_width = 1024;
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    const std::string text = read_text(path("velmora.json"));
    EXPECT_NE(text.find("\"vlm_width\": 1024"), std::string::npos);
    // The member is compared with its indentation and line break, so it has to come through as raw
    // text and not be formatted anew.
    EXPECT_NE(text.find("  \"cabinet_only_future_member\": {\n    \"nested\": [1, 2]\n  },\n"), std::string::npos);
    EXPECT_NE(text.find("\"paypal_client_secret\": \"pp\""), std::string::npos);
    EXPECT_NE(text.find("\"media_path\": \"/no/such/media\""), std::string::npos);  // the user's value stays
    EXPECT_NE(text.find("\"key_up\": \"W\""), std::string::npos);
    // The desktop's own members come first and unknown ones follow. A text that is not found gives
    // npos, the largest position, and would pass on the right side; the check of the nested member
    // above rules that out.
    EXPECT_LT(text.find("\"cabinet_auto_dmd\""), text.find("\"cabinet_only_future_member\""));
    // The text goes to a temporary file first, and a finished save leaves none behind.
    EXPECT_FALSE(fs::exists(path("velmora.json.tmp")));

    // A new media folder chosen by the user is saved.
    c.media_path = "/srv/media";
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    const std::string after = read_text(path("velmora.json"));
    EXPECT_NE(after.find("\"media_path\": \"/srv/media\""), std::string::npos);
    // The new value replaces the one kept from the file and does not stand beside it.
    EXPECT_EQ(after.find("/no/such/media"), std::string::npos);
}

// The launcher, MAME and the media folder inside the program's folder are
// written relative to it, as the cabinet writes them, so that a copied
// folder uses its own; memory keeps the full paths, a path elsewhere stays.
TEST_F(AppConfigFile, PathsInsideTheFolderAreWrittenRelativeToIt) {
    // Program folder and settings folder are the same here. With the environment of the other
    // tests, the default paths would lie under /opt/velmora, outside the temporary folder.
    AppEnvironment env = test_env();
    env.exe_folder = dir_.path();
    AppConfig c = load_config(dir_.path(), env, &*creds_);
    EXPECT_EQ(c.rl_path, (dir_.path() / "RocketLauncher" / "RocketLauncher.exe").string());
    const std::string made = read_text(path("velmora.json"));
    EXPECT_NE(made.find("\"rl_path\": \"RocketLauncher/RocketLauncher.exe\""), std::string::npos) << made;
    EXPECT_NE(made.find("\"mame_exe_path\": \"Emulators/MAME/mame.exe\""), std::string::npos) << made;
    c.media_path = (dir_.path() / "Media2").string();
    c.db_browser_path = "/usr/bin/sqlitebrowser";
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    const std::string saved = read_text(path("velmora.json"));
    EXPECT_NE(saved.find("\"rl_path\": \"RocketLauncher/RocketLauncher.exe\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"media_path\": \"Media2\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"db_browser_path\": \"/usr/bin/sqlitebrowser\""), std::string::npos) << saved;
    // Looks for the folder anywhere in the text, so a member not checked by name above cannot keep
    // a full path unnoticed.
    EXPECT_EQ(saved.find(dir_.path().string()), std::string::npos) << saved;
    // Saving shortens the paths in the text only; the caller's record is left as it was.
    EXPECT_EQ(c.media_path, (dir_.path() / "Media2").string());
    // The cabinet reads the relative path against its own folder.
    auto cab = vlm_core::velmora::parse_velmora_config(saved, {"en", "/x"});
    ASSERT_TRUE(cab);
    EXPECT_EQ(cab->rl_path, "RocketLauncher/RocketLauncher.exe");
}

TEST_F(AppConfigFile, CabinetAndDesktopSavesLoseNothing) {
    using namespace vlm_core::velmora;
    const ConfigEnvironment cab_env{"de", "/opt/velmora/RocketLauncher/RocketLauncher.exe"};
    VelmoraConfig cab = default_config(cab_env);
    // These values differ from what the desktop would choose itself, so finding them after its
    // load and save shows that they came from the cabinet's file.
    cab.vlm_width = 1280;
    cab.key_exit = "F10";
    cab.media_path = "/srv/cabinet media";
    cab.language = std::nullopt;
    ASSERT_TRUE(save_velmora_config(dir_.path(), cab));

    // The desktop reads the cabinet's file completely and keeps its values.
    vlm::log::ScopedCapture log;
    AppConfig desk = load_config(dir_.path(), test_env(), &*creds_);
    // "parsearse" is part of the message logged for a refused file. Its absence shows that the
    // desktop accepted the text and did not fall back on defaults.
    EXPECT_FALSE(log.sink().contains("parsearse"));
    EXPECT_EQ(desk.vlm_width, 1280u);
    EXPECT_EQ(desk.keys.exit, "F10");
    desk.theme = UiTheme::Synthwave;
    desk.scraper.igdb_client_secret = "top-secret";
    ASSERT_TRUE(save_config(dir_.path(), desk, &*creds_));
    const std::string text = read_text(path("velmora.json"));
    EXPECT_EQ(text.find("top-secret"), std::string::npos);  // never in clear

    // The cabinet then reads every one of its members back.
    auto cab_again = parse_velmora_config(text, cab_env);
    // Stops here on a refused text, since the comparison below dereferences the result.
    ASSERT_TRUE(cab_again) << cab_again.error().to_string();
    // The cabinet's "no language" stays null through the desktop's save.
    EXPECT_EQ(*cab_again, cab);
    EXPECT_NE(text.find("\"language\": null"), std::string::npos);

    // And a cabinet save keeps the desktop's members.
    ASSERT_TRUE(save_velmora_config(dir_.path(), *cab_again));
    AppConfig desk_again = load_config(dir_.path(), test_env(), &*creds_);
    EXPECT_EQ(desk_again.theme, UiTheme::Synthwave);
    // The cabinet's save carried the protected text through unchanged, so the desktop's key still
    // opens it.
    EXPECT_EQ(desk_again.scraper.igdb_client_secret, "top-secret");

    // A language picked in the desktop is written.
    desk_again.language = UiLanguage::Italian;
    ASSERT_TRUE(save_config(dir_.path(), desk_again, &*creds_));
    // The null survives only while the desktop's language is as it was loaded. Once it is changed,
    // the chosen code is written and the cabinet reads it.
    EXPECT_EQ(parse_velmora_config(read_text(path("velmora.json")), cab_env)->language, "it");
}

// Both programs on one folder: each reads the file, the other saves a
// change of a member both write, then this one saves a change of its own
// (or none). The other's value must still be in the file.
class SharedMemberSaves : public AppConfigFile {
protected:
    // A JSON value other than the one a fresh file holds, for each member
    // both programs write.
    static std::string other_value(std::string_view key, std::string_view raw) {
        // These members take fixed words, a small number or a fraction, for which the general
        // rules below could make a value that the readers refuse. The table is asked first for
        // that reason.
        static const std::map<std::string, std::string, std::less<>> special = {
            {"language", "\"it\""},
            {"cabinet_principal", "3"},
            {"cabinet_rotation", "\"Portrait\""},
            {"cabinet_rotation2", "\"LandscapeFlipped\""},
            {"cabinet_rotation3", "\"PortraitFlipped\""},
            {"cabinet_display1_role", "\"DMD\""},
            {"cabinet_display2_role", "\"DMD\""},
            {"cabinet_display3_role", "\"BackglassMarquee\""},
            {"vlm_sound_volume", "0.25"},
            {"vlm_wheel_view", "\"vertical\""},
            {"vlm_sound_mode", "\"none\""},
            {"vlm_crt_mode", "\"scanline_only\""},
        };
        if (auto it = special.find(key); it != special.end()) return it->second;
        if (raw == "true") return "false";
        if (raw == "false") return "true";
        // The key is part of the new text, so a value that ends up under the wrong member is
        // noticed.
        if (!raw.empty() && raw.front() == '"') return "\"changed " + std::string(key) + "\"";
        // What is left must be a whole number: 1920 becomes 1927. For null, an array or an object
        // stoull throws and the test fails, so a new shared member of such a kind needs an entry
        // in the table above.
        return std::to_string(std::stoull(std::string(raw)) + 7);
    }
    // `text` with member `key` set to `value` (added when absent).
    static std::string with_member(std::string_view text, std::string_view key, std::string_view value) {
        // Works on the raw text of each value, so the other members keep theirs exactly. The
        // layout between members is lost: the result has no line breaks or blanks around commas.
        const auto members = vlm::json::object_members(text);
        if (!members) return "(no object)";
        std::string out = "{";
        bool found = false;
        for (const auto& [k, raw] : *members) {
            if (out.size() > 1) out += ",";
            // The comma expression notes the hit and yields the new value, so a member that exists
            // keeps its place. One that does not is added at the end.
            out += "\"" + k + "\":" + (k == key ? (found = true, std::string(value)) : std::string(raw));
        }
        if (!found) out += std::string(out.size() > 1 ? "," : "") + "\"" + std::string(key) + "\":" + std::string(value);
        return out + "}";
    }
    // Reads the file anew on each call and gives the value as JSON text, with its quotes, so a
    // string has to be compared as "\"W\"" and not as "W". An absent member gives an empty string,
    // which no JSON value equals.
    std::string member(std::string_view key) {
        const std::string text = read_text(path("velmora.json"));
        const auto members = vlm::json::object_members(text);
        // No member's JSON text looks like this, so a damaged file shows as a plain mismatch in
        // the caller.
        if (!members) return "(no object)";
        for (const auto& [k, raw] : *members)
            if (k == key) return std::string(raw);
        return {};
    }
    const vlm_core::velmora::ConfigEnvironment cab_env{"en", "/opt/velmora/RocketLauncher/RocketLauncher.exe"};
};

// Every round starts from the same fresh file and plays both orders: the cabinet saves and the
// desktop follows, then the reverse. In each, the second program holds a record read before the
// first one saved. Writing that whole record back would undo the other's change, which is what the
// expectations catch.
TEST_F(SharedMemberSaves, NeitherProgramPutsBackAValueTheOtherSaved) {
    using namespace vlm_core::velmora;
    const AppConfig fresh = default_app_config(test_env());
    const std::string fresh_text = serialize_app_config(fresh, nullptr);
    const auto fresh_members = *vlm::json::object_members(fresh_text);
    std::vector<std::string> shared;
    // The cabinet's keys, as its record is written.
    const std::string cabinet_text = serialize_velmora_config({});
    const auto cabinet_members = vlm::json::object_members(cabinet_text).value_or(decltype(fresh_members){});
    // A text that could not be split gives an empty list through value_or. This check stops that
    // from passing as a list without shared members.
    ASSERT_EQ(cabinet_members.size(), kConfigKeyCount);
    for (const auto& [key, unused] : cabinet_members)
        for (const auto& [k, raw] : fresh_members)
            if (k == key) shared.emplace_back(key);
    // A fresh file does not hold this member, so the comparison of keys above cannot find it.
    shared.emplace_back("media_path");  // the desktop writes it once changed
    // The list of shared members, so that a new one shows here.
    EXPECT_EQ(shared.size(), 58u);

    for (const auto& key : shared) {
        SCOPED_TRACE(key);
        // Used for media_path, which has no entry among the fresh members; for the others the loop
        // puts the written value here.
        std::string raw = "\"Media\"";
        for (const auto& [k, r] : fresh_members)
            if (k == key) raw = r;
        const std::string changed = other_value(key, raw);
        // If the two were equal, the checks below would pass whatever the saves did.
        ASSERT_NE(changed, raw);

        // The cabinet's change, then the desktop's save (a change of its own, then none).
        write_text(path("velmora.json"), fresh_text);
        AppConfig desk = load_config(dir_.path(), test_env(), &*creds_);
        // The record as read is the base of the save further down. The desktop's record differs
        // from it in the theme alone, so no other value may replace what the file holds by then.
        const AppConfig desk_read = desk;
        const VelmoraConfig cab_read = *parse_velmora_config(read_text(path("velmora.json")), cab_env);
        // The change goes in through the text, so one loop serves every key without naming the
        // matching record member. Parsing it also proves that the cabinet accepts the value.
        auto cab = parse_velmora_config(with_member(serialize_velmora_config(cab_read), key, changed), cab_env);
        ASSERT_TRUE(cab) << cab.error().to_string();
        ASSERT_TRUE(save_velmora_config(dir_.path(), *cab, &cab_read));
        // Makes sure that the first program's change has reached the file, or the check after the
        // second save would say nothing.
        ASSERT_EQ(member(key), changed);
        desk.theme = UiTheme::Synthwave;
        ASSERT_TRUE(save_config(dir_.path(), desk, &*creds_, &desk_read));
        EXPECT_EQ(member(key), changed) << "desktop's save";
        EXPECT_EQ(member("theme"), "\"Synthwave\"");
        // Record and base are the same object, so there is no change at all to write. The
        // cabinet's value must survive this too, although the desktop's record still holds the old
        // one.
        ASSERT_TRUE(save_config(dir_.path(), desk, &*creds_, &desk));
        EXPECT_EQ(member(key), changed) << "desktop's save without a change";

        // The desktop's change, then the cabinet's save of one of its own members.
        write_text(path("velmora.json"), fresh_text);
        // Read before the desktop saves, so the cabinet's record is out of date by the time it is
        // written.
        const VelmoraConfig cab_read2 = *parse_velmora_config(read_text(path("velmora.json")), cab_env);
        const AppConfig desk_read2 = load_config(dir_.path(), test_env(), &*creds_);
        auto desk2 = parse_app_config(with_member(read_text(path("velmora.json")), key, changed), test_env(), &*creds_);
        ASSERT_TRUE(desk2) << desk2.error().to_string();
        // Parsing the changed text would count the new path as the one found at load, and the save
        // would then see no new choice. The path of the real load is put back so that it counts as
        // changed.
        if (key == "media_path") desk2->media_path_at_load = desk_read2.media_path_at_load;
        ASSERT_TRUE(save_config(dir_.path(), *desk2, &*creds_, &desk_read2));
        ASSERT_EQ(member(key), changed);
        VelmoraConfig cab2 = cab_read2;
        // key_up is not among the shared keys. If it were, its own round could not meet both
        // expectations below, one wanting the changed text and the other "W".
        cab2.key_up = "W";
        ASSERT_TRUE(save_velmora_config(dir_.path(), cab2, &cab_read2));
        EXPECT_EQ(member(key), changed) << "cabinet's save";
        EXPECT_EQ(member("key_up"), "\"W\"");
    }
}

TEST_F(SharedMemberSaves, ASaveWithoutAChangeLeavesAHandEditedFileAlone) {
    AppConfig c = default_app_config(test_env());
    c.scraper.tgdb_api_key = "key";
    ASSERT_TRUE(save_config(dir_.path(), c, &*creds_));
    const AppConfig read = load_config(dir_.path(), test_env(), &*creds_);
    const std::string edited = with_member(read_text(path("velmora.json")), "vlm_transitions_enabled", "false");
    write_text(path("velmora.json"), edited);
    ASSERT_TRUE(save_config(dir_.path(), read, &*creds_, &read));
    // The edited text has no line breaks between its members, so even a rewrite with the same
    // values would show as a difference.
    EXPECT_EQ(read_text(path("velmora.json")), edited);

    // A member absent from the file is written as this program holds it.
    AppConfig changed = read;
    changed.show_preview = false;
    write_text(path("velmora.json"), R"({"vlm_width": 800})");
    // Three rules meet in this save. The width is unchanged against the base, so the file's 800
    // stays; the preview switch was changed, so it is written; the language is absent from the
    // file, so the record's value goes in.
    ASSERT_TRUE(save_config(dir_.path(), changed, &*creds_, &read));
    EXPECT_EQ(member("vlm_width"), "800");
    EXPECT_EQ(member("show_preview"), "false");
    EXPECT_EQ(member("language"), "\"de\"");
    auto back = load_config(dir_.path(), test_env(), &*creds_);
    // The credential was absent from the short file as well, so it came from the record although
    // it had not changed.
    EXPECT_EQ(back.scraper.tgdb_api_key, "key");
}

TEST_F(AppConfigFile, RefusedObjectKeepsTheMembersOfOtherPrograms) {
    // Well-formed JSON the desktop refuses: a repeated key inside "scraper".
    const std::string refused = R"({
  "cabinet_only_future_member": {"nested": [1, 2]},
  "vlm_start_system": "NES",
  "vlm_width": 640,
  "scraper": {"sources": [], "sources": []}
})";
    // On loading: the .bad copy, then the defaults over the object.
    write_text(path("velmora.json"), refused);
    const AppConfig loaded = load_config(dir_.path(), test_env(), &*creds_);
    // The 640 in the file is well formed but is not taken over: a refused object gives defaults
    // for all of the desktop's own values.
    EXPECT_EQ(loaded.vlm_width, default_app_config(test_env()).vlm_width);
    EXPECT_EQ(read_text(path("velmora.json.bad")), refused);
    std::string live = read_text(path("velmora.json"));
    // The unknown member is searched for with its one-line layout, since it is carried over as raw
    // text even from an object that the desktop refuses.
    EXPECT_NE(live.find("\"cabinet_only_future_member\": {\"nested\": [1, 2]}"), std::string::npos) << live;
    EXPECT_TRUE(parse_app_config(live, test_env(), &*creds_));

    // On saving over it: the same.
    fs::remove(path("velmora.json.bad"));
    write_text(path("velmora.json"), refused);
    ASSERT_TRUE(save_config(dir_.path(), loaded, &*creds_));
    EXPECT_EQ(read_text(path("velmora.json.bad")), refused);
    live = read_text(path("velmora.json"));
    EXPECT_NE(live.find("\"cabinet_only_future_member\": {\"nested\": [1, 2]}"), std::string::npos) << live;

    // Text that is no JSON at all is replaced whole.
    write_text(path("velmora.json"), "not json");
    load_config(dir_.path(), test_env(), &*creds_);
    // With no object there are no foreign members to carry over, so the file equals the plain
    // default text.
    EXPECT_EQ(read_text(path("velmora.json")), serialize_app_config(default_app_config(test_env()), nullptr));
}

TEST_F(AppConfigFile, CredentialsRoundTripAndForeignKeys) {
    AppConfig c = default_app_config(test_env());
    c.scraper.tgdb_api_key = "tgdb";
    c.scraper.igdb_access_token = "token";
    c.scraper.igdb_client_id = "plain-id";
    const std::string text = serialize_app_config(c, &*creds_);
    // Searched for with its quotes, because the bare letters also occur in the member name
    // tgdb_api_key.
    EXPECT_EQ(text.find("\"tgdb\""), std::string::npos);
    EXPECT_NE(text.find("\"igdb_client_id\": \"plain-id\""), std::string::npos);
    EXPECT_NE(text.find("\"igdb_client_secret\": \"\""), std::string::npos);  // empty stays empty

    auto mine = parse_app_config(text, test_env(), &*creds_);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->scraper.tgdb_api_key, "tgdb");
    EXPECT_EQ(mine->scraper.igdb_access_token, "token");

    // Another user's key: the value reads as empty, with a warning; the rest reads.
    CredentialProtector other(dir_.path() / "other.key");
    // Uses the second key once, so that a problem with the key itself shows here and not as an
    // unreadable credential further down.
    ASSERT_TRUE(other.protect("x"));
    vlm::log::ScopedCapture log;
    auto theirs = parse_app_config(text, test_env(), &other);
    ASSERT_TRUE(theirs);
    // An unreadable credential does not refuse the file: it reads as empty and its stored text is
    // kept apart in undecrypted_credentials.
    EXPECT_EQ(theirs->scraper.tgdb_api_key, "");
    EXPECT_EQ(theirs->scraper.igdb_client_id, "plain-id");
    EXPECT_TRUE(log.sink().contains("credencial protegida ilegible"));
    // Saving with that key writes the unread value back as it was, so the
    // owner of the key still finds it; a value entered anew replaces it.
    const std::string resaved = serialize_app_config(*theirs, &other);
    // Read with the first key again, which succeeds only if the second user's save left the
    // protected text as it was.
    auto back_home = parse_app_config(resaved, test_env(), &*creds_);
    ASSERT_TRUE(back_home);
    EXPECT_EQ(back_home->scraper.tgdb_api_key, "tgdb");
    EXPECT_EQ(back_home->scraper.igdb_access_token, "token");
    theirs->scraper.tgdb_api_key = "mine-now";
    auto replaced = parse_app_config(serialize_app_config(*theirs, &other), test_env(), &other);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->scraper.tgdb_api_key, "mine-now");
    // Once a new value has been written under this key and read back, no unread text may remain
    // for the member, or it could return in place of the new value.
    EXPECT_FALSE(replaced->scraper.undecrypted_credentials.contains("tgdb_api_key"));

    // Older files with plain values read as they are.
    auto plain = parse_app_config(R"({"scraper": {"tgdb_api_key": "old-plain"}})", test_env(), &*creds_);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->scraper.tgdb_api_key, "old-plain");
}

TEST(AppConfigPaths, ExeDir) {
    // Three cases: an absolute path ignores the folder, a relative one is joined to it, and
    // without a folder the relative path comes back unchanged.
    EXPECT_EQ(exe_dir("/abs/x", fs::path("/opt")), fs::path("/abs/x"));
    EXPECT_EQ(exe_dir("tools/ffmpeg", fs::path("/opt")), fs::path("/opt/tools/ffmpeg"));
    EXPECT_EQ(exe_dir("tools/ffmpeg", std::nullopt), fs::path("tools/ffmpeg"));
}

TEST(AppConfigText, ArrayFormReadsMembersInDeclarationOrder) {
    AppConfig c = default_app_config(test_env());
    // Values unlike the defaults are spread over the record, so a reader that is off by one
    // position gives a wrong value or a wrong kind.
    c.rl_path = "/rl/RocketLauncher";
    c.language = UiLanguage::Italian;
    c.vlm_width = 1280;
    c.vlm_crt_mode = "scanlines";
    c.custom_categories = {"Pinball", "Arcade"};
    c.scraper.fuzzy_threshold = 90;
    c.cabinet_auto_dmd = true;
    const std::string object_text = serialize_app_config(c, nullptr);
    auto members = vlm::json::object_members(object_text);
    ASSERT_TRUE(members);
    // The positions built below rest on this count, so a new written member has to be placed in
    // the array form as well.
    ASSERT_EQ(members->size(), 90u);

    // The written members are positions 0 and 2 to 90; position 1 is
    // media_path, and position 91 the first payment switch.
    std::string array = "[" + std::string((*members)[0].second) + ", \"Art\"";
    // Entry 0 is already in place and "Art" stands at position 1, so entry i lands at position i +
    // 1: entry 1 at 2 and entry 89 at 90.
    for (std::size_t i = 1; i < members->size(); ++i) array += ",\n" + std::string((*members)[i].second);
    auto short_form = parse_app_config(array + "]", test_env(), nullptr);
    ASSERT_TRUE(short_form) << short_form.error().to_string();
    auto from_object = parse_app_config(object_text, test_env(), nullptr);
    ASSERT_TRUE(from_object);
    EXPECT_EQ(short_form->media_path, "Art");
    // The path is the one intended difference, as the object text has no media_path. Once the
    // three members that carry it are made equal, the whole records can be compared.
    short_form->media_path = from_object->media_path;
    short_form->media_path_at_load = from_object->media_path_at_load;
    const std::vector<std::pair<std::string, std::string>> kept_media{{"media_path", "\"Art\""}};
    // The value is kept as JSON text, so its quotes belong to it.
    EXPECT_EQ(short_form->other_members, kept_media);
    short_form->other_members = from_object->other_members;
    EXPECT_EQ(*short_form, *from_object);
    EXPECT_EQ(short_form->vlm_crt_mode, "scanlines");
    EXPECT_TRUE(short_form->cabinet_auto_dmd);

    auto with_payment = parse_app_config(array + ", true, false, true]", test_env(), nullptr);
    ASSERT_TRUE(with_payment) << with_payment.error().to_string();
    // The three added values stand at positions 91 to 93. The middle one is false, so a swap with
    // a neighbour would show.
    EXPECT_TRUE(with_payment->payment.qr_payment_enabled);
    EXPECT_FALSE(with_payment->payment.qr_disable_side_panel);
    EXPECT_TRUE(with_payment->payment.mercadopago_enabled);
    // A save writes the object form and keeps the members it only reads.
    auto saved = parse_app_config(serialize_app_config(*with_payment, nullptr, array + ", true, false, true]"),
                                  test_env(), nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->media_path, "Art");
    EXPECT_EQ(saved->payment, with_payment->payment);
    EXPECT_EQ(saved->vlm_width, 1280u);

    // A value of the wrong kind at a position fails like it would under its key.
    auto bad = parse_app_config(R"(["rl", "media", "db", "mame", "yes"])", test_env(), nullptr);
    ASSERT_FALSE(bad);
    // Position 4, counted from 0, wants a boolean. The column is that of the closing quote of
    // "yes", character 35 of the text.
    EXPECT_EQ(bad.error().to_string(), "invalid type: string \"yes\", expected a boolean at line 1 column 35");
}

TEST(AppConfigText, MembersKeptOnlyInMemoryAreNeverWritten) {
    AppConfig c = default_app_config(test_env());
    EXPECT_TRUE(c.systems_order.empty());
    EXPECT_TRUE(c.categories_order.empty());
    EXPECT_TRUE(c.profiles.empty());
    // Taken before the three members are filled; the text made afterwards must be the same to the
    // byte.
    const std::string plain = serialize_app_config(c, nullptr);
    c.systems_order = {"MAME", "Pinball"};
    c.categories_order = {"Arcade"};
    c.profiles["Pinball"].enabled = true;
    EXPECT_EQ(serialize_app_config(c, nullptr), plain);

    // Reading leaves them empty as well: values in the file are accepted without an error but do
    // not reach the record.
    auto read = parse_app_config(R"({"systems_order": ["x"], "categories_order": ["y"], "profiles": {}})",
                                 test_env(), nullptr);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->systems_order.empty());
    EXPECT_TRUE(read->categories_order.empty());
    EXPECT_TRUE(read->profiles.empty());
}

namespace {

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that was not set before is removed again and not left empty, since the two can
    // mean different things to the code under test.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, perhaps in the middle of another scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Kept as a bare pointer, so the name must outlive the object; the string literals passed
    // below do.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(AppConfigEnvironment, CurrentReadsExecutableFolderProgramFolderAndLocale) {
    // Both sides of the comparison are made canonical, so a link on the way to the test program
    // does not matter.
    const fs::path exe_folder = fs::canonical("/proc/self/exe").parent_path();
    // Removed for the whole test, so that a message locale set on the machine cannot decide the
    // language in place of the variables set below.
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", "C.UTF-8");
    {
        ScopedEnv pf("PROGRAMFILES", "/opt/programs");
        // LC_ALL goes before LANG, which still holds "C.UTF-8" here, so German shows that the
        // order is kept.
        ScopedEnv all("LC_ALL", "de_DE.UTF-8");
        const AppEnvironment env = AppEnvironment::current();
        ASSERT_TRUE(env.exe_folder);
        EXPECT_EQ(fs::canonical(*env.exe_folder), exe_folder);
        EXPECT_EQ(env.program_files, "/opt/programs");
        EXPECT_EQ(env.locale_language, UiLanguage::German);
        const AppConfig fresh = default_app_config(env);
        EXPECT_EQ(fs::path(fresh.db_browser_path),
                  fs::path("/opt/programs") / "DB Browser for SQLite" / "DB Browser for SQLite.exe");
        EXPECT_EQ(fresh.language, UiLanguage::German);
    }
    {
        // An empty variable counts as not set, just like the removed one in the last block.
        ScopedEnv pf("PROGRAMFILES", "");
        ScopedEnv all("LC_ALL", "fr_CA.UTF-8");
        const AppEnvironment env = AppEnvironment::current();
        EXPECT_EQ(env.program_files, std::nullopt);
        EXPECT_EQ(env.locale_language, UiLanguage::French);
    }
    {
        ScopedEnv pf("PROGRAMFILES", nullptr);
        ScopedEnv all("LC_ALL", nullptr);
        // Nested over the outer LANG object. Objects are destroyed in reverse order, so this one
        // puts "C.UTF-8" back first and the outer one then restores the machine's value.
        ScopedEnv plain("LANG", nullptr);
        const AppEnvironment env = AppEnvironment::current();
        EXPECT_EQ(env.program_files, std::nullopt);
        EXPECT_EQ(env.locale_language, UiLanguage::English);
        // With no program folder known, the default is a bare command name and not a path built
        // from an empty folder.
        EXPECT_EQ(default_app_config(env).db_browser_path, "sqlitebrowser");
    }
}
