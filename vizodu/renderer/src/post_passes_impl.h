#pragma once
// The post passes `make_post_passes` installs: ripples, the CRT effect, the
// transition blend with the snapshot it reads, and the debug overlay.
#include <epoxy/gl.h>

#include <algorithm>
#include <memory>

#include "vizodu/renderer/crt_transition.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/renderer/post_passes.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

// Each pass compiles its shaders and makes its full-size targets the first
// time a frame needs it: a cabinet that never turns the CRT effect on or
// never opens the debug overlay pays nothing for them, and start-up reaches
// its first frame sooner.
class PostPasses : public FramePasses {
public:
    PostPasses(uint32_t width, uint32_t height, uint32_t sampler) : width_(width), height_(height), sampler_(sampler) {}

    void ripple_pass(const PassContext& c) override {
        if (c.ripples.instances.empty() && !ripple_) return;
        const TextureStore& store = c.textures;
        const RipplePlan plan = plan_ripples(c.ripples.instances, c.ripple_time,
                                             [&store](TextureId id) { return store.entry(id) != nullptr; });
        ripple().draw(plan, [&store](TextureId id) {
            const TextureEntry* e = store.entry(id);
            return e ? e->handle : 0u;
        });
    }

    bool has_crt() const override { return true; }
    const RenderTarget* crt_target() override { return &crt().target(); }
    void crt_pass(const PassContext& c, uint32_t src, uint32_t dst) override {
        crt().write_uniforms(crt_uniforms(c.crt, c.width, c.height));
        crt().run(src, dst, c.width, c.height);
    }

    bool crt_transition_pass(const PassContext& c, float progress, uint32_t kind, uint32_t dst) override {
        CrtPipeline& effect = crt();
        effect.write_uniforms(crt_uniforms(c.crt, c.width, c.height));
        const CrtTransitionPlan plan =
            plan_crt_transition(kind, progress, effect.uniforms(), c.width, c.height, snapshot_luma(kind, c));
        // A blend over the whole screen is made where the effect reads it,
        // in the effect's own pass: two places a pixel, as neighbouring
        // pixels share their reads. A blend that reads its pictures many
        // times at each place is cheaper made once into "CRT Offscreen" for
        // the effect to read.
        if (plan.all(CrtTilePart::Blend)) {
            if (transition_blend_reads_many(kind)) return false;
            blend_in_effect(c, progress, kind, dst);
            return true;
        }
        snapshot_waits_ = false;
        const auto reads = gl_scissors(plan.blend_reads(), c.height);
        if (!reads.empty()) {
            transition().write_uniforms({progress, kind, 0.0f, 0.0f});
            transition().run(c.trans_offscreen.texture, effect.target().framebuffer, c.width, c.height, reads);
        }
        effect.run_transition(plan, transition().from().texture, snapshots_, c.trans_offscreen.texture, c.scene,
                              c.scene_change, dst);
        return true;
    }
    void crt_live_pass(const PassContext& c, uint32_t dst) override {
        CrtPipeline& effect = crt();
        effect.write_uniforms(crt_uniforms(c.crt, c.width, c.height));
        effect.run_live(c.trans_offscreen.texture, c.scene, c.scene_change, dst, c.width, c.height);
    }

    bool transition_pass(const PassContext& c, float progress, uint32_t kind, uint32_t dst) override {
        snapshot_waits_ = false;
        transition().write_uniforms({progress, kind, 0.0f, 0.0f});
        transition().run(c.trans_offscreen.texture, dst, c.width, c.height);
        return true;
    }

    void snapshot(const PassContext& c) override {
        const RenderTarget& src = c.trans_offscreen;
        const RenderTarget& dst = transition().from();
        gl::copy_target(src, dst, std::min({c.width, src.width, dst.width}),
                        std::min({c.height, src.height, dst.height}));
        glFlush();
        ++snapshots_;
        snapshot_waits_ = true;
    }
    void between_transitions() override {
        if (!transition_ || snapshot_waits_ || !transition_->holds_from()) return;
        transition_->let_from_go();
        ++snapshots_;  // made anew, black
    }
    bool holds_snapshot() const override { return transition_ && transition_->holds_from(); }

    bool overlay_frame(const PassContext& c, FrameStats& stats, float scale) override {
        return overlay().run(stats, c.frame_stats, c.width, c.height, scale);
    }
    void overlay_paint() override { overlay().paint(); }

    void resize(uint32_t width, uint32_t height) override {
        width_ = width;
        height_ = height;
        if (ripple_) ripple_->update_projection(width, height);
        if (crt_) crt_->resize(width, height);
        if (transition_) transition_->resize(width, height);
        ++snapshots_;  // the snapshot is made anew, black
    }

private:
    friend struct RendererProbe;  // the tests' reading of the snapshot and the overlay
    // The blend of the snapshot with `trans_offscreen` made inside the
    // effect's pass, into framebuffer `dst`.
    void blend_in_effect(const PassContext& c, float progress, uint32_t kind, uint32_t dst) {
        snapshot_waits_ = false;
        crt().run_blended({progress, kind, 0.0f, 0.0f}, transition().from().texture, c.trans_offscreen.texture, dst,
                          c.width, c.height);
    }

    // The snapshot's darkness tile by tile, for the luminance dissolve only:
    // read back once a snapshot, the first frame of such a transition.
    const TileLuma* snapshot_luma(uint32_t kind, const PassContext& c) {
        if (TransitionKind(std::min(kind, kTransitionKindCount - 1)) != TransitionKind::LuminanceDissolve)
            return nullptr;
        const RenderTarget& from = transition().from();
        if (luma_of_ != snapshots_ || luma_.width != c.width || luma_.height != c.height) {
            if (from.width < c.width || from.height < c.height) return nullptr;
            std::vector<uint8_t> px(size_t(c.width) * c.height * 4);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, GLsizei(c.width), GLsizei(c.height), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            luma_ = tile_luma(px, c.width, c.height);
            luma_of_ = snapshots_;
        }
        return &luma_;
    }

    RipplePipeline& ripple() {
        if (!ripple_) ripple_ = std::make_unique<RipplePipeline>(width_, height_);
        return *ripple_;
    }
    CrtPipeline& crt() {
        if (!crt_) crt_ = std::make_unique<CrtPipeline>(width_, height_, sampler_);
        return *crt_;
    }
    TransitionPipeline& transition() {
        if (!transition_) transition_ = std::make_unique<TransitionPipeline>(width_, height_, sampler_);
        return *transition_;
    }
    DebugOverlay& overlay() {
        if (!overlay_) overlay_ = std::make_unique<DebugOverlay>();
        return *overlay_;
    }

    uint32_t width_, height_, sampler_;
    // Counts the snapshots taken: what "CRT From" holds is for one of them.
    uint64_t snapshots_ = 1;
    // A snapshot was taken and no transition has drawn from it yet.
    bool snapshot_waits_ = false;
    TileLuma luma_;
    uint64_t luma_of_ = 0;
    std::unique_ptr<RipplePipeline> ripple_;
    std::unique_ptr<CrtPipeline> crt_;
    std::unique_ptr<TransitionPipeline> transition_;
    std::unique_ptr<DebugOverlay> overlay_;
};


}  // namespace vlm_renderer
