// The search row and the suggestion pop-up drawn on the toolkit.
#include <algorithm>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game_list/search_row.h"
#include "desktop/src/app/game_list/type_ahead.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using S = PaletteSlot;

// Values of `app.focus_region`, which says where the focus ring is. They must stay distinct, or
// two items would react as focused together.
constexpr int kFocusSearch = 0, kFocusAllSystems = 1, kFocusFuzzy = 2, kFocusNewGame = 3;

// Measures at the size given, whatever font size is active, so the row can be planned before its
// parts are drawn. `FLT_MAX` means the text is never wrapped.
float text_width(float size, const std::string& text) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
}

// The search field's width: 240, less what the row lacks for the items
// beside it (a narrow window), at least 80. The "+" button and the count
// badge at the row's right end would otherwise be drawn over the check
// boxes and "Clear filter".
float search_field_width(const app::DesktopApp& app, const UiTexts& texts, float row_width, float badge_width) {
    // The numbers added below repeat the gaps and font sizes that `search_row` uses when it draws.
    // A change there has to be made here too, or the row's parts overlap in a narrow window.
    constexpr float kDesired = 240, kLeast = 80;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    // "Search:" and the field's own inner margin of 4 on each side.
    float others = text_width(12, std::string(texts.search_label)) + spacing + 8;
    if (search_row_shows_check_boxes(app)) {
        // The square is as high as a frame at 11 points, that is the font size plus the padding
        // above and below, and is followed by the toolkit's gap before the label.
        const float box = 11 + 2 * style.FramePadding.y + style.ItemInnerSpacing.x;
        others += 8 + box + text_width(11, std::string(texts.all_systems));
        others += 4 + box + text_width(11, std::string(texts.fuzzy));
    }
    if (search_row_shows_clear(app))
        others += 8 + text_width(11, std::string(texts.clear_filter)) + 2 * style.FramePadding.x;
    auto hint = [&](std::string_view text) { others += 6 + text_width(11, with_emoji_stand_ins(text)); };
    // The same three conditions, in the same order, decide the hints drawn by `search_row`.
    if (app.search_reload_pending) hint(texts.searching);
    if (app.search_too_short) hint(texts.enter_three_characters);
    if (const auto capped = all_systems_cap_notice(app, texts)) hint(*capped);
    // The "+" button, the gap before the badge and the badge, with a gap
    // before them.
    others += 8 + 20 + 4 + badge_width;
    // With a row of 700 and 520 taken by the others, the field gets 180. With 300 taken, the 400
    // left over is cut to 240; with 680 taken, the 20 left over is raised to 80.
    return std::clamp(row_width - others, kLeast, kDesired);
}

// A check box at 11 points that follows the focus ring. The ring leads:
// the box takes the toolkit's focus as the ring reaches it, and only a
// click moves the ring to it (the toolkit hands its focus back to the last
// focused item when a window closes, which must not move it). Taken on
// every frame the ring stays, it took the press of a click elsewhere away
// from the item clicked.
bool ring_check_box(app::DesktopApp& app, const char* label, bool& value, int ring, const ThemePalette& p) {
    // The label goes on the id stack so that each box keeps its own focus state under the same
    // "##ring_focus" name.
    ImGui::PushID(label);
    const bool take_focus = focus_wanted_anew("##ring_focus", app.focus_region == ring && !app::is_modal_active(app));
    ImGui::PopID();
    // The toolkit gives the focus to the next item submitted, so nothing may be drawn between this
    // call and the check box.
    if (take_focus) ImGui::SetKeyboardFocusHere();
    ScopedFontSize size(11);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::text]));
    const bool changed = ImGui::Checkbox(label, &value);
    ImGui::PopStyleColor();
    // Asks about the last item submitted, so it has to stay right behind the check box.
    if (ImGui::IsItemClicked()) app.focus_region = ring;
    return changed;
}

