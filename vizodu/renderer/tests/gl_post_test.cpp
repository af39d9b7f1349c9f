// The post passes on a real GL context, read back and compared with CPU
// references of their formulas.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "vizodu/renderer/crt.h"
#include "vizodu/renderer/crt_transition.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/tests/gl_fixture.h"
#include "vizodu/renderer/tests/post_reference.h"
#include "vizodu/renderer/transition.h"

using namespace vlm_renderer;
using namespace vlm_renderer_test;

namespace {

class GlPost : public GlFixture {
protected:
    void TearDown() override {
        if (scratch_.texture) {
            renderer_->make_current();
            gl::destroy_color_target(scratch_);
        }
        GlFixture::TearDown();
    }

    TextureId upload(const Picture& p) { return renderer_->upload_rgba(p.px, uint32_t(p.w), uint32_t(p.h)); }
    void draw_full(TextureId t) { renderer_->draw_sprite(sprite(0, 0, float(kWidth), float(kHeight), t)); }

    // Leaves `from` in the snapshot and `to` in `trans_offscreen`.
    void load_pictures(const Picture& from, const Picture& to) {
        draw_full(upload(from));
        frame();
        renderer_->capture_snapshot();
        to_texture_ = upload(to);
        draw_full(to_texture_);
        frame();
    }

    // Runs the blend alone into a scratch target and reads it back.
    std::vector<uint8_t> blend(float progress, uint32_t kind) {
        renderer_->make_current();
        if (!scratch_.texture) scratch_ = gl::make_color_target(kWidth, kHeight, "test blend");
        EXPECT_TRUE(RendererProbe::passes(*renderer_).transition_pass(renderer_->pass_context(), progress, kind, scratch_.framebuffer));
        return RendererProbe::read_target(*renderer_, scratch_);
    }

    static constexpr int kTolerance = 6;
    // Edges where a wipe switches pictures may fall on the other side of a
    // pixel centre; one percent of the screen leaves room for those.
    static constexpr size_t kAllowedMismatches = kWidth * kHeight / 100;

    gl::ColorTarget scratch_;
    TextureId to_texture_ = 0;
};

}  // namespace

TEST_F(GlPost, EveryTransitionKindFollowsItsFormula) {
    const Picture from = smooth_picture(kWidth, kHeight, 0), to = smooth_picture(kWidth, kHeight, 1);
    load_pictures(from, to);
    // The kinds drawn in bands are also checked where their edges fall
    // off the middle.
    auto banded = [](uint32_t kind) { return transition_bands(kind, 0.3f, kWidth, kHeight).bands.size() > 1; };
    for (uint32_t kind = 0; kind < kTransitionKindCount; ++kind)
        for (float p : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
            if ((p == 0.3f || p == 0.8f) && !banded(kind)) continue;
            SCOPED_TRACE(::testing::Message() << transition_kind_name(kind) << " at " << p);
            const auto px = blend(p, kind);
            save_shot(px, kWidth, kHeight, std::string("_") + std::string(transition_kind_name(kind)) + "_" +
                                               std::to_string(int(p * 100)));
            const size_t bad = count_mismatches(px, kWidth, kHeight, kTolerance, [&](float u, float v) {
                return transition_reference(kind, p, u, v, from, to);
            });
            EXPECT_LE(bad, kAllowedMismatches);
        }
    // The iris closes to black halfway.
    const auto iris = blend(0.5f, uint32_t(TransitionKind::IrisCircular));
    for (size_t i = 0; i < iris.size(); i += 4) ASSERT_LE(std::max({iris[i], iris[i + 1], iris[i + 2]}), 1) << i / 4;
}

// A kind drawn in bands makes at most one program per frame, drawing the
// bands whose own program is not there yet with the whole formula; the
// picture is the same either way.
TEST_F(GlPost, BandProgramsAreMadeOnePerFrameAndDrawWhatTheWholeFormulaDraws) {
    const Picture from = smooth_picture(kWidth, kHeight, 0), to = smooth_picture(kWidth, kHeight, 1);
    load_pictures(from, to);
    renderer_->make_current();
    TransitionPipeline pipeline(kWidth, kHeight, RendererProbe::sampler(*renderer_));
    renderer_->pass_context().copy.run(RendererProbe::snapshot_target(*renderer_), pipeline.from().framebuffer, kWidth,
                                       kHeight);
    scratch_ = gl::make_color_target(kWidth, kHeight, "test bands");
    for (TransitionKind kind : {TransitionKind::SlideHorizontal, TransitionKind::SplitHorizontal,
                                TransitionKind::DirectionalBlurWipe}) {
        SCOPED_TRACE(transition_kind_name(uint32_t(kind)));
        const size_t before = TransitionPipelineProbe::programs(pipeline);
        pipeline.write_uniforms({0.4f, uint32_t(kind), 0.0f, 0.0f});
        std::vector<uint8_t> first;
        for (size_t frame = 1; frame <= 4; ++frame) {
            pipeline.run(renderer_->trans_offscreen().texture, scratch_.framebuffer, kWidth, kHeight);
            EXPECT_EQ(TransitionPipelineProbe::programs(pipeline), before + std::min<size_t>(frame, 3));
            const auto px = RendererProbe::read_target(*renderer_, scratch_);
            if (frame == 1) {
                first = px;
                continue;
            }
            ASSERT_EQ(px.size(), first.size());
            size_t apart = 0;
            for (size_t i = 0; i < px.size(); ++i) apart += std::abs(int(px[i]) - int(first[i])) > 1;
            EXPECT_EQ(apart, 0u) << "frame " << frame;
        }
    }
}

