#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fs.h"
#include "common/testing/wait.h"
#include "platform/power.h"

namespace fs = std::filesystem;
using namespace vlm::platform;

// The request goes to the data folder's own systemctl before any on PATH,
// so this stand-in records it and the machine stays on.
TEST(PowerControl, AsksSystemctlToPowerOffWithoutAShell) {
    auto dir = vlm::TempDir::create("power");
    ASSERT_TRUE(dir);
    fs::create_directories(dir->path() / "tools");
    const fs::path tool = dir->path() / "tools" / "systemctl";
    std::ofstream(tool) << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                           "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$d/call.tmp\"\n"
                           "mv \"$d/call.tmp\" \"$d/call\"\n";
    fs::permissions(tool, fs::perms::owner_all);

    ASSERT_TRUE(SystemPowerControl(dir->path()).power_off());
    const fs::path record = dir->path() / "tools" / "call";
    vlm::testing::wait_until([&] { return fs::exists(record); });
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1\n[poweroff]\n");
}