// Painted straight onto the window's draw list, right-aligned, so it takes no place in the layout.
// The width is the text plus 16 and at least 34, the same rule by which `search_row` reserves room
// for it.
void count_badge(app::DesktopApp& app, const UiTexts& texts, float right, float row_top, float row_height) {
    const ThemePalette& p = context_palette();
    const std::string text = game_count_text(game_count_numbers(app), texts);
    const float width = std::max(34.0f, text_width(11, text) + 16);
    const ImVec2 area_min(right - width, row_top + (row_height - 24) / 2);
    // The pill is 18 high, with 3 left free above and below in an area of 24. The corner radius of
    // 9 is half its height, which makes the ends round.
    const ImVec2 pill_min(area_min.x, area_min.y + 3), pill_max(area_min.x + width, area_min.y + 21);
    const BadgeLook look = game_count_badge_look(p);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(pill_min.x + 1, pill_min.y + 1.5f), ImVec2(pill_max.x + 1, pill_max.y + 1.5f),
                        IM_COL32(0, 0, 0, 55), 9);
    list->AddRectFilled(pill_min, pill_max, to_imgui(look.fill), 9);
    // The upper 45 percent, 8.1 of the 18, is painted over in the lighter tone. Only its top
    // corners are rounded, so its lower edge runs straight across the pill.
    list->AddRectFilled(pill_min, ImVec2(pill_max.x, pill_min.y + 18 * 0.45f), to_imgui(look.top), 9,
                        ImDrawFlags_RoundCornersTop);
    list->AddRect(pill_min, pill_max, to_imgui(look.outline), 9, 0, 1);
    paint_text(list, ImVec2((pill_min.x + pill_max.x) / 2, (pill_min.y + pill_max.y) / 2), TextAnchor::centre, 11,
               text.c_str(), look.text);
}

// The "+" button, 20 x 20 with its right edge at `right`.
void new_game_button(app::DesktopApp& app, const UiTexts& texts, float right, float row_top, float row_height) {
    const ThemePalette& p = context_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect rect(ImVec2(right - 20, row_top + (row_height - 20) / 2), ImVec2(right, row_top + (row_height + 20) / 2));
    const ImGuiID id = window->GetID("##new_game");
    // The button is drawn by hand, so its rectangle and id are registered with the toolkit before
    // the mouse is tested against them.
    ImGui::ItemAdd(rect, id);
    const bool reacts = new_game_button_reacts(app);
    bool hovered = false, held = false, clicked = false;
    // Skipped while the button does not react, so a greyed button is neither hovered nor clicked.
    if (reacts) clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    Rgba fill = p[S::button_fill], border = p[S::button_border], text = p[S::text];
    if (!reacts) {
        fill = p[S::disabled_fill];
        border = p[S::disabled_border];
        text = p[S::disabled_text];
    } else if (hovered) {
        fill = p[S::active_fill];
        border = p[S::progress_fill];
        text = Rgba{255, 255, 255, 255};
    }
    ImDrawList* list = window->DrawList;
    list->AddRectFilled(rect.Min, rect.Max, to_imgui(fill), 4);
    list->AddRect(rect.Min, rect.Max, to_imgui(border), 4, 0, 1);
    paint_text(list, rect.GetCenter(), TextAnchor::centre, 16, "+", text);
    if (reacts && hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", std::string(texts.new_game_numpad).c_str());
    }
    // A click also moves the focus ring here, so that Enter works on the button afterwards.
    if (clicked) app.focus_region = kFocusNewGame;
    // The key is consumed last, after the other tests have passed. In another order this button
    // would swallow an Enter meant for something else.
    const bool enter = reacts && app.focus_region == kFocusNewGame && app.frame_input &&
                       app.frame_input->consume_key_press("Enter");
    if (clicked || enter) open_new_game_dialog(app);
    if (app.focus_region == kFocusNewGame) list->AddRect(rect.Min, rect.Max, to_imgui(p[S::progress_fill]), 4, 0, 2);
}

}  // namespace

