// Draws through a real GL context (Mesa llvmpipe under Xvfb) and reads the
// picture back.
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/renderer/tests/gl_fixture.h"
#include "vizodu/renderer/text.h"

using namespace vlm_renderer;
using namespace vlm_renderer_test;
using GlRender = GlFixture;

TEST_F(GlRender, SpritesBlendAndLayerInOrder) {
    EXPECT_FALSE(is_srgb(RendererProbe::surface_format(*renderer_)));
    TextureId red = renderer_->upload_rgba(solid(8, 8, 255, 0, 0), 8, 8);
    TextureId half_blue = renderer_->upload_rgba(solid(8, 8, 0, 0, 255, 128), 8, 8);
    // A texture whose top half is green and bottom half white: the top of
    // the image must land at the top of the sprite.
    std::vector<uint8_t> split = solid(4, 4, 255, 255, 255);
    for (int i = 0; i < 4 * 2 * 4; i += 4) split[i] = 0, split[i + 2] = 0;
    TextureId green_top = renderer_->upload_rgba(split, 4, 4);

    renderer_->clear_color = {0.0, 0.0, 0.0};
    renderer_->draw_sprite(sprite(0, 0, 40, 40, red));
    renderer_->draw_sprite(sprite(20, 0, 40, 40, half_blue));  // normal blend over red
    Sprite add = sprite(0, 60, 40, 40, red);
    renderer_->draw_sprite(sprite(0, 60, 40, 40, half_blue));
    renderer_->draw_sprite_additive(add);  // red added over the blue
    renderer_->draw_quad(100, 0, 20, 20, 0, 1, 0, 1);
    Sprite tall = sprite(120, 40, 20, 40, green_top);
    renderer_->draw_sprite(tall);
    RendererProbe::draw_overlay_quad(*renderer_, 140, 100, 20, 20, 1, 1, 0, 1);  // not counted
    const auto& px = frame();
    EXPECT_EQ(last_draw_calls_, 6u);

    expect_near(at(px, 5, 5), {255, 0, 0, 255});
    expect_near(at(px, 30, 5), {127, 0, 128, 255});  // 50 % blue over red
    expect_near(at(px, 50, 5), {0, 0, 128, 255});    // 50 % blue over black
    expect_near(at(px, 5, 70), {255, 0, 128, 255});  // additive red over blended blue
    expect_near(at(px, 110, 10), {0, 255, 0, 255});
    expect_near(at(px, 130, 45), {0, 255, 0, 255});
    expect_near(at(px, 130, 75), {255, 255, 255, 255});
    expect_near(at(px, 150, 110), {255, 255, 0, 255});  // overlay on top
    expect_near(at(px, 80, 110), {0, 0, 0, 255});
}

TEST_F(GlRender, RemovedTexturesAreSkippedAndQueuedFramesSurviveASkip) {
    TextureId a = renderer_->upload_rgba(solid(2, 2, 255, 0, 0), 2, 2);
    TextureId b = renderer_->upload_rgba(solid(2, 2, 0, 255, 0), 2, 2);
    renderer_->draw_sprite(sprite(0, 0, 10, 10, a));
    renderer_->draw_sprite(sprite(10, 0, 10, 10, b));
    renderer_->draw_sprite(sprite(20, 0, 10, 10, a));
    renderer_->free_texture(b);
    const auto& px = frame();
    expect_near(at(px, 5, 5), {255, 0, 0, 255});
    expect_near(at(px, 15, 5), {0, 0, 0, 255});
    expect_near(at(px, 25, 5), {255, 0, 0, 255});

    // The uploaded pixels of a reused pooled texture are the new ones.
    TextureId c = renderer_->upload_rgba(solid(2, 2, 0, 0, 255), 2, 2);
    EXPECT_EQ(renderer_->textures().entry(c)->label, "tex_3");
    renderer_->draw_sprite(sprite(0, 0, 10, 10, c));
    expect_near(at(frame(), 5, 5), {0, 0, 255, 255});
}

