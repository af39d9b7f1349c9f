// The database windows' contents: New database, New game, the merge of
// marked systems, Move games and the two rename dialogs. Each body draws
// its rows and, once its request is raised, runs the confirmed action
// after the rows (database_actions.cpp).
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/log.h"
#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::app {
namespace {

using ui::PaletteSlot;
using ui::Rgba;
using ui::ScopedFontSize;
using ui::to_imgui_vec;
using P = PaletteSlot;

constexpr std::string_view kTarget = "vlm_desktop::ui::windows";
constexpr Rgba kRenameStroke{0, 90, 0, 255};

using window_widgets::shown;

using window_widgets::palette;

// ImGui adds the vertical item spacing below this empty item. The bodies that push a spacing of 0
// therefore get exactly `height`, while New game, with a spacing of 6, has its next row 10 points
// down after a gap of 4.
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void label(std::string_view text, float size, P slot) {
    ScopedFontSize scoped(size);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(palette()[slot]));
    ImGui::TextUnformatted(shown(text).c_str());
    ImGui::PopStyleColor();
}

// The `true` counts a held key again at ImGui's repeat rate, so holding an arrow keeps walking
// through the destination list.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }
bool enter_pressed() { return key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter); }

// A single-line field in a frame of the field colours; true when Enter
// was pressed in it.
struct FieldStyle {
    // These defaults serve the merge and move name fields, which pass `{}`. New database and the
    // renames only raise the font size, New game only changes padding and rounding.
    float font_size = 12.5f;
    ImVec2 padding{6, 4};
    float rounding = 2;
};
// A negative `width` fills the rest of the row. `value` is edited in place, so the caller sees a
// keystroke in the same frame, while the result speaks of Enter alone.
bool framed_style_field(const char* id, std::string& value, std::string_view hint, const FieldStyle& style,
                  bool take_focus, float width = -1) {
    const ui::ThemePalette& p = palette();
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui_vec(p[P::field_fill]));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[P::panel_border]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imgui_vec(p[P::dim_text]));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, style.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, style.padding);
    ScopedFontSize scoped(style.font_size);
    // The width applies to the next item submitted, so no other widget may come between this line
    // and the field.
    ImGui::SetNextItemWidth(width < 0 ? ImGui::GetContentRegionAvail().x : width);
    if (take_focus) ui::focus_next_field();
    const bool entered =
        ui::text_field_with_hint(id, shown(hint).c_str(), &value, ImGuiInputTextFlags_EnterReturnsTrue);
    // The counts match the three variables and four colours pushed above. A push added there
    // without raising its count here would leak the style into the widgets that follow.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    return entered;
}

// A button at 12 points of at least `min` in the given colours.
bool coloured_button(const char* text, ImVec2 min, Rgba fill, Rgba stroke, Rgba text_colour) {
    ScopedFontSize scoped(12);
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(ui::brighten(fill)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(stroke));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(text_colour));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    const std::string label_text = shown(text);
    // `min` is a floor, not a fixed size: with a minimum width of 80, a text of 50 points needs 70
    // and gets 80, while one of 90 gets 110. The text must be measured after the 12 point font is
    // set, or the width would belong to another size.
    const ImVec2 size(std::max(min.x, ImGui::CalcTextSize(label_text.c_str()).x + 20),
                      std::max(min.y, ImGui::GetFrameHeight()));
    const bool clicked = ImGui::Button(label_text.c_str(), size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(5);
    return clicked;
}

// "⚠" and a message in one colour.
void warning_row(Rgba colour, std::string_view message) {
    {
        // The inner block ends the 13 point size before the message sets its own, so the two sizes
        // do not nest.
        ScopedFontSize scoped(13);
        ImGui::TextColored(to_imgui_vec(colour), "%s", shown("\u26a0").c_str());
    }
    ImGui::SameLine(0, 6);
    ScopedFontSize scoped(11.5f);
    // Position 0 wraps at the window's right edge. Passing the message through "%s" keeps a
    // percent sign in a name or an error from being read as a format.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(to_imgui_vec(colour), "%s", std::string(message).c_str());
    ImGui::PopTextWrapPos();
}

