// Painting of the detail band with Dear ImGui: every decision comes from
// detail_panel.cpp and side_art.cpp.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/game/side_art.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::app {

namespace {

using S = ui::PaletteSlot;
using ui::Rgba;

ImVec2 v(float x, float y) { return ImVec2(x, y); }
using window_widgets::shown;

// Measures at the given size, whatever font size is pushed at the moment, and without wrapping, so
// callers pass the size they later give to the painting call. For text with line breaks the result
// is the width of its longest line.
float text_width(float size, const std::string& text) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
}

// A plain geometric test on the raw mouse position, edges included. It knows nothing of popups or
// of the ImGui window under the pointer, so header combines it with its own modal checks.
bool pointer_in(float l, float t, float r, float b) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return p.x >= l && p.x <= r && p.y >= t && p.y <= b;
}

// An invisible click area at a fixed place; the layout cursor stays.
bool click_area(const char* id, float l, float t, float r, float b) {
    // The negated comparisons also reject NaN edges. InvisibleButton must not get a zero size, and
    // ImGui reads a negative one as a distance from the right or bottom edge, so an empty
    // rectangle returns here without creating an item.
    if (!(r > l) || !(b > t)) return false;
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(v(l, t));
    const bool clicked = ImGui::InvisibleButton(id, v(r - l, b - t));
    ImGui::SetCursorScreenPos(keep);
    return clicked;
}

// ---- Header.

void header(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, const BandLayout& l) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::ScreenRect& h = l.header;
    dl->AddRectFilled(v(h.left, h.top), v(h.right, h.bottom), ui::to_imgui(p[S::header_fill]));
    // Centred half a pixel above the bottom edge, so the one-pixel line fills the header's last
    // row instead of straddling the border with the area below.
    dl->AddLine(v(h.left, h.bottom - 0.5f), v(h.right, h.bottom - 0.5f), ui::to_imgui(p[S::outline]), 1);
    const float cy = (h.top + h.bottom) / 2;
    // The title is measured again below to place the star, so the painted and the measured text
    // must be this same converted string.
    const std::string title = ui::with_emoji_stand_ins(detail_title(app));
    ui::paint_text(dl, v(h.left + 10, cy), ui::TextAnchor::left, 15, title.c_str(), p[S::label_text]);
    const bool blocked = is_modal_active(app) || app.exit_dialog_open;

    if (const db::GameDetail* d = star_detail(app)) {
        // The star follows the title: with a title 120 wide it starts at h.left + 10 + 120 + 6 =
        // h.left + 136. Its click area runs from 2 before that point to 4 past the glyph, over the
        // full header height.
        const float x = h.left + 10 + text_width(15, title) + 6;
        const std::string star = "\xE2\x98\x85";
        const float w = text_width(15, star);
        ui::paint_text(dl, v(x, cy), ui::TextAnchor::left, 15, star.c_str(), p[d->is_fav ? S::star_lit : S::star_unlit]);
        const bool clicked = click_area("##detail_star", x - 2, h.top, x + w + 4, h.bottom);
        // Hover is tested by geometry rather than by ImGui's item state, so the blocked test is
        // needed here too; otherwise the hand and the tooltip would appear while a dialog is up.
        if (!blocked && pointer_in(x - 2, h.top, x + w + 4, h.bottom)) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", std::string(d->is_fav ? texts.remove_from_favorites : texts.add_to_favorites).c_str());
        }
        // The toggle comes after the last read of d in this block. The name label below fetches
        // its record again through header_detail and does not reuse this pointer.
        if (clicked && !blocked) toggle_shown_favorite(app);
    }

    const db::GameDetail* d = header_detail(app);
    const auto label = d ? rl_label(*d) : std::nullopt;
    // Without a record, or when rl_label yields nothing for it, the right side of the header stays
    // empty and takes no clicks.
    if (!label) return;
    const std::string text = shown(label->text);
    const float w = text_width(11.5f, text);
    // Right-aligned from the measured width: text 80 wide starts at h.right - 96 and ends at
    // h.right - 16. The hover and click area goes from h.right - 100 to h.right - 4, leaving 4
    // before the text and 12 after it.
    const float x = h.right - (w + 10) - 6;
    const bool hovered = pointer_in(x - 4, h.top + 2, h.right - 4, h.top + 26);
    const bool modal = is_modal_active(app);
    if (hovered && !modal) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ui::add_premultiplied_rect_filled(dl, v(x - 4, h.top + 2), v(h.right - 4, h.top + 26), Rgba{75, 75, 75, 18}, 3);
        ImGui::SetTooltip("%s", std::string(texts.rl_name_tooltip).c_str());
    }
    // A file name standing in for the missing RocketLauncher name is drawn
    // dimmed, still readable on the header.
    const Rgba colour = label->dimmed ? ui::dimmed_text(p[S::label_text], p[S::header_fill], 200) : p[S::label_text];
    ui::paint_text(dl, v(x, cy), ui::TextAnchor::left, 11.5f, text.c_str(), colour);
    if (click_area("##detail_rl_name", x - 4, h.top + 2, h.right - 4, h.top + 26) && !modal)
        open_rl_name_editor(app, *d);
}

