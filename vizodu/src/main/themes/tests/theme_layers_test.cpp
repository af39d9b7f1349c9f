// The layers below the wheel through a recording sink: noise, pixelation,
// the video element's rings, artwork (guard, scrolling, mirroring,
// ripples), particles and the full-screen video.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/themes/theme_layers.h"
#include "vizodu/src/main/testing/settled_app.h"

using namespace vlm_vizodu;
using vlm_renderer::Sprite;

namespace {

// Keeps what each layer draws, in one list per kind of call, and plays the owner of the textures
// by giving out ids and remembering their sizes. The lists only grow, so tests that draw several
// times read later sprites by index or empty the sink first.
class RecordingSink final : public LayerSink {
public:
    void overlay_sprite(const Sprite& s) override { overlay.push_back(s); }
    void main_sprite(const Sprite& s) override { mains.push_back(s); }
    // Knows uploaded pictures only. An id that a test plants by hand has no size unless the test
    // also adds it to sizes.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override {
        auto it = sizes.find(id);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override {
        // Stored under the current id before it is advanced, so that the id returned is the one
        // whose size is known.
        sizes[next] = {image.width, image.height};
        uploads.push_back(image);
        return next++;
    }
    vlm_renderer::RgbaImage render_label(const std::string&, float, std::uint32_t, std::uint32_t,
                                         std::uint32_t) override {
        return {};
    }
    void additive_sprite(const Sprite& s) override { additive.push_back(s); }
    void ripple(const vlm_renderer::RippleInstance& r) override { ripples.push_back(r); }
    // Keeps the box, the alpha and the rotation and drops the other arguments. Both lists grow
    // together, so the same index means the same ring.
    void rounded_rect(float x, float y, float w, float h, float, float, float, float a, float rotation, float,
                      float) override {
        rects.push_back({x, y, w, h, a});
        rect_rotations.push_back(rotation);
    }
    void update(TextureId id, std::span<const std::uint8_t> rgba) override {
        // Copies the bytes, because a span does not own them and the caller may rewrite its buffer
        // for the next frame.
        updates.emplace_back(id, std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
    }
    void release(TextureId id) override { released.push_back(id); }

    std::vector<Sprite> overlay, mains, additive;
    std::vector<vlm_renderer::RippleInstance> ripples;
    std::vector<std::array<float, 5>> rects;
    std::vector<float> rect_rotations;
    std::vector<vlm_renderer::RgbaImage> uploads;
    std::vector<std::pair<TextureId, std::vector<std::uint8_t>>> updates;
    std::vector<TextureId> released;
    std::map<TextureId, std::pair<std::uint32_t, std::uint32_t>> sizes;
    // Starts above the ids that tests plant by hand, so an uploaded texture cannot be mistaken for
    // one of them.
    TextureId next = 100;
};

struct Layers {
    // Declared before app because make() already needs the folder while app is being initialised.
    vlm::TempDir dir = vlm::TempDir::create().value();
    App app;
    RecordingSink sink;
    LayerFrame frame;

