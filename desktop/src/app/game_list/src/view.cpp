// The central game list drawn on the toolkit: the guard and focus steps
// shared by every screen, then the three-column text list.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/db/text.h"
#include "desktop/src/app/game_list/all_systems.h"
#include "desktop/src/app/game_list/artwork_grid.h"
#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/app/game_list/selection.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/app/game_list/type_ahead.h"
#include "desktop/src/app/game_list/welcome_screen.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/menu_frame.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// The right and bottom edges are outside, so a point on a shared border belongs to one rectangle
// only. Without a rectangle nothing is inside.
bool inside(const std::optional<ScreenRect>& r, ImVec2 p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

// Step 1: while a modal window is open or a scrape runs, nothing drawn
// this frame sees typing; the exit confirmation keeps Enter and Escape.
void input_guard(app::DesktopApp& app, FrameInput& input) {
    if (!app::is_modal_active(app) && !app.scrape_running) return;
    // Enter and Escape must survive here, or the exit confirmation could not be answered from the
    // keyboard. Other kinds of events pass through untouched.
    const bool keep_confirm_keys = app.exit_dialog_open;
    input.remove_if([&](const InputEvent& e) {
        if (e.kind == InputEvent::Kind::Text) return true;
        if (e.kind != InputEvent::Kind::Key) return false;
        return !(keep_confirm_keys && (e.key == "Enter" || e.key == "Escape"));
    });
}

// Step 2: a press inside last frame's list area gives the list the focus.
void click_to_focus(app::DesktopApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    bool pressed = false;
    for (int b = 0; b < 3; ++b) pressed |= ImGui::IsMouseClicked(b);
    // A press meant for a window above the list must not move the focus under it.
    if (!pressed || app::is_modal_active(app) || app.exit_dialog_open) return;
    if (!inside(app.list_rect, io.MouseClickedPos[0]) && !inside(app.list_rect, io.MousePos)) return;
    app.systems_focused = false;
    app.games_focused = true;
    app.focus_region = 4;
}

// Step 3: letters typed while the list has the keyboard jump to a name.
void type_ahead(app::DesktopApp& app, FrameInput* input) {
    if (!app.games_focused) {
        // Losing the focus forgets the word; the conditions below only pause it. They also leave
        // the text events in the input, so a text field being edited still gets its letters.
        app.type_ahead_text.clear();
        return;
    }
    if (!input || app.launch_lock || app.detail_editing || ImGui::GetIO().WantTextInput ||
        app::is_modal_active(app) || app.suggestions_open)
        return;
    const TypeAheadKeys keys = take_type_ahead_keys(*input);
    // This is last frame's list area, as the new one is not measured yet. Before the first frame
    // it is 0, which counts as no visible rows.
    const float height = app.list_rect ? app.list_rect->height() : 0;
    if (type_ahead_step(app, keys, app::Clock::now(), height) && app.frame_gui)
        app.frame_gui->request_repaint(Millis{0});
}

std::optional<std::size_t> selected_index(const app::DesktopApp& app) {
    if (!app.selected_game) return std::nullopt;
    return app.game_list.find_id(*app.selected_game);
}

// The list may use keys only while it has the focus and nothing else could want them: no text
// field, blocking window, open editor, suggestion list or popup. The artwork grid is held to the
// same test.
bool list_takes_keys(const app::DesktopApp& app) {
    const ImGuiIO& io = ImGui::GetIO();
    return !app.game_list.empty() && !io.WantTextInput && app.games_focused && !app::ui_blocked(app) &&
           !app.detail_editing && !app.suggestions_open &&
           !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// While the list job reads a list that is not in yet, the list says so
// rather than that there are no games.
void empty_list(const UiTexts& texts, const ThemePalette& p, ImVec2 min, ImVec2 max, bool loading) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, max, to_imgui(p[S::panel_fill]));
    const std::string text = with_emoji_stand_ins(loading ? texts.loading_games : texts.no_games_found);
    const float text_height = ImGui::GetFont()->CalcTextSizeA(13, FLT_MAX, 0, text.c_str()).y;
    // y is the middle of the text, 10 above the middle of the area: for height 200 and text 13
    // high, 83.5 + 6.5 = 90. In a low area the max keeps the text from starting above the top
    // edge.
    const float y = min.y + std::max(0.0f, (max.y - min.y - text_height) / 2 - 10) + text_height / 2;
    paint_text(list, ImVec2((min.x + max.x) / 2, y), TextAnchor::centre, 13, text.c_str(), p[S::muted_text]);
}

