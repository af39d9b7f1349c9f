// Bringing the cabinet's window back to the front: restored when
// minimised, raised with an activation request to the window manager (the
// EWMH active-window message), given the input focus, and kept above other
// windows while full screen.
#include <SDL.h>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

void reclaim_focus(App& app) {
    if (!app.window) return;
    SDL_Window* w = app.window.get();
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
    vlm::platform::InputInjector* system = app.injector ? &app.injector->system() : nullptr;
    const std::uint32_t ours = system ? system->own_pid() : 0;
    std::uint32_t before = 0;
    if (system)
        if (auto fg = system->foreground()) before = fg->pid;
    SDL_ShowWindow(w);
    SDL_RaiseWindow(w);
    if (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) (void)SDL_SetWindowInputFocus(w);
    if (app.fullscreen) SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
    // The activation's outcome: whether our window is the active one now
    // (the window manager may take a moment to act on the request).
    int result = 0;
    for (int i = 0; system && ours != 0 && i < 10 && !result; ++i) {
        if (auto fg = system->foreground(); fg && fg->pid == ours) result = 1;
        else SDL_Delay(5);
    }
    vlm::log::warn(kLogTarget, fmt::format("[focus] reclaim_focus: SetForegroundWindow={} fg_thread={} our_thread={} "
                                           "attached={}",
                                           result, before, ours, 0));
}

}  // namespace vlm_vizodu
