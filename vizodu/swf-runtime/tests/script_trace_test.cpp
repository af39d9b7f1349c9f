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
#include "vizodu/swf-runtime/testing/viewport.h"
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
    // The checks here are EXPECT macros because ASSERT macros return without a value, which does
    // not compile in a function that returns lines. A failed setup is recorded and gives an empty
    // list, which also differs from any non-empty expectation of the caller.
    auto dir = vlm::TempDir::create("vlm-swf-trace");
    EXPECT_TRUE(dir);
    if (!dir) return {};
    const fs::path file = dir->path() / "movie.swf";
    const Bytes bytes = movie.fws();
    // The view carries an explicit size, since a movie holds zero bytes that would end a plain C
    // string early.
    EXPECT_TRUE(vlm::write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    const fs::path tool = fs::path(VLM_BINARY_DIR) / "bin" / "vlm_theme_dump";
    auto run = vlm::run_capture({tool.string(), "--trace", file.string(), std::to_string(frames)}, 60s);
    // An empty `run` means the tool could not be run to its end, and its error chain says why; a
    // bad exit status shows what the tool wrote to stderr. After a bad status the lines are still
    // split and returned, so the caller's comparison also shows how far the movie got.
    EXPECT_TRUE(run && run->status.success()) << (run ? run->err : run.error().chain());
    if (!run) return {};
    Lines lines;
    std::string line;
    // A line is stored when its newline arrives, so an empty line is kept as an empty string.
    // Output of "x,1,2,3", a newline and another newline gives two entries, the second empty,
    // which the case of the empty array relies on.
    for (char c : run->out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // Text after the last newline is not put in `lines`. Without this check a cut-off last line
    // would show up merely as a missing one.
    EXPECT_EQ(line, "") << "output ends without a newline";
    return lines;
}

// A movie whose root frames run these scripts, one a frame.
SwfMovie script_movie(const std::vector<std::string>& frames, uint8_t version = 8) {
    // Tag 12 (DoAction) must come before the ShowFrame that closes its frame, because a script tag
    // belongs to the frame still being built. The ShowFrame tags also fix how many frames the root
    // has before it loops.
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

// The cases fill this by position: name, scripts, expected lines, version, frames to play. A case
// that sets `run` therefore has to spell out `version` first, as in `8, 2`.
struct Case {
    const char* what;
    std::vector<std::string> frames;
    Lines expected;
    uint8_t version = 8;
    int run = 0;  // frames to play; 0: as many as the movie has
};

// Each case gets a movie and a tool process of its own, so variables and clips cannot leak from
// one to the next. A mismatch prints `what` and the remaining cases still run.
void check_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const int frames = c.run ? c.run : int(c.frames.size());
        EXPECT_EQ(trace(script_movie(c.frames, c.version), frames), c.expected) << c.what;
    }
}

Bytes script(std::string_view source) { return swf_asm::assemble(source); }

// A sprite whose frames run these scripts ("" for none).
Bytes sprite(uint16_t id, const std::vector<std::string>& frames, const std::vector<Bytes>& first_frame_tags = {}) {
    // `first_frame_tags` go in before the first script, so what they place belongs to frame 1. An
    // empty script writes a bare ShowFrame (tag 1), which keeps the number of ShowFrame tags equal
    // to the frame count given to `define_sprite`.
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
    std::vector<std::pair<uint32_t, Bytes>> code;
    for (const auto& [flags, source] : events) code.emplace_back(flags, script(source));
    return vlm_theme::testing::bytecode::with_clip_actions(std::move(place_body), code);
}

// These are single bits of the ClipEvent flags, so they can be combined with | when one script
// serves several events.
constexpr uint32_t kLoad = 0x01, kEnterFrame = 0x02, kUnload = 0x04, kMouseDown = 0x10;

// Returns a movie with no frames and no end tag. The caller adds its tags, closes each frame with
// `show_frame` and finishes with `end`.
SwfMovie stage_movie(uint8_t version = 8) {
    SwfMovie m;
    m.version = version;
    m.frame_size = stage(100, 100);
    return m;
}

