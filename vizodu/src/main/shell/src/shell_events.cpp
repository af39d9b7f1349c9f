// The shell's window events: the main window (resize, close, focus, keys)
// and the backglass window.
#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/core/keys_sdl.h"
#include "vizodu/src/main/wheel/keyboard.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/resume_steps.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

using namespace shell_detail;

namespace {

// Pauses or resumes the main and the backglass videos.
void set_videos_paused(App& app, bool paused) {
    if (app.video) app.video->set_paused(paused);
    if (app.backglass_video) app.backglass_video->set_paused(paused);
}

bool any_modal_open(const App& app) {
    return app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
           app.sidebar_open || app.exit_confirm_open;
}

// The text a key press typed: SDL queues it as its own event right after
// the press, so it is taken from the queue when it comes next.
std::optional<std::string> typed_text(const SDL_KeyboardEvent& key) {
    if (key.type != SDL_KEYDOWN) return std::nullopt;
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return std::nullopt;
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return std::string(next.text.text);
}

}  // namespace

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
                    log_events::backglass_focus(true);
                    // The keys follow the focus: on an X session without a
                    // window manager nothing gives it back unless we do.
                    reclaim_focus(app);
                    if (app.backglass_waiting_focus) {
                        log_events::backglass_focus_ends_spurious_resizes();
                        app.backglass_waiting_focus = false;
                        app.backglass_guard_until.reset();
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    log_events::backglass_focus(false);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int pw = 0, ph = 0;
                    SDL_GL_GetDrawableSize(app.backglass_window.get(), &pw, &ph);
                    if (app.backglass_renderer) app.backglass_renderer->resize(pw, ph);
                    if (app.backglass_video) app.backglass_video->set_output_size(pw, ph);
                    app.backglass_dirty = true;
                    break;
                }
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    // Uncovered or shown again: drawn anew at the next frame.
                    app.backglass_dirty = true;
                    break;
                default: break;
            }
        } else {
            log_events::backglass_key_dropped(vlm_core::keys::key_event_from_sdl(event.key));
        }
        return;
    }

    if (event.type == SDL_QUIT) {
        run_on_close(app);
        loop.exit = true;
        return;
    }
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        auto text = typed_text(event.key);
        handle_sdl_key(app, event.key, std::move(text));
        return;
    }
    if (event.type != SDL_WINDOWEVENT) return;
    bool backglass_configured = backglass_display_present(app.config);
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int lw = event.window.data1, lh = event.window.data2;
            if (lw <= 0 || lh <= 0) break;
            int pw = lw, ph = lh;
            if (app.window) SDL_GL_GetDrawableSize(app.window.get(), &pw, &ph);
            log_events::main_resized(static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
            if (backglass_resize_guard(app)) {
                log_events::spurious_resize_ignored(static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
                break;
            }
            app.window_size = {static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)};
            if (app.renderer) app.renderer->resize(pw, ph);
            if (app.theme) app.theme->set_screen_size(std::uint32_t(pw), std::uint32_t(ph));
            app.last_resize_at = app.elapsed_secs;
            if (app.video) app.video->set_output_size(pw, ph);
            break;
        }
        case SDL_WINDOWEVENT_CLOSE:
            run_on_close(app);
            loop.exit = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            log_events::main_focus_gained(id);
            app.event_loop_active = true;
            log_events::guard_on_focus(app.press_generation, app.guard_generation);
            loop.flow = LoopControl::Flow::Poll;
            drop_released_held_keys(app);
            if (!any_modal_open(app) && (!backglass_configured || app.backglass_init_done)) {
                log_events::focus_regained_resuming();
                set_videos_paused(app, false);
                // The window's first focus comes just after the start-up has
                // taken the selection's steps: there is nothing to take up
                // again (doing them twice read the theme twice and restarted
                // the preview, before the first frame).
                if (app.main_focus_lost) after_navigation(app);
            } else {
                log_events::focus_regained_paused();
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            log_events::main_focus_lost(id);
            app.main_focus_lost = true;
            if (backglass_configured && !app.backglass_init_done) {
                log_events::focus_lost_during_backglass_init();
                break;
            }
            app.event_loop_active = false;
            log_events::focus_lost_pausing();
            set_videos_paused(app, true);
            break;
        default: break;
    }
}

}  // namespace vlm_vizodu
