// Replays generated movies and their damaged forms (every cut, flipped
// bytes) through the fuzz iteration, and keeps the movies as the fuzzer's
// seeds in the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vizodu/swf-runtime/fuzz/swf_fuzz_body.h"
#include "vizodu/swf-runtime/tests/swf_asm.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/swf_actions.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace vlm_theme::testing;
using namespace swf_fixtures;

// One movie with a bit of everything the runtime reads.
SwfMovie everything() {
    // Character ids tie the tags together: bitmap 5 fills shape 2, font 4 serves text 6, shape 1
    // is what sprite 7 places. Definitions stand before the tags that place them.
    SwfMovie m;
    m.frame_size = stage(64, 48);
    m.add(9, set_background_color(10, 20, 30));
    m.add(36, lossless(5, 5, 2, 2, Bytes{255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255}));
    m.add(32, shape(1, 3, gradient(0x12, 600, {{0, 0xFF0000FF}, {255, 0x00FF0080}}, true), 0, 0, 600, 600));
    m.add(2, shape(2, 1, bitmap_fill(0x42, 5, 100), 0, 0, 900, 900));
    m.add(46, morph1(3, 0, 0, 300, 300, 200, 0xFF0000FF, 0x0000FFFF));
    m.add(10, font1(4));
    m.add(11, text1(6, 4, 0x00FF00, 0, 300, 200, 3, 220));
    // The sprite has two frames with its own script in the second, so a nested timeline runs its
    // actions beside the root's.
    Bytes inner;
    append(inner, tag(26, place_object2(1, 1)));
    append(inner, tag(1, {}));
    append(inner, tag(12, actions({act(0x07)})));
    append(inner, tag(1, {}));
    m.add(39, define_sprite(7, 2, inner));
    // Shape 2 is a clip layer reaching to depth 3, so it masks the sprite at depth 2 and leaves
    // the morph at depth 4 and the text at depth 5 alone.
    m.add(26, place(Place{.depth = 1, .id = 2, .clip_depth = 3}));
    m.add(26, place(Place{.depth = 2, .id = 7, .mat = Mat{2, 2, 100, 100}, .name = "s"}));
    m.add(26, place(Place{.depth = 4, .id = 3, .ratio = 100}));
    m.add(26, place(Place{.depth = 5, .id = 6, .cx = std::array<int16_t, 8>{128, 256, 256, 256, 10, 0, 0, 0}}));
    m.add(43, text_z("a"));
    m.show_frame();
    // Both gotos lead back to the first frame: GotoFrame2 by the number 1, counted from one, then
    // GotoLabel by the label "a" set there.
    m.add(12, actions({act(0x96, Bytes{7, 1, 0, 0, 0}), act(0x9F, Bytes{1}), act(0x8C, text_z("a"))}));
    m.show_frame().end();
    return m;
}

// A sprite that places itself, and a stage far too large.
SwfMovie recursive() {
    // Sprite 7 is the content of its own depth 1, so building it would never end without a limit
    // on nesting.
    Bytes inner;
    append(inner, tag(26, place_object2(1, 7, 10, 10)));
    append(inner, tag(1, {}));
    SwfMovie m;
    // 0x3FFFFFFF twips are about 53.7 million pixels a side, so memory must not be sized from the
    // stage.
    m.frame_size = rect(0, 0x3FFFFFFF, 0, 0x3FFFFFFF);
    m.add(39, define_sprite(7, 1, inner));
    m.add(26, place_object2(1, 7));
    m.show_frame().end();
    return m;
}

