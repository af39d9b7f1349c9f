/*
 * Checks that a path or web address reaches xdg-open as a single argument, by putting a recording
 * script in its place in tools/ of a temporary data folder. The handler runs in the background, so
 * each case opens its target and then waits for the record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fs.h"
#include "common/testing/wait.h"
#include "platform/open.h"

namespace fs = std::filesystem;
using namespace vlm::platform;

namespace {

// Waits for the handler started in the background to leave its record,
// then takes it away for the next call.
std::string take_record(const fs::path& file) {
    // A wait that runs out gives "(no call)", which matches no expected record.
    if (!vlm::testing::wait_until([&] { return fs::exists(file); })) return "(no call)";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(file);
    return text.str();
}

}  // namespace

TEST(Opener, HandsTheTargetToXdgOpenAsItsOneArgument) {
    auto dir = vlm::TempDir::create("open");
    ASSERT_TRUE(dir);
    fs::create_directories(dir->path() / "tools");
    const fs::path tool = dir->path() / "tools" / "xdg-open";
    // Records its arguments, then renames the record into place whole.
    std::ofstream(tool) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                           "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$d/call.tmp\"\n"
                           "mv \"$d/call.tmp\" \"$d/call\"\n";
    fs::permissions(tool, fs::perms::owner_all);

    XdgOpener opener(dir->path());
    struct Case {
        std::string target;
        std::string seen;
    };
    // A space or $(reboot) must arrive as written, with no shell expanding it on the way; a
    // leading dash gets "./" in front so that it cannot be read as an option.
    const Case cases[] = {
        {"/media/My Games/box art.png", "1\n[/media/My Games/box art.png]\n"},
        {"https://example.com/a?b=1&c=$(reboot)", "1\n[https://example.com/a?b=1&c=$(reboot)]\n"},
        {"--help", "1\n[./--help]\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(opener.open(c.target)) << c.target;
        EXPECT_EQ(take_record(dir->path() / "tools" / "call"), c.seen) << c.target;
    }
    EXPECT_FALSE(opener.open(""));
}

TEST(Opener, FailsWhenNoHandlerCanBeFound) {
    auto dir = vlm::TempDir::create("open");
    ASSERT_TRUE(dir);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Neither the data folder nor PATH now leads to a handler, and the error has to name the tool
    // that was looked for.
    setenv("PATH", dir->path().c_str(), 1);
    auto opened = XdgOpener(dir->path()).open("/tmp/x.png");
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().chain().find("xdg-open"), std::string::npos);
}
