// Small stand-ins for the work that follows a wheel change and is built
// elsewhere: the theme after navigation, game launch and the system's
// Settings.ini.
// Each keeps the interface navigation calls, so the real one replaces it.
#include "common/log.h"
#include "vizodu/src/main/backglass.h"
#include "vizodu/src/main/navigation.h"

namespace vlm_vizodu {

void start_transition(App& app) {
    if (!app.engine_ready || app.intro_playing || !app.transitions_enabled) return;
    constexpr float kDuration = 1.1f;
    constexpr std::uint8_t kGrace = 0;
    const std::uint64_t frame = app.renderer ? app.renderer->frame_count : 0;
    const bool crt = app.renderer && app.renderer->crt.crt_active;
    const bool kept = app.snapshot_precaptured;
    vlm::log::info(kLogTarget,
                   kept ? "[start_transition] iniciando — usando snapshot pre-capturado"
                        : "[start_transition] iniciando — capturando snapshot ahora",
                   {{"frame_at_snapshot", frame}, {"grace_frames", kGrace}, {"crt_active", crt},
                    {"transition_index", app.transition_count}, {"duration", kDuration}});
    if (kept) app.snapshot_precaptured = false;
    else if (app.renderer) app.renderer->capture_snapshot();
    const auto previous = app.transition ? app.transition->kind : vlm_renderer::TransitionKind::ZoomFade;
    auto t = vlm_renderer::Transition::random(app.transition_count, previous, kDuration, kGrace);
    vlm::log::info(kLogTarget, "[start_transition] kind seleccionado (random)",
                   {{"kind", vlm_renderer::transition_kind_name(static_cast<std::uint32_t>(t.kind))},
                    {"grace_frames", kGrace}});
    app.frame_stats.transition_kind = static_cast<std::uint32_t>(t.kind);
    app.frame_stats.transition_progress = 0.0f;
    ++app.transition_count;
    app.transition = t;
}

void release_theme_textures(App& app) {
    // The theme runtime's own textures go with it; the artwork slots are
    // the frame's.
    for (auto& slot : app.artwork_slots) {
        if (slot.texture && app.renderer) app.renderer->free_texture(*slot.texture);
        slot = {};
    }
}

namespace {

// The theme step of a navigation with the video mode on: the game's
// video fills the screen over an empty theme, and a change of game blends
// over from the old screen.
void video_mode_theme(App& app, const std::string& game) {
    if (app.theme_game != game) {
        if (!app.config.cabinet_virtual_pinball && app.engine_ready && !app.intro_playing &&
            !app.snapshot_precaptured) {
            if (app.renderer) app.renderer->capture_snapshot();
            app.snapshot_precaptured = true;
        }
        release_theme_textures(app);
        float w = float(app.window_size[0]), h = float(app.window_size[1]);
        if (app.renderer) {
            auto [sw, sh] = app.renderer->surface_size();
            w = float(sw);
            h = float(sh);
        }
        // An empty theme that takes over the SWF players of the old one.
        ThemeManager empty(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        if (app.theme) {
            auto players = app.theme->take_swf_players();
            if (players.background || players.artwork_count() > 0) empty.install_swf_players(std::move(players));
        }
        app.theme.emplace(std::move(empty));
        app.theme_game = game;
        app.theme_reused = true;
        if (app.config.cabinet_virtual_pinball) {
            app.transition.reset();
            app.snapshot_precaptured = false;
        } else {
            start_transition(app);
        }
        return;
    }
    app.theme_reused = true;
}

}  // namespace

void after_navigation(App& app) {
    app.navigated_index = app.wheel ? std::optional<std::uint64_t>(app.wheel->selected) : std::nullopt;
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    if (app.wheel) prefetch_wheel(app, app.wheel->selected, app.wheel->moving);
    app.wheel_fade_t = 0.0f;
    app.wheel_alpha = 1.0f;
    const std::string game = item ? (item->rom.empty() ? item->name : item->rom) : std::string();
    // The theme: the video mode's empty theme, none on a virtual-pinball
    // cabinet; the game's own theme comes with the theme runtime.
    if (app.video_mode) video_mode_theme(app, game);
    else if (app.config.cabinet_virtual_pinball) app.video_fullscreen_fallback = true;
    if (!item) return;
    // The preview follows the selection: a system's video on the Main Menu,
    // else the game's (its parent's for a clone without one).
    if (app.video) {
        if (app.main_menu_context())
            app.video->set_game("Main Menu", game, item->name, "");
        else
            app.video->set_game(app.current_system, game, item->name, item->is_clone ? item->clone_of : "");
    }
    if (!game.empty()) update_backglass(app, game);
}

void launch_wheel_game(App& app, const std::string& system, const std::string& game, const std::string& rom,
                       const WheelItem& item) {
    vlm::log::warn(kLogTarget, "launch_wheel_game: el lanzamiento de juegos aún no está disponible",
                   {{"system", system}, {"game", game}, {"rom", rom}, {"id", item.id}});
    app.launch_error = "No se puede lanzar el juego: lanzamiento aún no disponible";
}

void load_theme_with_fallback(App&) {}
void load_system_settings_ini(App&) {}

}  // namespace vlm_vizodu
