#pragma once
// The game list's search row: the search field with its suggestions, the
// "All systems" and "Fuzzy" check boxes, "× Clear filter", the hints, the
// "+" new-game button and the count badge. The steps on the application
// state are apart from the drawing so they are tested without a window;
// `search_row` draws the row each frame.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

inline constexpr std::size_t kMaxSuggestions = 8;
inline constexpr std::size_t kMaxPublisherSuggestions = 3;
inline constexpr std::size_t kMaxGenreSuggestions = 3;


// The steps after the search field's text changed: suggestions, the
// too-short hint, then the all-systems search, the delayed fuzzy reload or
// a reload through the list job. A text cut down to one or two characters
// puts the unfiltered list back (as an empty text does) and shows the hint.
void search_text_changed(app::DesktopApp& app, app::Clock::time_point now);
// Once a frame: the suggestions job's answer, when it is in (waiting up to
// `wait` for it), becomes the suggestions shown.
void poll_search_suggestions(app::DesktopApp& app, std::chrono::milliseconds wait = {});

// The check boxes' steps after their value changed.
void all_systems_toggled(app::DesktopApp& app);
void fuzzy_toggled(app::DesktopApp& app);

// "× Clear filter": every narrowing and the all-systems lists go, the list
// is read again; an edited game is left through the one guard first.
void clear_search_filter(app::DesktopApp& app);

// What the row shows: the check boxes unless a field filter (a detail
// link) narrows the list; "× Clear filter" while there is text or a field
// filter.
bool search_row_shows_check_boxes(const app::DesktopApp& app);
bool search_row_shows_clear(const app::DesktopApp& app);

// ---- The count badge.

struct GameCount {
    std::size_t shown = 0, total = 0;
};
// The numbers the badge shows for the screen on display.
GameCount game_count_numbers(const app::DesktopApp& app);
// While the all-systems search lists fewer games than match (each system
// lists at most kSearchHitsPerSystem), the line that says so.
std::optional<std::string> all_systems_cap_notice(const app::DesktopApp& app, const UiTexts& texts);
// "120 games", "3 / 120 games", "1 game".
std::string game_count_text(GameCount count, const UiTexts& texts);
// The badge's text is dark on a light accent: 299 r + 587 g + 114 b above
// 120999.
bool badge_wants_dark_text(Rgba accent);
struct BadgeLook {
    Rgba fill, top, outline, text;
};
BadgeLook game_count_badge_look(const ThemePalette& palette);

// ---- The "+" button.

// It reacts only with an open database and no modal window.
bool new_game_button_reacts(const app::DesktopApp& app);
// Opens the new-game dialog.
void open_new_game_dialog(app::DesktopApp& app);

// ---- Drawing.

// Draws the row at the layout cursor, full width. Returns the search
// field's rectangle (the suggestion pop-up goes under it).
ScreenRect search_row(app::DesktopApp& app, const UiTexts& texts);

}  // namespace vlm_desktop::ui