TEST_F(GlPost, FramesBlendTheSnapshotWithTheLiveFrame) {
    const Picture from = smooth_picture(kWidth, kHeight, 0), to = smooth_picture(kWidth, kHeight, 1);
    load_pictures(from, to);
    // Two frames into a transition: the snapshot stays the older picture.
    for (float p : {0.3f, 0.6f}) {
        FrameStats stats;
        stats.transition_kind = uint32_t(TransitionKind::WipeHorizontal);
        stats.transition_progress = p;
        draw_full(to_texture_);
        const auto& px = frame(stats);
        EXPECT_LE(count_mismatches(px, kWidth, kHeight, kTolerance,
                                   [&](float u, float v) { return transition_reference(1, p, u, v, from, to); }),
                  kAllowedMismatches)
            << p;
    }
    // No transition: the live frame unchanged.
    draw_full(to_texture_);
    const auto& px = frame();
    EXPECT_LE(count_mismatches(px, kWidth, kHeight, 1, [&](float u, float v) { return to.sample(u, v); }), 0u);
    // Past the transition its snapshot (a whole screen) is let go; one taken
    // for the next transition is held through the frames before it starts.
    EXPECT_FALSE(RendererProbe::passes(*renderer_).holds_snapshot());
    renderer_->capture_snapshot();
    draw_full(to_texture_);
    frame();
    EXPECT_TRUE(RendererProbe::passes(*renderer_).holds_snapshot());
}

TEST_F(GlPost, CrtModesFollowTheFormula) {
    const Picture pic = smooth_picture(kWidth, kHeight, 0);
    const TextureId t = upload(pic);
    struct Mode {
        const char* name;
        bool active, flat;
        float intensity;
    };
    for (Mode mode : {Mode{"off", false, false, 0.85f}, Mode{"full", true, false, 0.85f},
                      Mode{"scanline-only", true, true, 0.85f}, Mode{"intensity 0", true, false, 0.0f}}) {
        SCOPED_TRACE(mode.name);
        renderer_->crt.crt_active = mode.active;
        renderer_->crt.flat_mode = mode.flat;
        renderer_->crt.intensity = mode.intensity;
        draw_full(t);
        const auto& px = frame();
        const CrtUniforms k = crt_uniforms(renderer_->crt, kWidth, kHeight);
        // The triad mask's and the border's steps may fall on either side of
        // a pixel centre on the curved screen.
        const size_t bad = count_mismatches(px, kWidth, kHeight, kTolerance, [&](float u, float v) {
            return mode.active ? crt_reference(k, u, v, pic) : pic.sample(u, v);
        });
        EXPECT_LE(bad, kAllowedMismatches);
        if (mode.active && mode.intensity > 0) {
            // Scanlines: every other row darker, in both modes.
            double step = 0;
            for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y) {
                const Rgba a = at(px, kWidth / 2, y), b = at(px, kWidth / 2, y + 1);
                step += std::abs((a.r + a.g + a.b) - (b.r + b.g + b.b));
            }
            EXPECT_GT(step / (kHeight / 2), 20.0);
        }
        const Rgba corners[] = {at(px, 0, 0), at(px, kWidth - 1, 0), at(px, 0, kHeight - 1),
                                at(px, kWidth - 1, kHeight - 1)};
        const bool full = mode.active && !mode.flat && mode.intensity > 0;
        for (Rgba c : corners) {
            EXPECT_EQ(c.a, 255);
            if (full)
                EXPECT_EQ(c.r + c.g + c.b, 0);  // the tube border
            else
                EXPECT_GT(c.r + c.g + c.b, 0);  // darkened by the vignette, but no border
        }
    }
}

