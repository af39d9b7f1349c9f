// The all-systems search results and view: table geometry, keys and
// drawing.
#include "desktop/src/app/game_list/all_systems.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game_list/selection.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// Columns are budgeted at 7 points per character, rounded down, so 100 points give 14. Room of
// zero or less gives 0, which also keeps a negative float out of the unsigned conversion;
// all_systems_cell_text then leaves the text uncut.
std::size_t limit_of(float room) { return room > 0 ? static_cast<std::size_t>(std::floor(room / 7)) : 0; }

// The target of a key move from `current` scrolled into view.
void scroll_into_view(app::DesktopApp& app, std::size_t target, std::size_t full_rows) {
    // Scrolls by the least amount that shows the target and leaves the top row alone when it is
    // already visible. With top 10 and 5 full rows, target 15 moves the top to 11, so rows 11 to
    // 15 show. With no full row the target itself becomes the top, because full_rows - 1 would
    // wrap around.
    if (target < app.game_list_top_row)
        app.game_list_top_row = target;
    else if (target >= app.game_list_top_row + full_rows)
        app.game_list_top_row = full_rows == 0 ? target : target - (full_rows - 1);
}

// Both screens ask this once per frame before wheel, keys and clicks, so a modal window, an open
// editor or a text field being typed in blocks all three together.
bool takes_input(const app::DesktopApp& app) {
    return !app::is_modal_active(app) && !app.detail_editing && !ImGui::GetIO().WantTextInput;
}

// The wheel moves one row per turn.
void wheel(app::DesktopApp& app, std::size_t max_scroll) {
    // The wheel value is zeroed once read, even when the list can't move, so nothing later in the
    // frame scrolls by the same turn. The bounds checks keep the unsigned top row from wrapping
    // below 0 or passing max_scroll.
    ImGuiIO& io = ImGui::GetIO();
    const float d = io.MouseWheel * kWheelNotch;
    io.MouseWheel = 0;
    if (d > 10 && app.game_list_top_row > 0) --app.game_list_top_row;
    if (d < -10 && app.game_list_top_row < max_scroll) ++app.game_list_top_row;
}

// Decides only the icon of rows that are not favourites and the base of the row IDs; the table is
// otherwise the same for both lists.
enum class TableKind { search, view };

// `clicked` is an index into the whole list, not a position on screen, and is set whenever
// `double_click` is.
struct RowClick {
    std::optional<std::size_t> clicked;
    bool double_click = false;
};

