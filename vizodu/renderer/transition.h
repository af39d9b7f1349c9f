#pragma once
// Screen transitions: the running transition's timing, the random choice
// of its kind, and the GL pass that blends the snapshot of the previous
// picture (`tex_from`) with the live frame (`trans_offscreen`).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vizodu/renderer/gl_util.h"

namespace vlm_renderer {

// The blend shader's dispatch order.
enum class TransitionKind : uint32_t {
    ZoomFade = 0,
    WipeHorizontal = 1,
    FlashDissolve = 2,
    PixelateDissolve = 3,
    IrisCircular = 4,
    CrossZoom = 5,
    DiagonalWipe = 6,
    RadialSweep = 7,
    DirectionalBlurWipe = 8,
    LuminanceDissolve = 9,
    SlideHorizontal = 10,
    SlideVertical = 11,
    SplitHorizontal = 12,
    Curtain = 13,
};
inline constexpr uint32_t kTransitionKindCount = 14;

// The kinds picked at random (FlashDissolve and IrisCircular never are).
inline constexpr std::array<TransitionKind, 12> kTransitionPool{
    TransitionKind::ZoomFade,        TransitionKind::WipeHorizontal,      TransitionKind::PixelateDissolve,
    TransitionKind::CrossZoom,       TransitionKind::DiagonalWipe,        TransitionKind::RadialSweep,
    TransitionKind::DirectionalBlurWipe, TransitionKind::LuminanceDissolve, TransitionKind::SlideHorizontal,
    TransitionKind::SlideVertical,   TransitionKind::SplitHorizontal,     TransitionKind::Curtain};

// The kind's name; codes above 13 are drawn as Curtain and named so.
std::string_view transition_kind_name(uint32_t code);

struct Transition {
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    TransitionKind kind = TransitionKind::ZoomFade;
    float progress = 0.0f;  // 0 at the start, 1 at the end
    float duration = 1.1f;  // seconds
    uint8_t grace_frames = 0;

    // A kind from the pool chosen by `seed` and the wall clock's sub-second
    // part (never `previous`), at progress 0. `clock` defaults to the
    // system clock.
    static Transition random(uint32_t seed, TransitionKind previous, float duration, uint8_t grace_frames,
                             const WallClock& clock = {});
    // The sub-second part of `t` since 1970 in nanoseconds, counted in
    // 100-nanosecond steps; 0 before 1970.
    static uint32_t clock_nanos(std::chrono::system_clock::time_point t);
    // The pool index for a seed and a nanosecond count.
    static uint32_t pool_index(uint32_t seed, uint32_t nanos);

    // Moves progress on by dt / duration; true only on the call that
    // reaches the end. Grace frames hold progress first. Progress always
    // stays within 0..1.
    bool advance(float dt);
};

// The blend's uniform block (std140, 16 bytes).
struct TransitionUniforms {
    float progress = 1.0f;
    uint32_t kind = 0;
    float pad0 = 0.0f;
    float pad1 = 0.0f;
};
static_assert(sizeof(TransitionUniforms) == 16);

// What a band of the screen draws of a transition's formula: all of it, or
// only the snapshot's or only the live frame's side where the formula shows
// that picture alone.
enum class TransitionPart : uint32_t { Whole = 0, From = 1, To = 2 };
inline constexpr uint32_t kTransitionPartCount = 3;

// Pixels [start, end) along one axis of the screen, rows counted from the top.
struct TransitionBand {
    uint32_t start = 0, end = 0;
    TransitionPart part = TransitionPart::Whole;
};
struct TransitionBands {
    bool rows = false;  // bands of rows; else of columns
    std::vector<TransitionBand> bands;
};

// How a kind at `progress` is drawn on a width x height screen: in bands
// that together cover it, in order. The slides, the split and the blur wipe
// show one picture alone on most of the screen; the bands there read that
// picture only, which halves the texture reads on a software rasteriser.
// A few pixels around each edge between the pictures are drawn with the
// whole formula, so the edge falls exactly where the formula puts it. Other
// kinds, and a progress that is not a number, are one whole band.
TransitionBands transition_bands(uint32_t kind, float progress, uint32_t width, uint32_t height);

// Draws each band of `bands` on a width x height screen with the program
// for its part: `made(part)` is the program made so far (or null), and
// `make(part)` makes it. At most one missing program is made a call (the
// whole formula's first), the bands whose program is still missing are
// drawn with the whole formula, and `draw(pass, first, scissor)` draws a
// band, `first` on a program's first band of the call.
void draw_bands(const TransitionBands& bands, uint32_t width, uint32_t height,
                const std::function<gl::FullscreenPass*(TransitionPart)>& made,
                const std::function<gl::FullscreenPass&(TransitionPart)>& make,
                const std::function<void(gl::FullscreenPass&, bool first, const gl::Scissor&)>& draw);

// Whether a kind's blend reads its pictures many times at each place (the
// blur wipe: five reads of each). A pass that needs the blend at more than
// one place a pixel then does better to read it from a target it was drawn
// into once.
bool transition_blend_reads_many(uint32_t kind);

// The GLSL of a kind's blend, for the blend pass and for a pass that draws
// the blend inside its own: the constants KIND and PART, the samplers
// t_from and t_to (filtered) and t_from_px and t_to_px (read at the very
// place asked for), and `vec4 blend_at(vec2 uv)`, the blend at screen
// position uv with (0, 0) at the top left. A kind above 13 is Curtain. It
// reads the progress from a std140 uniform block that the program declares
// before it, with `transition_uniform_fields()` (laid out as
// `TransitionUniforms`) among the block's fields.
std::string transition_blend_glsl(uint32_t kind, TransitionPart part);
std::string_view transition_uniform_fields();

// The blend pass and the snapshot texture "Transition From". Needs the
// renderer's GL context current.
class TransitionPipeline {
public:
    TransitionPipeline(uint32_t width, uint32_t height, uint32_t sampler);
    ~TransitionPipeline();

    // Makes `tex_from` anew when the size differs from the stored one.
    void resize(uint32_t width, uint32_t height);
    // Lets `tex_from` go (a whole screen) until it is asked for again,
    // then made black.
    void let_from_go();
    bool holds_from() const { return from_.texture != 0; }
    void write_uniforms(const TransitionUniforms& u);
    // Blends `tex_from` with `to_texture` into every pixel of
    // `target_framebuffer`, or only into `clips` when there are any.
    void run(uint32_t to_texture, uint32_t target_framebuffer, uint32_t width, uint32_t height,
             std::span<const gl::Scissor> clips = {});

    // Made the first time it is asked for after being let go.
    const gl::ColorTarget& from();

private:
    friend struct TransitionPipelineProbe;  // the tests' count of the programs made
    // The program for a kind's part, made on first use.
    gl::FullscreenPass& pass_for(uint32_t kind, TransitionPart part);

    std::array<std::array<std::unique_ptr<gl::FullscreenPass>, kTransitionPartCount>, kTransitionKindCount> passes_;
    TransitionUniforms uniforms_;
    uint32_t sampler_ = 0;
    // Nearest, for the reads at this very pixel.
    uint32_t pixel_sampler_ = 0;
    gl::ColorTarget from_;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace vlm_renderer
