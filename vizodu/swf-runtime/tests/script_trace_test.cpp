// Movies written by the repository's SWF writer, played through
// `vlm_theme_dump --trace`, against the trace lines Flash writes for them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.h"
#include "common/process.h"
#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/tests/swf_asm.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/swf_actions.h"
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

Bytes script(std::string_view source) { return swf_asm::assemble(source); }

// A sprite whose frames run these scripts ("" for none).
Bytes sprite(uint16_t id, const std::vector<std::string>& frames, const std::vector<Bytes>& first_frame_tags = {}) {
    Bytes tags;
    for (const auto& t : first_frame_tags) append(tags, t);
    for (const auto& f : frames) {
        if (!f.empty()) append(tags, tag(12, script(f)));
        append(tags, tag(1, {}));
    }
    return define_sprite(id, uint16_t(frames.size()), tags);
}

// A PlaceObject2 body with onClipEvent handlers: events (ClipEvent bits)
// and their scripts.
Bytes with_events(Bytes place_body, const std::vector<std::pair<uint32_t, std::string>>& events) {
    place_body[0] |= 0x80;
    put_u16(place_body, 0);
    uint32_t all = 0;
    for (const auto& e : events) all |= e.first;
    put_u32(place_body, all);
    for (const auto& [flags, source] : events) {
        const Bytes code = script(source);
        put_u32(place_body, flags);
        put_u32(place_body, uint32_t(code.size()));
        append(place_body, code);
    }
    put_u32(place_body, 0);
    return place_body;
}

constexpr uint32_t kLoad = 0x01, kEnterFrame = 0x02, kUnload = 0x04, kMouseDown = 0x10;

