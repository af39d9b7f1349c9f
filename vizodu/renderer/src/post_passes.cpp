// The passes that frame presentation runs around the main pass: ripples,
// the CRT effect, the transition blend with the snapshot it reads, and the
// debug overlay.
#include <epoxy/gl.h>

#include <algorithm>

#include "common/log.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

class PostPasses : public FramePasses {
public:
    explicit PostPasses(Renderer& r)
        : ripple_(r.surface_size().first, r.surface_size().second),
          crt_(r.surface_size().first, r.surface_size().second, r.sampler()),
          transition_(r.surface_size().first, r.surface_size().second, r.sampler()) {}

    void ripple_pass(Renderer& r) override {
        const TextureStore& store = r.textures();
        const RipplePlan plan = plan_ripples(r.ripples().instances, r.ripple_time,
                                             [&store](TextureId id) { return store.entry(id) != nullptr; });
        ripple_.draw(plan, [&store](TextureId id) {
            const TextureEntry* e = store.entry(id);
            return e ? e->handle : 0u;
        });
    }

    const RenderTarget* crt_target(Renderer&) override { return &crt_.target(); }
    void crt_pass(Renderer& r, uint32_t dst) override {
        const auto [w, h] = r.surface_size();
        crt_.write_uniforms(crt_uniforms(r.crt, w, h));
        crt_.run(dst, w, h);
    }

    bool transition_pass(Renderer& r, float progress, uint32_t kind, uint32_t dst) override {
        const auto [w, h] = r.surface_size();
        transition_.write_uniforms({progress, kind, 0.0f, 0.0f});
        transition_.run(r.trans_offscreen().texture, dst, w, h);
        return true;
    }

    void snapshot(Renderer& r) override {
        const auto [w, h] = r.surface_size();
        const RenderTarget& src = r.trans_offscreen();
        const RenderTarget& dst = transition_.from();
        gl::copy_framebuffer(src.framebuffer, dst.framebuffer, std::min({w, src.width, dst.width}),
                             std::min({h, src.height, dst.height}));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFlush();
    }
    const RenderTarget* snapshot_target(Renderer&) override { return &transition_.from(); }

    bool overlay_frame(Renderer& r, FrameStats& stats, float scale) override {
        const auto [w, h] = r.surface_size();
        return overlay_.run(stats, r.frame_stats, w, h, scale);
    }
    void overlay_paint(Renderer&) override { overlay_.paint(); }
    uint64_t overlay_gui_frames() const override { return overlay_.gui_frames(); }

    void resize(Renderer&, uint32_t width, uint32_t height) override {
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

std::unique_ptr<FramePasses> make_post_passes(Renderer& renderer) {
    return std::make_unique<PostPasses>(renderer);
}

void Renderer::capture_snapshot() {
    vlm::log::info("vlm_renderer", "[snapshot] capturando trans_offscreen → tex_from",
                   {{"w", surface_w_}, {"h", surface_h_}, {"crt_active", crt.crt_active}});
    if (!passes_) return;
    make_current();
    passes_->snapshot(*this);
}

}  // namespace vlm_renderer