// Draws and hit-tests without touching the application state; the caller acts on the returned
// click. `visible` must have been computed from this same list's size, since its range indexes
// `rows` unchecked.
RowClick draw_table(const UiTexts& texts, ImVec2 min, ImVec2 max, TableKind kind,
                    const std::vector<app::FavoriteEntry>& rows, std::optional<std::size_t> selected,
                    const AllSystemsRows& visible) {
    const ThemePalette& p = context_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    const float w = max.x - min.x, x = min.x;
    const AllSystemsColumns cols = all_systems_columns(w);

    // Header.
    const ImVec2 header_max(max.x, min.y + kAllSystemsRowHeight);
    list->AddRectFilled(min, header_max, to_imgui(p[S::header_fill]));
    list->AddLine(ImVec2(min.x, header_max.y - 0.5f), ImVec2(max.x, header_max.y - 0.5f), to_imgui(p[S::outline]));
    const float hy = min.y + kAllSystemsRowHeight / 2;
    paint_text(list, ImVec2(x + 16, hy), TextAnchor::left, 11, std::string(texts.column_name).c_str(), p[S::label_text]);
    paint_text(list, ImVec2(x + cols.system_x + 6, hy), TextAnchor::left, 11, std::string(texts.column_system).c_str(),
               p[S::label_text]);
    paint_text(list, ImVec2(x + cols.category_x + 6, hy), TextAnchor::left, 11,
               std::string(texts.column_category).c_str(), p[S::label_text]);

    RowClick click;
    if (rows.empty()) {
        // The text is centred on y, so half a line height is added to put its top edge 20 points
        // below the header.
        const float y = header_max.y + 20 + ImGui::GetFont()->CalcTextSizeA(13, FLT_MAX, 0, "X").y / 2;
        paint_text(list, ImVec2((min.x + max.x) / 2, y), TextAnchor::centre, 13,
                   std::string(texts.no_results_found).c_str(), p[S::muted_text]);
        return click;
    }

    const std::string star = with_emoji_stand_ins("\xE2\xAD\x90");
    const std::string other = with_emoji_stand_ins(kind == TableKind::search ? "\xF0\x9F\x95\xB9" : "\xF0\x9F\x95\x90");
    const char* id_base = kind == TableKind::search ? "gr_global" : "gv_global";
    // The last row drawn may reach past the bottom of the area, so the rows are clipped to the
    // space under the header.
    list->PushClipRect(ImVec2(min.x, header_max.y), max, true);
    for (std::size_t i = visible.first; i < visible.end; ++i) {
        const app::FavoriteEntry& row = rows[i];
        const float top = header_max.y + static_cast<float>(i - visible.first) * kAllSystemsRowHeight;
        const ImRect cell(ImVec2(min.x, top), ImVec2(max.x, top + kAllSystemsRowHeight));
        // The list mixes databases, so a game ID alone may occur twice; the database path tells
        // such rows apart. The 64-bit ID is pushed as two halves because PushID takes an int.
        ImGui::PushID(id_base);
        ImGui::PushID(static_cast<int>(row.game_id));
        ImGui::PushID(static_cast<int>(row.game_id >> 32));
        ImGui::PushID(row.db_path ? row.db_path->c_str() : "");
        const ImGuiID id = window->GetID("row");
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::ItemAdd(cell, id);
        bool hovered = false, held = false;
        // ButtonBehavior reports a click on release by default, whereas ImGui flags a double click
        // on the second press. The double-click branch therefore has to set the row itself.
        if (ImGui::ButtonBehavior(cell, id, &hovered, &held)) click.clicked = i;
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            click.clicked = i;
            click.double_click = true;
        }

        // An empty selection compares unequal to every index, so no row is highlighted then.
        const bool is_selected = selected == i;
        Rgba fill = p[S::panel_fill];
        if (is_selected)
            fill = p[S::accent];
        else if (hovered)
            fill = p[S::selection_fill];
        else if ((i - visible.first) % 2 == 1)
            fill = dim(fill, 0.95f);
        list->AddRectFilled(cell.Min, cell.Max, to_imgui(fill));

        const float cy = top + kAllSystemsRowHeight / 2;
        const Rgba icon = is_selected ? p[S::accent_text] : p[S::progress_fill];
        const Rgba name = is_selected ? p[S::accent_text] : p[S::text];
        const Rgba rest = is_selected ? p[S::accent_text] : p[S::muted_text];
        paint_text(list, ImVec2(x + 7, cy), TextAnchor::centre, 11, (row.is_fav ? star : other).c_str(), icon);
        paint_text(list, ImVec2(x + 16, cy), TextAnchor::left, 11,
                   all_systems_cell_text(row.game_name, cols.name_limit).c_str(), name);
        paint_text(list, ImVec2(x + cols.system_x + 6, cy), TextAnchor::left, 11,
                   all_systems_cell_text(row.system_name, cols.system_limit).c_str(), rest);
        paint_text(list, ImVec2(x + cols.category_x + 6, cy), TextAnchor::left, 11,
                   all_systems_cell_text(row.category, cols.category_limit).c_str(), rest);
        const ImU32 line = to_imgui(p[S::outline]);
        list->AddLine(ImVec2(x + cols.system_x, top), ImVec2(x + cols.system_x, top + kAllSystemsRowHeight), line, 0.5f);
        list->AddLine(ImVec2(x + cols.category_x, top), ImVec2(x + cols.category_x, top + kAllSystemsRowHeight), line,
                      0.5f);
    }
    list->PopClipRect();
    return click;
}

}  // namespace

