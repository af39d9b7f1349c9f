/*
 * Blends a snapshot of the old picture into the live frame with one of fourteen shader formulas.
 * Each frame the progress is eased and the target is cut into bands: strips where a single picture
 * shows get a cheaper program that reads only it, and the strips around the switching edges get
 * the whole formula. Programs are built lazily and cached by kind and part. The band positions are
 * worked out on the CPU from the same formulas as the shader, so a change to an edge in one has to
 * be made in the other. Transition holds only the timing and choice of kind; the pipeline owns the
 * GL objects.
 */
#include "vizodu/renderer/transition.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_renderer {

namespace {

constexpr std::string_view kTransitionTarget = "vlm_renderer::transition";

// Indexed by kind code, so the order has to agree with TransitionKind and with the KIND numbers
// tested in kBlendBody.
constexpr std::array<std::string_view, kTransitionKindCount> kNames{
    "ZoomFade",         "WipeHorizontal",  "FlashDissolve",   "PixelateDissolve", "IrisCircular",
    "CrossZoom",        "DiagonalWipe",    "RadialSweep",     "DirectionalBlurWipe", "LuminanceDissolve",
    "SlideHorizontal",  "SlideVertical",   "SplitHorizontal", "Curtain"};

// F and T sample the snapshot and the live frame at a screen position with
// (0, 0) at the top left; the targets hold the picture's top row last.
// Each kind gets a program of its own, with KIND a constant, so that the
// shader compiler drops the other kinds' branches (a software rasteriser
// would otherwise run them all). PART, a constant too, is 0 for the whole
// formula; the kinds that show one picture alone on part of the screen have
// a program for that picture's side (1 the snapshot, 2 the live frame) that
// reads only it.
constexpr const char* kBlendUniformFields = R"(
    float progress;
    uint kind;
    float pad0;
    float pad1;
)";

// Not a complete shader: KIND, PART and the progress field must be declared ahead of it. For the
// wipes, m is the weight of the snapshot. In WipeHorizontal at p = 0.5, e is 0.5 and edge is 0.5 *
// 1.06 - 0.03 = 0.5, so m climbs from 0 at x = 0.44 to 1 at x = 0.5: live frame on the left,
// snapshot on the right, a soft strip between. RadialSweep and LuminanceDissolve use m the other
// way round, as the weight of the live frame.
constexpr const char* kBlendBody = R"(
uniform sampler2D t_from;
uniform sampler2D t_to;
// The same pictures with a nearest sampler.
uniform sampler2D t_from_px;
uniform sampler2D t_to_px;

vec4 F(vec2 q) { q = clamp(q, vec2(0.001), vec2(0.999)); return texture(t_from, vec2(q.x, 1.0 - q.y)); }
vec4 T(vec2 q) { q = clamp(q, vec2(0.001), vec2(0.999)); return texture(t_to, vec2(q.x, 1.0 - q.y)); }
// The pictures at the very place the blend is asked for: in the blend pass
// the targets have the surface's size, so a nearest read at the pixel
// centre gives what a filtered sample there would, at a fraction of the
// cost on a software rasteriser (llvmpipe samples it with about 40% fewer
// instructions than a plain fetch).
vec4 F0(vec2 uv) { return texture(t_from_px, vec2(uv.x, 1.0 - uv.y)); }
vec4 T0(vec2 uv) { return texture(t_to_px, vec2(uv.x, 1.0 - uv.y)); }
float ease(float p) { return p * p * (3.0 - 2.0 * p); }

