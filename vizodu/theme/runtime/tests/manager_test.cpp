// Theme installation, frame update, draw items and particles.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/theme/runtime/manager.h"
#include "vizodu/theme/testing/swf_writer.h"
#include "vizodu/theme/testing/zip_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;

// slot counts from 1, while the manager's arrays count from 0: artwork_el(1) ends up in
// artwork_layers[0]. The default position is the centre of the 1024 x 768 stage.
ThemeElement artwork_el(uint8_t slot, float x = 512, float y = 384) {
    ThemeElement e;
    e.kind = ThemeElementKind::Artwork;
    e.index = slot;
    e.x = x;
    e.y = y;
    return e;
}

// A 400 x 300 box centred on the stage, so its top-left corner is at (312, 234).
ThemeElement video_el() {
    ThemeElement e;
    e.kind = ThemeElementKind::Video;
    e.x = 512;
    e.y = 384;
    e.w = 400;
    e.h = 300;
    return e;
}

// Four bytes per pixel, all 200. Widening w first keeps the product out of 32-bit arithmetic.
RgbaImage image(uint32_t w, uint32_t h) { return RgbaImage{std::vector<uint8_t>(size_t(w) * h * 4, 200), w, h}; }

// A movie whose first shape covers w x h pixels on a stage of the same size.
std::vector<uint8_t> shape_movie(int w, int h) {
    // SWF measures in twips, 20 to a pixel, so a 64-pixel side is written as 1280. Tag 2 defines
    // the shape and tag 26 places it on the stage; without the second, the frame would show
    // nothing.
    tw::SwfMovie m;
    m.frame_size = tw::stage(w, h);
    m.add(2, tw::define_shape_rect(1, 0, w * 20, 0, h * 20));
    m.add(26, tw::place_object2(1, 1)).show_frame().end();
    return m.fws();
}

size_t pending_of(const ThemeManager& m, ThemeImageKind kind) {
    size_t n = 0;
    // Each comparison adds 0 or 1.
    for (const auto& p : m.pending_images) n += p.target.kind == kind;
    return n;
}

TEST(ThemeInstall, NewManagerStartsEmpty) {
    ThemeManager m(1920, 1080);
    EXPECT_EQ(m.screen_w, 1920);
    EXPECT_FALSE(m.layout);
    EXPECT_FALSE(m.background_layer);
    // The generator starts from fixed words, so new managers begin with the same random sequence.
    EXPECT_EQ(m.rng_state, (std::array<uint32_t, 4>{0xDEADBEEF, 0xCAFEF00D, 0x12345678, 0xABCDEF01}));
}