// A frame with nothing drawn is its clear colour before the effect: over
// black the effect is left out (its answer is black), over any other colour
// it still bends and darkens the clear.
TEST_F(GlPost, WithCrtAFrameOfNothingIsTheClearUnderTheEffect) {
    renderer_->crt.crt_active = true;
    renderer_->crt.flat_mode = false;
    renderer_->crt.intensity = 0.85f;
    const CrtUniforms k = crt_uniforms(renderer_->crt, kWidth, kHeight);
    for (const double grey : {0.0, 0.5}) {
        SCOPED_TRACE(grey);
        renderer_->clear_color = {grey, grey, grey};
        const auto& px = frame();
        const uint8_t level = uint8_t(std::lround(grey * 255.0));
        const Picture clear{kWidth, kHeight, [&] {
                                std::vector<uint8_t> v(size_t(kWidth) * kHeight * 4, level);
                                for (size_t i = 3; i < v.size(); i += 4) v[i] = 255;
                                return v;
                            }()};
        EXPECT_LE(count_mismatches(px, kWidth, kHeight, kTolerance,
                                   [&](float u, float v) { return crt_reference(k, u, v, clear); }),
                  kAllowedMismatches);
        EXPECT_EQ(at(px, 0, 0).r + at(px, 0, 0).g + at(px, 0, 0).b, 0);  // the tube border
    }
}

TEST_F(GlPost, WithCrtTheSnapshotAndTheBlendUseFramesBeforeTheEffect) {
    const Picture from = smooth_picture(kWidth, kHeight, 0), to = smooth_picture(kWidth, kHeight, 1);
    renderer_->crt.crt_active = true;
    load_pictures(from, to);
    // The snapshot holds the frame as drawn, without scanlines or curvature.
    const auto snap = RendererProbe::read_target(*renderer_, RendererProbe::snapshot_target(*renderer_));
    EXPECT_EQ(count_mismatches(snap, kWidth, kHeight, 1, [&](float u, float v) { return from.sample(u, v); }), 0u);
    // At the start of a transition the screen shows the old picture through
    // the effect once, like the frames before it.
    const CrtUniforms k = crt_uniforms(renderer_->crt, kWidth, kHeight);
    FrameStats stats;
    stats.transition_kind = uint32_t(TransitionKind::ZoomFade);
    stats.transition_progress = 0.0f;
    draw_full(to_texture_);
    const auto& start = frame(stats);
    EXPECT_LE(count_mismatches(start, kWidth, kHeight, kTolerance,
                               [&](float u, float v) { return crt_reference(k, u, v, from); }),
              kAllowedMismatches);
    // Halfway, the effect covers the blend of the two.
    const Picture halfway = [&] {
        Picture p{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const V4 c = transition_reference(0, 0.5f, (x + 0.5f) / kWidth, (y + 0.5f) / kHeight, from, to);
                uint8_t* o = &p.px[(size_t(y) * kWidth + x) * 4];
                o[0] = uint8_t(std::lround(clamp01(c.r) * 255)), o[1] = uint8_t(std::lround(clamp01(c.g) * 255));
                o[2] = uint8_t(std::lround(clamp01(c.b) * 255)), o[3] = 255;
            }
        return p;
    }();
    stats.transition_progress = 0.5f;
    draw_full(to_texture_);
    const auto& mid = frame(stats);
    EXPECT_LE(count_mismatches(mid, kWidth, kHeight, kTolerance,
                               [&](float u, float v) { return crt_reference(k, u, v, halfway); }),
              kAllowedMismatches);
    // The live frame before the effect is what the next snapshot takes.
    renderer_->capture_snapshot();
    const auto next = RendererProbe::read_target(*renderer_, RendererProbe::snapshot_target(*renderer_));
    EXPECT_EQ(count_mismatches(next, kWidth, kHeight, 1, [&](float u, float v) { return to.sample(u, v); }), 0u);
}

