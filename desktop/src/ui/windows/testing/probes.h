#pragma once
// The tests' look inside the window kit: the backglass viewport the frame
// keeps and its last picture, the preview width the frame remembers, and
// the text shaper's work and fonts.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "desktop/src/ui/windows/backglass_window.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/shaped_text.h"

namespace vlm_desktop::ui {

struct ImGuiFrameGuiProbe {
    // The open viewport; null when none is open.
    static BackglassWindow* backglass(ImGuiFrameGui& gui) { return gui.backglass_ ? &*gui.backglass_ : nullptr; }
    static std::optional<float> preview_width_memory(const ImGuiFrameGui& gui) { return gui.preview_width_; }
};

struct BackglassWindowProbe {
    static SDL_Window* window(const BackglassWindow& backglass) { return backglass.window_; }
    // One pixel of the last picture (x, y from the top left), drawn again
    // on the viewport's own context without showing it.
    static std::array<int, 3> pixel(BackglassWindow& backglass, int x, int y) {
        if (!backglass.window_) return {0, 0, 0};
        SDL_Window* was_window = SDL_GL_GetCurrentWindow();
        SDL_GLContext was_context = SDL_GL_GetCurrentContext();
        SDL_GL_MakeCurrent(backglass.window_, backglass.context_);
        backglass.render(backglass.last_);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(backglass.window_, &w, &h);
        std::array<unsigned char, 4> p{};
        glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        if (was_context) SDL_GL_MakeCurrent(was_window, was_context);
        return {p[0], p[1], p[2]};
    }
};

struct TextShaperProbe {
    // The text with every run of the shaped scripts as its glyphs'
    // characters, whatever the atlas holds; nothing when no run could be
    // shaped.
    static std::optional<std::string> shape(TextShaper& shaper, std::string_view drawn) {
        return shaper.lookup(drawn).text;
    }
    // Texts shaped so far (the cache's misses); words shaped so far.
    static std::size_t shapings(const TextShaper& shaper) { return shaper.shapings_; }
    static std::size_t run_shapings(const TextShaper& shaper) { return shaper.run_shapings_; }
    static const std::vector<std::string>& fonts(const TextShaper& shaper) { return shaper.paths_; }
};

}  // namespace vlm_desktop::ui