// ---- Tabs.

bool tab_button(const std::string& label, bool selected, std::size_t index) {
    // Draws one tab in either of two styles and reports a click; storing the new selection is left
    // to tab_strip. The index goes on the ID stack because the flat style gives its button the
    // same "##tab" name on each call, and equal IDs would make the tabs share one click state.
    const ui::ThemePalette& p = ui::context_palette();
    ImGui::PushID(static_cast<int>(index));
    bool clicked = false;
    if (!ui::classic_widget_style()) {
        // Text plus 8 on both sides, but at least 60: a label 30 wide gives 46 and is raised to
        // 60, one 70 wide gives 86. The height of 26 is also the number tab_strip uses to centre
        // the row.
        const float w = std::max(text_width(11.5f, label) + 16, 60.0f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        clicked = ImGui::InvisibleButton("##tab", v(w, 26));
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end = v(at.x + w, at.y + 26);
        Rgba text = p[S::muted_text];
        if (selected) {
            ui::add_premultiplied_rect_filled(dl, at, end, Rgba{15, 42, 72, 18}, 4);
            dl->AddLine(v(at.x + 6, end.y - 1.5f), v(end.x - 6, end.y - 1.5f), ui::to_imgui(p[S::progress_fill]), 2);
            text = p[S::text];
        } else if (hovered) {
            ui::add_premultiplied_rect_filled(dl, at, end, Rgba{50, 50, 50, 8}, 4);
            text = Rgba{185, 200, 230, 255};
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ui::paint_text(dl, v((at.x + end.x) / 2, (at.y + end.y) / 2), ui::TextAnchor::centre, 11.5f, label.c_str(), text);
    } else {
        ui::ScopedFontSize font(11.5f);
        // The real ImGui button takes its look from the style stack. The border colour shows
        // because FrameBorderSize is set to 1 below, and the three colours and one variable pushed
        // here must match the pops after the button.
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui(p[selected ? S::card_fill : S::button_fill]));
        ImGui::PushStyleColor(ImGuiCol_Border, ui::to_imgui(p[selected ? S::progress_fill : S::button_border]));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[selected ? S::text : S::muted_text]));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        // The label and the theme's frame margins on both sides.
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        // The frame padding counts twice, plus 2 spare: text 50 wide with a padding of 8 gives 68,
        // while text 30 wide gives 48 and is raised to 64.
        clicked = ImGui::Button(label.c_str(), v(std::max(size.x + 2 * pad.x + 2, 64.0f),
                                                 std::max(size.y + 2 * pad.y, 20.0f)));
        if (!selected && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(3);
    }
    ImGui::PopID();
    return clicked;
}

