// The shell's window events: the main window (resize, close, focus, keys)
// and the backglass window.
#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/src/main/log_sink.h"
#include "vizodu/src/main/navigation.h"
#include "vizodu/src/main/src/shell_internal.h"

namespace vlm_vizodu {

using namespace shell_detail;

namespace {

// Pauses or resumes the main and the backglass videos.
void set_videos_paused(App& app, bool paused) {
    if (app.video) app.video->set_paused(paused);
    if (app.backglass_video) app.backglass_video->set_paused(paused);
}

// The sidebar and the exit prompt count as modals too. The focus-gained case uses this to keep the
// videos paused while one of these is open.
bool any_modal_open(const App& app) {
    return app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
           app.sidebar_open || app.exit_confirm_open;
}

// The keyboard: dropped while input is locked; F1 shows or hides the debug
// overlay while the logging sentinel exists; else the wheel's keys.
void handle_key(App& app, const SDL_KeyboardEvent& key) {
    // A locked input drops presses and releases alike, except during the intro: with both flags
    // set, the key still goes on to the checks below.
    if (app.input_locked && !app.intro_playing) return;
    // Only the first press toggles, so holding F1 does not make the overlay flicker. Auto-repeats,
    // the F1 release, and F1 without the sentinel fall through to handle_wheel_key like other
    // keys.
    if (key.type == SDL_KEYDOWN && !key.repeat && key.keysym.sym == SDLK_F1 &&
        logging::sentinel_present(app.base_dir)) {
        if (app.renderer) app.renderer->debug_overlay_visible = !app.renderer->debug_overlay_visible;
        if (app.wheel) {
            // Values 0 to 3 name a variant that has run; 4 or more means none has fired yet, so
            // there is no name to look up.
            if (app.last_entrance_variant < 4)
                warn(kLogTarget, "[F1] entrance variant actual del wheel",
                     {{"variant", vlm_renderer::wheel_entry_name(app.last_entrance_variant)}});
            else
                warn(kLogTarget, "[F1] todavía no se disparó ninguna entrance variant (entrá a un sistema)");
        }
        return;
    }
    handle_wheel_key(app, key);
}

}  // namespace

// Finds the window an event belongs to, handles the backglass completely first, then treats what
// remains as meant for the main window. Event types other than window, key and quit are ignored.
void window_event(App& app, LoopControl& loop, const SDL_Event& event) {
    std::uint32_t id = 0;
    if (event.type == SDL_WINDOWEVENT) id = event.window.windowID;
    else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) id = event.key.windowID;
    else if (event.type == SDL_QUIT) id = window_id(app.window);
    else return;

    // Backglass window.
    if (app.backglass_window && id == window_id(app.backglass_window)) {
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    warn(kLogTarget, "[diag] Focused → ventana BACKGLASS", {{"focused", true}});
                    // Hands focus straight back to the main window, because keys arriving at the
                    // backglass are only logged and dropped.
                    if (app.window) SDL_RaiseWindow(app.window.get());
                    if (app.backglass_waiting_focus) {
                        warn(kLogTarget, "[backglass] Focused(true) backglass — fin de Resized espurios");
                        // Until this flag clears, the main window's size changes are discarded, so
                        // its first focus gain ends that waiting phase.
                        app.backglass_waiting_focus = false;
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    warn(kLogTarget, "[diag] Focused → ventana BACKGLASS", {{"focused", false}});
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int pw = 0, ph = 0;
                    SDL_GL_GetDrawableSize(app.backglass_window.get(), &pw, &ph);
                    if (app.backglass_renderer) app.backglass_renderer->resize(pw, ph);
                    if (app.backglass_video) app.backglass_video->set_output_size(pw, ph);
                    break;
                }
                default: break;
            }
        } else {
            warn(kLogTarget, "[diag] KeyboardInput → ventana BACKGLASS (descartado)",
                 {{"key", SDL_GetKeyName(event.key.keysym.sym)},
                  {"state", event.type == SDL_KEYDOWN ? "Pressed" : "Released"}});
        }
        // Nothing aimed at the backglass goes further, so a close request on that window does not
        // end the loop.
        return;
    }

    if (event.type == SDL_QUIT) {
        run_on_close(app);
        loop.exit = true;
        return;
    }
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        handle_key(app, event.key);
        return;
    }
    if (event.type != SDL_WINDOWEVENT) return;
    bool backglass_configured = backglass_display_present(app.config);
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int lw = event.window.data1, lh = event.window.data2;
            // An empty size would be useless to the renderer and theme, so the previous one stays
            // in force.
            if (lw <= 0 || lh <= 0) break;
            int pw = lw, ph = lh;
            // The event reports window units, while drawing needs pixels. On a display scaled by
            // 2, 1280x720 becomes 2560x1440; without a window the two stay equal.
            if (app.window) SDL_GL_GetDrawableSize(app.window.get(), &pw, &ph);
            warn(kLogTarget, "[diag] Resized ventana PRINCIPAL", {{"w", pw}, {"h", ph}});
            if (app.backglass_waiting_focus) {
                warn(kLogTarget, "[backglass] Resized espurio ignorado (esperando Focused backglass)",
                     {{"w", pw}, {"h", ph}});
                // Leaves before any state changes, so last_resize_at is not touched either.
                break;
            }
            // window_size keeps window units; the renderer, theme and video below get pixels.
            // Don't mix the two.
            app.window_size = {static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)};
            if (app.renderer) app.renderer->resize(pw, ph);
            if (app.theme) app.theme->set_screen_size(float(pw), float(ph));
            app.last_resize_at = app.elapsed_secs;
            if (app.video) app.video->set_output_size(pw, ph);
            break;
        }
        // SDL sends SDL_QUIT by itself only when the last window closes, so with a backglass open
        // this case has to end the loop.
        case SDL_WINDOWEVENT_CLOSE:
            run_on_close(app);
            loop.exit = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            warn(kLogTarget, "[diag] Focused(true) → ventana PRINCIPAL", {{"window_id", id}});
            app.event_loop_active = true;
            warn(kLogTarget, "[launch-guard] Focused(true) principal",
                 {{"press_generation", app.press_generation}, {"guard_generation", app.guard_generation}});
            loop.flow = LoopControl::Flow::Poll;
            drop_released_held_keys(app);
            // With a backglass configured, playback also waits for backglass_ready; without one,
            // only the modals matter. The flags and held keys above are updated either way.
            if (!any_modal_open(app) && (!backglass_configured || app.backglass_ready)) {
                debug(kLogTarget, "ventana recuperó el foco — reanudando video y theme");
                set_videos_paused(app, false);
                after_navigation(app);
            } else {
                debug(kLogTarget, "ventana recuperó el foco con modal/sidebar abierto — video permanece pausado");
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            warn(kLogTarget, "[diag] Focused(false) → ventana PRINCIPAL", {{"window_id", id}});
            // While the backglass is still starting, a focus loss leaves event_loop_active and the
            // videos as they were.
            if (backglass_configured && !app.backglass_ready) {
                debug(kLogTarget, "ventana perdió el foco durante init backglass — ignorado");
                break;
            }
            app.event_loop_active = false;
            debug(kLogTarget, "ventana perdió el foco — pausando video y theme");
            set_videos_paused(app, true);
            break;
        default: break;
    }
}

}  // namespace vlm_vizodu
