// Saving the in-app settings to velmora.json beside the executable.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <limits>

#include "common/fs.h"
#include "common/json.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/path.h"
#include "platform/executable.h"
#include "vizodu/src/main/menus/settings_save.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/executable_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using vlm::log::ScopedCapture;

namespace {

// These tests save a settled App's settings and compare the written velmora.json, the App's own
// config and the captured log with what is expected. A fixture places an App and a fake program
// path in a temporary folder, so the save lands where the tests can read it. Menu fields are set
// on the App first, then the save carries them into config and the file. The failure cases check
// that config still takes the new values when nothing can be written.
std::string read(const fs::path& p) { return vlm::read_file(p).value(); }

// The folder must stay declared ahead of the App: members are built in declaration order, and
// make() already reads dir while app is being initialised.
struct SettingsSaveCabinet {
    vlm::TempDir dir = vlm::TempDir::create().value();
    App app;

    SettingsSaveCabinet() : app(make()) {}

    App make() {
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        // The locator takes the path of the program itself, not its folder; the save then targets
        // velmora.json beside it, which is what file() returns.
        services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(dir.path() / "vlm_vizodu");
        VelmoraConfig config;
        config.rl_path = "RocketLauncher/RocketLauncher.exe";
        config.language = "es";
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {}, config, 0, std::move(services));
    }
    fs::path file() const { return dir.path() / "velmora.json"; }
};