void tab_strip(DesktopApp& app, const ui::UiTexts& texts, const BandLayout& l) {
    const ui::ScreenRect& s = l.strip;
    if (!(s.width() > 0)) return;
    ImGui::SetCursorScreenPos(v(s.left, s.top));
    // This child spans the whole strip, including the place of the editor buttons. ImGui renders a
    // child after its parent's draw list, so it must have no background, or it would cover the
    // buttons that editor_controls paints into the parent.
    ImGui::BeginChild("##detail_tabs", v(s.width(), s.height()), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    // With no systems loaded the tabs are still drawn, but they take no hover and no click, so
    // detail_tab keeps its value.
    ImGui::BeginDisabled(app.systems.empty());
    // Icons and names are parallel arrays read up to kDetailTabCount. Their order must follow
    // DetailTab, because the loop index is stored in detail_tab and tab_body casts it back to that
    // type. A new tab needs an entry in both.
    const std::string_view icons[] = {"\xF0\x9F\x95\xB9", "\xF0\x9F\x93\x8B", "\xE2\xAD\x90", "\xF0\x9F\x93\x9D",
                                      "\xF0\x9F\x8E\xB5"};
    const std::string_view names[] = {texts.tab_game, texts.tab_version, texts.tab_personal, texts.tab_notes,
                                      texts.tab_music};
    // Centres the row of 26 in the strip: a strip 30 high puts the tabs 2 below its top.
    ImGui::SetCursorScreenPos(v(s.left + 3, s.top + (s.height() - 26) / 2));
    for (std::size_t k = 0; k < kDetailTabCount; ++k) {
        if (k) ImGui::SameLine(0, 0);
        const std::string label = shown(fmt::format("{} {}", icons[k], names[k]));
        if (tab_button(label, app.detail_tab == k, k) && app.detail_tab != k) app.detail_tab = static_cast<std::uint8_t>(k);
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
}

// ---- Editor buttons.

std::optional<ui::Point> primary_release() {
    // Holds a position only in the frame in which the left button goes up, so editor_click gets
    // nullopt while the button is held or idle.
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Left)) return std::nullopt;
    const ImVec2 p = ImGui::GetIO().MousePos;
    return ui::Point{p.x, p.y};
}

// Paints either the edit button or the cancel and save pair, then lets editor_click decide which
// one was hit. These are painted rectangles, not ImGui items, and the same EditorButtons value
// serves drawing, hover and click, so what is seen and what reacts cannot drift apart.
void editor_controls(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, const BandLayout& l,
                     DetailPanelEnv& env) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const std::string edit_text = shown(texts.edit_f2);
    // The 14 added to the label width is the 7 of padding on both sides; the text is painted at
    // left + 7 to match.
    const EditorButtons b = editor_buttons(l.strip, text_width(11, edit_text) + 14);
    auto rect_hovered = [](const ui::ScreenRect& r) { return pointer_in(r.left, r.top, r.right, r.bottom); };
    if (!app.detail_editing) {
        // Returning here also skips the click handling below, so a hidden edit button cannot start
        // an edit.
        if (!edit_button_shown(app)) return;
        const bool hovered = rect_hovered(b.edit);
        dl->AddRectFilled(v(b.edit.left, b.edit.top), v(b.edit.right, b.edit.bottom),
                          ui::to_imgui(p[hovered ? S::success_fill_hover : S::header_fill]), 3);
        ui::paint_text(dl, v(b.edit.left + 7, (b.edit.top + b.edit.bottom) / 2), ui::TextAnchor::left, 11,
                       edit_text.c_str(), p[hovered ? S::success_text : S::label_text]);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    } else {
        auto button = [&](const ui::ScreenRect& r, S fill, S hover, S border, std::string_view text) {
            const bool hovered = rect_hovered(r);
            dl->AddRectFilled(v(r.left, r.top), v(r.right, r.bottom), ui::to_imgui(p[hovered ? hover : fill]), 3);
            dl->AddRect(v(r.left, r.top), v(r.right, r.bottom), ui::to_imgui(p[border]), 3, 0, 1);
            ui::paint_text(dl, v((r.left + r.right) / 2, (r.top + r.bottom) / 2), ui::TextAnchor::centre, 10.5f,
                           std::string(text).c_str(), p[S::success_text]);
            if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        };
        button(b.cancel, S::danger, S::danger_hover, S::danger_border, texts.cancel);
        button(b.save, S::save_fill, S::save_fill_hover, S::save_border, texts.save);
    }
    switch (editor_click(app, b, app.frame_number, primary_release())) {
        case EditorClick::Edit:
            // Removes the release of button 1 from this frame's events before the edit starts, so
            // code that reads frame_input later in the frame does not react to the same click. The
            // pointer may be null, in which case there is nothing to remove.
            if (app.frame_input)
                app.frame_input->remove_if([](const ui::InputEvent& e) {
                    return e.kind == ui::InputEvent::Kind::PointerButton && e.button == 1 && !e.pressed;
                });
            begin_edit(app, app.frame_number);
            break;
        case EditorClick::Save:
            // An active text field works on its own copy of the text and keeps the keyboard.
            // Giving up the active item ends the typing before the form is saved and the fields go
            // away.
            ImGui::ClearActiveID();
            // When the question is asked, nothing is saved here; the saving then happens in
            // multi_edit_save_question once the user confirms.
            if (!ask_before_multi_edit_save(app)) save_edit(app, env.savers, texts);
            break;
        case EditorClick::Cancel:
            // A field left active would go on showing its own copy of the text and ignore a buffer
            // changed from outside, so it is released before the edit is cancelled.
            ImGui::ClearActiveID();
            cancel_edit(app);
            break;
        case EditorClick::None: break;
    }
}

