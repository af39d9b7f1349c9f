#pragma once
// The game list's three-column text list: its geometry, scroll rules,
// names and colours apart from the toolkit, the keyboard and click rules
// on the application state, and the view that draws it each frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/frame_input.h"

namespace vlm_desktop::ui {

inline constexpr float kTextListRowMin = 18;
inline constexpr std::size_t kTextListColumns = 3;
// The wheel delta of one notch, in points.
inline constexpr float kWheelNotch = 50;

struct TextListGeometry {
    std::size_t rows = 1;  // rows per column
    float row_height = 0, column_width = 0;
};
TextListGeometry text_list_geometry(float width, float height);

// The first item shown after a keyboard move to `target`: unchanged while
// the target is on screen, else the start of the target's column, never
// past count - 3r.
std::size_t keyboard_scroll(std::size_t top, std::size_t target, std::size_t rows, std::size_t count);
// The first item shown after a wheel delta `delta` (points; up is
// positive): one column per turn, never past the last column start that
// is a multiple of the rows.
std::size_t wheel_scroll(std::size_t top, float delta, std::size_t rows, std::size_t count);

// The name a row shows: with `show_rl_names` the first non-empty of the
// RocketLauncher name, the file name and the name.
std::string_view display_name(const db::GameListRow& row, bool show_rl_names);
// `name` cut to fit a column of an area `area_width` wide: with
// n = floor((w / 3 - 18) / 7), a name longer than n characters becomes its
// first n - 1 characters and "…"; no cut when n <= 3.
std::string shortened_name(std::string_view name, float area_width);
// `text` when it holds at most `limit` characters, else its first
// `limit` - 1 characters and "…" (cut by characters, never inside one).
std::string cut_to_characters(std::string_view text, std::size_t limit);

struct TextItemLook {
    std::optional<Rgba> fill;  // none: the panel shows through
    Rgba icon, name;
};
// `audit_found`: the last audit's verdict for the game, when there is one.
TextItemLook text_item_look(const ThemePalette& palette, bool selected, bool list_focus, bool marked,
                            std::optional<bool> audit_found);

// The names of the five list keys from the configuration; a name that is
// no key falls back to ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Enter.
struct ListKeyNames {
    std::string up, down, left, right, start;
};
ListKeyNames list_key_names(const config::ControlKeys& keys);

// The list's keys for this frame (the caller checked that the list takes
// keys): Ctrl+A, the Shift range keys and the single keys, each taken
// from `input`. True when something changed (a repaint is due).
bool text_list_keys(app::DesktopApp& app, FrameInput& input, std::size_t rows);

// One click on item `index` of the list.
struct ItemClick {
    bool primary = false, secondary = false, double_click = false;
    bool ctrl = false, shift = false;  // Ctrl stands for the command key too
    Point at;                          // where the pointer was
};
// What a click leaves for after the item loop.
struct PendingListAction {
    std::optional<std::int64_t> select;
    bool launch = false;
};
void text_list_click(app::DesktopApp& app, std::size_t index, const ItemClick& click, PendingListAction& pending);
// After the items: the remembered plain click selects, the remembered
// double click launches (not while editing); nothing while a launch starts.
void text_list_finish(app::DesktopApp& app, const PendingListAction& pending);

// Draws one frame of the central game list: input guard, click-to-focus,
// then the text list (or nothing, for the views drawn elsewhere).
void game_list_view(app::DesktopApp& app, const UiTexts& texts);

}  // namespace vlm_desktop::ui
