#include "desktop/src/ui/toolbar/panels/collection_services.h"

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::ui::standin {

void reload_game_list(app::DesktopApp& app) {
    if (app.list_view == app::ListView::Recent || app.list_view == app::ListView::GlobalFavorites) return;
    if (!app.db) return;
    auto rows = db::get_game_list(*app.db, app.filter);
    if (!rows) {
        vlm::log::warn("vlm_desktop::ui::toolbar", fmt::format("[list] {}", rows.error().to_string()));
        app.game_list.clear();
        return;
    }
    app.game_list = std::move(*rows);
}

void save_view_state(app::DesktopApp& app) {
    if (app.services.save_view_state) app.services.save_view_state(app);
}

app::SystemMediaConfig load_media_config(app::DesktopApp&) { return {}; }

void load_play_history(app::DesktopApp& app) {
    app.global_rows.clear();
    app.global_selected_index.reset();
}

void load_global_favorites(app::DesktopApp& app) { app.global_rows.clear(); }

void global_view_select(app::DesktopApp& app, std::size_t index) {
    if (index < app.global_rows.size()) app.global_selected_index = index;
}

void select_game(app::DesktopApp& app, std::int64_t game_id) {
    if (app.select_guard && app.selected_game != game_id) {
        app.pending_select = game_id;
        return;
    }
    app::select_game_inner(app, game_id);
}

vlm::Status save_game_edits(app::DesktopApp& app) {
    if (!app.db || !app.selected_game) return {};
    return db::update_game(*app.db, *app.selected_game, app.edit_form);
}

vlm::Status save_multi_edit(app::DesktopApp& app) {
    if (!app.db) return {};
    std::optional<vlm::Error> first_failure;
    for (std::int64_t id : app.selected_ids) {
        if (auto done = db::apply_multi_edit_to_game(*app.db, id, app.edit_form); !done) {
            vlm::log::error("vlm_desktop::app",
                            fmt::format("[multi-edit] Error guardando juego {}: {}", id, done.error().to_string()));
            if (!first_failure) first_failure = done.error();
        }
    }
    if (first_failure) return std::unexpected(*first_failure);
    return {};
}

bool scrape_running(const app::DesktopApp& app) { return app.scrape_running; }

void spawn_database_scan(app::DesktopApp&) {}

}  // namespace vlm_desktop::ui::standin
