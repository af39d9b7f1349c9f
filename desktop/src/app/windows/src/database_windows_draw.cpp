// The collection's editing windows drawn on Dear ImGui: Manage Genres,
// Manage categories, Clean database and RL Name. Every decision goes
// through the actions of database_windows.cpp.
#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/windows/file_pickers.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

using ui::PaletteSlot;
using namespace window_widgets;

// ---- Manage Genres.

namespace {

void drop_indicator(float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The three pixels are taken from the layout, so the rows below move down by that much. The
    // position is read first because Dummy moves the cursor on.
    ImGui::Dummy(ImVec2(width, 3));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + 3), colour(PaletteSlot::progress_fill),
                                              1.5f);
}

// One row of the list; answers a click on its delete cross.
bool genre_row(DesktopApp& app, std::size_t index, const db::GenreEntry& genre, float width,
               std::optional<std::size_t> drop, std::optional<std::pair<std::size_t, std::size_t>>& pending_move) {
    ImGuiIO& io = ImGui::GetIO();
    // The same two button names are used in each row; the index on the id stack keeps them apart.
    ImGui::PushID(static_cast<int>(index));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("row", ImVec2(width, kGenreRowPitch));
    // The row's button covers its full width, and this lets the delete cross, submitted later on
    // top of it, still receive the pointer.
    ImGui::SetItemAllowOverlap();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Pressing only notes where a drag would start. It becomes a drag once the mouse moves far
    // enough, so a plain click moves nothing.
    if (ImGui::IsItemActivated()) {
        app.genre_drag_from = index;
        app.genre_drag_active = false;
    }
    if (ImGui::IsItemActive() && app.genre_drag_from == index) {
        // The threshold is compared with the movement of a single frame; once passed, the drag
        // stays active until the button is released.
        if (std::hypot(io.MouseDelta.x, io.MouseDelta.y) > kGenreDragThreshold) app.genre_drag_active = true;
        // Kept for the next frame: genres_window_body works out the drop slot before it draws the
        // rows, so it uses the position stored here one frame earlier.
        if (ImGui::IsMousePosValid()) app.genre_drag_pointer_y = io.MousePos.y;
        if (app.genre_drag_active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    }
    if (ImGui::IsItemDeactivated() && app.genre_drag_from == index) {
        // The move is only noted here, since the caller is still drawing the rows. Without a drop
        // slot, as when the row is released at its own place, nothing is noted.
        if (app.genre_drag_active && drop) pending_move = std::make_pair(index, *drop);
        app.genre_drag_from.reset();
        app.genre_drag_active = false;
    }
    const bool dragged = app.genre_drag_active && app.genre_drag_from == index;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Rows scrolled out of sight skip this drawing, but their buttons above are submitted all the
    // same, so a drag goes on when its row leaves the view.
    if (ImGui::IsItemVisible()) {
        // One pixel is left free at the top and bottom, which shows as a gap of two between fills
        // although the rows themselves touch.
        draw->AddRectFilled(ImVec2(min.x, min.y + 1), ImVec2(max.x, max.y - 1),
                            colour(dragged ? PaletteSlot::selection_fill : PaletteSlot::panel_fill), 2);
        const std::uint8_t alpha = dragged ? 100 : 255;
        const float cy = (min.y + max.y) / 2;
        for (float dy : {-4.0f, 0.0f, 4.0f})
            draw->AddLine(ImVec2(min.x + 10, cy + dy), ImVec2(min.x + 20, cy + dy),
                          colour(PaletteSlot::muted_text, alpha), 1.5f);
        ui::ScopedFontSize size(12);
        const std::string name = shown(genre.display_name);
        // The name is cut off 26 pixels before the right edge, so a long one does not run under
        // the cross, whose button begins 24 pixels from it.
        draw->PushClipRect(min, ImVec2(max.x - 26, max.y), true);
        draw->AddText(ImVec2(min.x + 28, cy - ImGui::GetFontSize() / 2), colour(PaletteSlot::text, alpha),
                      name.c_str());
        draw->PopClipRect();
    }
    // The delete cross at the row's right end.
    const float cy = (min.y + max.y) / 2;
    ImGui::SetCursorScreenPos(ImVec2(max.x - 24, cy - 10));
    bool clicked = ImGui::InvisibleButton("gdel", ImVec2(22, 20));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The middle of the button: it starts 24 pixels from the right edge and is 22 wide, so -24 +
    // 11 = -13.
    const ImVec2 c(max.x - 13, cy);
    const ImU32 cross = colour(hovered ? PaletteSlot::danger : PaletteSlot::muted_text);
    draw->AddLine(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), cross, 1.5f);
    draw->AddLine(ImVec2(c.x - 4, c.y + 4), ImVec2(c.x + 4, c.y - 4), cross, 1.5f);
    // Placing the cross moved the cursor. It goes back to the row's lower left corner, and the
    // empty Dummy makes the layout go on from there, so the next row starts exactly one pitch
    // further down.
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

}  // namespace