// Assembly of common shapes: a variable read, and obj.method(args) or
// fn(args) with the arguments in order, each a push value or, after '@',
// the records that leave it on the stack.
std::string get(const std::string& name) { return "push '" + name + "'; getvar"; }
// A call pops the argument count first and then the first argument, so the arguments are pushed
// last to first and the count after them. {"2", "10"} gives "push 10; push 2; push 2", the last 2
// being the count. An empty string argument is written "''", quotes included, because the text
// goes into the assembly as it stands. No semicolon ends the result; callers add their own.
std::string args_pushed(const std::vector<std::string>& args) {
    std::string out;
    for (auto it = args.rbegin(); it != args.rend(); ++it) out += (*it)[0] == '@' ? it->substr(1) + "; " : "push " + *it + "; ";
    return out + "push " + std::to_string(args.size());
}
// callmethod takes the name from the top of the stack, then the object, the count and the
// arguments, hence this order. A call of join on `a` with '-' becomes "push '-'; push 1; push 'a';
// getvar; push 'join'; callmethod". `object` is itself assembly that leaves one value. The result
// stays on the stack, so the caller must trace, store or pop it.
std::string method(const std::string& object, const std::string& name, const std::vector<std::string>& args = {}) {
    return args_pushed(args) + "; " + object + "; push '" + name + "'; callmethod";
}
// Like `method` but with no object under the name: parseInt('ff', 16) becomes "push 16; push 'ff';
// push 2; push 'parseInt'; callfunc". It too leaves its result on the stack.
std::string fn(const std::string& name, const std::vector<std::string>& args = {}) {
    return args_pushed(args) + "; push '" + name + "'; callfunc";
}
// trace takes one value off the stack, so `code` must leave the value to print on top. Callers put
// the semicolon between two of these themselves.
std::string traced(const std::string& code) { return code + "; trace"; }

// The sum 0.1 + 0.2 is 0.30000000000000004 as a double, so the expected 0.3 shows the cut to 15
// digits. Operands are pushed left to right, so "push -1 0; divide" is -1 / 0. initarray pops the
// count and then the elements from the first on: "push 3 2 1 3" is the array 1,2,3 with 3 as its
// count, and pushing 'x' and 2 after it wraps both into x,1,2,3.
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

// The two numbers that close a case are the version and the frames to play. Two frames of a
// three-frame movie never reach 'c', and five frames of a two-frame movie loop back twice. The
// quit lets the script it stands in finish, so 'b' is still traced, but frame 3 does not run
// although ten frames were asked for.
TEST(SwfTrace, RunsTheFramesAskedOrUntilTheMovieQuits) {
    check_cases({
        {"every frame once, the first included", {"push 'a'; trace", "push 'b'; trace", "push 'c'; trace"},
         {"a", "b"}, 8, 2},
        {"the root loops", {"push 'a'; trace", "push 'b'; trace"}, {"a", "b", "a", "b", "a"}, 8, 5},
        {"fscommand quit ends the run after its frame",
         {"push 'a'; trace", "geturl 'FSCommand:quit' ''; push 'b'; trace", "push 'c'; trace"}, {"a", "b"}, 8, 10},
    });
}

