/*
 * Creates and labels the OpenGL objects the renderer needs (programs, colour targets, uniform
 * buffers, samplers) and copies or draws over rectangles of a framebuffer. Programs go through
 * link_program, which asks the process-wide cache before compiling. CopyPass and FullscreenPass
 * both draw one oversized triangle from the same vertex shader; a FullscreenPass is built once,
 * filled with write_uniforms and then run, and its run variants all end in the last run_rects.
 * Everything works on the current context and leaves some of its state changed, such as the
 * framebuffer binding, so a caller should set what it relies on.
 */
#include "vizodu/renderer/gl_util.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/log.h"
#include "vizodu/renderer/program_cache.h"

namespace vlm_renderer::gl {

// Returns the picture top row first, while glReadPixels gives the bottom row first. The read goes
// to a second buffer and the loop copies its rows in reverse: with h = 3, output row 0 comes from
// row 2.
void read_framebuffer(uint32_t fbo, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
    out.assign(size_t(w) * h * 4, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The window's framebuffer has no colour attachments, so its back buffer is named as the
    // source.
    if (fbo == 0) glReadBuffer(GL_BACK);
    // The state may hold a larger alignment from elsewhere. At 8, a row of 3 pixels (12 bytes)
    // would be padded to 16 and the read would run past the buffer; at 4, RGBA rows never need
    // padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> rows(out.size());
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t(w) * 4;
    for (uint32_t y = 0; y < h; ++y) std::memcpy(&out[y * stride], &rows[(h - 1 - y) * stride], stride);
}

namespace {
// Returns the shader even when compiling failed: the error is logged here, and the link that
// follows fails and is handled by link_program.
GLuint compile(GLenum kind, const char* src, std::string_view label) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        vlm::log::error("vlm_renderer", "shader compile failed", {{"shader", label}, {"error", buf}});
    }
    return s;
}
}  // namespace

// Returns a program the caller must delete, or 0 when linking failed. The two sources are the key
// to the cache, so a changed shader text is looked up as a different program.
uint32_t link_program(const char* vertex_src, const char* fragment_src, std::string_view label_text) {
    auto& cache = ProgramCache::process();
    if (auto kept = cache.load(vertex_src, fragment_src)) {
        label(GL_PROGRAM, *kept, label_text);
        return *kept;
    }
    GLuint vs = compile(GL_VERTEX_SHADER, vertex_src, label_text);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_src, label_text);
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    const bool keep = ProgramCache::supported();
    // The hint only counts for a link that comes after it, so it must be set before glLinkProgram
    // for the cache to get a usable binary.
    if (keep) glProgramParameteri(p, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(p);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf, nullptr, buf);
        vlm::log::error("vlm_renderer", "shader link failed", {{"shader", label_text}, {"error", buf}});
        glDeleteProgram(p);
        return 0;
    }
    label(GL_PROGRAM, p, label_text);
    // Reached only by a program that linked, so a failed one is never stored.
    if (keep) cache.store(p, vertex_src, fragment_src);
    return p;
}

void label(uint32_t kind, uint32_t name, std::string_view text) {
    // epoxy aborts the process on a call to a function the context lacks, hence the test. The
    // length is passed because a string_view need not end in a zero byte.
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug"))
        glObjectLabel(kind, name, GLsizei(text.size()), text.data());
}

}  // namespace vlm_renderer::gl

