// Stage size, content size and the static-bitmap test of theme movies.
#include <gtest/gtest.h>

#include <random>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/theme/swf_inspect.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;

// A 32-bit lossless bitmap of noise, so its tag length follows its size.
tw::Bytes noise_bitmap(uint16_t id, uint16_t w, uint16_t h, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, and noise hardly compresses, so the tag body
    // stays near w * h * 4 bytes: 50 x 50 gives about 10,000 and 100 x 100 about 40,000. Flat
    // pixels would shrink to almost nothing and the cases that compare tag lengths would lose
    // their meaning.
    std::mt19937 rng(seed);
    tw::Bytes px(size_t(w) * h * 4);
    for (uint8_t& b : px) b = uint8_t(rng());
    return tw::lossless(id, 5, w, h, px);
}

// Tag bodies shared by the table's cases. Each has its own character id (1, 2, 3 and 9), so they
// can be put in one movie without clashing.
struct Fixtures {
    tw::Bytes small = noise_bitmap(1, 50, 50, 1);     // ~10 KB
    tw::Bytes large = noise_bitmap(2, 100, 100, 2);   // ~40 KB
    tw::Bytes jpeg = tw::jpeg2(3, tw::encode_jpeg(tw::solid_rgba(30, 20, 255, 0, 0), 30, 20));
    tw::Bytes sprite = tw::define_sprite(9, 1, tw::tag(1, {}));
};

// Takes the stage size in twips, 20 to a pixel, so callers write pixels as n * 20 and can also ask
// for sizes that are not whole pixels. The other movie fields keep the writer's defaults.
tw::SwfMovie movie_with_stage(int32_t w_twips, int32_t h_twips) {
    tw::SwfMovie m;
    m.frame_size = tw::rect(0, w_twips, 0, h_twips);
    return m;
}