TEST_F(GlRender, FramesAreCopiedPixelForPixel) {
    // The frame is drawn offscreen and copied: onto the surface, or with
    // the CRT effect back into the offscreen target that keeps the frame
    // before the effect. No pixel moves, blurs or flips on the way, and the
    // overlay still blends over the copy.
    auto draw = [&] {
        renderer_->draw_quad(0, 0, 80, kHeight, 1, 0, 0, 1);
        renderer_->draw_quad(80, 0, 80, kHeight, 0, 0, 1, 1);
        renderer_->draw_quad(10, 10, 1, 1, 1, 1, 1, 1);
    };
    auto expect_exact = [&](const std::vector<uint8_t>& px) {
        expect_near(at(px, 79, 5), {255, 0, 0, 255}, 0);
        expect_near(at(px, 80, 5), {0, 0, 255, 255}, 0);
        expect_near(at(px, 10, 10), {255, 255, 255, 255}, 0);
        for (auto [x, y] : {std::pair{9, 10}, {11, 10}, {10, 9}, {10, 11}}) expect_near(at(px, x, y), {255, 0, 0, 255}, 0);
    };
    draw();
    RendererProbe::draw_overlay_quad(*renderer_, 140, 100, 20, 20, 1, 1, 1, 0.5f);
    const auto px = frame();
    expect_exact(px);
    expect_near(at(px, 150, 110), {128, 128, 255, 255});

    renderer_->crt.crt_active = true;
    draw();
    frame();
    const auto kept = RendererProbe::read_target(*renderer_, renderer_->trans_offscreen());
    ASSERT_EQ(kept.size(), size_t(kWidth) * kHeight * 4);
    expect_exact(kept);
}

TEST_F(GlRender, AFrameWithNothingDrawnShowsTheSameClearAsACopiedOne) {
    // With nothing drawn offscreen the surface is cleared rather than
    // copied onto; it must look exactly as the copy would, overlay included,
    // and leave nothing of the frame before.
    renderer_->clear_color = {0.5, 0.2, 0.7001};  // not whole steps of 1/255
    renderer_->draw_quad(0, 0, kWidth, kHeight, 1, 0, 0, 1);
    expect_near(at(frame(), 40, 40), {255, 0, 0, 255}, 0);

    RendererProbe::draw_overlay_quad(*renderer_, 140, 100, 20, 20, 1, 1, 1, 0.5f);
    const auto cleared = frame();
    EXPECT_EQ(last_draw_calls_, 0u);
    const auto kept = RendererProbe::read_target(*renderer_, renderer_->trans_offscreen());

    renderer_->draw_quad(0, 0, kWidth, kHeight, 1, 1, 1, 0);  // a draw that leaves the clear as it is
    RendererProbe::draw_overlay_quad(*renderer_, 140, 100, 20, 20, 1, 1, 1, 0.5f);
    const auto copied = frame();
    ASSERT_EQ(cleared.size(), copied.size());
    EXPECT_TRUE(cleared == copied);
    expect_near(at(cleared, 40, 40), at(kept, 40, 40), 0);
    expect_near(at(cleared, 40, 40), {128, 51, 179, 255}, 0);
}

TEST_F(GlRender, ResizeKeepsPixelPositionsAndIgnoresZeroSize) {
    TextureId t = renderer_->upload_rgba(solid(1, 1, 255, 255, 255), 1, 1);
    resize_window(200, 100);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    ASSERT_EQ(dw, 200);
    ASSERT_EQ(dh, 100);
    EXPECT_EQ(RendererProbe::target_size(*renderer_), (std::pair<uint32_t, uint32_t>{200, 100}));
    renderer_->draw_sprite(sprite(180, 80, 20, 20, t));
    renderer_->draw_overlay_sprite(sprite(0, 80, 20, 20, t));
    const auto& px = frame();
    ASSERT_EQ(px.size(), 200u * 100 * 4);
    expect_near(at(px, 190, 90), {255, 255, 255, 255});
    expect_near(at(px, 10, 90), {255, 255, 255, 255});
    expect_near(at(px, 170, 70), {0, 0, 0, 255});

    // Minimised: nothing changes, so the targets stay as large as the surface.
    uint32_t tex_before = renderer_->trans_offscreen().texture;
    renderer_->resize(0, 0);
    EXPECT_EQ(RendererProbe::target_size(*renderer_), (std::pair<uint32_t, uint32_t>{200, 100}));
    EXPECT_EQ(renderer_->surface_size(), (std::pair<uint32_t, uint32_t>{200, 100}));
    EXPECT_EQ(renderer_->trans_offscreen().texture, tex_before);
    renderer_->resize(200, 100);  // same size: the target is kept
    EXPECT_EQ(renderer_->trans_offscreen().texture, tex_before);
    renderer_->draw_sprite(sprite(180, 80, 20, 20, t));
    expect_near(at(frame(), 190, 90), {255, 255, 255, 255});
}

