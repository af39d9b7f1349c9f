/*
 * Turns keys, wheel and clicks on the text list into changes of selection, marks and scroll
 * position, and works out how its cells are sized, named and coloured. Games run down the first
 * column, then the next, so a list index splits into a column and a row by the row count of
 * text_list_geometry. The scroll functions are plain arithmetic on that index; the key and click
 * handlers write to the shared app state. Plain clicks and double clicks only fill a
 * PendingListAction, which text_list_finish must apply after the last cell.
 */
#include "desktop/src/app/game_list/text_list.h"

#include <algorithm>
#include <cmath>

#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/app/game_list/selection.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// Byte offsets of the first `count` characters of UTF-8 text, and the
// number of characters.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}
// Byte position where character number `chars`, counted from 0, begins; the full size when the
// text has no such character. Bytes of the form 10xxxxxx continue a character, so a cut here never
// splits one.
std::size_t byte_offset(std::string_view s, std::size_t chars) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == chars) return i;
            ++n;
        }
    }
    return s.size();
}

std::optional<std::size_t> index_of(const app::DesktopApp& app, std::optional<std::int64_t> id) {
    if (!id) return std::nullopt;
    return app.game_list.find_id(*id);
}

// The GUI modifier is Command on a Mac, which counts as Ctrl.
bool has_ctrl(const InputEvent& e) { return (e.modifiers & (KMOD_CTRL | KMOD_GUI)) != 0; }

}  // namespace

TextListGeometry text_list_geometry(float width, float height) {
    TextListGeometry g;
    // At least one row, since the scroll functions divide by this number.
    g.rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(std::max(height, 0.0f) / kTextListRowMin)));
    // The rows share out the leftover height, so they fill the area exactly.
    g.row_height = height / static_cast<float>(g.rows);
    g.column_width = width / static_cast<float>(kTextListColumns);
    return g;
}

// Leaves the view alone while the target is on screen; otherwise puts the target's column first,
// but not past the last full screen. With 3 columns of 10 rows and 100 games, going from top 0 to
// target 37 gives 30, and target 95 gives 70 rather than 90. `rows` must not be 0.
std::size_t keyboard_scroll(std::size_t top, std::size_t target, std::size_t rows, std::size_t count) {
    const std::size_t screen = kTextListColumns * rows;
    if (target >= top && target < top + screen) return top;
    const std::size_t last_top = count > screen ? count - screen : 0;
    return std::min(last_top, target - target % rows);
}

// A delta above 10 goes back by one column of games, one below -10 goes forward by one; anything
// between is ignored.
std::size_t wheel_scroll(std::size_t top, float delta, std::size_t rows, std::size_t count) {
    if (delta > 10) return top > rows ? top - rows : 0;
    if (delta < -10) {
        const std::size_t screen = kTextListColumns * rows;
        const std::size_t m = count > screen ? count - screen : 0;
        return std::min(top + rows, m - m % rows);
    }
    return top;
}

// Empty names count as absent. The result points into `row`, so it must not outlive it.
std::string_view display_name(const db::GameListRow& row, bool show_rl_names) {
    if (show_rl_names) {
        if (row.rl_name && !row.rl_name->empty()) return *row.rl_name;
        if (row.filename && !row.filename->empty()) return *row.filename;
    }
    return row.name;
}

std::string shortened_name(std::string_view name, float area_width) {
    // A third of the width, less 18 for icon and margins, at 7 per character: a 600 wide area
    // gives 182 / 7, so 26 characters. At 3 or fewer the name stays whole and the caller has to
    // clip it.
    const float n_f = std::floor((area_width / 3 - 18) / 7);
    if (!(n_f > 3)) return std::string(name);
    return cut_to_characters(name, static_cast<std::size_t>(n_f));
}

// The ellipsis takes one of the allowed characters: "Metroid" at limit 5 becomes "Metr…". A limit
// of 0 means no cutting.
std::string cut_to_characters(std::string_view text, std::size_t limit) {
    if (limit == 0 || char_count(text) <= limit) return std::string(text);
    return std::string(text.substr(0, byte_offset(text, limit - 1))) + "\xE2\x80\xA6";
}

TextItemLook text_item_look(const ThemePalette& p, bool selected, bool list_focus, bool marked,
                            std::optional<bool> audit_found) {
    TextItemLook look;
    // Selection wins over a mark; a cell that is neither keeps no fill.
    if (selected)
        look.fill = list_focus ? p[S::accent] : p[S::selection_fill];
    else if (marked)
        look.fill = scale_linear(p[S::accent], 60.0 / 255.0);
    look.icon = selected ? (list_focus ? p[S::accent_text] : p[S::muted_text]) : p[S::progress_fill];
    look.name = selected && list_focus ? p[S::accent_text] : p[S::text];
    // An audit answer replaces the name colour even on the selected cell.
    if (audit_found) {
        // Green for a found file, red for a missing one: deep shades on the
        // light themes' pale rows, light ones on the dark themes' rows.
        const bool light = p[S::panel_fill].r + p[S::panel_fill].g + p[S::panel_fill].b > 3 * 160;
        look.name = *audit_found ? (light ? Rgba{0x14, 0x56, 0x1F, 0xFF} : Rgba{0x78, 0xE6, 0x8C, 0xFF})
                                 : (light ? Rgba{0x8C, 0x14, 0x14, 0xFF} : Rgba{0xFF, 0xB0, 0xB0, 0xFF});
    }
    return look;
}

