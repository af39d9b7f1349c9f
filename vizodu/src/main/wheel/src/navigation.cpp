#include "vizodu/src/main/wheel/navigation.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/display.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/shell/shell.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;

constexpr std::string_view kSeparator = " > ";

std::string format_keys(const std::set<std::uint8_t>& keys) {
    std::string out = "[";
    for (auto k : keys) {
        if (out.size() > 1) out += ", ";
        out += std::to_string(k);
    }
    return out + "]";
}

std::uint64_t elapsed_ms(const App& app, Clock::time_point now) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - app.created_at).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void pause_player(std::optional<VideoSelection>& selection) {
    if (selection && selection->player) selection->player->pause();
}
void resume_player(std::optional<VideoSelection>& selection) {
    if (selection && selection->player) selection->player->resume();
}

void move_wheel(App& app, bool forward) {
    app.press_generation = app.guard_generation;
    if (app.engine_ready && !app.intro_playing && !app.snapshot_taken) {
        if (app.renderer) app.renderer->capture_snapshot();
        app.snapshot_taken = true;
        warn(kLogTarget, forward ? "[nav] snapshot capturado en WheelNext" : "[nav] snapshot capturado en WheelPrev");
    }
    if (app.wheel) forward ? app.wheel->step_forward() : app.wheel->step_backward();
    app.pointer_anim_t = 0.001f;
    app.wheel_idle_secs = 0.0f;
    app.wheel_alpha = 1.0f;
    stop_attract(app);
    warn(kLogTarget, forward ? "NAV_EVENT WheelNext" : "NAV_EVENT WheelPrev",
         {{"pointer_anim_t", app.pointer_anim_t}, {"wheel_alpha", app.wheel_alpha}});
    if (app.audio) app.audio->play_ui_sound(UiSound::WheelClick);
}

// The window itself is moved and sized as well: where no window manager
// acts on the full-screen request (a cabinet's bare X session), the flag
// alone left the window as it was while the picture was drawn for the
// whole display; there, leaving full screen gives the window back its
// place and size, which nothing else would.
void toggle_fullscreen(App& app) {
    if (!app.window) return;
    SDL_Window* w = app.window.get();
    bool full = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;  // either full-screen mode
    if (full) {
        SDL_SetWindowFullscreen(w, 0);
        if (vlm::platform::window_manager_running()) {
            // Leaving full screen gives a maximised window, which the
            // manager fits to the display, its frame included: a place
            // given back by hand was the inner window's, and each round
            // moved the window down by its title bar.
            SDL_MaximizeWindow(w);
        } else if (app.windowed_rect) {
            const auto [x, y, ww, wh] = *app.windowed_rect;
            SDL_SetWindowSize(w, ww, wh);
            SDL_SetWindowPosition(w, x, y);
        } else {
            // Started full screen: the configured size, centred on its display.
            const int display = std::max(SDL_GetWindowDisplayIndex(w), 0);
            const auto [ww, wh] = main_window_size(app.config, {app.config.vlm_width, app.config.vlm_height}, false);
            SDL_SetWindowSize(w, ww, wh);
            SDL_SetWindowPosition(w, static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                                  static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)));
        }
    } else {
        std::array<int, 4> rect{};
        SDL_GetWindowPosition(w, &rect[0], &rect[1]);
        SDL_GetWindowSize(w, &rect[2], &rect[3]);
        app.windowed_rect = rect;
        if (SDL_Rect bounds{}; SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w), 0), &bounds) == 0 &&
                               bounds.w > 0 && bounds.h > 0) {
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    app.fullscreen = !full;
}

}  // namespace

// ---- launch guard

const std::vector<GuardKey>& guard_key_table() {
    static const std::vector<GuardKey> table = [] {
        std::vector<GuardKey> t = {{13, SDL_SCANCODE_RETURN}, {32, SDL_SCANCODE_SPACE}, {38, SDL_SCANCODE_UP},
                                   {40, SDL_SCANCODE_DOWN},   {37, SDL_SCANCODE_LEFT},  {39, SDL_SCANCODE_RIGHT}};
        for (int i = 0; i < 12; ++i)
            t.push_back({static_cast<std::uint8_t>(112 + i), static_cast<std::uint8_t>(SDL_SCANCODE_F1 + i)});
        for (int i = 0; i < 26; ++i)
            t.push_back({static_cast<std::uint8_t>('A' + i), static_cast<std::uint8_t>(SDL_SCANCODE_A + i)});
        t.push_back({'0', SDL_SCANCODE_0});
        for (int i = 1; i <= 9; ++i)
            t.push_back({static_cast<std::uint8_t>('0' + i), static_cast<std::uint8_t>(SDL_SCANCODE_1 + i - 1)});
        return t;
    }();
    return table;
}