namespace vlm_renderer::gl {

ColorTarget make_color_target(uint32_t width, uint32_t height, std::string_view label_text, RowOrder rows) {
    ColorTarget t;
    // A texture with no pixels would leave the framebuffer incomplete, so each side is at least 1.
    // The target records the size really made, not the one asked for.
    t.width = width == 0 ? 1 : width;
    t.height = height == 0 ? 1 : height;
    t.rows = rows;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    // Only level 0 is ever given storage; without this limit a mipmapping filter would find the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (rows == RowOrder::TopFirst) {
        // Left unsized, the format follows the BGRA given, as a window's
        // buffer holds its channels: a copy between the two needs no
        // conversion. A sized GL_RGBA8 is stored RGBA whatever is given.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(t.width), GLsizei(t.height), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(t.width), GLsizei(t.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    label(GL_TEXTURE, t.texture, label_text);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    // New texture storage has undefined contents, so the target starts as opaque black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

void destroy_color_target(ColorTarget& t) {
    if (t.framebuffer) glDeleteFramebuffers(1, &t.framebuffer);
    if (t.texture) glDeleteTextures(1, &t.texture);
    // Zeroing the names makes a second call do nothing. It also resets the size and the row order.
    t = {};
}

// Returns true when the target was made anew: its old contents are gone, and texture or
// framebuffer names copied from it earlier are no longer valid.
bool resize_color_target(ColorTarget& target, uint32_t width, uint32_t height, std::string_view label_text) {
    if (target.texture && width == target.width && height == target.height) return false;
    // Kept aside because destroy_color_target resets it.
    const RowOrder rows = target.rows;
    destroy_color_target(target);
    target = make_color_target(width, height, label_text, rows);
    return true;
}

void blit_top_first(const ColorTarget& src, uint32_t dst_framebuffer, std::span<const PixelRect> rects) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_framebuffer);
    // A scissor, a scaling or a change of format would make the driver draw
    // the copy; the turn of the rows is what puts them in the window's order.
    glDisable(GL_SCISSOR_TEST);
    const GLint h = GLint(src.height);
    for (const PixelRect& r : rects) {
        if (r.empty()) continue;
        // The destination's y edges are given in reverse, which mirrors the rows without scaling.
        // With a source height of 100, a rectangle at y = 10 and 20 high is read from rows 10 to
        // 30 and written between 90 and 70.
        glBlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, r.x, h - r.y, r.x + r.w, h - r.y - r.h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Both bindings end on the destination, so drawing can go on there; the scissor test stays
    // off.
    glBindFramebuffer(GL_FRAMEBUFFER, dst_framebuffer);
}

// Copies the lower-left width x height pixels to the same place, without turning the rows, so both
// targets should hold them in the same order. Ends with the window's framebuffer bound.
void copy_target(const ColorTarget& src, const ColorTarget& dst, uint32_t width, uint32_t height) {
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST);
    // A blit obeys the scissor of the draw framebuffer, which would cut the copy short.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst.framebuffer);
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

void bind_uniform_block(uint32_t program, const char* block, uint32_t binding) {
    const GLuint index = glGetUniformBlockIndex(program, block);
    // A block the shader lacks, or one the linker dropped as unused, has no index and is skipped.
    if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
}

uint32_t make_uniform_buffer(size_t bytes, std::string_view label_text) {
    GLuint b = 0;
    glGenBuffers(1, &b);
    glBindBuffer(GL_UNIFORM_BUFFER, b);
    // Only reserves the bytes; their contents are undefined until the first write.
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    label(GL_BUFFER, b, label_text);
    return b;
}

// While bound to a unit, a sampler overrides the texture's own settings. The filter also serves
// for magnification, so it must be GL_NEAREST or GL_LINEAR: the mipmap filters are not valid
// there.
uint32_t make_sampler(uint32_t filter) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(filter));
    return s;
}

namespace {
// The corners come from gl_VertexID, so no vertex buffer is needed. Over the visible part v runs
// from 1 at the bottom to 0 at the top, which puts a texture's first row at the top of the target.
constexpr const char* kFullscreenVertexShader = R"(#version 330 core
out vec2 v_uv;
void main() {
    // (-1, -1), (3, -1), (-1, 3) with uv (0, 1), (2, 1), (0, -1).
    vec2 pos = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_uv = vec2(gl_VertexID == 1 ? 2.0 : 0.0, gl_VertexID == 2 ? -1.0 : 1.0);
    gl_Position = vec4(pos, 0.0, 1.0);
}
)";

// The driver's own copy, for a context where our copy program did not link.
void blit_framebuffer(uint32_t src, uint32_t dst, uint32_t width, uint32_t height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    glBlitFramebuffer(0, 0, GLint(width), GLint(height), 0, 0, GLint(width), GLint(height), GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

// Takes the texel at the pixel's own position, without filtering and without v_uv, so the rows are
// not turned.
constexpr const char* kCopyFragmentShader = R"(#version 330 core
uniform sampler2D src;
out vec4 color;
void main() {
    color = texelFetch(src, ivec2(gl_FragCoord.xy), 0);
}
)";

}  // namespace

void CopyPass::prepare() {
    if (made_) return;
    made_ = true;  // a program that did not link is not tried again: the driver's blit copies instead
    program_ = link_program(kFullscreenVertexShader, kCopyFragmentShader, "Copy Shader");
    glUseProgram(program_);
    glUniform1i(glGetUniformLocation(program_, "src"), 0);
    glUseProgram(0);
    // A core profile draws nothing without a vertex array bound, even an empty one.
    glGenVertexArrays(1, &vao_);
}

CopyPass::~CopyPass() {
    // A pass that never ran owns no GL objects and makes no GL calls here.
    if (!made_) return;
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

void CopyPass::run(const ColorTarget& src, uint32_t dst_framebuffer, uint32_t width, uint32_t height) {
    prepare();
    if (!program_) {
        blit_framebuffer(src.framebuffer, dst_framebuffer, width, height);
        return;
    }
    // Scissor and blend are put back at the end; the viewport and the framebuffer binding are left
    // as the copy set them.
    const bool scissor = glIsEnabled(GL_SCISSOR_TEST), blend = glIsEnabled(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, dst_framebuffer);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glDisable(GL_SCISSOR_TEST);
    // With blending on, the source's alpha would mix it with the old pixels instead of replacing
    // them.
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src.texture);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
}

