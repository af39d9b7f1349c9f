#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fs.h"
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
    for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1\n[poweroff]\n");
}
