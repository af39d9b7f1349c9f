// The artwork grid view: geometry, keys and drawing.
#include "desktop/src/app/game_list/artwork_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <imgui_internal.h>

#include "desktop/src/app/game_list/selection.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/scrollbar.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// Width held back at the right edge for the scrollbar. grid_geometry takes it off before dividing
// by the columns, so the cells end where the bar begins.
constexpr float kScrollStrip = 12;

// Walks the list in order. The result is empty both when nothing is selected and when the selected
// game is not in the list as it stands now, for example after a search has left it out.
std::optional<std::size_t> grid_selected_index(const app::DesktopApp& app) {
    if (!app.selected_game) return std::nullopt;
    for (std::size_t i = 0; i < app.game_list.size(); ++i)
        if (app.game_list.id(i) == *app.selected_game) return i;
    return std::nullopt;
}

void centred_text(ImDrawList* list, ImVec2 centre, float size, const std::string& text, ImU32 colour) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
    list->AddText(font, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), colour, text.c_str());
}

// Draws the texture if the entry holds one with a real size. Otherwise it draws a placeholder: the
// warning look for a file that is not an image, the plain "no image" look for the rest, such as a
// failed read.
void draw_picture(ImDrawList* list, const config::CachedImage& entry, ImVec2 min, ImVec2 max, bool selected,
                  const UiTexts& texts) {
    const float pw = max.x - min.x, ph = max.y - min.y;
    if (entry.kind == config::CachedImage::Kind::Texture && entry.width > 0 && entry.height > 0) {
        // The smaller ratio keeps the whole picture inside the frame with its shape unchanged. A
        // 200x300 texture in a 100x75 frame gets min(0.5, 0.25) = 0.25, so it is drawn 50x75 with
        // 25 left free on each side.
        const float s = std::min(pw / static_cast<float>(entry.width), ph / static_cast<float>(entry.height));
        const float w = static_cast<float>(entry.width) * s, h = static_cast<float>(entry.height) * s;
        const ImVec2 a(min.x + (pw - w) / 2, min.y + (ph - h) / 2);
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(entry.texture)), a,
                       ImVec2(a.x + w, a.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
        return;
    }
    const bool invalid = entry.kind == config::CachedImage::Kind::NotAnImage;
    const GridPlaceholderLook look = grid_placeholder_look(selected, invalid);
    list->AddRectFilled(min, max, to_imgui(look.fill), 3);
    list->AddRect(ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2), to_imgui(look.outline), 2, 0, 1);
    const ImVec2 c((min.x + max.x) / 2, (min.y + max.y) / 2);
    const std::string glyph = with_emoji_stand_ins(invalid ? "\xE2\x9A\xA0" : "\xF0\x9F\x96\xBC");
    centred_text(list, ImVec2(c.x, c.y - 8), 22, glyph, to_imgui(look.glyph));
    centred_text(list, ImVec2(c.x, c.y + 14), 10, with_emoji_stand_ins(invalid ? texts.invalid_file : texts.no_image),
                 to_imgui(look.glyph));
}

void select_or_park(app::DesktopApp& app, std::int64_t id) {
    app::select_game(app, id);  // asks first while the editor is open
}

}  // namespace

GridPlaceholderLook grid_placeholder_look(bool selected, bool invalid) {
    // Sign and caption read at 4.5 : 1 or more on their fills.
    if (selected)
        return invalid ? GridPlaceholderLook{{0x5A, 0x37, 0x14, 0xFF}, {0xB4, 0x6E, 0x28, 0xFF}, {0xDC, 0xAA, 0x5A, 0xFF}}
                       : GridPlaceholderLook{{0x2D, 0x48, 0x73, 0xFF}, {0x50, 0x73, 0xAF, 0xFF}, {0xB4, 0xC8, 0xEB, 0xFF}};
    return invalid ? GridPlaceholderLook{{0xF0, 0xDC, 0xC3, 0xFF}, {0xC8, 0x96, 0x50, 0xFF}, {0x78, 0x46, 0x0F, 0xFF}}
                   : GridPlaceholderLook{{0xD7, 0xD5, 0xCD, 0xFF}, {0xAA, 0xA8, 0x9E, 0xFF}, {0x58, 0x56, 0x4E, 0xFF}};
}