// The conversion cases add 1 to tell a number from a text that looks the same: Number('12') + 1
// traces 13, String(12) + 1 traces 121. The isFinite call on 1 / 0 is written out by hand, with
// the quotient left on the stack as the argument and the count pushed after it.
TEST(SwfTrace, GlobalsAndBuiltInsGiveWhatFlashGives) {
    // This is assembly text, not a value, so each use reads the variable again when the movie
    // runs. In the Math case halves round upwards (2.5 to 3, -2.5 to -2), max without arguments is
    // -Infinity, and atan2(1, 1) times 4 must print the same digits as PI. The value of random
    // cannot be known, so it is stored in `r` and tested for 0 <= r < 1.
    const std::string math = get("Math");
    // The array calls share one array, so each result depends on those before it: 3,1,2 becomes
    // 3,1,2,5 by push, 1,2 after pop and shift, and 0,1,2 after unshift. swap is needed where the
    // array is built before its name, because setvar wants the name below the value. A plain sort
    // compares as text (1,10,9), while sort(16) compares numbers (1,9,10); the function returns y
    // - x and so sorts downwards.
    const std::string a = get("a");
    // The é takes two bytes in UTF-8, so counting bytes would give length 16 instead of 15 and put
    // the last 'o' at 6 instead of 5. Negative positions count from the end, and substring(9, 3)
    // swaps its bounds to give characters 3 to 8, "émon S".
    const std::string s = get("s");
    check_cases({
        {"NaN and Infinity", {traced(get("NaN")) + ";" + traced(get("Infinity")) + "; push 0; " + get("Infinity") +
                              "; subtract; trace"},
         {"NaN", "Infinity", "-Infinity"}},
        {"Math",
         {traced(method(math, "floor", {"2.7"})) + ";" + traced(method(math, "ceil", {"2.1"})) + ";" +
          traced(method(math, "round", {"2.5"})) + ";" + traced(method(math, "round", {"-2.5"})) + ";" +
          traced(method(math, "min", {"3", "1", "2"})) + ";" + traced(method(math, "max")) + ";" +
          traced(method(math, "abs", {"-4"})) + ";" + traced(method(math, "sqrt", {"16"})) + ";" +
          traced(method(math, "pow", {"2", "10"})) + ";" + traced(method(math, "atan2", {"1", "1"}) + "; push 4; multiply") +
          ";" + traced(math + "; push 'PI'; getmember") + ";" + traced(method(math, "cos", {"0"})) +
          "; push 'r'; " + method(math, "random") + "; setvar; " + get("r") + "; push 0; less2; not; " + get("r") +
          "; push 1; less2; and; trace"},
         {"2", "3", "3", "-2", "1", "-Infinity", "4", "4", "1024", "3.14159265358979", "3.14159265358979", "1", "true"}},
        {"Array length grows with an index written past its end",
         {"push 'a' 0; initarray; setvar; " + a + "; push '0' 'x'; setmember; " + traced(a + "; push 'length'; getmember") +
          "; " + a + "; push 4 'y'; setmember; " + traced(a + "; push 'length'; getmember") + "; " + traced(a) + "; " + a +
          "; push 'length' 2; setmember; " + traced(a)},
         {"1", "5", "x,,,,y", "x,"}},
        {"Array methods",
         {"push 2 1 3 3; initarray; push 'a'; swap; setvar; " + traced(method(a, "push", {"5"})) + "; " + traced(a) + ";" +
          traced(method(a, "pop")) + ";" + traced(method(a, "shift")) + ";" + traced(method(a, "unshift", {"0"})) + ";" +
          traced(method(a, "join", {"'-'"})) + ";" + traced(method(a, "slice", {"1"})) + ";" +
          traced(method(a, "splice", {"1", "1", "'x'", "'y'"})) + ";" + traced(a) + ";" + traced(method(a, "reverse")) + ";" +
          "push 8 7 2; initarray; push 9; swap; push 2; " + a + "; push 'concat'; callmethod; trace; " +
          "push 'n' 1 9 10 3; initarray; setvar; " + traced(method(get("n"), "sort")) + ";" +
          traced(method(get("n"), "sort", {"16"})) + ";" +
          "func _ x y { push 'y'; getvar; push 'x'; getvar; subtract; return }; push 1; " + get("n") +
          "; push 'sort'; callmethod; trace; " + traced(method(get("n"), "sort", {"18"}))},
         {"4", "3,1,2,5", "5", "3", "3", "0-1-2", "1,2", "1", "0,x,y,2", "2,y,x,0", "2,y,x,0,7,8,9", "1,10,9", "1,9,10",
          "10,9,1", "10,9,1"}},
        {"String methods count characters, not bytes",
         {"push 's' 'Pokémon Stadium'; setvar; " + traced(method(s, "substr", {"0", "4"})) + ";" +
          traced(s + "; push 'length'; getmember") + ";" + traced(method(s, "toUpperCase")) + ";" +
          traced(method(s, "charAt", {"3"})) + ";" + traced(method(s, "charCodeAt", {"3"})) + ";" +
          traced(method(s, "slice", {"-7"})) + ";" + traced(method(s, "substr", {"-7", "3"})) + ";" +
          traced(method(s, "lastIndexOf", {"'o'"})) + ";" + traced(method(s, "indexOf", {"'m'"})) + ";" +
          traced(method(s, "substring", {"9", "3"})) + ";" + traced(method(s, "slice", {"-7", "-4"})) + ";" +
          traced(method(get("String"), "fromCharCode", {"72", "233"})) + ";" +
          traced(method("push 'abc'", "concat", {"'d'", "1"})) + ";" +
          traced(method("push 'a,b,c'", "split", {"','"}) + "; push 'length'; getmember") + ";" +
          traced(method("push 'ÀÉ'", "toLowerCase")) + "; push 'Pokémon'; mbstrlength; trace"},
         {"Poké", "15", "POKÉMON STADIUM", "é", "233", "Stadium", "Sta", "5", "4", "émon S", "Sta", "Hé", "abcd1", "3",
          "àé", "7"}},
        {"Conversion functions",
         {traced(fn("Number", {"'12'"}) + "; push 1; add2") + ";" + traced(fn("Number", {"'0x1F'"})) + ";" +
          traced(fn("Number", {"'abc'"})) + ";" + traced(fn("String", {"12"}) + "; push 1; add2") + ";" +
          traced(fn("Boolean", {"1"})) + ";" + traced(fn("Boolean", {"''"})) + ";" + traced(fn("parseInt", {"'42px'"})) +
          ";" + traced(fn("parseInt", {"'ff'", "16"})) + ";" + traced(fn("parseInt", {"'0x10'"})) + ";" +
          traced(fn("parseInt", {"'z'"})) + ";" + traced(fn("parseFloat", {"'3.5e2x'"})) + ";" +
          traced(fn("parseFloat", {"'.5'"})) + ";" + traced(fn("isNaN", {"'abc'"})) + ";" + traced(fn("isNaN", {"5"})) +
          ";" + traced("push 1 0; divide; push 1; push 'isFinite'; callfunc") + ";" + traced(fn("isFinite", {"'12'"})) +
          ";" + traced(method("push 255", "toString", {"16"}))},
         {"13", "31", "NaN", "121", "true", "false", "42", "255", "16", "NaN", "350", "0.5", "true", "false", "false",
          "true", "ff"}},
    });
}