ListKeyNames list_key_names(const config::ControlKeys& keys) {
    auto pick = [](const std::string& name, const char* fallback) {
        // A configured name that cannot be parsed falls back, so the list stays usable with a bad
        // setting.
        return parse_key_name(name) ? name : std::string(fallback);
    };
    return {pick(keys.up, "ArrowUp"), pick(keys.down, "ArrowDown"), pick(keys.left, "ArrowLeft"),
            pick(keys.right, "ArrowRight"), pick(keys.start, "Enter")};
}

bool text_list_keys(app::DesktopApp& app, FrameInput& input, std::size_t rows) {
    const std::size_t count = app.game_list.size();
    if (count == 0) return false;
    const std::size_t last = count - 1;
    const std::size_t screen = kTextListColumns * rows;
    // With no selection, or one that is not in this list, moves start from the first game.
    const std::size_t current = index_of(app, app.selected_game).value_or(0);
    bool changed = false;

    // Ctrl+A marks the whole list.
    if (input.remove_first([](const InputEvent& e) {
            return e.kind == InputEvent::Kind::Key && e.pressed && e.key == "A" && has_ctrl(e);
        })) {
        for (std::size_t k = 0; k < app.game_list.size(); ++k) app.selected_ids.insert(app.game_list.id(k));
        changed = true;
    }
    if (app.launch_lock) return changed;

    // Shift ranges: a later key overrides an earlier one.
    std::optional<std::size_t> range;
    if (consume_shift_key(input, "Home")) range = 0;
    if (consume_shift_key(input, "End")) range = last;
    if (consume_shift_key(input, "PageUp")) range = current > screen ? current - screen : 0;
    if (consume_shift_key(input, "PageDown")) range = std::min(last, current + screen);
    // Marks are added to those already set, and the far end becomes the selected game, from which
    // the next range starts.
    if (range) {
        for (std::size_t i = std::min(current, *range); i <= std::max(current, *range); ++i)
            app.selected_ids.insert(app.game_list.id(i));
        ui::select_game(app, app.game_list.id(*range));
        app.game_list_top_row = keyboard_scroll(app.game_list_top_row, *range, rows, count);
        changed = true;
    }

    const ListKeyNames k = list_key_names(app.config.keys);
    std::optional<std::size_t> target;
    bool launch = false;
    if (consume_key(input, k.up)) target = current == 0 ? 0 : current - 1;
    if (consume_key(input, k.down)) target = std::min(last, current + 1);
    if (consume_key(input, k.left)) target = current > rows ? current - rows : 0;
    if (consume_key(input, k.right)) target = std::min(last, current + rows);
    if (consume_key(input, "PageUp")) target = current > screen ? current - screen : 0;
    if (consume_key(input, "PageDown")) target = std::min(last, current + screen);
    if (consume_key(input, "Home")) target = 0;
    if (consume_key(input, "End")) target = last;
    // Start comes after the movement keys and resets the target, so pressing both in one frame
    // launches the current game.
    if (consume_key(input, k.start)) {
        target = current;
        launch = true;
    }
    // Enter launches even when another start key is configured; the name check skips a key already
    // handled above.
    if (k.start != "Enter" && consume_key(input, "Enter")) {
        target = current;
        launch = true;
    }
    if (!target) return changed;
    const std::int64_t id = app.game_list.id(*target);
    app::select_game(app, id);  // asks first while the editor is open
    app.game_list_top_row = keyboard_scroll(app.game_list_top_row, *target, rows, count);
    if (launch) ui::launch_game(app);
    return true;
}

void text_list_click(app::DesktopApp& app, std::size_t index, const ItemClick& click, PendingListAction& pending) {
    if (index >= app.game_list.size()) return;
    const std::int64_t id = app.game_list.id(index);
    if (click.primary) {
        if (click.ctrl) {
            // Ctrl toggles the mark. Setting one also marks the selected game, so that game joins
            // the group.
            if (app.selected_ids.erase(id) == 0) {
                app.selected_ids.insert(id);
                if (app.selected_game) app.selected_ids.insert(*app.selected_game);
            }
        } else if (click.shift) {
            const std::int64_t anchor = app.selected_game.value_or(id);
            // A selected game missing from this list gives no range; then just the two ends are
            // marked.
            if (const auto from = index_of(app, anchor)) {
                for (std::size_t i = std::min(*from, index); i <= std::max(*from, index); ++i)
                    app.selected_ids.insert(app.game_list.id(i));
            }
            app.selected_ids.insert(anchor);
            app.selected_ids.insert(id);
        } else {
            app.selected_ids.clear();
            // Left for text_list_finish, so the selected game does not change while cells are
            // still being drawn.
            pending.select = id;
        }
    }
    if (click.double_click) {
        app.selected_ids.clear();
        pending.launch = true;
    }
    if (click.secondary && !app.detail_editing) {
        // A right click on a marked game keeps the marks and opens the menu for the group. On
        // another game it drops them, selects that game and opens its own menu. Each branch closes
        // the other menu.
        if (app.selected_ids.contains(id)) {
            app.game_menu.reset();
            app.selection_menu = click.at;
        } else {
            app.selected_ids.clear();
            app.selection_menu.reset();
            ui::select_game(app, id);
            app.delete_game_target.reset();
            app.game_menu = std::pair{id, click.at};
        }
    }
}

// Selects before launching, so a double click starts the game it hit. The launch lock drops both
// actions, while open editing stops only the launch.
void text_list_finish(app::DesktopApp& app, const PendingListAction& pending) {
    if (app.launch_lock) return;
    if (pending.select) ui::select_game(app, *pending.select);
    if (pending.launch && !app.detail_editing) ui::launch_game(app);
}

}  // namespace vlm_desktop::ui
