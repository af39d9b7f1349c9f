#pragma once
// The collection services the panels call: the current system's list and
// view keys, its media views, the cross-system views, selection and the
// editor's saves. Until their own code joins the application they are the
// stand-ins below (namespace `standin`); the panels reach them only
// through `svc`, so the switch is this one alias.
#include <cstdint>
#include <string>

#include "desktop/src/app/desktop_app.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

namespace standin {

// The per-system list again with the current filter: the view's rows
// queried at once. The views over every system keep their rows.
void reload_game_list(app::DesktopApp& app);
// Through the frame's view-state writer when there is one.
void save_view_state(app::DesktopApp& app);
// The current system's media views: the defaults (every view offered).
app::SystemMediaConfig load_media_config(app::DesktopApp& app);
// Recent plays and favourites of every system: empty until their readers
// join, so the views show no game.
void load_play_history(app::DesktopApp& app);
void load_global_favorites(app::DesktopApp& app);
// Selects entry `index` of the cross-system rows: nothing to select yet.
void global_view_select(app::DesktopApp& app, std::size_t index);
// The list's way to select: parked in `pending_select` while the editor
// holds changes (unless it is the selected game), else selected at once.
void select_game(app::DesktopApp& app, std::int64_t game_id);
// The editor's saves: the edit form into the selected game, or into every
// game of the multi-selection (a failing game does not stop the others;
// the first failure is answered).
vlm::Status save_game_edits(app::DesktopApp& app);
vlm::Status save_multi_edit(app::DesktopApp& app);
// A scrape job runs.
bool scrape_running(const app::DesktopApp& app);
// Lists the system databases for the repair window: nothing to list yet.
void spawn_database_scan(app::DesktopApp& app);

}  // namespace standin

namespace svc = standin;

}  // namespace vlm_desktop::ui
