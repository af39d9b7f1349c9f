#pragma once
// The collection services the panels call: the current system's list and
// view keys, its media views, the cross-system views, selection and the
// editor's saves. The panels reach them only through `svc`.
#include <cstdint>
#include <string>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/game/launch.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

namespace svc {

using app::global_view_select;
using app::load_global_favorites;
using app::load_media_config;
using app::load_play_history;
using app::reload_game_list;
using app::reload_game_list_in_background;
using app::reload_game_list_then;
using app::save_multi_edit;
using app::save_game_edits;
using app::save_view_state;

// A metadata scrape of the collection or the import-and-scrape batch runs.
inline bool scrape_running(const app::DesktopApp& app) { return app.scrape_running || app.scrape.scrape_running; }

}  // namespace svc

}  // namespace vlm_desktop::ui