// Draws the label, the field, the boxes, the clear button and the hints as one group, then places
// the badge and the "+" button at the right end using the group's height. The returned rectangle
// is the field's, by which `suggestion_popup` places itself and tells clicks on the field from
// others.
ScreenRect search_row(app::DesktopApp& app, const UiTexts& texts) {
    const ThemePalette& p = context_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float row_right = start.x + ImGui::GetContentRegionAvail().x;

    // The badge is measured before anything is drawn, because the field gives up width for it.
    const std::string badge = game_count_text(game_count_numbers(app), texts);
    const float badge_width = std::max(34.0f, text_width(11, badge) + 16);
    const float field_width = search_field_width(app, texts, row_right - start.x, badge_width);

    ScreenRect field;
    ImGui::BeginGroup();
    {
        ScopedFontSize size(12);
        // The horizontal 4 is the inner margin that `search_field_width` counts as 8 for both
        // sides.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(to_imgui_vec(p[S::text]), "%s", std::string(texts.search_label).c_str());
        ImGui::SameLine();
        // Worked out under the same id stack as the field below, so it equals the id the toolkit
        // gives that field.
        const ImGuiID field_id = window->GetID(kSearchFieldId);
        // Focus once as the ring reaches the field (or Ctrl+F asks): taken
        // again every frame, it would swallow the first click on the buttons
        // beside it after typing.
        const bool wants_focus =
            focus_wanted_anew("##search_focus", app.focus_region == kFocusSearch && !app::is_modal_active(app)) ||
            std::exchange(app.focus_search_field, false);
        // Left out while the field is already being edited, so the focus is not requested again in
        // the middle of typing.
        if (wants_focus && ImGui::GetActiveID() != field_id) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(field_width);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::text]));
        const bool changed = ui::text_field_with_hint(kSearchFieldId, std::string(texts.search_hint).c_str(),
                                                      &app.search_input);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        // This and the rectangle below describe the last item submitted, so no other item may come
        // between them and the field.
        if (ImGui::IsItemActive()) app.focus_region = kFocusSearch;
        const ImVec2 field_min = ImGui::GetItemRectMin(), field_max = ImGui::GetItemRectMax();
        field = ScreenRect{field_min.x, field_min.y, field_max.x, field_max.y};
        // The field has already written the new text into `app.search_input`, which is where the
        // handler reads it from.
        if (changed) search_text_changed(app, app::Clock::now());
    }

    // Asked after the edit was handled: typing ends a link filter, so the boxes are back in the
    // same frame.
    if (search_row_shows_check_boxes(app)) {
        ImGui::SameLine(0, 8);
        // The box flips the setting before it reports a change, and the handler relies on finding
        // the new value. The same goes for the fuzzy box.
        if (ring_check_box(app, std::string(texts.all_systems).c_str(), app.global_search_mode, kFocusAllSystems, p))
            all_systems_toggled(app);
        ImGui::SameLine(0, 4);
        if (ring_check_box(app, std::string(texts.fuzzy).c_str(), app.fuzzy_search, kFocusFuzzy, p)) fuzzy_toggled(app);
    }
    if (search_row_shows_clear(app)) {
        ImGui::SameLine(0, 8);
        ScopedFontSize size(11);
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(p[S::danger]));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(p[S::danger_hover]));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[S::danger_border]));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[S::success_text]));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        if (ImGui::Button(std::string(texts.clear_filter).c_str())) clear_search_filter(app);
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
    }
    auto hint = [&](std::string_view text) {
        ImGui::SameLine(0, 6);
        ScopedFontSize size(11);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(to_imgui_vec(p[S::warning_text]), "%s", with_emoji_stand_ins(text).c_str());
    };
    if (app.search_reload_pending) hint(texts.searching);
    if (app.search_too_short) hint(texts.enter_three_characters);
    if (const auto capped = all_systems_cap_notice(app, texts)) hint(*capped);
    ImGui::EndGroup();

    // After `EndGroup` the last item is the whole group, so this is the height of everything drawn
    // in it. The minimum of 24 is the height of the badge's area.
    const float row_top = start.y, row_height = std::max(24.0f, ImGui::GetItemRectSize().y);
    count_badge(app, texts, row_right, row_top, row_height);
    // The button's right edge lies 4 left of the badge, the gap counted in `search_field_width`.
    new_game_button(app, texts, row_right - badge_width - 4, row_top, row_height);
    // The badge and the button did not move the layout, so the cursor is put 4 below the row by
    // hand for whatever is drawn next.
    ImGui::SetCursorScreenPos(ImVec2(start.x, row_top + row_height + 4));
    return field;
}

