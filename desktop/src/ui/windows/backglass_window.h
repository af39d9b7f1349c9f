#pragma once
// The backglass viewport: a second borderless window titled "Backglass" on
// the cabinet's backglass display, kept off the taskbar, drawing one
// picture with a GL context that shares the main window's textures.
#include <optional>

#include <SDL.h>

namespace vlm_desktop::ui {

// What the viewport shows on one frame: its place in desktop coordinates
// and the picture (a texture of the main window, none: black).
struct BackglassView {
    int x = 0, y = 0, width = 0, height = 0;
    unsigned texture = 0;
    int texture_width = 0, texture_height = 0;
    bool keep_aspect = false;
};

class BackglassWindow {
public:
    // Made with the main window's context current, so the two share
    // textures; the main context is current again afterwards. None when
    // the window or its context cannot be made (the reason is logged).
    static std::optional<BackglassWindow> open(const BackglassView& view);
    BackglassWindow(BackglassWindow&& other) noexcept;
    BackglassWindow& operator=(BackglassWindow&& other) noexcept;
    BackglassWindow(const BackglassWindow&) = delete;
    BackglassWindow& operator=(const BackglassWindow&) = delete;
    ~BackglassWindow();

    // Moves the window when the view's place changed, draws the picture
    // and shows it; the context current before the call is restored.
    void draw(const BackglassView& view);
    // Puts the window above every other one (a running game's too).
    void raise_on_top();
private:
    friend struct BackglassWindowProbe;  // the tests' look at the window and its last picture
    BackglassWindow() = default;
    void release();
    // Draws `view` into the back buffer of the current context.
    void render(const BackglassView& view);
    BackglassView last_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    unsigned program_ = 0, vao_ = 0, vbo_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace vlm_desktop::ui
