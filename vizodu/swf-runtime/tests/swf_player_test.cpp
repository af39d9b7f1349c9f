// The theme's SWF player: loading and the background patch, frame
// readback with pitch, timing and chroma key, sizes, events.
#include "vizodu/swf-runtime/swf_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "vizodu/theme/swf.h"
#include "vizodu/swf-runtime/testing/player_probe.h"
#include "vizodu/swf-runtime/testing/swf_player_probe.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace {

using namespace vlm_theme::testing;
using vlm_swf_runtime::SwfPlayer;
using vlm_swf_runtime::SwfPlayerParams;
using vlm_swf_runtime::SwfPlayerProbe;

const std::array<uint8_t, 3> kKey{1, 2, 3};

// A 100 x 100 stage on white: a red square top-left, a (1,2,4) square
// bottom-left, a key-coloured square bottom-right.
SwfMovie art_movie(bool with_background = true, uint16_t rate = 24 << 8) {
    SwfMovie m;
    m.frame_size = stage(100, 100);
    m.frame_rate = rate;
    if (with_background) m.add(9, set_background_color(255, 255, 255));
    m.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    m.add(2, define_shape_rect(2, 0, 1000, 1000, 2000, 0x010204FF));
    m.add(2, define_shape_rect(3, 1000, 2000, 1000, 2000, 0x010203FF));
    m.add(26, place_object2(1, 1));
    m.add(26, place_object2(2, 2));
    m.add(26, place_object2(3, 3));
    m.show_frame().end();
    return m;
}

class SwfPlayerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& name, const Bytes& data) {
        const auto p = dir.path() / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }
    std::unique_ptr<SwfPlayer> make(uint32_t w, uint32_t h, bool keyed) {
        SwfPlayerParams params;
        if (keyed) params.chroma_key = kKey;
        params.width = w;
        params.height = h;
        auto p = SwfPlayer::create(params);
        EXPECT_TRUE(p);
        return std::move(*p);
    }
    vlm::TempDir dir = *vlm::TempDir::create();
};

// Lets the worker finish the frame it is drawing.
void settle(SwfPlayer& p) { SwfPlayerProbe::runtime_player(p); }

const uint8_t* px(const vlm_swf_runtime::SwfFrame& f, uint32_t x, uint32_t y) {
    return f.rgba.data() + (size_t(y) * f.width + x) * 4;
}

TEST_F(SwfPlayerTest, KeyedArtworkInEveryContainerHasATransparentStage) {
    const SwfMovie m = art_movie();
    for (const Bytes& file : {m.fws(), m.cws(), m.zws()}) {
        SCOPED_TRACE(char(file[0]));
        auto player = make(100, 100, true);
        ASSERT_TRUE(player->load(write("art.swf", file)));
        EXPECT_EQ(SwfPlayerProbe::load_state(*player), 0);
        settle(*player);
        auto frame = player->readback(1.0 / 24);
        ASSERT_TRUE(frame && *frame);
        const auto& f = **frame;
        EXPECT_EQ(f.rgba.size(), 100u * 100 * 4);
        EXPECT_EQ(px(f, 75, 25)[3], 0);     // stage background
        EXPECT_EQ(px(f, 75, 75)[3], 0);     // key colour in the artwork itself
        EXPECT_EQ(px(f, 25, 75)[3], 255);   // (1,2,4) stays opaque
        EXPECT_EQ(px(f, 25, 25)[0], 255);
        EXPECT_EQ(px(f, 25, 25)[3], 255);
    }
    // Without a key the stage keeps its own colour.
    auto plain = make(100, 100, false);
    ASSERT_TRUE(plain->load(write("bg.swf", m.fws())));
    settle(*plain);
    auto frame = plain->readback(0.05);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(px(**frame, 75, 25)[0], 255);
    EXPECT_EQ(px(**frame, 75, 75)[3], 255);
}

