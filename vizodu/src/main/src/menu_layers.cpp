// The layers' key handling as far as the wheel needs it: each layer can
// be left again, the exit confirmation answers, the sidebar opens and
// closes. The menus' own entries (sidebar rows, settings rows, the
// pickers' choices, typing on the on-screen keyboard) are not acted on here.
#include "vizodu/src/main/menu_layers.h"

#include "common/log.h"
#include "vizodu/src/main/log_events.h"
#include "vizodu/src/main/navigation.h"

namespace vlm_vizodu::layers {

using namespace vlm_core::keys;

namespace {

// Handles keys for the layers that open over the wheel. The state lives in App flags: opening the
// sidebar goes through pause_for_layer, which halts the wheel, pauses the videos and clears
// event_loop_active, and the handlers that give the wheel back set that flag again and call
// resume_media. Going from a layer back to the sidebar does neither, since the pause still holds
// there. A key is compared either by its fixed name or through a binding taken from the profile.
bool is_named(const KeyEvent& event, NamedKey key) {
    return event.logical.kind == LogicalKey::Kind::Named && event.logical.named == key;
}
bool matches(std::string_view name, const KeyEvent& event) {
    return key_binding_matches(parse_key_binding(name), event);
}
// Escape counts whatever key_exit is bound to, so a layer that asks here can be left with either.
bool is_escape(const App& app, const KeyEvent& event) {
    return is_named(event, NamedKey::Escape) || matches(app.profile_keys.key_exit, event);
}

void set_videos_paused(App& app, bool paused) {
    if (app.video) app.video->set_paused(paused);
    if (app.backglass_video) app.backglass_video->set_paused(paused);
}

}  // namespace

void stop_wheel(App& app) {
    if (app.wheel) app.wheel->halt();
}

void pause_for_layer(App& app) {
    stop_wheel(app);
    set_videos_paused(app, true);
    // With this off, the shell's end_of_frame spaces frames by 50 ms instead of polling.
    app.event_loop_active = false;
}

// Any key closes the panel. The cabinet stays paused, because the sidebar is open again behind it.
void about_key(App& app, const KeyEvent&) {
    app.about_open = false;
    app.sidebar_open = true;
    log_events::about_closed();
}

void settings_key(App& app, const KeyEvent& event) {
    if (!is_escape(app, event)) return;
    app.settings_open = false;
    log_events::settings_closed();
    app.event_loop_active = true;
    resume_media(app);
}

void exit_confirm_key(App& app, const KeyEvent& event) {
    const auto& k = app.profile_keys;
    const auto names = wheel_prev_next_names(app.config.cabinet_virtual_pinball, k.key_up, k.key_down,
                                             k.key_pinball_left, k.key_pinball_right);
    const bool left = is_named(event, NamedKey::ArrowLeft) || is_named(event, NamedKey::ArrowUp) ||
                      matches(names.prev, event);
    const bool right = is_named(event, NamedKey::ArrowRight) || is_named(event, NamedKey::ArrowDown) ||
                       matches(names.next, event);
    // Left and up pick 0, right and down pick 1, and a key that matches both sides counts as left.
    // A start key bound to one of these moves the choice and does not answer, because this test
    // comes first.
    if (left || right) {
        app.exit_choice = left ? 0 : 1;
    } else if (matches(k.key_start, event)) {
        app.exit_confirm_open = false;
        if (app.exit_choice == 0) {
            // "Sí": the only exit that may power the computer off.
            app.exit_confirmed = true;
            // The shell's end_of_frame sees this flag after the current frame and shuts down from
            // there.
            app.exit_requested = true;
        } else {
            app.event_loop_active = true;
            resume_media(app);
        }
    } else if (is_escape(app, event)) {
        app.exit_confirm_open = false;
        app.event_loop_active = true;
        resume_media(app);
    }
}

void toggle_sidebar(App& app) {
    if (!app.sidebar_open) {
        // The exit question keeps the sidebar from opening over it; closing is not held back.
        if (app.exit_confirm_open) return;
        app.sidebar_open = true;
        app.sidebar_index = is_top_level(app) ? 1 : 0;
        pause_for_layer(app);
        log_events::sidebar_opened();
    } else {
        app.sidebar_open = false;
        app.event_loop_active = true;
        resume_media(app);
        log_events::sidebar_closed();
    }
}

void system_picker_key(App& app, const KeyEvent& event) {
    // Escape alone leaves this picker; key_exit is not asked, unlike in the letter picker.
    if (is_named(event, NamedKey::Escape)) {
        app.system_picker_open = false;
        log_events::system_picker_cancelled();
        app.event_loop_active = true;
        resume_media(app);
    }
}

void letter_picker_key(App& app, const KeyEvent& event) {
    if (!is_escape(app, event)) return;
    app.letter_picker_open = false;
    app.event_loop_active = true;
    resume_media(app);
}

void close_keyboard(App& app) {
    // sidebar_open and the pause are left as they are, so nothing resumes here.
    app.vkb_open = false;
    app.vkb_global = false;
    log_events::keyboard_closed_by_escape();
}

void close_sidebar(App& app) {
    app.sidebar_open = false;
    // The keyboard's flags go with the sidebar, so the keyboard cannot stay open without it.
    app.vkb_open = false;
    app.vkb_global = false;
    app.event_loop_active = true;
    resume_media(app);
}

void keyboard_key(App&, const KeyEvent&) {}

bool sidebar_key(App& app, const KeyEvent& event) {
    return is_named(event, NamedKey::ArrowUp) || is_named(event, NamedKey::ArrowDown) ||
           matches(app.profile_keys.key_start, event);
}

}  // namespace vlm_vizodu::layers
