// The SWF runtime against movies built by the repository's SWF writer:
// containers, fills, bitmaps, sprites, masks, colour transforms, morphs,
// text, the action bytecode and buttons, checked by known pixels.
#include "vizodu/swf-runtime/runtime.h"
#include "vizodu/swf-runtime/testing/player_probe.h"
#include "vizodu/swf-runtime/testing/viewport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "vizodu/swf-runtime/tests/swf_asm.h"
#include "vizodu/swf-runtime/tests/swf_fixtures.h"
#include "vizodu/theme/testing/swf_actions.h"

// Place records name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace vlm_theme::testing;
using namespace swf_fixtures;
using vlm_swf_runtime::Player;

// Builds small SWF movies tag by tag, plays them in a Player and compares chosen pixels, timeline
// state or error texts with known values. A typical case starts from stage100(), adds definitions,
// placements and actions, closes with ShowFrame and End, and goes through load() and draw() to a
// Frame. The Player shows the first frame before run_frame is called, so colour i of a list is
// what shows after i calls. Movie coordinates are twips, 20 to a pixel, while Frame::at takes
// viewport pixels. Timeline positions come from PlayerProbe and count from 0.
struct Px {
    uint8_t r, g, b, a;
    bool operator==(const Px&) const = default;
};
// The casts to int matter: a uint8_t would be written as a character, which makes a failed
// comparison unreadable.
std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}

