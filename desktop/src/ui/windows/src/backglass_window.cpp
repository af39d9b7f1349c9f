/*
 * Shows one picture in a borderless OpenGL window of its own, beside whatever context the caller
 * is drawing with. Opening creates the window, a context that shares objects with the caller's
 * current one, and the program and buffers for a single textured rectangle. Each draw then moves,
 * resizes or shows the window as the view asks, switches to its context, paints the picture and
 * swaps. The caller's context is put back after each of these steps, so the picture's texture can
 * belong to the caller while its drawing goes on undisturbed.
 */
#include "desktop/src/ui/windows/backglass_window.h"

#include <algorithm>
#include <utility>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/ui/toolbar/toolbar_model.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::string_view kTarget = "vlm_desktop";

constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() {
    v_uv = uv;
    gl_Position = vec4(position, 0.0, 1.0);
})";

// Alpha is forced to 1, so transparent parts of the picture show their stored colour.
constexpr const char* kFragment = R"(#version 330 core
uniform sampler2D picture;
in vec2 v_uv;
out vec4 colour;
void main() { colour = vec4(texture(picture, v_uv).rgb, 1.0); })";

// Needs a current context. The log buffer holds 512 bytes, so a longer compiler message is cut.
unsigned compile(GLenum kind, const char* source) {
    const unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        vlm::log::error(kTarget, fmt::format("[b2s] shader del viewport: {}", log));
    }
    return shader;
}

// Makes the backglass context current for a scope and puts the previous
// one back.
class CurrentContext {
public:
    CurrentContext(SDL_Window* window, SDL_GLContext context)
        : window_(SDL_GL_GetCurrentWindow()), context_(SDL_GL_GetCurrentContext()) {
        SDL_GL_MakeCurrent(window, context);
    }
    // With no context current beforehand there is nothing to put back and the backglass one stays
    // current, a case release() has to handle.
    ~CurrentContext() {
        if (context_) SDL_GL_MakeCurrent(window_, context_);
    }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

}  // namespace

// The caller's context must be current here for its textures to be visible in the new one. On
// either failure the result is empty, and a window already made is destroyed with `made`.
std::optional<BackglassWindow> BackglassWindow::open(const BackglassView& view) {
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    BackglassWindow made;
    made.window_ = SDL_CreateWindow("Backglass", view.x, view.y, std::max(view.width, 1), std::max(view.height, 1),
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    if (!made.window_) {
        vlm::log::warn(kTarget, fmt::format("[b2s] no se pudo crear la ventana Backglass: {}", SDL_GetError()));
        return std::nullopt;
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, previous ? 1 : 0);
    made.context_ = SDL_GL_CreateContext(made.window_);
    // The attribute is global to SDL; left at 1, it would make contexts created later share as
    // well.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!made.context_) {
        vlm::log::warn(kTarget, fmt::format("[b2s] sin contexto OpenGL para Backglass: {}", SDL_GetError()));
        // The attempt to create a context may have changed the current one, so the caller's is set
        // again.
        if (previous) SDL_GL_MakeCurrent(previous_window, previous);
        return std::nullopt;
    }
    SDL_GL_MakeCurrent(made.window_, made.context_);
    SDL_GL_SetSwapInterval(0);  // the main window keeps the pace
    const unsigned vs = compile(GL_VERTEX_SHADER, kVertex);
    const unsigned fs = compile(GL_FRAGMENT_SHADER, kFragment);
    made.program_ = glCreateProgram();
    glAttachShader(made.program_, vs);
    glAttachShader(made.program_, fs);
    glLinkProgram(made.program_);
    // A shader attached to a program lives until the program is deleted, so these calls just give
    // up our own names.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glGenVertexArrays(1, &made.vao_);
    glGenBuffers(1, &made.vbo_);
    glBindVertexArray(made.vao_);
    glBindBuffer(GL_ARRAY_BUFFER, made.vbo_);
    // Room for four corners of four floats each: position x, y, then texture u, v. render() fills
    // it on each draw.
    glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    if (previous) SDL_GL_MakeCurrent(previous_window, previous);
    made.x_ = view.x;
    made.y_ = view.y;
    made.width_ = view.width;
    made.height_ = view.height;
    return made;
}

