#pragma once
// The CRT post-process: curved glass with a black tube border, scanlines,
// an RGB phosphor mask, slight horizontal bleeding, a vignette and a
// brightness boost. One full-screen pass reads the main pass's target
// through the effect; during a transition the same pass reads the blend of
// the two pictures, made where it reads. The
// darkening that depends only on the strengths and the size (scanlines,
// triads, vignette, the border) is drawn once into "CRT Mask".
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/pixel_rect.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

// The five CRT strengths (fixed) and the two mode flags: off =
// `crt_active` false; full = active; scanline-only = active and `flat_mode`.
struct CrtSettings {
    float intensity = 0.85f;
    float scanline_strength = 0.7f;
    float curvature = 0.04f;
    float mask_strength = 0.25f;
    float vignette_strength = 0.7f;
    bool crt_active = false;
    bool flat_mode = false;
};

// The effect's uniform block (std140, 32 bytes).
struct CrtUniforms {
    float intensity = 0.85f;
    float scanline_strength = 0.7f;
    float curvature = 0.04f;
    float screen_w = 1.0f;
    float screen_h = 1.0f;
    float mask_strength = 0.25f;
    float vignette_strength = 0.7f;
    uint32_t flat_mode = 0;
};
static_assert(sizeof(CrtUniforms) == 32);

CrtUniforms crt_uniforms(const CrtSettings& settings, uint32_t width, uint32_t height);

struct CrtTransitionPlan;
enum class CrtTilePart : uint8_t;

// Needs the renderer's GL context current.
class CrtPipeline {
public:
    CrtPipeline(uint32_t width, uint32_t height, uint32_t sampler);
    ~CrtPipeline();

    // Makes "CRT Offscreen" anew, when it exists, if the size differs from
    // the stored one.
    void resize(uint32_t width, uint32_t height);
    void write_uniforms(const CrtUniforms& u);
    // Draws `source_texture` (the main pass, or "CRT Offscreen" holding a
    // transition's blend) through the effect into `target_framebuffer`.
    void run(uint32_t source_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height);
    // The same, into `rects` of the target only.
    void run_rects(uint32_t source_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height,
                   std::span<const gl::Scissor> rects);
    // A frame of a running transition drawn tile by tile as `plan` says:
    // the snapshot's tiles from "CRT From" (the snapshot `from_texture`
    // through the effect, made for a tile the first time one needs it and
    // kept while `from_key` and the effect stay the same), the live frame's
    // tiles from `live_texture` as `run_live` draws them, the black ones
    // cleared, and the Blend tiles from `target()`, which must hold the
    // blend where `plan.blend_reads()` says.
    // `change`, when given, is where picture `scene` can differ from picture
    // `scene - 1` (rows from the top): the tiles kept in "CRT Live" for that
    // one which read nothing there stay for this one.
    void run_transition(const CrtTransitionPlan& plan, uint32_t from_texture, uint64_t from_key,
                        uint32_t live_texture, uint64_t scene, const std::optional<PixelRect>& change,
                        uint32_t target_framebuffer);
    // The effect over the live frame `live_texture`, which holds picture
    // number `scene`: drawn straight while the pictures change whole; when
    // the same picture comes again, or one that differs from the last in
    // `change` only, drawn into "CRT Live" where it differs and copied from
    // there.
    void run_live(uint32_t live_texture, uint64_t scene, const std::optional<PixelRect>& change,
                  uint32_t target_framebuffer, uint32_t width, uint32_t height);
    // A frame of a running transition in one pass: where the effect reads
    // its picture it reads the blend of `from_texture` with `to_texture`
    // (the kind and progress of `transition`), made at that very place, so
    // that no blend of the whole screen is drawn and read again. Into the
    // whole of `target_framebuffer`; the picture is the blend's, through the
    // effect, as `run` draws it from a target holding the blend. Where the
    // kind shows one picture alone on a band of the screen (`transition_bands`),
    // the band reads only that picture, as far from the edge as the effect
    // reads.
    void run_blended(const TransitionUniforms& transition, uint32_t from_texture, uint32_t to_texture,
                     uint32_t target_framebuffer, uint32_t width, uint32_t height);
    const CrtUniforms& uniforms() const { return uniforms_; }

    // "CRT Offscreen", made the first time a transition's blend needs it:
    // a frame without a transition never does.
    const gl::ColorTarget& target();

private:
    gl::FullscreenPass& pass(std::unique_ptr<gl::FullscreenPass>& slot, const char* body, bool flat,
                             const char* label, bool top_first = false);

    // Each program is compiled the first time a frame needs it.
    void bake_mask(uint32_t width, uint32_t height);
    // The effect's program for a target whose rows are stored as `rows`.
    gl::FullscreenPass& frame_pass(gl::RowOrder rows = gl::RowOrder::BottomFirst);
    // Draws `source` through the effect into `rects` of `framebuffer`.
    void draw(gl::FullscreenPass& pass, uint32_t source, uint32_t framebuffer, uint32_t width, uint32_t height,
              std::span<const gl::Scissor> rects);

    std::unique_ptr<gl::FullscreenPass> curved_, flat_, curved_top_, flat_top_, mask_pass_;
    // The effect over each kind's blend, by part of the blend, curved and
    // flat; made on first use.
    std::array<std::array<std::array<std::unique_ptr<gl::FullscreenPass>, 2>, kTransitionPartCount>,
               kTransitionKindCount>
        blended_;
    gl::FullscreenPass& blended_pass(uint32_t kind, TransitionPart part, bool flat);
    CrtUniforms uniforms_;
    uint32_t sampler_ = 0;
    // Nearest, for "CRT Mask": read at pixel centres only.
    uint32_t mask_sampler_ = 0;
    uint32_t width_ = 1, height_ = 1;
    gl::ColorTarget target_;
    // "CRT Mask": scanlines, triads and vignette for `uniforms_` at the
    // size last drawn; alpha 0 outside the tube.
    gl::ColorTarget mask_;
    bool mask_baked_ = false;
    // "CRT From" and which of its tiles hold the snapshot through the
    // effect (row by row, `from_cols_` a row), for the snapshot `from_key_`.
    // Both caches keep their rows top first, for the copy onto the window.
    gl::ColorTarget from_;
    std::vector<bool> from_tiles_;
    uint32_t from_cols_ = 0;
    uint64_t from_key_ = 0;
    // "CRT Live" likewise, for the live frame's picture `live_key_`; the
    // picture the last frame showed is `last_scene_`.
    gl::ColorTarget live_;
    std::vector<bool> live_tiles_;
    uint32_t live_cols_ = 0;
    uint64_t live_key_ = 0, last_scene_ = 0;
    bool seen_scene_ = false;

    // Draws `part`'s tiles of `plan` into `target_framebuffer` from the
    // effect over `source`, kept in `cache` tile by tile.
    void draw_cached(const CrtTransitionPlan& plan, CrtTilePart part, uint32_t source, gl::ColorTarget& cache,
                     const char* label, std::vector<bool>& tiles, uint32_t target_framebuffer);
};

}  // namespace vlm_renderer