void message_line(std::string_view message, float size) {
    ScopedFontSize scoped(size);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(to_imgui_vec(palette()[P::menu_danger_text]), "%s", std::string(message).c_str());
    ImGui::PopTextWrapPos();
}

void separator_with_spacing(float spacing) {
    // The spacing is split around the line, so 6 gives 3 points above and 3 below when the item
    // spacing is 0.
    gap(spacing / 2);
    ImGui::Separator();
    gap(spacing / 2);
}

// "Cancel" at the right edge and the confirm button to its left, lit
// while `filled` (the typed name is not blank). True when the confirm
// button was clicked while lit; `cancel` when Cancel was clicked.
bool confirm_cancel_row(std::string_view confirm_text, bool filled, const ui::UiTexts& texts, bool& cancel) {
    const ui::ThemePalette& p = palette();
    const float right = ImGui::GetWindowContentRegionMax().x;
    const std::string confirm = shown(confirm_text);
    // The width is worked out ahead with the formula and font size of `coloured_button`, because
    // the cursor has to be placed before the button exists. If one of the two changes alone,
    // Cancel no longer ends at the right edge. A text of 100 points gives 120, so the pair starts
    // 80 + 4 + 120 = 204 points left of that edge.
    float confirm_width = 0;
    {
        ScopedFontSize scoped(12);
        confirm_width = std::max(80.f, ImGui::CalcTextSize(confirm.c_str()).x + 20);
    }
    // In a window too narrow for both buttons the row starts at the current cursor instead of
    // moving left of it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 80 - 4 - confirm_width));
    const bool clicked = coloured_button(confirm.c_str(), ImVec2(80, ui::kPushButtonHeight),
                                         filled ? p[P::save_fill] : p[P::disabled_fill],
                                         filled ? kRenameStroke : p[P::disabled_border],
                                         filled ? p[P::success_text] : p[P::disabled_text]);
    ImGui::SameLine(0, 4);
    cancel = ui::primary_button(shown(texts.cancel).c_str(), 80).clicked;
    // The unlit look is only a matter of colours and ImGui still reports the click, so it is
    // dropped here.
    return clicked && filled;
}

// The category drop-down: "—" (empty key), then each entry; the closed
// text is the chosen entry's label, or the stored text itself.
void category_combo(const char* id, std::string& chosen, const std::vector<SystemCategory>& entries,
                    std::string_view none_label, float font_size) {
    // A stored category that matches no entry stays in `chosen` untouched until the user clicks
    // another row; drawing the box never resets it.
    std::string closed = chosen.empty() ? std::string(none_label) : chosen;
    for (const auto& e : entries)
        if (!e.key.empty() && e.key == chosen) closed = e.label;
    ScopedFontSize scoped(font_size);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo(id, shown(closed).c_str())) {
        if (ImGui::Selectable(shown(none_label).c_str(), chosen.empty())) chosen.clear();
        for (const auto& e : entries) {
            // The row above already stands for the empty key, so an entry carrying it would offer
            // the same choice twice.
            if (e.key.empty()) continue;
            if (ImGui::Selectable(shown(e.label).c_str(), e.key == chosen)) chosen = e.key;
        }
        ImGui::EndCombo();
    }
}

// The built-in categories in their fixed order, then the user's own
// (empty names left out).
std::vector<SystemCategory> fixed_order_categories(const DesktopApp& app, const ui::UiTexts& texts) {
    // Merge and Move games offer this list, whereas New database takes its own from
    // `build_system_categories`.
    std::vector<SystemCategory> out;
    for (auto& e : category_entries(texts, app.config.custom_categories))
        if (!e.key.empty()) out.push_back(std::move(e));
    return out;
}