TEST(SwfPlayerPatch, BackgroundPatchCases) {
    const SwfMovie m = art_movie();
    // CWS, SetBackgroundColor first: patched and recompressed, length 8 + body.
    const Bytes cws = m.cws();
    const Bytes patched = vlm_swf_runtime::patch_swf_background(cws, kKey);
    ASSERT_EQ(patched[0], 'C');
    auto body = vlm_theme::swf::read_body(patched);
    ASSERT_TRUE(body);
    EXPECT_EQ(vlm_theme::swf::u32le(patched.data() + 4), 8 + body->bytes.size());
    const size_t first = *vlm_theme::swf::first_tag_offset(body->bytes);
    EXPECT_EQ(body->bytes[first + 2], 1);
    EXPECT_EQ(body->bytes[first + 3], 2);
    EXPECT_EQ(body->bytes[first + 4], 3);
    // Unchanged: no SetBackgroundColor, ZWS, header only, short, unknown,
    // a negative long tag length.
    SwfMovie negative;
    negative.raw(tag_header(2, 0xFFFFFFF0u, true));
    negative.add(9, set_background_color(9, 9, 9));
    negative.end();
    Bytes header_only = m.fws();
    header_only.resize(8);
    const std::vector<std::pair<std::string, Bytes>> unchanged = {
        {"no background", art_movie(false).fws()},
        {"zws", m.zws()},
        {"header only", header_only},
        {"short", Bytes{'F', 'W', 'S', 10}},
        {"unknown", Bytes{'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6, 7}},
        {"negative length", negative.fws()},
    };
    for (const auto& [name, data] : unchanged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vlm_swf_runtime::patch_swf_background(data, kKey), data);
    }
    // FWS: the colour is replaced in place.
    const Bytes fws = m.fws();
    const Bytes pf = vlm_swf_runtime::patch_swf_background(fws, kKey);
    ASSERT_EQ(pf.size(), fws.size());
    EXPECT_NE(pf, fws);
}

TEST_F(SwfPlayerTest, ReadbackTimingPitchAndSizes) {
    // Frame clock: 1/24 s at dt 0.016 gives a frame on the third call.
    auto player = make(100, 60, false);
    EXPECT_EQ(SwfPlayerProbe::padded_row_bytes(*player), 512u);
    EXPECT_FALSE(*player->readback(1.0));  // no movie: no frame
    ASSERT_TRUE(player->load(write("a.swf", art_movie().fws())));
    settle(*player);
    EXPECT_FALSE(*player->readback(0.016));
    EXPECT_FALSE(*player->readback(0.016));
    auto f = player->readback(0.016);
    ASSERT_TRUE(*f);
    EXPECT_NEAR(SwfPlayerProbe::time_acc(*player), 0.048 - 1.0 / 24, 1e-9);
    EXPECT_EQ((*f)->rgba.size(), 100u * 60 * 4);
    // A second of time runs three frames and keeps the rest.
    settle(*player);
    ASSERT_TRUE(*player->readback(1.0));
    EXPECT_NEAR(SwfPlayerProbe::time_acc(*player), 1.0 + 0.048 - 4.0 / 24, 1e-9);
    // Frame rates: 0 steps at 24, 30.0 at 1/30.
    for (auto [rate, interval] : {std::pair{0, 1.0 / 24}, std::pair{0x1E00, 1.0 / 30}}) {
        ASSERT_TRUE(player->load(write("r.swf", art_movie(true, uint16_t(rate)).fws())));
        EXPECT_DOUBLE_EQ(SwfPlayerProbe::frame_interval(*player), interval);
    }
    // Pitch table.
    for (auto [w, pitch] : {std::pair{100u, 512u}, std::pair{64u, 256u}, std::pair{1024u, 4096u}})
        EXPECT_EQ(vlm_swf_runtime::padded_row_bytes_for(w), pitch);
    // A larger size before the next load: zero frames of the new size.
    player->set_dimensions(400, 300);
    settle(*player);
    auto z = player->readback(0.1);
    ASSERT_TRUE(*z);
    EXPECT_EQ((*z)->width, 400u);
    EXPECT_EQ((*z)->rgba.size(), 480000u);
    EXPECT_TRUE(std::all_of((*z)->rgba.begin(), (*z)->rgba.end(), [](uint8_t b) { return b == 0; }));
    ASSERT_TRUE(player->load(write("b.swf", art_movie().fws())));
    EXPECT_EQ(SwfPlayerProbe::padded_row_bytes(*player), 1600u + 192u);
    // Sizes: 0 becomes 1, beyond 4096 is clamped.
    auto tiny = make(0, 0, false);
    EXPECT_EQ(SwfPlayerProbe::dimensions(*tiny), (std::pair<uint32_t, uint32_t>{1, 1}));
    tiny->set_dimensions(100000, 5000);
    EXPECT_EQ(SwfPlayerProbe::dimensions(*tiny), (std::pair<uint32_t, uint32_t>{4096, 4096}));
}

TEST_F(SwfPlayerTest, NotASwfLeavesAnEmptyPlayerAndEventsAlwaysSucceed) {
    auto player = make(64, 48, true);
    ASSERT_TRUE(player->load(write("a.swf", art_movie().fws())));
    auto st = player->load(write("text.swf", Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_FALSE(st);
    EXPECT_EQ(SwfPlayerProbe::load_state(*player), 2);
    EXPECT_FALSE(*player->readback(1.0));
    EXPECT_FALSE(player->load(dir.path() / "missing.swf"));
    // Events go to the runtime and never fail, movie or not.
    using namespace vlm_swf_runtime;
    for (SwfPlayerEvent e : {SwfPlayerEvent{SelectionChanged{""}}, SwfPlayerEvent{SystemChanged{"MAME"}},
                             SwfPlayerEvent{MouseMove{1, 2}}, SwfPlayerEvent{MouseClick{10.5f, 20.25f}}})
        EXPECT_TRUE(player->send_event(e));
    // What reached the runtime: the two calls with their one argument, the
    // move, then the click's press and release at exactly its position.
    using Kind = MouseEvent::Kind;
    EXPECT_EQ(PlayerProbe::recent_external_calls(SwfPlayerProbe::runtime_player(*player)),
              (std::vector<ExternalCall>{{"selectionChanged", {""}}, {"systemChanged", {"MAME"}}}));
    EXPECT_EQ(PlayerProbe::recent_mouse_events(SwfPlayerProbe::runtime_player(*player)),
              (std::vector<MouseEvent>{{Kind::Move, 1, 2, 0}, {Kind::Press, 10.5, 20.25, 0}, {Kind::Release, 10.5, 20.25, 0}}));
    // Players share a context by reference.
    auto ctx = player->shared_context();
    ASSERT_TRUE(ctx);
    auto second = SwfPlayer::create_from_desc(*ctx, SwfPlayerParams{std::nullopt, 10, 10});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->shared_context()->get(), ctx->get());
}

// Red, green and blue over the whole 100 x 100 stage, one a frame; the
// root loops.
SwfMovie rgb_frames() {
    SwfMovie m;
    m.frame_size = stage(100, 100);
    m.frame_rate = 24 << 8;
    const uint32_t colours[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF};
    for (uint16_t i = 0; i < 3; ++i) {
        m.add(2, define_shape_rect(uint16_t(i + 1), 0, 2000, 0, 2000, colours[i]));
        if (i > 0) m.add(28, Bytes{1, 0});
        m.add(26, place_object2(1, uint16_t(i + 1)));
        m.show_frame();
    }
    m.end();
    return m;
}

TEST_F(SwfPlayerTest, WorkerFramesComeInMovieOrderAndLoadsStartAfresh) {
    auto player = make(50, 50, false);
    ASSERT_TRUE(player->load(write("rgb.swf", rgb_frames().fws())));
    // Each due call gets the frame the worker finished last, starting with
    // the first frame the load asked for.
    auto colour = [](const vlm_swf_runtime::SwfFrame& f) {
        const uint8_t* p = px(f, 25, 25);
        return p[0] == 255 ? 'r' : p[1] == 255 ? 'g' : p[2] == 255 ? 'b' : '?';
    };
    std::string seen;
    for (int i = 0; i < 7; ++i) {
        settle(*player);
        EXPECT_FALSE(*player->readback(0.02));  // not due yet
        auto f = player->readback(1.0 / 24 - 0.02 + 1e-9);
        ASSERT_TRUE(f && *f);
        EXPECT_EQ((*f)->width, 50u);
        seen += colour(**f);
    }
    EXPECT_EQ(seen, "rgbrgbr");
    // Events wait for the worker's hold of the runtime player, never fail.
    EXPECT_TRUE(player->send_event(vlm_swf_runtime::MouseClick{5, 5}));
    // A new movie's first frame is its own, not a leftover of the old one.
    ASSERT_TRUE(player->load(write("art.swf", art_movie().fws())));
    settle(*player);
    auto f = player->readback(1.0 / 24);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ(px(**f, 10, 10)[0], 255);
    EXPECT_EQ(px(**f, 40, 10)[1], 255);  // white stage, not green
}

TEST_F(SwfPlayerTest, DiagnosticsLinesAreAppended) {
    const auto file = dir.path() / "vlm_swf_diag.txt";
    vlm_swf_runtime::write_swf_diag(file, "one");
    vlm_swf_runtime::write_swf_diag(file, "two");
    vlm_swf_runtime::write_swf_diag(dir.path() / "no" / "such" / "file.txt", "lost");
    std::ifstream in(file);
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    EXPECT_TRUE(a.starts_with("[") && a.ends_with("] one")) << a;
    EXPECT_NE(a.find("ms][ThreadId("), std::string::npos);
    EXPECT_TRUE(b.ends_with("] two"));
}

TEST_F(SwfPlayerTest, AMovieOverItsWorkBudgetIsDroppedWithOneWarningAndReadbackNeverWaits) {
    vlm::log::ScopedCapture capture(vlm::log::Level::Warn);
    auto player = make(320, 240, true);
    const auto path = write("heavy.swf", swf_fixtures::heavy_movie(20000, 4000).cws());
    ASSERT_TRUE(player->load(path));
    std::optional<vlm_swf_runtime::SwfFrame> last;
    // A readback that waited for the worker would last the rest of its
    // heavy frame (tens of milliseconds) nearly every time; one that never
    // waits is over at once, unless a busy machine holds this thread off
    // the processor now and then: the typical one tells them apart.
    std::vector<std::chrono::steady_clock::duration> readbacks;
    vlm::testing::wait_until(
        [&] {
            if (SwfPlayerProbe::load_state(*player) != 0) return true;
            const auto t0 = std::chrono::steady_clock::now();
            auto f = player->readback(1.0 / 24);
            readbacks.push_back(std::chrono::steady_clock::now() - t0);
            if (f && *f) last = std::move(**f);
            return false;
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(5));
    EXPECT_EQ(SwfPlayerProbe::load_state(*player), 2);
    ASSERT_FALSE(readbacks.empty());
    std::nth_element(readbacks.begin(), readbacks.begin() + readbacks.size() / 2, readbacks.end());
    EXPECT_LT(readbacks[readbacks.size() / 2], std::chrono::milliseconds(20)) << readbacks.size() << " readbacks";
    // Its slot is cleared, and then nothing more comes.
    ASSERT_TRUE(last);
    EXPECT_TRUE(std::all_of(last->rgba.begin(), last->rgba.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(*player->readback(1.0));
    int warnings = 0;
    for (const auto& e : capture.sink().events())
        if (e.message.find("work budget") != std::string::npos) {
            ++warnings;
            EXPECT_TRUE(std::any_of(e.fields.begin(), e.fields.end(), [&](const vlm::log::Field& f) {
                return f.name == "path" && f.value == path.string();
            }));
        }
    EXPECT_EQ(warnings, 1);
}

TEST_F(SwfPlayerTest, OneLineNamesWhatTheMovieHoldsThatIsNotPlayed) {
    struct Case {
        std::string name;
        std::vector<std::pair<uint16_t, Bytes>> tags;
        std::string said;  // empty: no line
    };
    const std::vector<Case> cases = {
        {"nothing unplayed", {}, ""},
        {"edit text, sounds, video and ActionScript 3",
         {{37, Bytes{9, 0, 0, 0}}, {14, Bytes{8, 0, 0}}, {15, Bytes{8, 0, 0}}, {60, Bytes{7, 0, 1, 0}},
          {82, Bytes{0, 0, 0, 0, 0}}},
         "edit text, sound, video, ActionScript 3"},
        // Scripts and clip events the player runs, and a duplicateMovieClip
        // (CloneSprite) it does not.
        {"scripts it runs", {{12, Bytes{0x96, 2, 0, 2, 3, 0x94, 2, 0, 0, 0, 0x55, 0x2A, 0x54, 0}}}, ""},
        {"scripts it does not run", {{12, Bytes{0x96, 2, 0, 2, 3, 0x24, 0}}}, "script actions the player does not run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each movie is reported once: one file each.
        const std::string file = "m" + std::to_string(&c - cases.data()) + ".swf";
        SwfMovie with;
        with.frame_size = stage(100, 100);
        for (const auto& [code, body] : c.tags) with.add(code, body);
        with.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
        with.add(26, place_object2(1, 1));
        with.show_frame().end();
        vlm::log::ScopedCapture capture;
        auto player = make(50, 50, false);
        ASSERT_TRUE(player->load(write(file, with.fws())));
        std::vector<std::string> lines;
        for (const auto& e : capture.sink().events())
            if (e.message.find("does not play") != std::string::npos)
                for (const auto& f : e.fields)
                    if (f.name == "not_played") lines.push_back(f.value);
        if (c.said.empty()) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        EXPECT_EQ(lines, std::vector<std::string>{c.said});
        // At warning level (the log's level), and once per movie: the
        // movie loaded again, by this player or another, says nothing.
        for (const auto& e : capture.sink().events())
            if (e.message.find("does not play") != std::string::npos) {
                EXPECT_EQ(e.level, vlm::log::Level::Warn);
            }
        capture.sink().clear();
        ASSERT_TRUE(player->load(write(file, with.fws())));
        ASSERT_TRUE(make(50, 50, false)->load(write(file, with.fws())));
        EXPECT_FALSE(capture.sink().contains("does not play"));
    }
}

// The players' own lines reach the diagnostics file once it is named.
TEST_F(SwfPlayerTest, PlayersWriteTheirLinesToTheDiagnosticsFile) {
    const auto file = write("diag.txt", {});
    SwfPlayer::set_diag_file(file);
    { auto player = make(40, 30, false); }
    SwfPlayer::set_diag_file({});
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("SwfPlayer::new"), std::string::npos) << text;
}

// A movie of millions of tags is refused by its tag count before its body
// is held more than once, keyed or not, in every container; the same
// player then plays an ordinary movie.
TEST_F(SwfPlayerTest, AManyTagMovieIsRefusedWithinTheMemoryLimit) {
    struct Case {
        std::string name;
        Bytes file;
        std::string said;
    };
    const SwfMovie spread = swf_fixtures::many_tag_movie(3'000'000, 10);
    const SwfMovie one_frame = swf_fixtures::many_tag_movie(3'000'000, 0);
    const std::vector<Case> cases = {
        {"CWS, ten a frame", spread.cws(), "more than 65536 tags"},
        {"CWS, one frame", one_frame.cws(), "more than 16384 tags in a frame"},
        {"FWS, ten a frame", spread.fws(), "more than 65536 tags"},
        {"ZWS, ten a frame", spread.zws(), "more than 65536 tags"},
    };
    for (bool keyed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (keyed ? ", keyed" : ", plain"));
            auto player = make(100, 100, keyed);
            const auto path = write("tags.swf", c.file);
            vlm::Status loaded;
            const long mib = swf_fixtures::peak_added_mib([&] { loaded = player->load(path); });
            EXPECT_LT(mib, 64);
            ASSERT_FALSE(loaded);
            EXPECT_NE(loaded.error().chain().find(c.said), std::string::npos) << loaded.error().chain();
            EXPECT_EQ(SwfPlayerProbe::load_state(*player), 2);
            ASSERT_TRUE(player->load(write("art.swf", art_movie().cws())));
            settle(*player);
            auto frame = player->readback(1.0 / 24);
            ASSERT_TRUE(frame && *frame);
            EXPECT_EQ(px(**frame, 25, 25)[0], 255);
        }
    }
}

}  // namespace
