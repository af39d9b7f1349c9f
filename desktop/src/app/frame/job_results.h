#pragma once
// Frame steps that take the answers of background work without waiting:
// the search field's delayed reload, the file pickers, a finished import,
// and the game chosen in a view spanning every system (favourites of all
// systems, recent games, the all-systems search).
#include <chrono>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/scraping/scrape_step.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

// The list reloads once the search text has rested this long; until then
// the frame asks to be drawn again at this interval.
inline constexpr std::chrono::milliseconds kSearchDebounce{300};
inline constexpr ui::Millis kSearchRepaint{50};

void search_debounce(DesktopApp& app, ui::FrameGui& gui, Clock::time_point now);

// The Access and gamelist pickers open their import windows with the
// chosen file. A cancelled picker changes nothing.
void picker_results(DesktopApp& app);

// A finished import: the systems scanned again, its first database made
// current when it still exists, RocketLauncherUI written again and the
// scrape that may follow started. The selected system is always the one
// whose database is open.
void finished_import_step(DesktopApp& app, const ScrapeStepServices& scrape_services = {});

// Loads the game of one row of a view spanning every system: its detail
// from its own database (an existing file, opened read-only), its preview
// media (the video not restarted when it is the one playing) and its
// backglass.
void global_select(DesktopApp& app, const FavoriteEntry& row);
// The row waiting to be loaded, if any, taken once.
void global_selection_step(DesktopApp& app);

}  // namespace vlm_desktop::app
