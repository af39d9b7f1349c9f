#pragma once
// Waiting for the background write to games in a test, as the frame
// would find it ended.
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// Waits for the write and runs the frame's step after it.
inline void finish_games_write(DesktopApp& app) {
    if (!app.games_write) return;
    app.games_write->thread.join();
    poll_games_write(app);
}

}  // namespace vlm_desktop::app
