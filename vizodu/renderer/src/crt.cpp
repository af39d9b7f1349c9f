#include "vizodu/renderer/crt.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "vizodu/renderer/crt_transition.h"
#include "vizodu/renderer/transition.h"

namespace vlm_renderer {

namespace {

// The effect's per-pixel darkening depends only on the strengths and the
// screen's size: scanlines, phosphor triads and vignette are baked once into
// "CRT Mask" (rgb the product of the three, alpha 0 outside the tube), and
// each frame reads it with one plain fetch instead of a cos, a pow and the
// triad's branches at every pixel.
constexpr const char* kCrtUniformFields = R"(
    float intensity;
    float scanline_strength;
    float curvature;
    float screen_w;
    float screen_h;
    float mask_strength;
    float vignette_strength;
    uint flat_mode;
)";

constexpr const char* kCrtCommon = R"(
in vec2 v_uv;
out vec4 out_color;

// Where the curved glass shows the picture at uv, (0, 0) at the top left.
vec2 curved_at(vec2 uv) {
    float k = flat_mode != 0u ? 0.0 : curvature;
    vec2 c = uv - 0.5;
    float r2 = dot(c, c);
    vec2 barrel = c * (1.0 + r2 * k * 4.0) + 0.5;
    return mix(uv, barrel, intensity);
}
)";

constexpr const char* kMaskFragmentBody = R"(
void main() {
    vec2 uv = v_uv;
    vec2 curved = curved_at(uv);
    bool out_of_bounds = flat_mode == 0u &&
                         (curved.x < 0.0 || curved.x > 1.0 || curved.y < 0.0 || curved.y > 1.0);

    // On the flat glass every row is read at its pixel centre, where the
    // unshifted wave is 0.5 on every row alike: half a row's shift puts its
    // crests and troughs on alternate rows.
    float y = curved.y * screen_h - (flat_mode != 0u ? 0.5 : 0.0);
    float wave = 0.5 + 0.5 * cos(y * 3.14159265);
    vec3 f = vec3(1.0 - scanline_strength * wave * 0.6);

    float mx = curved.x * screen_w;
    float m = mx - 3.0 * trunc(mx / 3.0);
    vec3 triad = m < 1.0 ? vec3(1.0, 0.7, 0.7) : (m < 2.0 ? vec3(0.7, 1.0, 0.7) : vec3(0.7, 0.7, 1.0));
    f *= mix(vec3(1.0), triad, mask_strength * intensity);

    vec2 v = vec2(uv.x * (1.0 - uv.y), uv.y * (1.0 - uv.x));
    f *= pow(clamp(v.x * v.y * 15.0, 0.0, 1.0), vignette_strength * 0.4);
    out_color = out_of_bounds ? vec4(0.0) : vec4(f, 1.0);
}
)";

// Where the effect reads the picture under the glass, in texture
// coordinates (the bottom row first).
constexpr const char* kScreenRead = R"(
uniform sampler2D t_screen;
vec4 screen_at(vec2 q) { return texture(t_screen, q); }
)";

// The same read of a transition's blend, made at the place itself: a read
// past the edge is clamped to the texel centres there, as the read of a
// target clamped at its edge is. On the flat glass every read falls on a
// pixel centre, where the blend is what its own pass would have stored; on
// the curved glass the filtered reads of the two pictures stand for the
// filtered read of their blend.
constexpr const char* kBlendRead = R"(
vec4 screen_at(vec2 q) {
    vec2 half_texel = 0.5 / vec2(screen_w, screen_h);
    return blend_at(clamp(vec2(q.x, 1.0 - q.y), half_texel, 1.0 - half_texel));
}
)";

// The frame: three filtered reads across the curved glass (the centre and
// its neighbours one pixel to each side, for the bleeding), the baked mask,
// the boost, and the undistorted centre mixed back by the intensity. Where
// the glass is flat (scanline-only, or no intensity) every read falls on a
// pixel centre and nearest reads give the same values. Over a blend
// made at each place it is read, two columns side by side share their reads.
constexpr const char* kCrtFragmentBody = R"(
uniform sampler2D t_mask;