// Keys, the reveal request and the wheel change the scroll position first, so the cells below are
// already drawn at the new place. Clicks are read while drawing, since each cell is its own
// button.
void text_list(app::DesktopApp& app, FrameInput* input, const UiTexts& texts, ImVec2 min, ImVec2 max) {
    const ThemePalette& p = context_palette();
    const float w = max.x - min.x, h = max.y - min.y;
    const TextListGeometry g = text_list_geometry(w, h);
    const std::size_t count = app.game_list.size();

    if (input && list_takes_keys(app) && text_list_keys(app, *input, g.rows) && app.frame_gui)
        app.frame_gui->request_repaint(Millis{0});
    // The exchange comes first in the test, so the request is used up even when the selected game
    // is not in this list.
    if (const auto at = selected_index(app); std::exchange(app.reveal_selected_game, false) && at)
        app.game_list_top_row = keyboard_scroll(app.game_list_top_row, *at, g.rows, count);

    ImGuiIO& io = ImGui::GetIO();
    // The rectangle test alone would also hold under a window lying over the list; the second test
    // rules that out.
    if (!app.detail_editing && ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered()) {
        app.game_list_top_row = wheel_scroll(app.game_list_top_row, io.MouseWheel * kWheelNotch, g.rows, count);
    }
    // Cleared even when the list did not scroll, so nothing drawn later in the frame reacts to the
    // same turn.
    io.MouseWheel = 0;

    if (count == 0) {
        empty_list(texts, p, min, max, app.list_loader.has_value());
        return;
    }

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    const bool focus = !app.systems_focused;
    const std::string star = with_emoji_stand_ins("\xE2\xAD\x90");
    const std::string joystick = with_emoji_stand_ins("\xF0\x9F\x95\xB9");
    PendingListAction pending;
    // Command counts as Ctrl for clicks too, as it does for the list's keys.
    const bool ctrl = io.KeyCtrl || io.KeySuper, shift = io.KeyShift;
    // The audit's answers are kept by the database path it was given.
    const std::filesystem::path current_db(app.current_db_path);

    for (std::size_t c = 0; c < kTextListColumns; ++c) {
        for (std::size_t t = 0; t < g.rows; ++t) {
            const std::size_t index = app.game_list_top_row + t + c * g.rows;
            // This leaves the current column only; later columns start past the end as well and
            // stop at once.
            if (index >= count) break;
            const db::GameListRow& row = app.game_list[index];
            const ImVec2 a(min.x + static_cast<float>(c) * g.column_width, min.y + static_cast<float>(t) * g.row_height);
            const ImRect cell(a, ImVec2(a.x + g.column_width, a.y + g.row_height));
            // Made from the game's id and not from its place, so the button stays tied to the game
            // when the list scrolls.
            const ImGuiID id = game_item_id(row.id, "game");
            // False when the cell is clipped away, which skips both its clicks and its drawing.
            if (!ImGui::ItemAdd(cell, id)) continue;
            bool hovered = false, held = false;
            ItemClick click;
            click.primary = ImGui::ButtonBehavior(cell, id, &hovered, &held);
            click.double_click = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
            click.secondary = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
            click.ctrl = ctrl;
            click.shift = shift;
            // A button can also be activated without a mouse; a menu then opens at the middle of
            // the cell.
            click.at = ImGui::IsMousePosValid() ? Point{io.MousePos.x, io.MousePos.y}
                                                : Point{(cell.Min.x + cell.Max.x) / 2, (cell.Min.y + cell.Max.y) / 2};
            // Handled before the look is worked out, so a mark changed by this click already shows
            // in this cell. A plain click waits in `pending` until text_list_finish.
            if (click.primary || click.double_click || click.secondary) text_list_click(app, index, click, pending);

            const bool selected = app.selected_game == row.id;
            // Stays empty for a game the audit has no answer for, which keeps the normal name
            // colour.
            std::optional<bool> audit;
            if (auto it = app.audit_game_status.find({current_db, row.id}); it != app.audit_game_status.end())
                audit = it->second;
            const TextItemLook look =
                text_item_look(p, selected, focus, app.selected_ids.contains(row.id), audit);
            if (look.fill) list->AddRectFilled(cell.Min, cell.Max, to_imgui(*look.fill));
            const float cy = (cell.Min.y + cell.Max.y) / 2;
            paint_text(list, ImVec2(cell.Min.x + 7, cy), TextAnchor::centre, 11,
                       (row.is_fav ? star : joystick).c_str(), look.icon);
            const std::string name =
                shortened_name(with_emoji_stand_ins(display_name(row, app.config.show_rl_names)), w);
            // Very narrow columns leave names uncut, and the clip keeps those out of the next
            // column.
            list->PushClipRect(cell.Min, cell.Max, true);
            paint_text(list, ImVec2(cell.Min.x + 16, cy), TextAnchor::left, 11, name.c_str(), look.name);
            list->PopClipRect();
        }
    }
    // Must follow both loops: the cells above use references into the game list, and selecting or
    // launching is held back until they are done.
    text_list_finish(app, pending);

    // Escape (left in the input for others) clears the marks.
    if (input && input->has_key_press("Escape") && !app.selected_ids.empty()) {
        app.selected_ids.clear();
        app.selection_menu.reset();
    }
}