// A scroll area of `rows` rows of `row_height`, at most `max_height`.
template <class Row>
void scrolled_rows(const char* id, std::size_t rows, float row_height, float max_height, Row&& row) {
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6);
    // `row_height` only sizes the area and does not constrain what `row` draws, so it must agree
    // with the height a row really takes. At 20 points and a limit of 120, three rows give 60 and
    // ten rows give 120, with the rest reached by scrolling.
    const float height = std::min(static_cast<float>(rows) * row_height, max_height);
    ImGui::BeginChild(id, ImVec2(ImGui::GetContentRegionAvail().x, height), false);
    for (std::size_t i = 0; i < rows; ++i) row(i);
    // ImGui wants `EndChild` whatever `BeginChild` returned, which is why that result is not
    // tested.
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// ---- New database.

void new_database_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    bool create = false;
    gap(12);
    label(texts.system_name_label, 12, P::text);
    gap(6);
    // The flag lives in the application because this function keeps nothing between frames. Asking
    // for the focus on each frame would pull it back from the category box.
    const bool claim = !app.new_db_focus_claimed;
    if (claim) {
        app.new_db_focus_claimed = true;
        vlm::log::debug(kTarget, "[new_db] → requesting focus (first frame)");
    }
    FieldStyle field;
    field.font_size = 13;
    // Compared with the buffer after the field, this copy shows whether the text changed.
    // `new_database_name_edited` then runs only on such frames, and before the error line and
    // `new_database_can_create` are asked about the name.
    const std::string typed = app.new_db_name;
    if (framed_style_field("##new_db_name", app.new_db_name, texts.system_name_hint, field, claim)) create = true;
    if (app.new_db_name != typed) new_database_name_edited(app);
    gap(10);
    label(texts.category_label, 12, P::text);
    gap(4);
    const auto categories = build_system_categories(texts, app.config.custom_categories);
    category_combo("##new_db_category", app.new_db_category, categories, texts.no_category, 12);
    if (const auto error = new_database_error_line(app)) {
        gap(6);
        warning_row(p[P::menu_danger_text], *error);
    }
    gap(14);
    separator_with_spacing(6);
    gap(6);
    bool cancel = false;
    const bool can_create = new_database_can_create(app);
    if (confirm_cancel_row(texts.create, can_create, texts, cancel)) create = true;
    create = create && can_create;  // Enter on a refused name does nothing more
    gap(4);
    // Popped ahead of both ways out, since the early return for Cancel would otherwise leave the
    // style pushed.
    ImGui::PopStyleVar();
    // Cancel is tested first, so it wins over an Enter in the same frame. It is also the one place
    // in this body that clears `open`; the create path leaves it to `create_new_database`.
    if (cancel) {
        open = false;
        return;
    }
    if (create) create_new_database(app);
}

// ---- New game.

void new_game_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(10, 4));
    bool confirm = false;
    gap(4);
    label(texts.game_name_label, 12, P::muted_text);
    FieldStyle field;
    field.padding = ImVec2(6, 3);
    field.rounding = 4;
    // Focus is asked for on frames in which no item is active. The field thus takes the keyboard
    // without a flag like the one in New database, and a button being held down is not
    // interrupted.
    if (framed_style_field("##new_game_name", app.new_game_name, texts.game_name_hint, field, !ImGui::IsAnyItemActive(),
                     ImGui::GetContentRegionAvail().x - 12))
        confirm = true;
    if (!app.new_game_error.empty()) message_line(app.new_game_error, 11);
    gap(2);
    const bool filled = !db::trim(app.new_game_name).empty();
    // 180 is two buttons of 80, the spacing of 8 between them and the 12 points the field above
    // also leaves free, so the pair ends under the field's right edge while neither button is
    // wider than 80.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - 180));
    const bool cancel = ui::primary_button(shown(texts.cancel).c_str(), 80).clicked;
    ImGui::SameLine();
    // Only the click is held back by a blank name. Enter in the field confirms whatever it holds,
    // so `add_game_from_dialog` can be called with a blank name.
    ImGui::BeginDisabled(!filled);
    if (coloured_button(shown(texts.add).c_str(), ImVec2(80, 24), filled ? p[P::save_fill] : p[P::disabled_fill],
                        filled ? p[P::save_border] : p[P::disabled_border], p[P::success_text]))
        confirm = true;
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    if (cancel) {
        open = false;
        return;
    }
    if (confirm) add_game_from_dialog(app);
}