// setInterval on the player's clock: 25 frames a second, every 100 ms,
// cleared from its own third run; setTimeout once.
TEST(SwfTrace, IntervalsRunOnThePlayersClock) {
    // At 40 ms a frame the interval is due at 100, 200 and 300 ms and the timeout at 250 ms, which
    // puts "once" between run 2 and run 3. Twenty frames last well past 400 ms, so an interval
    // that was not cleared would show as "run 4".
    SwfMovie m = stage_movie();
    // The name 'id' is pushed before the call's arguments and waits under them until setvar pairs
    // it with the number setInterval returns. The function is pushed after the 100, which makes it
    // the first argument. Its body jumps to `keep` unless `n` is 3, and reads `id` when it runs,
    // by which time the variable is set. clearInterval's result is popped to leave the stack as it
    // was.
    m.add(12, script("push 'n' 0; setvar; push 'id' 100; func _ { push 'n'; " + get("n") + "; inc; setvar; " +
                     traced("push 'run '; " + get("n") + "; add2") + "; " + get("n") + "; push 3; equals2; not; if keep; " +
                     fn("clearInterval", {"@" + get("id")}) + "; pop; keep: }; push 2 'setInterval'; callfunc; setvar;" +
                     "push 250; func _ { push 'once'; trace }; push 2 'setTimeout'; callfunc; pop; push 'frame 1'; trace"));
    m.show_frame();
    // Stopping on frame 2 keeps the root from looping to frame 1, where the script would set `n`
    // to 0 again and start a second interval. The timers go on while the timeline stands still.
    m.add(12, script("stop"));
    m.show_frame().end();
    EXPECT_EQ(trace(m, 20), (Lines{"frame 1", "run 1", "run 2", "once", "run 3"}));
}