TEST_F(GlRender, OutOfMemoryReportPurgesBindingsBeforeTheNextFrame) {
    TextureId t = renderer_->upload_rgba(solid(2, 2, 255, 0, 0), 2, 2);
    renderer_->draw_sprite(sprite(0, 0, 10, 10, t));
    renderer_->draw_overlay_sprite(sprite(20, 0, 10, 10, t));
    frame();
    EXPECT_EQ(SpriteBatcherProbe::cached_bindings(RendererProbe::sprites(*renderer_)), 1u);
    EXPECT_EQ(SpriteBatcherProbe::cached_bindings(RendererProbe::overlay(*renderer_)), 1u);
    renderer_->free_texture(renderer_->upload_rgba(solid(3, 3, 1, 1, 1), 3, 3));  // one pooled texture

    vlm::log::ScopedCapture cap;
    on_uncaptured_error(GpuErrorKind::OutOfMemory, "");
    renderer_->draw_sprite(sprite(0, 0, 10, 10, t));
    const auto& px = frame();
    EXPECT_FALSE(OOM_PURGE_PENDING.load());
    bool logged = false;
    for (const auto& e : cap.sink().events())
        if (e.message.find("OOM recovery: bind_group_cache purgado") != std::string::npos) {
            logged = true;
            EXPECT_EQ(e.fields[0].value, "2");
        }
    EXPECT_TRUE(logged);
    EXPECT_EQ(renderer_->textures().pooled_count(), 0u);
    expect_near(at(px, 5, 5), {255, 0, 0, 255});  // binding made again
}

TEST_F(GlRender, TextAndRoundedBoxesDrawWhereQueued) {
    resize_window(320, 120);

    renderer_->clear_color = {0.1, 0.1, 0.3};
    renderer_->draw_rounded_rect(10, 10, 300, 100, 0.2f, 0.2f, 0.2f, 1, 0, 20, 1);
    RgbaImage label = render_text_gradient("Velmora 1942", 40, 2, 0x00DCFF, 0x0050FF);
    TextureId t = renderer_->upload_rgba(label.pixels, label.width, label.height);
    renderer_->draw_sprite(sprite(20, 30, float(label.width), float(label.height), t));
    RgbaImage small = render_text("Hello", 14);
    TextureId s = renderer_->upload_rgba(small.pixels, small.width, small.height);
    renderer_->draw_overlay_sprite(sprite(230, 90, float(small.width), float(small.height), s));
    const auto& px = frame();
    EXPECT_EQ(last_draw_calls_, 71u);
    expect_near(at(px, 2, 2), {26, 26, 77, 255});      // clear colour outside the box
    expect_near(at(px, 11, 11), {26, 26, 77, 255});    // rounded corner leaves the background
    expect_near(at(px, 300, 20), {51, 51, 51, 255});   // inside the box
    // Somewhere inside the label there are bright yellow-to-orange text pixels.
    int bright = 0;
    for (int y = 30; y < 30 + int(label.height); ++y)
        for (int x = 20; x < 20 + int(label.width) && x < 320; ++x) {
            Rgba p = at(px, x, y);
            if (p.r > 240 && p.b < 60) ++bright;
        }
    EXPECT_GT(bright, 50);
}

TEST_F(GlRender, DrawCountAndTransitionLogs) {
    TextureId t = renderer_->upload_rgba(solid(1, 1, 255, 255, 255), 1, 1);
    for (int i = 0; i < 4097; ++i) renderer_->draw_sprite(sprite(0, 0, 1, 1, t));
    EXPECT_EQ(RendererProbe::sprites(*renderer_).lists.list.size(), 4096u);
    RendererProbe::draw_overlay_quad(*renderer_, 0, 0, 1, 1, 1, 1, 1, 1);
    renderer_->draw_rounded_rect(0, 0, 100, 50, 1, 1, 1, 1, 0, 0.4f, 1);  // one sprite, not counted
    FrameStats stats;
    ASSERT_TRUE(renderer_->present_frame(stats));
    EXPECT_EQ(stats.draw_calls, 4097u);
    EXPECT_TRUE(RendererProbe::sprites(*renderer_).lists.empty());
    EXPECT_TRUE(RendererProbe::overlay(*renderer_).lists.empty());

    vlm::log::ScopedCapture cap;
    stats.transition_progress = 0.02f;
    ASSERT_TRUE(renderer_->present_frame(stats));
    EXPECT_TRUE(cap.sink().contains("[present] frame inicial de transición — path: trans_offscreen→surface"));
    stats.transition_progress = 1.0f;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(renderer_->present_frame(stats));
    size_t trivial = 0;
    for (const auto& e : cap.sink().events())
        trivial += e.message == "[present] blit trivial post-transición (trans_offscreen → surface, ZoomFade p=1.0)";
    EXPECT_EQ(trivial, 3u);
    EXPECT_EQ(renderer_->frame_count, 6u);
}