// ---- Merge.

void merge_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    gap(10);
    {
        ScopedFontSize scoped(11.5f);
        ImGui::TextColored(to_imgui_vec(p[P::text]), "%s", shown(texts.systems_to_merge).c_str());
    }
    gap(4);
    // These names are for display; the merge itself is handed the application state. A marked path
    // that matches no listed system adds no row, and the `break` lists a system once even if two
    // marks lead to the same database.
    std::vector<std::string> names;
    for (const auto& system : app.systems)
        for (const auto& path : app.selected_systems)
            if (same_db_path(system.db_path.string(), path)) {
                names.push_back(system.name);
                break;
            }
    // Strings compare by bytes, so upper case sorts before lower case: "Zeta" comes ahead of
    // "alpha".
    std::stable_sort(names.begin(), names.end());
    scrolled_rows("##merge_names", names.size(), 20, 120, [&](std::size_t i) {
        ui::bullet_row(p[P::progress_fill], p[P::text], names[i]);
    });
    gap(10);
    separator_with_spacing(6);
    gap(8);
    label(texts.name_for_merged_system, 11.5f, P::text);
    gap(4);
    framed_style_field("##merge_name", app.merge_name, texts.merged_system_hint, {}, !ImGui::IsAnyItemActive());
    gap(8);
    label(texts.category_label, 11.5f, P::text);
    gap(4);
    category_combo("##merge_category", app.merge_category, fixed_order_categories(app, texts), "\u2014", 12);
    if (app.merge_error) {
        gap(6);
        message_line(*app.merge_error, 11);
    }
    gap(12);
    separator_with_spacing(6);
    gap(4);
    const bool close = ui::primary_button(shown(texts.close).c_str(), 80).clicked;
    ImGui::SameLine(0, 8);
    // Asked after the name field and the category box, so the button reflects what was typed or
    // chosen in this very frame.
    const bool enabled = merge_possible(app);
    bool merge = coloured_button(shown(texts.create_merged_system).c_str(), ImVec2(160, ui::kPushButtonHeight),
                                 enabled ? p[P::success_fill] : p[P::disabled_fill],
                                 enabled ? p[P::success_border] : p[P::disabled_border],
                                 enabled ? p[P::success_text] : p[P::disabled_text]) &&
                 enabled;
    // Enter is read from the keyboard and not from the name field, whose result is ignored above,
    // so it confirms wherever the focus is. It needs the same `enabled` as the click.
    if (enabled && enter_pressed()) merge = true;
    ImGui::PopStyleVar();
    if (merge) merge_marked_systems(app);
    // The message is dropped on this way out so that an old failure does not greet the next
    // opening. Being last, this also clears an error set by a merge in the same frame.
    if (close) {
        app.merge_error.reset();
        open = false;
    }
}

// ---- Move games.

void move_mode_selector(DesktopApp& app, const ui::UiTexts& texts) {
    const ui::ThemePalette& p = palette();
    // The flag in each pair is the value its segment gives to `move_to_existing`.
    const std::pair<bool, std::string_view> segments[] = {{false, texts.new_system}, {true, texts.existing_system}};
    for (const auto& [existing, text] : segments) {
        const bool selected = app.move_to_existing == existing;
        const std::string label_text = shown(text);
        float width = 90;
        {
            ScopedFontSize scoped(11.5f);
            // This is a lower bound only: `coloured_button` measures the text again at its own 12
            // points and widens the button if needed.
            width = std::max(ImGui::CalcTextSize(label_text.c_str()).x + 24, 90.f);
        }
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(selected ? p[P::success_fill] : Rgba{42, 62, 90, 255}));
        if (coloured_button(label_text.c_str(), ImVec2(width, 24), selected ? p[P::success_fill] : p[P::button_fill],
                            selected ? p[P::success_border] : p[P::button_border],
                            selected ? p[P::success_text] : p[P::text])) {
            app.move_to_existing = existing;
            // The message came from an attempt made with the earlier choice, so a click on a
            // segment drops it.
            app.move_games_error.clear();
        }
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SameLine(0, 4);
    }
    // Each segment, the last one included, ends with `SameLine`. Without this call the gap that
    // follows would be placed beside the buttons instead of below them.
    ImGui::NewLine();
}

