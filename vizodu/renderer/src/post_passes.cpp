// The passes that frame presentation runs around the main pass: the CRT
// effect, the transition blend and the snapshot it reads.
#include <epoxy/gl.h>

#include <algorithm>

#include "common/log.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

class PostPasses : public FramePasses {
public:
    explicit PostPasses(Renderer& r)
        : crt_(r.surface_size().first, r.surface_size().second, r.sampler()),
          transition_(r.surface_size().first, r.surface_size().second, r.sampler()) {}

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

    void resize(Renderer&, uint32_t width, uint32_t height) override {
        crt_.resize(width, height);
        transition_.resize(width, height);
    }

private:
    CrtPipeline crt_;
    TransitionPipeline transition_;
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