void genres_window_body(DesktopApp& app, const ui::UiTexts& texts, bool&) {
    if (!app.db) {
        ImGui::TextColored(vec(PaletteSlot::muted_text), "%s", shown(texts.no_active_database).c_str());
        return;
    }
    // A copy, because moving or deleting a genre further down reloads app.genre_list in the middle
    // of the frame, while the rows and the name search here still read the old entries.
    const std::vector<db::GenreEntry> genres = app.genre_list;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = avail.x, h = avail.y;
    const std::size_t n = genres.size();

    // 1. The list, with its drop target worked out before the rows.
    // Rows touch (their fills are inset), so the pointer maps to a slot by
    // the row pitch alone.
    // An empty list holds its one line ("(no games)") whole.
    const float rows_height = n == 0 ? 12 + 11.5f * 1.6f + 8 : static_cast<float>(n) * kGenreRowPitch + 8;
    // The list takes what its rows need, but leaves 120 for the controls below unless that would
    // push its limit under 80. With h = 400 the limit is 280, with h = 150 it is 80; an empty list
    // needs only 12 + 18.4 + 8 = 38.4.
    const float list_height = std::min(std::max(h - 120, 80.0f), rows_height);
    ImGui::BeginChild("##genre_list", ImVec2(w, list_height), false);
    // With vertical item spacing the rows would lie further apart than the pitch, and the drop
    // slot would drift from the pointer further down the list.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    // A screen position that already includes the scrolling, so the pointer's distance from it is
    // right in a scrolled list too.
    const float list_top = ImGui::GetCursorScreenPos().y;
    std::optional<std::size_t> drop;
    if (app.genre_drag_active && app.genre_drag_from)
        drop = genre_drop_target(*app.genre_drag_from, app.genre_drag_pointer_y, list_top, n);
    std::optional<std::pair<std::size_t, std::size_t>> pending_move;
    for (std::size_t i = 0; i < n; ++i) {
        if (drop == i) drop_indicator(w - 20);
        // The cross only opens the question below; nothing is deleted until that is confirmed.
        if (genre_row(app, i, genres[i], w - 16, drop, pending_move)) app.genre_delete_target = genres[i].id;
    }
    // Slot n lies behind the last row, where the loop does not reach.
    if (n > 0 && drop == n) drop_indicator(w - 20);
    if (n == 0) {
        space(12);
        ui::ScopedFontSize size(11.5f);
        centred_text(shown(texts.no_games_in_genre), vec(PaletteSlot::muted_text));
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    if (pending_move) (void)move_genre(app, pending_move->first, pending_move->second);

    space(6);
    ImGui::Separator();
    space(4);

    // 4. Delete confirmation.
    if (app.genre_delete_target) {
        // Stands in when the genre to delete is no longer in the list.
        std::string name = "?";
        for (const auto& g : genres)
            if (g.id == *app.genre_delete_target) name = g.display_name;
        {
            ui::ScopedFontSize size(11);
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(vec(PaletteSlot::warning_text), "%s",
                               shown(ui::fill_placeholders(texts.delete_genre_question, {{"name", name}})).c_str());
            ImGui::PopTextWrapPos();
        }
        space(4);
        // The part after "##" is not drawn but belongs to the id, so buttons with the same word in
        // this window stay distinct.
        if (ui::danger_button((shown(texts.delete_button) + "##genre_delete").c_str(), 80).clicked)
            (void)delete_genre(app, *app.genre_delete_target);
        ImGui::SameLine();
        if (plain_button(shown(texts.cancel) + "##genre_delete_cancel", 0, 0)) app.genre_delete_target.reset();
        space(4);
        ImGui::Separator();
        space(4);
    }

    // 5. A new genre.
    if (app.genre_rename_target != -1) {
        if (coloured_button(shown(texts.new_genre_button) + "##genre_new", w, 28, 11.5f, PaletteSlot::success_fill,
                            PaletteSlot::success_border, PaletteSlot::success_text)) {
            // The value -1 stands for a new genre being typed; genres_escape and save_new_genre
            // end that state by emptying the target.
            app.genre_rename_target = -1;
            app.genre_rename_buffer.clear();
        }
    } else {
        // Asked for on each frame while the name is typed, so the field below keeps the keyboard.
        ImGui::SetKeyboardFocusHere();
        {
            ui::ScopedFontSize size(12);
            ImGui::SetNextItemWidth(w - 100);
            ui::text_field_with_hint("##genre_new_name", shown(texts.new_genre_hint).c_str(), &app.genre_rename_buffer);
        }
        const bool filled = !db::trim(app.genre_rename_buffer).empty();
        bool save = ui::primary_button((shown(texts.save) + "##genre_new_save").c_str(), 70, filled).clicked;
        // Enter is asked for separately, as the field's own result is not used here. A blank name
        // can be saved neither by the key nor by the button.
        if (filled && enter_pressed(app)) save = true;
        ImGui::SameLine();
        const bool cancel = ui::primary_button((shown(texts.cancel) + "##genre_new_cancel").c_str(), 70).clicked;
        if (save && filled) {
            (void)save_new_genre(app);
        } else if (cancel) {
            app.genre_rename_target.reset();
            app.genre_rename_buffer.clear();
        }
    }

    // 6. The default genres.
    space(4);
    if (app.genre_defaults_confirm) {
        {
            ui::ScopedFontSize size(11);
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(vec(PaletteSlot::warning_text), "%s", shown(texts.genres_exist_question).c_str());
            ImGui::PopTextWrapPos();
        }
        space(4);
        if (ui::success_button((shown(texts.save) + "##genre_defaults_yes").c_str(), 70).clicked) {
            (void)add_default_genres(app);
            // The question closes whether or not the genres could be added.
            app.genre_defaults_confirm = false;
        }
        ImGui::SameLine();
        if (plain_button(shown(texts.cancel) + "##genre_defaults_no", 0, 0)) app.genre_defaults_confirm = false;
    } else if (plain_button(shown(texts.load_default_genres) + "##genre_defaults", w, 26)) {
        // Either adds the genres at once or sets the flag that brings up the question on the next
        // frame.
        request_default_genres(app);
    }
}

// ---- Manage categories.

void categories_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const float w = ImGui::GetContentRegionAvail().x;
    // Leaves room for the button beside the field: 90 for its width and 6 for the gap.
    const float n_width = w - 96;
    auto& list = app.config.custom_categories;
    // Both decisions are only noted while drawing. The name is a copy, which
    // delete_custom_category needs, as it removes the entry from the list.
    std::optional<std::string> confirmed;
    bool add = false;

    space(12);
    text_at(texts.custom_categories, 12, PaletteSlot::text);
    space(5);
    if (list.empty()) {
        text_at(texts.none_in_list, 11.5f, PaletteSlot::muted_text);
    } else {
        // The list may have become shorter since the last frame; an index past its end goes back
        // to the first entry before it is used below.
        if (app.selected_category >= list.size()) app.selected_category = 0;
        {
            ui::ScopedFontSize size(12);
            ImGui::SetNextItemWidth(n_width);
            if (ImGui::BeginCombo("##category_list", shown(list[app.selected_category]).c_str())) {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    ImGui::PushID(static_cast<int>(i));
                    if (ImGui::Selectable(shown(list[i]).c_str(), i == app.selected_category))
                        app.selected_category = i;
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::SameLine(0, 6);
        // The question keeps the name and not the index, so choosing another entry while it is
        // open does not change what will be deleted.
        if (outline_button(shown(texts.delete_button) + "##category_delete", 90, PaletteSlot::danger))
            app.category_delete_target = list[app.selected_category];
    }
    if (app.category_delete_target) {
        space(6);
        warning_sign(13, PaletteSlot::warning_text);
        ImGui::SameLine();
        text_at(ui::fill_placeholders(texts.delete_category_question, {{"name", *app.category_delete_target}}), 11.5f,
                PaletteSlot::text);
        space(5);
        if (ui::danger_button((shown(texts.yes_delete) + "##category_yes").c_str(), 90).clicked) {
            confirmed = *app.category_delete_target;
            app.category_delete_target.reset();
        }
        ImGui::SameLine(0, 4);
        if (ui::primary_button((shown(texts.cancel) + "##category_no").c_str(), 90).clicked)
            app.category_delete_target.reset();
    }

    space(12);
    ImGui::Separator();
    space(10);
    text_at(texts.add_new_category, 12, PaletteSlot::text);
    space(5);
    // The name field takes the keys when the window opens, and again after
    // a name is added, so the next one can be typed at once; taken on every
    // frame it would close the list's drop-down as it opens.
    ImGuiStorage& kept = *ImGui::GetStateStorage();
    // The flag lives in the window's own storage under this id and so lasts from one frame to the
    // next without a field in the app.
    const ImGuiID refocus = ImGui::GetID("##category_refocus");
    if (ImGui::IsWindowAppearing() || kept.GetBool(refocus)) ui::focus_next_field();
    // Used up at once, so the focus is requested for one frame and the user can then go elsewhere.
    kept.SetBool(refocus, false);
    // Enter also counts with an empty field, which leads to the message that the name cannot be
    // empty; the button beside it needs a name first.
    if (framed_field("##category_name", texts.category_name_hint, app.new_category_name, n_width, 12.5f))
        add = true;
    ImGui::SameLine(0, 6);
    const bool filled = !db::trim(app.new_category_name).empty();
    if (enabled_button(shown(texts.add) + "##category_add", 90, 0, filled) && filled) add = true;
    // Set for a refused name as well, so the field has the keys again for the correction.
    if (add) kept.SetBool(refocus, true);
    if (!app.category_error.empty()) {
        space(4);
        warning_sign(12, PaletteSlot::warning_sign);
        ImGui::SameLine();
        text_at(app.category_error, 11.5f, PaletteSlot::warning_sign);
    }
    space(14);
    ImGui::Separator();
    space(6);
    // Moves the 80 wide button to the right edge: with w = 300 it is shifted by 220, and in a
    // narrower window than the button it stays at the left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, w - 80));
    if (ui::primary_button((shown(texts.close) + "##category_close").c_str(), 80).clicked) {
        close_categories_window(app);
        open = false;
    }
    space(4);

    // What the user decided, carried out after the drawing.
    if (confirmed) delete_custom_category(app, *confirmed);
    if (add) add_custom_category(app, texts);
}

// ---- Clean database.

void clean_database_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = ui::context_palette();
    space(6);
    {
        ui::ScopedFontSize size(18);
        ImGui::TextUnformatted(shown("\u267B").c_str());
    }
    ImGui::SameLine(0, 6);
    text_at(std::to_string(app.selected_ids.size()) + " " + std::string(texts.games_selected), 12.5f,
            PaletteSlot::text);
    space(6);
    ImGui::Separator();
    space(4);
    // The status strip: the last success, or why the last click failed.
    const float strip_top = ImGui::GetCursorPosY();
    ImGui::Indent(4);
    if (!app.clean_database_status.empty()) {
        text_at(shown("\u2705"), 13, PaletteSlot::save_border);
        ImGui::SameLine(0, 4);
        text_at(app.clean_database_status, 11.5f, PaletteSlot::save_border);
    } else if (!app.clean_database_error.empty()) {
        warning_sign(13, PaletteSlot::warning_sign);
        ImGui::SameLine(0, 4);
        // Only the error is wrapped, as it may carry a long reason from the database; the wrap
        // position keeps 4 pixels free at the right.
        ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x - 4);
        text_at(app.clean_database_error, 11.5f, PaletteSlot::warning_sign);
        ImGui::PopTextWrapPos();
    }
    ImGui::Unindent(4);
    // Room for two lines, so a longer reason does not move the fields
    // under the pointer.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), strip_top + 32));
    space(4);

    // The fields scroll in what the window leaves above its Close button.
    const auto rows = clean_field_rows();
    const float footer = 40 + 5 * ImGui::GetStyle().ItemSpacing.y;
    // Each row counts as 28 for the button and 4 for the space, so the twelve rows ask for 12 * 32
    // + 8 = 392. With 300 left and an item spacing of 4 the footer takes 60 and the list gets 240;
    // below 64 it does not shrink, and the rest scrolls.
    const float list_height =
        std::max(64.0f, std::min(rows.size() * 32.0f + 8, ImGui::GetContentRegionAvail().y - footer));
    ImGui::BeginChild("##clean_fields", ImVec2(0, list_height), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        space(4);
        // Only the field cleared last is marked; clearing another one makes this button usable
        // again.
        const bool done = app.clean_done_index == r;
        ui::Rgba fill = p[PaletteSlot::button_fill], border = p[PaletteSlot::button_border], text = p[PaletteSlot::text];
        if (done) fill = ui::dim(fill, 0.5f), border = ui::dim(border, 0.4f), text = ui::dim(text, 0.4f);
        ImGui::PushID(static_cast<int>(r));
        ImGui::BeginDisabled(done);
        const bool clicked = rgba_button(shown(texts.*(rows[r].label)), ImGui::GetContentRegionAvail().x - 8, 28, 12,
                                         fill, border, text);
        ImGui::EndDisabled();
        ImGui::PopID();
        // The click only starts the write. The strip above and the dimmed button change in a later
        // frame, when the callback has stored the result.
        if (clicked && !done) clean_database_field(app, r, texts);
    }
    ImGui::EndChild();
    space(6);
    ImGui::Separator();
    space(4);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 80));
    if (plain_button(shown(texts.close) + "##clean_close", 80, 24)) {
        close_clean_database(app);
        open = false;
    }
    space(4);
}

