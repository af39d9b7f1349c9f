#pragma once
// A main renderer for the App on a hidden 64 x 48 window, as the cabinet
// has one (under Xvfb).
#include <SDL.h>

#include <cstdlib>

#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu::testing {

// False when there is no display or the renderer cannot be made.
inline bool attach_test_renderer(App& app) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    vlm_renderer::Renderer::prepare_window_attributes();
    SDL_Window* w = SDL_CreateWindow("cabinet test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return false;
    app.window = make_shared_window(w);
    auto r = vlm_renderer::Renderer::create(w, false);
    if (!r) return false;
    app.renderer = std::move(*r);
    return true;
}

}  // namespace vlm_vizodu::testing