// For a width of 1000, a is 500 and b is 270, so System starts at 500 and Category at 770. The
// limits are 482 / 7 = 68, 262 / 7 = 37 and 222 / 7 = 31 characters; the 18 and 8 points taken off
// cover the text's inset and a small gap.
AllSystemsColumns all_systems_columns(float width) {
    AllSystemsColumns c;
    const float a = std::floor(width / 2), b = std::floor(0.27f * width);
    c.system_x = a;
    c.category_x = a + b;
    c.name_limit = limit_of(a - 18);
    c.system_limit = limit_of(b - 8);
    c.category_limit = limit_of(width - a - b - 8);
    return c;
}

std::string all_systems_cell_text(std::string_view text, std::size_t limit) {
    return limit > 3 ? cut_to_characters(text, limit) : std::string(text);
}

// A height of 200 leaves 182 points under the header, so 10 full rows. With 25 games and top 20,
// the top is clamped to 15 and the end to 25; with top 3, rows 3 to 13 are drawn, the eleventh one
// cut.
AllSystemsRows all_systems_rows(float height, std::size_t count, std::size_t top) {
    AllSystemsRows r;
    const float room = height - kAllSystemsRowHeight;
    r.full_rows = room > 0 ? static_cast<std::size_t>(std::floor(room / kAllSystemsRowHeight)) : 0;
    const std::size_t max_scroll = count > r.full_rows ? count - r.full_rows : 0;
    r.top = std::min(top, max_scroll);
    r.first = r.top;
    r.end = std::min(count, r.top + r.full_rows + 1);
    return r;
}

std::string_view searching_dots(std::uint64_t frame_ms) {
    constexpr std::string_view kDots[] = {".", "..", "..."};
    // The two integer divisions amount to one by 400: 0 to 399 ms gives one dot, 400 to 799 two,
    // 800 to 1199 three, and 1200 starts again.
    return kDots[(frame_ms / 16 / 25) % 3];
}

bool all_systems_search_keys(app::DesktopApp& app, FrameInput& input, std::size_t full_rows) {
    const std::size_t count = app.cross_system_results.size();
    const ListKeyNames k = list_key_names(app.config.keys);
    // Without a selection, moves count from row 0, so Down goes to row 1. A page is at least one
    // row, so the page keys still move in a very low area.
    const std::size_t cur = app.cross_system_selected.value_or(0), page = std::max<std::size_t>(1, full_rows);
    const std::size_t last = count == 0 ? 0 : count - 1;
    std::optional<std::size_t> target;
    // Each key is tested on its own, so all of them are consumed and the last match decides if
    // several were pressed.
    if (input.consume_key_press(k.up)) target = cur == 0 ? 0 : cur - 1;
    if (input.consume_key_press(k.down)) target = std::min(last, cur + 1);
    if (input.consume_key_press("PageUp")) target = cur > page ? cur - page : 0;
    if (input.consume_key_press("PageDown")) target = std::min(last, cur + page);
    if (input.consume_key_press("Home")) target = 0;
    if (input.consume_key_press("End")) target = last;
    // Rejects every target when the list is empty, though the keys have been consumed by then. A
    // valid target returns true even if it is the row already selected.
    if (!target || *target >= count) return false;
    app::set_selected_row(app, *target);
    scroll_into_view(app, *target, full_rows);
    return true;
}

bool all_systems_view_keys(app::DesktopApp& app, FrameInput& input, std::size_t full_rows) {
    const std::size_t count = app.global_rows.size();
    // Returning before any key is read leaves the keys unconsumed when the view is empty, unlike
    // in the search results.
    if (count == 0) return false;
    const ListKeyNames k = list_key_names(app.config.keys);
    const std::size_t cur = app.global_selected_index.value_or(0);
    std::optional<std::size_t> target;
    // Down wins when both keys were pressed, and Up then stays unconsumed.
    if (input.consume_key_press(k.down))
        target = std::min(count - 1, cur + 1);
    else if (input.consume_key_press(k.up))
        target = cur == 0 ? 0 : cur - 1;
    if (!target) return false;
    app::global_view_select(app, *target);
    scroll_into_view(app, *target, full_rows);
    return true;
}