// With the CRT on, the parts of the screen that show one picture alone are
// drawn from that picture (the snapshot's through the effect only once);
// every pixel stays the one the blend and then the effect over it give (or
// the one pass, where the blend covers the whole screen).
// Noise shows any tile that reads a pixel it should not.
TEST_F(GlPost, WithCrtATransitionDrawnPartByPartIsTheBlendThroughTheEffect) {
    constexpr int w = 480, h = 270;
    resize_window(w, h);
    auto noise = [](uint32_t seed) {
        Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
        for (size_t i = 0; i < p.px.size(); ++i)
            if (i % 4 != 3) p.px[i] = uint8_t((uint32_t(i) * 2654435761u + seed * 40503u) >> 24);
        return p;
    };
    // The live frame is drawn from one texture throughout: after the first
    // frame of it, its tiles come from the effect kept over it.
    const Picture to = noise(2);
    const TextureId to_texture = upload(to);
    auto show = [&](const Picture& pic, FrameStats stats) {
        renderer_->draw_sprite(sprite(0, 0, float(w), float(h), &pic == &to ? to_texture : upload(pic)));
        return frame(stats);
    };
    renderer_->crt.crt_active = true;
    show(noise(1), {});
    renderer_->capture_snapshot();

    renderer_->make_current();
    gl::ColorTarget blended = gl::make_color_target(w, h, "test blend"), through = gl::make_color_target(w, h, "test crt");
    // A frame whose blend covers the whole screen is drawn in one pass
    // instead, with the same programs as the one pass drawn here.
    auto apart = [&](const std::vector<uint8_t>& got, float p, uint32_t kind) {
        renderer_->make_current();
        EXPECT_TRUE(RendererProbe::passes(*renderer_).transition_pass(renderer_->pass_context(), p, kind, blended.framebuffer));
        RendererProbe::passes(*renderer_).crt_pass(renderer_->pass_context(), blended.texture, through.framebuffer);
        const auto two = RendererProbe::read_target(*renderer_, through);
        CrtPipeline effect(w, h, RendererProbe::sampler(*renderer_));
        effect.write_uniforms(crt_uniforms(renderer_->crt, w, h));
        effect.run_blended({p, kind, 0.0f, 0.0f}, RendererProbe::snapshot_target(*renderer_).texture,
                           renderer_->trans_offscreen().texture, through.framebuffer, w, h);
        const auto one = RendererProbe::read_target(*renderer_, through);
        auto bad = [&](const std::vector<uint8_t>& want) {
            size_t n = 0;
            for (size_t i = 0; i < want.size(); i += 4)
                for (size_t c = 0; c < 3; ++c)
                    if (std::abs(int(got[i + c]) - int(want[i + c])) > 1) {
                        ++n;
                        break;
                    }
            return n;
        };
        return std::min(bad(two), bad(one));
    };
    for (bool flat : {false, true}) {
        renderer_->crt.flat_mode = flat;
        for (TransitionKind kind : {TransitionKind::WipeHorizontal, TransitionKind::IrisCircular, TransitionKind::DiagonalWipe,
                                    TransitionKind::RadialSweep, TransitionKind::SplitHorizontal, TransitionKind::Curtain})
            for (float p : {0.0f, 0.3f, 0.5f, 0.8f}) {
                SCOPED_TRACE(::testing::Message() << transition_kind_name(uint32_t(kind)) << " at " << p
                                                  << (flat ? " scanline-only" : " full"));
                FrameStats stats;
                stats.transition_kind = uint32_t(kind);
                stats.transition_progress = p;
                const auto got = show(to, stats);
                EXPECT_EQ(apart(got, p, uint32_t(kind)), 0u);
            }
    }
    // A new snapshot is seen through the effect anew.
    renderer_->crt.flat_mode = false;
    show(noise(3), {});
    renderer_->capture_snapshot();
    FrameStats stats;
    stats.transition_kind = uint32_t(TransitionKind::WipeHorizontal);
    stats.transition_progress = 0.3f;
    EXPECT_EQ(apart(show(to, stats), 0.3f, stats.transition_kind), 0u);
    // The luminance dissolve over a snapshot dark on the left, bright on the
    // right and mixed in the middle: its tiles go to one picture by the
    // snapshot's darkness.
    Picture halves = noise(4);
    for (size_t i = 0; i < halves.px.size(); ++i) {
        const int x = int(i / 4) % w;
        if (i % 4 != 3) halves.px[i] = x < w / 3 ? uint8_t(halves.px[i] / 5) : x >= 2 * w / 3 ? uint8_t(205 + halves.px[i] / 5) : halves.px[i];
    }
    show(halves, {});
    renderer_->capture_snapshot();
    for (bool flat : {false, true}) {
        renderer_->crt.flat_mode = flat;
        for (float p : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            SCOPED_TRACE(::testing::Message() << "luminance dissolve at " << p << (flat ? " scanline-only" : " full"));
            stats.transition_kind = uint32_t(TransitionKind::LuminanceDissolve);
            stats.transition_progress = p;
            EXPECT_EQ(apart(show(to, stats), p, stats.transition_kind), 0u);
        }
    }
    renderer_->make_current();
    gl::destroy_color_target(blended);
    gl::destroy_color_target(through);
}