void destination_list(DesktopApp& app) {
    const ui::ThemePalette& p = palette();
    const std::vector<DestinationEntry> entries = move_destinations(app);
    const float h = destination_list_height(entries.size());
    // The target is kept as a database path and its row is looked up again on each frame, so the
    // choice survives a change in the order of the systems. `position` stays empty when nothing is
    // chosen or the chosen system is not offered. `index` points into `app.systems`, not into
    // `entries`.
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (app.move_target_system && same_db_path(app.systems[entries[i].index].db_path.string(), *app.move_target_system))
            position = i;
    ListKeys keys;
    keys.up = key_pressed(ImGuiKey_UpArrow);
    keys.down = key_pressed(ImGuiKey_DownArrow);
    keys.page_up = key_pressed(ImGuiKey_PageUp);
    keys.page_down = key_pressed(ImGuiKey_PageDown);
    keys.home = key_pressed(ImGuiKey_Home);
    keys.end = key_pressed(ImGuiKey_End);
    // The last argument is the number of whole 20 point rows that fit the area: a height of 130
    // would give 6.
    const auto moved = destination_after_keys(entries.size(), position, keys, static_cast<std::size_t>(h / 20));
    bool scroll = false;
    // Acting only on a real change keeps the list from jumping back to the chosen row on every
    // frame, which would undo scrolling by the wheel. The range test guards the access to
    // `entries`.
    if (moved && moved != position && *moved < entries.size()) {
        app.move_target_system = app.systems[entries[*moved].index].db_path.string();
        position = moved;
        scroll = true;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 6);
    ImGui::BeginChild("##move_destinations", ImVec2(ImGui::GetContentRegionAvail().x, h), false);
    // Puts the middle of the row in the middle of the area. For row 20 and a height of 100 the
    // offset is 400 - 50 + 10 = 360, which shows 360 to 460 with the row's middle at 410. Row 1
    // would give -20 and is held at 0. The call acts on the current window, so it must stand
    // inside the child.
    if (scroll) ImGui::SetScrollY(std::max(0.f, static_cast<float>(*position) * 20 - h / 2 + 10));
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An empty `position` equals no index, so without a target no row is highlighted.
        const bool selected = position == i;
        // Taken before the button, which moves the cursor on. The rows touch and stay 20 points
        // apart only because `move_games_body` has pushed a vertical item spacing of 0.
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + ImGui::GetContentRegionAvail().x, min.y + 20);
        // All rows use the same button name, so the row number is what makes their ImGui ids
        // differ.
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("##destination", ImVec2(max.x - min.x, 20));
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        if (selected)
            list->AddRectFilled(min, max, ui::to_imgui(ui::scale_linear(p[P::progress_fill], 0.25)), 2);
        else if (hovered)
            list->AddRectFilled(min, max, ui::to_imgui(p[P::button_fill]), 2);
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ui::paint_text(list, ImVec2(min.x + 6, (min.y + max.y) / 2), ui::TextAnchor::left, 11.5f,
                       entries[i].name.c_str(), selected ? p[P::progress_fill] : p[P::text]);
        // The highlight follows in the next frame, because `position` was worked out before the
        // rows were drawn.
        if (clicked) app.move_target_system = app.systems[entries[i].index].db_path.string();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void move_games_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    const ui::ThemePalette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    gap(10);
    label(texts.games_to_move, 11.5f, P::text);
    gap(4);
    // Ids that the current game list does not contain are skipped, so the box can show fewer names
    // than there are selected ids.
    std::vector<std::string> names;
    for (std::int64_t id : app.selected_ids)
        if (const auto at = app.game_list.find_id(id)) names.emplace_back(app.game_list.name(*at));
    std::sort(names.begin(), names.end());
    const std::string box = shown("\U0001F4E6");
    scrolled_rows("##move_names", names.size(), 18, 130, [&](std::size_t i) {
        {
            ScopedFontSize scoped(10);
            ImGui::TextColored(to_imgui_vec(p[P::progress_fill]), "%s", box.c_str());
        }
        ImGui::SameLine(0, 6);
        ScopedFontSize scoped(11);
        ImGui::TextColored(to_imgui_vec(p[P::text]), "%s", names[i].c_str());
    });
    gap(10);
    separator_with_spacing(6);
    gap(8);
    // Drawn before the test of `move_to_existing`, so a click on a segment already switches the
    // part below in the same frame.
    move_mode_selector(app, texts);
    gap(8);
    if (!app.move_to_existing) {
        label(texts.new_system_name, 11.5f, P::text);
        gap(4);
        framed_style_field("##move_name", app.new_system_name, texts.new_system_name_hint, {}, !ImGui::IsAnyItemActive());
        gap(8);
        label(texts.category_label, 11.5f, P::text);
        gap(4);
        category_combo("##move_category", app.new_system_category, fixed_order_categories(app, texts), "\u2014", 12);
    } else {
        destination_list(app);
    }
    if (!app.move_games_error.empty()) {
        gap(6);
        message_line(app.move_games_error, 11);
    }
    gap(12);
    separator_with_spacing(6);
    gap(4);
    const bool close = ui::primary_button(shown(texts.close).c_str(), 80).clicked;
    ImGui::SameLine(0, 8);
    const bool possible = move_possible(app);
    bool confirm = ui::toggle_button(shown(texts.move_games).c_str(), 160, possible).clicked && possible;
    // As in the merge window, Enter counts wherever the focus is, with the same condition as the
    // button.
    if (possible && enter_pressed()) confirm = true;
    ImGui::PopStyleVar();
    if (confirm) move_selected_games(app);
    if (close) {
        app.move_games_error.clear();
        open = false;
    }
}