TEST(SwfInspect, SizesAndStaticImagesTable) {
    const Fixtures f;
    using Size = SizePx;
    // Expected wherever the stage cannot be read or comes to less than one pixel. Movies below
    // that set no frame size also measure 1024 x 768.
    const Size dflt{1024, 768};
    struct Case {
        const char* name;
        tw::Bytes movie;
        Size stage, content;
        // Empty when no still may come out of the movie. The loop compares presence first and the
        // size only when there is a picture.
        std::optional<Size> still;
        bool animated_warning = false;
    };
    std::vector<Case> cases;
    // The movie is moved into the table, while the temporaries made by fws(), cws() and zws() need
    // no name of their own.
    auto add = [&](const char* name, tw::Bytes movie, Size stage, Size content, std::optional<Size> still,
                   bool warn = false) { cases.push_back({name, std::move(movie), stage, content, still, warn}); };

    {
        // One movie in three containers. With no shape to measure, the content size falls back to
        // the stage, 8000 / 20 = 400 by 6000 / 20 = 300, and the still keeps the bitmap's own 50 x
        // 50. The ZWS form gives the defaults because its body is not read.
        tw::SwfMovie m = movie_with_stage(400 * 20, 300 * 20);
        m.add(20, f.small).show_frame().end();
        add("ZWS is not read", m.zws(), dflt, dflt, std::nullopt);
        add("CWS one bitmap", m.cws(), {400, 300}, {400, 300}, Size{50, 50});
        add("FWS one bitmap", m.fws(), {400, 300}, {400, 300}, Size{50, 50});
    }
    // Eight bytes are the file header alone, so there is no RECT to read.
    add("FWS of 8 bytes", tw::Bytes{'F', 'W', 'S', 10, 8, 0, 0, 0}, dflt, dflt, std::nullopt);
    // 19 / 20 is 0 pixels high, and one empty side discards the whole size: the valid width of 400
    // twips, 20 pixels, is not kept.
    add("19 twips high", movie_with_stage(400, 19).fws(), dflt, dflt, std::nullopt);
    add("20 twips", movie_with_stage(20, 20).fws(), {1, 1}, {1, 1}, std::nullopt);
    // 20499 / 20 is 1024.95, which is cut to 1024 and not rounded up.
    add("rounded down", movie_with_stage(20499, 15360).fws(), {1024, 768}, {1024, 768}, std::nullopt);
    {
        tw::SwfMovie m;
        // Four values of 31 bits after the 5-bit count make 129 bits, or 17 bytes, more than this
        // whole body holds.
        m.frame_size = tw::Bytes{0xF8, 0, 0};  // Nbits 31 but only 3 bytes of RECT
        m.frame_count = 1;
        add("malformed RECT", m.fws(), dflt, dflt, std::nullopt);
        tw::SwfMovie n;
        // The size is the distance between the edges, not the maximum: 6000 - (-2000) = 8000
        // twips, or 400 pixels.
        n.frame_size = tw::rect(-2000, 6000, 0, 4000);
        add("negative origin", n.fws(), {400, 200}, {400, 200}, std::nullopt);
    }
    {
        tw::SwfMovie m = movie_with_stage(640 * 20, 480 * 20);
        // The larger second shape shows that order decides and not area. The stage size is
        // unaffected by shapes.
        m.add(2, tw::define_shape_rect(1, 0, 400 * 20, 0, 300 * 20))
            .add(2, tw::define_shape_rect(2, 0, 800 * 20, 0, 600 * 20))
            .show_frame()
            .end();
        add("first DefineShape wins", m.fws(), {640, 480}, {400, 300}, std::nullopt);
        tw::SwfMovie s3 = movie_with_stage(640 * 20, 480 * 20);
        // Tag 32 is not taken as the content shape, so the content size stays that of the stage.
        s3.add(32, tw::define_shape_rect(1, 0, 400 * 20, 0, 300 * 20, 0xFF0000FF, 3)).end();
        add("only DefineShape3", s3.fws(), {640, 480}, {640, 480}, std::nullopt);
        tw::SwfMovie c67 = movie_with_stage(640 * 20, 480 * 20);
        c67.add(67, tw::define_shape_rect(1, 0, 200 * 20, 0, 100 * 20)).end();
        add("code 67 counts as a shape", c67.fws(), {640, 480}, {200, 100}, std::nullopt);
        tw::SwfMovie sp = movie_with_stage(640 * 20, 480 * 20);
        // A sprite met first ends the search, so the 400 x 300 shape after it is not used.
        sp.add(39, f.sprite).add(2, tw::define_shape_rect(1, 0, 400 * 20, 0, 300 * 20)).end();
        add("sprite before the shape", sp.fws(), {640, 480}, {640, 480}, std::nullopt);
        tw::SwfMovie tiny = movie_with_stage(640 * 20, 480 * 20);
        // 19 twips is 0 pixels wide, so the shape is dropped in favour of the stage, not of the
        // 1024 x 768 default.
        tiny.add(2, tw::define_shape_rect(1, 0, 19, 0, 400)).end();
        add("shape under 20 twips", tiny.fws(), {640, 480}, {640, 480}, std::nullopt);
        tw::SwfMovie cut = movie_with_stage(640 * 20, 480 * 20);
        cut.add(2, tw::Bytes{1, 0, 0xF8}).end();  // RECT does not fit the tag
        add("shape tag too short", cut.fws(), {640, 480}, {640, 480}, std::nullopt);
    }
    {
        tw::SwfMovie m;
        // With a single shown frame several bitmaps are allowed, and the one with the longest tag
        // is taken: about 40 KB against about 10 KB.
        m.add(20, f.small).add(36, f.large).show_frame().end();
        add("longest bitmap wins", m.fws(), dflt, dflt, Size{100, 100});
        tw::SwfMovie three;
        // Several frames together with several bitmaps mean animation: no still, and a warning.
        // The next movie has as many frames but one bitmap, and gives a still.
        three.add(20, f.small).show_frame().add(21, f.jpeg).show_frame().show_frame().end();
        add("three frames two bitmaps", three.fws(), dflt, dflt, std::nullopt, true);
        tw::SwfMovie one;
        one.add(21, f.jpeg).show_frame().show_frame().show_frame().end();
        add("three frames one bitmap", one.fws(), dflt, dflt, Size{30, 20});
        tw::SwfMovie uncounted;  // FrameCount 0, ten ShowFrame tags
        // A header count of 0 must not pass for a single frame. The ten JPEG tags repeat one id,
        // yet they count as several bitmaps.
        uncounted.frame_count = 0;
        for (int i = 0; i < 10; ++i) uncounted.add(21, f.jpeg).show_frame();
        add("frame count from ShowFrame tags", uncounted.fws(), dflt, dflt, std::nullopt, true);
        tw::SwfMovie sprite_late;
        // The sprite comes after the point where two bitmaps and two frames are known, so the
        // warning is still logged.
        sprite_late.add(20, f.small).add(20, f.small).show_frame().show_frame().add(39, f.sprite).end();
        add("sprite after two bitmaps", sprite_late.fws(), dflt, dflt, std::nullopt, true);
        tw::SwfMovie sprite_first;
        // One frame and one bitmap would otherwise give a still; the leading sprite alone prevents
        // it, and without the warning.
        sprite_first.add(39, f.sprite).add(20, f.small).show_frame().end();
        add("sprite first", sprite_first.fws(), dflt, dflt, std::nullopt);
        tw::SwfMovie truncated;
        truncated.add(20, f.small);
        tw::Bytes bytes = truncated.fws();
        // The tag claims 100000 bytes and 100 follow. Its claimed length still makes it the
        // longest bitmap, so the result is empty and does not fall back to the complete 50 x 50
        // one.
        tw::append(bytes, tw::tag_header(36, 100000));
        tw::append(bytes, tw::Bytes(100, 0));
        add("longest bitmap runs past the end", bytes, dflt, dflt, std::nullopt);
        tw::SwfMovie long_header;
        long_header.add(20, f.small, true).show_frame().end();
        add("long tag header", long_header.fws(), dflt, dflt, Size{50, 50});
        tw::SwfMovie broken;
        // The fields are well formed (id 1, format 5, 10 x 10), but 1, 2, 3 is no zlib stream, so
        // the failure comes from decoding and not from the search.
        broken.add(20, tw::Bytes{1, 0, 5, 10, 0, 10, 0, 1, 2, 3}).end();
        add("bitmap that does not decode", broken.fws(), dflt, dflt, std::nullopt);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case keeps one movie's messages from satisfying the next movie's
        // check.
        vlm::log::ScopedCapture capture;
        EXPECT_EQ(read_swf_stage_size(c.movie), c.stage);
        EXPECT_EQ(get_swf_content_size(c.movie), c.content);
        auto still = try_extract_static_swf(c.movie);
        // This must stop the test on a mismatch, because *c.still is read below whenever a still
        // was found.
        ASSERT_EQ(still.has_value(), c.still.has_value());
        if (still) {
            EXPECT_EQ(SizePx(still->width, still->height), *c.still);
            EXPECT_TRUE(capture.sink().contains("try_extract_static_swf: bitmap extraído a tamaño natural"));
        }
        // Comparing with the flag also checks that the warning is absent in the other cases.
        EXPECT_EQ(capture.sink().contains("varios frames y varios bitmaps"), c.animated_warning);
    }
}