// Assignment releases the target first, so the handles must already be null here.
BackglassWindow::BackglassWindow(BackglassWindow&& other) noexcept { *this = std::move(other); }

BackglassWindow& BackglassWindow::operator=(BackglassWindow&& other) noexcept {
    if (this != &other) {
        release();
        // Nulling the source's window and context makes its later release() do nothing, so each is
        // destroyed once.
        window_ = std::exchange(other.window_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        program_ = std::exchange(other.program_, 0);
        vao_ = std::exchange(other.vao_, 0);
        vbo_ = std::exchange(other.vbo_, 0);
        x_ = other.x_;
        y_ = other.y_;
        width_ = other.width_;
        height_ = other.height_;
        last_ = other.last_;
    }
    return *this;
}

BackglassWindow::~BackglassWindow() { release(); }

void BackglassWindow::release() {
    if (context_) {
        {
            // Vertex arrays are not shared between contexts, so the names must be deleted with
            // their own context current.
            CurrentContext current(window_, context_);
            glDeleteBuffers(1, &vbo_);
            glDeleteVertexArrays(1, &vao_);
            glDeleteProgram(program_);
        }
        // Deleting the current context would leave none current.
        if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    context_ = nullptr;
}

// Expects the window's context to be current, which draw() arranges. With texture 0 the window is
// just cleared to black.
void BackglassWindow::render(const BackglassView& view) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (view.texture != 0 && w > 0 && h > 0) {
        // Without a known picture size there is no aspect to keep, so the picture is stretched.
        const bool stretch = !view.keep_aspect || view.texture_width <= 0 || view.texture_height <= 0;
        const FitRect r = fit_image_rect(static_cast<float>(view.texture_width), static_cast<float>(view.texture_height),
                                         0, 0, static_cast<float>(w), static_cast<float>(h), stretch);
        // Pixels from the top left become clip coordinates from -1 to 1 with y pointing up. In a
        // 1000 pixel wide drawable, a picture at x 100 and 800 wide runs from -0.8 to 0.8.
        const float left = r.x / w * 2 - 1, right = (r.x + r.width) / w * 2 - 1;
        const float top = 1 - r.y / h * 2, bottom = 1 - (r.y + r.height) / h * 2;
        // Corners go top left, top right, bottom left, bottom right, the order a triangle strip
        // needs. v is 0 at the top, so the texture's first row is drawn uppermost.
        const float quad[16] = {left, top, 0, 0, right, top, 1, 0, left, bottom, 0, 1, right, bottom, 1, 1};
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "picture"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, view.texture);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
    }
    glFinish();
    last_ = view;
}

void BackglassWindow::draw(const BackglassView& view) {
    if (!window_) return;
    if (view.x != x_ || view.y != y_) SDL_SetWindowPosition(window_, view.x, view.y);
    if (view.width != width_ || view.height != height_)
        SDL_SetWindowSize(window_, std::max(view.width, 1), std::max(view.height, 1));
    // The requested size is kept, not the one raised to 1, so an unchanged view of zero width does
    // not resize the window on every draw.
    x_ = view.x;
    y_ = view.y;
    width_ = view.width;
    height_ = view.height;
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(window_);

    CurrentContext current(window_, context_);
    render(view);
    SDL_GL_SwapWindow(window_);
}

void BackglassWindow::raise_on_top() {
    if (!window_) return;
    // Above, without taking the keyboard from the game.
    SDL_SetWindowAlwaysOnTop(window_, SDL_TRUE);
}

}  // namespace vlm_desktop::ui