// The blend at screen position uv, (0, 0) at the top left.
vec4 blend_at(vec2 uv) {
    float p = clamp(progress, 0.0, 1.0);
    float e = ease(p);
    vec4 c;
    if (KIND == 0u) {
        vec3 a = F((uv - 0.5) / (1.0 + 0.15 * e) + 0.5).rgb * (1.0 - e);
        vec3 b = T((uv - 0.5) / (0.85 + 0.15 * e) + 0.5).rgb * e;
        c = vec4(a + b, 1.0);
    } else if (KIND == 1u) {
        float f = 0.06;
        float edge = e * (1.0 + f) - f / 2.0;
        float m = clamp((uv.x - (edge - f)) / f, 0.0, 1.0);
        c = mix(T0(uv), F0(uv), m);
    } else if (KIND == 2u) {
        float flash = p < 0.45 ? p / 0.45 : 1.0 - (p - 0.45) / 0.55;
        flash = clamp(flash, 0.0, 1.0);
        flash = flash * flash * (3.0 - 2.0 * flash) * 0.85;
        c = vec4(mix(mix(F0(uv), T0(uv), e).rgb, vec3(1.0), flash), 1.0);
    } else if (KIND == 3u) {
        if (p < 0.5) {
            float s = (p / 0.5) * (p / 0.5);
            float block = 1.0 / 1024.0 + s * (0.25 - 1.0 / 1024.0);
            c = vec4(F(floor(uv / block) * block + block / 2.0).rgb, 1.0);
        } else {
            float r = 1.0 - (p - 0.5) / 0.5;
            float s = 1.0 - r * r;
            float block = 0.25 - s * (0.25 - 1.0 / 1024.0);
            c = vec4(T(floor(uv / block) * block + block / 2.0).rgb, 1.0);
        }
    } else if (KIND == 4u) {
        float aspect = 16.0 / 9.0;
        float dist = length(vec2((uv.x - 0.5) * aspect, uv.y - 0.5));
        float rmax = length(vec2(0.5 * aspect, 0.5)) + 0.02;
        if (p < 0.5) {
            float radius = ease(p / 0.5) * rmax;
            float m = clamp((dist - (radius - 0.03)) / 0.03, 0.0, 1.0);
            c = vec4(mix(vec3(0.0), F0(uv).rgb, m), 1.0);
        } else {
            float radius = ease((p - 0.5) / 0.5) * rmax;
            float m = clamp((dist - (radius - 0.03)) / 0.03, 0.0, 1.0);
            c = vec4(mix(T0(uv).rgb, vec3(0.0), m), 1.0);
        }
    } else if (KIND == 5u) {
        vec3 a = F((uv - 0.5) / (1.0 + 0.18 * e) + 0.5).rgb;
        vec3 b = T((uv - 0.5) / (0.82 + 0.18 * e) + 0.5).rgb;
        c = vec4(mix(a, b, e), 1.0);
    } else if (KIND == 6u) {
        float d = (uv.x + uv.y) / 2.0;
        float f = 0.08;
        float edge = e * (1.0 + f) - f / 2.0;
        float m = clamp((d - (edge - f)) / f, 0.0, 1.0);
        c = mix(T0(uv), F0(uv), m);
    } else if (KIND == 7u) {
        vec2 d = uv - 0.5;
        float angle = atan(d.x, -d.y);
        if (angle < 0.0) angle += 6.28318530718;
        float sweep = e * 6.28318530718;
        float m = clamp((sweep - angle) / 0.05, 0.0, 1.0);
        c = mix(F0(uv), T0(uv), m);
    } else if (KIND == 8u) {
        float m = clamp((uv.x - (e - 0.25)) / 0.25, 0.0, 1.0);
        vec3 fb = vec3(0.0), tb = vec3(0.0);  // the side a part leaves out has weight 0 there
        if (PART != 2u) {
            float b = 0.06 * e;
            fb = (F(uv + vec2(-2.0 * b, 0.0)).rgb + F(uv + vec2(-b, 0.0)).rgb + F0(uv).rgb +
                  F(uv + vec2(b, 0.0)).rgb + F(uv + vec2(2.0 * b, 0.0)).rgb) / 5.0;
        }
        if (PART != 1u) {
            float b2 = 0.06 * (1.0 - e);
            tb = (T(uv + vec2(-2.0 * b2, 0.0)).rgb + T(uv + vec2(-b2, 0.0)).rgb + T0(uv).rgb +
                  T(uv + vec2(b2, 0.0)).rgb + T(uv + vec2(2.0 * b2, 0.0)).rgb) / 5.0;
        }
        c = vec4(mix(tb, fb, m), 1.0);
    } else if (KIND == 9u) {
        vec4 from = F0(uv);
        float lum = dot(from.rgb, vec3(0.2126, 0.7152, 0.0722));
        float m = clamp((e - (1.0 - lum)) / 0.15, 0.0, 1.0);
        c = vec4(mix(from.rgb, T0(uv).rgb, m), 1.0);
    } else if (KIND == 10u) {
        float fx = uv.x - e;
        bool from = PART == 1u || (PART == 0u && fx >= 0.0 && fx <= 1.0);
        c = from ? F(vec2(fx, uv.y)) : T(vec2(fx + 1.0, uv.y));
    } else if (KIND == 11u) {
        float fy = uv.y - e;
        bool from = PART == 1u || (PART == 0u && fy >= 0.0 && fy <= 1.0);
        c = from ? F(vec2(uv.x, fy)) : T(vec2(uv.x, fy + 1.0));
    } else if (KIND == 12u) {
        float offset = uv.y < 0.5 ? -e : e;
        float fy = uv.y + offset;
        bool from = PART == 1u || (PART == 0u && fy >= 0.0 && fy <= 1.0);
        c = from ? F(vec2(uv.x, fy)) : T0(uv);
    } else {
        float f = 0.05;
        float dist = abs(uv.x - 0.5);
        float m = clamp((dist - (e * 0.5 - f)) / f, 0.0, 1.0);
        c = mix(T0(uv), F0(uv), m);
    }
    return c;
}
)";

