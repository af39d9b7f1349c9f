/*
 * Selects a game at once, or keeps its id in pending_select while the details of another one are
 * being edited.
 */
#include "desktop/src/ui/game_list/selection.h"

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::ui {

void select_game(app::DesktopApp& app, std::int64_t game_id) {
    // Choosing the game already selected goes through even during an edit.
    if (app.detail_editing && app.selected_game != game_id) {
        app.pending_select = game_id;
        return;
    }
    app::select_game_inner(app, game_id);
}

void launch_game(app::DesktopApp& app) {
    if (!app.selected_game) return;
    vlm::log::warn("vlm_desktop::ui::game_list",
                   fmt::format("[launch] juego {}: el lanzamiento aún no está disponible", *app.selected_game));
}

}  // namespace vlm_desktop::ui