SwfMovie stage_movie(uint8_t version = 8) {
    SwfMovie m;
    m.version = version;
    m.frame_size = stage(100, 100);
    return m;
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

// A ten-frame child placed on the first of three root frames, read on
// the third: it plays on across the root's loops, keeping its variables.
TEST(SwfTrace, ObjectsThatStayOnTheTimelineKeepTheirStateWhenItGoesBack) {
    SwfMovie m = stage_movie();
    m.add(39, sprite(2, std::vector<std::string>(10, "")));
    m.add(39, sprite(3, {"push 'd frame 1'; trace"}));
    m.add(2, define_shape_rect(4, 0, 200, 0, 200));
    m.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    m.show_frame();
    m.add(26, place(Place{.depth = 3, .id = 3, .name = "d"}));
    m.show_frame();
    m.add(12, script("push 'c'; getvar; push '_currentframe'; getmember; trace;"
                     "push 'c'; getvar; push 'mark'; push 'c'; getvar; push 'mark'; getmember; push 'x'; add2; setmember;"
                     "push 'c'; getvar; push 'mark'; getmember; trace"));
    m.show_frame().end();
    EXPECT_EQ(trace(m, 9), (Lines{"d frame 1", "3", "undefinedx", "d frame 1", "6", "undefinedxx", "d frame 1", "9",
                                  "undefinedxxx"}));

    // A gotoAndPlay back to the first frame keeps the child too (it plays
    // on); a different character at the depth makes a new object.
    SwfMovie back = stage_movie();
    back.add(39, sprite(2, std::vector<std::string>(10, "")));
    back.add(39, sprite(3, std::vector<std::string>(10, "")));
    back.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    back.add(26, place(Place{.depth = 2, .id = 2, .name = "e"}));
    back.show_frame();
    back.add(26, place(Place{.depth = 2, .id = 3, .name = "e"}));
    back.add(12, script("push 'c'; getvar; push '_currentframe'; getmember; trace;"
                        "push 'e'; getvar; push '_currentframe'; getmember; trace; push 1; goto2 1"));
    back.show_frame().end();
    EXPECT_EQ(trace(back, 5), (Lines{"2", "1", "3", "1", "4", "1", "5", "1"}));
}

TEST(SwfTrace, ChildrenRunTheirFrameBeforeTheirParent) {
    SwfMovie m = stage_movie();
    m.add(39, sprite(2, {"push 'a 1'; trace", "push 'a 2'; trace"}));
    m.add(39, sprite(3, {"push 'b 1'; trace", "push 'b 2'; trace"}));
    m.add(26, place(Place{.depth = 1, .id = 2, .name = "a"}));
    m.add(26, place(Place{.depth = 2, .id = 3, .name = "b"}));
    m.add(12, script("push 'root 1'; trace"));
    m.show_frame();
    m.add(12, script("push 'root 2'; trace"));
    m.show_frame().end();
    EXPECT_EQ(trace(m, 3), (Lines{"root 1", "a 1", "b 1", "b 2", "a 2", "root 2", "b 1", "a 1", "root 1"}));
}

TEST(SwfTrace, ClipEventsAndHandlersRun) {
    // load once placed, enterFrame every frame after, unload when the
    // timeline takes the clip away; this is the clip.
    SwfMovie m = stage_movie(6);
    m.add(39, sprite(2, {"push 'child 1'; trace", ""}));
    m.add(26, with_events(place(Place{.depth = 1, .id = 2, .name = "c"}),
                          {{kLoad, "push 'load '; push 'this'; getvar; add2; trace"},
                           {kEnterFrame, "push 'enter '; push '_currentframe'; getvar; add2; trace"},
                           {kUnload, "push 'unload'; trace"},
                           {kMouseDown, "push 'down'; trace"}}));
    m.show_frame();
    m.show_frame();
    m.add(5, Bytes{1, 0, 1, 0});  // RemoveObject of depth 1
    m.show_frame();
    m.add(12, script("stop"));
    m.show_frame().end();
    EXPECT_EQ(trace(m, 5), (Lines{"child 1", "load _level0.c", "enter 2", "enter 1", "unload"}));
    // Every clip hears the pointer.
    auto movie = vlm_swf_runtime::load_movie(m.fws());
    ASSERT_TRUE(movie);
    vlm_swf_runtime::Player player(100, 100, *movie);
    player.take_traces();
    player.handle_mouse({vlm_swf_runtime::MouseEvent::Kind::Press, 90, 90, 0});
    EXPECT_EQ(player.take_traces(), Lines{"down"});

    // Handlers a script sets: onEnterFrame on a clip and on the root,
    // onLoad before the clip is shown, removed again with delete.
    SwfMovie h = stage_movie();
    h.add(39, sprite(2, {"push 'onEnterFrame'; func _ { push 'child enter'; trace }; setvar; "
                         "push 'onLoad'; func _ { push 'child load'; trace }; setvar",
                         "stop"}));
    h.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    h.add(12, script("push 'this'; getvar; push 'onEnterFrame'; func _ { push 'root enter '; push 'this'; getvar; "
                     "add2; trace }; setmember"));
    h.show_frame();
    h.add(12, script("push 'c'; getvar; push 'onEnterFrame'; delete; pop; stop"));
    h.show_frame().end();
    EXPECT_EQ(trace(h, 4), (Lines{"child load", "child enter", "root enter _level0", "root enter _level0",
                                  "root enter _level0"}));
}

TEST(SwfTrace, SpritesInsideButtonsPlay) {
    SwfMovie m = stage_movie();
    m.add(9, set_background_color(255, 255, 255));
    m.add(2, define_shape_rect(3, 0, 2000, 0, 2000, 0xFF0000FF));
    m.add(39, sprite(2, {"push 'inside 1'; trace", "push 'inside 2'; trace"}, {tag(26, place_object2(1, 3))}));
    m.add(34, vlm_theme::testing::bytecode::define_button2(4, {{.states = 1, .id = 2}, {.states = 8, .id = 3}}, {}));
    m.add(26, place(Place{.depth = 1, .id = 4}));
    m.show_frame().end();
    EXPECT_EQ(trace(m, 3), (Lines{"inside 1", "inside 2", "inside 1"}));
    // The sprite is drawn in the button's up state.
    auto movie = vlm_swf_runtime::load_movie(m.fws());
    ASSERT_TRUE(movie);
    vlm_swf_runtime::Player player(100, 100, *movie);
    player.render();
    const auto rgba = player.read_rgba();
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin() + (50 * 100 + 50) * 4, rgba.begin() + (50 * 100 + 50) * 4 + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}));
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