TEST(ThemeInstall, BackgroundArtworkAndVideoCases) {
    // Created before the manager, so that it catches the messages logged by apply_content.
    vlm::log::ScopedCapture capture;
    ThemeManager m(1024, 768);
    ThemeContent c;
    // Slots 1, 3, 4 and 5 are declared and slot 2 is left out. Slot 1 gets no artwork below, which
    // gives one case for each way that element and content can pair up.
    c.layout.elements = {artwork_el(1), artwork_el(3, 0, 0), artwork_el(4, 512, 384), artwork_el(5), video_el()};
    c.background = SwfMovieData{shape_movie(64, 64)};
    c.artworks[1] = image(10, 10);                            // slot 2 undeclared
    c.artworks[2] = SwfMovieData{shape_movie(1024, 768)};     // at (0, 0): top-left origin
    c.artworks[3] = SwfMovieData{shape_movie(1024, 768)};     // at the centre: not
    c.artworks[4] = image(300, 200);                          // plain picture, no size given
    c.overlay = image(320, 240);
    m.apply_content(std::move(c));

    // A SWF background queues no picture and is kept for the build.
    EXPECT_EQ(pending_of(m, ThemeImageKind::Background), 0u);
    EXPECT_TRUE(m.background_swf_bytes);
    // Undeclared slot 2: no layer, no picture, one debug line.
    EXPECT_FALSE(m.artwork_layers[1]);
    EXPECT_TRUE(capture.sink().contains("Artwork PNG en ZIP ignorado: slot no declarado en Theme.xml"));
    // Declared slot 1 without artwork: a 0 x 0 layer filled later.
    ASSERT_TRUE(m.artwork_layers[0]);
    EXPECT_EQ(m.artwork_layers[0]->cfg.w, 0);
    EXPECT_FALSE(m.artwork_from_zip[0]);
    // Full-stage movies: the origin test.
    EXPECT_TRUE(m.artwork_layers[2]->cfg.swf_origin_topleft);
    EXPECT_FALSE(m.artwork_layers[3]->cfg.swf_origin_topleft);
    EXPECT_EQ(m.artwork_layers[2]->cfg.w, 1024);
    EXPECT_TRUE(m.artwork_swf_bytes[2]);
    EXPECT_TRUE(m.artwork_from_zip[2]);
    // A 300 x 200 picture is 300 x 200 stage units.
    EXPECT_EQ(m.artwork_layers[4]->cfg.w, 300);
    EXPECT_EQ(m.artwork_layers[4]->cfg.h, 200);
    // Just slot 5 counts: slot 2 was dropped, slots 3 and 4 hold movies, and slot 1 has no
    // content.
    EXPECT_EQ(pending_of(m, ThemeImageKind::Artwork), 1u);
    // The overlay takes the video element with its own size.
    ASSERT_TRUE(m.video_image_layer);
    // Two layers come from one element: the picture is 320 wide, while the video keeps the 400 of
    // the element.
    EXPECT_EQ(m.video_image_layer->cfg.w, 320);
    EXPECT_EQ(m.video_layer->cfg.w, 400);
    EXPECT_EQ(pending_of(m, ThemeImageKind::VideoImage), 1u);
    // has_background_swf reports the player, not the theme's background.
    bool reported = false;
    // The bytes of a background movie are stored by now, but no build has run, so there is no
    // player and the field must read false.
    for (const auto& e : capture.sink().events())
        if (e.message == "Theme aplicado")
            for (const auto& f : e.fields)
                if (f.name == "has_background_swf") reported = f.value == "true";
    EXPECT_FALSE(reported);

    // A second theme drops every artwork layer of the first.
    ThemeContent second;
    second.background = image(4, 4);
    m.apply_content(std::move(second));
    for (const auto& l : m.artwork_layers) EXPECT_FALSE(l);
    EXPECT_FALSE(m.background_swf_bytes);
    // One picture, the new background. The artwork and the overlay queued by the first theme must
    // not linger in the list.
    EXPECT_EQ(m.pending_images.size(), 1u);
    EXPECT_TRUE(m.video_layer);  // kept: the new theme sets none
}

// The layer is sized by the movie and not by the 256 x 256 picture made from it. The content size
// is used when known (120 x 90); a content size of 0 x 0 falls back to the stage, 800 x 600.
TEST(ThemeInstall, StillPictureFromAMovieTakesTheMovieSize) {
    ThemeManager m(1024, 768);
    ThemeContent c;
    c.layout.elements = {artwork_el(1), artwork_el(2)};
    c.artworks[0] = image(256, 256);
    c.artwork_from_swf[0] = true;
    c.artwork_swf_stage_sizes[0] = {800, 600};
    c.artwork_swf_content_sizes[0] = {0, 0};
    c.artworks[1] = image(256, 256);
    c.artwork_from_swf[1] = true;
    c.artwork_swf_stage_sizes[1] = {800, 600};
    c.artwork_swf_content_sizes[1] = {120, 90};
    m.apply_content(std::move(c));
    EXPECT_EQ(m.artwork_layers[0]->cfg.w, 800);
    EXPECT_EQ(m.artwork_layers[0]->cfg.h, 600);
    EXPECT_EQ(m.artwork_layers[1]->cfg.w, 120);
}