// A blend over the whole screen is drawn inside the effect's own pass: each
// kind at the start, part way and near the end, on both glasses, gives the
// picture the blend and then the effect over it gave. On the flat glass
// every read falls on a pixel centre and the pixels match. On the curved
// glass the filtered read of a stored blend mixes the two sides of an edge
// the blend puts between two pixels (a slide's seam, a pixelated block),
// where the one pass reads the side the place falls on: those pixels, a few
// lines of them, differ; the rest match.
TEST_F(GlPost, WithCrtABlendOverTheWholeScreenInTheEffectsPassIsTheBlendThroughTheEffect) {
    const Picture from = smooth_picture(kWidth, kHeight, 0), to = smooth_picture(kWidth, kHeight, 1);
    renderer_->crt.crt_active = true;
    load_pictures(from, to);
    renderer_->make_current();
    gl::ColorTarget blended = gl::make_color_target(kWidth, kHeight, "test blend"),
                    through = gl::make_color_target(kWidth, kHeight, "test crt"),
                    one = gl::make_color_target(kWidth, kHeight, "test one pass");
    FramePasses& passes = RendererProbe::passes(*renderer_);
    // The pixels some channel of which is more than `tol` apart, and the
    // mean difference of a channel.
    struct Apart {
        size_t off = 0;
        double mean = 0;
    };
    auto apart = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int tol) {
        Apart a;
        for (size_t i = 0; i < got.size(); i += 4) {
            bool off = false;
            for (size_t c = 0; c < 3; ++c) {
                const int d = std::abs(int(got[i + c]) - int(want[i + c]));
                a.mean += d;
                off = off || d > tol;
            }
            a.off += off;
        }
        a.mean /= double(got.size()) / 4 * 3;
        return a;
    };
    for (bool flat : {false, true}) {
        renderer_->crt.flat_mode = flat;
        renderer_->make_current();
        CrtPipeline effect(kWidth, kHeight, RendererProbe::sampler(*renderer_));
        effect.write_uniforms(crt_uniforms(renderer_->crt, kWidth, kHeight));
        for (uint32_t kind = 0; kind < kTransitionKindCount; ++kind)
            for (float p : {0.0f, 0.35f, 0.65f, 0.9f}) {
                SCOPED_TRACE(::testing::Message() << transition_kind_name(kind) << " at " << p
                                                  << (flat ? " scanline-only" : " full"));
                renderer_->make_current();
                const PassContext c = renderer_->pass_context();
                ASSERT_TRUE(passes.transition_pass(c, p, kind, blended.framebuffer));
                passes.crt_pass(c, blended.texture, through.framebuffer);
                // Three times: the programs for the parts of a kind drawn in
                // bands are made one a frame.
                for (int again = 0; again < 3; ++again)
                    effect.run_blended({p, kind, 0.0f, 0.0f}, RendererProbe::snapshot_target(*renderer_).texture,
                                       renderer_->trans_offscreen().texture, one.framebuffer, kWidth, kHeight);
                const auto want = RendererProbe::read_target(*renderer_, through), got = RendererProbe::read_target(*renderer_, one);
                save_shot(got, kWidth, kHeight, std::string("_") + std::string(transition_kind_name(kind)) + "_" +
                                                    std::to_string(int(p * 100)) + (flat ? "_flat" : "_full"));
                if (flat) {
                    EXPECT_EQ(apart(got, want, 2).off, 0u);
                } else {
                    EXPECT_LE(apart(got, want, 16).off, size_t(kWidth * kHeight * 3 / 100));
                    EXPECT_LE(apart(got, want, 0).mean, 1.5);
                }
            }
    }
    // A kind drawn in bands draws the same picture with the bands' own
    // programs as with the whole formula everywhere (which its first frame
    // draws, before those programs are made): the bands' edges leave room
    // for every read of the effect, on the curved glass too.
    for (bool flat : {false, true}) {
        renderer_->crt.flat_mode = flat;
        renderer_->make_current();
        // Near the sides of the screen, where the glass moves the picture most.
        for (TransitionKind kind : {TransitionKind::SlideHorizontal, TransitionKind::SlideVertical,
                                    TransitionKind::SplitHorizontal, TransitionKind::DirectionalBlurWipe})
            for (float p : {0.1f, 0.9f}) {
                SCOPED_TRACE(::testing::Message() << transition_kind_name(uint32_t(kind)) << " at " << p
                                                  << (flat ? " scanline-only" : " full"));
                CrtPipeline pipeline(kWidth, kHeight, RendererProbe::sampler(*renderer_));
                pipeline.write_uniforms(crt_uniforms(renderer_->crt, kWidth, kHeight));
                ASSERT_GT(transition_bands(uint32_t(kind), p, kWidth, kHeight).bands.size(), 1u);
                std::vector<uint8_t> first;
                for (int frame = 0; frame < 3; ++frame) {
                    pipeline.run_blended({p, uint32_t(kind), 0.0f, 0.0f}, RendererProbe::snapshot_target(*renderer_).texture,
                                         renderer_->trans_offscreen().texture, one.framebuffer, kWidth, kHeight);
                    if (frame == 0) first = RendererProbe::read_target(*renderer_, one);
                }
                EXPECT_EQ(apart(RendererProbe::read_target(*renderer_, one), first, 1).off, 0u);
            }
    }
    // A frame of such a transition is that one pass: one fragment a pixel,
    // where the blend first and the effect over it were two. The blur wipe,
    // whose blend reads each picture five times at each place, keeps the
    // two. The scene is the one the last frame drew, so the frame draws no
    // main pass.
    renderer_->crt.flat_mode = false;
    // The effect's darkening for the curved glass is drawn once, before the
    // frames counted.
    renderer_->make_current();
    passes.crt_pass(renderer_->pass_context(), blended.texture, through.framebuffer);
    struct Frame {
        TransitionKind kind;
        GLuint passes;
    };
    for (Frame f : {Frame{TransitionKind::CrossZoom, 1}, Frame{TransitionKind::DirectionalBlurWipe, 2}}) {
        SCOPED_TRACE(transition_kind_name(uint32_t(f.kind)));
        const uint32_t kind = uint32_t(f.kind);
        renderer_->make_current();
        const PassContext c = renderer_->pass_context();
        if (f.passes == 1) {
            CrtPipeline effect(kWidth, kHeight, RendererProbe::sampler(*renderer_));
            effect.write_uniforms(crt_uniforms(renderer_->crt, kWidth, kHeight));
            effect.run_blended({0.4f, kind, 0.0f, 0.0f}, RendererProbe::snapshot_target(*renderer_).texture,
                               renderer_->trans_offscreen().texture, through.framebuffer, kWidth, kHeight);
        } else {
            ASSERT_TRUE(passes.transition_pass(c, 0.4f, kind, blended.framebuffer));
            passes.crt_pass(c, blended.texture, through.framebuffer);
        }
        const auto want = RendererProbe::read_target(*renderer_, through);
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_SAMPLES_PASSED, query);
        FrameStats stats;
        stats.transition_kind = kind;
        stats.transition_progress = 0.4f;
        draw_full(to_texture_);
        const auto got = frame(stats);
        renderer_->make_current();
        glEndQuery(GL_SAMPLES_PASSED);
        GLuint samples = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
        glDeleteQueries(1, &query);
        EXPECT_EQ(samples, f.passes * GLuint(kWidth * kHeight));
        EXPECT_EQ(apart(got, want, 1).off, 0u);
    }
    gl::destroy_color_target(blended);
    gl::destroy_color_target(through);
    gl::destroy_color_target(one);
}