std::set<std::uint8_t> collect_held_keys(vlm::platform::KeyState& keys) {
    std::vector<SDL_Scancode> scans;
    for (const auto& k : guard_key_table()) scans.push_back(static_cast<SDL_Scancode>(k.code));
    std::set<std::uint8_t> held;
    for (SDL_Scancode scan : keys.held_among(scans)) held.insert(static_cast<std::uint8_t>(scan));
    if (!held.empty())
        warn(kLogTarget, "[launch-guard] teclas presionadas — serán ignoradas hasta soltarse",
             {{"keys", format_keys(held)}});
    return held;
}

bool key_is_physically_down(vlm::platform::KeyState& keys, std::uint8_t code) {
    for (const auto& k : guard_key_table())
        if (k.code == code) return keys.is_down(static_cast<SDL_Scancode>(code)).value_or(true);
    return true;
}

vlm::platform::KeyState& key_state_of(App& app) {
    if (!app.services.key_state) app.services.key_state = vlm::platform::make_x11_key_state();
    return *app.services.key_state;
}

std::set<std::uint8_t> collect_held_keys(App& app) { return collect_held_keys(key_state_of(app)); }
bool key_is_physically_down(App& app, std::uint8_t code) { return key_is_physically_down(key_state_of(app), code); }

bool release_queued(std::uint8_t code) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    // The queue holds what came after the press being handled: a release
    // of its key there ends a press that was made.
    std::array<SDL_Event, 128> waiting{};
    const int n = SDL_PeepEvents(waiting.data(), static_cast<int>(waiting.size()), SDL_PEEKEVENT, SDL_KEYUP, SDL_KEYUP);
    for (int i = 0; i < n; ++i)
        if (waiting[static_cast<std::size_t>(i)].key.keysym.scancode == code) return true;
    return false;
}

void arm_launch_guard(App& app) {
    ++app.guard_generation;
    app.keys_held_at_start = collect_held_keys(app);
}

bool accept_select_press(App& app, std::optional<std::uint8_t> code) {
    if (code) {
        if (app.keys_held_at_start.contains(*code)) {
            log_events::guard_held_at_start(*code, app.guard_generation);
            return false;
        }
        // A quick tap is already over when a slow frame reads its press:
        // its release, queued behind it, tells it from a press never made.
        if (!release_queued(*code) && !key_is_physically_down(app, *code)) {
            log_events::guard_spurious(*code, app.guard_generation);
            return false;
        }
    }
    app.press_generation = app.guard_generation;
    log_events::guard_press_generation(app.press_generation, app.guard_generation);
    return true;
}

void select_key_released(App& app, std::uint8_t code) {
    if (app.keys_held_at_start.erase(code)) log_events::guard_released(code);
}