// A 1024 x 768 movie of one 200 x 150 bitmap drawn by one shape, placed at
// the given translations (pixels), one frame each: the later frames move
// the placed shape.
tw::SwfMovie placed_bitmap_movie(const std::vector<std::pair<int, int>>& at) {
    tw::SwfMovie m;
    // The shape, character 2, is filled with bitmap 1. The bitmap is shown only through that
    // shape, so the shape's placement is the picture's.
    m.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_bitmap(2, 1, 200, 150));
    for (size_t i = 0; i < at.size(); ++i) {
        const auto [x, y] = at[i];
        // The first frame puts character 2 at depth 1. Later frames address depth 1 alone, so they
        // must follow it. Pixels become twips here: 600 is written as 12000.
        m.add(26, i == 0 ? tw::place_object2(1, 2, x * 20, y * 20) : tw::move_object2(1, x * 20, y * 20));
        m.show_frame();
    }
    m.end();
    return m;
}

// One bitmap is a still only while the movie shows it in one place: a
// placement that changes between shown frames keeps the movie animated, and
// a still remembers where the movie shows it.
TEST(SwfInspect, OneBitmapMoviesAreStillsOnlyWhileTheBitmapStaysPut) {
    using Size = SizePx;
    struct Case {
        const char* name;
        tw::Bytes movie;
        // A moving movie reports the whole stage, 1024 x 768, even though its first shape measures
        // 200 x 150.
        Size content;
        std::optional<StillPlacement> still;  // none: animated; empty: not placed
        bool moving_warning = false;
    };
    std::vector<Case> cases;
    cases.push_back({"placed at its own bounds", placed_bitmap_movie({{0, 0}}).fws(), {200, 150}, StillPlacement{}});
    cases.push_back({"placed off the origin", placed_bitmap_movie({{600, 400}}).cws(), {200, 150},
                     StillPlacement{600, 400, 200, 150}});
    // Move tags that repeat the same position are not movement; what counts is the resulting
    // place.
    cases.push_back({"the same place in every frame", placed_bitmap_movie({{600, 400}, {600, 400}, {600, 400}}).fws(),
                     {200, 150}, StillPlacement{600, 400, 200, 150}});
    cases.push_back({"flying in from the right", placed_bitmap_movie({{1000, 300}, {800, 300}, {600, 300}}).cws(),
                     {1024, 768}, std::nullopt, true});
    // The first two frames agree and only the third shifts, by 30 pixels: one late change is
    // enough.
    cases.push_back({"moved back to the origin", placed_bitmap_movie({{0, 0}, {0, 0}, {30, 0}}).fws(), {1024, 768},
                     std::nullopt, true});
    {
        // Scaled to half size by its placement matrix.
        tw::Bytes half = tw::place_object2(1, 2, 100 * 20, 40 * 20);
        // Keeps the flags byte, the 16-bit depth and the 16-bit character id, 1 + 2 + 2 bytes, and
        // drops the matrix so that another can be written after them.
        half.resize(5);
        tw::BitWriter w;
        // The matrix, in bit order: scale present, 18 bits per scale value, both scales in 16.16
        // fixed point where 1 << 15 is 0.5, no rotation, then 16 bits per translation of 2000 and
        // 800 twips. The picture lands at 100, 40 and measures 200 * 0.5 by 150 * 0.5, or 100 x
        // 75. The content size ignores the scale.
        w.bits(1, 1);
        w.bits(18, 5);
        w.sbits(1 << 15, 18);
        w.sbits(1 << 15, 18);
        w.bits(0, 1);
        w.bits(16, 5);
        w.sbits(100 * 20, 16);
        w.sbits(40 * 20, 16);
        tw::append(half, w.bytes());
        tw::SwfMovie m;
        m.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_bitmap(2, 1, 200, 150));
        m.add(26, half).show_frame().end();
        cases.push_back({"scaled by its matrix", m.fws(), {200, 150}, StillPlacement{100, 40, 100, 75}});
    }
    {
        // Shown only from the second frame on, then left alone: one picture.
        tw::SwfMovie m;
        // The empty first frame is no earlier position, so the placement in the second does not
        // count as a move.
        m.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_bitmap(2, 1, 200, 150)).show_frame();
        m.add(26, tw::place_object2(1, 2, 50 * 20, 60 * 20)).show_frame().show_frame().end();
        cases.push_back({"appears in the second frame", m.fws(), {200, 150}, StillPlacement{50, 60, 200, 150}});
        // Removed and placed again elsewhere.
        tw::SwfMovie r;
        r.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_bitmap(2, 1, 200, 150));
        r.add(26, tw::place_object2(1, 2, 0, 0)).show_frame();
        tw::Bytes remove;
        // The removal tag's body is only the depth, 1. Reusing that depth at x = 300 counts as
        // movement, just as a move tag would.
        tw::put_u16(remove, 1);
        r.add(28, remove).add(26, tw::place_object2(1, 2, 300 * 20, 0)).show_frame().end();
        cases.push_back({"removed and placed elsewhere", r.fws(), {1024, 768}, std::nullopt, true});
        // A bitmap with no shape placing it: the picture itself, unplaced.
        tw::SwfMovie bare;
        // Without a shape the content size is the stage's, and the still carries no placement.
        bare.add(36, noise_bitmap(1, 200, 150, 7)).show_frame().show_frame().end();
        cases.push_back({"no placement", bare.fws(), {1024, 768}, StillPlacement{}});
    }
    {
        // Beside the picture's shape, a solid square at the stage's corner:
        // the picture stays where its own shape shows it, not stretched
        // over both.
        tw::SwfMovie m;
        m.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_bitmap(2, 1, 200, 150));
        m.add(2, tw::define_shape_rect(3, 0, 1000, 0, 1000, 0x00FF00FF));
        m.add(26, tw::place_object2(1, 3, 0, 0)).add(26, tw::place_object2(2, 2, 600 * 20, 400 * 20));
        m.show_frame().end();
        cases.push_back({"a solid shape beside the picture", m.cws(), {200, 150}, StillPlacement{600, 400, 200, 150}});
        // The solid square defined first gives the content size: the
        // picture, at its own bounds, is placed by where the movie shows it.
        tw::SwfMovie first;
        // The first shape is 1000 / 20 = 50 pixels square, which no longer matches the picture.
        // The placement 0, 0, 200, 150 must therefore be stated, whereas the same position is left
        // empty when the content size is already 200 x 150.
        first.add(36, noise_bitmap(1, 200, 150, 7)).add(2, tw::define_shape_rect(3, 0, 1000, 0, 1000, 0x00FF00FF));
        first.add(2, tw::define_shape_bitmap(2, 1, 200, 150));
        first.add(26, tw::place_object2(1, 3, 800 * 20, 600 * 20)).add(26, tw::place_object2(2, 2, 0, 0));
        first.show_frame().end();
        cases.push_back({"the picture's shape after a solid one", first.fws(), {50, 50}, StillPlacement{0, 0, 200, 150}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::log::ScopedCapture capture;
        EXPECT_EQ(get_swf_content_size(c.movie), c.content);
        auto still = find_static_swf_bitmap(c.movie);
        ASSERT_EQ(still.has_value(), c.still.has_value());
        // Checked before the loop skips movies without a still, since those are the ones that
        // warn.
        EXPECT_EQ(capture.sink().contains("se mueve entre frames"), c.moving_warning);
        if (!still) continue;
        // A default StillPlacement in the table stands for "no placement", so it is compared with
        // an empty optional and not with a value.
        if (*c.still == StillPlacement{}) {
            EXPECT_FALSE(still->placed);
        } else {
            ASSERT_TRUE(still->placed);
            EXPECT_EQ(*still->placed, *c.still);
        }
        // Decoding gives the bitmap's own pixels: the half-size case also yields 200 x 150, and
        // scaling is left to the placement.
        auto img = decode_static_swf_bitmap(*still);
        ASSERT_TRUE(img);
        EXPECT_EQ(SizePx(img->width, img->height), Size(200, 150));
    }
}

}  // namespace
}  // namespace vlm_theme