constexpr const char* kBlendPassMain = R"(
in vec2 v_uv;
out vec4 out_color;
void main() { out_color = blend_at(v_uv); }
)";

// Half a side of the band drawn with the whole formula around an edge
// between the pictures: far more than the rounding between this ease and the
// shader's.
constexpr int64_t kEdgeMargin = 2;

// The positions (0..1 along the axis, ascending) where a kind's formula
// switches pictures, and the part between each pair.
struct Cuts {
    // True when the cuts run down the screen, measured from the top; false when they run across it
    // from the left.
    bool rows = false;
    std::array<float, 2> at{};
    // How many entries of at are in use. Values beyond it in at, and beyond parts[count], are
    // filler and are not read.
    uint32_t count = 0;
    // parts[k] lies before at[k], and parts[count] after the last cut, so there is one part more
    // than there are cuts.
    std::array<TransitionPart, 3> parts{};
};

// Takes the eased progress, not the raw one. Kinds without an entry give nullopt and are drawn as
// one Whole band, which is correct for any formula, so leaving a kind out costs speed and not
// correctness.
std::optional<Cuts> cuts_for(uint32_t kind, float e) {
    using P = TransitionPart;
    switch (TransitionKind(kind)) {
    case TransitionKind::DirectionalBlurWipe:  // the live frame alone left of e - 0.25, the snapshot right of e
        // With e = 0.6 the shader's m is 0 left of 0.35 and 1 right of 0.6, so only the strip
        // between needs both blurs. Early on, e - 0.25 is negative; transition_bands clamps the
        // resulting pixel positions.
        return Cuts{false, {e - 0.25f, e}, 2, {P::To, P::Whole, P::From}};
    case TransitionKind::SlideHorizontal:  // the snapshot from e on
        return Cuts{false, {e, 0.0f}, 1, {P::To, P::From, P::Whole}};
    case TransitionKind::SlideVertical:
        return Cuts{true, {e, 0.0f}, 1, {P::To, P::From, P::Whole}};
    case TransitionKind::SplitHorizontal:  // the snapshot between e and 1 - e
        // Past e = 0.5 the snapshot has left the screen. Holding both cuts at 0.5 then makes the
        // From band empty; without the min and max the cuts would cross and no longer ascend.
        return Cuts{true, {std::min(e, 0.5f), std::max(1.0f - e, 0.5f)}, 2, {P::To, P::From, P::To}};
    default:
        return std::nullopt;
    }
}

}  // namespace