void main() {
    // The mask has the target's size and is read at this pixel's centre
    // with a nearest sampler: the same texel as a plain fetch, which
    // llvmpipe makes with fewer instructions.
#if TOP_FIRST
    // Drawn into a target that keeps the rows top first: the pixel here is
    // the one the other way up on the screen.
    vec2 uv = vec2(v_uv.x, 1.0 - v_uv.y);
#else
    vec2 uv = v_uv;
#endif
    vec4 mask = texture(t_mask, vec2(uv.x, 1.0 - uv.y));
#if FLAT
    // The frame has the target's size and is read with the nearest sampler
    // too: the edge texel stands in for the neighbour past the border.
    vec2 q = vec2(uv.x, 1.0 - uv.y);
#else
    vec2 curved = curved_at(uv);
    vec2 q = vec2(curved.x, 1.0 - curved.y);
#endif
    vec2 px = vec2(1.0 / screen_w, 0.0);
    vec4 centre = screen_at(q);
#if SHARED_TAPS
    // Two columns side by side share their reads: the left one also reads
    // left of its place, the right one right of its own, and each takes the
    // other's own read from it, as the difference across the pair. Two
    // reads a pixel instead of three, where a read is a whole blend. On the
    // curved glass the read so taken is at the neighbour's place, a hair
    // from one pixel over.
    bool right_column = (int(gl_FragCoord.x) & 1) == 1;
    vec4 outer = screen_at(right_column ? q + px : q - px);
    vec4 across = dFdxFine(centre);
    vec4 left = right_column ? centre - across : outer;
    vec4 right = right_column ? outer : centre + across;
#else
    vec4 left = screen_at(q - px);
    vec4 right = screen_at(q + px);
#endif
    vec3 colour = (0.6 * centre.rgb + 0.2 * left.rgb + 0.2 * right.rgb) * mask.rgb;
    colour = clamp(colour * (1.0 + intensity * 0.25), 0.0, 1.0);
    out_color = vec4(mix(centre.rgb, colour, intensity) * mask.a, 1.0);
}
)";

std::string crt_head(bool flat, bool top_first, bool shared_taps = false) {
    return std::string("#version 330 core\n") +
           (shared_taps ? "#extension GL_ARB_derivative_control : require\n" : "") + "#define FLAT " +
           (flat ? "1" : "0") + "\n#define TOP_FIRST " + (top_first ? "1" : "0") + "\n#define SHARED_TAPS " +
           (shared_taps ? "1" : "0") + "\n";
}

std::string crt_source(const char* body, bool flat, bool top_first) {
    return crt_head(flat, top_first) + "layout(std140) uniform CrtUniforms {" + kCrtUniformFields + "};\n" +
           kCrtCommon + kScreenRead + body;
}

// The effect with a transition's blend (or a part of it) in place of its
// picture: one program made of the two passes' own code.
std::string crt_blend_source(uint32_t kind, TransitionPart part, bool flat) {
    // The difference across a pair of pixels is the very difference of the
    // two only with the fine derivative, which GL 3.3 has as an extension.
    static const bool fine = epoxy_has_gl_extension("GL_ARB_derivative_control");
    return crt_head(flat, false, fine) + "layout(std140) uniform CrtTransitionUniforms {" + kCrtUniformFields +
           std::string(transition_uniform_fields()) + "};\n" + kCrtCommon +
           transition_blend_glsl(kind, part) + kBlendRead + kCrtFragmentBody;
}

struct CrtTransitionUniforms {
    CrtUniforms crt;
    TransitionUniforms transition;
};
static_assert(sizeof(CrtTransitionUniforms) == 48);

}  // namespace

CrtUniforms crt_uniforms(const CrtSettings& s, uint32_t width, uint32_t height) {
    CrtUniforms u;
    u.intensity = s.intensity;
    u.scanline_strength = s.scanline_strength;
    u.curvature = s.curvature;
    u.screen_w = float(width);
    u.screen_h = float(height);
    u.mask_strength = s.mask_strength;
    u.vignette_strength = s.vignette_strength;
    u.flat_mode = s.flat_mode ? 1u : 0u;
    return u;
}

CrtPipeline::CrtPipeline(uint32_t width, uint32_t height, uint32_t sampler)
    : sampler_(sampler), width_(width), height_(height) {
    write_uniforms(crt_uniforms(CrtSettings{}, width, height));
}