// ---- Renames.

void rename_body(std::string& text, std::string& error, const ui::UiTexts& texts, bool& open, bool& confirm) {
    // Both rename windows share this body. It edits the caller's buffer and only raises `confirm`;
    // the rename itself is left to the caller, after the style has been popped.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
    gap(12);
    label(texts.new_name_label, 12, P::text);
    gap(6);
    FieldStyle field;
    field.font_size = 13;
    if (framed_style_field("##rename_field", text, texts.rename_field_hint, field, !ImGui::IsAnyItemActive()))
        confirm = true;
    if (!error.empty()) {
        gap(6);
        warning_row(palette()[P::menu_danger_text], error);
    }
    gap(14);
    separator_with_spacing(6);
    gap(6);
    bool cancel = false;
    // The trimmed copy only decides whether the button is lit; the buffer keeps its spaces. Enter
    // in the field above sets `confirm` without this test.
    if (confirm_cancel_row(texts.rename, !db::trim(text).empty(), texts, cancel)) confirm = true;
    gap(4);
    ImGui::PopStyleVar();
    if (cancel) open = false;
}

void rename_game_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    bool confirm = false;
    rename_body(app.rename_game_buffer, app.rename_game_error, texts, open, confirm);
    // Cancel has cleared `open` by now, so testing it lets Cancel win when both happen in one
    // frame.
    if (confirm && open) confirm_rename_game(app);
}

void rename_system_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    bool confirm = false;
    rename_body(app.rename_system_buffer, app.rename_system_error, texts, open, confirm);
    if (confirm && open) confirm_rename_system(app);
}

}  // namespace

const WindowBody* collection_window_body(std::string_view id) {
    // Built on the first call and never changed afterwards, so the returned pointer stays valid
    // for the rest of the run. The keys are views of string literals and cannot dangle. An id that
    // is not listed gives a null pointer, which the caller has to test.
    static const std::map<std::string_view, WindowBody> bodies = {
        {"new_database", new_database_body},   {"new_game", new_game_body},
        {"merge_databases", merge_body},       {"move_games", move_games_body},
        {"rename_game", rename_game_body},     {"rename_system", rename_system_body},
    };
    auto it = bodies.find(id);
    return it == bodies.end() ? nullptr : &it->second;
}

}  // namespace vlm_desktop::app
