#pragma once
// Small GL helpers shared by the renderer's passes. Need a current context.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "vizodu/renderer/pixel_rect.h"

namespace vlm_renderer::gl {

// Compiles and links a program; a failure is logged and yields program 0.
uint32_t link_program(const char* vertex_src, const char* fragment_src, std::string_view label);
// Names a GL object for debuggers when the context supports labels.
void label(uint32_t kind, uint32_t name, std::string_view text);
// Reads a framebuffer (0: the window's back buffer) of w x h back into
// `out`, rows top first, RGBA8; leaves it bound for reading.
void read_framebuffer(uint32_t fbo, uint32_t w, uint32_t h, std::vector<uint8_t>& out);

// How a target's rows are stored. BottomFirst is GL's own order, which every
// pass that samples a target expects. TopFirst is the order of a window's
// buffer, in the window's channel order where the driver lets us choose it:
// a software driver copies such a target onto the window as plain memory
// (`blit_top_first`), where a copy of a BottomFirst one is a whole-screen
// draw. A TopFirst target is drawn into with its rows turned over and is
// meant to be copied, not sampled.
enum class RowOrder : uint8_t { BottomFirst, TopFirst };

// An offscreen 8-bit RGBA colour target: texture plus framebuffer.
struct ColorTarget {
    uint32_t texture = 0;
    uint32_t framebuffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    RowOrder rows = RowOrder::BottomFirst;
};
// A target of width x height, each side raised to 1 when 0; linear
// filtering, clamped to the edge.
ColorTarget make_color_target(uint32_t width, uint32_t height, std::string_view label,
                              RowOrder rows = RowOrder::BottomFirst);
// Copies `rects` (rows from the top of the screen) of a TopFirst target
// into the same places of `dst_framebuffer`, which holds its rows as GL
// does (the window, or a BottomFirst target). Leaves `dst_framebuffer`
// bound and the scissor test off.
void blit_top_first(const ColorTarget& src, uint32_t dst_framebuffer, std::span<const PixelRect> rects);
// Copies the lower-left width x height pixels of `src` into `dst`, a target
// stored as `src` is: a software driver copies them as plain memory, where
// the copy pass reads each one through a shader. The scissor test is as it
// was; leaves framebuffer 0 bound.
void copy_target(const ColorTarget& src, const ColorTarget& dst, uint32_t width, uint32_t height);
void destroy_color_target(ColorTarget& target);
// Copies a target's lower-left width x height pixels into a framebuffer by
// drawing them, as glBlitFramebuffer would. A software driver compiles the
// shaders of its own blit anew in every process, while a program of ours
// comes from the shader cache: the first frame is not held up by the copy.
// The program is made by the first copy, or by `prepare`: a frame that
// copies nothing (the first one, often) waits for no program at all.
class CopyPass {
public:
    CopyPass() = default;
    ~CopyPass();
    CopyPass(const CopyPass&) = delete;
    CopyPass& operator=(const CopyPass&) = delete;

    // Leaves `dst_framebuffer` bound, no program in use and no texture on
    // unit 0; the scissor test and blending are as they were.
    void run(const ColorTarget& src, uint32_t dst_framebuffer, uint32_t width, uint32_t height);
    // Makes the program now, if no copy has made it yet.
    void prepare();

private:
    bool made_ = false;
    uint32_t program_ = 0;
    uint32_t vao_ = 0;
};

// Makes the target anew at width x height, with the same row order, unless
// it has that size; true when it was made anew.
bool resize_color_target(ColorTarget& target, uint32_t width, uint32_t height, std::string_view label);

// Binds a std140 uniform block of `program` to binding point `binding`.
void bind_uniform_block(uint32_t program, const char* block, uint32_t binding);
// A uniform buffer of `bytes` bytes.
uint32_t make_uniform_buffer(size_t bytes, std::string_view label);
// A sampler clamped at the edges with `filter` (GL_LINEAR, GL_NEAREST)
// both ways. A nearest one reads pixel centres of a texture of the
// target's size: the texel a plain fetch would give, in fewer of
// llvmpipe's instructions.
uint32_t make_sampler(uint32_t filter);

// A rectangle of a framebuffer in GL's terms: x, y from the lower left.
struct Scissor {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A post pass: one full-screen triangle drawn from gl_VertexID, whose
// fragment stage sees `v_uv` with (0, 0) at the top left of the screen, one
// std140 uniform block at binding 0 and its samplers on units 0, 1, ...
class FullscreenPass {
public:
    FullscreenPass(const char* fragment_src, std::string_view label, const char* block, size_t block_bytes,
                   std::string_view buffer_label, std::initializer_list<const char*> samplers);
    ~FullscreenPass();
    FullscreenPass(const FullscreenPass&) = delete;
    FullscreenPass& operator=(const FullscreenPass&) = delete;

    void write_uniforms(const void* data, size_t bytes);
    // Binds textures[i] to unit i with `sampler` and draws into every pixel
    // of `framebuffer`, or only into `scissor` when given.
    void run(std::initializer_list<uint32_t> textures, uint32_t sampler, uint32_t framebuffer, uint32_t width,
             uint32_t height, const Scissor* scissor = nullptr);
    // The same into each of `rects` in turn (nothing when there are none),
    // with the textures bound and the uniforms written once.
    void run_rects(std::initializer_list<uint32_t> textures, uint32_t sampler, uint32_t framebuffer, uint32_t width,
                   uint32_t height, std::span<const Scissor> rects);
    // As above with samplers[i] on unit i; units past the last sampler given
    // take the last.
    void run_rects(std::initializer_list<uint32_t> textures, std::initializer_list<uint32_t> samplers,
                   uint32_t framebuffer, uint32_t width, uint32_t height, std::span<const Scissor> rects);

private:
    uint32_t program_ = 0;
    uint32_t vao_ = 0;
    uint32_t ubo_ = 0;
};

}  // namespace vlm_renderer::gl