CrtPipeline::~CrtPipeline() {
    if (mask_sampler_) glDeleteSamplers(1, &mask_sampler_);
    gl::destroy_color_target(target_);
    gl::destroy_color_target(mask_);
    gl::destroy_color_target(from_);
    gl::destroy_color_target(live_);
}

void CrtPipeline::resize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    if (target_.texture) gl::resize_color_target(target_, width, height, "CRT Offscreen");
}

const gl::ColorTarget& CrtPipeline::target() {
    if (!target_.texture) target_ = gl::make_color_target(width_, height_, "CRT Offscreen");
    return target_;
}

void CrtPipeline::write_uniforms(const CrtUniforms& u) {
    if (std::memcmp(&u, &uniforms_, sizeof u) == 0) return;
    uniforms_ = u;
    mask_baked_ = false;
    from_tiles_.clear();
    live_tiles_.clear();
    for (auto* pass : {curved_.get(), flat_.get(), curved_top_.get(), flat_top_.get(), mask_pass_.get()})
        if (pass) pass->write_uniforms(&uniforms_, sizeof uniforms_);
}

gl::FullscreenPass& CrtPipeline::pass(std::unique_ptr<gl::FullscreenPass>& slot, const char* body, bool flat,
                                      const char* label, bool top_first) {
    if (!slot) {
        const std::string source = crt_source(body, flat, top_first);
        slot = std::make_unique<gl::FullscreenPass>(source.c_str(), label, "CrtUniforms", sizeof(CrtUniforms),
                                                    "CRT Uniforms", std::initializer_list<const char*>{"t_screen", "t_mask"});
        slot->write_uniforms(&uniforms_, sizeof uniforms_);
    }
    return *slot;
}

void CrtPipeline::bake_mask(uint32_t width, uint32_t height) {
    // The mask follows the strengths and the size of what is drawn; a frame
    // that changes neither reads the one already made.
    if (gl::resize_color_target(mask_, width, height, "CRT Mask")) mask_baked_ = false;
    if (!mask_baked_) {
        pass(mask_pass_, kMaskFragmentBody, false, "CRT Mask Shader").run({}, sampler_, mask_.framebuffer, width, height);
        mask_baked_ = true;
    }
}

gl::FullscreenPass& CrtPipeline::frame_pass(gl::RowOrder rows) {
    const bool flat = uniforms_.flat_mode != 0 || uniforms_.intensity == 0.0f;
    if (rows == gl::RowOrder::TopFirst)
        return flat ? pass(flat_top_, kCrtFragmentBody, true, "CRT Flat Kept Shader", true)
                    : pass(curved_top_, kCrtFragmentBody, false, "CRT Kept Shader", true);
    return flat ? pass(flat_, kCrtFragmentBody, true, "CRT Flat Shader") : pass(curved_, kCrtFragmentBody, false, "CRT Shader");
}

void CrtPipeline::draw(gl::FullscreenPass& pass, uint32_t source, uint32_t framebuffer, uint32_t width,
                       uint32_t height, std::span<const gl::Scissor> rects) {
    if (!mask_sampler_) mask_sampler_ = gl::make_sampler(GL_NEAREST);
    const bool flat = uniforms_.flat_mode != 0 || uniforms_.intensity == 0.0f;
    pass.run_rects({source, mask_.texture}, {flat ? mask_sampler_ : sampler_, mask_sampler_}, framebuffer, width,
                   height, rects);
}

void CrtPipeline::run(uint32_t source_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height) {
    const gl::Scissor whole{0, 0, int32_t(width), int32_t(height)};
    run_rects(source_texture, target_framebuffer, width, height, std::span<const gl::Scissor>(&whole, 1));
}

void CrtPipeline::run_rects(uint32_t source_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height,
                            std::span<const gl::Scissor> rects) {
    bake_mask(width, height);
    draw(frame_pass(), source_texture, target_framebuffer, width, height, rects);
}

