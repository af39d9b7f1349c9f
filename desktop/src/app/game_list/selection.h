#pragma once
// Selecting and launching a game from the list, through the application's
// own routines.
#include <cstdint>

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::ui {

// Selects `game_id` now, or keeps it in `pending_select` while the editor
// is open on another game.
void select_game(app::DesktopApp& app, std::int64_t game_id);
// Launches the selected game.
void launch_game(app::DesktopApp& app);

}  // namespace vlm_desktop::ui