    Layers() : app(make()) {
        frame.sw = 1920;
        frame.sh = 1080;
        frame.game_context = true;
        // The id of the plain texture, which the particle test expects to find on its sprite.
        frame.white = 1;
    }
    App make() {
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {}, {}, 0, std::move(services));
    }
    // A theme whose artwork slot 1 is placed by an element of this code.
    void theme_with_artwork(vlm_theme::AnimType type = 0, vlm_theme::StartSide start = 0) {
        app.theme.emplace(1920, 1080);
        vlm_theme::ThemeLayout layout;
        vlm_theme::ThemeElement e;
        e.kind = vlm_theme::ThemeElementKind::Artwork;
        e.index = 1;
        e.type = type;
        e.start = start;
        layout.elements.push_back(e);
        app.theme->layout = layout;
        // Index 0 is slot 1. The theme now holds its own copies in the layout and in the layer, so
        // a test that wants a change must make it there.
        app.theme->artwork_layers[0] = vlm_theme::ThemeLayer::from_element(e, 1920, 1080);
    }
    // Replaces the theme's items with this one and draws them. The sink is not emptied, so sprites
    // from repeated calls add up.
    void artwork(vlm_theme::ArtworkDrawItem item) {
        app.theme_items = {item};
        draw_theme_items(app, sink, frame);
    }
};

// Leaves the slot at its default, which is the one whose picture the tests plant in
// artwork_tex[0].
vlm_theme::ArtworkDrawItem art(float x, float y, float w, float h) {
    vlm_theme::ArtworkDrawItem a;
    a.rect = {x, y, w, h};
    return a;
}

TEST(ThemeLayers, NoiseFollowsTheGeneratorAndIsRewrittenInPlace) {
    std::vector<std::uint8_t> rgba;
    std::uint64_t state = 0x123456789abcdef0ULL;
    fill_noise(rgba, state);
    // 128 * 96 pixels of 4 bytes make 49152.
    ASSERT_EQ(rgba.size(), 49152u);
    std::uint64_t s = 0x123456789abcdef0ULL;
    for (std::size_t i = 0; i < 128 * 96; ++i) {
        // The same generator worked out again by hand. It relies on unsigned 64-bit overflow
        // wrapping around, and each step gives one grey value for a whole pixel, taken from the
        // bits above the 33rd.
        s = s * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
        const auto v = std::uint8_t(s >> 33);
        ASSERT_EQ(rgba[i * 4], v) << i;
        ASSERT_EQ(rgba[i * 4 + 2], v) << i;
        ASSERT_EQ(rgba[i * 4 + 3], 255) << i;
    }
    EXPECT_EQ(state, s);  // carried on to the next frame

    Layers l;
    l.theme_with_artwork();
    refresh_noise(l.app, l.sink);  // no television element: nothing
    EXPECT_TRUE(l.sink.uploads.empty());
    vlm_theme::ThemeElement video;
    // This type is what makes refresh_noise act; with artwork alone it did nothing above.
    video.type = 12;
    l.app.theme->video_layer = vlm_theme::ThemeLayer::from_element(video, 1920, 1080);
    refresh_noise(l.app, l.sink);
    // The texture exists by now, so the second call updates it in place: one upload and one update
    // in total. The generator's state has moved on, so the two pictures must differ.
    refresh_noise(l.app, l.sink);
    ASSERT_EQ(l.sink.uploads.size(), 1u);
    EXPECT_EQ(l.sink.uploads[0].width, 128u);
    ASSERT_EQ(l.sink.updates.size(), 1u);
    EXPECT_NE(l.sink.updates[0].second, l.sink.uploads[0].pixels);
}

TEST(ThemeLayers, PixelateBlocksAndTheBlockPicture) {
    EXPECT_EQ(pixelate_block(0.0f), 64u);
    EXPECT_EQ(pixelate_block(0.5f), 2u);
    EXPECT_EQ(pixelate_block(1.0f), 1u);
    // Progress below zero is held at the coarsest block. A block of 1 is the picture as it is.
    EXPECT_EQ(pixelate_block(-3.0f), 64u);

    // 5 x 3 in blocks of 2: 3 x 2, each the pixel at the block's centre.
    vlm_renderer::RgbaImage src{std::vector<std::uint8_t>(5 * 3 * 4), 5, 3};
    // Red holds the pixel's own number, row * 5 + column, so the result shows which source pixel
    // each block took.
    for (std::size_t i = 0; i < 15; ++i) src.pixels[i * 4] = std::uint8_t(i);
    // Sizes round up, so 5 and 3 become 3 and 2. The centres are columns 1, 3 and 5 and rows 1 and
    // 3, held inside the picture as column 4 and row 2. The first pixel is thus 1 * 5 + 1 = 6 and
    // the last 2 * 5 + 4 = 14.
    auto out = pixelate_image(src, 2);
    ASSERT_EQ(out.width, 3u);
    ASSERT_EQ(out.height, 2u);
    const std::uint8_t want[] = {6, 8, 9, 11, 13, 14};  // rows 1, 2; columns 1, 3, 4
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out.pixels[i * 4], want[i]) << i;

    // A pixelating slot gets a copy per block size, releasing the last one.
    Layers l;
    l.theme_with_artwork(27);
    auto& layer = *l.app.theme->artwork_layers[0];
    layer.phase = vlm_theme::kPhaseEntering;
    l.app.artwork_pixels[0] = src;
    // The first 0 uploads the copy for block 64 as id 100 and the second reuses it. At 0.5 the
    // block is 2, so a new copy goes up and 100 is released. At 1 no copy is needed and the cache
    // keeps the last one.
    for (float t : {0.0f, 0.0f, 0.5f, 1.0f}) {
        layer.timer = t;
        prepare_pixelate(l.app, l.sink);
    }
    EXPECT_EQ(l.sink.uploads.size(), 2u);  // 64 once, then 2; at 1 none
    EXPECT_EQ(l.app.pixelate_cache[0].block, 2u);
    EXPECT_EQ(l.sink.released, (std::vector<TextureId>{100}));
}