gl::FullscreenPass& CrtPipeline::blended_pass(uint32_t kind, TransitionPart part, bool flat) {
    std::unique_ptr<gl::FullscreenPass>& slot = blended_[kind][uint32_t(part)][flat ? 1 : 0];
    if (!slot) {
        const std::string source = crt_blend_source(kind, part, flat);
        slot = std::make_unique<gl::FullscreenPass>(
            source.c_str(), "CRT Transition Shader", "CrtTransitionUniforms", sizeof(CrtTransitionUniforms),
            "CRT Transition Uniforms", std::initializer_list<const char*>{"t_from", "t_to", "t_from_px", "t_to_px", "t_mask"});
    }
    return *slot;
}

void CrtPipeline::run_blended(const TransitionUniforms& transition, uint32_t from_texture, uint32_t to_texture,
                              uint32_t target_framebuffer, uint32_t width, uint32_t height) {
    bake_mask(width, height);
    if (!mask_sampler_) mask_sampler_ = gl::make_sampler(GL_NEAREST);
    const bool flat = uniforms_.flat_mode != 0 || uniforms_.intensity == 0.0f;
    const uint32_t kind = std::min(transition.kind, kTransitionKindCount - 1);
    TransitionBands bands = transition_bands(kind, transition.progress, width, height);
    // The bands' edges are drawn with the whole formula a few pixels to each
    // side, more than the pixel to each side the effect reads on the flat
    // glass. The curved glass moves the picture under a pixel by up to the
    // curvature (times the intensity) of the screen along each axis: the
    // whole formula reaches that much further.
    if (!flat && bands.bands.size() > 1) {
        const double n = bands.rows ? height : width;
        const uint32_t reach = uint32_t(std::ceil(double(uniforms_.intensity) * double(uniforms_.curvature) * n)) + 1;
        std::vector<TransitionBand> wide;
        auto add = [&](uint32_t start, uint32_t end, TransitionPart part) {
            if (end <= start) return;
            if (!wide.empty() && wide.back().part == part) wide.back().end = end;
            else wide.push_back({start, end, part});
        };
        for (const TransitionBand& b : bands.bands) {
            if (b.part == TransitionPart::Whole) {
                add(b.start, b.end, b.part);
                continue;
            }
            const uint32_t start = b.start == 0 ? 0 : std::min(b.end, b.start + reach);
            const uint32_t end = b.end == uint32_t(n) ? b.end : (b.end > start + reach ? b.end - reach : start);
            add(b.start, start, TransitionPart::Whole);
            add(start, end, b.part);
            add(std::max(start, end), b.end, TransitionPart::Whole);
        }
        bands.bands = std::move(wide);
    }
    // The reads at the place itself are the effect's own: nearest on the
    // flat glass, filtered on the curved.
    const uint32_t at_place = flat ? mask_sampler_ : sampler_;
    const CrtTransitionUniforms u{uniforms_, transition};
    draw_bands(
        bands, width, height,
        [&](TransitionPart part) { return blended_[kind][uint32_t(part)][flat ? 1 : 0].get(); },
        [&](TransitionPart part) -> gl::FullscreenPass& { return blended_pass(kind, part, flat); },
        [&](gl::FullscreenPass& pass, bool first, const gl::Scissor& scissor) {
            if (first) pass.write_uniforms(&u, sizeof u);
            pass.run_rects({from_texture, to_texture, from_texture, to_texture, mask_.texture},
                           {sampler_, sampler_, at_place, at_place, mask_sampler_}, target_framebuffer, width, height,
                           std::span<const gl::Scissor>(&scissor, 1));
        });
}

void CrtPipeline::draw_cached(const CrtTransitionPlan& plan, CrtTilePart part, uint32_t source, gl::ColorTarget& cache,
                              const char* label, std::vector<bool>& tiles, uint32_t target_framebuffer) {
    const uint32_t w = plan.width, h = plan.height;
    const auto missing =
        plan.rects([&](uint32_t c, uint32_t r) { return plan.at(c, r) == part && !tiles[size_t(r) * plan.cols + c]; });
    if (!missing.empty()) {
        // The cache keeps its rows as the window does: its tiles go onto the
        // window as a plain copy of memory, not a draw of every pixel.
        if (!cache.texture) cache = gl::make_color_target(w, h, label, gl::RowOrder::TopFirst);
        std::vector<gl::Scissor> rows;
        rows.reserve(missing.size());
        for (const PixelRect& r : missing) rows.push_back({r.x, r.y, r.w, r.h});
        draw(frame_pass(gl::RowOrder::TopFirst), source, cache.framebuffer, w, h, rows);
        for (size_t i = 0; i < plan.tiles.size(); ++i)
            if (plan.tiles[i] == part) tiles[i] = true;
    }
    gl::blit_top_first(cache, target_framebuffer, plan.rects_of(part));
}