// A still taken from a movie that places its bitmap on its stage is put
// where the movie, laid out like a player's, would show it.
TEST(ThemeInstall, StillPictureFromAMovieGoesWhereTheMovieShowsIt) {
    struct Case {
        const char* name;
        ThemeElement el;
        std::pair<uint32_t, uint32_t> content;
        float x, y, w, h;  // the layer, centred
        bool placed = true;
    };
    // Centred at (256, 192) and 512 x 384 large, this box covers the upper left quarter of the
    // stage, so the movie is shown at half size.
    ThemeElement sized = artwork_el(1, 256, 192);
    sized.w = 512;
    sized.h = 384;
    sized.has_explicit_size = true;
    // The still covers 200 x 150 at (600, 400) of the movie's stage, so its centre is 600 + 100 =
    // 700 and 400 + 75 = 475. In the half-size box everything halves: centre (350, 237.5), size
    // 100 x 75. The case without a placement stays at the element's own point, (100, 100).
    const std::vector<Case> cases = {
        {"full stage by its top-left corner", artwork_el(1, 0, 0), {1024, 768}, 700, 475, 200, 150},
        {"full stage by its centre", artwork_el(1, 512, 384), {1024, 768}, 700, 475, 200, 150},
        {"stage fitted to the element's box", sized, {1024, 768}, 350, 237.5f, 100, 75},
        {"no content size: the stage", artwork_el(1, 0, 0), {0, 0}, 700, 475, 200, 150},
        {"shape's size while shown at the shape's own place", artwork_el(1, 100, 100), {200, 150}, 100, 100, 200, 150,
         false},
        {"placed by the stage, not by its shape", artwork_el(1, 0, 0), {200, 150}, 700, 475, 200, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeManager m(1024, 768);
        ThemeContent content;
        content.layout.elements = {c.el};
        content.artworks[0] = image(200, 150);
        content.artwork_from_swf[0] = true;
        content.artwork_swf_stage_sizes[0] = {1024, 768};
        content.artwork_swf_content_sizes[0] = c.content;
        // Left unset for the case that should fall back to the element's own position and the
        // content size.
        if (c.placed) content.artwork_swf_still_placements[0] = StillPlacement{600, 400, 200, 150};
        m.apply_content(std::move(content));
        ASSERT_TRUE(m.artwork_layers[0]);
        const ThemeElement& e = m.artwork_layers[0]->cfg;
        EXPECT_FLOAT_EQ(e.x, c.x);
        EXPECT_FLOAT_EQ(e.y, c.y);
        EXPECT_FLOAT_EQ(e.w, c.w);
        EXPECT_FLOAT_EQ(e.h, c.h);
        // False even for the elements at (0, 0): the layer's position is already a centre, and a
        // top-left origin would shift it again.
        EXPECT_FALSE(e.swf_origin_topleft);
    }
}

// A theme archive that cannot be had from its file says which step failed:
// the reading (a missing file, one above the archive limit, refused before
// it is read) or the unpacking.
TEST(ThemeInstall, AnArchiveThatCannotBeHadSaysWhetherItWasRead) {
    auto dir = vlm::TempDir::create("theme-load");
    ASSERT_TRUE(dir);
    auto missing = read_theme_archive(dir->path() / "none.zip");
    ASSERT_FALSE(missing);
    // unpacking is false when the failure came before or during the reading, as with this absent
    // file.
    EXPECT_FALSE(missing.error().unpacking);
    EXPECT_FALSE(missing.error().error.chain().empty());

    const auto big = dir->path() / "big.zip";
    { std::ofstream(big) << "PK"; }
    // The stream above is closed by now, so nothing is written after the resize. One byte over the
    // limit is the smallest size that must be refused.
    std::filesystem::resize_file(big, kMaxThemeArchiveBytes + 1);  // sparse
    auto refused = read_theme_archive(big);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().unpacking);
    // The text names both the actual size and the limit, which shows that the size was checked and
    // not just that some read failed.
    EXPECT_EQ(refused.error().error.chain(), fmt::format("el archivo ocupa {} bytes, más de los {} admitidos",
                                                         kMaxThemeArchiveBytes + 1, kMaxThemeArchiveBytes));

    const auto junk = dir->path() / "junk.zip";
    { std::ofstream(junk) << "not a zip"; }
    auto unreadable = read_theme_archive(junk);
    ASSERT_FALSE(unreadable);
    // The file can be read but is no zip, so the failure belongs to the second step.
    EXPECT_TRUE(unreadable.error().unpacking);
}