// Returns bands that follow one another from 0 to the end of the axis without gaps or overlap.
// SlideHorizontal at progress 0.5 and width 1000 has e = 0.5 and edge = floor(499.5) = 499, giving
// To on [0, 497), Whole on [497, 502) and From on [502, 1000).
TransitionBands transition_bands(uint32_t kind, float progress, uint32_t width, uint32_t height) {
    kind = std::min(kind, kTransitionKindCount - 1);
    TransitionBands out;
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // This easing has to stay the same as ease() in the shader, or the cuts would drift away from
    // the edges it draws. A progress that is not a number has no usable cut position, so it takes
    // the single Whole band.
    const auto cuts = std::isnan(progress) ? std::nullopt : cuts_for(kind, p * p * (3.0f - 2.0f * p));
    if (!cuts) {
        out.bands.push_back({0, width, TransitionPart::Whole});
        return out;
    }
    out.rows = cuts->rows;
    const int64_t n = cuts->rows ? height : width;
    // Drops empty ranges and joins a range to the band before it when both have the same part.
    // That joining happens when two cuts are so close that their Whole strips touch, and saves a
    // draw.
    auto add = [&](int64_t start, int64_t end, TransitionPart part) {
        if (end <= start) return;
        if (!out.bands.empty() && out.bands.back().part == part)
            out.bands.back().end = uint32_t(end);
        else
            out.bands.push_back({uint32_t(start), uint32_t(end), part});
    };
    // Pixel i's centre, (i + 0.5) / n, lies before cut c exactly when
    // i < c * n - 0.5.
    int64_t next = 0;
    for (uint32_t k = 0; k < cuts->count; ++k) {
        const int64_t edge = int64_t(std::floor(double(cuts->at[k]) * double(n) - 0.5));
        // Together with hi this puts five pixels under the whole formula, from edge - 2 to edge +
        // 2, fewer where the screen ends. Clamping also turns a cut that lies off the screen into
        // an empty or shortened strip.
        const int64_t lo = std::clamp<int64_t>(edge - kEdgeMargin, 0, n);
        const int64_t hi = std::clamp<int64_t>(edge + kEdgeMargin + 1, 0, n);
        add(next, lo, cuts->parts[k]);
        // The strip of an earlier cut may already reach past lo, so the start is moved up to next
        // to keep pixels from being drawn twice.
        add(std::max(next, lo), hi, TransitionPart::Whole);
        next = std::max(next, hi);
    }
    add(next, n, cuts->parts[cuts->count]);
    return out;
}

// Tells which kind samples each picture five times per pixel for its blur; the others read each
// picture at most once.
bool transition_blend_reads_many(uint32_t kind) {
    return TransitionKind(std::min(kind, kTransitionKindCount - 1)) == TransitionKind::DirectionalBlurWipe;
}

// Only the fields, with no block around them, so that the user of the GLSL can declare the block
// itself. The two pads fill the std140 block to 16 bytes, and TransitionUniforms must keep the
// same layout.
std::string_view transition_uniform_fields() { return kBlendUniformFields; }

// The constants come first because the body tests them. The text still needs the fields of
// transition_uniform_fields declared before it and a main that calls blend_at after it.
std::string transition_blend_glsl(uint32_t kind, TransitionPart part) {
    return fmt::format("const uint KIND = {}u;\nconst uint PART = {}u;\n{}", std::min(kind, kTransitionKindCount - 1),
                       uint32_t(part), kBlendBody);
}

// A code past the end gets the last name, matching pass_for, which draws such a code as the last
// kind.
std::string_view transition_kind_name(uint32_t code) { return kNames[std::min(code, kTransitionKindCount - 1)]; }

// Gives the nanoseconds within the current second, cut down to a multiple of 100, or 0 for times
// before the epoch. For 1.234567891 s the remainder is 234567891 and the result 234567800. The
// value is below a billion, so it fits 32 bits.
uint32_t Transition::clock_nanos(std::chrono::system_clock::time_point t) {
    const auto since = t.time_since_epoch();
    if (since.count() < 0) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() % 1'000'000'000;
    return uint32_t(ns - ns % 100);
}

// Mixes both inputs with unsigned multiplication, where wrapping is well defined, so equal seed
// and nanos always pick the same index.
uint32_t Transition::pool_index(uint32_t seed, uint32_t nanos) {
    const uint32_t h = seed * 0x9E3779B1u + nanos * 0x85EBCA77u;
    return h % uint32_t(kTransitionPool.size());
}

Transition Transition::random(uint32_t seed, TransitionKind previous, float duration, uint8_t grace_frames,
                              const WallClock& clock) {
    // A caller that passes a clock makes the choice repeatable for a given seed; an empty one
    // falls back to the system clock.
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    const uint32_t index = pool_index(seed, clock_nanos(now));
    TransitionKind kind = kTransitionPool[index];
    // Moves on to the neighbouring pool entry instead of drawing again, so the choice stays a
    // plain function of seed and time. The modulo takes the last entry back to the first.
    if (kind == previous) kind = kTransitionPool[(index + 1) % kTransitionPool.size()];
    vlm::log::info(kTransitionTarget, "[transition] iniciando random",
                   {{"kind", uint32_t(kind)}, {"index", seed}, {"duration", duration}, {"grace_frames", grace_frames}});
    Transition t;
    t.kind = kind;
    t.progress = 0.0f;
    t.duration = duration;
    t.grace_frames = grace_frames;
    return t;
}