void CrtPipeline::run_transition(const CrtTransitionPlan& plan, uint32_t from_texture, uint64_t from_key,
                                 uint32_t live_texture, uint64_t scene, const std::optional<PixelRect>& change,
                                 uint32_t target_framebuffer) {
    const uint32_t w = plan.width, h = plan.height;
    bake_mask(w, h);
    // A cache is for one size, one tile grid, one picture and one set of
    // strengths (`write_uniforms` forgets both caches' tiles).
    auto keep = [&](gl::ColorTarget& cache, const char* label, std::vector<bool>& tiles, uint32_t& cols,
                    uint64_t& key, uint64_t want) {
        if ((cache.texture && gl::resize_color_target(cache, w, h, label)) || key != want || cols != plan.cols ||
            tiles.size() != plan.tiles.size()) {
            tiles.assign(plan.tiles.size(), false);
            cols = plan.cols;
            key = want;
        }
    };
    // The snapshot through the effect does not change while the transition
    // runs: each tile of it is drawn once, the first frame that shows it.
    if (std::find(plan.tiles.begin(), plan.tiles.end(), CrtTilePart::From) != plan.tiles.end()) {
        keep(from_, "CRT From", from_tiles_, from_cols_, from_key_, from_key);
        draw_cached(plan, CrtTilePart::From, from_texture, from_, "CRT From", from_tiles_, target_framebuffer);
    }
    // The live frame likewise while its picture stays the same, or changes
    // in part from the one kept: the kept tiles that read nothing of the
    // change stay. A picture new all over is drawn straight.
    const bool still = seen_scene_ && scene == last_scene_;
    if (change && seen_scene_ && scene == last_scene_ + 1 && live_key_ == last_scene_ && live_cols_ == plan.cols &&
        live_tiles_.size() == plan.tiles.size() && plan.reads.size() == plan.tiles.size()) {
        for (size_t i = 0; i < live_tiles_.size(); ++i)
            if (live_tiles_[i] && plan.reads[i].meets(*change)) live_tiles_[i] = false;
        live_key_ = scene;
    }
    seen_scene_ = true;
    last_scene_ = scene;
    if (std::find(plan.tiles.begin(), plan.tiles.end(), CrtTilePart::To) != plan.tiles.end()) {
        if (still || change) {
            keep(live_, "CRT Live", live_tiles_, live_cols_, live_key_, scene);
            draw_cached(plan, CrtTilePart::To, live_texture, live_, "CRT Live", live_tiles_, target_framebuffer);
        } else {
            draw(frame_pass(), live_texture, target_framebuffer, w, h, gl_scissors(plan.rects_of(CrtTilePart::To), h));
        }
    }
    const auto blend = gl_scissors(plan.rects_of(CrtTilePart::Blend), h);
    if (!blend.empty())
        draw(frame_pass(), target().texture, target_framebuffer, w, h, blend);
    const auto black = gl_scissors(plan.rects_of(CrtTilePart::Black), h);
    if (!black.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, target_framebuffer);
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        for (const gl::Scissor& r : black) {
            glScissor(r.x, r.y, r.width, r.height);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
}

void CrtPipeline::run_live(uint32_t live_texture, uint64_t scene, const std::optional<PixelRect>& change,
                           uint32_t target_framebuffer, uint32_t width, uint32_t height) {
    // The snapshot through the effect is only drawn while a transition
    // runs: a screen of memory that goes back until the next one.
    if (from_.texture) {
        gl::destroy_color_target(from_);
        from_tiles_.clear();
        from_key_ = 0;
    }
    // Which tiles read the change is only needed where there is one.
    run_transition(change ? plan_crt_live(uniforms_, width, height) : plan_crt_live(width, height), 0, 0,
                   live_texture, scene, change, target_framebuffer);
}

}  // namespace vlm_renderer