// A menu frame over everything at `at` clamped to the screen, closed by
// Escape or a press outside `reach`.
void menu_overlay(const char* id, ImVec2 at, float width, ImVec2 clamp_margin, ImVec2 reach, bool& close,
                  FrameInput* input, const std::function<void()>& entries) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    // Keeps the menu on screen near the right and bottom edges: with a margin of 178 on a screen
    // 1080 high, a click at y 1000 opens it at 902.
    const ImVec2 pos(std::min(at.x, screen.x - clamp_margin.x), std::min(at.y, screen.y - clamp_margin.y));
    if (input && input->has_key_press("Escape")) close = true;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Looks for a press, while the list opens its menus on release, so the click that opened a
    // menu does not close it again.
    for (int b = 0; b < 3; ++b)
        if (ImGui::IsMouseClicked(b) &&
            !(mouse.x >= pos.x && mouse.x < pos.x + reach.x && mouse.y >= pos.y && mouse.y < pos.y + reach.y))
            close = true;
    // The entries are still drawn in the frame that sets `close`; the caller drops the menu
    // afterwards.
    popup_menu_frame(id, pos, width, 3, 4, entries);
}

void overlays(app::DesktopApp& app, const UiTexts& texts, FrameInput* input) {
    if (app.game_menu) {
        bool close = false;
        // Copied, so the entries keep a valid id even if one of them clears app.game_menu.
        const std::int64_t game = app.game_menu->first;
        menu_overlay("##game_menu", ImVec2(app.game_menu->second.x, app.game_menu->second.y), kGameMenuWidth,
                     ImVec2(kGameMenuWidth + 4, 178), ImVec2(kGameMenuWidth, 184), close, input,
                     [&] { game_context_menu(app, texts, game); });
        if (close) app.game_menu.reset();
    }
    if (app.selection_menu) {
        bool close = false;
        menu_overlay("##selection_menu", ImVec2(app.selection_menu->x, app.selection_menu->y), kSelectionMenuWidth,
                     ImVec2(kSelectionMenuWidth + 4, 224), ImVec2(kSelectionMenuWidth + 10, 230), close, input,
                     [&] { selection_context_menu(app, texts); });
        if (close) app.selection_menu.reset();
    }
}

}  // namespace

// The steps depend on their order. The guard removes typing before anything reads the input, the
// focus is settled before type-ahead asks for it, and the search row is laid out before the
// remaining space is measured. Then one screen is chosen: welcome, search results, a view across
// systems, artwork or text list. type_ahead_list repeats part of this choice and has to change
// with it.
void game_list_view(app::DesktopApp& app, const UiTexts& texts) {
    FrameInput* input = app.frame_input;
    if (input) input_guard(app, *input);
    click_to_focus(app);
    type_ahead(app, input);
    const ScreenRect field = search_row(app, texts);
    suggestion_popup(app, field);

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 max(min.x + std::max(avail.x, 0.0f), min.y + std::max(avail.y, 0.0f));
    // Kept for the next frame, where the focus click and type-ahead use it before the layout is
    // known again.
    app.list_rect = ScreenRect{min.x, min.y, max.x, max.y};

    // The screens get fixed corners to draw between; the dummy item then claims that space in the
    // window's layout, so each way out has to call it.
    auto fill_area = [&] { ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y)); };
    if (app.systems.empty()) {
        welcome_screen(app, texts, *app.list_rect);
        fill_area();
        return;
    }
    if (app.global_search_mode && !db::trim(app.search_input).empty()) {
        all_systems_search_screen(app, texts, min, max);
        fill_area();
        return;
    }
    if (app.list_view == app::ListView::Recent || app.list_view == app::ListView::GlobalFavorites) {
        all_systems_view_screen(app, texts, min, max);
        fill_area();
        return;
    }
    if (app.media_view != app::MediaView::List) {
        // A null input tells the grid that the keys are not its to use in this frame.
        artwork_grid(app, texts, input && list_takes_keys(app) ? input : nullptr, min, max);
        fill_area();
        return;
    }
    text_list(app, input, texts, min, max);
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    // Comes last so the menus lie over the cells, and after text_list, so a menu opened by a click
    // shows in the same frame.
    overlays(app, texts, input);
}

}  // namespace vlm_desktop::ui