FullscreenPass::FullscreenPass(const char* fragment_src, std::string_view label_text, const char* block,
                               size_t block_bytes, std::string_view buffer_label,
                               std::initializer_list<const char*> samplers) {
    program_ = link_program(kFullscreenVertexShader, fragment_src, label_text);
    // Binding 0 is where run_rects attaches ubo_; the two must agree.
    bind_uniform_block(program_, block, 0);
    glUseProgram(program_);
    GLint unit = 0;
    // Units follow the order of the names: the first gets 0, the second 1. The textures given to a
    // run must come in that order. A name the shader does not use has location -1, which GL
    // ignores, yet it still takes up its unit.
    for (const char* name : samplers) glUniform1i(glGetUniformLocation(program_, name), unit++);
    glUseProgram(0);
    glGenVertexArrays(1, &vao_);
    ubo_ = make_uniform_buffer(block_bytes, buffer_label);
}

FullscreenPass::~FullscreenPass() {
    glDeleteBuffers(1, &ubo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

// Overwrites the block from its start; bytes must not exceed the block_bytes given at
// construction. The values hold for every later run until the next write.
void FullscreenPass::write_uniforms(const void* data, size_t bytes) {
    glBindBuffer(GL_UNIFORM_BUFFER, ubo_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

void FullscreenPass::run(std::initializer_list<uint32_t> textures, uint32_t sampler, uint32_t framebuffer,
                         uint32_t width, uint32_t height, const Scissor* scissor) {
    if (scissor) {
        run_rects(textures, sampler, framebuffer, width, height, std::span<const Scissor>(scissor, 1));
        return;
    }
    // With no scissor, a rectangle of the target's size is passed, {0, 0, 800, 600} for 800 x 600,
    // which run_rects recognises and draws without a scissor test.
    const Scissor whole{0, 0, int32_t(width), int32_t(height)};
    run_rects(textures, sampler, framebuffer, width, height, std::span<const Scissor>(&whole, 1));
}

void FullscreenPass::run_rects(std::initializer_list<uint32_t> textures, uint32_t sampler, uint32_t framebuffer,
                               uint32_t width, uint32_t height, std::span<const Scissor> rects) {
    run_rects(textures, {sampler}, framebuffer, width, height, rects);
}

void FullscreenPass::run_rects(std::initializer_list<uint32_t> textures, std::initializer_list<uint32_t> samplers,
                               uint32_t framebuffer, uint32_t width, uint32_t height, std::span<const Scissor> rects) {
    if (rects.empty()) return;
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo_);
    GLenum unit = 0;
    for (uint32_t t : textures) {
        // The last sampler serves the textures left over: with three textures and samplers {a, b},
        // the units get a, b, b. With no samplers the index goes unused and 0 is bound, so each
        // texture's own settings apply.
        const size_t at = std::min<size_t>(unit, samplers.size() - 1);
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, t);
        glBindSampler(unit++, samplers.size() ? samplers.begin()[at] : 0u);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glDisable(GL_BLEND);
    // The triangle covers the whole target and every pass writes each pixel
    // it covers: no clear first, which a software driver pays in full.
    glUseProgram(program_);
    glBindVertexArray(vao_);
    // Only a single rectangle that covers the target counts as whole; several that cover it
    // together are still drawn one by one.
    const bool whole = rects.size() == 1 && rects[0].x <= 0 && rects[0].y <= 0 &&
                       rects[0].x + rects[0].width >= int32_t(width) && rects[0].y + rects[0].height >= int32_t(height);
    if (whole) {
        glDisable(GL_SCISSOR_TEST);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
        glEnable(GL_SCISSOR_TEST);
        for (const Scissor& r : rects) {
            // GL rejects a negative size and would keep the previous scissor, drawing that
            // rectangle again.
            if (r.width <= 0 || r.height <= 0) continue;
            // GL counts the scissor's y from the bottom of the framebuffer.
            glScissor(r.x, r.y, r.width, r.height);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    glBindVertexArray(0);
    glUseProgram(0);
    // Leave no target bound for sampling: a later pass that draws into it
    // would otherwise be a feedback loop, which the driver slows down.
    while (unit-- > 0) {
        // Goes down from the last unit used, so unit 0 is the active one afterwards.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (unit > 0) glBindSampler(unit, 0);
    }
}

}  // namespace vlm_renderer::gl