TEST(SettingsSave, EveryMemberWrittenInOrderAndOtherProgramsMembersKept) {
    SettingsSaveCabinet c;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the save reads them. One member belongs to the record and must be replaced, the other is
    // foreign and must survive.
    std::ofstream(c.file()) << "{\n  \"vlm_width\": 800,\n  \"desktop_theme\": \"dark\"\n}";
    c.app.window_size = {1280, 720};
    save_velmora_settings(c.app);
    const std::string first = read(c.file());
    save_velmora_settings(c.app);
    EXPECT_EQ(read(c.file()), first);  // no change, same bytes

    // One menu change rewrites the whole record.
    c.app.crt_enabled = true;
    save_velmora_settings(c.app);
    const std::string text = read(c.file());
    // The record's keys in their written order, from its plain written form.
    const std::string plain = vlm_core::velmora::serialize_velmora_config({});
    const auto members = vlm::json::object_members(plain);
    ASSERT_TRUE(members);
    // Ensures the loop below covers the full key set, so a key left out of the plain form cannot
    // go unnoticed.
    ASSERT_EQ(members->size(), vlm_core::velmora::kConfigKeyCount);
    std::size_t at = 0;
    for (const auto& [key, unused] : *members) {
        // Each search starts at the previous key's offset, so a key written ahead of its
        // predecessor yields npos. The newline and two spaces tie the match to a member at the
        // start of its line.
        auto found = text.find(fmt::format("\n  \"{}\": ", key), at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_NE(text.find("\"vlm_crt_enabled\": true"), std::string::npos);
    EXPECT_NE(text.find("\"vlm_width\": 1280"), std::string::npos);
    EXPECT_EQ(text.find("\"vlm_width\": 800"), std::string::npos);
    EXPECT_GT(text.find("\"desktop_theme\": \"dark\""), text.find("\"vlm_start_system\""));
    EXPECT_FALSE(fs::exists(c.dir.path() / "velmora.json.tmp"));
    // Masking with perms::all drops the set-id and sticky bits, leaving 0600 to compare.
    EXPECT_EQ(fs::status(c.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SettingsSave, MenuValuesReachTheConfigurationAsTheFileWritesThem) {
    SettingsSaveCabinet c;
    // A value beyond the codes 0 to 2 is still expected to be written as "horizontal".
    c.app.wheel_view = 7;
    c.app.sound_mode = 2;
    c.app.crt_scanline_only = true;
    c.app.sound_volume = 1.0f;
    c.app.attract_timeout_secs = 45.9f;
    // The fixture starts with "es"; once reset, the key must stay in the file as null, not
    // disappear.
    c.app.config.language.reset();
    save_velmora_settings(c.app);
    EXPECT_EQ(c.app.config.vlm_wheel_view, "horizontal");
    EXPECT_EQ(c.app.config.vlm_sound_mode, "click_only");
    EXPECT_EQ(c.app.config.vlm_crt_mode, "scanline_only");
    EXPECT_EQ(c.app.config.vlm_attract_timeout_secs, 45u);
    const std::string text = read(c.file());
    for (auto line : {"\"vlm_wheel_view\": \"horizontal\"", "\"language\": null", "\"vlm_sound_volume\": 1.0",
                      "\"vlm_sound_mode\": \"click_only\"", "\"vlm_attract_timeout_secs\": 45"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(SettingsSave, AttractTimeoutAsWholeSeconds) {
    struct Case {
        float in;
        std::uint32_t out;
    };
    // Negative and NaN inputs give 0, and fractions are cut, so 300.99 becomes 300. 4294967040 is
    // the largest float below 2^32; it and everything above it, infinity included, give the 32-bit
    // maximum.
    for (auto [in, out] : {Case{0.0f, 0}, Case{-3.0f, 0}, Case{std::nanf(""), 0}, Case{300.99f, 300},
                           Case{4294967040.0f, 4294967295u}, Case{1e12f, 4294967295u},
                           Case{std::numeric_limits<float>::infinity(), 4294967295u}})
        EXPECT_EQ(attract_timeout_for_file(in), out) << in;
}

TEST(SettingsSave, PathsRelativeToTheProgramFolderInTheFileOnly) {
    const fs::path folder = "/opt/cab";
    struct Case {
        std::string media, written;
    };
    // The folder itself gives an empty string, which differs from no result. "/opt/cabinet" merely
    // shares leading text with "/opt/cab", so it stays absolute. Dot-dot parts are resolved before
    // comparing, yet a path that ends up outside keeps its original spelling.
    for (const auto& [media, written] : {Case{"/opt/cab/Media", "Media"}, Case{"/opt/cab/Media/Sub/", "Media/Sub"},
                                         Case{"/opt/cab", ""}, Case{"/opt/cab/", ""},
                                         Case{"/opt/cabinet/Media", "/opt/cabinet/Media"},
                                         Case{"/srv/Media", "/srv/Media"}, Case{"Media", "Media"},
                                         Case{"D:\\Media", "D:\\Media"}, Case{"/opt/cab/../cab/x", "x"},
                                         Case{"/opt/cab/../other", "/opt/cab/../other"}})
        EXPECT_EQ(vlm::relative_to_folder(media, folder).value_or(media), written) << media;

    SettingsSaveCabinet c;
    c.app.config.media_path = (c.dir.path() / "Media").string();
    c.app.config.rl_path = (c.dir.path() / "RocketLauncher" / "RocketLauncher.exe").string();
    save_velmora_settings(c.app);
    EXPECT_NE(read(c.file()).find("\"media_path\": \"Media\""), std::string::npos);
    EXPECT_NE(read(c.file()).find("\"rl_path\": \"RocketLauncher/RocketLauncher.exe\""), std::string::npos);
    EXPECT_EQ(c.app.config.media_path, (c.dir.path() / "Media").string());  // memory keeps its own
}

TEST(SettingsSave, UnresolvedPathOrUnwritableFolderKeepsTheOldFileAndTheNewValuesInMemory) {
    {
        SettingsSaveCabinet c;
        // A bare "/" names no program file, which drives the save into its unresolved-path branch.
        c.app.services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(fs::path("/"));
        c.app.video_mode = true;
        ScopedCapture capture;
        save_velmora_settings(c.app);
        EXPECT_TRUE(c.app.config.vlm_video_mode);
        EXPECT_TRUE(capture.sink().contains("save_velmora_settings: no se pudo resolver path"));
    }

    SettingsSaveCabinet c;
    const fs::path folder = c.dir.path() / "ro";
    fs::create_directories(folder);
    // Must be written before the folder loses its write permission below.
    std::ofstream(folder / "velmora.json") << "{}";
    c.app.services.executable = std::make_shared<vlm::platform::FakeExecutableLocator>(folder / "vlm_vizodu");
    ::chmod(c.dir.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    // The save runs in a child that cannot write the folder (as root: as
    // an unprivileged user).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root ignores permission bits, so it has to be dropped for the write to fail. The group
        // goes first, because setgid would be refused once the user is no longer root. Exit code 2
        // marks a failed drop.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ScopedCapture capture;
        c.app.video_mode = true;
        save_velmora_settings(c.app);
        // The verdict travels in the exit code, since expectations failing in the child would not
        // reach the parent's results. Leaving through _exit also skips destructors, so the child
        // does not tear down the fixture the parent still uses.
        const bool logged = capture.sink().contains("save_velmora_settings: write tmp falló");
        ::_exit(logged && c.app.config.vlm_video_mode ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(folder.c_str(), 0755);
    // The exit code has meaning only after a normal exit, not a signal. The folder's mode is
    // restored before this check, because a failed ASSERT returns at once.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(folder / "velmora.json"), "{}");
    EXPECT_FALSE(fs::exists(folder / "velmora.json.tmp"));
}

}  // namespace
