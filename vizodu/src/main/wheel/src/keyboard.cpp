/*
 * Turns key events into actions on the wheel, its menus and the intro. SDL events are converted
 * and join all others in handle_keyboard, which first settles the states that swallow a key
 * (running game, locked input, attract run, intro, no systems) and then splits repeats, releases
 * and fresh presses. Fresh presses pass the open layers from the top down, and only what none of
 * them takes reaches the wheel. Press and release work as pairs through shared flags, such as
 * fav_key_held and letter_jump_done, so a release has to get through even when a layer has opened
 * in between.
 */
#include "vizodu/src/main/wheel/keyboard.h"

#include <algorithm>
#include <cctype>

#include "common/log.h"
#include "common/process.h"
#include "vizodu/core/keys_sdl.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/shell/log_sink.h"
#include "vizodu/src/main/menus/menu_layers.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/menus/settings_save.h"

namespace vlm_vizodu {

namespace {

using namespace vlm_core::keys;
using layers::stop_wheel;

bool matches_in_keyboard(std::string_view name, const KeyEvent& event) {
    return key_binding_matches(parse_key_binding(name), event);
}

bool is_named_in_keyboard(const KeyEvent& event, NamedKey key) {
    return event.logical.kind == LogicalKey::Kind::Named && event.logical.named == key;
}

// Modifier and lock keys: they never skip the intro.
bool is_modifier_or_lock(const KeyEvent& event) {
    if (event.logical.kind != LogicalKey::Kind::Named) return false;
    switch (event.logical.named) {
        case NamedKey::Alt:
        case NamedKey::CapsLock:
        case NamedKey::Control:
        case NamedKey::NumLock:
        case NamedKey::ScrollLock:
        case NamedKey::Shift:
        case NamedKey::Super: return true;
        default: return false;
    }
}

// The text a character key typed ("" for any other key).
std::string typed(const KeyEvent& event) {
    // Text sent with the event wins over the logical key, even when it is empty; wheel_level then
    // skips the character keys.
    if (event.text) return *event.text;
    if (event.logical.kind == LogicalKey::Kind::Character) return event.logical.text;
    return {};
}

// Presses, repeats and releases all take their names from here, so the key that starts the wheel
// is also the one that stops it, on a pinball cabinet as elsewhere.
PrevNextNames wheel_names(const App& app) {
    const auto& k = app.profile_keys;
    return wheel_prev_next_names(app.config.cabinet_virtual_pinball, k.key_up, k.key_down, k.key_pinball_left,
                                 k.key_pinball_right);
}

void click(App& app) {
    if (app.audio) app.audio->play_ui_sound(UiSound::WheelClick);
}

bool in_a_system(const App& app) { return !is_top_level(app); }

// ---- the no-systems screen

void no_systems_key(App& app, const KeyEvent& event) {
    const auto& k = app.profile_keys;
    auto nav = classify_nav_key(event, k.key_up, k.key_down, k.key_start, k.key_exit);
    if (!nav) return;
    // Back leaves the program and Select starts the desktop program; other navigation keys have
    // nothing to act on here.
    if (nav->kind == NavKind::WheelBack) app.exit_requested = true;
    else if (nav->kind == NavKind::WheelSelect) start_desktop_program(app);
}

// ---- auto-repeats

// Repeats move the wheel only when no layer covers it.
void auto_repeat(App& app, const KeyEvent& event) {
    if (app.system_picker_open) {
        // The index stops at both ends instead of wrapping. With 3 systems, index 2 stays put
        // because 2 + 1 is not below 3; adding on the left also keeps an empty list from
        // underflowing.
        if (is_named_in_keyboard(event, NamedKey::ArrowUp) && app.system_picker_index > 0) --app.system_picker_index;
        else if (is_named_in_keyboard(event, NamedKey::ArrowDown) && app.system_picker_index + 1 < app.systems.size())
            ++app.system_picker_index;
        return;
    }
    if (app.settings_open || app.about_open || app.letter_picker_open || app.vkb_open || app.sidebar_open ||
        app.exit_confirm_open)
        return;
    const auto names = wheel_names(app);
    if (auto dir = key_event_matches_pair(event, names.prev, names.next)) {
        if (app.wheel) app.wheel->set_hold(*dir);
        click(app);
    }
}

// ---- releases

void key_released(App& app, const KeyEvent& event, std::optional<std::uint8_t> code) {
    const auto& k = app.profile_keys;
    // Start is tracked by physical code, so a release without one can't end a hold.
    if (code && matches_in_keyboard(k.key_start, event)) select_key_released(app, *code);
    const auto names = wheel_names(app);
    // The wheel eases onto the selection once the key is let go.
    if (!app.sidebar_open && key_event_matches_either(event, names.prev, names.next) && app.wheel)
        app.wheel->set_hold(0.0f);
    // A tap and a hold of the favourites key are told apart only here. A tap opens the letter
    // picker; if a wheel key jumped letters during the hold, letter_jump_done is set and the
    // picker stays shut. The held flag is cleared whatever layer is open, or later wheel presses
    // would go on jumping letters.
    if (matches_in_keyboard(k.key_fav, event) && app.fav_key_held) {
        app.fav_key_held = false;
        if (!app.letter_jump_done && in_a_system(app) && !app.letter_picker_open && !app.system_picker_open &&
            !app.vkb_open)
            open_letter_picker(app);
        app.letter_jump_done = false;
    }
}

// ---- the wheel level

void switch_system(App& app, bool next) {
    auto it = std::find_if(app.systems.begin(), app.systems.end(),
                           [&](const SystemEntry& s) { return s.name == app.current_system; });
    if (it == app.systems.end()) return;
    // The system was found, so n is at least 1 and the modulo can't divide by zero. Adding n
    // before taking 1 away keeps the unsigned value from wrapping: with 4 systems, previous from 0
    // is (0 + 4 - 1) % 4 = 3, and next from 3 is 4 % 4 = 0.
    const auto n = app.systems.size();
    const auto pos = static_cast<std::size_t>(it - app.systems.begin());
    const std::string from = app.current_system;
    const std::string to = app.systems[next ? (pos + 1) % n : (pos + n - 1) % n].name;
    if (next) log_events::next_system(from, to);
    else log_events::previous_system(from, to);
    // Back from the new system returns to the system left on the Main Menu.
    std::uint64_t p = pos;
    if (app.wheel)
        if (const auto found = find_wheel_entry(from, app.wheel->items)) p = *found;
    // Replaces the whole stack, so stepping through several systems never piles them up: one Back
    // leads to the Main Menu.
    app.system_stack = {{std::string(kMainMenu), p}};
    enter_system(app, to);
    // Entering records the index being left on the stack's top entry; here
    // that entry is the Main Menu, whose position is the system's.
    if (!app.system_stack.empty()) app.system_stack.front().wheel_index = p;
}

// Starts the wheel turning, or jumps by letter while the favourites key is held. The jump returns
// early, so it sets no hold and takes no snapshot.
void wheel_key_pressed(App& app, float direction) {
    if (app.fav_key_held && in_a_system(app) && !app.letter_picker_open && !app.vkb_open) {
        // Tells key_released that the hold was used, so letting go doesn't open the letter picker
        // as well.
        app.letter_jump_done = true;
        jump_to_next_letter(app, direction > 0);
        click(app);
        return;
    }
    // Captured before set_hold moves the wheel, so the picture still shows the old selection.
    // While snapshot_taken stays set, further presses don't capture again.
    if (app.engine_ready && !app.intro_playing && !app.snapshot_taken) {
        if (app.renderer) app.renderer->capture_snapshot();
        app.snapshot_taken = true;
        log_events::keyboard_snapshot_captured();
    }
    if (app.wheel) app.wheel->set_hold(direction);
    app.pointer_anim_t = 0.001f;
    app.wheel_idle_secs = 0.0f;
    app.wheel_alpha = 1.0f;
    click(app);
    log_events::keyboard_nav(app.pointer_anim_t, app.wheel_alpha);
}

// Volume keys work everywhere on the wheel, the filter letters only inside a system.
void character_key(App& app, const std::string& text) {
    if (text == "+" || text == "=" || text == "-") {
        // Steps of 0.1, held between 0 and 1: 0.95 goes up to 1.0 and 0.05 down to 0.0. "=" counts
        // as up, so "+" needs no Shift on layouts that share the key.
        app.sound_volume = text == "-" ? std::max(app.sound_volume - 0.1f, 0.0f)
                                       : std::min(app.sound_volume + 0.1f, 1.0f);
        if (app.audio) {
            app.audio->master_volume = std::clamp(app.sound_volume, 0.0f, 1.0f);
            app.audio->apply_music_volume();
        }
        save_velmora_settings(app);
        return;
    }
    // Size is in bytes, so an accented letter in UTF-8 is turned away here along with longer text.
    if (text.size() != 1 || !in_a_system(app)) return;
    auto& f = app.wheel_filter;
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold. It makes "F" and "f" the same key.
    switch (std::tolower(static_cast<unsigned char>(text[0]))) {
        case 'f':
            f.only_favorites = !f.only_favorites;
            log_events::filter_favourites(f.only_favorites);
            break;
        case 'c':
            f.hide_clones = !f.hide_clones;
            log_events::filter_clones(f.hide_clones);
            break;
        case 'a':
            f.hide_adult = !f.hide_adult;
            log_events::filter_adult(f.hide_adult);
            break;
        // Returns before the reload, so only a changed filter rebuilds the wheel.
        default: return;
    }
    reload_wheel_with_filter(app);
}

// Tries the wheel keys first, then select and back, then typed characters, then the profile's
// remaining bindings. A key bound to several of these acts for the earliest one that returns.
void wheel_level(App& app, const KeyEvent& event, std::optional<std::uint8_t> code) {
    const auto& k = app.profile_keys;
    const auto names = wheel_names(app);
    if (auto dir = key_event_matches_pair(event, names.prev, names.next)) return wheel_key_pressed(app, *dir);
    if (auto nav = classify_nav_key(event, names.prev, names.next, k.key_start, k.key_exit)) {
        switch (nav->kind) {
            case NavKind::WheelSelect:
                // accept_select_press can refuse the press, and the key is used up either way; its
                // release reports the same code to select_key_released.
                if (accept_select_press(app, code)) handle_nav_event(app, *nav);
                return;
            case NavKind::WheelBack:
            case NavKind::ToggleFullscreen: handle_nav_event(app, *nav); return;
            default: break;
        }
    }
    // A key name may be a character too: the keys below are tried after it.
    if (const std::string text = typed(event); !text.empty()) character_key(app, text);

    if (in_a_system(app)) {
        if (matches_in_keyboard(k.key_left, event)) return switch_system(app, false);
        if (matches_in_keyboard(k.key_right, event)) return switch_system(app, true);
    }
    if (matches_in_keyboard(k.key_fav, event)) {
        if (in_a_system(app) && !app.letter_picker_open && !app.system_picker_open && !app.vkb_open) {
            // Nothing opens yet: the release decides between the letter picker and a jump already
            // made.
            app.fav_key_held = true;
            app.letter_jump_done = false;
        }
        return;
    }
    if (in_a_system(app) && !app.letter_picker_open && !app.system_picker_open && !app.vkb_open &&
        !app.sidebar_open) {
        if (matches_in_keyboard(k.key_pinball_prev_letter, event)) {
            log_events::pinball_prev_letter();
            jump_to_next_letter(app, false);
        } else if (matches_in_keyboard(k.key_pinball_next_letter, event)) {
            log_events::pinball_next_letter();
            jump_to_next_letter(app, true);
        }
    }
}

// F1 flips the debug overlay while the log sentinel exists; false when it
// is an ordinary key.
bool debug_key(App& app, const KeyEvent& event) {
    // Without the sentinel F1 falls through to the layers and the wheel, where it may be bound
    // like any other key.
    if (!is_named_in_keyboard(event, NamedKey::F1) || !logging::sentinel_present(app.base_dir)) return false;
    if (app.renderer) app.renderer->debug_overlay_visible = !app.renderer->debug_overlay_visible;
    if (app.wheel) {
        // Variants 0 to 3 have a name to log; any other value is logged as no variant.
        if (app.last_entrance_variant < 4) log_events::f1_variant(vlm_renderer::wheel_entry_name(app.last_entrance_variant));
        else log_events::f1_no_variant();
    }
    return true;
}

// A fresh press that no layer before the releases took.
void fresh_press(App& app, const KeyEvent& event, std::optional<std::uint8_t> code) {
    const auto& k = app.profile_keys;
    if (debug_key(app, event)) return;
    if (app.exit_confirm_open) return layers::exit_confirm_key(app, event);
    if (matches_in_keyboard(k.key_select, event) && !app.vkb_open) return layers::toggle_sidebar(app);
    if (app.system_picker_open) return layers::system_picker_key(app, event);
    if (app.letter_picker_open) return layers::letter_picker_key(app, event);
    // Tested before the sidebar's Escape: with both open, the first press closes the keyboard and
    // the next one the sidebar.
    if (app.vkb_open && is_named_in_keyboard(event, NamedKey::Escape)) return layers::close_keyboard(app);
    if (app.sidebar_open && is_named_in_keyboard(event, NamedKey::Escape)) return layers::close_sidebar(app);
    if (app.vkb_open) return layers::keyboard_key(app, event);
    if (app.sidebar_open) {
        // An open sidebar swallows keys it doesn't use, so the wheel behind it can't move.
        if (!layers::sidebar_key(app, event)) log_events::key_blocked_by_sidebar(event);
        return;
    }
    log_events::key_input(event, k.key_up, k.key_down, k.key_start, k.key_exit);
    wheel_level(app, event, code);
}

}  // namespace

// Returns true only once the desktop program is running, and asks this one to exit only then. A
// locator in the services takes the place of the system's.
bool start_desktop_program(App& app) {
    const auto& locator = app.services.executable ? *app.services.executable
                                                  : vlm::platform::system_executable_locator();
    auto exe = locator.executable_path();
    std::optional<std::filesystem::path> path = exe ? desktop_exe_path(*exe) : std::nullopt;
    if (!path) {
        log_events::desktop_start_failed("", exe ? "la ruta del ejecutable no tiene carpeta"
                                                 : exe.error().chain());
        return false;
    }
    log_events::launching_desktop(path->string());
    vlm::ProcessOptions options;
    options.argv = {path->string()};
    auto child = vlm::Process::spawn(options);
    if (!child) {
        // The cabinet stays on its screen: leaving now would leave the
        // owner with nothing running.
        log_events::desktop_start_failed(path->string(), child.error().chain());
        return false;
    }
    // The child has to outlive this process, which is about to exit.
    child->detach();
    app.exit_requested = true;
    return true;
}

// Looks in the program's own folder: "/opt/a/b" gives "/opt/a/vlm_desktop". A bare name such as
// "b" or a root has no folder to look in and gives nothing.
std::optional<std::filesystem::path> desktop_exe_path(const std::filesystem::path& exe) {
    if (!exe.has_filename() || !exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
    return exe.parent_path() / "vlm_desktop";
}

// The checks run from the strongest state to the weakest, and each return keeps the key from
// everything after it. A fresh press is one that isn't a repeat.
void handle_keyboard(App& app, const KeyEvent& event, std::optional<std::uint8_t> code) {
    const bool fresh = event.pressed && !event.repeat;
    // What the key leads to is at rest only on a frame after it.
    app.rest_reported = false;
    // Every key acts on the whole list of a system still being read.
    if (event.pressed) complete_wheel_list(app, true);
    if (app.game_running) return;
    // The intro is let through a lock, so it can still be skipped.
    if (app.input_locked && !app.intro_playing) return;
    // Every key is someone at the cabinet: the idle time starts over.
    const bool attract_ran = app.burst_running || app.attract_nav_active;
    // attract_ran is read above this call, so the test below sees whether a run was on before the
    // key counted as input.
    note_user_input(app);
    if (attract_ran && fresh) {
        // The key that ends a run only ends it: neither it nor its
        // repeats act on what the run left on the screen.
        stop_wheel(app);
        app.attract_stop_key = event.physical;
        return;
    }
    // Compared by physical key. Repeats of the key that ended the run are dropped; its release or
    // a new press clears the mark and goes on as usual.
    if (app.attract_stop_key && event.physical == *app.attract_stop_key) {
        if (event.pressed && event.repeat) return;
        app.attract_stop_key.reset();
    }
    if (app.intro_playing && fresh && !is_modifier_or_lock(event)) {
        app.intro_skip_requested = true;
        return;
    }
    if (app.no_systems) {
        // Only fresh presses act here; a held start key starts the desktop
        // program once.
        if (fresh) no_systems_key(app, event);
        return;
    }
    if (event.pressed && event.repeat) return auto_repeat(app, event);
    // Only fresh presses go to the about and settings pages. Releases pass on to key_released, so
    // a key held while a page opens still ends its hold.
    if (app.about_open && fresh) return layers::about_key(app, event);
    if (app.settings_open && fresh) return layers::settings_key(app, event);
    if (!event.pressed) return key_released(app, event, code);
    fresh_press(app, event, code);
}

void handle_sdl_key(App& app, const SDL_KeyboardEvent& key, std::optional<std::string> text) {
    handle_keyboard(app, key_event_from_sdl(key, std::move(text)), physical_code_of(key));
}

}  // namespace vlm_vizodu