// PushID takes an int, so the 64-bit id goes in as two halves and games that differ only in the
// upper one still get different ids. The result also depends on the window and ID stack current at
// the call. Both pushes are undone before returning.
ImGuiID game_item_id(std::int64_t game_id, const char* label) {
    ImGui::PushID(static_cast<int>(game_id));
    ImGui::PushID(static_cast<int>(game_id >> 32));
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(label);
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

// Wanted 3 gives 5, 6 stays 6 and 12 gives 8. The result is never zero, which the divisions by the
// column count rely on.
std::size_t grid_columns_used(unsigned wanted) { return std::clamp<std::size_t>(wanted, 5, 8); }

// With 6 columns, width 612, height 400 and 50 games: cells are 100 wide, pictures 90x67.5 and
// rows 93.5 high. That gives 5 rows drawn, 4 of them whole, 9 rows in total and a max_top of 5.
GridGeometry grid_geometry(unsigned wanted_columns, float width, float height, std::size_t count) {
    GridGeometry g;
    g.columns = grid_columns_used(wanted_columns);
    g.cell_width = (width - kScrollStrip) / static_cast<float>(g.columns);
    // The floor of 20 holds even in a very narrow window, so row_height is at least 10 + 15 + 16 =
    // 41 and the divisions below have a positive divisor.
    g.picture_width = std::max(g.cell_width - 10, 20.0f);
    g.picture_height = 0.75f * g.picture_width;
    g.row_height = 10 + g.picture_height + 16;
    // A negative height would give a negative row count, which cannot be converted to an unsigned
    // type.
    const float h = std::max(height, 0.0f);
    // Rounded up so that a row cut off by the bottom edge is drawn too. Scrolling goes by
    // rows_full, which counts whole rows only.
    g.rows_drawn = static_cast<std::size_t>(std::ceil(h / g.row_height));
    g.rows_full = static_cast<std::size_t>(std::floor(h / g.row_height));
    g.total_rows = (count + g.columns - 1) / g.columns;
    // Compared before subtracting because the counts are unsigned: a list shorter than the view
    // would wrap round to a huge top row.
    g.max_top = g.total_rows > g.rows_full ? g.total_rows - g.rows_full : 0;
    return g;
}

// Each key pressed overwrites the target, so with several in one frame the last one tested wins.
// The move is made once at the end: select, scroll the row into view, then launch if asked.
// Returns false when no key was used.
bool artwork_grid_keys(app::DesktopApp& app, FrameInput& input, const GridGeometry& g) {
    const std::size_t count = app.game_list.size();
    if (count == 0) return false;
    const std::size_t c = g.columns, last = count - 1;
    // With nothing selected the keys count from the first game: Right goes to the second, and the
    // start key takes the first.
    const std::size_t cur = grid_selected_index(app).value_or(0);
    const std::size_t step = (g.rows_drawn + 1) * c;
    const ListKeyNames k = list_key_names(app.config.keys);
    std::optional<std::size_t> target;
    bool launch = false;
    if (consume_key(input, k.left)) target = cur > 0 ? cur - 1 : 0;
    if (consume_key(input, k.right)) target = std::min(last, cur + 1);
    // Unsigned, so compared before subtracting. With 6 columns, game 8 goes up to 2, while game 4,
    // already in the first row, goes to 0.
    if (consume_key(input, k.up)) target = cur > c ? cur - c : 0;
    // Stopping at the last game lets Down reach a short last row: with 50 games in 6 columns, 47
    // goes to 49 and not to 53.
    if (consume_key(input, k.down)) target = std::min(last, cur + c);
    if (consume_key(input, "PageUp")) target = cur > step ? cur - step : 0;
    if (consume_key(input, "PageDown")) target = std::min(last, cur + step);
    if (consume_key(input, "Home")) target = 0;
    if (consume_key(input, "End")) target = last;
    if (consume_key(input, k.start)) {
        target = cur;
        launch = true;
    }
    // Enter launches whatever start key is configured. When the start key is Enter itself, the
    // test above has already dealt with it.
    if (k.start != "Enter" && consume_key(input, "Enter")) {
        target = cur;
        launch = true;
    }
    if (!target) return false;
    select_or_park(app, app.game_list.id(*target));
    // A view lower than one row has no whole rows; counting it as one keeps the scroll below from
    // passing the selected row. With 4 whole rows and top 0, row 6 moves top to 3, which shows
    // rows 3 to 6.
    const std::size_t row = *target / c, full = std::max<std::size_t>(g.rows_full, 1);
    std::size_t& top = app.game_list_top_row;
    if (row < top) top = row;
    else if (row >= top + full)
        top = row + 1 - full;
    top = std::min(top, g.max_top);
    if (app.frame_gui) app.frame_gui->request_repaint(Millis{0});
    // launch_game is given no game id, so the selection has to be made before it.
    if (launch) ui::launch_game(app);
    return true;
}

// Moves one row at most per call, however large the delta, and ignores anything within 10 either
// way. The top row stays between 0 and max_top.
std::size_t grid_wheel_scroll(std::size_t top, float delta, std::size_t max_top) {
    if (delta > 10) return top > 0 ? top - 1 : 0;
    if (delta < -10) return std::min(top + 1, max_top);
    return top;
}

// Reckons 6.5 units a character: a 90 wide picture gives 86 / 6.5, so 13 characters. If 3 or fewer
// would fit, the name is returned whole and the cell's clip rectangle cuts it when drawn.
std::string grid_cell_name(std::string_view name, float picture_width) {
    const float n = std::floor((picture_width - 4) / 6.5f);
    if (!(n > 3)) return std::string(name);
    return cut_to_characters(name, static_cast<std::size_t>(n));
}

void artwork_grid(app::DesktopApp& app, const UiTexts& texts, FrameInput* input, ImVec2 min, ImVec2 max) {
    const ThemePalette& p = context_palette();
    const float w = max.x - min.x, h = max.y - min.y;
    const std::size_t count = app.game_list.size();
    const GridGeometry g = grid_geometry(app.artwork_cols, w, h, count);
    // The request is used up here even if no game is selected or the game is not in the list, so
    // it cannot scroll the grid in some later frame.
    if (std::exchange(app.reveal_selected_game, false) && app.selected_game) {
        if (const auto at = app.game_list.find_id(*app.selected_game)) {
            const std::size_t row = *at / g.columns;
            const std::size_t full = std::max<std::size_t>(g.rows_full, 1);
            std::size_t& top = app.game_list_top_row;
            if (row < top) top = row;
            else if (row >= top + full)
                top = row + 1 - full;
        }
    }
    // The list may have shrunk or the window grown since the last frame, which lowers max_top.
    app.game_list_top_row = std::min(app.game_list_top_row, g.max_top);

    // Pictures decoded since the last frame, and the negative cache reset
    // whenever the picture cache is emptied (the user may have added files).
    if (app.missing_artwork_clears != app.game_list_image_cache.clears()) {
        app.missing_artwork.clear();
        app.missing_artwork_clears = app.game_list_image_cache.clears();
    }
    // Comes after the reset above, which would otherwise wipe the failures recorded here, and
    // before the drawing, so new pictures show in this same frame.
    if (app.artwork_loader) store_artwork_results(app, app.artwork_loader->take_results());

    if (input) artwork_grid_keys(app, *input, g);
    ImGuiIO& io = ImGui::GetIO();
    if (!app.detail_editing && ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered()) {
        app.game_list_top_row = grid_wheel_scroll(app.game_list_top_row, io.MouseWheel * kWheelNotch, g.max_top);
        // Zeroed so that nothing later in the frame scrolls by the same wheel movement.
        io.MouseWheel = 0;
    }

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    list->AddRectFilled(min, max, to_imgui(p[S::panel_fill]));
    if (count == 0) {
        paint_text(list, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), TextAnchor::centre, 13,
                   with_emoji_stand_ins(app.list_loader ? texts.loading_games : texts.no_games_found).c_str(),
                   p[S::muted_text]);
        list->AddRectFilled(ImVec2(max.x - kScrollStrip, min.y), max, to_imgui(p[S::outline]));
        return;
    }

    // Looked up once a frame and not once a cell. Without folders the cells still show their names
    // and take clicks, but have no pictures.
    const std::optional<ArtworkFolders> folders = artwork_folders(app, texts);
    const ImRect clip(list->GetClipRectMin(), list->GetClipRectMax());
    PendingListAction pending;
    for (std::size_t i = 0; i < g.rows_drawn; ++i) {
        const float y = min.y + static_cast<float>(i) * g.row_height;
        for (std::size_t j = 0; j < g.columns; ++j) {
            const std::size_t index = (app.game_list_top_row + i) * g.columns + j;
            if (index >= count) break;
            const float x = min.x + static_cast<float>(j) * g.cell_width;
            const ImRect cell(ImVec2(x, y + 1), ImVec2(x + g.cell_width, y + g.row_height - 1));
            // Cells outside the clip rectangle are left out before any picture is looked up, so
            // they put no work on the loader.
            if (!clip.Overlaps(cell)) continue;
            const db::GameListRow& row = app.game_list[index];
            const bool selected = app.selected_game == row.id;

            list->AddRectFilled(cell.Min, cell.Max, to_imgui(selected ? p[S::accent] : p[S::panel_fill]), 3);
            if (selected)
                list->AddRect(ImVec2(x + 1, y + 1), ImVec2(x + g.cell_width - 1, y + g.row_height - 1),
                              to_imgui(p[S::progress_fill]), 3, 0, 2);
            const ImVec2 pic(x + 5, y + 5);
            const ImVec2 pic_max(pic.x + g.picture_width, pic.y + g.picture_height);
            if (folders) {
                const ArtworkChoice choice = choose_artwork_path(app.game_list_image_cache, app.missing_artwork,
                                                                 *folders, row, app.config.show_rl_names);
                // Null while the picture is still being decoded: the frame stays empty until then,
                // and the placeholder appears only once there is a failed entry.
                if (const config::CachedImage* entry = artwork_cell_entry(app, choice))
                    draw_picture(list, *entry, pic, pic_max, selected, texts);
            }
            const std::string name = grid_cell_name(display_name(row, app.config.show_rl_names), g.picture_width);
            list->PushClipRect(cell.Min, cell.Max, true);
            paint_text(list, ImVec2(x + g.cell_width / 2, y + g.row_height - 8), TextAnchor::centre, 10.5f,
                       with_emoji_stand_ins(name).c_str(), selected ? p[S::accent_text] : p[S::text]);
            list->PopClipRect();

            const ImGuiID id = game_item_id(row.id, "cell");
            if (!ImGui::ItemAdd(cell, id)) continue;
            bool hovered = false, held = false;
            const bool clicked = ImGui::ButtonBehavior(cell, id, &hovered, &held);
            // Only noted here and carried out by text_list_finish after the loop, so the list is
            // not acted on while cells are still being drawn from it.
            if (clicked) pending.select = row.id;
            if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                pending.select = row.id;
                pending.launch = true;
            }
        }
    }

    if (g.rows_full < g.total_rows) {
        // The bar's own place, between whole rows, is kept from frame to
        // frame while the grid shows the row it rounds to: a slow drag of
        // the thumb, a fraction of a row a frame, adds up to the next row
        // instead of being rounded away on every frame.
        ImGuiStorage& kept = *ImGui::GetStateStorage();
        const ImGuiID exact = ImGui::GetID("##artwork_grid_offset");
        // The default of -1 means nothing is stored yet, and the offset then starts from the top
        // row.
        float offset = kept.GetFloat(exact, -1.0f);
        // With top row 3, a stored 3.4 is kept; dragged on to 3.6 it rounds to 4 and the grid
        // moves. If a key or the wheel has meanwhile set the top row to 5, the 3.4 no longer
        // matches and the bar restarts at 5.
        if (offset < 0 || std::lround(offset) != static_cast<long>(app.game_list_top_row))
            offset = static_cast<float>(app.game_list_top_row);
        const BarRect bar{max.x - kScrollStrip, min.y, max.x, max.y};
        if (themed_scrollbar("##artwork_grid_bar", bar, offset, static_cast<float>(g.max_top),
                             static_cast<float>(g.rows_full), static_cast<float>(g.total_rows), 1.5f))
            app.game_list_top_row = std::min(g.max_top, static_cast<std::size_t>(std::lround(std::max(offset, 0.0f))));
        kept.SetFloat(exact, offset);
    }
    text_list_finish(app, pending);
    // Results are collected only when a frame is drawn, so frames are asked for while the worker
    // is busy; otherwise finished pictures would wait for the next input.
    if (app.artwork_loader && app.artwork_loader->busy() && app.frame_gui)
        app.frame_gui->request_repaint(Millis{16});
}

}  // namespace vlm_desktop::ui
