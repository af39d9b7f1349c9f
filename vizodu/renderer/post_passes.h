#pragma once
// The passes that frame presentation runs around the main pass: ripples,
// the CRT effect, the transition blend with the snapshot it reads, and the
// debug overlay. The renderer owns them and calls them; what they read of
// the renderer comes in as a PassContext, so they never call back into it.
#include <cstdint>
#include <memory>
#include <optional>

#include "vizodu/renderer/crt.h"
#include "vizodu/renderer/frame_stats.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/pixel_rect.h"
#include "vizodu/renderer/ripple.h"
#include "vizodu/renderer/texture.h"

namespace vlm_renderer {

// An offscreen colour target: texture plus framebuffer.
using RenderTarget = gl::ColorTarget;

// What the passes read of the renderer that runs them, as it stands at the
// call.
struct PassContext {
    uint32_t width = 1, height = 1;  // the surface
    // The frame before the CRT effect and without overlay: what a snapshot
    // copies and the transition blends towards.
    const RenderTarget& trans_offscreen;
    const TextureStore& textures;
    const RippleList& ripples;
    float ripple_time = 0.0f;
    // Counts the pictures drawn into `trans_offscreen`: a frame that draws
    // what the last one drew keeps it, and the number with it.
    uint64_t scene = 0;
    // Where picture `scene` can differ from picture `scene - 1`, when it was
    // drawn over that one there alone; nullopt when it was drawn whole.
    std::optional<PixelRect> scene_change;
    const CrtSettings& crt;
    const FrameTimeStats& frame_stats;
    // The renderer's copy between targets.
    gl::CopyPass& copy;
};

// The post passes that plug into frame presentation. Every method has a
// do-nothing default, so a renderer without them presents the main pass
// unchanged.
class FramePasses {
public:
    virtual ~FramePasses() = default;
    // Ripples, drawn into the open main pass after the sprites.
    virtual void ripple_pass(const PassContext&) {}
    // Whether the CRT effect exists.
    virtual bool has_crt() const { return false; }
    // The CRT's offscreen target, when the effect exists: a transition's
    // blend goes there before the effect reads it.
    virtual const RenderTarget* crt_target() { return nullptr; }
    // Runs the CRT effect from texture `src` into framebuffer `dst`.
    virtual void crt_pass(const PassContext&, uint32_t /*src_texture*/, uint32_t /*dst_framebuffer*/) {}
    // The CRT effect over `trans_offscreen` into framebuffer `dst`; a scene
    // that stays the same may be copied from the last time.
    virtual void crt_live_pass(const PassContext& c, uint32_t dst_framebuffer) {
        crt_pass(c, c.trans_offscreen.texture, dst_framebuffer);
    }
    // Draws a frame of a running transition through the CRT effect into
    // framebuffer `dst`, each part of the screen from what it shows, and a
    // blend over the whole screen in the effect's own pass; false when
    // the blend must be made first (the effect does not exist, or the blend
    // reads its pictures many times at each place).
    virtual bool crt_transition_pass(const PassContext&, float /*progress*/, uint32_t /*kind*/,
                                     uint32_t /*dst_framebuffer*/) {
        return false;
    }
    // Blends the snapshot with `trans_offscreen` into framebuffer `dst` at
    // `progress`; false when no transition pass exists (a plain copy is made).
    virtual bool transition_pass(const PassContext&, float /*progress*/, uint32_t /*kind*/,
                                 uint32_t /*dst_framebuffer*/) {
        return false;
    }
    // Copies `trans_offscreen` into the snapshot, and the snapshot itself.
    virtual void snapshot(const PassContext&) {}
    // A frame drawn past every transition: the snapshot (a whole screen) is
    // let go, unless one was taken for a transition still to come.
    virtual void between_transitions() {}
    // The snapshot's picture is held.
    virtual bool holds_snapshot() const { return false; }
    // The debug overlay: per-frame work while visible; true when it has
    // something to paint.
    virtual bool overlay_frame(const PassContext&, FrameStats&, float /*scale_factor*/) { return false; }
    virtual void overlay_paint() {}
    // Called after the renderer's own resize work.
    virtual void resize(uint32_t /*width*/, uint32_t /*height*/) {}
};

// The ripples, CRT effect, transition blend and debug overlay that
// `Renderer::create` installs, for a surface of width x height drawn with
// the renderer's shared `sampler`. Needs the renderer's GL context current.
std::unique_ptr<FramePasses> make_post_passes(uint32_t width, uint32_t height, uint32_t sampler);

}  // namespace vlm_renderer