// Slot 1 is drawn before the video and slot 2 after it. below moves the video and its picture
// under both artworks, and overlaybelow swaps those two with each other. The four cases cover each
// combination of the flags.
TEST(ThemeFrame, DrawOrderFollowsBelowAndOverlayBelow) {
    struct Case {
        bool below, overlay_below;
        std::vector<std::string> order;
    } cases[] = {
        {false, false, {"art0", "video", "image", "art1"}},
        {false, true, {"art0", "image", "video", "art1"}},
        {true, false, {"video", "image", "art0", "art1"}},
        {true, true, {"image", "video", "art0", "art1"}},
    };
    for (const Case& c : cases) {
        ThemeManager m(1024, 768);
        ThemeContent content;
        ThemeElement v = video_el();
        v.below = c.below;
        v.overlaybelow = c.overlay_below;
        content.layout.elements = {v, artwork_el(1), artwork_el(2)};
        content.overlay = image(8, 8);
        m.apply_content(std::move(content));
        std::vector<ThemeDrawItem> items;
        // The empty first argument means that there is no video frame yet. The video and its
        // picture must take their places in the order all the same.
        m.collect_theme_layers({}, items);
        std::vector<std::string> got;
        for (const auto& item : items) {
            if (std::holds_alternative<VideoDrawItem>(item)) got.push_back("video");
            else if (std::holds_alternative<VideoImageDrawItem>(item)) got.push_back("image");
            else got.push_back("art" + std::to_string(std::get<ArtworkDrawItem>(item).slot));
        }
        EXPECT_EQ(got, c.order) << c.below << c.overlay_below;
    }
}

// Returns the first video item, as a reference into the vector, so it is valid until the vector is
// filled again. A missing item throws and so fails the test.
const VideoDrawItem& video_item(const std::vector<ThemeDrawItem>& items) {
    for (const auto& i : items)
        if (auto* v = std::get_if<VideoDrawItem>(&i)) return *v;
    throw std::runtime_error("no video item");
}

TEST(ThemeFrame, VideoBordersAlphaFlipAndTvStates) {
    // Twice the 1024 x 768 stage in both directions, so lengths given in stage units double on
    // screen.
    ThemeManager m(2048, 1536);  // sx = sy = 2
    ThemeContent content;
    ThemeElement v = video_el();
    v.bsize = 4;
    v.bcolor = 0x80FF0000;
    v.bsize2 = 3;  // inside border 1: all zeros
    v.bsize3 = 10;
    v.bcolor3 = 0xFF00FF00;
    v.bshape = true;
    v.alpha = 0.5f;
    v.ry = 40;
    content.layout.elements = {v};
    content.overlay = image(8, 8);
    m.apply_content(std::move(content));
    std::vector<ThemeDrawItem> items;
    m.collect_theme_layers({}, items);
    const VideoDrawItem& item = video_item(items);
    EXPECT_EQ(item.tv_state, 4u);
    // 4 stage units become 8 pixels. The colour is read as alpha, red, green, blue: 0x80FF0000
    // gives red 1 and alpha 128/255.
    EXPECT_EQ(item.borders[0], (VideoBorder{8, 8, 1, 0, 0, 128 / 255.0f}));
    EXPECT_EQ(item.borders[1], VideoBorder{});
    // The third border counts from the size of the second: (10 - 3) x 2 = 14. The second would be
    // 3 - 4, below zero, and so comes out empty.
    EXPECT_EQ(item.borders[2], (VideoBorder{14, 14, 0, 1, 0, 1}));
    EXPECT_FLOAT_EQ(item.corner_radius, 8);
    // 0.5 x 0.5 = 0.25 for the video, while its picture, checked below, takes the alpha once and
    // stays at 0.5.
    EXPECT_FLOAT_EQ(item.alpha, 0.25f);  // the element alpha acts twice
    EXPECT_FLOAT_EQ(item.flip_x, 1);     // at rest k = 1
    EXPECT_FLOAT_EQ(std::get<VideoImageDrawItem>(items[1]).alpha, 0.5f);

    // A tv video with a one-second delay: state 0, alpha 0; entering 1; rest 3.
    ThemeManager tv(1024, 768);
    ThemeContent tc;
    ThemeElement t = video_el();
    t.type = 12;
    t.delay = 1;
    t.time = 0.5f;
    t.ry = 40;
    tc.layout.elements = {t};
    tv.apply_content(std::move(tc));
    std::vector<ThemeDrawItem> out;
    tv.collect_theme_layers({}, out);
    EXPECT_EQ(video_item(out).tv_state, 0u);
    EXPECT_EQ(video_item(out).alpha, 0);
    // Before the entrance the 40 degree turn is fully applied, cos 40° or about 0.77. At rest, as
    // in the first half of this test, the factor is 1.
    EXPECT_FLOAT_EQ(video_item(out).flip_x, std::fabs(std::cos(40 * 3.14159265f / 180)));
    // The first tick uses up the delay of one second. The next 0.25 s is half of the 0.5 s
    // entrance, hence a progress of 0.5.
    tv.tick_theme(1.0f);
    tv.tick_theme(0.25f);
    tv.collect_theme_layers({true, 640, 480}, out);
    // out is reused and video_item takes the first match, so this also shows that
    // collect_theme_layers replaces the old items instead of adding to them.
    EXPECT_EQ(video_item(out).tv_state, 1u);
    EXPECT_FLOAT_EQ(video_item(out).tv_progress, 0.5f);
    EXPECT_EQ(video_item(out).alpha, 1);
    // 0.25 + 0.3 = 0.55 s is past the 0.5 s entrance, so the video is at rest with its level at 1.
    tv.tick_theme(0.3f);
    tv.collect_theme_layers({true, 640, 480}, out);
    EXPECT_EQ(video_item(out).tv_state, 3u);
    EXPECT_FLOAT_EQ(video_item(out).tv_level, 1);
}

