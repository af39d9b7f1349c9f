#pragma once
// The game list's two lists that span every system: the all-systems search
// results and the all-systems favourites or recent view. Both are tables
// of Name, System and Category, one game per 18-point row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

inline constexpr float kAllSystemsRowHeight = 18;

// Column starts (from the area's left edge) and the character limits of
// the three columns in an area `width` wide.
struct AllSystemsColumns {
    float system_x = 0, category_x = 0;  // a and a + b
    std::size_t name_limit = 0, system_limit = 0, category_limit = 0;
};
AllSystemsColumns all_systems_columns(float width);
// `text` cut to `limit` characters ("…" last), only when the limit is above 3.
std::string all_systems_cell_text(std::string_view text, std::size_t limit);

// The rows an area `height` high shows: v full rows below the header, the
// scroll position clamped to count - v, and the rows drawn (one more than
// v, the last possibly cut).
struct AllSystemsRows {
    std::size_t full_rows = 0, top = 0, first = 0, end = 0;
};
AllSystemsRows all_systems_rows(float height, std::size_t count, std::size_t top);

// ".", "..", "..." after "Searching all systems" for the frame time in
// milliseconds: one more dot every 400 ms, three at most, then again.
std::string_view searching_dots(std::uint64_t frame_ms);

// The search results' keys for this frame (`full_rows` visible): arrows,
// PageUp/PageDown, Home/End select and scroll. True when something changed.
bool all_systems_search_keys(app::DesktopApp& app, FrameInput& input, std::size_t full_rows);
// The view's keys: up and down only.
bool all_systems_view_keys(app::DesktopApp& app, FrameInput& input, std::size_t full_rows);

// Draws the search results, or the progress line while the search runs.
void all_systems_search_screen(app::DesktopApp& app, const UiTexts& texts, ImVec2 min, ImVec2 max);
// Draws the favourites or recent view.
void all_systems_view_screen(app::DesktopApp& app, const UiTexts& texts, ImVec2 min, ImVec2 max);

}  // namespace vlm_desktop::ui