// ---- Bodies.

// The label column as wide as its widest label, the values in the rest.
void grid_columns(const std::vector<std::string_view>& labels) {
    // Measures what is really painted, that is the text after shown(), at the row size of 11.5. A
    // widest label of 61.3 gives a column of 62 + 2 = 64. ImGui requires the column setup before
    // the table's first row, so the grids call this straight after BeginTable.
    float widest = 0;
    for (auto label : labels) widest = std::max(widest, text_width(11.5f, shown(label)));
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, std::ceil(widest) + 2);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
}

// Draws the read-only rows. A click on a link row is only noted in request; content applies it
// after the body is finished, so the records do not change while rows are still being drawn. A
// width of 0 means the rest of the line and no surrounding group.
void grid_of_rows(const char* id, float width, const std::vector<DetailRow>& rows,
                  std::optional<FieldFilterRequest>& request) {
    if (width > 0) ImGui::BeginGroup();
    // Set before BeginTable because the table takes its cell padding from the style at that point.
    // EndTable belongs only to a successful BeginTable, whereas this pop and the group's end run
    // either way.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, v(2, 0));
    const ImVec2 size = width > 0 ? v(width, 0) : v(0, 0);
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit, size)) {
        std::vector<std::string_view> labels;
        for (const auto& row : rows) labels.push_back(row.label);
        grid_columns(labels);
        for (const auto& row : rows)
            if (ui::label_value_row(shown(row.label).c_str(), row.value, row.is_link())) note_link_click(request, row);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    if (width > 0) ImGui::EndGroup();
}