// The script records of theme movies: clip events, closures, classes,
// with, try, for..in, intervals, built-ins, a sprite in a button.
SwfMovie scripted() {
    SwfMovie m;
    m.version = 8;
    m.frame_size = stage(64, 48);
    m.add(2, shape(1, 1, solid(0xFF0000FF, false), 0, 0, 400, 400));
    Bytes inner;
    append(inner, tag(26, place_object2(1, 1)));
    // The sprite gives itself an onEnterFrame function that reads _rotation, adds 5 and writes it
    // back.
    append(inner, tag(12, swf_asm::assemble("push 'onEnterFrame'; func _ { push '_rotation'; push '_rotation'; getvar; "
                                            "push 5; add2; setvar }; setvar")));
    append(inner, tag(1, {}));
    append(inner, tag(1, {}));
    m.add(39, define_sprite(2, 2, inner));
    // The button's one record shows sprite 2, which has frames and a script, so the button has to
    // keep a nested timeline.
    m.add(34, vlm_theme::testing::bytecode::define_button2(3, {{.states = 9, .id = 2}}, {{0x08, swf_asm::assemble("push 'c'; trace")}}));
    m.add(26, vlm_theme::testing::bytecode::with_clip_actions(place(Place{.depth = 1, .id = 2, .name = "c"}),
                                                             {{0x17, swf_asm::assemble("push 'this'; getvar; trace")}}));
    m.add(26, place(Place{.depth = 2, .id = 3}));
    // Arguments are pushed last first, then their count and the name: 4 0 2 'Pokémon' 'substr' is
    // substr(0, 4). Its result ends after é, two bytes in UTF-8, so cutting at four bytes would
    // split that letter. The function returned by make goes on using n after make has returned,
    // and the enumeration loop ends at the null that marks its last name.
    m.add(12, swf_asm::assemble(
                  "func make { push 'n' 0; definelocal; func _ { push 'n'; push 'n'; getvar; inc; setvar; push 'n'; "
                  "getvar; return }; return }; push 'f' 0 'make'; callfunc; setvar; push 0 'f'; callfunc; trace;"
                  "func Base { push 'this'; getvar; push 'v' 1; setmember }; func2 Sub 3 0x10 { push 0 r1 undef; "
                  "callmethod; pop }; push 'Sub'; getvar; push 'Base'; getvar; extends; push 's' 0 'Sub'; new; setvar;"
                  "push 's'; getvar; with { push 'v'; getvar; trace }; try e { push 'x'; throw } catch { push 'e'; "
                  "getvar; trace } finally { push 'f'; trace }; push 's'; getvar; enumerate2; loop: storereg 0; push "
                  "null; equals2; if done; push r0; trace; jump loop; done: push 4 0 2 'Pokémon' 'substr'; "
                  "callmethod; trace; push 2.5 1 'Math'; getvar; push 'round'; callmethod; trace; push 50; "
                  "func _ { push 'tick'; trace }; push 2 'setInterval'; callfunc; pop; push 3 2 1 3; initarray; push 0; "
                  "swap; push 'sort'; callmethod; trace; push '/:1'; goto2 1"));
    m.show_frame();
    // The first goto names a label that does not exist; the second goes to frame 1 and plays, so
    // the script of frame 1 runs again.
    m.add(12, swf_asm::assemble("push 'missing'; goto2 0; push 1; goto2 1"));
    m.show_frame().end();
    return m;
}

TEST(SwfFuzzCorpus, GeneratedMoviesAndTheirDamagedFormsNeverBreakTheRuntime) {
    const auto seeds = std::filesystem::path(VLM_BINARY_DIR) / "swf_fuzz_seeds";
    std::filesystem::create_directories(seeds);
    std::vector<Bytes> movies;
    // Five movies in three containers give fifteen files, seed0.swf to seed14.swf.
    for (const SwfMovie& m : {everything(), recursive(), vlm_theme::testing::bytecode::selection_movie({.colours = {{"Galaxy Raiders", 0x00FFFFFF}}}),
                              vlm_theme::testing::bytecode::button_movie({}), scripted()}) {
        movies.push_back(m.fws());
        movies.push_back(m.cws());
        movies.push_back(m.zws());
    }
    int n = 0;
    for (const Bytes& file : movies) {
        std::ofstream(seeds / ("seed" + std::to_string(n++) + ".swf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        // The cut stays below the file's size, so these inputs are strict prefixes, starting with
        // the empty one. Plain movies are cut at each byte, compressed ones at every seventh: 0,
        // 7, 14 and so on.
        for (size_t cut = 0; cut < file.size(); cut += file[0] == 'F' ? 1 : 7)
            vlm_swf_runtime::fuzz::one_input(std::span(file.data(), cut));
        if (file[0] != 'F') continue;
        // Every byte of the plain movie flipped, one at a time.
        Bytes damaged = file;
        // The first eight bytes (signature, version, length) stay whole, so the damaged file is
        // still taken for a plain movie.
        for (size_t i = 8; i < damaged.size(); ++i) {
            // 0xFF inverts the whole byte and 0x80 just its top bit: 0x3F becomes 0xC0, then 0xBF.
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x80)}) {
                damaged[i] ^= x;
                vlm_swf_runtime::fuzz::one_input(damaged);
                // The same XOR again restores the byte, so no input differs from the movie in more
                // than one place.
                damaged[i] ^= x;
            }
        }
    }
    // Results are not compared; the test holds when the loops end without a crash.
    SUCCEED();
}

}  // namespace