// In the closure case definelocal ties `n` to the call of `make`, so the count goes on after
// `make` has returned while the timeline's `n` stays undefined. In the super case the flag 0x10
// loads super into register 1 and the parameter sits in register 2. Calling super with an
// undefined method name runs the parent constructor, so new Sub(2) passes 4 to Base and the name
// reads "sub, base 4".
TEST(SwfTrace, FunctionsKeepTheirScope) {
    check_cases({
        {"a function made in a function counts in its closure",
         {"func make { push 'n' 0; definelocal; func _ name { push 'n'; " + get("n") + "; inc; setvar; " + get("n") +
          "; push ':'; add2; " + get("name") + "; add2; return }; return }; push 'f'; " + fn("make") + "; setvar; " +
          traced(fn("f", {"'Pac-Man'"})) + "; " + traced(fn("f", {"'Galaga'"})) + "; " + traced(get("n"))},
         {"1:Pac-Man", "2:Galaga", "undefined"}},
        {"call and apply give this",
         {"func show a { push 'this'; getvar; push 'w'; getmember; " + get("a") + "; add2; return }; " +
          "push 'o' 'w' 'W' 1; initobject; setvar; " + traced(method(get("show"), "call", {"@" + get("o"), "'!'"})) +
          "; push '?' 1; initarray; " + get("o") + "; push 2; " + get("show") + "; push 'apply'; callmethod; trace"},
         {"W!", "W?"}},
        {"prototypes: methods on Foo.prototype run for new Foo()",
         {"func Foo n { push 'this'; getvar; push 'n'; " + get("n") + "; setmember }; " + get("Foo") +
          "; push 'prototype'; getmember; push 'get'; func _ { push 'n='; push 'this'; getvar; push 'n'; getmember; add2; "
          "return }; setmember; push 'x' 3 1 'Foo'; new; setvar; " + traced(method(get("x"), "get")) + "; " +
          traced(get("x") + "; " + get("Foo") + "; instanceof") + "; " + traced("push 0; initobject; " + get("Foo") + "; instanceof")},
         {"n=3", "true", "false"}},
        {"an object's class gives it toString",
         {"func Foo { }; " + get("Foo") + "; push 'prototype'; getmember; push 'toString'; func _ { push 'a Foo'; return }; "
          "setmember; push 0 'Foo'; new; trace; push 0 'Foo'; new; push ' and '; add2; trace"},
         {"a Foo", "a Foo and "}},
        {"an ActionScript 2 class that extends another and calls super",
         {"func Base n { push 'this'; getvar; push 'n'; " + get("n") + "; setmember }; " +
          "func2 Sub 3 0x10 n:2 { push r2 2; multiply; push 1 r1 undef; callmethod; pop }; " + get("Sub") + "; " +
          get("Base") + "; extends; " + get("Base") +
          "; push 'prototype'; getmember; push 'name'; func _ { push 'base '; push 'this'; getvar; push 'n'; getmember; "
          "add2; return }; setmember; " + get("Sub") +
          "; push 'prototype'; getmember; push 'name'; func2 _ 2 0x10 { push 'sub, '; push 0 r1 'name'; callmethod; "
          "add2; return }; setmember; push 's' 2 1 'Sub'; new; setvar; " + traced(method(get("s"), "name")) + "; " +
          traced(get("s") + "; " + get("Base") + "; instanceof")},
         {"sub, base 4", "true"}},
    });
}

// _root, _parent, _global and _levelN as members and names, clips as
// texts and paths, and the root's own properties.
TEST(SwfTrace, ClipsAnswerTheirPathsAndMembers) {
    SwfMovie m = stage_movie();
    // This innermost clip ends up at _level0.a.b and traces its surroundings from there. _target
    // gives the slash form /a/b, while targetPath and the clip as text give the dotted form.
    m.add(39, sprite(3, {"push 'this'; getvar; trace; push 'this'; getvar; push '_parent'; getmember; trace;"
                         "push '_parent'; getvar; push '_parent'; getmember; trace; push 'this'; getvar; push '_root'; "
                         "getmember; trace; push 'this'; getvar; push '_target'; getmember; trace; " +
                         traced(fn("targetPath", {"@push 'this'; getvar"})) + "; push 'this'; getvar; push '_parent'; "
                         "getmember; push 'v'; getmember; trace; push 'g'; getvar; trace; push 'this'; getvar; push "
                         "'_global'; getmember; push 'g'; getmember; trace; push '_level0.a.b'; getvar; push '_name'; "
                         "getmember; trace; push 'this'; getvar; push '_level1'; getmember; trace; stop"}));
    m.add(39, sprite(2, {"stop"}, {tag(26, place(Place{.depth = 1, .id = 3, .name = "b"}))}));
    m.add(26, place(Place{.depth = 1, .id = 2, .name = "a"}));
    // On the first frame the root's script runs before those of the clips it places, so `a.v` and
    // the global `g` are set by the time the inner clip reads them. setprop names its property by
    // number, 0 being _x, and the value 2 is read back by name to show that both ways reach the
    // same property.
    m.add(12, script("push 'this'; getvar; trace; push 'a'; getvar; push 'v' 'in a'; setmember; push '_global'; getvar; "
                     "push 'g' 'global g'; setmember; push '_level0' 0 2; setprop; push '_root'; getvar; push '_alpha' "
                     "50; setmember; push '_root'; getvar; push '_x'; getmember; trace; push '_root'; getvar; push "
                     "'_alpha'; getmember; trace; stop"));
    m.show_frame().end();
    // The first three lines come from the root and the rest from the inner clip. Two frames are
    // played to show that nothing is traced a second time.
    EXPECT_EQ(trace(m, 2), (Lines{"_level0", "2", "50", "_level0.a.b", "_level0.a", "_level0", "_level0", "/a/b",
                                  "_level0.a.b", "in a", "global g", "global g", "b", "undefined"}));
}