// `first` draws a row of its own before the others, labelled `first_label`.
void grid_of_fields(const char* id, float width, const std::vector<EditRow>& rows,
                    const std::function<void()>& first = {}, std::string_view first_label = {}) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, v(2, 0));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit, width > 0 ? v(width, 0) : v(0, 0))) {
        std::vector<std::string_view> labels;
        for (const auto& row : rows) labels.push_back(row.label);
        // The extra label counts towards the column width only when first is callable. That lets
        // two_column_block pass the genre label for each tab, even where no genre row is drawn.
        if (first) labels.push_back(first_label);
        grid_columns(labels);
        if (first) first();
        // row.field is dereferenced without a check, so an EditRow must carry a valid pointer. It
        // leads to the string being edited, and typing changes that string directly.
        for (const auto& row : rows) ui::caption_value_row(shown(row.label).c_str(), *row.field);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// Takes 6 of layout width and draws the line through its middle. tab_body subtracts the same 6
// when it splits the width, so the two numbers must change together.
void vertical_rule(float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(v(6, height));
    ImGui::GetWindowDrawList()->AddLine(v(at.x + 3, at.y), v(at.x + 3, at.y + height),
                                        ui::to_imgui(ui::context_palette()[S::outline]), 1);
}

// Adds one row to a table that is already open, so it may run only between BeginTable and
// EndTable; grid_of_fields calls it as its first row. A choice goes into the edit form, not
// straight into storage.
void genre_selector(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p) {
    db::GameEditForm& form = app.edit_form;
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui::ScopedFontSize font(11.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::text]));
    ImGui::TextUnformatted(shown(texts.row_genre).c_str());
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Worked out before the list is handled, so a genre picked in this frame appears in the closed
    // box from the next frame on.
    const std::string closed = genre_closed_text(form, app.genre_list, texts);
    if (ImGui::BeginCombo("##detail_genre", closed.c_str())) {
        if (ImGui::Selectable(std::string(texts.no_genre).c_str(), genre_none_selected(form))) choose_no_genre(form);
        for (const auto& g : app.genre_list) {
            // Selectable derives its ID from its text. The genre's own id keeps two genres with
            // the same display name apart.
            ImGui::PushID(static_cast<int>(g.id));
            if (ImGui::Selectable(g.display_name.c_str(), form.genre_id == g.id)) choose_genre(form, g);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopStyleColor();
}

void two_column_block(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, DetailTab tab,
                      bool editing, const db::GameDetail& d, const DetailDisplayTexts& x, float half,
                      std::optional<FieldFilterRequest>& request) {
    const float rule = tab == DetailTab::Personal ? 40 : 90;
    const float right_width = tab == DetailTab::Personal ? half : half - 8;
    // Gives each tab its own pair of table IDs: tab 1 uses 2 and 3, tab 2 uses 4 and 5. ImGui
    // keeps table state by ID, so the tabs do not share it.
    const int base = static_cast<int>(tab) * 2;
    const std::string left_id = fmt::format("##detail_grid_{}", base), right_id = fmt::format("##detail_grid_{}", base + 1);
    if (editing) {
        grid_of_fields(left_id.c_str(), half, detail_edit_rows(tab, DetailColumn::Left, texts, app.edit_form));
    } else {
        grid_of_rows(left_id.c_str(), half, detail_view_rows(tab, DetailColumn::Left, texts, d, x), request);
    }
    ImGui::SameLine(0, 0);
    vertical_rule(rule);
    ImGui::SameLine(0, 0);
    // The Personal tab's right column shows the play counts in both modes.
    if (editing && tab != DetailTab::Personal) {
        std::function<void()> first;
        // The lambda holds references to this function's parameters, which is fine because
        // grid_of_fields calls it before returning and does not keep it.
        if (tab == DetailTab::Game) first = [&] { genre_selector(app, texts, p); };
        grid_of_fields(right_id.c_str(), right_width, detail_edit_rows(tab, DetailColumn::Right, texts, app.edit_form),
                       first, texts.row_genre);
    } else {
        // During an edit, link clicks land in this throwaway value, so no filter is applied in the
        // middle of it. Both sides of the conditional below are lvalues of the same type, so
        // outside an edit the caller's own request is filled, not a copy.
        std::optional<FieldFilterRequest> ignored;
        grid_of_rows(right_id.c_str(), right_width, detail_view_rows(tab, DetailColumn::Right, texts, d, x),
                     editing ? ignored : request);
    }
}

void wrapped_centred(const std::string& text, Rgba colour) {
    ui::ScopedFontSize font(11.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(colour));
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 300 available, text 100 wide is indented by 100. Text 500 wide is limited to 300, gets
    // no indent and wraps at the right edge. The lines of a wrapped text start at the left of that
    // block; they are not centred one by one.
    const float w = std::min(ImGui::CalcTextSize(text.c_str()).x, avail);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - w) / 2, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Draws the body of the selected tab. View mode reads d, the copy made by content, while edit mode
// binds its fields to app.edit_form. The notes are the exception: they use app.notes_buffer in
// both modes.
void tab_body(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, const db::GameDetail& d,
              std::optional<FieldFilterRequest>& request) {
    const bool editing = app.detail_editing;
    const DetailDisplayTexts x = prepare_detail_display_texts(texts, d);
    // Splits the width around the rule: 600 gives 297 + 6 + 297. An odd 601 gives 297.5 and is
    // floored to 297, so the two halves and the rule never exceed the line.
    const float half = std::floor((ImGui::GetContentRegionAvail().x - 6) * 0.5f);
    // Limits a stored index to the last tab, so a value such as 7 becomes 4 and the switch still
    // finds a case.
    const auto tab = static_cast<DetailTab>(std::min<std::uint8_t>(app.detail_tab, 4));
    switch (tab) {
        case DetailTab::Game: {
            two_column_block(app, texts, p, tab, editing, d, x, half, request);
            ImGui::Separator();
            // An empty item 6 wide followed by SameLine without spacing acts as a left margin; the
            // field's width is cut by 6 to leave the same margin on the right.
            ImGui::Dummy(v(6, 0));
            ImGui::SameLine(0, 0);
            if (editing) {
                ui::ScopedFontSize font(11.5f);
                ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::text]));
                ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 6);
                ui::text_field_with_hint("##detail_comment", "...", &app.edit_form.comment);
                ImGui::PopStyleColor();
            } else {
                ImGui::BeginGroup();
                wrapped_centred(d.comment.value_or(""), p[S::text]);
                ImGui::EndGroup();
            }
            break;
        }
        case DetailTab::Version: {
            two_column_block(app, texts, p, tab, editing, d, x, half, request);
            if (editing) {
                ImGui::Dummy(v(0, 2));
                ImGui::Separator();
                ImGui::Dummy(v(4, 0));
                ImGui::SameLine(0, 0);
                ui::ScopedFontSize font(11.0f);
                ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::text]));
                // Moves the plain label down by the frame padding, so that its text lines up with
                // the text inside the fields on the same line.
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(std::string(texts.version).c_str());
                ImGui::SameLine(0, 4);
                ImGui::SetNextItemWidth(120);
                ui::text_field("##detail_version", &app.edit_form.version);
                ImGui::SameLine(0, 8);
                ImGui::TextUnformatted(std::string(texts.notes).c_str());
                ImGui::SameLine(0, 4);
                ImGui::SetNextItemWidth(-FLT_MIN);
                ui::text_field("##detail_v_comment", &app.edit_form.v_comment);
                ImGui::PopStyleColor();
            } else if (d.v_comment && !d.v_comment->empty()) {
                ImGui::Dummy(v(0, 2));
                ImGui::Separator();
                ui::ScopedFontSize font(11.5f);
                ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::muted_text]));
                // The comment is passed as an argument, not as the format, so a percent sign in it
                // is printed as it stands.
                ImGui::TextWrapped("%s", d.v_comment->c_str());
                ImGui::PopStyleColor();
            }
            break;
        }
        case DetailTab::Personal: {
            two_column_block(app, texts, p, tab, editing, d, x, half, request);
            ImGui::Dummy(v(0, 6));
            // Shown in both modes from the prepared display texts, so it does not follow changes
            // made in the edit form.
            wrapped_centred(shown(fmt::format("{}   {}", texts.rating_label, x.rating_text)), p[S::progress_fill]);
            ImGui::Dummy(v(0, 4));
            break;
        }
        case DetailTab::Notes: {
            const ImVec2 avail = ImGui::GetContentRegionAvail();
            ImGui::Dummy(v(6, 0));
            ImGui::SameLine(0, 0);
            ui::ScopedFontSize font(11.0f);
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::text]));
            ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, v(4, 2));
            const ImGuiInputTextFlags flags = editing ? 0 : ImGuiInputTextFlags_ReadOnly;
            // The width leaves 6 on both sides. The height is what remains less 12, but at least
            // four lines: with a line height of 11 the minimum is 48, so 100 available gives 88
            // and 50 available gives 48.
            const ImVec2 size = v(avail.x - 12, std::max(avail.y - 12, ImGui::GetTextLineHeight() * 4 + 4));
            // Outside edit mode the note takes no click, so it shows no caret
            // and no typing goes to it; it is drawn as it is in edit mode.
            if (!editing) {
                // BeginDisabled multiplies the current alpha by DisabledAlpha when it is called,
                // so the value 1 must be pushed first to prevent the fade. The pop follows
                // EndDisabled to keep the nesting in order.
                ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
                ImGui::BeginDisabled();
            }
            // The call returns true only in a frame where the text changed, so merely focusing the
            // note does not mark it as dirty.
            if (ImGui::InputTextMultiline("##detail_note", &app.notes_buffer, size, flags) && editing)
                app.notes_dirty = true;
            if (!editing) {
                ImGui::EndDisabled();
                ImGui::PopStyleVar();
            }
            // ImGui reports a disabled item as not hovered unless this flag is given, and outside
            // edit mode the note is disabled. The test refers to the last item, so no other widget
            // may come between it and the input.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                if (!editing) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
                if (editing && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) app.show_notes = true;
            }
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
            break;
        }
        case DetailTab::Music: {
            if (editing) {
                grid_of_fields("##detail_grid_music", 0, detail_edit_rows(tab, DetailColumn::Left, texts, app.edit_form));
            } else {
                grid_of_rows("##detail_grid_music", 0, detail_view_rows(tab, DetailColumn::Left, texts, d, x), request);
            }
            ImGui::Dummy(v(0, 4));
            break;
        }
    }
}