// Returns true only on the call that brings progress to 1, so a caller can act on the end once;
// later calls return false. During the grace frames dt is ignored and progress stays put, and only
// then does time count: with a duration of 0.8, a dt of 0.016 adds 0.02.
bool Transition::advance(float dt) {
    if (progress >= 1.0f) return false;
    if (grace_frames > 0) {
        --grace_frames;
        vlm::log::debug(kTransitionTarget, "[transition] grace frame — progress congelado en 0.0",
                        {{"grace_remaining", grace_frames}});
        return false;
    }
    // A zero or broken duration, or a step that is not a number, ends the
    // transition rather than leaving progress undefined.
    const float next = duration > 0.0f ? progress + dt / duration : 1.0f;
    // The comparison is written so that a NaN fails it and lands on 1.0. A negative step can take
    // progress back, but not below 0.
    progress = next < 1.0f ? std::max(next, 0.0f) : 1.0f;
    return progress >= 1.0f;
}

// Draws the bands in order, choosing a program for each. made only looks a program up and may
// return null, while make builds it if needed. For a slide with nothing built yet, the first frame
// makes Whole and draws everything with it, the second adds To and the third From, with Whole
// standing in until then.
void draw_bands(const TransitionBands& bands, uint32_t width, uint32_t height,
                const std::function<gl::FullscreenPass*(TransitionPart)>& made,
                const std::function<gl::FullscreenPass&(TransitionPart)>& make,
                const std::function<void(gl::FullscreenPass&, bool, const gl::Scissor&)>& draw) {
    // A program is compiled on the frame that first needs it, which a
    // software driver pays for in that frame: at most one is made per
    // frame, and a band whose own program is not there yet is drawn with the
    // whole formula, which is right everywhere.
    bool may_compile = made(TransitionPart::Whole) != nullptr;
    // Has to come after the lookup above: once make has run, made would find Whole, and a second
    // program could be compiled in the same frame.
    gl::FullscreenPass& whole = make(TransitionPart::Whole);
    // Each program's uniforms are written once a frame: rewriting a buffer
    // that an earlier band's draw still reads makes a software driver finish
    // that draw first.
    std::array<const gl::FullscreenPass*, kTransitionPartCount> written{};
    for (const TransitionBand& band : bands.bands) {
        gl::FullscreenPass* pass = made(band.part);
        if (!pass && may_compile) {
            pass = &make(band.part);
            may_compile = false;
        }
        if (!pass) pass = &whole;
        const bool first = std::find(written.begin(), written.end(), pass) == written.end();
        // There is always a free slot: a band uses either its own part's pass or Whole, so there
        // are no more distinct passes than parts.
        if (first) *std::find(written.begin(), written.end(), nullptr) = pass;
        // For rows, a band [0, 100) on a height of 1080 becomes y = 980 with height 100. A lone
        // band takes the full target, since it is the entire axis whichever way the bands run.
        const int32_t length = int32_t(band.end - band.start);
        // Rows are counted from the top; GL's scissor counts them from the bottom.
        const gl::Scissor scissor = bands.bands.size() == 1 ? gl::Scissor{0, 0, int32_t(width), int32_t(height)}
                                    : bands.rows
                                        ? gl::Scissor{0, int32_t(height) - int32_t(band.end), int32_t(width), length}
                                        : gl::Scissor{int32_t(band.start), 0, length, int32_t(height)};
        draw(*pass, first, scissor);
    }
}

TransitionPipeline::TransitionPipeline(uint32_t width, uint32_t height, uint32_t sampler)
    : sampler_(sampler), width_(width), height_(height) {
    from_ = gl::make_color_target(width, height, "Transition From");
}

TransitionPipeline::~TransitionPipeline() {
    // Only the nearest sampler is deleted, as it is made here on the first run; sampler_ was
    // handed in and is left to its owner.
    if (pixel_sampler_) glDeleteSamplers(1, &pixel_sampler_);
    gl::destroy_color_target(from_);
}