// A frame that draws just what the last one drew keeps the picture it made
// (and, with the CRT on, the effect over it); any change is drawn anew.
TEST_F(GlPost, AFrameThatDrawsWhatTheLastDrewShowsTheSamePicture) {
    Picture pic = smooth_picture(kWidth, kHeight, 0);
    const TextureId t = upload(pic);
    for (bool crt : {false, true}) {
        SCOPED_TRACE(crt ? "crt" : "plain");
        renderer_->crt.crt_active = crt;
        const CrtUniforms k = crt_uniforms(renderer_->crt, kWidth, kHeight);
        auto want = [&](const Picture& p) {
            return [&](float u, float v) { return crt ? crt_reference(k, u, v, p) : p.sample(u, v); };
        };
        draw_full(t);
        const std::vector<uint8_t> first = frame();
        const uint64_t scene = renderer_->pass_context().scene;
        for (int again = 0; again < 2; ++again) {
            draw_full(t);
            const auto& again_px = frame();
            ASSERT_EQ(again_px.size(), first.size());
            size_t apart = 0;
            // A kept effect goes through one more 8-bit target: a level of rounding.
            for (size_t i = 0; i < first.size(); ++i) apart += std::abs(int(again_px[i]) - int(first[i])) > 1;
            EXPECT_EQ(apart, 0u) << "frame " << again;
            EXPECT_EQ(renderer_->pass_context().scene, scene);
        }
        EXPECT_LE(count_mismatches(first, kWidth, kHeight, kTolerance, want(pic)), kAllowedMismatches);
        // New pixels in the same texture.
        const Picture other = smooth_picture(kWidth, kHeight, 1);
        renderer_->update_rgba(t, other.px);
        draw_full(t);
        EXPECT_LE(count_mismatches(frame(), kWidth, kHeight, kTolerance, want(other)), kAllowedMismatches);
        renderer_->update_rgba(t, pic.px);
        // The same texture elsewhere: the left half shows the clear colour.
        renderer_->draw_sprite(sprite(float(kWidth / 2), 0, float(kWidth), float(kHeight), t));
        EXPECT_LT(at(frame(), kWidth / 4, kHeight / 2).g, 10);
        // Nothing drawn after a drawn frame: the clear.
        draw_full(t);
        frame();
        EXPECT_LT(at(frame(), kWidth / 2, kHeight / 2).g + at(frame(), kWidth / 2, kHeight / 2).r, 10);
    }
}

