#pragma once
// A 1920 x 1080 window with the cabinet's renderer on it, for the
// benchmarks that draw frames on the GL driver (under xvfb-run).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "vizodu/renderer/renderer.h"

namespace vlm_bench {

// Both closed when the run ends.
struct Screen1080p {
    SDL_Window* win = nullptr;
    std::unique_ptr<vlm_renderer::Renderer> renderer;

    // False, with the run skipped and why, where there is no display or no
    // renderer.
    bool open(benchmark::State& state) {
        if (!std::getenv("DISPLAY")) {
            state.SkipWithError("no DISPLAY");
            return false;
        }
        SDL_Init(SDL_INIT_VIDEO);
        win = SDL_CreateWindow("bench", 0, 0, 1920, 1080, SDL_WINDOW_OPENGL);
        auto made = vlm_renderer::Renderer::create(win, false);
        if (!made) {
            state.SkipWithError(made.error().to_string().c_str());
            return false;
        }
        renderer = std::move(*made);
        renderer->resize(1920, 1080);
        return true;
    }
    ~Screen1080p() {
        renderer.reset();
        if (win) SDL_DestroyWindow(win);
        SDL_Quit();
    }
};

}  // namespace vlm_bench