TEST(ThemeLayers, RingsGrowOutwardsAndTheVideoFillsItsRectangle) {
    Layers l;
    l.app.tex_video = 7;
    vlm_theme::VideoDrawItem v;
    v.rect = {100, 100, 400, 300};
    v.alpha = 0.5f;
    v.borders[0] = {4, 4, 1, 1, 1, 1};
    // A ring without thickness draws nothing, which is why three borders give two rectangles.
    v.borders[1] = {0, 0, 1, 0, 0, 1};
    v.borders[2] = {6, 6, 0, 0, 1, 0.8f};
    l.app.theme_items = {v};
    draw_theme_items(l.app, l.sink, l.frame);
    ASSERT_EQ(l.sink.rects.size(), 2u);
    // The outermost ring comes first so that the inner one is drawn over it. Its edge lies 4 + 6 =
    // 10 outside the video, so 100 becomes 90 and 400 becomes 420. Its alpha is the ring's 0.8
    // times the video's 0.5.
    EXPECT_EQ(l.sink.rects[0], (std::array<float, 5>{90, 90, 420, 320, 0.4f}));
    EXPECT_EQ(l.sink.rects[1], (std::array<float, 5>{96, 96, 408, 308, 0.5f}));
    ASSERT_EQ(l.sink.mains.size(), 1u);  // not a television: the fitted video
    EXPECT_EQ(l.sink.mains[0].texture, 7u);
    // The screen's horizontal scale over its vertical one, measured from 1024 x 768: 1.875 /
    // 1.40625, about 1.333.
    EXPECT_FLOAT_EQ(l.sink.mains[0].aspect, (1920.0f / 1024.0f) / (1080.0f / 768.0f));
    EXPECT_EQ(l.sink.rect_rotations, (std::vector<float>{0.0f, 0.0f}));

    // A video turned by -5 degrees: its rings turn with it, about the same
    // centre (their corners stuck out past the turned picture).
    l.sink = {};
    v.rotation = -5.0f * std::numbers::pi_v<float> / 180.0f;
    l.app.theme_items = {v};
    draw_theme_items(l.app, l.sink, l.frame);
    ASSERT_EQ(l.sink.mains.size(), 1u);
    EXPECT_EQ(l.sink.mains[0].rotation, v.rotation);
    EXPECT_EQ(l.sink.rect_rotations, (std::vector<float>{v.rotation, v.rotation}));
    // The box is the same as for the upright video, because the turn is passed on separately and
    // not worked into the coordinates.
    EXPECT_EQ(l.sink.rects[0], (std::array<float, 5>{90, 90, 420, 320, 0.4f}));
}

TEST(ThemeLayers, ArtworkGuardScrollMirrorAndRipple) {
    {
        Layers l;
        l.app.artwork_tex[0] = 5;
        vlm::log::ScopedCapture capture;
        // 8000 * 4000 is 32 million pixels, while four screens of 1920 x 1080 are about 8.3
        // million, so the item is logged and not drawn.
        l.artwork(art(0, 0, 8000, 4000));
        EXPECT_TRUE(l.sink.mains.empty());
        EXPECT_TRUE(capture.sink().contains("[artwork] área excede 4× pantalla"));
        auto slot9 = art(0, 0, 10, 10);
        slot9.slot = 9;  // no such slot: skipped, nothing read past the five
        l.artwork(slot9);
        EXPECT_TRUE(l.sink.mains.empty());
    }
    {
        Layers l;
        l.theme_with_artwork(26);
        l.app.artwork_tex[0] = 5;
        auto a = art(0, 0, 1024, 768);
        // The first copy starts 100 above the screen, so 768 - 100 = 668 rows of it remain and its
        // texture begins at 100 / 768. The next copy starts at 668 and is cut at the screen's
        // edge, 1080 - 668 = 412.
        a.scroll_y = -100;
        l.artwork(a);
        ASSERT_EQ(l.sink.mains.size(), 2u);
        EXPECT_EQ(l.sink.mains[0].y, 0.0f);  // the tile at -100, clipped
        EXPECT_EQ(l.sink.mains[0].h, 668.0f);
        EXPECT_FLOAT_EQ(l.sink.mains[0].v_top, 100.0f / 768.0f);
        EXPECT_EQ(l.sink.mains[1].y, 668.0f);
        EXPECT_EQ(l.sink.mains[1].h, 412.0f);
    }
    {
        Layers l;
        l.app.artwork_tex[0] = 5;
        auto a = art(100, 50, 200, 100);
        // A negative scale becomes a flip flag: the box keeps its place and a positive width.
        a.scale_x = -1;
        l.artwork(a);
        ASSERT_EQ(l.sink.mains.size(), 1u);
        EXPECT_EQ(l.sink.mains[0].x, 100.0f);
        EXPECT_EQ(l.sink.mains[0].w, 200.0f);
        EXPECT_EQ(l.sink.mains[0].flip_x, 1);
    }
    // Ripples come either from the animation type or from the rest type, so each pair sets just
    // one of them. Both must go through ripple() and leave no ordinary sprite.
    for (auto [type, rest] : {std::pair{15, 0}, std::pair{0, 8}}) {
        Layers l;
        l.theme_with_artwork(vlm_theme::AnimType(type));
        // Changed after the layer was built, so this case works only because drawing reads the
        // rest type from the layout.
        l.app.theme->layout->elements[0].rest = vlm_theme::RestType(rest);
        l.app.artwork_tex[0] = 5;
        l.artwork(art(10, 10, 40, 40));
        EXPECT_TRUE(l.sink.mains.empty());
        ASSERT_EQ(l.sink.ripples.size(), 1u);
        EXPECT_EQ(l.sink.ripples[0].texture, 5u);
    }
}

