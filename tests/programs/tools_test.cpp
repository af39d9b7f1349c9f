// Every program and tool the build makes answers --help with its usage and
// refuses an option it does not know, or a missing argument, before it
// writes anything: not in the current folder, not in its own folder, not
// where its arguments point.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/testing/wait.h"

namespace fs = std::filesystem;

namespace {

struct ToolCase {
    const char* name;
    const char* path;
    std::size_t arguments;  // how many it needs
};

const ToolCase kTools[] = {
    {"vlm_vizodu", VLM_TOOL_vlm_vizodu, 0},
    {"vlm_desktop", VLM_TOOL_vlm_desktop, 0},
    {"vlm_make_demo", VLM_TOOL_vlm_make_demo, 1},
    {"vlm_make_demo_theme", VLM_TOOL_vlm_make_demo_theme, 1},
    {"vlm_theme_dump", VLM_TOOL_vlm_theme_dump, 1},
    {"vlm_make_builtin_images", VLM_TOOL_vlm_make_builtin_images, 1},
    {"vlm_apply_update", VLM_TOOL_vlm_apply_update, 4},
};

struct ToolOutcome {
    int code = -1;
    std::string out, err;
};

// The tool as a copy in a folder of its own (the programs' data folder is
// theirs), started in an empty folder of its own; without a display, so
// that a program that went on anyway fails at once instead of opening a
// window.
class ToolRun {
public:
    explicit ToolRun(const ToolCase& tool) : tool_(tool) {
        fs::create_directories(home());
        fs::create_directories(work());
        fs::copy_file(tool.path, home() / tool.name);
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path work() const { return dir_.path() / "work"; }

    ToolOutcome run(const std::vector<std::string>& args) {
        vlm::ProcessOptions o;
        o.argv = {(home() / tool_.name).string()};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = work();
        o.env = {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}, {"XDG_RUNTIME_DIR", work().string()}};
        if (!std::getenv("LSAN_OPTIONS")) o.env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        o.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
        auto ran = vlm::run_capture(o, vlm::testing::kEventLimit);
        if (!ran) return {-1, "", ran.error().chain()};
        return {ran->status.code, ran->out, ran->err};
    }
    // What is in the two folders besides the tool itself.
    std::vector<std::string> written() const {
        std::vector<std::string> found;
        for (const auto& folder : {home(), work()})
            for (const auto& e : fs::recursive_directory_iterator(folder))
                if (e.path() != home() / tool_.name) found.push_back(fs::relative(e.path(), dir_.path()).string());
        return found;
    }

private:
    const ToolCase& tool_;
    vlm::TempDir dir_ = vlm::TempDir::create("vlm-tools").value();
};

// Arguments that would have the tool write into the work folder.
std::vector<std::string> tool_targets(const ToolCase& tool) {
    if (std::string(tool.name) == "vlm_apply_update") return {"1", "staging", "installation", "program"};
    return std::vector<std::string>(tool.arguments, "target");
}

class Tools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Tools, HelpPrintsTheUsageAndWritesNothing) {
    const ToolCase& tool = GetParam();
    std::vector<std::vector<std::string>> asked = {{"--help"}, {"-h"}};
    auto with_targets = tool_targets(tool);
    with_targets.insert(with_targets.begin(), "--help");
    asked.push_back(with_targets);  // once made a folder named "--help"
    asked.push_back({"target", "--help"});
    for (const auto& args : asked) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args.back() : ""));
        ToolRun run(tool);
        const ToolOutcome got = run.run(args);
        EXPECT_EQ(got.code, 0) << got.err;
        EXPECT_EQ(got.out.rfind(std::string("usage: ") + tool.name, 0), 0u) << got.out;
        EXPECT_GT(got.out.size(), std::string("usage: ").size() + 40) << "a line of what it does";
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(run.written(), std::vector<std::string>{});
    }
}

TEST_P(Tools, AnUnknownOptionIsRefusedBeforeAnythingIsWritten) {
    const ToolCase& tool = GetParam();
    auto with_targets = tool_targets(tool);
    with_targets.insert(with_targets.begin(), "--no-such-option");
    const std::vector<std::vector<std::string>> refused = {{"--no-such-option"}, with_targets, {"-x"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front());
        ToolRun run(tool);
        const ToolOutcome got = run.run(args);
        EXPECT_EQ(got.code, 2) << got.err;
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err.rfind(std::string(tool.name) + ": unknown option '" + args.front() + "'\n", 0), 0u)
            << got.err;
        EXPECT_NE(got.err.find(std::string("Try '") + tool.name + " --help'"), std::string::npos) << got.err;
        EXPECT_EQ(run.written(), std::vector<std::string>{});
    }
}

TEST_P(Tools, TooFewOrTooManyArgumentsAreRefused) {
    const ToolCase& tool = GetParam();
    std::vector<std::vector<std::string>> wrong;
    if (tool.arguments > 0) wrong.push_back({});  // the programs start with none
    auto extra = tool_targets(tool);
    extra.push_back("extra");
    extra.push_back("more");
    wrong.push_back(extra);
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.size());
        ToolRun run(tool);
        const ToolOutcome got = run.run(args);
        EXPECT_EQ(got.code, 2) << got.err;
        EXPECT_EQ(got.err.rfind(std::string(tool.name) + ": ", 0), 0u) << got.err;
        EXPECT_NE(got.err.find(" --help'"), std::string::npos) << got.err;
        EXPECT_EQ(run.written(), std::vector<std::string>{});
    }
}

// The two programs tell their version without a display and without
// writing anything: the self-update runs a new package's programs so before
// it lets them replace the running ones.
TEST(Programs, VersionIsPrintedWithoutAWindow) {
    for (const ToolCase& tool : {kTools[0], kTools[1]}) {
        SCOPED_TRACE(tool.name);
        ToolRun run(tool);
        const ToolOutcome got = run.run({"--version"});
        EXPECT_EQ(got.code, 0) << got.err;
        EXPECT_EQ(got.out.rfind(std::string(tool.name) + " 1.", 0), 0u) << got.out;
        EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1) << got.out;
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(run.written(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Each, Tools, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// The values of vlm_make_demo's options are whole numbers, checked before
// the folder is made.
TEST(MakeDemo, OptionValuesAreCheckedBeforeTheFolderIsMade) {
    const ToolCase& tool = kTools[2];
    ASSERT_EQ(std::string(tool.name), "vlm_make_demo");
    const std::vector<std::vector<std::string>> wrong = {
        {"target", "--systems", "many"}, {"target", "--systems", "-3"}, {"target", "--games", "5"},
        {"target", "--systems"},         {"target", "--systems=2x"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(args.back());
        ToolRun run(tool);
        const ToolOutcome got = run.run(args);
        EXPECT_EQ(got.code, 2) << got.err;
        EXPECT_EQ(got.err.rfind("vlm_make_demo: ", 0), 0u) << got.err;
        EXPECT_EQ(run.written(), std::vector<std::string>{});
    }
}

}  // namespace