// A goto to a label the timeline does not have is ignored; "path:frame"
// names the clip and its frame.
TEST(SwfTrace, GotoToAMissingLabelIsIgnoredAndPathsNameTheirClip) {
    SwfMovie m = stage_movie();
    m.add(39, sprite(2, {"push 'child 1'; trace", "push 'child 2'; trace", "push 'child 3'; trace"}));
    m.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    // With the operand 0, goto2 stops on the frame it goes to. Had the missing label been taken
    // for a frame, the root would stand still and 'root 2' would not follow on the next frame. The
    // same goes for the child: gotoAndStop to 'nowhere' must leave it playing.
    m.add(12, script("push 'missing'; goto2 0; gotolabel 'missing too'; push 'root 1'; trace;" +
                     method(get("c"), "gotoAndStop", {"'nowhere'"}) + "; pop"));
    m.show_frame();
    m.add(12, script("push 'root 2'; trace"));
    m.show_frame();
    // The slash names the root and the 2 its frame, so the root goes back to frame 2 and stops
    // there.
    m.add(12, script("push 'root 3'; trace; push '/:2'; goto2 0"));
    m.show_frame().end();
    // Frame 2's script runs within the same played frame as the goto, so 'root 2' directly follows
    // 'root 3'. After that the root stands still and the last two frames trace the child alone,
    // which loops on its own timeline.
    EXPECT_EQ(trace(m, 5), (Lines{"root 1", "child 1", "child 2", "root 2", "child 3", "root 3", "root 2", "child 1",
                                  "child 2"}));
}

TEST(SwfTrace, WithTryForInAndTheOlderComparisonsRunAsFlashRunsThem) {
    // A finally block runs before control leaves: "fin" is traced before the "r" that `f` returns,
    // and before the jump to `out`. A throw nobody catches ends its own script, yet the next
    // frame's script still runs. In the for..in case enumerate2 leaves a null under the names, so
    // the loop keeps each name in register 0 and stops when it meets the null.
    const std::string o = get("o");
    check_cases({
        {"with reads and writes the object's members, other names the timeline's",
         {"push 'o' 'x' 'in o' 1; initobject; setvar; push 'y' 'timeline y'; setvar; " + o +
          "; with { push 'x'; getvar; trace; push 'y'; getvar; trace; push 'x' 'changed'; setvar; push 'z' 'new'; setvar }; " +
          traced(o + "; push 'x'; getmember") + "; " + traced(get("z"))},
         {"in o", "timeline y", "changed", "new"}},
        {"try, catch and finally; a throw inside a function called in the try",
         {"try e { push 'boom'; throw; push 'not run'; trace } catch { push 'caught '; " + get("e") +
          "; add2; trace } finally { push 'finally'; trace }; func thrower { push 'from a function'; throw }; "
          "try r1 { " + fn("thrower") + "; pop } catch { push r1; trace }; push 'after'; trace"},
         {"caught boom", "finally", "from a function", "after"}},
        {"finally runs on the way out of a return, and a throw no catch takes ends the list",
         {"func f { try - { push 'r'; return } finally { push 'fin'; trace } }; " + traced(fn("f")) +
          "; try - { push 'uncaught'; throw } finally { push 'fin 2'; trace }; push 'not run'; trace",
          "push 'next frame'; trace"},
         {"fin", "r", "fin 2", "next frame"}},
        {"a branch out of a try block", {"try - { jump out; push 'skipped'; trace } finally { push 'fin'; trace }; out: push 'out'; trace"},
         {"fin", "out"}},
        {"for..in visits the members, the latest set first",
         {"push 'o' 0 'Object'; new; setvar; " + o + "; push 'first' 1; setmember; " + o + "; push 'second' 2; setmember; " +
          o + "; push 'third' 3; setmember; " + o +
          "; enumerate2; loop: storereg 0; push null; equals2; if done; push r0; trace; jump loop; done:"},
         {"third", "second", "first"}},
        {"ExternalInterface.call gives null",
         {traced(method(get("ExternalInterface"), "call", {"'gone'"})) + "; " +
          traced(method(get("flash.external.ExternalInterface"), "call", {"'gone'", "1"}))},
         {"null", "null"}},
        {"version 4 comparisons give 1 and 0",
         {"push '1' '2'; less; trace; push '2' '2'; equals; trace; push 'a' 'b'; strequals; trace; push '1'; not; trace; "
          "push '1' '0'; and; trace"},
         {"1", "1", "0", "0", "0"},
         4},
    });
}

