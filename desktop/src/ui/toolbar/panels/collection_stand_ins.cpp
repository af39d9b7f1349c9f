/*
 * Selects a row of the cross-system view and writes the edit form to the database.
 */
#include "desktop/src/ui/toolbar/panels/collection_services.h"

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::ui::standin {

void global_view_select(app::DesktopApp& app, std::size_t index) {
    // An index past the rows leaves the selection as it was.
    if (index < app.global_rows.size()) app.global_selected_index = index;
}

vlm::Status save_game_edits(app::DesktopApp& app) {
    // Without an open database or a selected game nothing is written and a default Status is
    // returned.
    if (!app.db || !app.selected_game) return {};
    return db::update_game(*app.db, *app.selected_game, app.edit_form);
}

}  // namespace vlm_desktop::ui::standin
