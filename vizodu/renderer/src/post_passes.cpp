// The passes that frame presentation runs around the main pass: ripples,
// the CRT effect, the transition blend with the snapshot it reads, and the
// debug overlay.
#include "vizodu/renderer/post_passes.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

class PostPasses : public FramePasses {
public:
    PostPasses(uint32_t width, uint32_t height, uint32_t sampler)
        : ripple_(width, height), crt_(width, height, sampler), transition_(width, height, sampler) {}

    void ripple_pass(const PassContext& c) override {
        const TextureStore& store = c.textures;
        const RipplePlan plan = plan_ripples(c.ripples.instances, c.ripple_time,
                                             [&store](TextureId id) { return store.entry(id) != nullptr; });
        ripple_.draw(plan, [&store](TextureId id) {
            const TextureEntry* e = store.entry(id);
            return e ? e->handle : 0u;
        });
    }

    const RenderTarget* crt_target() override { return &crt_.target(); }
    void crt_pass(const PassContext& c, uint32_t dst) override {
        crt_.write_uniforms(crt_uniforms(c.crt, c.width, c.height));
        crt_.run(dst, c.width, c.height);
    }

    bool transition_pass(const PassContext& c, float progress, uint32_t kind, uint32_t dst) override {
        transition_.write_uniforms({progress, kind, 0.0f, 0.0f});
        transition_.run(c.trans_offscreen.texture, dst, c.width, c.height);
        return true;
    }

    void snapshot(const PassContext& c) override {
        const RenderTarget& src = c.trans_offscreen;
        const RenderTarget& dst = transition_.from();
        gl::copy_framebuffer(src.framebuffer, dst.framebuffer, std::min({c.width, src.width, dst.width}),
                             std::min({c.height, src.height, dst.height}));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
    }
    const RenderTarget* snapshot_target() override { return &transition_.from(); }

    bool overlay_frame(const PassContext& c, FrameStats& stats, float scale) override {
        return overlay_.run(stats, c.frame_stats, c.width, c.height, scale);
    }
    void overlay_paint() override { overlay_.paint(); }
    uint64_t overlay_gui_frames() const override { return overlay_.gui_frames(); }

    void resize(uint32_t width, uint32_t height) override {
        ripple_.update_projection(width, height);
        crt_.resize(width, height);
        transition_.resize(width, height);
    }

private:
    RipplePipeline ripple_;
    CrtPipeline crt_;
    TransitionPipeline transition_;
    DebugOverlay overlay_;
};

}  // namespace

std::unique_ptr<FramePasses> make_post_passes(uint32_t width, uint32_t height, uint32_t sampler) {
    return std::make_unique<PostPasses>(width, height, sampler);
}

}  // namespace vlm_renderer