TEST(ThemeFrame, VideoRectangleIsLimitedByTheOverlay) {
    ThemeManager m(1024, 768);
    ThemeContent content;
    content.layout.elements = {video_el()};  // 400 x 300 at the centre
    content.overlay = image(200, 500);
    m.apply_content(std::move(content));
    std::vector<ThemeDrawItem> items;
    m.collect_theme_layers({true, 640, 480}, items);
    const Rect r = video_item(items).rect;
    // Each side is limited on its own: the width drops from 400 to the overlay's 200, while the
    // height stays 300 because the overlay's 500 is larger. The proportions are not kept, but the
    // rectangle stays centred.
    EXPECT_FLOAT_EQ(r.width, 200);
    EXPECT_FLOAT_EQ(r.height, 300);
    EXPECT_FLOAT_EQ(r.left, 512 - 100);
    EXPECT_FLOAT_EQ(r.top, 384 - 150);
}

// The offset after one second is 50 for starts 0 and 3, and 200 - 50 = 150 for starts 1 and 4.
// Starts 0 and 1 move the tile along y, 3 and 4 along x, and the other axis must stay at 0.
TEST(ThemeFrame, ScrollArtworkOffsetsAndItems) {
    struct Case {
        StartSide start;
        float offset_after_1s;       // tile 200 x 200, time 4: 50 per second
        float scroll_x, scroll_y;    // of the item at that offset
    } cases[] = {
        {0, 50, 0, 150},
        {1, 150, 0, -50},
        {3, 50, 150, 0},
        {4, 150, -50, 0},
    };
    for (const Case& c : cases) {
        ThemeManager m(1024, 768);
        ThemeContent content;
        ThemeElement e = artwork_el(1);
        e.type = 26;
        e.time = 4;
        e.start = c.start;
        e.w = 200;
        e.h = 200;
        e.has_explicit_size = true;
        e.delay = 2;  // a scroll artwork waits for nothing
        content.layout.elements = {e};
        content.artworks[0] = image(200, 200);
        m.apply_content(std::move(content));
        // Ten ticks of 0.1 s make one second. The sum is not exact in floating point, so the
        // checks allow a small difference.
        for (int i = 0; i < 10; ++i) m.tick_theme(0.1f);
        EXPECT_NEAR(m.artwork_scroll_offsets[0], c.offset_after_1s, 1e-3) << int(c.start);
        std::vector<ThemeDrawItem> items;
        m.collect_theme_layers({}, items);
        const auto& a = std::get<ArtworkDrawItem>(items[0]);
        EXPECT_NEAR(a.scroll_x, c.scroll_x, 1e-3) << int(c.start);
        EXPECT_NEAR(a.scroll_y, c.scroll_y, 1e-3) << int(c.start);
        EXPECT_EQ(a.alpha, 1);
        // 37 more seconds at 50 per second are 1850 units, more than nine tiles. The offset has to
        // wrap each time and stay within 0 up to, but not including, 200.
        for (int i = 0; i < 100; ++i) m.tick_theme(0.37f);
        EXPECT_GE(m.artwork_scroll_offsets[0], 0);
        EXPECT_LT(m.artwork_scroll_offsets[0], 200);
    }
}