// The keys are handled before anything is drawn, and a false result ends the call without a
// pop-up. A click is only remembered during the loop and applied after the window is closed and
// its styles are popped, so the list of suggestions is not changed while it is being walked.
void suggestion_popup(app::DesktopApp& app, const ScreenRect& field) {
    if (!app.frame_input || !suggestion_popup_keys(app, *app.frame_input)) return;
    const ThemePalette& p = context_palette();
    // Counted after the keys were handled, so the loop runs over the list as it stands then.
    const std::size_t count = app.search_suggestions.size();
    ImGui::SetNextWindowPos(ImVec2(field.left, field.bottom + 2));
    ImGui::SetNextWindowSize(ImVec2(kSuggestionPopupWidth, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(p[S::field_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[S::outline]));
    // Neither appearing nor keyboard navigation takes the focus, so typing goes on in the search
    // field while the pop-up is open.
    ImGui::Begin("##search_suggestions", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    std::optional<std::size_t> apply;
    for (std::size_t i = 0; i < count; ++i) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The height of 22 is used again in the test for outside clicks below; the two must agree.
        const ImRect row(at, ImVec2(at.x + 248, at.y + 22));
        // The index serves as the id, so each row has its own even if two texts look alike.
        const ImGuiID id = window->GetID(static_cast<int>(i));
        ImGui::ItemSize(row);
        ImGui::ItemAdd(row, id);
        bool hovered = false, held = false;
        if (ImGui::ButtonBehavior(row, id, &hovered, &held)) apply = i;
        // Mouse and keys share one cursor, so the keys go on from the row last pointed at.
        if (hovered) app.suggestion_cursor = i;
        // An empty cursor equals no index, so no row is lit until the keys or the mouse choose
        // one.
        const bool lit = app.suggestion_cursor == i;
        if (lit || hovered)
            list->AddRectFilled(ImVec2(row.Min.x + 1, row.Min.y + 1), ImVec2(row.Max.x - 1, row.Max.y - 1),
                                to_imgui(lit ? p[S::accent] : p[S::selection_fill]), 3);
        const SuggestionLine line = suggestion_line(app.search_suggestions[i]);
        const float cy = (row.Min.y + row.Max.y) / 2;
        if (!line.badge.empty()) {
            const ImVec2 b0(row.Min.x + 6, cy - 7), b1(row.Min.x + 6 + line.badge_width, cy + 6);
            list->AddRectFilled(b0, b1, IM_COL32(0x27, 0x30, 0x4C, 0x28), 3);
            paint_text(list, ImVec2((b0.x + b1.x) / 2, (b0.y + b1.y) / 2), TextAnchor::centre, 9.5f,
                       std::string(line.badge).c_str(), p[S::muted_text]);
        }
        paint_text(list, ImVec2(row.Min.x + line.text_offset, cy), TextAnchor::left, 12,
                   with_emoji_stand_ins(line.text).c_str(), lit ? p[S::accent_text] : p[S::muted_text]);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    if (apply) {
        // Returns at once, because the same mouse release must not go on to the outside test,
        // whose `count` belongs to the list before the suggestion was applied.
        apply_suggestion(app, *apply);
        return;
    }
    // A release outside the pop-up and the field closes it.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        const ImVec2 m = ImGui::GetIO().MousePos;
        // Worked out from the rows instead of read from the window: five rows give 5 * 22 + 20 =
        // 130. The 20 leaves room for the gap under the field and the padding.
        const float h = static_cast<float>(count) * 22 + 20;
        const bool in_popup = m.x >= field.left && m.x < field.left + kSuggestionPopupWidth && m.y >= field.bottom &&
                              m.y < field.bottom + h;
        const bool in_field = m.x >= field.left && m.x < field.right && m.y >= field.top && m.y < field.bottom;
        // The field counts as inside, so a click there to move the text cursor leaves the
        // suggestions open.
        if (!in_popup && !in_field) {
            app.suggestions_open = false;
            app.suggestion_cursor.reset();
        }
    }
}

}  // namespace vlm_desktop::ui