void content(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, const BandLayout& l,
             DetailPanelEnv& env) {
    const ui::ScreenRect& s = l.strip;
    if (!(s.width() > 0)) return;
    // The game's id is part of both child window names. ImGui stores the scroll position by name,
    // so another game starts with fresh windows instead of the previous game's scroll offset.
    const std::int64_t id = displayed_game_id(app);
    ImGui::SetCursorScreenPos(v(s.left, s.bottom + 1));
    ImGui::BeginChild(fmt::format("detail_content##{}", id).c_str(), v(s.width(), kContentHeight), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::Dummy(v(0, 4));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
    // The inner child does the scrolling, while the outer one has its scrollbar turned off. With
    // the indent of 8 above, a width reduced by 18 leaves 10 free on the right.
    ImGui::BeginChild(fmt::format("detail_inner##{}", id).c_str(), v(l.content_width - 18, 146), false,
                      ImGuiWindowFlags_NoBackground);
    std::optional<FieldFilterRequest> request;
    if (const db::GameDetail* d = tab_body_detail(app)) {
        const db::GameDetail copy = *d;  // the body may change the records
        tab_body(app, texts, p, copy, request);
    } else {
        ui::ScopedFontSize font(11.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(p[S::muted_text]));
        ImGui::TextUnformatted(std::string(empty_body_text(app, texts)).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::EndChild();
    ImGui::EndChild();
    // Runs after both children are closed, because a filter may change which records are shown.
    // The request is empty when no link was clicked in this frame.
    apply_filter_request(app, request, env.apply_field_filter);
}

void side_art(DesktopApp& app, const ui::UiTexts& texts, const ui::ThemePalette& p, const BandLayout& l,
              DetailPanelEnv& env) {
    const auto query = side_art_query(app, texts);
    // Without a query the images are empty, yet the columns are still laid out and handed to the
    // picker.
    const SideArtImages images = query ? choose_side_art(*query) : SideArtImages{};
    const SideArtColumns columns = side_art_column_rects(l.band, l.content_left, l.content_width,
                                                         app.config.side_art_left, app.config.side_art_right);
    const bool blocked = is_modal_active(app) || app.exit_dialog_open;
    if (columns.left) {
        // The picker only draws and reports clicks, and the result is applied in a separate step.
        // The flag passed to apply_side_art_click tells the sides apart: false for left, true for
        // right.
        auto r = side_art_picker(images.left, p, *columns.left, columns.clip, texts, blocked, env.side_art);
        apply_side_art_click(app, false, images.left, r.view_clicked, r.folder_clicked);
    }
    if (columns.right) {
        auto r = side_art_picker(images.right, p, *columns.right, columns.clip, texts, blocked, env.side_art);
        apply_side_art_click(app, true, images.right, r.view_clicked, r.folder_clicked);
    }
}

}  // namespace

// Lays out the band at the cursor and paints it from back to front: band fill, side art, header,
// card, strip, tabs, editor buttons, content. The order matters, since later calls cover earlier
// ones in the same draw list. The editor buttons also run before content, so a click that starts
// or ends an edit already affects the body drawn in that frame.
void game_detail_panel(DesktopApp& app, const ui::UiTexts& texts, DetailPanelEnv& env) {
    const ui::ThemePalette& p = ui::theme_palette(static_cast<std::uint8_t>(app.config.theme));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const BandLayout l = detail_band_layout(origin.x, origin.y, ImGui::GetContentRegionAvail().x);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(v(l.band.left, l.band.top), v(l.band.right, l.band.bottom), ui::to_imgui(p[S::panel_fill]));

    // F2 is the main window's edit-mode key (edit_mode_keys): it opens
    // this editor through begin_edit_by_key before the band is drawn.

    const bool maximised = env.window_maximised && env.window_maximised();
    if ((app.config.kiosk_mode || maximised) && (app.detail || app.global_detail)) side_art(app, texts, p, l, env);
    header(app, texts, p, l);
    if (l.content_width > 0) {
        const ui::ScreenRect& c = l.card;
        dl->AddRectFilled(v(c.left, c.top), v(c.right, c.bottom), ui::to_imgui(p[S::card_fill]));
        dl->AddRect(v(c.left, c.top), v(c.right, c.bottom), ui::to_imgui(p[S::outline]), 0, 0, 1);
        const ui::ScreenRect& s = l.strip;
        dl->AddRectFilled(v(s.left, s.top), v(s.right, s.bottom), ui::to_imgui(p[S::tab_strip_fill]));
        tab_strip(app, texts, l);
        editor_controls(app, texts, p, l, env);
        dl->AddLine(v(s.left, s.bottom), v(s.right, s.bottom), ui::to_imgui(p[S::outline]), 1);
        content(app, texts, p, l, env);
    }
    // The parts above move the cursor freely. Going back to the origin and placing one item of the
    // band's size makes the parent continue below the band, whatever was drawn; the width is kept
    // at 1 or more even for an empty band.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(v(std::max(l.band.width(), 1.0f), kBandHeight));
}

// Draws the contents of the question that holds back a save of several games, and carries out the
// save once confirmed. The caller owns the window and learns through open that it should close.
void multi_edit_save_question(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = ui::context_palette();
    {
        const ui::ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(p[S::text]));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMultiEditQuestionWidth - 32);
        ImGui::TextUnformatted(ui::fill_placeholders(texts.multi_edit_save_question,
                                                     {{"count", std::to_string(app.selected_ids.size())}})
                                   .c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(v(0, 12));
    const bool cancel = ui::primary_button(ui::with_emoji_stand_ins(texts.cancel).c_str(), 90).clicked;
    ImGui::SameLine(0, 8);
    bool save = ui::primary_button(ui::with_emoji_stand_ins(texts.save).c_str(), 90).clicked;
    // Enter counts as a click on save. The key press is consumed, so code that asks for it later
    // in this frame does not find it.
    if (app.frame_input && app.frame_input->consume_key_press("Enter")) save = true;
    if (cancel || save) {
        // Both flags are cleared before the save below starts, so the question is already marked
        // as closed while saving runs.
        open = false;
        app.show_multi_edit_question = false;
    }
    if (!save) return;
    // A save handler set in the services replaces the built-in path completely. Otherwise
    // save_edit runs with the default savers, since this function receives no DetailPanelEnv to
    // take them from.
    if (app.services.save_multi_edit)
        app.services.save_multi_edit(app);
    else
        save_edit(app, default_edit_savers(), texts);
}

}  // namespace vlm_desktop::app
