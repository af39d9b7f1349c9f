// The hook-script rules both programs use: the kind by the extension, in
// either comparison, and the plan's command lines and path.
#include "common/hook_script.h"

#include <gtest/gtest.h>

namespace vlm::hook_script {
namespace {

// The extension is that of the last path component, so "scripts.bat/run" is a plain program
// although a folder name ends in .bat, and ".bat" counts as a name without an extension. Exact
// comparison accepts lower case only: "START.BAT" is a Program there and a CommandScript once case
// is ignored.
TEST(HookScript, KindFollowsTheExtensionExactlyOrWithoutRegardToCase) {
    const struct {
        std::string script;
        Kind exact, ignored;
    } cases[] = {
        {"start.bat", Kind::CommandScript, Kind::CommandScript},
        {"C:\\scripts\\go.cmd", Kind::CommandScript, Kind::CommandScript},
        {"tools/keys.ahk", Kind::AutoHotkey, Kind::AutoHotkey},
        {"START.BAT", Kind::Program, Kind::CommandScript},
        {"run.Ahk", Kind::Program, Kind::AutoHotkey},
        {"a.b.sh", Kind::Program, Kind::Program},
        {"scripts.bat/run", Kind::Program, Kind::Program},
        {".bat", Kind::Program, Kind::Program},
        {"dir/..", Kind::Program, Kind::Program},
        {"", Kind::Program, Kind::Program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(kind_of(c.script, ExtensionCase::Exact), c.exact);
        EXPECT_EQ(kind_of(c.script, ExtensionCase::Ignored), c.ignored);
    }
}

// A relative script is joined to the folder and its backslashes become slashes, while an absolute
// one replaces the folder. AutoHotkey gets three candidate command lines whose order counts,
// because plans are compared whole. "b c" must stay a single list element, with no quoting added.
TEST(HookScript, PlansTakeTheScriptFromTheFolderAndAddTheArguments) {
    const std::vector<std::string> args = {"-a", "b c"};
    const std::filesystem::path folder = "/nonexistent/vlm";
    const struct {
        std::string script;
        Plan plan;
    } cases[] = {
        {"x.bat", {Kind::CommandScript, "/nonexistent/vlm/x.bat", {{"cmd", "/C", "/nonexistent/vlm/x.bat", "-a", "b c"}}}},
        {"k.ahk",
         {Kind::AutoHotkey,
          "/nonexistent/vlm/k.ahk",
          {{"AutoHotkeyU64.exe", "/nonexistent/vlm/k.ahk", "-a", "b c"},
           {"AutoHotkey.exe", "/nonexistent/vlm/k.ahk", "-a", "b c"},
           {"AutoHotkeyU32.exe", "/nonexistent/vlm/k.ahk", "-a", "b c"}}}},
        {"hooks\\go.sh", {Kind::Program, "/nonexistent/vlm/hooks/go.sh", {{"/nonexistent/vlm/hooks/go.sh", "-a", "b c"}}}},
        {"/abs/go.sh", {Kind::Program, "/abs/go.sh", {{"/abs/go.sh", "-a", "b c"}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(plan(c.script, ExtensionCase::Exact, folder, args), c.plan) << c.script;
    // With no folder known, only an absolute script has a place.
    EXPECT_EQ(plan("go.sh", ExtensionCase::Exact, std::nullopt, args), (Plan{Kind::Program, "", {}}));
    // This plan has an empty path and no command lines, so start has nothing to launch and must
    // report failure.
    EXPECT_FALSE(start(plan("go.sh", ExtensionCase::Exact, std::nullopt)));
    EXPECT_EQ(plan("/abs/go.sh", ExtensionCase::Exact, std::nullopt).run_path, "/abs/go.sh");
}

}  // namespace
}  // namespace vlm::hook_script