// A frame that moves one part of the scene is drawn over the last picture
// where that part was and is, and, with the CRT on, through the effect where
// the effect reads it: every pixel stays the one a whole frame gives. Noise
// shows any pixel left from the frame before.
TEST_F(GlPost, AFrameThatMovesAPartDrawsItAnewAndKeepsTheRest) {
    Picture back{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255)};
    for (size_t i = 0; i < back.px.size(); ++i)
        if (i % 4 != 3) back.px[i] = uint8_t((uint32_t(i) * 2654435761u) >> 24);
    const TextureId t = upload(back);
    auto apart = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        size_t bad = 0;
        for (size_t i = 0; i + 3 < std::min(got.size(), want.size()); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(got[i + c]) - int(want[i + c])) > 1) {
                    ++bad;
                    break;
                }
        return got.size() == want.size() ? bad : got.size();
    };
    renderer_->make_current();
    gl::ColorTarget blended = gl::make_color_target(kWidth, kHeight, "test blend"),
                    through = gl::make_color_target(kWidth, kHeight, "test crt");
    auto show = [&](int x, const FrameStats& stats) {
        draw_full(t);
        renderer_->draw_quad(float(x), 40, 12, 10, 1.0f, 0.5f, 0.2f, 1.0f);
        FrameStats s = stats;
        return frame(s);
    };
    struct Mode {
        const char* name;
        bool active, flat;
    };
    for (Mode mode : {Mode{"off", false, false}, Mode{"full", true, false}, Mode{"scanline-only", true, true}}) {
        renderer_->crt.crt_active = mode.active;
        renderer_->crt.flat_mode = mode.flat;
        show(0, {});
        show(0, {});
        renderer_->capture_snapshot();
        for (const bool transition : {false, true}) {
            // Far into a wipe the live frame fills the left of the screen.
            FrameStats stats;
            if (transition) {
                stats.transition_kind = uint32_t(TransitionKind::WipeHorizontal);
                stats.transition_progress = 0.8f;
            }
            if (transition && !mode.active) continue;  // the blend reads the whole screen
            for (const int x : {3, 7, 30, 31, 64, 100}) {
                SCOPED_TRACE(::testing::Message() << mode.name << (transition ? ", wipe" : "") << ", box at " << x);
                const std::vector<uint8_t> got = show(x, stats);
                EXPECT_TRUE(renderer_->pass_context().scene_change.has_value());
                Picture scene = back;
                for (int y = 40; y < 50; ++y)
                    for (int bx = x; bx < x + 12; ++bx) {
                        uint8_t* o = &scene.px[(size_t(y) * kWidth + bx) * 4];
                        o[0] = 255, o[1] = 128, o[2] = 51;
                    }
                const auto drawn = RendererProbe::read_target(*renderer_, renderer_->trans_offscreen());
                EXPECT_EQ(apart(drawn, scene.px), 0u);
                if (!mode.active) {
                    EXPECT_EQ(apart(got, scene.px), 0u);
                    continue;
                }
                renderer_->make_current();
                uint32_t source = renderer_->trans_offscreen().texture;
                if (transition) {
                    EXPECT_TRUE(RendererProbe::passes(*renderer_).transition_pass(renderer_->pass_context(), stats.transition_progress,
                                                                     stats.transition_kind, blended.framebuffer));
                    source = blended.texture;
                }
                RendererProbe::passes(*renderer_).crt_pass(renderer_->pass_context(), source, through.framebuffer);
                EXPECT_EQ(apart(got, RendererProbe::read_target(*renderer_, through)), 0u);
            }
        }
    }
    renderer_->make_current();
    gl::destroy_color_target(blended);
    gl::destroy_color_target(through);
}

