/*
 * Lets list code in the ui namespace select and launch games by handing both calls to the app
 * layer.
 */
#include "desktop/src/app/game_list/selection.h"

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/game/launch.h"

namespace vlm_desktop::ui {

void select_game(app::DesktopApp& app, std::int64_t game_id) { app::select_game(app, game_id); }

void launch_game(app::DesktopApp& app) { app::launch_game(app); }

}  // namespace vlm_desktop::ui
