// Movies written by the repository's SWF writer, played through
// `vlm_theme_dump --trace`, against the trace lines Flash writes for them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.h"
#include "common/process.h"
#include "vizodu/swf-runtime/tests/swf_asm.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/swf_writer.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace std::chrono_literals;
using namespace vlm_theme::testing;
using namespace swf_fixtures;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The trace lines of `movie` played for `frames` frames by the tool.
Lines trace(const SwfMovie& movie, int frames) {
    auto dir = vlm::TempDir::create("vlm-swf-trace");
    EXPECT_TRUE(dir);
    if (!dir) return {};
    const fs::path file = dir->path() / "movie.swf";
    const Bytes bytes = movie.fws();
    EXPECT_TRUE(vlm::write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    const fs::path tool = fs::path(VLM_BINARY_DIR) / "bin" / "vlm_theme_dump";
    auto run = vlm::run_capture({tool.string(), "--trace", file.string(), std::to_string(frames)}, 60s);
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
    if (!run) return {};
    Lines lines;
    std::string line;
    for (char c : run->out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    EXPECT_EQ(line, "") << "output ends without a newline";
    return lines;
}

// A movie whose root frames run these scripts, one a frame.
SwfMovie script_movie(const std::vector<std::string>& frames, uint8_t version = 8) {
    SwfMovie m;
    m.version = version;
    m.frame_size = stage(100, 100);
    for (const auto& source : frames) {
        m.add(12, swf_asm::assemble(source));
        m.show_frame();
    }
    m.end();
    return m;
}

struct Case {
    const char* what;
    std::vector<std::string> frames;
    Lines expected;
    uint8_t version = 8;
    int run = 0;  // frames to play; 0: as many as the movie has
};

void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const int frames = c.run ? c.run : int(c.frames.size());
        EXPECT_EQ(trace(script_movie(c.frames, c.version), frames), c.expected) << c.what;
    }
}

TEST(SwfTrace, ValuesAreWrittenAsFlashWritesThem) {
    check_cases({
        {"undefined, in every version", {"push undef; trace; push 'u'; getvar; trace"}, {"undefined", "undefined"}},
        {"undefined before version 7 too", {"push 'u'; getvar; trace"}, {"undefined"}, 6},
        {"numbers to 15 digits", {"push 0.1 0.2; add2; trace; push 1 3; divide; trace; push 2.5; trace"},
         {"0.3", "0.333333333333333", "2.5"}},
        {"exponents and the specials",
         {"push 1e21; trace; push 1e-7; trace; push -0.0; trace; push 0 0; divide; trace; push -1 0; divide; trace"},
         {"1e+21", "1e-7", "0", "NaN", "-Infinity"}},
        {"booleans and null", {"push true; trace; push 1 2; less2; trace; push null; trace"}, {"true", "true", "null"}},
        {"an object and a function", {"push 0; initobject; trace; func f { }; push 'f'; getvar; trace"},
         {"[object Object]", "[type Function]"}},
        {"arrays joined by commas, nested ones too",
         {"push 3 2 1 3; initarray; push 'x' 2; initarray; trace; push 0; initarray; trace"}, {"x,1,2,3", ""}},
        {"the root", {"push 'this'; getvar; trace; push '_root'; getvar; trace"}, {"_level0", "_level0"}},
    });
}

TEST(SwfTrace, RunsTheFramesAskedOrUntilTheMovieQuits) {
    check_cases({
        {"every frame once, the first included", {"push 'a'; trace", "push 'b'; trace", "push 'c'; trace"},
         {"a", "b"}, 8, 2},
        {"the root loops", {"push 'a'; trace", "push 'b'; trace"}, {"a", "b", "a", "b", "a"}, 8, 5},
        {"fscommand quit ends the run after its frame",
         {"push 'a'; trace", "geturl 'FSCommand:quit' ''; push 'b'; trace", "push 'c'; trace"}, {"a", "b"}, 8, 10},
    });
}

TEST(SwfTrace, TheToolRefusesWhatItCannotPlay) {
    auto dir = vlm::TempDir::create("vlm-swf-trace");
    ASSERT_TRUE(dir);
    const fs::path tool = fs::path(VLM_BINARY_DIR) / "bin" / "vlm_theme_dump";
    const fs::path junk = dir->path() / "junk.swf";
    ASSERT_TRUE(vlm::write_file_atomic(junk, "FWS"));
    auto run = vlm::run_capture({tool.string(), "--trace", junk.string(), "3"}, 60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 1);
    EXPECT_NE(run->err.find("Error: "), std::string::npos) << run->err;
    run = vlm::run_capture({tool.string(), "--trace", junk.string(), "many"}, 60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 2);
    EXPECT_NE(run->err.find("FRAMES is not a number of frames: many"), std::string::npos) << run->err;
}

}  // namespace
