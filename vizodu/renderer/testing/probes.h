#pragma once
// What the renderer's tests read of its parts that no caller needs: the
// renderer's own batchers, passes and settings, the post passes' snapshot
// and overlay, the texture pool, the batchers' binding caches and the
// transition's programs. Header only; needs the renderer's GL context
// where it reads GL.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vizodu/renderer/renderer.h"
#include "vizodu/renderer/src/post_passes_impl.h"
#include "vizodu/renderer/sprite.h"
#include "vizodu/renderer/texture.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

struct RendererProbe {
    static bool shared(const Renderer& r) { return r.shared_; }
    static bool secondary(const Renderer& r) { return r.secondary_; }
    static const RippleList& ripples(const Renderer& r) { return r.ripples_; }
    static FramePasses& passes(Renderer& r) { return *r.passes_; }
    static SpriteBatcher& sprites(Renderer& r) { return *r.sprites_; }
    static SpriteBatcher& overlay(Renderer& r) { return *r.overlay_; }
    static std::pair<uint32_t, uint32_t> target_size(const Renderer& r) { return r.target_size_; }
    static SurfaceFormat surface_format(const Renderer& r) { return r.format_; }
    static uint32_t sampler(const Renderer& r) { return r.sampler_; }

    // A plain quad into the overlay list, as the debug overlay's own are.
    static void draw_overlay_quad(Renderer& r, float x, float y, float w, float h, float red, float green, float blue,
                                  float alpha) {
        Sprite s;
        s.x = x, s.y = y, s.w = w, s.h = h;
        s.r = red, s.g = green, s.b = blue, s.a = alpha;
        s.texture = r.textures().white_texture();
        r.draw_overlay_sprite(s);
    }

    // A render target read back, rows top first, RGBA8.
    static std::vector<uint8_t> read_target(const Renderer& r, const RenderTarget& target) {
        r.make_current();
        std::vector<uint8_t> out;
        gl::read_framebuffer(target.framebuffer, target.width, target.height, out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }

    // The installed post passes' transition snapshot, made when asked.
    static const RenderTarget& snapshot_target(Renderer& r) { return post(r).transition().from(); }
    // The GUI frames the debug overlay has built so far.
    static uint64_t overlay_gui_frames(Renderer& r) {
        const PostPasses& p = post(r);
        return p.overlay_ ? p.overlay_->gui_frames_ : 0;
    }

private:
    static PostPasses& post(Renderer& r) { return static_cast<PostPasses&>(*r.passes_); }
};

struct TextureStoreProbe {
    static size_t pooled_count(const TextureStore& s, uint32_t width, uint32_t height) {
        auto it = s.free_pool_.find({width, height});
        return it == s.free_pool_.end() ? 0 : it->second.size();
    }
    static uint64_t pooled_bytes(const TextureStore& s) { return s.pooled_bytes_; }
};

struct SpriteBatcherProbe {
    static size_t cached_bindings(const SpriteBatcher& b) { return b.binding_cache_.size(); }
};

struct TransitionPipelineProbe {
    // The programs made so far.
    static size_t programs(const TransitionPipeline& t) {
        size_t n = 0;
        for (const auto& kind : t.passes_)
            for (const auto& pass : kind) n += pass != nullptr;
        return n;
    }
};

}  // namespace vlm_renderer