void all_systems_search_screen(app::DesktopApp& app, const UiTexts& texts, ImVec2 min, ImVec2 max) {
    const ThemePalette& p = context_palette();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // While the search's receiver is set, only the progress line is drawn: no input is handled and
    // the scroll position stays as it was.
    if (app.global_search_rx) {
        list->AddRectFilled(min, max, to_imgui(p[S::panel_fill]));
        const auto ms = static_cast<std::uint64_t>(ImGui::GetTime() * 1000);
        const std::string line = with_emoji_stand_ins("\xF0\x9F\x94\x8D  " + std::string(texts.searching_all_systems) +
                                                      std::string(searching_dots(ms)));
        paint_text(list, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), TextAnchor::centre, 14, line.c_str(),
                   p[S::warning_text]);
        // Wakes the frame loop just when the dots change next: at 1000 ms the wait is 200, which
        // lands on 1200.
        if (app.frame_gui) app.frame_gui->request_repaint(Millis{400 - ms % 400});
        return;
    }
    const std::size_t count = app.cross_system_results.size();
    AllSystemsRows rows = all_systems_rows(max.y - min.y, count, app.game_list_top_row);
    // Storing the clamped value drops a scroll position left over from a longer list before wheel
    // and keys build on it.
    app.game_list_top_row = rows.top;
    const bool input_ok = takes_input(app);
    if (input_ok) {
        if (ImGui::IsMouseHoveringRect(min, max)) wheel(app, count > rows.full_rows ? count - rows.full_rows : 0);
        if (app.frame_input && all_systems_search_keys(app, *app.frame_input, rows.full_rows) && app.frame_gui)
            app.frame_gui->request_repaint(Millis{0});
        // Wheel and keys may have moved the top row, so the range is computed again and the move
        // shows in this same frame.
        rows = all_systems_rows(max.y - min.y, count, app.game_list_top_row);
    }
    const RowClick click = draw_table(texts, min, max, TableKind::search, app.cross_system_results,
                                      app.cross_system_selected, rows);
    // Clicks are applied after drawing, so the new highlight appears in the next frame. The row is
    // selected before the launch because launch_game takes the selected game.
    if (input_ok && click.clicked && !app.launch_lock) {
        app::set_selected_row(app, *click.clicked);
        if (click.double_click) ui::launch_game(app);
    }
    if (input_ok && app.frame_input && app.cross_system_selected) {
        const ListKeyNames k = list_key_names(app.config.keys);
        // Both keys are read before the test, since a short-circuited `||` would leave Enter
        // unconsumed; pressing both still launches once.
        const bool start = app.frame_input->consume_key_press(k.start);
        const bool enter = app.frame_input->consume_key_press("Enter");
        if (start || enter) ui::launch_game(app);
    }
}

// Follows the same order as the search screen: clamp, input, clamp again, draw, then apply the
// click. It handles no launch keys; here a launch comes only from a double click.
void all_systems_view_screen(app::DesktopApp& app, const UiTexts& texts, ImVec2 min, ImVec2 max) {
    const std::size_t count = app.global_rows.size();
    AllSystemsRows rows = all_systems_rows(max.y - min.y, count, app.game_list_top_row);
    app.game_list_top_row = rows.top;
    const bool input_ok = takes_input(app);
    if (input_ok) {
        if (ImGui::IsMouseHoveringRect(min, max)) wheel(app, count > rows.full_rows ? count - rows.full_rows : 0);
        if (app.frame_input && all_systems_view_keys(app, *app.frame_input, rows.full_rows) && app.frame_gui)
            app.frame_gui->request_repaint(Millis{0});
        rows = all_systems_rows(max.y - min.y, count, app.game_list_top_row);
    }
    const RowClick click =
        draw_table(texts, min, max, TableKind::view, app.global_rows, app.global_selected_index, rows);
    if (input_ok && click.clicked && !app.launch_lock) {
        app::global_view_select(app, *click.clicked);
        if (click.double_click) ui::launch_game(app);
    }
}

}  // namespace vlm_desktop::ui