// A ten-frame child placed on the first of three root frames, read on
// the third: it plays on across the root's loops, keeping its variables.
TEST(SwfTrace, ObjectsThatStayOnTheTimelineKeepTheirStateWhenItGoesBack) {
    SwfMovie m = stage_movie();
    // Ten frames are enough for the child not to wrap within the nine played, so its _currentframe
    // equals the number of frames it has lived.
    m.add(39, sprite(2, std::vector<std::string>(10, "")));
    m.add(39, sprite(3, {"push 'd frame 1'; trace"}));
    m.add(2, define_shape_rect(4, 0, 200, 0, 200));
    m.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    m.show_frame();
    // This clip is absent from frame 1, so the loop back removes it and frame 2 makes a new one.
    // That is why "d frame 1" returns in each loop while `c` just plays on.
    m.add(26, place(Place{.depth = 3, .id = 3, .name = "d"}));
    m.show_frame();
    // The script appends an x to `c.mark` on each pass. The first read is undefined, so the text
    // starts as "undefinedx" and grows by one x a loop; a clip made anew would trace "undefinedx"
    // each time.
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
    // The name and depth stay the same as on frame 1 while the character changes from 2 to 3, so a
    // difference from `c` can come from the character alone.
    back.add(26, place(Place{.depth = 2, .id = 3, .name = "e"}));
    back.add(12, script("push 'c'; getvar; push '_currentframe'; getmember; trace;"
                        "push 'e'; getvar; push '_currentframe'; getmember; trace; push 1; goto2 1"));
    back.show_frame().end();
    // The goto returns to frame 1 within the played frame, so each later step lands on frame 2
    // again, and five frames give four pairs. `c` counts up from 2 to 5, while `e` is new each
    // time and reads 1.
    EXPECT_EQ(trace(back, 5), (Lines{"2", "1", "3", "1", "4", "1", "5", "1"}));

    // A clip its script turns keeps turning across the loops: the
    // timeline's place no longer resets what a script moved.
    SwfMovie turning = stage_movie();
    turning.add(39, sprite(2, {""}));
    // The matrix is in twips, 20 to a pixel, so 2000 is the _x of 100 traced below. The handler
    // adds 10 degrees a frame, starting on the frame after the clip is placed.
    turning.add(26, with_events(place(Place{.depth = 1, .id = 2, .mat = Mat{1, 1, 2000, 2000}, .name = "r"}),
                                {{kEnterFrame, "push '_rotation'; push '_rotation'; getvar; push 10; add2; setvar"}}));
    turning.show_frame();
    turning.show_frame();
    // Rounding keeps small floating-point errors in the rotation out of the compared text.
    turning.add(12, script(traced(method(get("Math"), "round", {"@push 'r'; getvar; push '_rotation'; getmember"})) +
                           "; push 'r'; getvar; push '_x'; getmember; trace"));
    turning.show_frame().end();
    // The first reading comes after two enterFrame events, 20 degrees, and each loop of three
    // frames adds 30. A place that reset the clip would give 20 each time.
    EXPECT_EQ(trace(turning, 9), (Lines{"20", "100", "50", "100", "80", "100"}));
}

TEST(SwfTrace, ChildrenRunTheirFrameBeforeTheirParent) {
    // On the first frame the root runs first and the clips follow in the order they were placed.
    // From the second frame on the order turns round: `b`, then `a`, then the root. Both clips and
    // the root have two frames, so the third played frame repeats the first scripts in the new
    // order.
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
    // The body is two 16-bit numbers, low byte first, and the second is the depth.
    m.add(5, Bytes{1, 0, 1, 0});  // RemoveObject of depth 1
    m.show_frame();
    m.add(12, script("stop"));
    m.show_frame().end();
    // The clip's timeline has already moved when enterFrame runs, so the first event reads frame
    // 2. On the third frame the clip is back on frame 1 and still hears enterFrame before it is
    // unloaded, but its frame script does not run again, so there is no second "child 1". The
    // press handler stays silent because the tool sends no pointer events here.
    EXPECT_EQ(trace(m, 5), (Lines{"child 1", "load _level0.c", "enter 2", "enter 1", "unload"}));
    // Every clip hears the pointer.
    auto movie = vlm_swf_runtime::load_movie(m.fws());
    ASSERT_TRUE(movie);
    vlm_swf_runtime::Player player(100, 100, *movie);
    // Starting the player already runs the first frame. Taking its lines here empties the list, so
    // the check below sees nothing but what the press causes.
    player.take_traces();
    // The clip draws nothing, so no shape of its own lies under the pointer at 90, 90, and the
    // handler must run all the same.
    player.handle_mouse({vlm_swf_runtime::MouseEvent::Kind::Press, 90, 90, 0});
    EXPECT_EQ(player.take_traces(), Lines{"down"});

    // Handlers a script sets: onEnterFrame on a clip and on the root,
    // onLoad before the clip is shown, removed again with delete.
    SwfMovie h = stage_movie();
    // These handlers are plain variables that the clip's own first frame sets on its timeline.
    h.add(39, sprite(2, {"push 'onEnterFrame'; func _ { push 'child enter'; trace }; setvar; "
                         "push 'onLoad'; func _ { push 'child load'; trace }; setvar",
                         "stop"}));
    h.add(26, place(Place{.depth = 1, .id = 2, .name = "c"}));
    h.add(12, script("push 'this'; getvar; push 'onEnterFrame'; func _ { push 'root enter '; push 'this'; getvar; "
                     "add2; trace }; setmember"));
    h.show_frame();
    // The delete runs after that frame's enterFrame handlers, so the child is heard once, on frame
    // 2, and the root on frames 2, 3 and 4. delete leaves a result on the stack, which pop
    // removes.
    h.add(12, script("push 'c'; getvar; push 'onEnterFrame'; delete; pop; stop"));
    h.show_frame().end();
    EXPECT_EQ(trace(h, 4), (Lines{"child load", "child enter", "root enter _level0", "root enter _level0",
                                  "root enter _level0"}));
}

