/*
 * Builds the RocketLauncher command line, resolves the program's path and starts it, with the
 * start checked against a real child process. The arguments come from rocketlauncher_arguments,
 * which serves both the Windows quoting test and the launch test as the expected value. A launch
 * goes through launcher_canonical_path first, whose result holds the path to run and the text to
 * show. The launch tests also capture the log, because whether the start is logged depends on how
 * far the launch got.
 */
#include "vizodu/core/launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace fs = std::filesystem;
using namespace vlm_core::launcher;
using vlm_core::testing::read_file;
using vlm_core::testing::TempDir;

TEST(LaunchCommandLine, QuotesLikeTheWindowsRuntime) {
    struct Case {
        std::string system, rom, frontend, expected;
    };
    // Arguments are quoted only when empty or holding a space, while the program is quoted
    // regardless. In a\"b the backslash before the quote doubles to two and a third escapes the
    // quote, giving a\\\"b. The trailing backslash of the folder doubles too, or it would escape
    // the closing quote.
    const std::vector<Case> cases = {
        {"MAME", "pacman", R"(D:\Cab\vlm_vizodu.exe)",
         R"("C:\RL\RocketLauncher.exe" -s MAME -r pacman -f D:\Cab\vlm_vizodu.exe -p Velmora -c 1 -o 1)"},
        {"Nintendo Entertainment System", "smb", R"(C:\Program Files\Cab\vlm_vizodu.exe)",
         R"("C:\RL\RocketLauncher.exe" -s "Nintendo Entertainment System" -r smb -f "C:\Program Files\Cab\vlm_vizodu.exe" -p Velmora -c 1 -o 1)"},
        {"MAME", R"(say "hi")", "", R"("C:\RL\RocketLauncher.exe" -s MAME -r "say \"hi\"" -f "" -p Velmora -c 1 -o 1)"},
        {"MAME", "", "x", R"("C:\RL\RocketLauncher.exe" -s MAME -r "" -f x -p Velmora -c 1 -o 1)"},
        // Backslashes double only before a quote or the closing quote.
        {R"(a\"b)", R"(C:\dir with space\)", R"(x\y)",
         R"("C:\RL\RocketLauncher.exe" -s a\\\"b -r "C:\dir with space\\" -f x\y -p Velmora -c 1 -o 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows_command_line(R"(C:\RL\RocketLauncher.exe)", rocketlauncher_arguments(c.system, c.rom, c.frontend)),
                  c.expected);
}

TEST(LaunchCommandLine, CanonicalPathDropsVerbatimPrefixes) {
    EXPECT_EQ(strip_verbatim_prefix(R"(\\?\C:\RL\RocketLauncher.exe)"), R"(C:\RL\RocketLauncher.exe)");
    // The prefix is removed repeatedly, not just once.
    EXPECT_EQ(strip_verbatim_prefix(R"(\\?\\\?\C:\x)"), R"(C:\x)");
    EXPECT_EQ(strip_verbatim_prefix(R"(C:\x)"), R"(C:\x)");

    TempDir t;
    fs::create_directories(t / "RL");
    vlm_core::testing::write_file(t / "RL" / "rl.sh", "");
    auto rl = launcher_canonical_path(t / "other" / ".." / "RL" / "rl.sh");
    // exe_path keeps the spelling it was given, while exe_text is the resolved form. The folder
    // "other" is not created here, yet ".." still has to cancel it.
    EXPECT_EQ(rl.exe_path, t / "other" / ".." / "RL" / "rl.sh");
    EXPECT_EQ(rl.exe_text, fs::canonical(t / "RL" / "rl.sh").string());
    // A missing file keeps its path as given.
    auto missing = launcher_canonical_path(R"(\\?\C:\RL\RocketLauncher.exe)");
    EXPECT_EQ(missing.exe_text, R"(C:\RL\RocketLauncher.exe)");
}

namespace {

std::vector<std::string> recorded_args(const fs::path& log) {
    std::istringstream in(read_file(log));
    std::vector<std::string> args;
    std::string line;
    while (std::getline(in, line)) {
        // Takes the first "] " as the end of the label, so a later one inside the value is kept. A
        // line such as "  [2] MAME" gives "MAME"; one that ends at the bracket stands for an empty
        // argument.
        auto close = line.find("] ");
        if (line.starts_with("  [") && close != std::string::npos) args.push_back(line.substr(close + 2));
        else if (line.starts_with("  [") && line.ends_with("]")) args.push_back("");
    }
    return args;
}

}  // namespace

TEST(Launch, StandInReceivesTheTwelveArguments) {
    TempDir t;
    const fs::path script = t / "RocketLauncher" / "rl.sh";
    fs::create_directories(script.parent_path());
    fs::copy_file(fs::path(VLM_SOURCE_DIR) / "scripts/demo/rocketlauncher-standin.sh", script);
    const fs::path log = t / "args.log";
    ::setenv("VLM_RL_STANDIN_LOG", log.c_str(), 1);

    struct Case {
        std::string system, rom, frontend;
    };
    for (const auto& c : std::vector<Case>{{"MAME", "pacman", "/opt/cab/vlm_vizodu"},
                                           {"Nintendo Entertainment System", R"(Bob's "Game")", "/opt/my cab/v"},
                                           {"MAME", "", ""}}) {
        // Each round starts without a log, so the arguments of an earlier launch cannot pass for
        // this one's.
        fs::remove(log);
        const auto rl = launcher_canonical_path(script);
        vlm::log::ScopedCapture cap;
        auto p = launch_rocketlauncher(rl, c.system, c.rom, c.frontend);
        ASSERT_TRUE(p) << p.error().chain();
        // The log is complete only once the child has exited, so it must not be read before this.
        EXPECT_TRUE(p->wait().success());
        const auto expected = rocketlauncher_arguments(c.system, c.rom, c.frontend);
        // The stand-in drops a trailing empty argument's value; compare the
        // count and every argument it spells.
        EXPECT_EQ(recorded_args(log), expected);
        auto ev = cap.sink().events();
        // The capture is new in each round, so a single event means that one launch logs exactly
        // once.
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].message, "RocketLauncher lanzando");
        EXPECT_EQ(ev[0].fields.at(0).value, rl.exe_text);
    }
    ::unsetenv("VLM_RL_STANDIN_LOG");
}

TEST(Launch, MissingProgramAndFolderFailWithTheirTexts) {
    TempDir t;
    {
        vlm::log::ScopedCapture cap;
        auto r = launch_rocketlauncher(launcher_canonical_path("RocketLauncher/RocketLauncher.exe"), "MAME", "x", "");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "RL_NOT_FOUND:RocketLauncher/RocketLauncher.exe");
        // A missing program is refused before the start is logged.
        EXPECT_TRUE(cap.sink().events().empty());
    }
    {
        vlm::log::ScopedCapture cap;
        // A folder exists, so it gets past the missing-file check and the start is logged; the
        // failure comes only when the system tries to run it, with a different text.
        auto r = launch_rocketlauncher(launcher_canonical_path(t.path()), "MAME", "x", "");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().to_string().starts_with("Error al lanzar RocketLauncher: ")) << r.error().to_string();
        EXPECT_TRUE(cap.sink().contains("RocketLauncher lanzando"));
    }
}