// An artwork that moves every frame writes its placement once in a while,
// not once a frame.
TEST(ThemeLayers, AMovingArtworkDoesNotWriteALinePerFrame) {
    Layers l;
    l.app.artwork_tex[0] = 5;
    vlm::log::ScopedCapture capture;
    // The position differs on every frame, so a message written on each change would appear 120
    // times. All 120 sprites must still be drawn.
    for (int frame = 0; frame < 120; ++frame) l.artwork(art(float(frame), 10, 200, 100));
    EXPECT_EQ(l.sink.mains.size(), 120u);
    EXPECT_LE(capture.sink().events().size(), 1u);
}

TEST(ThemeLayers, ParticlesByBlendModeAndThePassTheirEmitterAsks) {
    Layers l;
    l.theme_with_artwork();
    // One emitter for each of the four blend modes, each with a single particle.
    for (std::size_t k = 0; k < 4; ++k) {
        vlm_theme::ParticleEmitterDef def;
        def.onoff = true;
        def.particlesontop = false;
        def.blendmode = vlm_theme::ParticleBlendMode(k);
        l.app.theme->layout->emitters[k] = def;
        vlm_theme::ThemeParticle p;
        p.x = 100;
        p.y = 100;
        // A particle with all its life left. Start and end size are equal, so its age has no
        // influence on the size checked below.
        p.life = p.remaining = 1;
        p.start_size = p.end_size = 2;
        l.app.theme->particles[k].push_back(p);
    }
    // None of the emitters asks to be on top, so this pass must stay empty and the next one draws
    // all four particles.
    draw_particles(l.app, l.sink, l.frame, true);
    EXPECT_TRUE(l.sink.mains.empty() && l.sink.additive.empty());
    draw_particles(l.app, l.sink, l.frame, false);
    EXPECT_EQ(l.sink.additive.size(), 3u);
    ASSERT_EQ(l.sink.mains.size(), 1u);
    // 2 * 3 * 1.40625 = 8.4375 is the radius, so the sprite is 16.875 wide and starts that radius
    // to the left of the particle's position.
    const float r = 2 * 3 * (1080.0f / 768.0f);
    EXPECT_FLOAT_EQ(l.sink.mains[0].w, 2 * r);
    EXPECT_FLOAT_EQ(l.sink.mains[0].x, 100 - r);
    EXPECT_EQ(l.sink.mains[0].texture, 1u);
}

TEST(ThemeLayers, FullScreenVideoIsTurnedOnAVirtualPinballCabinet) {
    Layers l;
    l.app.video_mode = true;
    l.app.tex_sys_bg = 3;
    // Video mode without a video texture yet: the system background is shown, and it is not
    // turned.
    draw_background(l.app, l.sink, l.frame);
    ASSERT_EQ(l.sink.mains.size(), 1u);
    EXPECT_EQ(l.sink.mains[0].texture, 3u);
    EXPECT_EQ(l.sink.mains[0].rotation, 0.0f);
    l.app.config.cabinet_virtual_pinball = true;
    l.app.tex_video = 4;
    draw_background(l.app, l.sink, l.frame);
    // Index 1, because the sprite of the first draw is still in the list.
    EXPECT_EQ(l.sink.mains[1].texture, 4u);
    EXPECT_FLOAT_EQ(l.sink.mains[1].rotation, std::numbers::pi_v<float>);
    EXPECT_EQ(l.sink.mains[1].w, 1920.0f);

    // Otherwise the theme's background, and its frame in the layer's box.
    Layers t;
    t.app.tex_sys_bg = 3;
    t.app.tex_theme_bg = 6;
    t.frame.background_rect = vlm_theme::Rect{10, 20, 300, 200};
    t.frame.background_alpha = 0.5f;
    draw_background(t.app, t.sink, t.frame);
    // The system background lies below and the theme's frame is drawn over it, in the box and with
    // the alpha given by the frame.
    ASSERT_EQ(t.sink.mains.size(), 2u);
    EXPECT_EQ(t.sink.mains[1].texture, 6u);
    EXPECT_EQ(t.sink.mains[1].x, 10.0f);
    EXPECT_EQ(t.sink.mains[1].a, 0.5f);
}

