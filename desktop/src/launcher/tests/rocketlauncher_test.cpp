// The RocketLauncher path made plain and the program started with it.
#include "desktop/src/launcher/rocketlauncher.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::launcher {
namespace {

namespace fs = std::filesystem;

// Prefixes are removed until none is left, so a doubled one goes entirely. The UNC form must keep
// two leading backslashes to remain a share path, and paths without a prefix pass unchanged.
TEST(LaunchPath, VerbatimPrefixesGo) {
    const std::pair<const char*, const char*> cases[] = {
        {R"(\\?\UNC\srv\share\RL\RocketLauncher.exe)", R"(\\srv\share\RL\RocketLauncher.exe)"},
        {R"(\\?\C:\RL\RocketLauncher.exe)", R"(C:\RL\RocketLauncher.exe)"},
        {R"(\\?\\\?\C:\RL.exe)", R"(C:\RL.exe)"},
        {R"(\\srv\share\x)", R"(\\srv\share\x)"},
        {"/opt/rl/RocketLauncher", "/opt/rl/RocketLauncher"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_launch_prefix(in), out) << in;
}

TEST(LaunchPath, TheCanonicalFormIsStartedAndTheGivenPathKept) {
    db::testing::TempDir dir;
    fs::create_directories(dir.path() / "RL");
    std::ofstream(dir.path() / "RL" / "RocketLauncher") << "#!/bin/sh\n";
    fs::create_symlink(dir.path() / "RL", dir.path() / "link");
    // Following the link and then ".." leads back to the temporary folder, so this roundabout path
    // names the real script in RL.
    const fs::path given = dir.path() / "link" / ".." / "link" / "RocketLauncher";
    const LaunchPaths paths = normalize_launch_path(given);
    EXPECT_EQ(paths.rl_exe, given);
    // The temporary folder may itself lie behind a link, hence canonical on the expected side too.
    EXPECT_EQ(paths.rl_exe_text, fs::canonical(dir.path()).string() + "/RL/RocketLauncher");

    const fs::path missing = dir.path() / "none" / "RocketLauncher";
    EXPECT_EQ(normalize_launch_path(missing).rl_exe_text, missing.string()) << "as given when it cannot be resolved";
    auto started = start_rocketlauncher(normalize_launch_path(missing), "MAME", "pacman", "");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().to_string(), "RL_NOT_FOUND:" + missing.string());
}

TEST(LaunchPath, TheStartedProgramGetsTheTwelveArguments) {
    db::testing::TempDir dir;
    const fs::path program = dir.path() / "RocketLauncher";
    // The script stands in for the launcher: printf repeats its format for each argument, leaving
    // one per line in a file named after the script plus ".args".
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
    ::chmod(program.c_str(), 0755);
    // The blanks in the system name and around the game name show that each argument arrives
    // whole, neither split nor trimmed.
    auto started = start_rocketlauncher(normalize_launch_path(program), "Super Nintendo", " Mario ", "/opt/vlm");
    ASSERT_TRUE(started) << started.error().to_string();
    // The wait must come before the read, or the arguments file could still be missing or
    // incomplete.
    EXPECT_TRUE(started->wait().success());
    std::ifstream in(program.string() + ".args");
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{"-s", "Super Nintendo", "-r", " Mario ", "-f", "/opt/vlm", "-p",
                                              "Velmora", "-c", "1", "-o", "1"}));
}

}  // namespace
}  // namespace vlm_desktop::launcher