void TransitionPipeline::resize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    // A snapshot that has been let go is not brought back here; from() will make it at the new
    // size when it is next wanted.
    if (from_.texture) gl::resize_color_target(from_, width, height, "Transition From");
}

// Frees the snapshot's memory between transitions. The picture is lost with it, so the old frame
// has to be drawn into from() again before the next blend.
void TransitionPipeline::let_from_go() { gl::destroy_color_target(from_); }

// May create the target, so it needs the GL context current, and a handle taken before let_from_go
// or a resize should be asked for anew.
const gl::ColorTarget& TransitionPipeline::from() {
    if (!from_.texture) from_ = gl::make_color_target(width_, height_, "Transition From");
    return from_;
}

// Only stores the values. They reach a program's buffer in run, because which programs will draw
// is not known until the bands are cut.
void TransitionPipeline::write_uniforms(const TransitionUniforms& u) { uniforms_ = u; }

// Compiles on the first request for a kind and part and returns the cached pass afterwards. The
// reference stays good while the pipeline lives, as the slot is never reset.
gl::FullscreenPass& TransitionPipeline::pass_for(uint32_t kind, TransitionPart part) {
    kind = std::min(kind, kTransitionKindCount - 1);  // codes above 13 are drawn as Curtain
    auto& pass = passes_[kind][uint32_t(part)];
    if (!pass) {
        // The order matters to GLSL: version line, uniform block, constants and body, then main.
        // The tripled braces print one literal brace around the fields.
        const std::string source =
            fmt::format("#version 330 core\nlayout(std140) uniform TransitionUniforms {{{}}};\n{}{}",
                        kBlendUniformFields, transition_blend_glsl(kind, part), kBlendPassMain);
        pass = std::make_unique<gl::FullscreenPass>(source.c_str(), "Transition Shader", "TransitionUniforms",
                                                    sizeof(TransitionUniforms), "Transition Uniforms",
                                                    std::initializer_list<const char*>{"t_from", "t_to", "t_from_px",
                                                                                       "t_to_px"});
    }
    return *pass;
}

// Draws the blend into the target with the values last given to write_uniforms. Empty clips mean
// the full surface; otherwise each band is limited to its overlap with each clip. Clips use GL's
// bottom-left origin, like the scissors they are cut against.
void TransitionPipeline::run(uint32_t to_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height,
                             std::span<const gl::Scissor> clips) {
    if (!pixel_sampler_) pixel_sampler_ = gl::make_sampler(GL_NEAREST);
    const uint32_t from_texture = from().texture;
    // The same clamped kind is used for the bands and the program lookup, so the two cannot
    // disagree. The body reads KIND and not the uniform's kind field.
    const uint32_t kind = std::min(uniforms_.kind, kTransitionKindCount - 1);
    const TransitionBands bands = transition_bands(kind, uniforms_.progress, width, height);
    // Kept outside the lambda so that its storage is reused from one band to the next.
    std::vector<gl::Scissor> rects;
    draw_bands(
        bands, width, height, [&](TransitionPart part) { return passes_[kind][uint32_t(part)].get(); },
        [&](TransitionPart part) -> gl::FullscreenPass& { return pass_for(kind, part); },
        [&](gl::FullscreenPass& pass, bool first, const gl::Scissor& scissor) {
            if (first) pass.write_uniforms(&uniforms_, sizeof uniforms_);
            rects.clear();
            if (clips.empty()) rects.push_back(scissor);
            for (const gl::Scissor& clip : clips) {
                // A clip from x = 400 to 600 against a band from 0 to 497 leaves 400 to 497, a
                // width of 97. Rectangles that merely touch have x1 equal to x0 and are dropped.
                const int32_t x0 = std::max(clip.x, scissor.x), y0 = std::max(clip.y, scissor.y);
                const int32_t x1 = std::min(clip.x + clip.width, scissor.x + scissor.width);
                const int32_t y1 = std::min(clip.y + clip.height, scissor.y + scissor.height);
                if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
            }
            // The order has to match the sampler names given in pass_for: snapshot and live frame
            // through the caller's sampler, then the same two through the nearest one.
            pass.run_rects({from_texture, to_texture, from_texture, to_texture},
                           {sampler_, sampler_, pixel_sampler_, pixel_sampler_}, target_framebuffer, width, height,
                           rects);
        });
}


}  // namespace vlm_renderer