// The "No Video" clip on a full screen keeps its shape in the rows the
// game card leaves free, so its caption is never under the card; any
// other video, and the clip with no card shown, fill the screen.
TEST(ThemeLayers, TheNoVideoClipLeavesTheGameCardItsRows) {
    struct Case {
        const char* what;
        std::uint32_t cw, ch;
        std::optional<CardBand> card;
        vlm_theme::Rect at;
    };
    // The width of a 16:9 picture 940 rows high, about 1671, which leaves some 124 columns on
    // either side.
    const float wide = 940.0f * 16 / 9;
    // A card starting at row 940 leaves the 940 rows above it. One at 12 with a height of 128
    // leaves those from 140 down, again 940. The wide clip is limited by the screen's width: 1920
    // * 100 / 1000 = 192 rows, centred at 374.
    const Case cases[] = {
        {"no card", 640, 360, std::nullopt, {0, 0, 1920, 1080}},
        {"card at the bottom", 640, 360, CardBand{940, 120}, {(1920 - wide) / 2, 0, wide, 940}},
        {"card at the top", 640, 360, CardBand{12, 128}, {(1920 - wide) / 2, 140, wide, 940}},
        {"a wide clip, centred in the room", 1000, 100, CardBand{940, 120}, {0, (940 - 192) / 2.0f, 1920, 192}},
        {"unknown size: the screen's shape", 0, 0, CardBand{940, 120}, {(1920 - wide) / 2, 0, wide, 940}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto at = no_video_place(1920, 1080, c.cw, c.ch, c.card);
        EXPECT_NEAR(at.left, c.at.left, 0.01f);
        EXPECT_NEAR(at.top, c.at.top, 0.01f);
        EXPECT_NEAR(at.width, c.at.width, 0.01f);
        EXPECT_NEAR(at.height, c.at.height, 0.01f);
    }

    // A themeless system showing the clip as a still, with a one-line card.
    Layers l;
    l.app.video_fullscreen_fallback = true;
    l.app.video.emplace(vlm_video::VideoSelection::find_no_video_fallback(l.dir.path(), 1920, 1080));
    // The file need not exist. The clip is recognised by current_path being equal to this path,
    // and the steps below switch between the two cases by changing only current_path.
    l.app.video->no_video_fallback = l.dir.path() / "Media" / "Frontend" / "Video" / "No Video.png";
    l.app.video->current_path = l.app.video->no_video_fallback;
    l.app.tex_video = 4;
    // Planted by hand because this texture was never uploaded; the clip's 16:9 shape comes from
    // here.
    l.sink.sizes[4] = {640, 360};
    l.app.game_meta = GameMeta{"1981", "Maker", "", "Star Blaster"};
    // A title with a known size lets the card's height be worked out without rendering text, which
    // this sink does not do.
    l.app.card_title_textures = {50};
    l.app.card_title_sizes = {{400, 80}};
    draw_background(l.app, l.sink, l.frame);
    const auto band = game_card_band(l.app, l.sink, 1920, 1080);
    ASSERT_TRUE(band);
    ASSERT_EQ(l.sink.mains.size(), 1u);
    // The clip has to end exactly where the card begins, using the same band that the card itself
    // is given.
    EXPECT_NEAR(l.sink.mains[0].y + l.sink.mains[0].h, band->top, 0.01f);
    EXPECT_NEAR(l.sink.mains[0].w / l.sink.mains[0].h, 16.0f / 9, 1e-3);
    // The game's own video fills the screen under the card.
    l.app.video->current_path = l.dir.path() / "Media" / "Arcade" / "Video" / "stblast.mp4";
    draw_background(l.app, l.sink, l.frame);
    EXPECT_EQ(l.sink.mains.at(1).h, 1080.0f);
    // So does the clip while the side menu hides the card.
    l.app.video->current_path = l.app.video->no_video_fallback;
    // With the side menu open no card is shown, so no rows are reserved and the clip gets the full
    // height again.
    l.app.sidebar_open = true;
    draw_background(l.app, l.sink, l.frame);
    EXPECT_EQ(l.sink.mains.at(2).h, 1080.0f);
}

}  // namespace
