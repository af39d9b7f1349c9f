// Small stand-ins for the work that follows a wheel change and is built
// elsewhere: the theme after navigation, game launch and the system's
// Settings.ini.
// Each keeps the interface navigation calls, so the real one replaces it.
#include "common/log.h"
#include "vizodu/src/main/navigation.h"

namespace vlm_vizodu {

void after_navigation(App& app) {
    app.navigated_index = app.wheel ? std::optional<std::uint64_t>(app.wheel->selected) : std::nullopt;
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    if (app.wheel) prefetch_wheel(app, app.wheel->selected, app.wheel->moving);
    if (!item || !app.video) return;
    // The preview follows the selection: a system's video on the Main Menu,
    // else the game's (its parent's for a clone without one).
    const std::string key = item->rom.empty() ? item->name : item->rom;
    if (app.main_menu_context())
        app.video->set_game("Main Menu", key, item->name, "");
    else
        app.video->set_game(app.current_system, key, item->name, item->is_clone ? item->clone_of : "");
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