TEST(SwfTrace, SpritesInsideButtonsPlay) {
    SwfMovie m = stage_movie();
    m.add(9, set_background_color(255, 255, 255));
    // 2000 twips are 100 pixels, so the red square covers the whole stage. The white background
    // makes it certain that a red pixel comes from the shape.
    m.add(2, define_shape_rect(3, 0, 2000, 0, 2000, 0xFF0000FF));
    m.add(39, sprite(2, {"push 'inside 1'; trace", "push 'inside 2'; trace"}, {tag(26, place_object2(1, 3))}));
    // States are bits: 1 is up and 8 is the hit area, which is not drawn. Red can therefore reach
    // the picture solely through the sprite in the up state.
    m.add(34, vlm_theme::testing::bytecode::define_button2(4, {{.states = 1, .id = 2}, {.states = 8, .id = 3}}, {}));
    m.add(26, place(Place{.depth = 1, .id = 4}));
    m.show_frame().end();
    // The root has a single frame, so the lines from the second and third frame show the sprite
    // advancing and looping on its own inside the button.
    EXPECT_EQ(trace(m, 3), (Lines{"inside 1", "inside 2", "inside 1"}));
    // The sprite is drawn in the button's up state.
    auto movie = vlm_swf_runtime::load_movie(m.fws());
    ASSERT_TRUE(movie);
    vlm_swf_runtime::Player player(100, 100, *movie);
    player.render();
    // The pixels are kept in a variable because both iterators below must come from the same
    // buffer. The pixel at x 50, y 50 starts at byte (50 * 100 + 50) * 4 = 20200, with four bytes
    // for red, green, blue and alpha.
    const auto rgba = vlm_swf_runtime::testing::viewport_rgba(player);
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin() + (50 * 100 + 50) * 4, rgba.begin() + (50 * 100 + 50) * 4 + 4)),
              (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST(SwfTrace, TheToolRefusesWhatItCannotPlay) {
    auto dir = vlm::TempDir::create("vlm-swf-trace");
    ASSERT_TRUE(dir);
    // The tool is run directly here because `trace` counts a bad exit status as a failure and does
    // not hand back the status or the error text.
    const fs::path tool = fs::path(VLM_BINARY_DIR) / "bin" / "vlm_theme_dump";
    const fs::path junk = dir->path() / "junk.swf";
    // The file ends right after the three signature letters, so it looks like a movie but has no
    // header to read.
    ASSERT_TRUE(vlm::write_file_atomic(junk, "FWS"));
    auto run = vlm::run_capture({tool.string(), "--trace", junk.string(), "3"}, 60s);
    ASSERT_TRUE(run);
    // Status 1 stands for a movie that cannot be loaded, 2 for a bad argument. ASSERT_TRUE(run)
    // above covers just whether the process could be run, not how it ended.
    EXPECT_EQ(run->status.code, 1);
    EXPECT_NE(run->err.find("Error: "), std::string::npos) << run->err;
    // The file is still the broken one, so status 2 with the message about FRAMES also shows that
    // the frame count is refused before the movie's own error is reported.
    run = vlm::run_capture({tool.string(), "--trace", junk.string(), "many"}, 60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status.code, 2);
    EXPECT_NE(run->err.find("FRAMES is not a number of frames: many"), std::string::npos) << run->err;
}

}  // namespace