TEST(ThemeFrame, PixelateResizeAndExternalArtwork) {
    vlm::log::ScopedCapture capture;
    ThemeManager m(1024, 768);
    ThemeContent content;
    // Three kinds of slot: a pixelate artwork with its picture, one without a picture whose size
    // is set later, and one with type 15 and rest 8. The calls below use indexes from 0, so these
    // are 0, 1 and 2.
    ThemeElement pix = artwork_el(1);
    pix.type = 27;
    pix.time = 1;
    ThemeElement ext = artwork_el(2);
    ext.delay = 0.5f;
    ThemeElement rain = artwork_el(3);
    rain.type = 15;
    rain.time = 1;
    rain.rest = 8;
    content.layout.elements = {pix, ext, rain, video_el()};
    content.artworks[0] = image(64, 64);
    m.apply_content(std::move(content));

    std::vector<ThemeDrawItem> items;
    m.tick_theme(0.5f);
    m.collect_theme_layers({}, items);
    const auto* first = std::get_if<ArtworkDrawItem>(&items[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelating, 1u);
    EXPECT_FLOAT_EQ(first->pixelate_progress, 0.5f);
    // 0.5 + 0.6 = 1.1 s is past the entrance of 1 s, so the layer rests. A texture that arrives
    // now would have missed the effect, which is why the restart sends it back to entering.
    m.tick_theme(0.6f);
    EXPECT_EQ(m.artwork_layers[0]->phase, kPhaseRest);
    m.restart_pixelate_on_late_texture(0);
    EXPECT_EQ(m.artwork_layers[0]->phase, kPhaseEntering);
    EXPECT_TRUE(capture.sink().contains("pixelate: textura llegada tardía — reiniciando animación"));
    // Index 9 lies outside the five slots and must not touch memory.
    m.restart_pixelate_on_late_texture(9);  // ignored

    // Media-folder artwork: sized (capped at the stage), entrance replayed.
    m.set_external_artwork_size(1, 2000, 1000);
    EXPECT_EQ(m.artwork_layers[1]->cfg.w, 1024);
    EXPECT_EQ(m.artwork_layers[1]->cfg.h, 768);
    EXPECT_EQ(m.artwork_layers[1]->phase, kPhaseDelay);
    EXPECT_FLOAT_EQ(m.artwork_layers[1]->timer, 0.5f);
    m.set_external_artwork_size(2, 10, 10);
    EXPECT_EQ(m.artwork_layers[2]->phase, kPhaseRest);  // rain: no delay, rests
    m.set_external_artwork_size(0, 500, 500);             // from the archive: untouched
    EXPECT_EQ(m.artwork_layers[0]->cfg.w, 64);
    // No such slot: the call must simply return.
    m.set_external_artwork_size(7, 1, 1);

    EXPECT_TRUE(m.artwork_has_type15_or_rest8(2));
    EXPECT_FALSE(m.artwork_has_type15_or_rest8(0));
    // Index 4 is slot 5, which the theme does not declare, so the question has to be answered
    // without a layer.
    EXPECT_FALSE(m.artwork_has_type15_or_rest8(4));

    // A resize rebuilds: the background fades in again, layers replay.
    m.set_screen_size(1920, 1080);
    EXPECT_EQ(m.artwork_layers[1]->screen_w, 1920);
    m.build_video_layer();
    EXPECT_EQ(m.background_layer->phase, kPhaseEntering);
    EXPECT_FLOAT_EQ(m.background_layer->cfg.time, 0.35f);
    EXPECT_EQ(m.artwork_layers[1]->phase, kPhaseDelay);
    EXPECT_EQ(m.artwork_layers[1]->cfg.w, 1024);  // the media size stays
    EXPECT_EQ(m.video_layer->screen_w, 1920);
}

// The definition is taken by value and always switched on, so callers may change and reuse their
// own copy. slot selects the emitter, counted from 0.
ThemeManager particle_manager(ParticleEmitterDef def, int slot = 0) {
    ThemeManager m(1024, 768);
    ThemeContent c;
    def.onoff = true;
    c.layout.emitters[size_t(slot)] = def;
    m.apply_content(std::move(c));
    return m;
}

// Adds up the live particles of all emitters.
size_t live(const ThemeManager& m) {
    size_t n = 0;
    for (const auto& l : m.particles) n += l.size();
    return n;
}

TEST(ThemeParticles, SpawnCountsAndLimits) {
    ParticleEmitterDef def;
    // 60 per minute is one per second, and the life is given in milliseconds, so nothing dies
    // while this part runs.
    def.ppm = 60;
    def.lifespan = 100000;
    auto m = particle_manager(def);
    // 1/64 is exact in binary, so 64 ticks add up to precisely one second and the particle is due
    // on the last one. Steps of 1/60 would leave the moment to rounding.
    for (int i = 0; i < 63; ++i) m.tick_theme(1.0f / 64);
    EXPECT_EQ(live(m), 0u);
    m.tick_theme(1.0f / 64);
    EXPECT_EQ(live(m), 1u);  // one per second
    for (int i = 0; i < 64; ++i) m.tick_theme(1.0f / 64);
    EXPECT_EQ(live(m), 2u);

    def.ppm = 0;
    auto none = particle_manager(def);
    for (int i = 0; i < 100; ++i) none.tick_theme(0.1f);
    EXPECT_EQ(live(none), 0u);

    // limit 10 stops at 10; when particles die the places refill in a frame.
    def.ppm = 6000;
    def.limit = 10;
    def.lifespan = 1000;
    auto lim = particle_manager(def, 2);
    for (int i = 0; i < 30; ++i) lim.tick_theme(1.0f / 60);
    EXPECT_EQ(lim.particles[2].size(), 10u);
    for (int i = 0; i < 60; ++i) lim.tick_theme(1.0f / 60);
    EXPECT_EQ(lim.particles[2].size(), 10u);

    // limit 1000 still leaves 300.
    def.limit = 1000;
    def.lifespan = 100000;
    auto cap = particle_manager(def);
    // Ten seconds at 100 per second ask for 1000 particles and none has died yet, so the 300 left
    // come from the manager's own cap and not from the theme's limit.
    for (int i = 0; i < 600; ++i) cap.tick_theme(1.0f / 60);
    EXPECT_EQ(cap.particles[0].size(), 300u);

    // Inactive slots are emptied.
    cap.layout->emitters[0]->onoff = false;
    // A single tick must clear the slot, although its particles had most of their 100 s left.
    cap.tick_theme(0.016f);
    EXPECT_EQ(live(cap), 0u);
    EXPECT_FALSE(cap.has_active_particles());
    EXPECT_EQ(cap.first_active_emitter(), nullptr);
}

TEST(ThemeParticles, MotionBoundsAnchorAndFade) {
    ParticleEmitterDef def;
    def.ppm = 60;
    def.lifespan = 4000;
    def.fade = 1000;
    // Equal ends leave nothing to chance: the speed is exactly 100, the angle 0 and the turn 90
    // degrees per second. With zero width and height, the starting point is exact as well.
    def.speed = {100, 100};
    def.angle = {0, 0};
    def.rotate = {90, 90};
    def.depth = {ThemeElementKind::Artwork, 4};  // absent: screen centre
    def.width = 0;
    def.height = 0;
    def.movement = false;
    auto m = particle_manager(def);
    m.tick_theme(1.0f);
    ASSERT_EQ(m.particles[0].size(), 1u);
    const ThemeParticle p = m.particles[0][0];
    EXPECT_FLOAT_EQ(p.x, 512);
    EXPECT_FLOAT_EQ(p.y, 384);
    // The speed of 100 must not reach the particle while movement is off.
    EXPECT_EQ(p.vx, 0);
    // At one particle per second, this debt delays the next one by some 1000 s, so the checks
    // below deal with the first particle alone.
    m.emitter_accumulators[0] = -1000;  // no more spawning
    m.tick_theme(1.0f);
    EXPECT_FLOAT_EQ(m.particles[0][0].x, 512);  // no movement, still spins
    // One second at 90 degrees per second is a quarter turn, kept in radians.
    EXPECT_NEAR(m.particles[0][0].rotation, 3.14159265f / 2, 1e-5);

    // Alpha over the life: 1.0, 0.5, 0.25 at 4, 2 and 1.0001 s left, then
    // about 1 just under 1 s left.
    struct Case {
        float remaining, alpha;
    } cases[] = {{4, 1}, {2, 0.5f}, {1.0001f, 0.250025f}, {0.9999f, 0.9999f}, {0, 0}};
    // Above the fade time of 1 s the alpha is the time left over the whole life: 2 / 4 = 0.5 and
    // 1.0001 / 4 = 0.250025. Below it, the time left is divided by the fade time instead, hence
    // 0.9999 and the jump at the border.
    for (const Case& c : cases) {
        m.particles[0][0].remaining = c.remaining;
        // A new iterator for each case, since the previous one has reached its end.
        auto it = particle_draw_iter(m);
        const ParticleDrawItem item = next_theme_particle(it);
        EXPECT_NEAR(item.alpha, c.alpha, 1e-4) << c.remaining;
        EXPECT_FLOAT_EQ(item.scale, 3);
        // There is one particle, so the second call must give the end marker.
        EXPECT_EQ(next_theme_particle(it).blend, kParticleEnd);
    }

    // Moving particles leave their bound and disappear at once.
    def.movement = true;
    // The particle starts at x = 512 and moves 100 per second to the right, so it crosses 600
    // between the two half-second ticks below.
    def.bound = std::array<float, 4>{0, 0, 600, 768};
    def.blendmode = ParticleBlendMode::Screen;
    auto b = particle_manager(def, 1);
    b.tick_theme(1.0f);
    ASSERT_EQ(b.particles[1].size(), 1u);
    // Stops the supply. Otherwise a new particle could stand in for the one that left, and the
    // count would not fall to 0.
    b.emitter_accumulators[1] = -1000;
    auto it = particle_draw_iter(b);
    EXPECT_EQ(next_theme_particle(it).blend, uint8_t(ParticleBlendMode::Screen));
    b.tick_theme(0.5f);  // 512 + 50
    EXPECT_EQ(b.particles[1].size(), 1u);
    b.tick_theme(0.5f);  // 612: outside
    EXPECT_EQ(b.particles[1].size(), 0u);
}

TEST(ThemeParticles, HostileValuesStayBounded) {
    // ppm inf, a limit far above the cap, positions not a number: 1000
    // frames in bounded time with at most 300 particles per emitter.
    std::string xml = R"(<Theme><artwork1 x="nan" y="nan" w="inf" h="nan" time="inf" delay="nan"/>
        <particle onoff="on" ppm="inf" limit="4000000000" x="nan" lifespan="inf" speed="inf,inf"/>
        <particle onoff="on" ppm="1e38" limit="0" fade="nan" accel="inf" gravity="-inf"/></Theme>)";
    auto zip = tw::make_zip({{"Theme.xml", tw::Bytes(xml.begin(), xml.end())}});
    auto content = extract_zip(zip);
    // Odd numbers must not make the theme fail to load: they get through the real parser here, and
    // the manager has to cope with what comes out.
    ASSERT_TRUE(content) << content.error().chain();
    ThemeManager m(1024, 768);
    m.apply_content(std::move(*content));
    ASSERT_TRUE(m.has_active_particles());
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<ThemeDrawItem> items;
    for (int i = 0; i < 1000; ++i) {
        // Ticks 0, 100, 200 and so on last 1e30 s, as after an absurdly long pause. The others are
        // ordinary frames, so each jump is followed by normal running.
        m.tick_theme(i % 100 == 0 ? 1e30f : 1.0f / 60);
        m.collect_theme_layers({true, 10, 10}, items);
        for (const auto& l : m.particles) ASSERT_LE(l.size(), 300u);
        auto it = particle_draw_iter(m);
        size_t n = 0;
        while (next_theme_particle(it).blend != kParticleEnd) ++n;
        // 1200 is four times the 300 allowed per emitter. It also shows that the draw iterator
        // comes to an end.
        ASSERT_LE(n, 1200u);
    }
    // A wide margin for slow machines. What it catches is a spawn loop whose length follows the
    // infinite rate or the huge time step.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    // An accumulator that became infinite or not a number would stay so on later ticks and spoil
    // the emitter's spawning for good.
    for (float a : m.emitter_accumulators) EXPECT_TRUE(std::isfinite(a));
}

}  // namespace
}  // namespace vlm_theme
