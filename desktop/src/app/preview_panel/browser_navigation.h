#pragma once
// Moving about the systems browser as plain values: the listed systems,
// the cursor, pages and scrolling by rows, the keys' targets, Shift
// ranges, type-ahead, the menus' places and the icon file of a system.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/db/system_scan.h"
#include "desktop/src/app/preview_panel/systems_browser.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

// The systems of the display list in display order, headers skipped.
std::vector<std::size_t> listed_systems(const std::vector<DisplayEntry>& entries);
// The display position of the row of `system`; none when it is not listed.
std::optional<std::size_t> display_position(const std::vector<DisplayEntry>& entries, std::size_t system);
// The position of the selected system among `rows`; 0 when nothing is
// selected or it is not listed.
std::size_t browser_cursor(const std::vector<std::size_t>& rows, std::optional<std::size_t> selected);

// Whole rows that fit in a list `height` high; a page is that, or 1.
std::size_t browser_whole_rows(float height);
std::size_t browser_page(float height);

// The offset that shows display row `row` with a page of `page` rows.
float scroll_row_into_view(float scroll, std::size_t row, std::size_t page);
// The offset kept within 0 .. (entries - visible) rows.
float clamp_browser_scroll(float scroll, std::size_t entries, std::size_t visible);

// The plain move keys pressed this frame.
struct BrowserMoveKeys {
    bool up = false, down = false, page_up = false, page_down = false, home = false, end = false;
};
// The cursor's new place among `count` rows; the later key in the order
// above wins. None when no key was pressed or there are no rows.
std::optional<std::size_t> browser_move_target(std::size_t cursor, std::size_t count, std::size_t page,
                                               const BrowserMoveKeys& keys);
// The same keys with Shift (no up and down): the end of a range.
std::optional<std::size_t> browser_range_target(std::size_t cursor, std::size_t count, std::size_t page,
                                                const BrowserMoveKeys& keys);

// The systems a Shift range adds: every listed system whose index lies
// between the selected one (0 when none) and `target`, both included,
// whatever their display order, and the selected system.
std::set<std::size_t> shift_range(const std::vector<std::size_t>& rows, std::optional<std::size_t> selected,
                                  std::size_t target);

// ---- Type-ahead.

inline constexpr std::chrono::milliseconds kTypeAheadPause{800};

// The character typed this frame: the first character of each text event,
// control characters (below 32, 127 to 159) left out; the last one counts.
std::optional<std::string> typed_character(const std::vector<std::string>& texts);

// One frame of typing on the prefix `text` last typed at `time`: true
// when the prefix should be looked up again. A pause of more than 800 ms
// starts a new prefix; Backspace takes its last character off.
bool type_ahead_step(std::string& text, std::optional<std::chrono::steady_clock::time_point>& time,
                     const std::optional<std::string>& typed, bool backspace,
                     std::chrono::steady_clock::time_point now);
// The first of `rows` whose system name, lower-cased, starts with the
// lower-cased prefix; its position in `rows`.
std::optional<std::size_t> find_type_ahead_match(std::string_view prefix, const std::vector<db::SystemListEntry>& systems,
                                                 const std::vector<std::size_t>& rows);

// ---- Menus.

// The menu's corner: `at` moved left and up so that a `width` x `height`
// menu ends at least 4 points inside the screen.
Point menu_origin_inside(Point at, float width, float height, const ScreenRect& screen);
// The single-system menu's width from its longest label, `m_advance` the
// width of "M" at 12.5 points; within 180 .. 300.
float system_menu_width(const UiTexts& texts, float m_advance);

// ---- Icons.

// "<base>/RocketLauncherUI/Media/Icons/<name>.png" with each step in the
// letter case found on disk; the base is the folder holding `rl_path`
// (relative to the executable's folder), or the executable's folder.
std::filesystem::path system_icon_path(std::string_view rl_path, const std::optional<std::filesystem::path>& exe_folder,
                                       std::string_view name);

}  // namespace vlm_desktop::ui