struct Frame {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    // There is no bounds check, so x must be below w and y below h. In a frame 100 wide, (25, 25)
    // starts at byte (25 * 100 + 25) * 4 = 10100.
    Px at(uint32_t x, uint32_t y) const {
        const uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Keeps a PNG of a frame in the build folder for a look.
void keep_png(const Frame& f, const std::string& name) {
    // The picture is for looking at; a failed write is not noticed and no expectation reads it
    // back.
    const auto dir = std::filesystem::path(VLM_BINARY_DIR) / "swf_runtime_frames";
    std::filesystem::create_directories(dir);
    const Bytes png = encode_png(f.rgba, int(f.w), int(f.h));
    std::ofstream(dir / (name + ".png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

// EXPECT_TRUE records a refusal and carries on, so a refused movie comes back as a null pointer
// along with the loader's error text.
std::shared_ptr<const vlm_swf_runtime::Movie> load(const Bytes& file) {
    auto movie = vlm_swf_runtime::load_movie(file);
    EXPECT_TRUE(movie) << (movie ? "" : movie.error().chain());
    return movie ? *movie : nullptr;
}

// Renders and reads back without running a frame, so drawing twice shows the same point of the
// timeline.
Frame draw(Player& p) {
    p.render();
    return {vlm_swf_runtime::testing::viewport_rgba(p), p.width(), p.height()};
}

// With frames_to_run left at 0 this is the movie's first frame, with the actions of that frame
// already run.
Frame draw_movie(const Bytes& file, uint32_t w = 100, uint32_t h = 100, int frames_to_run = 0) {
    Player p(w, h, load(file));
    for (int i = 0; i < frames_to_run; ++i) p.run_frame();
    return draw(p);
}

// A 100 x 100 px stage on white with the given tags and one frame.
SwfMovie stage100() {
    SwfMovie m;
    // stage() takes pixels, so shapes on this stage reach from 0 to 2000 twips. The white
    // background makes white the sign of "nothing drawn here".
    m.frame_size = stage(100, 100);
    m.add(9, set_background_color(255, 255, 255));
    return m;
}

constexpr Px kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255}, kGreen{0, 255, 0, 255};

TEST(SwfRuntimeContainer, EveryContainerDrawsTheSameMovie) {
    SwfMovie m = stage100();
    // The square spans 1000 twips, 50 px, so (25, 25) lies inside and (75, 75) outside. Colours
    // are written 0xRRGGBBAA.
    m.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    m.add(26, place_object2(1, 1));
    m.show_frame().end();
    for (const Bytes& file : {m.fws(), m.cws(), m.zws()}) {
        // The first byte of the file names the container in a failure: F plain, C zlib, Z LZMA.
        SCOPED_TRACE(char(file[0]));
        const Frame f = draw_movie(file);
        EXPECT_EQ(f.at(25, 25), kRed);
        EXPECT_EQ(f.at(75, 75), kWhite);
    }
}

TEST(SwfRuntimeContainer, BrokenFilesAreRefusedOrReadInPart) {
    SwfMovie m = stage100();
    m.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    m.add(26, place_object2(1, 1));
    m.show_frame().end();
    const Bytes fws = m.fws(), cws = m.cws(), zws = m.zws();
    // A ZWS header takes 17 bytes: the eight common ones, four for the compressed length and five
    // LZMA properties. Cut at 14 it ends inside the properties; the garbage case keeps all 17, so
    // the failure has to come from the data behind them. The eight-byte FWS case has a header but
    // no body at all.
    const std::vector<std::pair<std::string, Bytes>> refused = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"header only", Bytes(fws.begin(), fws.begin() + 8)},
        {"CWS garbage", [&] { Bytes b(cws.begin(), cws.begin() + 8); b.insert(b.end(), 40, 0xAB); return b; }()},
        {"ZWS short header", Bytes(zws.begin(), zws.begin() + 14)},
        {"ZWS garbage", [&] { Bytes b(zws.begin(), zws.begin() + 17); b.insert(b.end(), 40, 0xFF); return b; }()},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(vlm_swf_runtime::load_movie(bytes));
    }
    // A movie cut inside a tag still shows what came before it.
    SwfMovie cut = stage100();
    cut.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    cut.add(26, place_object2(1, 1));
    cut.show_frame();
    // The header promises 5000 bytes and none follow. The ShowFrame before it is complete, so the
    // first frame must survive the broken tag.
    cut.raw(tag_header(2, 5000, true));
    const Frame f = draw_movie(cut.fws());
    EXPECT_EQ(f.at(25, 25), kRed);
    // A long tag length beyond the data ends the walk.
    SwfMovie huge = stage100();
    // Added to a 32-bit position this length would wrap: 100 + 0xFFFFFFF0 gives 84, a place
    // already read. Compared with the bytes left, it just ends the walk, and the movie loads with
    // nothing in it.
    huge.raw(tag_header(2, 0xFFFFFFF0u, true));
    EXPECT_TRUE(vlm_swf_runtime::load_movie(huge.fws()));
}

TEST(SwfRuntimeShapes, FillsOfEveryKind) {
    struct Case {
        std::string name;
        int version;
        Bytes fill;
        std::vector<std::pair<std::pair<int, int>, Px>> expect;
    };
    // The shape covers the whole 100 x 100 stage (2000 twips).
    const std::vector<Case> cases = {
        {"solid rgb", 1, solid(0x00FF0000, false), {{{50, 50}, kGreen}}},
        {"solid rgba half", 3, solid(0x0000FF80, true), {{{50, 50}, {127, 127, 255, 255}}}},
        {"linear", 2, gradient(0x10, 2000, {{0, 0xFF000000}, {255, 0x0000FF00}}, false),
         {{{1, 50}, {252, 0, 2, 255}}, {{98, 50}, {4, 0, 250, 255}}}},
        {"radial", 3, gradient(0x12, 2000, {{0, 0xFF0000FF}, {255, 0x0000FFFF}}, true),
         {{{50, 50}, {254, 0, 0, 255}}, {{0, 0}, kBlue}}},
        {"focal", 4, gradient(0x13, 2000, {{0, 0xFF0000FF}, {255, 0x0000FFFF}}, true),
         {{{25, 50}, {254, 0, 0, 255}}, {{99, 99}, kBlue}}},
        // Spread modes beyond a gradient 50 px across (or 25 px in radius).
        {"linear reflect", 2, gradient(0x10, 1000, {{0, 0xFF000000}, {255, 0x0000FF00}}, false, 1),
         {{{49, 50}, {3, 0, 252, 255}}, {{99, 50}, {252, 0, 3, 255}}}},
        {"linear repeat", 2, gradient(0x10, 1000, {{0, 0xFF000000}, {255, 0x0000FF00}}, false, 2),
         {{{50, 50}, {252, 0, 3, 255}}, {{99, 50}, {3, 0, 252, 255}}}},
        {"radial reflect", 3, gradient(0x12, 1000, {{0, 0xFF0000FF}, {255, 0x0000FFFF}}, true, 1),
         {{{75, 25}, {250, 0, 5, 255}}, {{50, 25}, {5, 0, 250, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwfMovie m = stage100();
        // DefineShape, DefineShape2, DefineShape3 and DefineShape4. Colours carry an alpha byte
        // from version 3 on, so the flag given to the fill builders must agree with the version.
        const uint16_t code = c.version == 1 ? 2 : c.version == 2 ? 22 : c.version == 3 ? 32 : 83;
        m.add(code, shape(1, c.version, c.fill, 0, 0, 2000, 2000));
        m.add(26, place_object2(1, 1));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        keep_png(f, "fill_" + c.name);
        for (const auto& [xy, px] : c.expect) {
            const Px got = f.at(xy.first, xy.second);
            // Four steps of tolerance cover the distance between a sampled pixel centre and the
            // gradient's end and the rounding of its colours; alpha must match exactly.
            EXPECT_NEAR(got.r, px.r, 4) << xy.first << "," << xy.second << " " << got;
            EXPECT_NEAR(got.g, px.g, 4) << got;
            EXPECT_NEAR(got.b, px.b, 4) << got;
            EXPECT_EQ(got.a, px.a);
        }
    }
}

TEST(SwfRuntimeShapes, LineStylesStrokeTheOutline) {
    SwfMovie m = stage100();
    Bytes line;
    // A version 1 line style is a width in twips followed by a colour without alpha, hence the
    // false below.
    put_u16(line, 200);  // 10 px
    rgba(line, 0x000000FF, false);
    m.add(2, shape(1, 1, solid(0xFFFF0000, false), 400, 400, 1600, 1600, line));
    m.add(26, place_object2(1, 1));
    m.show_frame().end();
    const Frame f = draw_movie(m.fws());
    // The square spans 20 to 80 px and its 10 px line is centred on the edge, so the line covers
    // 15 to 25. x = 10 is outside both line and fill.
    EXPECT_EQ(f.at(20, 50), (Px{0, 0, 0, 255}));   // on the left edge
    EXPECT_EQ(f.at(50, 50), (Px{255, 255, 0, 255}));  // inside
    EXPECT_EQ(f.at(10, 50), kWhite);
}

// A 2 x 2 bitmap: red, green / blue, white.
Bytes checker_bitmap(uint16_t id) {
    // Each pixel is alpha first, so 255, 255, 0, 0 is opaque red; rows run from the top.
    const Bytes argb = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255};
    return lossless(id, 5, 2, 2, argb);
}

TEST(SwfRuntimeBitmaps, BitmapFillsRepeatOrClipAndPlacedBitmaps) {
    struct Case {
        std::string name;
        uint8_t type;
        std::vector<std::pair<std::pair<int, int>, Px>> expect;
    };
    // Bitmap pixels scaled to 25 x 25 stage pixels (500 twips each).
    const std::vector<Case> cases = {
        {"repeat sharp", 0x42, {{{10, 10}, kRed}, {{35, 10}, kGreen}, {{10, 35}, kBlue}, {{60, 10}, kRed}, {{85, 60}, kGreen}}},
        {"clipped sharp", 0x43, {{{10, 10}, kRed}, {{35, 35}, kWhite}, {{90, 90}, kWhite}, {{90, 10}, kGreen}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwfMovie m = stage100();
        m.add(36, checker_bitmap(5));
        m.add(2, shape(1, 1, bitmap_fill(c.type, 5, 500), 0, 0, 2000, 2000));
        m.add(26, place_object2(1, 1));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        keep_png(f, "bitmap_" + c.name);
        for (const auto& [xy, px] : c.expect) EXPECT_EQ(f.at(xy.first, xy.second), px) << xy.first << "," << xy.second;
    }
    // Smoothed: blended across the texel border, the texel's own colour at
    // its centre.
    {
        SwfMovie m = stage100();
        m.add(36, checker_bitmap(5));
        m.add(2, shape(1, 1, bitmap_fill(0x40, 5, 500), 0, 0, 2000, 2000));
        m.add(26, place_object2(1, 1));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        // Pixel 12 is the middle of the first 25 px texel, where blending leaves it nearly pure
        // red; x = 25 is the border to the green one, so both colours have to show.
        EXPECT_GT(f.at(12, 12).r, 200);
        EXPECT_LT(f.at(12, 12).g, 40);
        EXPECT_GT(f.at(25, 5).r, 60);
        EXPECT_GT(f.at(25, 5).g, 60);
    }
    // A bitmap character placed directly shows at one stage pixel per pixel.
    SwfMovie m = stage100();
    m.add(36, checker_bitmap(5));
    // Scaled by ten, the bitmap is 20 px wide and high.
    m.add(26, place(Place{.depth = 1, .id = 5, .mat = Mat{10, 10, 0, 0}}));
    m.show_frame().end();
    const Frame f = draw_movie(m.fws());
    EXPECT_EQ(f.at(5, 5), kRed);
    // This white is the bitmap's own lower right pixel, while (25, 25) is past its edge and shows
    // the stage.
    EXPECT_EQ(f.at(15, 15), kWhite);
    EXPECT_EQ(f.at(25, 25), kWhite);
    // DefineBitsJPEG2 decodes through the theme decoders.
    SwfMovie j = stage100();
    // An 8 px blue picture scaled by ten covers (40, 40). JPEG loses a little, so the colour is
    // checked by bounds.
    j.add(21, jpeg2(6, encode_jpeg(solid_rgba(8, 8, 0, 0, 255), 8, 8)));
    j.add(26, place(Place{.depth = 1, .id = 6, .mat = Mat{10, 10, 0, 0}}));
    j.show_frame().end();
    const Px px = draw_movie(j.fws()).at(40, 40);
    EXPECT_LT(px.r, 10);
    EXPECT_GT(px.b, 245);
}

// A 2048 x 2048 picture (16 MiB of pixels) stays resident once while its
// movie is loaded, and colour transforms still read its colours.
TEST(SwfRuntimeBitmaps, APictureIsHeldOnce) {
    const int side = 2048;
    SwfMovie big = stage100();
    {
        // The inner block frees these 16 MiB of pixels before memory is measured.
        Bytes argb(size_t(side) * side * 4);
        // Every fourth byte is the alpha, so the picture is opaque black.
        for (size_t i = 0; i < argb.size(); i += 4) argb[i] = 255;
        big.add(36, lossless(5, 5, side, side, argb));
    }
    big.add(26, place(Place{.depth = 1, .id = 5}));
    big.show_frame().end();
    const Bytes file = big.fws();
    // Taken after the file has been built, so the difference below is what loading adds.
    const double before = resident_mib();
    auto movie = load(file);
    ASSERT_TRUE(movie);
    const double held = resident_mib() - before;
    // One copy is 2048 * 2048 * 4 bytes, 16 MiB, and fits between the bounds; two copies make 32
    // and fail. The lower bound shows that the pixels were resident when measured.
    EXPECT_GT(held, 14.0);
    EXPECT_LT(held, 24.0) << "more than one copy of the picture";

    SwfMovie m = stage100();
    m.add(36, checker_bitmap(5));
    // The eight values are four multipliers, with 256 standing for one, then four added terms, in
    // the order red, green, blue, alpha. Red (255, 0, 0) plus 255 of blue gives (255, 0, 255).
    m.add(26, place(Place{.depth = 1, .id = 5, .mat = Mat{10, 10, 0, 0}, .cx = std::array<int16_t, 8>{256, 256, 256, 256, 0, 0, 255, 0}}));
    m.show_frame().end();
    const Frame f = draw_movie(m.fws());
    EXPECT_EQ(f.at(5, 5), (Px{255, 0, 255, 255}));
}

TEST(SwfRuntimeDisplay, ColourTransformMaskAndShowAll) {
    // Red square turned blue by a colour transform.
    {
        SwfMovie m = stage100();
        m.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
        // Red is multiplied by 0 and 255 is added to blue, so (255, 0, 0) becomes (0, 0, 255).
        m.add(26, place(Place{.depth = 1, .id = 1, .cx = std::array<int16_t, 8>{0, 256, 256, 256, 0, 0, 255, 0}}));
        m.show_frame().end();
        EXPECT_EQ(draw_movie(m.fws()).at(50, 50), kBlue);
    }
    // A clip layer at depth 1 masks depth 2 to its left half; depth 3 is free.
    {
        SwfMovie m = stage100();
        m.add(2, define_shape_rect(1, 0, 1000, 0, 2000, 0x000000FF));
        m.add(2, define_shape_rect(2, 0, 2000, 0, 1000, 0xFF0000FF));
        m.add(2, define_shape_rect(3, 0, 2000, 1000, 2000, 0x00FF00FF));
        // The mask covers x 0 to 50 and clips up to depth 2. Shape 2 fills the top half and keeps
        // its left part; shape 3 fills the bottom half at depth 3, beyond the clip range, and
        // stays whole.
        m.add(26, place(Place{.depth = 1, .id = 1, .clip_depth = 2}));
        m.add(26, place(Place{.depth = 2, .id = 2}));
        // Code 70 is PlaceObject3, so the later record form is read here too.
        m.add(70, place(Place{.depth = 3, .id = 3}, true));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        keep_png(f, "mask");
        EXPECT_EQ(f.at(25, 25), kRed);
        EXPECT_EQ(f.at(75, 25), kWhite);  // masked away; the mask itself is not drawn
        EXPECT_EQ(f.at(75, 75), kGreen);
    }
    // Show all: a 100 x 50 stage in a 100 x 100 viewport is centred with
    // background bands; content outside the stage is cut.
    {
        SwfMovie m;
        m.frame_size = stage(100, 50);
        m.add(9, set_background_color(0, 0, 255));
        // The shape reaches from -100 to 200 px, far beyond the stage, so it would paint over the
        // bands if it were not cut at the stage's edge.
        m.add(2, define_shape_rect(1, -2000, 4000, -2000, 4000, 0xFF0000FF));
        m.add(26, place_object2(1, 1));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        // The stage fills rows 25 to 75 at scale 1. Rows 10 and 90 are bands, and row 50 is the
        // stage's row 25.
        EXPECT_EQ(f.at(50, 10), kBlue);
        EXPECT_EQ(f.at(50, 50), kRed);
        EXPECT_EQ(f.at(50, 90), kBlue);
    }
}

TEST(SwfRuntimeDisplay, ReadbackIsStraightAlpha) {
    SwfMovie m = stage100();
    m.add(32, shape(1, 3, solid(0xFF000080, true), 0, 0, 2000, 2000));
    m.add(26, place_object2(1, 1));
    m.show_frame().end();
    Player p(10, 10, load(m.fws()));
    // Over an opaque background the readback's alpha would be 255. The clear one leaves the fill's
    // own alpha of 128 to be read.
    p.set_background_override(vlm_swf_runtime::Rgba{0, 0, 0, 0});
    const Frame f = draw(p);
    // Straight alpha keeps red at 255; premultiplied pixels would read 128 here.
    EXPECT_EQ(f.at(5, 5), (Px{255, 0, 0, 128}));
    // Pitched readback writes each row at its pitch.
    std::vector<uint8_t> pitched(64 * 10, 0xEE);
    p.read_rgba_into(pitched.data(), 64);
    // A row holds 10 pixels, 40 bytes, and starts every 64. Byte 64 is the red of the second row's
    // first pixel, and byte 104 lies in that row's padding, which must keep the 0xEE it was filled
    // with.
    EXPECT_EQ(pitched[64 + 0], 255);
    EXPECT_EQ(pitched[64 + 40], 0xEE);
}

TEST(SwfRuntimeDisplay, MorphShapeFollowsRatio) {
    SwfMovie m = stage100();
    m.add(46, morph1(1, 0, 0, 1000, 2000, 1000, 0xFF0000FF, 0x0000FFFF));
    m.add(26, place(Place{.depth = 1, .id = 1, .ratio = 0}));
    m.show_frame();
    // A move without an id keeps the character already at this depth and changes the ratio alone.
    m.add(26, place(Place{.depth = 1, .move = true, .ratio = 65535}));
    m.show_frame();
    m.add(26, place(Place{.depth = 1, .move = true, .ratio = 32768}));
    m.show_frame().end();
    Player p(100, 100, load(m.fws()));
    Frame f = draw(p);
    EXPECT_EQ(f.at(25, 50), kRed);
    EXPECT_EQ(f.at(75, 50), kWhite);
    p.run_frame();
    f = draw(p);
    EXPECT_EQ(f.at(25, 50), kWhite);
    EXPECT_EQ(f.at(75, 50), kBlue);
    p.run_frame();
    f = draw(p);
    keep_png(f, "morph_half");
    // Halfway, the left edge has gone from 0 to 25 px, so x = 20 is uncovered.
    EXPECT_EQ(f.at(20, 50), kWhite);
    // 32768 of 65535 is one half: red falls from 255 to about 128 while blue rises to the same.
    EXPECT_NEAR(f.at(50, 50).r, 128, 1);
    EXPECT_NEAR(f.at(50, 50).b, 128, 1);
}

TEST(SwfRuntimeDisplay, StaticTextDrawsGlyphShapes) {
    SwfMovie m = stage100();
    m.add(10, font1(2));
    // Two 20 px squares, baseline at y = 60 px, 30 px apart.
    m.add(11, text1(3, 2, 0x00FF00, 200, 1200, 400, 2, 600));
    m.add(26, place_object2(1, 3));
    m.show_frame().end();
    const Frame f = draw_movie(m.fws());
    keep_png(f, "text");
    // The squares cover x 10 to 30 and 40 to 60, rows 40 to 60. x = 35 is the gap between them,
    // and row 65 is below the baseline.
    EXPECT_EQ(f.at(20, 50), kGreen);
    EXPECT_EQ(f.at(35, 50), kWhite);
    EXPECT_EQ(f.at(50, 50), kGreen);
    EXPECT_EQ(f.at(20, 65), kWhite);
}

TEST(SwfRuntimeDisplay, TextWithEveryFontTagPicksGlyphsAtTheirSize) {
    struct Case {
        std::string name;
        uint16_t font_code;
        bool wide_offsets;
        uint16_t text_code;
        // DefineText takes RGB and DefineText2 RGBA, so 0x0000FF and 0x0000FFFF are the same blue
        // in the two records.
        uint32_t colour;
        Px ink;
    };
    // DefineFont3 stores glyph coordinates 20 times finer than DefineFont2, yet the expected areas
    // are the same, so each font's own scale has to be applied. Green at alpha 0x80 over white
    // gives (127, 255, 127).
    const std::vector<Case> cases = {
        {"DefineFont2 narrow offsets, DefineText", 48, false, 11, 0x0000FF, kBlue},
        {"DefineFont2 wide offsets, DefineText2", 48, true, 33, 0x0000FFFF, kBlue},
        {"DefineFont3, DefineText2 half alpha", 75, false, 33, 0x00FF0080, {127, 255, 127, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwfMovie m = stage100();
        m.add(c.font_code, font23(c.font_code, 2, c.wide_offsets));
        // Glyph 1 (the lower half) at x 10 px, glyph 0 at 40 px, 20 px high,
        // baseline at y = 60 px.
        m.add(c.text_code, text(c.text_code, 3, 2, c.colour, 200, 1200, 400, {{1, 600}, {0, 600}}));
        m.add(26, place_object2(1, 3));
        m.show_frame().end();
        const Frame f = draw_movie(m.fws());
        keep_png(f, "text_font" + std::to_string(c.font_code) + "_" + std::to_string(c.text_code));
        // Allows two steps for antialiasing and rounding and leaves alpha out of the comparison.
        auto near = [](Px got, Px want) {
            return std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2;
        };
        // Glyph 1 covers x 10 to 30 but just rows 50 to 60, glyph 0 x 40 to 60 and rows 40 to 60.
        // Swapped glyphs would fail at (20, 45) or (50, 45), a wrong size at (50, 35) or (65, 50).
        EXPECT_TRUE(near(f.at(20, 55), c.ink)) << f.at(20, 55);   // lower half of glyph 1
        EXPECT_EQ(f.at(20, 45), kWhite);                          // above it
        EXPECT_TRUE(near(f.at(50, 45), c.ink)) << f.at(50, 45);   // glyph 0, full height
        EXPECT_EQ(f.at(50, 35), kWhite);                          // above the EM box
        EXPECT_EQ(f.at(65, 50), kWhite);                          // right of it: drawn at its size
    }
}

// Root of three frames, each showing a different colour at depth 1.
SwfMovie three_frames(const Bytes& frame2_actions = {}) {
    SwfMovie m = stage100();
    m.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
    m.add(2, define_shape_rect(2, 0, 2000, 0, 2000, 0x00FF00FF));
    m.add(2, define_shape_rect(3, 0, 2000, 0, 2000, 0x0000FFFF));
    m.add(26, place_object2(1, 1));
    m.add(43, text_z("Start"));
    m.show_frame();
    // Frame 2 empties depth 1 and places a new instance there, while frame 3 replaces the
    // character with a move. Both ways of changing a depth are played on each loop.
    m.add(28, Bytes{1, 0});
    m.add(26, place_object2(1, 2));
    // The actions sit in frame 2, so they first run on the first run_frame, after the red frame
    // has been seen.
    if (!frame2_actions.empty()) m.add(12, frame2_actions);
    m.show_frame();
    m.add(26, place(Place{.depth = 1, .id = 3, .move = true}));
    m.add(43, text_z("last"));
    m.show_frame().end();
    return m;
}

TEST(SwfRuntimeTimeline, RootLoopsAndFrameActionsSteerIt) {
    struct Case {
        std::string name;
        Bytes actions;
        std::vector<Px> colours;  // after 0, 1, 2, ... run frames
        bool playing_at_end;
    };
    // GotoFrame counts from 0 and GotoFrame2 from 1, so goto_frame(0) is the first frame and the
    // pushed 3 the last. "goto label and play" goes: red, then frame 2 sends the root to "last",
    // blue; it plays on, loops to red, and frame 2 sends it on again. The label is found as LAST
    // although it is written "last". Jump offsets count from the end of the jump: 0xFFFB is -5,
    // the jump's own length, so it lands on itself.
    const std::vector<Case> cases = {
        {"loops", {}, {kRed, kGreen, kBlue, kRed, kGreen}, true},
        {"stop", actions({act(0x07)}), {kRed, kGreen, kGreen, kGreen}, false},
        {"goto frame 1 and stop", actions({goto_frame(0), act(0x07)}), {kRed, kRed, kRed}, false},
        {"goto label and play", actions({act(0x8C, text_z("LAST")), act(0x06)}), {kRed, kBlue, kRed, kBlue}, true},
        {"previous frame", actions({act(0x05)}), {kRed, kRed, kRed}, false},
        {"next frame", actions({act(0x04)}), {kRed, kBlue, kBlue}, false},
        // GotoFrame2 after a constant push: integer 3, and the label "start".
        {"goto frame2 integer", actions({act(0x96, Bytes{7, 3, 0, 0, 0}), act(0x9F, Bytes{0})}), {kRed, kBlue, kBlue}, false},
        {"goto frame2 label", actions({act(0x96, Bytes{0, 's', 't', 'a', 'r', 't', 0}), act(0x9F, Bytes{1})}),
         {kRed, kRed, kRed, kRed}, true},
        // Jumps are taken; unknown actions are skipped by length.
        {"jump over a stop", actions({act(0x99, Bytes{1, 0}), act(0x07)}), {kRed, kGreen, kBlue, kRed}, true},
        {"jump over unknown code", actions({act(0x99, Bytes{7, 0}), act(0x96, Bytes{0, 'x', 0}), act(0x3C), act(0x07)}),
         {kRed, kGreen, kGreen}, false},
        // If on a pushed constant is decided, Not included.
        {"if true skips the stop", actions({act(0x96, Bytes{5, 1}), act(0x9D, Bytes{1, 0}), act(0x07)}),
         {kRed, kGreen, kBlue, kRed}, true},
        {"if false runs the stop", actions({act(0x96, Bytes{5, 0}), act(0x9D, Bytes{1, 0}), act(0x07)}),
         {kRed, kGreen, kGreen}, false},
        {"not true runs the stop", actions({act(0x96, Bytes{5, 1}), act(0x12), act(0x9D, Bytes{1, 0}), act(0x07)}),
         {kRed, kGreen, kGreen}, false},
        // A computed condition: a variable set true skips the stop, one
        // never set is undefined, which is false.
        {"variable set true",
         actions({act(0x96, Bytes{0, 'x', 0, 5, 1}), act(0x1D), act(0x96, Bytes{0, 'x', 0}), act(0x1C),
                  act(0x9D, Bytes{1, 0}), act(0x07)}),
         {kRed, kGreen, kBlue, kRed}, true},
        {"variable never set", actions({act(0x96, Bytes{0, 'x', 0}), act(0x1C), act(0x9D, Bytes{1, 0}), act(0x07)}),
         {kRed, kGreen, kGreen}, false},
        // A jump to itself ends; the stop after it is never reached.
        {"endless jump", actions({act(0x99, Bytes{0xFB, 0xFF}), act(0x07)}), {kRed, kGreen, kBlue}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(100, 100, load(three_frames(c.actions).fws()));
        // The first colour is drawn before run_frame, so a list of n colours runs n - 1 frames.
        for (size_t i = 0; i < c.colours.size(); ++i) {
            if (i > 0) p.run_frame();
            EXPECT_EQ(draw(p).at(50, 50), c.colours[i]) << "after " << i << " frames";
        }
        // A root that stopped and one that keeps returning to a frame can show the same colours;
        // the playing flag tells them apart.
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::playing(p), c.playing_at_end);
    }
}

TEST(SwfRuntimeTimeline, InitActionsRunOnceBeforeTheFrameActions) {
    // Frame 2 carries initialisation actions (for sprite 9) going to the
    // last frame and playing on: they run the first time only.
    auto movie = [](const Bytes& frame_actions) {
        SwfMovie m = stage100();
        m.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
        m.add(2, define_shape_rect(2, 0, 2000, 0, 2000, 0x00FF00FF));
        m.add(2, define_shape_rect(3, 0, 2000, 0, 2000, 0x0000FFFF));
        m.add(26, place_object2(1, 1));
        m.show_frame();
        m.add(28, Bytes{1, 0});
        m.add(26, place_object2(1, 2));
        if (!frame_actions.empty()) m.add(12, frame_actions);
        // An init action record begins with the sprite id, 9, in two bytes, and the actions
        // follow. No sprite 9 is defined in this movie.
        Bytes init{9, 0};
        append(init, actions({goto_frame(2), act(0x06)}));
        // The tag stands behind the frame's own actions in the file, so the order in which the two
        // run cannot come from their order as tags.
        m.add(59, init);
        m.show_frame();
        m.add(26, place(Place{.depth = 1, .id = 3, .move = true}));
        m.show_frame().end();
        return m;
    };
    struct Case {
        std::string name;
        Bytes frame_actions;
        std::vector<Px> colours;
    };
    // In "once" the first visit to frame 2 is sent on to frame 3, blue; the second visit, three
    // frames later, stays and shows green. In the other case the goto comes first and the frame's
    // stop then holds the root on frame 3. Run the other way round, the play would undo the stop.
    const std::vector<Case> cases = {
        {"once", {}, {kRed, kBlue, kRed, kGreen, kBlue, kRed, kGreen}},
        // The frame's own stop comes after the init actions' play.
        {"before the frame's stop", actions({act(0x07)}), {kRed, kBlue, kBlue, kBlue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(100, 100, load(movie(c.frame_actions).fws()));
        for (size_t i = 0; i < c.colours.size(); ++i) {
            if (i > 0) p.run_frame();
            EXPECT_EQ(draw(p).at(50, 50), c.colours[i]) << "after " << i << " frames";
        }
    }
}

TEST(SwfRuntimeTimeline, SpritesAdvanceWithTheirParent) {
    // A two-frame sprite (red, then green with stop) inside a one-frame root.
    Bytes inner;
    // Shape 10 is defined inside the sprite and never placed; the sprite plays its frames with
    // that tag among them.
    append(inner, tag(2, define_shape_rect(10, 0, 1000, 0, 1000, 0xFF0000FF)));
    append(inner, tag(26, place_object2(1, 1)));
    append(inner, tag(1, {}));
    append(inner, tag(28, Bytes{1, 0}));
    append(inner, tag(26, place_object2(1, 2)));
    append(inner, tag(12, actions({act(0x07)})));
    append(inner, tag(1, {}));
    SwfMovie m = stage100();
    m.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
    m.add(2, define_shape_rect(2, 0, 1000, 0, 1000, 0x00FF00FF));
    m.add(39, define_sprite(7, 2, inner));
    // Moved by 1000 twips, the 50 px square covers 50 to 100, so (75, 75) is inside and (25, 25)
    // stays white.
    m.add(26, place(Place{.depth = 1, .id = 7, .mat = Mat{1, 1, 1000, 1000}, .name = "spin"}));
    m.show_frame().end();
    for (const Bytes& file : {m.fws(), m.cws(), m.zws()}) {
        Player p(100, 100, load(file));
        EXPECT_EQ(draw(p).at(75, 75), kRed);
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::sprite_frame(p, "spin"), 0u);
        // The root has a single frame, yet the sprite must move on: its timeline advances with
        // each frame run, not with the root's position.
        p.run_frame();
        EXPECT_EQ(draw(p).at(75, 75), kGreen);
        p.run_frame();
        p.run_frame();
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::sprite_frame(p, "spin"), 1u);  // stopped by its own action
        EXPECT_EQ(draw(p).at(75, 75), kGreen);
        EXPECT_EQ(draw(p).at(25, 25), kWhite);
    }
}

TEST(SwfRuntimeTimeline, SelfPlacingSpriteAndEndlessGotosStop) {
    // Sprite 7 places itself: nesting stops at the limit.
    Bytes inner;
    // Each level sits 20 twips, 1 px, further on and also places a 10 px red square, so the
    // outermost square covers (2, 2) however deep the nesting goes.
    append(inner, tag(26, place_object2(1, 7, 20, 20)));
    append(inner, tag(26, place_object2(2, 1)));
    append(inner, tag(1, {}));
    SwfMovie m = stage100();
    m.add(2, define_shape_rect(1, 0, 200, 0, 200, 0xFF0000FF));
    m.add(39, define_sprite(7, 1, inner));
    m.add(26, place_object2(1, 7));
    // Frame actions that go to their own frame.
    m.add(12, actions({goto_frame(0), act(0x06)}));
    m.show_frame().end();
    Player p(100, 100, load(m.fws()));
    for (int i = 0; i < 5; ++i) p.run_frame();
    EXPECT_EQ(draw(p).at(2, 2), kRed);
}

TEST(SwfRuntimeEvents, AMovieThatPublishesNothingIsUnchangedByCallsAndPointer) {
    Player p(100, 100, load(three_frames().fws()));
    const std::vector<std::string> args{""};
    // False says that no function of this name was published; the call is recorded all the same.
    EXPECT_FALSE(p.call_external("selectionChanged", args));
    p.handle_mouse({vlm_swf_runtime::MouseEvent::Kind::Press, 10.5, 20.25, 0});
    EXPECT_EQ(vlm_swf_runtime::PlayerProbe::current_frame(p), 0u);
    // The record keeps the last 32 of each.
    for (int i = 0; i < 40; ++i) p.handle_mouse({vlm_swf_runtime::MouseEvent::Kind::Move, double(i), 0, 0});
    const auto mouse = vlm_swf_runtime::PlayerProbe::recent_mouse_events(p);
    ASSERT_EQ(mouse.size(), 32u);
    EXPECT_EQ(mouse.front().x, 8);
    EXPECT_EQ(mouse.back().x, 39);
    EXPECT_EQ(draw(p).at(50, 50), kRed);
}

constexpr Px kCyan{0, 255, 255, 255}, kYellow{255, 255, 0, 255}, kGrey{128, 128, 128, 255};

// The selection movie: its panel (20, 20)-(300, 180) follows the name it
// is told; its bar, from (20, 190), is 10 px wide a character of the name.
bytecode::SelectionMovie selection_layout() {
    bytecode::SelectionMovie layout;
    // Names missing from this list turn the panel white, as the cases below expect.
    layout.colours = {{"Galaxy Raiders", 0x00FFFFFF}, {"Pac Runner", 0xFFFF00FF}};
    return layout;
}
// The bar's width in pixels on row 195.
int bar_width(const Frame& f) {
    int w = 0;
    // A pixel counts when it has exactly the bar's colour, and the bar begins at the left of the
    // row's content, so the count is its width.
    for (uint32_t x = 0; x < f.w; ++x) w += f.at(x, 195) == Px{240, 240, 240, 255};
    return w;
}

TEST(SwfRuntimeScript, APublishedFunctionRunsWithItsArgumentAndChangesTheDrawing) {
    Player p(320, 240, load(bytecode::selection_movie(selection_layout()).fws()));
    Frame f = draw(p);
    // Grey and a 10 px bar are the state before a name has been told; neither appears in the cases
    // below, so the first call is sure to change both.
    EXPECT_EQ(f.at(160, 100), kGrey);
    EXPECT_EQ(bar_width(f), 10);
    struct Case {
        std::string name;
        Px panel;
        int bar;
    };
    // The bar shows how the script counts characters: "Galaxy Raiders" has 14 and gives 140 px.
    // The two katakana take six bytes in UTF-8 but must give 20 px, not 60, and the empty name
    // gives no bar at all. The first name comes back later to show that the panel's colour is
    // worked out anew on each call.
    const std::vector<Case> cases = {
        {"Galaxy Raiders", kCyan, 140}, {"Pac Runner", kYellow, 100}, {"Tank Command", kWhite, 120},
        {"Galaxy Raiders", kCyan, 140}, {"\u30B9\u30C8", kWhite, 20}, {"", kWhite, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args{c.name};
        EXPECT_TRUE(p.call_external("selectionChanged", args));
        // The call is followed by a frame before the drawing is read.
        p.run_frame();
        f = draw(p);
        EXPECT_EQ(f.at(160, 100), c.panel);
        EXPECT_EQ(bar_width(f), c.bar);
        // The drawing stays as the frames run on.
        p.run_frame();
        EXPECT_EQ(draw(p).at(160, 100), c.panel);
    }
    keep_png(f, "selection_movie");
    // A name the movie did not publish changes nothing.
    const std::vector<std::string> system{"Arcade Classics"};
    EXPECT_FALSE(p.call_external("systemChanged", system));
    // Still the white of the last case, so the refused call left the panel as it was.
    EXPECT_EQ(draw(p).at(160, 100), kWhite);
    EXPECT_FALSE(p.over_budget());
}

TEST(SwfRuntimeScript, APublishedFunctionWorksWithinTheFramesBudget) {
    // The frame's own actions fit in 40; the call's do not, and the player
    // says so and draws what it had.
    vlm_swf_runtime::Limits tight;
    tight.max_actions_run_per_frame = 40;
    // The same limits go to the loader and to the Player; the action budget is spent by the
    // Player.
    auto movie = vlm_swf_runtime::load_movie(bytecode::selection_movie(selection_layout()).fws(), tight);
    ASSERT_TRUE(movie);
    Player p(320, 240, *movie, tight);
    // Checked before the call, to show that what goes over later is the call's work and not that
    // of the first frame.
    EXPECT_FALSE(p.over_budget());
    const std::vector<std::string> args{"Pac Runner"};
    // No frame runs in between, so the call draws on what the first frame left of the 40 actions.
    p.call_external("selectionChanged", args);
    ASSERT_TRUE(p.over_budget());
    EXPECT_NE(p.over_budget()->find("actions run"), std::string::npos);
    // A function that never returns ends at the step limit of one call.
    using namespace bytecode;
    // The published function is a single jump to itself, offset -5.
    SwfMovie looping = stage100();
    looping.version = 8;
    looping.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
    looping.add(26, place_object2(1, 1));
    // This is addCallback("selectionChanged", null, function). Arguments are pushed last first, so
    // the function comes first and the name last, followed by the object and the call with its
    // count of 3; the closing 0x17 drops the result.
    looping.add(12, action_list({define_function("", {"name"}, action(0x99, Bytes{0xFB, 0xFF})), push_null(),
                                 push_text("selectionChanged"), get_variable("ExternalInterface"),
                                 call_method("addCallback", 3), action(0x17)}));
    looping.show_frame().end();
    Player q(100, 100, load(looping.fws()));
    // The call still counts as made, and the step limit of one call is no frame budget:
    // over_budget() stays empty and the movie goes on drawing.
    EXPECT_TRUE(q.call_external("selectionChanged", args));
    EXPECT_FALSE(q.over_budget());
    EXPECT_EQ(draw(q).at(50, 50), kRed);
}

TEST(SwfRuntimeScript, ObjectsNoLongerReachedAreDroppedSoCallsGoOnMakingThem) {
    // selectionChanged(name): v = {k: name}; if (v.k == "halt") stop();
    // called more times than a player may hold objects at once.
    using namespace bytecode;
    // The comparison is inverted by Not, so If jumps over the one-byte Stop unless the name is
    // "halt". Each call stores its new object in v, which leaves the object of the call before
    // unreachable.
    const Bytes body = joined({
        push_text("v"), push_text("k"), get_variable("name"), push_number(1), action(0x43), action(0x1D),
        get_variable("v"), get_member("k"), push_text("halt"), action(0x49), action(0x12), action(0x9D, Bytes{1, 0}),
        action(0x07),
    });
    SwfMovie with = stage100();
    with.version = 8;
    with.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
    with.add(2, define_shape_rect(2, 0, 2000, 0, 2000, 0x00FF00FF));
    with.add(26, place_object2(1, 1));
    with.add(12, action_list({define_function("", {"name"}, body), push_null(), push_text("selectionChanged"),
                              get_variable("ExternalInterface"), call_method("addCallback", 3), action(0x17)}));
    with.show_frame();
    with.add(28, Bytes{1, 0});
    with.add(26, place_object2(1, 2));
    with.show_frame().end();
    Player p(100, 100, load(with.fws()));
    const std::vector<std::string> go{"go"}, halt{"halt"};
    for (int i = 0; i < 70000; ++i) {
        // A frame every 1000 calls starts a new work budget, so 70,000 calls are spread over 70
        // frames and the object count is what is being tried.
        if (i % 1000 == 0) p.run_frame();
        ASSERT_TRUE(p.call_external("selectionChanged", go));
    }
    EXPECT_TRUE(vlm_swf_runtime::PlayerProbe::playing(p));
    // Stopping still depends on making an object and reading its member, so this shows that
    // scripts work after all those calls.
    p.call_external("selectionChanged", halt);
    EXPECT_FALSE(vlm_swf_runtime::PlayerProbe::playing(p));
    EXPECT_FALSE(p.over_budget());
}

TEST(SwfRuntimeScript, WhatScriptsStoreStaysWithinItsCap) {
    // Each call keeps a fresh object (o1, o2, ...) and fills it with
    // 4 KiB texts until the call's step limit: a hundred calls would hold
    // about 120 MiB.
    using namespace bytecode;
    // One turn of the loop does cur[i] = s, s = s + s, i = i + 1. The text starts as one character
    // and doubles: 1, 2, 4, and 4096 after twelve turns.
    const Bytes fill = joined({
        get_variable("cur"), get_variable("i"), get_variable("s"), action(0x4F),
        push_text("s"), get_variable("s"), get_variable("s"), action(0x47), action(0x1D),
        push_text("i"), get_variable("i"), action(0x50), action(0x1D),
    });
    // A jump is five bytes long and its offset counts from its end, so going back over the jump
    // and the loop body takes -(size + 5). With a body of 60 bytes that is -65.
    const int16_t back = int16_t(-(int(fill.size()) + 5));
    // A call adds one to n, makes a new object in cur and also stores it under "o" joined with n.
    // That second name keeps the object reachable, so dropping unreached objects cannot free it; a
    // cap on what is stored has to.
    const Bytes body = joined({
        push_text("n"), get_variable("n"), action(0x50), action(0x1D),
        push_text("cur"), push_number(0), action(0x43), action(0x1D),
        push_text("o"), get_variable("n"), action(0x47), get_variable("cur"), action(0x1D),
        fill, action(0x99, Bytes{uint8_t(back), uint8_t(uint16_t(back) >> 8)}),
    });
    SwfMovie m = stage100();
    m.version = 8;
    // s, i and n are set once by the frame, outside the function, so they carry over from one call
    // to the next.
    m.add(12, action_list({push_text("s"), push_text("x"), action(0x1D), push_text("i"), push_number(0), action(0x1D),
                           push_text("n"), push_number(0), action(0x1D), define_function("", {"name"}, body),
                           push_null(), push_text("selectionChanged"), get_variable("ExternalInterface"),
                           call_method("addCallback", 3), action(0x17)}));
    m.show_frame().end();
    const std::vector<std::string> args{"x"};
    const long mib = peak_added_mib([&] {
        Player p(100, 100, load(m.fws()));
        for (int i = 0; i < 100; ++i) {
            // A fresh frame before each call keeps the frame budget out of play, as the check
            // after the loop confirms.
            p.run_frame();
            EXPECT_TRUE(p.call_external("selectionChanged", args));
        }
        EXPECT_FALSE(p.over_budget());
    });
    // Half of what a hundred uncapped calls would hold, with the Player itself included in the
    // measurement.
    EXPECT_LT(mib, 60);
}

// Frame actions that stop the root when a computed condition holds:
// the condition, Not, If over the Stop, Stop.
TEST(SwfRuntimeScript, ExpressionsVariablesAndFunctionsAreComputed) {
    using namespace bytecode;
    struct Case {
        std::string name;
        Bytes condition;
        // True when the script is expected to stop the root.
        bool holds;
    };
    // Multiplies its argument by 2 (0x0C) and returns the product (0x3E).
    const Bytes twice = define_function("twice", {"x"}, joined({get_variable("x"), push_number(2), action(0x0C), action(0x3E)}));
    // As Flash 8 compiles: a constant pool, and a function whose argument
    // comes in register 1.
    const Bytes pool = action(0x88, Bytes{1, 0, 'a', 'b', 'c', 0});
    const Bytes in_register = [] {
        const Bytes code = joined({action(0x96, Bytes{4, 1}), push_number(3), action(0x0C), action(0x3E)});
        // The record of DefineFunction2: the name, one parameter, two registers, the flags, then
        // the parameter x with register 1 as its place. The size of the code ends the record.
        Bytes d{'t', 'h', 'r', 'i', 'c', 'e', 0, 1, 0, 2, 0x02, 0x00, 1, 'x', 0};
        put_u16(d, uint16_t(code.size()));
        Bytes out = action(0x8E, d);
        // The function's code follows its record and is not part of the record's length.
        append(out, code);
        return out;
    }();
    // 2 < 10 holds for numbers, but "2" < "10" does not, since texts are compared by character and
    // '2' comes after '1'. 42 equals "42" with Equals2 (0x49) and not with StrictEquals (0x66). A
    // function call takes the arguments, their count and the name: 21 doubled and 14 tripled both
    // give 42.
    const std::vector<Case> cases = {
        {"text joined by Add2", joined({push_text("ab"), push_text("c"), action(0x47), push_text("abc"), action(0x49)}), true},
        {"numbers compared", joined({push_number(2), push_number(10), action(0x48)}), true},
        {"texts compared as text", joined({push_text("2"), push_text("10"), action(0x48)}), false},
        {"a number equals its text", joined({push_number(42), push_text("42"), action(0x49)}), true},
        {"but not strictly", joined({push_number(42), push_text("42"), action(0x66)}), false},
        {"a function's result", joined({twice, push_number(21), push_number(1), push_text("twice"), action(0x3D), push_number(42), action(0x49)}), true},
        {"a pooled constant", joined({pool, action(0x96, Bytes{8, 0}), push_text("abc"), action(0x66)}), true},
        {"an argument in a register", joined({in_register, push_number(14), push_number(1), push_text("thrice"), action(0x3D), push_number(42), action(0x49)}), true},
        {"a variable set and read", joined({push_text("v"), push_number(7), action(0x1D), get_variable("v"), push_number(7), action(0x49)}), true},
        {"an object's member", joined({push_text("k"), push_number(3), push_number(1), action(0x43), get_member("k"), push_number(3), action(0x49)}), true},
        {"a text's length", joined({push_text("four"), get_member("length"), push_number(4), action(0x49)}), true},
        {"the root's frame count", joined({get_variable("_totalframes"), push_number(3), action(0x49)}), true},
        {"undefined is not null strictly", joined({push_text("nothing"), action(0x1C), push_null(), action(0x66)}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A condition that holds becomes false through Not, If does not jump, and the Stop runs.
        // Without Not, the jump would skip the Stop exactly when the condition holds.
        SwfMovie m = three_frames(action_list({c.condition, action(0x12), action(0x9D, Bytes{1, 0}), action(0x07)}));
        m.version = 8;
        Player p(100, 100, load(m.fws()));
        // The condition sits in frame 2 of three_frames(), so one frame must run before the root
        // can have stopped.
        p.run_frame();
        EXPECT_EQ(!vlm_swf_runtime::PlayerProbe::playing(p), c.holds);
    }
}

TEST(SwfRuntimeScript, ScriptsMoveAndHideTheNamedSprite) {
    using namespace bytecode;
    // A red sprite "mc" over the whole stage; the frame's script moves it
    // right by 50 px (mc._x = 50) or hides it (mc._visible = false).
    auto movie = [](const Bytes& script) {
        Bytes inner;
        append(inner, tag(26, place_object2(1, 1)));
        append(inner, tag(1, {}));
        SwfMovie m = stage100();
        m.version = 8;
        m.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
        m.add(39, define_sprite(7, 1, inner));
        // The instance name is what the scripts find the sprite by.
        m.add(26, place_named(1, 7, "mc"));
        m.add(12, action_list({script}));
        m.show_frame().end();
        return m;
    };
    // _x is in pixels: at 50 the 100 px square covers 50 to 150, so x = 25 is bare and x = 75
    // still red.
    Player moved(100, 100, load(movie(joined({get_variable("mc"), push_text("_x"), push_number(50), action(0x4F)})).fws()));
    Frame f = draw(moved);
    EXPECT_EQ(f.at(25, 50), kWhite);
    EXPECT_EQ(f.at(75, 50), kRed);
    // Hiding goes through SetProperty (0x23), which takes the target's path, the property's number
    // and the value, here 7 and false. The other script sets a member instead, so both ways are
    // covered.
    Player hidden(100, 100, load(movie(joined({push_text("mc"), push_number(7), action(0x96, Bytes{5, 0}), action(0x23)})).fws()));
    EXPECT_EQ(draw(hidden).at(75, 50), kWhite);
}

TEST(SwfRuntimeButtons, TheButtonFollowsThePointerAndAClickRunsItsActions) {
    using Kind = vlm_swf_runtime::MouseEvent::Kind;
    using namespace bytecode;
    const Px kUp = kRed, kOver = kYellow, kDown = kGreen;
    {
        Player p(100, 100, load(button_movie({}).fws()));
        EXPECT_EQ(draw(p).at(50, 50), kUp);
        // The button changes with the event itself; the drawing is read without a frame in
        // between.
        p.handle_mouse({Kind::Move, 50, 50, 0});
        EXPECT_EQ(draw(p).at(50, 50), kOver);
        p.handle_mouse({Kind::Press, 50, 50, 0});
        Frame f = draw(p);
        EXPECT_EQ(f.at(50, 50), kDown);
        // Still white here, so pressing alone has not moved the movie to its second frame.
        EXPECT_EQ(f.at(50, 5), kWhite);
        keep_png(f, "button_down");
        p.handle_mouse({Kind::Release, 50, 50, 0});
        // Release over the button completes the click; the frame that follows shows the movie on
        // frame 2, with blue at the top.
        p.run_frame();
        f = draw(p);
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::current_frame(p), 1u);
        EXPECT_EQ(f.at(50, 5), kBlue);
        // The pointer has not left the button, so it returns to the over state and not to up.
        EXPECT_EQ(f.at(50, 50), kOver);
        keep_png(f, "button_clicked");
        p.handle_mouse({Kind::Move, 90, 90, 0});
        EXPECT_EQ(draw(p).at(50, 50), kUp);
    }
    struct Case {
        std::string name;
        uint32_t w, h;
        std::vector<vlm_swf_runtime::MouseEvent> events;
        bool clicked;
    };
    // Pointer positions are viewport pixels. In the 200 x 100 view the stage covers x 50 to 150: a
    // click at 100 is stage x 50, on the button, while one at 50 is the stage's left edge. In the
    // 200 x 200 view the scale is 2, so (60, 60) is stage (30, 30).
    const std::vector<Case> cases = {
        {"a click beside the button", 100, 100, {{Kind::Press, 10, 90, 0}, {Kind::Release, 10, 90, 0}}, false},
        {"a press dragged off before the release", 100, 100, {{Kind::Press, 50, 50, 0}, {Kind::Move, 90, 90, 0}, {Kind::Release, 90, 90, 0}}, false},
        {"another button than the primary", 100, 100, {{Kind::Press, 50, 50, 1}, {Kind::Release, 50, 50, 1}}, false},
        // The stage is shown whole and centred: 200 x 100 puts it at x 50.
        {"a click on the centred stage", 200, 100, {{Kind::Press, 100, 50, 0}, {Kind::Release, 100, 50, 0}}, true},
        {"a click left of the centred stage", 200, 100, {{Kind::Press, 50, 50, 0}, {Kind::Release, 50, 50, 0}}, false},
        {"a click on the larger view", 200, 200, {{Kind::Press, 60, 60, 0}, {Kind::Release, 60, 60, 0}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(c.w, c.h, load(button_movie({}).fws()));
        // All events arrive before a single frame runs, so a press and its release within one
        // frame must still make a click.
        for (const auto& e : c.events) p.handle_mouse(e);
        p.run_frame();
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::current_frame(p), c.clicked ? 1u : 0u);
    }
}

// tellTarget steers the named sprite: a two-frame sprite "mc" (red, then
// green) on a two-frame root whose first frame runs the given actions.
TEST(SwfRuntimeTimeline, TellTargetSteersTheNamedSprite) {
    auto movie = [](const Bytes& root_actions) {
        Bytes inner;
        append(inner, tag(26, place_object2(1, 1)));
        append(inner, tag(1, {}));
        append(inner, tag(28, Bytes{1, 0}));
        append(inner, tag(26, place_object2(1, 2)));
        append(inner, tag(1, {}));
        SwfMovie m = stage100();
        m.add(2, define_shape_rect(1, 0, 1000, 0, 1000, 0xFF0000FF));
        m.add(2, define_shape_rect(2, 0, 1000, 0, 1000, 0x00FF00FF));
        m.add(39, define_sprite(7, 2, inner));
        // The instance is named "MC" while the scripts say "mc", so targets must match without
        // regard to case.
        m.add(26, place(Place{.depth = 1, .id = 7, .name = "MC"}));
        m.add(12, root_actions);
        m.show_frame();
        m.show_frame().end();
        return m;
    };
    // set_mc makes the sprite the target of the actions after it, and reset hands them back to the
    // root.
    const Bytes set_mc = act(0x8B, text_z("mc")), reset = act(0x8B, text_z(""));
    struct Case {
        std::string name;
        Bytes actions;
        bool root_playing;
        uint32_t sprite_frame_after_two;  // of "MC", after two run frames
    };
    // After two frames the two-frame root has gone round once. A stop aimed at the sprite leaves
    // the root playing and the sprite on the frame it was stopped at: 0, or 1 when goto_frame(1)
    // came first.
    const std::vector<Case> cases = {
        {"tellTarget stops the sprite, not the root", actions({set_mc, act(0x07), reset}), true, 0},
        {"SetTarget2 with a pushed path", actions({act(0x96, Bytes{0, 'm', 'c', 0}), act(0x20), act(0x07), reset}), true, 0},
        {"after the reset the root is steered", actions({set_mc, reset, act(0x07)}), false, 0},
        {"an unknown target skips the stop", actions({act(0x8B, text_z("nothere")), act(0x07), reset}), true, 0},
        {"the target's frame is chosen", actions({set_mc, goto_frame(1), act(0x07), reset}), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(100, 100, load(movie(c.actions).fws()));
        p.run_frame();
        p.run_frame();
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::playing(p), c.root_playing);
        // Here just the sprite's presence is checked, so the frame number given in this case is
        // not used.
        if (c.name == "an unknown target skips the stop") {
            // Neither stopped: the sprite plays on with the root.
            EXPECT_NE(vlm_swf_runtime::PlayerProbe::sprite_frame(p, "MC"), std::nullopt);
            continue;
        }
        EXPECT_EQ(vlm_swf_runtime::PlayerProbe::sprite_frame(p, "MC"), c.sprite_frame_after_two);
    }
}

// A preloader: frame 1 loops back to itself unless the movie is loaded,
// `if (_framesloaded >= _totalframes) {} else gotoAndPlay(1)`, as compiled:
// every frame is loaded, so the loop back is not taken and the movie goes
// on to its content, which stops on frame 2.
TEST(SwfRuntimeTimeline, PreloaderGoesOnToTheContent) {
    // A pushed value starts with its type; 0 is a text ended by a zero byte.
    auto push_text = [](const std::string& t) {
        Bytes d{0};
        append(d, text_z(t));
        return act(0x96, d);
    };
    // With two frames both variables are 2: 2 < 2 is false, the two Nots give true and then false,
    // so If falls through to the Jump, which passes the else branch. Offsets count from the end of
    // an action: If's 5 is the length of the Jump, and the Jump's 6 is GotoFrame with five bytes
    // plus Play with one.
    const Bytes code = actions({
        push_text("_framesloaded"), act(0x1C), push_text("_totalframes"), act(0x1C),
        act(0x48),                  // Less2
        act(0x12),                  // Not: the condition
        act(0x12),                  // Not: the condition failing
        act(0x9D, Bytes{5, 0}),     // If: over the Jump, to the else branch
        act(0x99, Bytes{6, 0}),     // then {}: Jump over the else branch
        goto_frame(0), act(0x06),   // else: gotoAndPlay(1)
    });
    SwfMovie m = stage100();
    m.add(2, define_shape_rect(1, 0, 2000, 0, 2000, 0xFF0000FF));
    m.add(2, define_shape_rect(2, 0, 2000, 0, 2000, 0x00FF00FF));
    m.add(26, place_object2(1, 1));
    m.add(12, code);
    m.show_frame();
    m.add(28, Bytes{1, 0});
    m.add(26, place_object2(1, 2));
    // Holds the content on frame 2; without it the second run_frame below would loop to frame 0.
    m.add(12, actions({act(0x07)}));
    m.show_frame().end();
    Player p(100, 100, load(m.fws()));
    EXPECT_EQ(draw(p).at(50, 50), kRed);
    p.run_frame();
    EXPECT_EQ(vlm_swf_runtime::PlayerProbe::current_frame(p), 1u);
    EXPECT_EQ(draw(p).at(50, 50), kGreen);
    p.run_frame();
    EXPECT_EQ(vlm_swf_runtime::PlayerProbe::current_frame(p), 1u);
    EXPECT_FALSE(vlm_swf_runtime::PlayerProbe::playing(p));
}

TEST(SwfRuntimeBudget, AFrameOverItsWorkBudgetStopsAndSaysWhich) {
    // Instances placed: five sprites of 4000 shapes each in one frame.
    Bytes crowd;
    // Depths run from 1 to 4000, one instance of the same shape on each, since placing twice on a
    // depth would not add an instance.
    for (uint16_t d = 1; d <= 4000; ++d) append(crowd, tag(26, place_object2(d, 1)));
    append(crowd, tag(1, {}));
    SwfMovie placing = stage100();
    placing.add(2, define_shape_rect(1, 0, 20, 0, 20, 0xFF0000FF));
    placing.add(39, define_sprite(7, 1, crowd));
    // Five sprites of 4000 make 20,000 instances, all due while the first frame is built.
    for (uint16_t d = 1; d <= 5; ++d) placing.add(26, place_object2(d, 7));
    placing.show_frame().end();
    // Actions run: twenty lists of 4096 Play actions in one frame, looping.
    SwfMovie acting = stage100();
    const Bytes plays = [] {
        // 4096 Play actions of one byte and the zero that ends the list. Twenty such lists are
        // 81,920 actions.
        Bytes b(4096, 0x06);
        b.push_back(0);
        return b;
    }();
    for (int i = 0; i < 20; ++i) acting.add(12, plays);
    acting.show_frame();
    acting.show_frame().end();
    // Tags replayed: a script going back and forth over a first frame of
    // 16,000 tags.
    SwfMovie replaying = stage100();
    // These removals find nothing at depth 1; they cost just the walk over them.
    for (int i = 0; i < 16000; ++i) replaying.add(28, Bytes{1, 0});
    replaying.show_frame();
    // Each turn goes to frame 1 and back to frame 2, so the first frame's tags are replayed again
    // and again: a thousand turns over 16,000 tags would be 16 million.
    replaying.add(12, swf_asm::assemble("loop: push 1; goto2 0; push 2; goto2 0; jump loop"));
    replaying.show_frame().end();
    struct Case {
        std::string name;
        Bytes file;
        std::string budget;
    };
    const std::vector<Case> cases = {
        {"20,000 edges placed 4,000 times", heavy_movie(20000, 4000).cws(), "edges"},
        {"20,000 instances", placing.fws(), "instances placed"},
        {"81,920 actions", acting.fws(), "actions run"},
        {"a thousand rewinds over 16,000 tags", replaying.fws(), "timeline tags replayed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The work this thread does, not the wall clock: a busy machine
        // stretches the one but not the other.
        const auto cpu_ms = [] {
            // This clock counts the calling thread, and the loading, running and rendering below
            // are called on that thread.
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
        };
        // Started before load(), so the limit of 1000 ms covers reading the file as well as the
        // frame and the drawing.
        const double start = cpu_ms();
        Player p(200, 150, load(c.file));
        p.run_frame();
        p.render();
        const double ms = cpu_ms() - start;
        ASSERT_TRUE(p.over_budget());
        // The message must name the budget that was meant; stopping for another reason would not
        // do.
        EXPECT_NE(p.over_budget()->find(c.budget), std::string::npos) << *p.over_budget();
        EXPECT_LT(ms, 1000.0);
    }
    // A movie within every budget never reports one.
    Player fine(100, 100, load(three_frames().fws()));
    for (int i = 0; i < 5; ++i) {
        fine.run_frame();
        fine.render();
    }
    EXPECT_FALSE(fine.over_budget());
}

TEST(SwfRuntimeContainer, HostileFilesStayWithinMemory) {
    // Three million PlaceObject2 tags: ten a frame (over the movie's tag
    // cap), or all in one frame (over the frame's). Built compressed, so
    // only the small file is held while loading.
    auto many_tags = [](int per_frame) { return many_tag_movie(3'000'000, per_frame).cws(); };
    // A ZWS header declaring a 4 GiB body and a 4 GiB window.
    Bytes zws = stage100().show_frame().end().zws();
    // Bytes 4 to 7 of the header hold the length of the unpacked movie.
    for (int i = 4; i < 8; ++i) zws[size_t(i)] = 0xFF;
    // Bytes 13 to 16 hold the window size of the LZMA properties. The compressed data is
    // unchanged, so the movie can still be read; memory must follow what arrives and not these two
    // numbers.
    for (int i = 13; i < 17; ++i) zws[size_t(i)] = 0xFF;
    struct Case {
        std::string name;
        Bytes file;
        bool loads;
    };
    std::vector<Case> cases;
    cases.push_back({"3 million tags, ten a frame", many_tags(10), false});
    cases.push_back({"3 million tags in one frame", many_tags(0), false});
    cases.push_back({"ZWS asking for 4 GiB", zws, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool loaded = false;
        std::string error;
        // The file was built earlier, so the peak covers the loader's own memory: inflated body,
        // windows and parsed records.
        const long mib = peak_added_mib([&] {
            auto movie = vlm_swf_runtime::load_movie(c.file);
            loaded = bool(movie);
            if (!movie) error = movie.error().chain();
        });
        EXPECT_LT(mib, 64);
        EXPECT_EQ(loaded, c.loads) << error;
        if (!c.loads) {
            // The refusal must come from a tag cap; any other error would mean that the file
            // failed for a different reason.
            EXPECT_NE(error.find("tags"), std::string::npos) << error;
        }
    }
}

// The tag count taken while the body streams past gives the parser's
// verdict: tags are counted where the parser reads them (the root and the
// sprites on it) and nowhere else. Small caps keep the movies small.
TEST(SwfRuntimeContainer, TheStreamedTagCountRefusesWhatTheParserRefuses) {
    // Small enough that the cases can be counted by hand: eight tags in all, three controls in a
    // frame, four frames.
    vlm_swf_runtime::Limits caps;
    caps.max_tags = 8;
    caps.max_tags_per_frame = 3;
    caps.max_frames = 4;
    const Bytes place = tag(26, place_object2(1, 1));
    auto places = [&](int n) {
        Bytes b;
        for (int i = 0; i < n; ++i) append(b, place);
        return b;
    };
    const Bytes frame = tag(1, {});
    // Tags are written raw, so a case can hold headers without data or tags behind an End.
    auto movie = [](std::initializer_list<Bytes> tags) {
        SwfMovie m;
        m.frame_size = stage(100, 100);
        for (const Bytes& t : tags) m.raw(t);
        return m.end();
    };
    auto sprite = [](std::initializer_list<Bytes> tags) {
        Bytes inner;
        for (const Bytes& t : tags) append(inner, t);
        return tag(39, define_sprite(7, 1, inner));
    };
    const Bytes square = tag(2, define_shape_rect(1, 0, 20, 0, 20));
    struct Case {
        std::string name;
        SwfMovie movie;
        std::string refused;  // empty: loads
    };
    // In "nine tags" the shape, four places and four frames make nine, and the End tag is not
    // counted. The cap of a frame is checked on the tag after the third control, so the ShowFrame
    // itself is refused. A sprite's tags add to the movie's total: shape, DefineSprite and six
    // inner tags make eight, and the next ShowFrame is the ninth. Removals too short for their
    // depth count as tags but not as controls. A tag running past its sprite ends that walk before
    // it is counted, and so do End and the fourth frame for what follows them.
    const std::vector<Case> cases = {
        {"eight tags", movie({square, places(2), frame, places(2), frame, frame}), ""},
        {"nine tags", movie({square, places(2), frame, places(2), frame, frame, frame}), "more than 8 tags"},
        {"two controls, then the frame ends", movie({square, places(2), frame}), ""},
        {"a tag after three controls", movie({square, places(3), frame}), "more than 3 tags in a frame"},
        {"long headers count alike", movie({square, tag(26, place_object2(1, 1), true), places(2), frame}),
         "more than 3 tags in a frame"},
        {"short removes are not controls", movie({square, places(2), tag(28, Bytes{1}), tag(5, Bytes{1, 0, 1}), frame}), ""},
        {"a sprite's tags count", movie({square, sprite({places(2), frame, places(2), frame}), frame, frame}),
         "more than 8 tags"},
        {"a sprite's frames are its own", movie({square, places(2), sprite({places(3), frame}), frame}),
         "more than 3 tags in a frame"},
        {"nothing after a sprite's End", movie({square, sprite({frame, tag(0, {}), places(6)}), frame}), ""},
        {"nothing of a sprite in a sprite", movie({square, sprite({sprite({places(9)}), frame}), frame}), ""},
        {"a tag past its sprite ends the sprite", movie({square, sprite({frame, tag_header(26, 200), places(6)}), frame}),
         ""},
        {"nothing after the last frame", movie({square, frame, frame, frame, frame, places(9)}), ""},
        {"nothing after the End tag", movie({square, frame, tag(0, {}), places(9)}), ""},
    };
    for (const auto& c : cases) {
        for (const Bytes& file : {c.movie.fws(), c.movie.cws(), c.movie.zws()}) {
            SCOPED_TRACE(c.name + " " + char(file[0]));
            // Both get the same file and caps: the count alone, then the full load.
            const auto counted = vlm_swf_runtime::check_tag_counts(file, caps);
            const auto loaded = vlm_swf_runtime::load_movie(file, caps);
            if (c.refused.empty()) {
                EXPECT_TRUE(counted) << counted.error().chain();
                EXPECT_TRUE(loaded) << loaded.error().chain();
                continue;
            }
            ASSERT_FALSE(counted);
            ASSERT_FALSE(loaded);
            // The whole error text has to agree, so a caller sees the same refusal from either.
            EXPECT_EQ(counted.error().chain(), loaded.error().chain());
            EXPECT_NE(counted.error().chain().find(c.refused), std::string::npos) << counted.error().chain();
        }
    }
    // At the cap exactly and one over it, in a body inflated in many
    // pieces, with headers of both forms cut across the pieces.
    vlm_swf_runtime::Limits wide;
    // Some 30,000 tags inflate to well over one 64 KiB window, so a header can be split between
    // two pieces and the census has to keep its first bytes until the rest arrives.
    wide.max_tags = 30000;
    for (uint32_t tags : {wide.max_tags, wide.max_tags + 1}) {
        SwfMovie m;
        m.frame_size = stage(100, 100);
        m.add(2, define_shape_rect(1, 0, 20, 0, 20));
        // Counting starts at 1 because the shape is already the first tag; the total is then
        // exactly tags, without the End.
        for (uint32_t i = 1; i < tags; ++i) {
            // A ShowFrame at every seventh tag leaves at most six places to a frame, which keeps
            // the cap of a frame out of the result.
            if (i % 7 == 0)
                m.show_frame();
            else
                m.add(26, place_object2(1, 1), i % 3 == 0);
        }
        m.end();
        for (const Bytes& file : {m.cws(), m.zws()}) {
            SCOPED_TRACE(std::to_string(tags) + " tags " + char(file[0]));
            // 30,000 tags pass and 30,001 do not, for the streamed count here and for the loader
            // below.
            EXPECT_EQ(bool(vlm_swf_runtime::check_tag_counts(file, wide)), tags <= wide.max_tags);
            EXPECT_EQ(bool(vlm_swf_runtime::load_movie(file, wide)), tags <= wide.max_tags);
        }
    }
}

}  // namespace