TEST_F(GlPost, OffscreenTargetsAreRemadeOnlyOnASizeChange) {
    renderer_->crt.crt_active = true;
    draw_full(upload(Picture{1, 1, {200, 40, 40, 255}}));
    frame();
    renderer_->capture_snapshot();
    auto& passes = RendererProbe::passes(*renderer_);
    auto centre = [&](const RenderTarget& t) {
        const auto px = RendererProbe::read_target(*renderer_, t);
        const uint8_t* p = &px[(size_t(t.height / 2) * t.width + t.width / 2) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    // A resize to the same size keeps the targets and what they hold.
    const uint32_t crt_texture = passes.crt_target()->texture;
    renderer_->resize(kWidth, kHeight);
    EXPECT_EQ(passes.crt_target()->texture, crt_texture);
    expect_near(centre(renderer_->trans_offscreen()), {200, 40, 40, 255});
    expect_near(centre(RendererProbe::snapshot_target(*renderer_)), {200, 40, 40, 255});
    // A new size makes them anew, and the next frame's effect uses it.
    renderer_->resize(200, 100);
    for (const RenderTarget* t : {passes.crt_target(), &RendererProbe::snapshot_target(*renderer_)}) {
        EXPECT_EQ(t->width, 200u);
        EXPECT_EQ(t->height, 100u);
        expect_near(centre(*t), {0, 0, 0, 255});
    }
    draw_full(upload(Picture{1, 1, {200, 40, 40, 255}}));
    const auto& px = frame();
    EXPECT_EQ(at(px, 0, 0).r, 0);        // border at the new corner
    EXPECT_GT(at(px, 100, 50).r, 150);  // picture in the middle
}

TEST_F(GlPost, RipplesLandOverTheSpritesAndASkippedPassDropsThem) {
    const TextureId green = renderer_->upload_rgba(solid(4, 4, 0, 255, 0), 4, 4);
    const TextureId red = renderer_->upload_rgba(solid(8, 8, 255, 0, 0), 8, 8);
    RippleInstance r;
    r.x = 20, r.y = 20, r.w = 60, r.h = 60;
    r.alpha = 0.5f;
    r.texture = red;
    renderer_->ripple_time = 0.0f;
    renderer_->draw_ripple(r);
    draw_full(green);  // queued after the ripple, drawn under it
    const auto& px = frame();
    EXPECT_EQ(last_draw_calls_, 2u);
    expect_near(at(px, 50, 50), {128, 128, 0, 255});
    expect_near(at(px, 100, 50), {0, 255, 0, 255});

    // A frame that skips its ripple pass drops what was queued: the next
    // frame does not draw it late.
    renderer_->draw_ripple(r);
    renderer_->suppress_ripple = true;
    expect_near(at(frame(), 50, 50), {0, 0, 0, 255});
    EXPECT_TRUE(RendererProbe::ripples(*renderer_).instances.empty());
    renderer_->suppress_ripple = false;
    expect_near(at(frame(), 50, 50), {0, 0, 0, 255});

    // A ripple whose texture is gone draws nothing.
    renderer_->draw_ripple(r);
    renderer_->free_texture(red);
    expect_near(at(frame(), 50, 50), {0, 0, 0, 255});
}

TEST_F(GlPost, DebugOverlayShowsPerfTopLeftAndInfoTopRightOnlyWhenVisible) {
    resize_window(640, 360);
    renderer_->clear_color = {0.4, 0.4, 0.4};
    FrameStats stats;
    stats.system = "Arcade Classics";
    stats.game = "Transición — Ítem";
    stats.gpu = renderer_->adapter_name() + " — " + renderer_->backend_name();
    stats.item_index = 0;
    stats.item_count = 120;
    stats.filter_hide_clones = true;
    stats.transition_kind = uint32_t(TransitionKind::CrossZoom);
    stats.frame_ms = 16.0f;

    const size_t frames_before = renderer_->frame_stats.history.size();
    for (int i = 0; i < 3; ++i) frame(stats);
    EXPECT_EQ(RendererProbe::overlay_gui_frames(*renderer_), 0u);                  // hidden: no GUI frame runs
    EXPECT_EQ(renderer_->frame_stats.history.size(), frames_before + 3);      // the bookkeeping runs all the same

    renderer_->debug_overlay_visible = true;
    frame(stats);
    const auto& px = frame(stats);
    EXPECT_EQ(RendererProbe::overlay_gui_frames(*renderer_), 2u);
    EXPECT_EQ(renderer_->frame_stats.history.size(), frames_before + 5);
    // Dark window backgrounds with lighter text in both corners; the middle
    // of the screen is the frame's own.
    auto count = [&](int x0, int y0, int x1, int y1, auto&& pred) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(at(px, x, y));
        return n;
    };
    auto dark = [](Rgba c) { return c.r < 40 && c.g < 40 && c.b < 40; };
    auto bright = [](Rgba c) { return c.r > 150 || c.g > 150; };
    EXPECT_GT(count(8, 8, 60, 30, dark), 300);
    EXPECT_GT(count(8, 8, 60, 30, bright), 10);
    EXPECT_GT(count(600, 10, 630, 60, dark), 600);
    EXPECT_GT(count(320, 8, 632, 120, bright), 100);
    EXPECT_EQ(count(0, 200, 640, 360, dark), 0);
    EXPECT_EQ(count(300, 200, 340, 220, dark), 0);

    renderer_->debug_overlay_visible = false;
    frame(stats);
    EXPECT_EQ(RendererProbe::overlay_gui_frames(*renderer_), 2u);
}