void drop_released_held_keys(App& app) {
    auto& keys = key_state_of(app);
    for (auto it = app.keys_held_at_start.begin(); it != app.keys_held_at_start.end();) {
        // Only a key the key map reports up leaves: without an answer the
        // release has not been seen.
        if (keys.is_down(static_cast<SDL_Scancode>(*it)) == false) {
            log_events::guard_released(*it);
            it = app.keys_held_at_start.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<std::uint8_t> physical_code_of(const SDL_KeyboardEvent& key) {
    auto scan = key.keysym.scancode;
    if (scan == SDL_SCANCODE_UNKNOWN || scan < 0 || scan > 255) return std::nullopt;
    return static_cast<std::uint8_t>(scan);
}

// ---- navigation events

void handle_nav_event(App& app, NavEvent event) { handle_nav_event_at(app, event, Clock::now()); }

void handle_nav_event_at(App& app, NavEvent event, Clock::time_point now) {
    if (app.game_running) return;
    app.launch_error.reset();
    app.write_failure_notice.reset();
    const std::uint64_t ms = elapsed_ms(app, now);
    switch (event.kind) {
        case NavKind::WheelNext: move_wheel(app, true); break;
        case NavKind::WheelPrev: move_wheel(app, false); break;
        case NavKind::WheelSelect:
            warn(kLogTarget, "[launch-guard] WheelSelect recibido",
                 {{"press_generation", app.press_generation}, {"guard_generation", app.guard_generation},
                  {"elapsed_ms", ms}});
            warn(kLogTarget, "[launch-guard] WheelSelect PERMITIDO", {{"global_search_mode", app.global_search_mode}});
            if (app.audio) app.audio->play_ui_sound(UiSound::Select);
            on_select(app);
            break;
        case NavKind::WheelBack:
            if (ms < 500) {
                debug(kLogTarget, "WheelBack ignorado — startup grace activo", {{"elapsed_ms", ms}});
                break;
            }
            if (app.audio) app.audio->play_ui_sound(UiSound::Back);
            on_back(app);
            break;
        case NavKind::ToggleFullscreen: toggle_fullscreen(app); break;
        // The event handler passes no other event.
        case NavKind::SelectRelease:
        case NavKind::NavPress:
        case NavKind::NavRelease:
        case NavKind::NavLeft:
        case NavKind::NavRight: break;
    }
}

// ---- select, back and the exit confirmation

std::string game_name_of(const WheelItem& item) {
    if (item.gemus.empty()) return item.name;
    const std::string prefix = item.gemus + std::string(kSeparator);
    if (!item.name.starts_with(prefix)) return item.name;
    return item.name.substr(prefix.size());
}

void on_select(App& app) {
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    if (!item) {
        warn(kLogTarget, "on_select: wheel sin juego seleccionado");
        return;
    }
    // A copy: entering a system replaces the wheel.
    const WheelItem selected = *item;
    const std::string rom = selected.rom.empty() ? selected.name : selected.rom;
    debug(kLogTarget, "on_select CALLED",
          {{"global_search_mode", app.global_search_mode}, {"selected_name", selected.name},
           {"selected_gemus", selected.gemus}, {"current_system", app.current_system}});

    if (app.global_search_mode && !selected.gemus.empty()) {
        // Only the entry's own "<system> > " prefix goes: the game's name
        // may hold the separator too.
        const std::string game = game_name_of(selected);
        debug(kLogTarget, "Global search: lanzando juego directamente",
              {{"system", selected.gemus}, {"game", game}, {"rom", rom}});
        launch_wheel_game(app, selected.gemus, game, rom, selected);
        return;
    }
    // Only the wheel of systems opens systems: a game that happens to be
    // named like a system is a game.
    if (app.current_system == kMainMenu && app.is_known_system(selected.name)) {
        app.saved_wheel_context.reset();
        enter_system(app, selected.name);
        return;
    }
    app.saved_wheel_context.reset();
    launch_wheel_game(app, app.current_system, selected.name, rom, selected);
}

void on_back(App& app) {
    // In Simple mode a list opened from the system's wheel (favourites,
    // recent games, a search) is left for that wheel first, as in multiple
    // mode: asking to leave there kept the owner in the list.
    if (app.mode_single && !app.saved_wheel_context) {
        info(kLogTarget, "on_back en modo Simple → diálogo de confirmación");
        open_exit_confirmation(app);
        return;
    }
    arm_launch_guard(app);
    app.letter_jump_done = false;
    app.game_meta_key.reset();
    auto saved = std::move(app.saved_wheel_context);
    app.saved_wheel_context.reset();

    if (saved) {
        info(kLogTarget, "Restaurando estado pre-búsqueda", {{"system", saved->system}, {"idx", saved->wheel_index}});
        app.notice_too_short = false;
        app.global_search_mode = false;
        app.prefixed_names = false;
        app.notice_no_results = false;
        app.notice_searching = false;
        app.vkb_query.clear();
        app.wheel_filter = saved->filter;
        switch_to_system(app, saved->system, saved->wheel_index);
        return;
    }
    if (app.system_stack.size() >= 2) {
        app.system_stack.pop_back();
        const auto back = app.system_stack.back();
        info(kLogTarget, "Volviendo al sistema anterior", {{"system", back.name}, {"idx", back.wheel_index}});
        app.wheel_filter = WheelFilter{};
        app.global_search_mode = false;
        app.prefixed_names = false;
        switch_to_system(app, back.name, back.wheel_index);
        return;
    }
    info(kLogTarget, "Escape en Main Menu → diálogo de confirmación");
    open_exit_confirmation(app);
}

void open_exit_confirmation(App& app) {
    app.exit_confirm_open = true;
    app.exit_choice = 1;  // No highlighted
    if (app.wheel) app.wheel->halt();
    pause_player(app.video);
    pause_player(app.backglass_video);
}

void resume_media(App& app) {
    if (app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
        app.sidebar_open || app.exit_confirm_open)
        return;
    resume_player(app.video);
    resume_player(app.backglass_video);
}

bool is_top_level(const App& app) {
    if (app.current_system == kMainMenu) return true;
    return !app.is_known_system(app.current_system);
}

}  // namespace vlm_vizodu