// ---- RL Name.

void rl_name_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    space(12);
    text_at(texts.name_for_rocketlauncher, 12, PaletteSlot::text);
    space(6);
    const float w = ImGui::GetContentRegionAvail().x;
    if (ImGui::IsWindowAppearing()) ui::focus_next_field();  // once, as the window opens
    // True on Enter in the field. The width leaves room for the folder button, the item spacing
    // and a margin of 12: with w = 400 and a spacing of 8 the field gets 354.
    bool confirm =
        framed_field("##rl_name", texts.uses_filename_by_default, app.rl_name_buffer, w - 26 - 12 -
                                                                                          ImGui::GetStyle().ItemSpacing.x,
                     12);
    ImGui::SameLine();
    if (rgba_button(shown("\U0001F4C1") + "##rl_pick", 26, 26, 12, palette()[PaletteSlot::button_fill],
                    palette()[PaletteSlot::button_border], palette()[PaletteSlot::text])) {
        auto& frame = ui::current_dialog_frame();
        auto chosen = ui::pick_file_dialog(frame, texts.select_roms_folder, std::nullopt, rl_rom_start_folder(app));
        // Taken after the dialog has returned, so the 300 ms count from its end and not from the
        // click that opened it.
        app.dialog_guard_until = Clock::now() + std::chrono::milliseconds(300);
        if (chosen) {
            // Only the file's name matters, not its folder. A file that yields an empty name
            // leaves the typed text alone; otherwise the old error goes with the old text.
            std::string stem = rom_file_stem(*chosen);
            if (!stem.empty()) {
                app.rl_name_buffer = std::move(stem);
                app.rl_name_error.clear();
            }
        }
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(texts.pick_rom_from_folder).c_str());
    if (!app.rl_name_error.empty()) {
        space(6);
        warning_sign(13, PaletteSlot::warning_sign);
        ImGui::SameLine();
        text_at(app.rl_name_error, 11.5f, PaletteSlot::warning_sign);
    }
    space(14);
    ImGui::Separator();
    space(6);
    const bool filled = !db::trim(app.rl_name_buffer).empty();
    // The two buttons and their gap take 80 + 90 + 6 = 176, so with w = 300 they start 124 further
    // right.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, w - 80 - 90 - 6));
    if (ui::primary_button((shown(texts.cancel) + "##rl_cancel").c_str(), 80).clicked) {
        close_rl_name(app);
        open = false;
        // Leaves before the confirmation below, so Cancel wins over an Enter in the same frame and
        // nothing is stored.
        return;
    }
    ImGui::SameLine(0, 6);
    if (ui::primary_button((shown(texts.rename) + "##rl_rename").c_str(), 90, filled).clicked && filled)
        confirm = true;
    space(4);
    // The window stays open here while the name is being written, since confirm_rl_name answers
    // false until then; its callback clears the target when the name is stored.
    if (confirm && confirm_rl_name(app, texts)) open = false;
}

// ---- The bodies by window id.

const WindowBody* database_window_body(std::string_view id) {
    // Static, because the address of an entry is handed out and has to stay valid after the call.
    static const std::pair<std::string_view, WindowBody> kBodies[] = {
        {"genres", genres_window_body},
        {"custom_categories", categories_window_body},
        {"clean_database", clean_database_window_body},
        {"rl_name", rl_name_window_body},
        {"mame_import", mame_import_window_body},
        {"es_import", es_import_window_body},
        {"mdb_import", mdb_import_window_body},
    };
    // Bound by reference on purpose: with a copy, the returned address would point at a loop
    // variable that is gone after the return.
    for (const auto& [name, body] : kBodies)
        if (name == id) return &body;
    // An id that is not in the table gives null, so callers have to check before they call the
    // body.
    return nullptr;
}

}  // namespace vlm_desktop::app
