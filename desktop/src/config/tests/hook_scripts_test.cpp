/*
 * Checks how a configured hook script is turned into command lines and started. plan_script is
 * tested as a pure mapping from a script name and the program's folder to a list of attempts,
 * while launch_script and run_close_script start real shell scripts in a temporary folder. Those
 * scripts run in other processes, so the tests see their effect through marker files and, where
 * nothing may start, through captured log events.
 */
#include "desktop/src/config/hook_scripts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"

namespace vlm_desktop::config {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, which plays the part of the program's folder.
class HookScripts : public ::testing::Test {
protected:
    HookScripts() {
        auto made = vlm::TempDir::create("hooks");
        if (made) dir_ = std::move(*made);
        // Resolves symbolic links in the temporary path, so expected paths built from home_ have
        // one fixed spelling. canonical throws if the folder does not exist.
        home_ = fs::canonical(dir_.path());
    }
    fs::path write(const std::string& relative, const std::string& text, bool executable) {
        const fs::path file = home_ / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the script can be started. Without the permissions call below, the new file has
        // no execute bit.
        std::ofstream(file) << text;
        if (executable) fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    static bool wait_for(const fs::path& file) {
        return vlm::testing::wait_until([&] { return fs::exists(file); });
    }

    vlm::TempDir dir_;
    fs::path home_;
};

TEST_F(HookScripts, TheScriptsNameDecidesHowItIsStarted) {
    write("Scripts/start.BAT", "@echo off\n", false);
    const std::string bat = (home_ / "Scripts" / "start.BAT").string();
    const std::string ahk = (home_ / "tools" / "hook.AHK").string();
    const std::string dot_ahk = (home_ / ".ahk").string();
    const std::string program = write("bin/run-me", "#!/bin/sh\n", true).string();
    using vlm::hook_script::Kind;
    using Plan = vlm::hook_script::Plan;
    struct Case {
        std::string script;
        Plan plan;
    };
    // Only the extension of the last path component decides, in any letter case: hook.ahk/run is a
    // plain program, and .ahk has no extension at all because its leading dot belongs to the name.
    // Backslashes count as separators and dot components are folded away. An absolute path such as
    // program is kept instead of being joined to home_.
    const Case cases[] = {
        {"Scripts\\start.BAT", {Kind::CommandScript, bat, {{"cmd", "/C", bat}}}},
        {"Scripts/../Scripts/./start.BAT", {Kind::CommandScript, bat, {{"cmd", "/C", bat}}}},
        {"x.Cmd", {Kind::CommandScript, (home_ / "x.Cmd").string(), {{"cmd", "/C", (home_ / "x.Cmd").string()}}}},
        {"tools\\hook.AHK",
         {Kind::AutoHotkey, ahk,
          {{"AutoHotkeyU64.exe", ahk}, {"AutoHotkey.exe", ahk}, {"AutoHotkeyU32.exe", ahk}}}},
        {".ahk", {Kind::Program, dot_ahk, {{dot_ahk}}}},
        {"hook.ahk/run", {Kind::Program, (home_ / "hook.ahk" / "run").string(), {{(home_ / "hook.ahk" / "run").string()}}}},
        {program, {Kind::Program, program, {{program}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(plan_script(c.script, home_), c.plan) << c.script;

    // Without the program's folder a relative script has no place: it is
    // never looked up on PATH.
    EXPECT_TRUE(plan_script("start.sh", std::nullopt).attempts.empty());
}

TEST_F(HookScripts, AShellScriptRunsWithoutArgumentsFromTheProgramsFolder) {
    // The script writes its argument count beside itself, finding the place through $0, so the
    // marker does not depend on the working directory. A count of 0 proves that nothing was
    // passed.
    write("hooks/start.sh", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/marker\"\n", true);
    auto process = launch_script("hooks/start.sh", home_);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->wait().success());
    std::ifstream marker(home_ / "hooks" / "marker");
    std::string args;
    std::getline(marker, args);
    EXPECT_EQ(args, "0");
}

TEST_F(HookScripts, ScriptsThatCannotStartGiveOneWarningAndNoProcess) {
    write("plain.sh", "#!/bin/sh\n", false);
    write("start.bat", "@echo off\n", true);
    struct Case {
        std::string script;
        std::string message_start;
    };
    // The first two messages are checked only up to the colon, as the rest is the reason for the
    // failure. start.bat has its execute bit set, so its refusal comes from the kind of script and
    // not from permissions. The .AHK script does not exist, yet the message is about its kind.
    const Case cases[] = {
        {"missing.sh", "launch_script(missing.sh): "},
        {"plain.sh", "launch_script(plain.sh): "},
        {"start.bat", "launch_script(start.bat): los scripts .bat y .cmd"},
        {"tools\\hook.AHK", "launch_script(tools\\hook.AHK): los scripts .ahk"},
    };
    // A script of that name on PATH is not the program folder's.
    write("bin/on-path.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", true);
    // Copied into a string before setenv runs, since changing the environment may invalidate the
    // pointer getenv returned.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((home_ / "bin").string() + ":" + old_path).c_str(), 1);
    {
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(launch_script("on-path.sh", std::nullopt));
        EXPECT_FALSE(launch_script("on-path.sh", home_));
        // One warning for each of the two calls: the first has no folder to look in, the second
        // has a folder without that script.
        EXPECT_EQ(capture.sink().events().size(), 2u);
    }
    ::setenv("PATH", old_path.c_str(), 1);
    // A script started by mistake would need a moment to create its file, so checking at once
    // could pass wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(home_ / "bin" / "ran"));
    for (const auto& c : cases) {
        // A fresh capture per case keeps the count of events to that one script.
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(launch_script(c.script, home_)) << c.script;
        const auto events = capture.sink().events();
        ASSERT_EQ(events.size(), 1u) << c.script;
        EXPECT_EQ(events[0].level, vlm::log::Level::Warn);
        EXPECT_EQ(events[0].target, "vlm_desktop::app");
        EXPECT_TRUE(events[0].message.starts_with(c.message_start)) << events[0].message;
    }
}

TEST_F(HookScripts, TheCloseScriptRunsOnOnlyWhenEnabled) {
    // It marks its start, then finishes once the test lets it (at most 30 s).
    write("close.sh",
          "#!/bin/sh\ncd \"$(dirname \"$0\")\"\ntouch started\n"
          "i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\ntouch closed\n",
          true);
    AppConfig config;
    config.on_close_script = "close.sh";
    // Naming a script is not enough, as the enabled flag is still at its default here. The second
    // call below has the flag but an empty name, and the single sleep covers both.
    run_close_script(config, home_);
    config.on_close_script_enabled = true;
    config.on_close_script = "";
    run_close_script(config, home_);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(home_ / "started"));

    config.on_close_script = "close.sh";
    run_close_script(config, home_);  // returns at once; the script finishes on its own
    EXPECT_TRUE(wait_for(home_ / "started"));
    // The script cannot have finished yet: it loops until go exists, for up to 600 rounds of 0.05
    // s. That proves run_close_script did not wait for it.
    EXPECT_FALSE(fs::exists(home_ / "closed"));
    std::ofstream(home_ / "go") << "";
    EXPECT_TRUE(wait_for(home_ / "closed"));
}

}  // namespace
}  // namespace vlm_desktop::config
