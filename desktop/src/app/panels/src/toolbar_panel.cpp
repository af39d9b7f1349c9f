// The toolbar along the bottom of the main window: the view-and-genre,
// name-mode, sort and media-view lists, "Show categories", the column
// stepper, and at the right end the main menu, the quick views, the kiosk
// clock and the side-art toggles; then the message boxes above it.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common/log.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/panels/collection_services.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/windows/list_navigation.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::string_view kToolbarPanelTarget = "vlm_desktop::ui::toolbar";
// Common height of the row. toolbar_panel derives the vertical frame padding from it, and the
// hand-drawn lists, labels, menu button and spacers use it directly, so ImGui's own widgets line
// up with them.
constexpr float kRowHeight = 24;

using app::DesktopApp;
using P = PaletteSlot;

std::string panel_shown(std::string_view text) { return with_emoji_stand_ins(text); }

// Without an input source there is no key press, so callers need no null test of their own.
bool enter_pressed(const PanelEnv& env) { return env.input && env.input->has_key_press("Enter"); }

// Items drawn here take input (no enclosing disabled group).
bool items_enabled() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// Asks for another frame after the given delay; with no gui attached it does nothing.
void repaint(const PanelEnv& env, Millis after) {
    if (env.gui) env.gui->request_repaint(after);
}

void focus_outline(ImVec2 min, ImVec2 max, const ThemePalette& p, float radius) {
    ImGui::GetWindowDrawList()->AddRect(min, max, to_imgui(p[P::progress_fill]), radius, 0, 2);
}

// A list's button: the id is the label (the frame closes the lists by it),
// the face shows `text`. True while the drop-down is open; the caller then
// draws the rows and ends it with ImGui::EndCombo.
bool list_button(const char* id_label, const std::string& text, float width, float font_size, int focus_number,
                 DesktopApp& app, const PanelEnv& env, const ThemePalette& p) {
    // Rebuilds ImGui's combo button by hand so that the id and the shown text can differ and Enter
    // can open it. The popup id is hashed from the button's id exactly as ImGui's BeginCombo does
    // it, so code that knows only the label can reach the same popup.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(id_label);
    const ImGuiID popup_id = ImHashStr("##ComboPopup", 0, id);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + kRowHeight));
    ImGui::ItemSize(bb, 0);
    // A clipped button begins no popup, and false tells the caller not to call EndCombo.
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // Focus stays stored while a modal is up, but it neither shows nor reacts to Enter until the
    // modal has gone.
    const bool focused = app.focus_region == focus_number && !app::is_modal_active(app);
    bool open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    if (pressed) app.focus_region = focus_number;
    // ButtonBehavior ignores a disabled item by itself, but the Enter path bypasses it and so has
    // to test items_enabled. Setting `open` here lets the drop-down begin in the same frame.
    if ((pressed || (focused && enter_pressed(env) && items_enabled())) && !open) {
        ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
        open = true;
    }
    ImDrawList* list = window->DrawList;
    const ImU32 fill = ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg);
    list->AddRectFilled(bb.Min, bb.Max, fill, 3);
    // The arrow's square is 24 - 6 = 18 wide. The text is clipped 4 short of it, so a 90-wide
    // button keeps 90 - 22 = 68 for text, 6 of which is the left inset.
    const float arrow = kRowHeight - 6;
    ImGui::RenderArrow(list, ImVec2(bb.Max.x - arrow - 2, bb.Min.y + 3), to_imgui(p[P::text]), ImGuiDir_Down, 0.8f);
    ImGui::PushClipRect(bb.Min, ImVec2(bb.Max.x - arrow - 4, bb.Max.y), true);
    paint_text(list, ImVec2(bb.Min.x + 6, (bb.Min.y + bb.Max.y) * 0.5f), TextAnchor::left, font_size, text.c_str(),
               p[P::text]);
    ImGui::PopClipRect();
    if (focused) focus_outline(bb.Min, bb.Max, p, 3);
    if (!open) return false;
    // This may still return false; only a true result has begun a popup that needs EndCombo.
    return ImGui::BeginComboPopup(popup_id, bb, ImGuiComboFlags_None);
}

// The opened list's restyle and rows. `chosen` is the entry panel_shown as
// current (none: no entry); returns the activated entry.
std::optional<std::size_t> list_rows(const char* nav_key, const std::vector<std::string>& labels,
                                     std::optional<std::size_t> chosen, float row_width, float font_size,
                                     const PanelEnv& env, const ThemePalette& p) {
    // Must run between a true list_button and EndCombo, since the ids, the key handling and
    // CloseCurrentPopup all refer to the current popup window. The labels are drawn in order, and
    // the returned index counts from 0 in that same order.
    ImGuiStyle& style = ImGui::GetStyle();
    // Scroll bars stay solid and 8 wide from here on.
    style.ScrollbarSize = 8;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui_vec(p[P::field_fill]));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, to_imgui_vec(p[P::field_fill]));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    // Two neighbouring ids made from the list's own key hold its navigation state, so each list
    // needs a `nav_key` of its own.
    const ImGuiID base = ImGui::GetID(nav_key);
    // An empty input shared by all lists, so that navigation and the Escape test below have an
    // object to work on when the environment brings none.
    static FrameInput no_input;
    FrameInput& input = env.input ? *env.input : no_input;
    // With no current entry, navigation is given row 0 to start from, while the `chosen == i` test
    // below still marks no row as current.
    const auto nav = list_key_navigation(input, base, base + 1, static_cast<unsigned>(labels.size()),
                                              static_cast<unsigned>(chosen.value_or(0)));
    const ToolbarButtonColours colours{p[P::field_fill], p[P::accent], p[P::selection_fill], p[P::text],
                                            p[P::accent_text]};
    std::optional<std::size_t> activated;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool highlighted = nav.highlight == i;
        // An empty highlight equals no index, so until navigation has one no row is highlighted
        // and Enter activates nothing.
        const ToolbarButtonFlags flags{highlighted, chosen == i, nav.highlight.has_value(),
                                            nav.moved && highlighted};
        // Ids come from the position, so two entries with the same label, such as genres of equal
        // name, stay separate buttons.
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = toolbar_button(panel_shown(labels[i]).c_str(), row_width, font_size, flags, colours).clicked;
        ImGui::PopID();
        // The loop goes on after a hit, so if a click and Enter fall on different rows in one
        // frame, the lower row wins.
        if (clicked || (highlighted && nav.enter)) activated = i;
    }
    ImGui::PopStyleColor(3);
    // A choice closes the list, as Escape does.
    if (activated || consume_key(input, "Escape")) ImGui::CloseCurrentPopup();
    return activated;
}

// A label at 11 points, centred on the row's height.
void label(std::string_view text, const ThemePalette& p) {
    const std::string t = panel_shown(text);
    float width = 0;
    {
        // The width must be measured at the size paint_text draws with, not at the panel's font
        // size, or the reserved space would not match the text.
        ScopedFontSize font(11);
        width = ImGui::CalcTextSize(t.c_str()).x;
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    paint_text(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + kRowHeight * 0.5f), TextAnchor::left, 11, t.c_str(),
               p[P::text]);
    // paint_text only draws; this item reserves the place so that the next SameLine continues
    // after the text.
    ImGui::Dummy(ImVec2(width, kRowHeight));
}

// Leaves a gap of exactly `width`: both SameLine calls pass 0 spacing, otherwise the style's item
// spacing would be added on each side. The cursor stays on the row for the next item.
void panel_space(float width) {
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(width, kRowHeight));
    ImGui::SameLine(0, 0);
}

// ---- The four lists.

void genre_list(DesktopApp& app, const UiTexts& texts, const PanelEnv& env, const ThemePalette& p) {
    // Row 0 is "all games" and genre i sits in row i + 1, so picking row 3 chooses genre_list[2].
    // If the view is neither of the two tested here, or the filter's genre is not in the list, no
    // row is marked as current.
    const std::string title = panel_shown(toolbar_title(app, texts));
    if (!list_button("vs", title, 310, 12, kFocusViewList, app, env, p)) return;
    std::vector<std::string> labels{std::string(texts.all_games)};
    std::optional<std::size_t> chosen;
    if (app.list_view == app::ListView::All) chosen = 0;
    for (std::size_t i = 0; i < app.genre_list.size(); ++i) {
        labels.push_back(app.genre_list[i].display_name);
        if (app.list_view == app::ListView::Category && app.filter.genre_id == app.genre_list[i].id) chosen = i + 1;
    }
    const auto picked = list_rows("vs_nav", labels, chosen, 298, 12, env, p);
    // The popup is ended before the choice is acted on, so the change to the app happens outside
    // the drop-down's window. The other lists keep the same order.
    ImGui::EndCombo();
    if (!picked) return;
    if (*picked == 0)
        choose_all_games(app);
    else
        choose_genre(app, app.genre_list[*picked - 1]);
}

// A list of two entries over one flag: `off` and `on`.
template <class Choose>
void flag_list(const char* id, bool value, std::string_view off, std::string_view on, float width, float row_width,
               int focus, DesktopApp& app, const PanelEnv& env, const ThemePalette& p, Choose choose) {
    // Row 0 stands for false and row 1 for true, both for the marked row and for the value passed
    // to `choose`. Picking the row that is already current calls `choose` as well.
    if (!list_button(id, std::string(value ? on : off), width, 11, focus, app, env, p)) return;
    const std::vector<std::string> labels{std::string(off), std::string(on)};
    // Built from the list's id, for example "sort_order_nav", so that the lists sharing this
    // function keep separate navigation state.
    const std::string nav_id = std::string(id) + "_nav";
    const auto picked = list_rows(nav_id.c_str(), labels, value ? 1 : 0, row_width, 11, env, p);
    ImGui::EndCombo();
    if (picked) choose(*picked == 1);
}

void media_view_list(DesktopApp& app, const UiTexts& texts, const app::SystemMediaConfig& media, const PanelEnv& env,
                     const ThemePalette& p) {
    const auto entries = media_view_entries(media, texts.view_list);
    // View 0 takes its face from the texts; any other value v reads media.names[v - 1], so view 3
    // shows names[2]. The names must therefore reach as far as the highest view that can be set.
    const auto view = static_cast<std::size_t>(app.media_view);
    const std::string face = view == 0 ? std::string(texts.view_list) : media.names[view - 1];
    if (!list_button("media_view", face, 90, 11, kFocusMediaView, app, env, p)) return;
    std::vector<std::string> labels;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        labels.push_back(entries[i].second);
        // Rows are matched by the view stored in the entry, not by its number, and the pick is
        // translated back the same way. The entries may therefore leave views out without shifting
        // the choice.
        if (entries[i].first == app.media_view) chosen = i;
    }
    const auto picked = list_rows("media_view_nav", labels, chosen, 80, 11, env, p);
    ImGui::EndCombo();
    if (picked) choose_media_view(app, entries[*picked].first);
}

void column_stepper_controls(DesktopApp& app, const UiTexts& texts, const ThemePalette& p) {
    // One snapshot serves the whole control: the number, the disabled states and both target
    // values come from it. The new count is set only after both buttons are drawn, so they agree
    // with each other within the frame.
    const ColumnStepper s = column_stepper(app.artwork_cols);
    panel_space(4);
    const bool minus = step_button(std::string(texts.fewer_columns).c_str(), s.minus_disabled, p);
    panel_space(2);
    label(std::to_string(s.shown), p);
    panel_space(2);
    const bool plus = step_button(std::string(texts.more_columns).c_str(), s.plus_disabled, p);
    if (minus) set_artwork_cols(app, static_cast<unsigned>(s.after_minus));
    if (plus) set_artwork_cols(app, static_cast<unsigned>(s.after_plus));
}

// ---- The right-hand group, laid out from the right edge leftwards.

struct RightToLeft {
    float x;  // left edge of the last placed item
    float y;
    // Not a bound that place() enforces; it is only used to work out how much room the right-hand
    // group has.
    float limit = 0;  // right edge of the left-hand group
    // Places the next item (`width` wide) left of the previous one.
    void place(float width, float gap = 6) {
        // The gap lies on the right of the new item. From x = 1000, a 32-wide item with gap 0
        // starts at 968, and a 50-wide one with gap 6 after it starts at 912.
        x -= width + gap;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
    }
};

// The width a list row button takes: its text at 11 points and the
// frame's padding.
float button_width(const std::string& text) {
    // Text after "##" is left out of the width, as ImGui does not draw it. Since place() needs the
    // width before the button exists, a result that differs from the real button would shift or
    // overlap its neighbours.
    ScopedFontSize font(11);
    return ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

// Places and draws one button and reports a click or Enter on the focused one. Callers ask
// IsItemHovered straight afterwards, so the button has to remain the last item.
bool toggle_row(const std::string& text, bool selected, int focus, DesktopApp& app, const PanelEnv& env,
                const ThemePalette& p, RightToLeft& at) {
    at.place(button_width(text));
    const bool focused = app.focus_region == focus && !app::is_modal_active(app);
    const bool clicked = list_row_button(text.c_str(), selected, focused, p).clicked;
    if (clicked) app.focus_region = focus;
    // No modal test is needed here: toolbar_panel disables the row during a modal, which
    // items_enabled sees. A click and Enter in the same frame still give a single activation.
    return clicked || (app.focus_region == focus && enter_pressed(env) && items_enabled());
}

void hamburger_button_and_popup(DesktopApp& app, const UiTexts& texts, PanelEnv& env, const ThemePalette& p,
                                RightToLeft& at);

// Works in two passes: it first adds up what the group would take at full length, then draws it in
// the form toolbar_compaction picks. Each width and gap in the first pass mirrors a step of the
// second, so changing one means changing the other.
void quick_views_clock_side_art(DesktopApp& app, const UiTexts& texts, PanelEnv& env, const ThemePalette& p,
                                RightToLeft& at) {
    struct View {
        QuickView view;
        std::string_view text;
        int focus;
    } views[] = {{QuickView::Recent, texts.recent, kFocusRecent},
                 {QuickView::SystemFavorites, texts.system_favorites, kFocusSystemFavorites},
                 {QuickView::GlobalFavorites, texts.global_favorites, kFocusGlobalFavorites}};
    // A missing callback counts as not maximised, so the side-art part then appears only in kiosk
    // mode.
    const bool maximised = env.window_maximised && env.window_maximised();
    const bool side_art = app.config.kiosk_mode || maximised;
    struct Toggle {
        SideArtToggle which;
        std::string_view text, tip;
        bool selected;
        int focus;
    } toggles[] = {
        {SideArtToggle::Right, texts.side_art_right_toggle, texts.show_right_side_art, app.config.side_art_right,
         kFocusSideArtRight},
        {SideArtToggle::Swap, texts.swap_side_art_toggle, texts.swap_side_art, false, kFocusSwap},
        {SideArtToggle::Left, texts.side_art_left_toggle, texts.show_left_side_art, app.config.side_art_left,
         kFocusSideArtLeft},
    };
    const bool show_clock = app.config.kiosk_mode && (app.config.kiosk_show_date || app.config.kiosk_show_time);
    std::optional<ClockTexts> clock;
    if (side_art && show_clock) {
        const SystemWallClock system_clock;
        // The fallback clock is declared in the same block because this reference may point to it.
        const WallClock& wall = env.wall_clock ? *env.wall_clock : system_clock;
        clock = kiosk_clock_texts(wall.now(), static_cast<std::int64_t>(app.config.language),
                                  app.config.kiosk_show_date, app.config.kiosk_show_time);
    }
    // What the group takes, and what signs alone would save, so that it
    // gives way to the left-hand lists in a narrow window.
    auto width_of = [](std::string_view text) { return button_width(panel_shown(text)) + 6; };
    // The 4 is the space taken off after the quick views below. The three savings are kept apart
    // because each belongs to a different step of compaction.
    float full = 4, views_saving = 0, side_art_saving = 0, date_saving = 0;
    for (const auto& v : views) {
        full += width_of(v.text);
        views_saving += width_of(v.text) - width_of(toolbar_sign(v.text));
    }
    if (side_art) {
        // 7 is the separator, 1 wide with a gap of 6, and 2 is the space taken off after it.
        full += 7 + 2;
        if (clock) {
            // An empty date or time counts as 0 because it is not drawn. These widths use the
            // panel's current font, as the clock's texts do, not the 11 points of the buttons.
            auto part = [](std::string_view icon, const std::string& value) {
                return value.empty() ? 0.0f
                                     : ImGui::CalcTextSize(value.c_str()).x + 6 +
                                           ImGui::CalcTextSize(panel_shown(icon).c_str()).x + 2;
            };
            full += part("📅", clock->date) + part("🕐", clock->time) + 6;
            if (!clock->time.empty()) date_saving = part("📅", clock->date);  // the time alone stays
        }
        for (const auto& t : toggles) {
            full += width_of(t.text);
            side_art_saving += width_of(t.text) - width_of(toolbar_sign(t.text));
        }
    }
    // at.x is the menu button's left edge by now, so with at.x 1248 and a limit of 900 there are
    // 1248 - 900 - 8 = 340 to fill. The result is cumulative: from 1 the side-art toggles show
    // signs only, from 2 the quick views do too, and from 3 the date is dropped.
    const int compaction = toolbar_compaction(at.x - at.limit - 8, full, side_art_saving, views_saving, date_saving);
    for (const auto& v : views) {
        // The focus number keeps the ids distinct whatever the text is, which matters once the
        // buttons shrink to signs.
        ImGui::PushID(v.focus);
        const bool sign_only = compaction >= 2;
        if (toggle_row(panel_shown(sign_only ? toolbar_sign(v.text) : v.text), quick_view_selected(app, v.view),
                       v.focus, app, env, p, at))
            activate_quick_view(app, v.view);
        // The full name is offered as a tooltip only when the button no longer shows it.
        if (sign_only && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", panel_shown(v.text).c_str());
        ImGui::PopID();
    }
    at.x -= 4;
    if (!side_art) return;
    at.place(1, 6);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + kRowHeight),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    at.x -= 2;
    if (clock) {
        auto clock_label = [&](std::string_view icon, const std::string& value) {
            // The value goes in before its icon, since placement runs leftwards; the icon then
            // stands 2 in front of it. For the same reason the date, placed first, ends up to the
            // right of the time.
            at.place(ImGui::CalcTextSize(value.c_str()).x, 6);
            ImGui::AlignTextToFramePadding();
            ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::muted_text]));
            ImGui::TextUnformatted(value.c_str());
            ImGui::PopStyleColor();
            const std::string i = panel_shown(icon);
            at.place(ImGui::CalcTextSize(i.c_str()).x, 2);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(i.c_str());
        };
        if (!clock->date.empty() && compaction < 3) clock_label("📅", clock->date);
        if (!clock->time.empty()) clock_label("🕐", clock->time);
        at.x -= 6;
        // Without input nothing else here would ask for a new frame, so this keeps the shown clock
        // from falling much more than ten seconds behind.
        repaint(env, Millis(10000));
    }
    for (const auto& t : toggles) {
        ImGui::PushID(t.focus);
        const bool activated =
            toggle_row(panel_shown(compaction >= 1 ? toolbar_sign(t.text) : t.text), t.selected, t.focus, app, env, p, at);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(t.tip).c_str());
        ImGui::PopID();
        if (activated) flip_side_art(app, t.which);
    }
}

// ---- Main menu.

struct MenuMemory {
    // Keys into the window's state storage: whether the menu is open, how far it has slid, and its
    // last measured height.
    ImGuiID open, slide, height;
};

MenuMemory menu_keys() {
    // GetID depends on the current window and id stack, so the keys have to be made before the
    // popup window begins.
    return {ImGui::GetID("##main_menu_open"), ImGui::GetID("##main_menu_slide"),
            ImGui::GetID("##main_menu_height")};
}

void hamburger_button_and_popup(DesktopApp& app, const UiTexts& texts, PanelEnv& env, const ThemePalette& p,
                                RightToLeft& at) {
    // Fetched while the toolbar's window is current; the pointer is used again inside and after
    // the popup, where another call could return a different window's storage.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const MenuMemory keys = menu_keys();
    bool open = storage->GetBool(keys.open, false);
    const bool modal = app::is_modal_active(app);

    at.place(32, 0);
    const ImVec2 b0 = ImGui::GetCursorScreenPos();
    const ImVec2 b1(b0.x + 32, b0.y + kRowHeight);
    const bool clicked = ImGui::InvisibleButton("##main_menu", ImVec2(32, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(b0, b1, to_imgui(p[open ? P::active_fill : hovered ? P::success_fill_hover : P::success_fill]), 4);
    list->AddRect(b0, b1, to_imgui(p[open || hovered ? P::active_border : P::success_border]), 4);
    const ImVec2 c((b0.x + b1.x) * 0.5f, (b0.y + b1.y) * 0.5f);
    for (float dy : {-3.5f, 0.0f, 3.5f})
        list->AddLine(ImVec2(c.x - 6, c.y + dy), ImVec2(c.x + 6, c.y + dy), IM_COL32(255, 255, 255, 255), 1.5f);
    if (hovered && !open) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (app.focus_region == kFocusMenu) focus_outline(b0, b1, p, 4);
    if (clicked) app.focus_region = kFocusMenu;
    const bool toggle = clicked || (app.focus_region == kFocusMenu && enter_pressed(env) && items_enabled());
    // While select_guard is set the button still takes focus, but the menu keeps its state.
    if (toggle && !app.select_guard) open = !open;

    float t = storage->GetFloat(keys.slide, 0);
    // t is the part of the menu that has slid out, 0 hidden and 1 fully out. It moves by the
    // frame's elapsed time, so the speed does not hang on the frame rate.
    t = menu_slide(t, open, ImGui::GetIO().DeltaTime);
    storage->SetFloat(keys.slide, t);

    std::optional<MenuAction> chosen;
    bool close = false;
    // Tested on t rather than on `open`, so the menu stays drawn while it slides shut.
    if (t > 0.001f) {
        const float stored_height = storage->GetFloat(keys.height, 0);
        const float h = stored_height > 0 ? stored_height : kMenuDefaultHeight;
        // The right edges of menu and button line up. With the button's top at 700 and a height of
        // 300, t = 0.5 puts the menu's top at 550 and t = 1 at 400, where its bottom meets the
        // button.
        const ImVec2 pos(b1.x - kMenuPopupWidth, b0.y - h * t);
        ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(kMenuPopupWidth, 0), ImGuiCond_Always);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 5);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 1));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(p[P::popup_fill]));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(p[P::popup_border]));
        ImGui::Begin("##main_menu_popup", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
        // Begin has already used the window's fill, border, padding and rounding, so they are
        // popped here and do not reach the entries.
        ImGui::PopStyleColor(2);
        ImGui::PopStyleVar(4);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        const bool importing = import_running(app);
        for (const MenuEntry& entry : main_menu_entries()) {
            if (entry.separator_before) thin_separator(p);
            const std::string icon = panel_shown(entry.icon), text = panel_shown(texts.*(entry.label));
            if (wide_menu_button(icon.c_str(), text.c_str(), std::string(entry.shortcut).c_str(),
                                      menu_entry_enabled(entry, importing), p)
                    .clicked) {
                // Only remembered here. The action runs after the popup has ended and the closed
                // state is stored, so whatever it opens does not start inside the menu's window.
                chosen = entry.action;
                close = true;
            }
        }
        // Both calls refer to the current window, so they must come before End.
        const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        ImGui::End();
        // The position needs the height before the contents are laid out, so it uses the last
        // measured one. If the contents change by more than half a pixel, the new height is stored
        // and a frame is requested at once to place the menu correctly; smaller differences are
        // ignored so as not to repaint endlessly.
        if (std::fabs(ws.y - stored_height) > 0.5f) {
            vlm::log::debug(kToolbarPanelTarget, fmt::format("[hamburger_menu] altura real medida: {:.1f}px (anterior: {:.1f}px)",
                                                 ws.y, stored_height));
            storage->SetFloat(keys.height, ws.y);
            repaint(env, Millis(0));
        }
        // A completed click elsewhere closes it; the button's own click
        // toggles instead.
        const ImGuiIO& io = ImGui::GetIO();
        bool released = false;
        for (int b = 0; b < 5; ++b) released |= io.MouseReleased[b];
        // The release that opened the menu is seen here in the same frame; it lies within the
        // button, so it does not close the menu again.
        if (released && open) {
            // An invalid mouse position is replaced by the top left corner, so the release is
            // judged as if made there.
            const ImVec2 m = ImGui::IsMousePosValid() ? io.MousePos : ImVec2(0, 0);
            auto inside = [&](ImVec2 a, ImVec2 z) { return m.x >= a.x && m.x <= z.x && m.y >= a.y && m.y <= z.y; };
            if (!inside(wp, ImVec2(wp.x + ws.x, wp.y + ws.y)) && !inside(b0, b1)) close = true;
        }
    }
    if (env.input && env.input->has_key_press("Escape")) close = true;
    // The menu must not stay up over a dialog, even one that was opened by something else.
    if (modal || app.exit_dialog_open) close = true;
    if (close) open = false;
    storage->SetBool(keys.open, open);
    if (chosen) run_menu_action(app, *chosen, env.gui);
    // Keeps frames coming while the slide is under way: when opening from t = 0 on, when closing
    // until t is back at 0.
    if (t < 0.999f && (open || t > 0.0f)) repaint(env, Millis(0));
}

// ---- Message boxes.

// At least `min_width` wide, and wide and high enough for its whole label
// ("[x]"), which a fixed size clipped to "[:".
bool box_close_button(const char* id, Rgba colour, float min_width) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(colour));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    // The part after "##" is not measured. If the label takes 15 and the padding 4 on each side,
    // the button becomes 23 wide even with a minimum of 20.
    const float label = ImGui::CalcTextSize(id, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    const bool clicked = ImGui::Button(id, ImVec2(std::max(min_width, label), 0));
    ImGui::PopStyleColor(2);
    return clicked;
}

// Begins a window that the caller has to finish with ImGui::End. It is at least 600 wide and grows
// to the right with its text, since the position fixes its top left corner.
void begin_box(const char* id, ImVec2 pos, ImVec2 padding, Rgba fill, std::optional<Rgba> border) {
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
    ImGui::SetNextWindowSizeConstraints(ImVec2(600, 0), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
    // A box without a border gets width 0 and a transparent colour instead of skipping the pushes,
    // so the pop counts below hold in both cases.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, border ? 1.0f : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(border.value_or(Rgba{0, 0, 0, 0})));
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

}  // namespace

void message_boxes(DesktopApp& app, PanelEnv& env) {
    const ScreenRect s = env.gui ? env.gui->screen_rect()
                                 : ScreenRect{0, 0, ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y};
    // Half of the boxes' minimum width of 600 is taken off the screen's middle: on a screen 1280
    // wide starting at 0 the boxes begin at 340.
    const float x = s.left + s.width() * 0.5f - 300;
    if (!app.status_message.empty()) {
        const std::string text = "! " + panel_shown(app.status_message);
        begin_box("##status_box", ImVec2(x, s.bottom - 64), ImVec2(10, 5), translucent({40, 0, 0, 255}, 230),
                  std::nullopt);
        ImGui::AlignTextToFramePadding();
        // The box is the same deep red in every theme, so is its text: a
        // light red that reads on it (the themes' warning reds do not).
        constexpr Rgba kStatusText{255, 140, 130, 255};
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(kStatusText));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine(0, 8);
        const bool close = box_close_button("[x]##status", kStatusText, 20);
        ImGui::End();
        if (close) app.status_message.clear();
    }
    if (!app.notice_message.empty()) {
        // Progress and notices: the blue of the export's line, with an "i"
        // in place of the problems' "!"; where the problems' box goes when
        // there is none, else above the other boxes.
        const std::string text = "i  " + panel_shown(app.notice_message);
        // The boxes have fixed places 30 apart, counted up from the screen's bottom: problems 64,
        // success 94, export 124, notices 154. All four can therefore be shown together, and a new
        // box needs a place of its own.
        const float y = app.status_message.empty() ? s.bottom - 64 : s.bottom - 154;
        begin_box("##notice_box", ImVec2(x, y), ImVec2(10, 5), {30, 50, 90, 255}, Rgba{90, 130, 200, 255});
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", text.c_str());
        ImGui::SameLine(0, 8);
        const bool close = box_close_button("[x]##notice", {200, 200, 200, 255}, 18);
        ImGui::End();
        if (close) app.notice_message.clear();
    }
    if (app.list_export) {
        // The list export being made: its count, above the other boxes.
        const std::string text = panel_shown(app::list_export_progress_text(app::texts_of(app), *app.list_export));
        begin_box("##export_box", ImVec2(x, s.bottom - 124), ImVec2(10, 6), {30, 50, 90, 255}, Rgba{90, 130, 200, 255});
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", text.c_str());
        ImGui::End();
        // Asks for a frame every tenth of a second so that the count moves on without any input.
        repaint(env, Millis(100));
    }
    if (app.success_message) {
        const std::string text = panel_shown(*app.success_message);
        begin_box("##success_box", ImVec2(x, s.bottom - 94), ImVec2(10, 6), {18, 90, 40, 255},
                  Rgba{80, 180, 100, 255});
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ImVec4(100 / 255.f, 230 / 255.f, 130 / 255.f, 1), "[ok]");
        ImGui::SameLine(0, 4);
        ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", text.c_str());
        ImGui::SameLine(0, 8);
        const bool close = box_close_button("[x]##success", {200, 200, 200, 255}, 18);
        // Asked before End, while the box is still the current window. The first flag lets it
        // count as hovered even while a mouse button is held on an item.
        const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem |
                                                    ImGuiHoveredFlags_ChildWindows);
        ImGui::End();
        const auto now = env.clock ? env.clock->now() : app::Clock::now();
        // A message without a recorded start counts as shown just now. success_box_step decides
        // from the close click, the hover and the two times whether the box goes and when to look
        // again.
        const auto step = success_box_step(close, hovered, app.success_time.value_or(now), now);
        if (step.clear) {
            app.success_message.reset();
            app.success_time.reset();
            // This frame has drawn the box already: the next one shows it gone.
            repaint(env, Millis(0));
        }
        if (step.repaint) repaint(env, *step.repaint);
    }
}

void toolbar_panel(DesktopApp& app, const UiTexts& texts, PanelEnv& env) {
    const bool panel_blocked = app::is_modal_active(app) || app.exit_dialog_open;
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    const float font = ImGui::GetFontSize();
    // Brings framed widgets to the row's height: with a 14-point font the padding is (24 - 14) / 2
    // = 5. A font taller than the row would give a negative value, hence the floor at 0.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, std::max(0.0f, (kRowHeight - font) * 0.5f)));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::BeginDisabled(panel_blocked);
    const bool row_blocked = panel_blocked || svc::scrape_running(app);
    // BeginDisabled(false) opens a group too, so each of these calls needs its EndDisabled
    // whatever the condition was.
    ImGui::BeginDisabled(row_blocked && !panel_blocked);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    // Worked out before any item moves the cursor; from here the right-hand group is laid out
    // leftwards.
    const float right = row.x + ImGui::GetContentRegionAvail().x;
    const bool no_systems = app.systems.empty();

    // Covers the left-hand lists only. The menu button is drawn outside this group and stays
    // usable with no systems, while the quick views get a group of their own below.
    ImGui::BeginDisabled(no_systems);
    genre_list(app, texts, env, p);
    panel_space(8);
    const bool focused_box = app.focus_region == kFocusShowCategories && !app::is_modal_active(app);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    bool categories = app.config.show_categories;
    bool changed = ImGui::Checkbox(panel_shown(texts.show_categories).c_str(), &categories);
    ImGui::PopStyleColor();
    if (ImGui::IsItemClicked()) app.focus_region = kFocusShowCategories;
    if (focused_box) {
        focus_outline(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), p, 3);
        // Enter is ignored if the mouse has just changed the box, since toggling twice in one
        // frame would undo the click.
        if (!changed && enter_pressed(env) && items_enabled()) {
            categories = !categories;
            changed = true;
        }
    }
    // Both ways of toggling meet here, so the setting, the dirty mark and the scroll request are
    // set together.
    if (changed) {
        app.config.show_categories = categories;
        app.config_dirty = true;
        app.scroll_to_system = true;
    }
    panel_space(6);
    label(texts.name_label, p);
    panel_space(2);
    flag_list("name_mode", app.config.show_rl_names, texts.name_mode_description, texts.name_mode_rom, 100, 88,
              kFocusNameMode, app, env, p, [&](bool rom) { choose_name_mode(app, rom); });
    panel_space(6);
    label(texts.sort_label, p);
    panel_space(2);
    flag_list("sort_order", app.filter.sort_by_year, texts.sort_by_name, texts.sort_by_year, 70, 60, kFocusSort,
              app, env, p, [&](bool year) { choose_sort(app, year); });
    // While results across systems are shown, the media view and the column stepper are left out,
    // and the space they free goes to the right-hand group through `left_end`.
    if (app.cross_system_results.empty()) {
        const app::SystemMediaConfig media = svc::load_media_config(app);
        panel_space(6);
        label(texts.view_label, p);
        panel_space(2);
        media_view_list(app, texts, media, env, p);
        if (app.media_view != app::MediaView::List) column_stepper_controls(app, texts, p);
    }
    // Has to be read right after the last left-hand item, whichever that was, because the next
    // item drawn replaces it.
    const float left_end = ImGui::GetItemRectMax().x;
    ImGui::EndDisabled();

    RightToLeft at{right, row.y, left_end};
    // The menu button comes first: it moves at.x to its own left edge, from which the quick views
    // measure the room they have.
    hamburger_button_and_popup(app, texts, env, p, at);
    ImGui::BeginDisabled(no_systems);
    quick_views_clock_side_art(app, texts, env, p, at);
    ImGui::EndDisabled();

    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::PopStyleVar(2);
    // Drawn after the toolbar's disabled groups have ended, so the boxes can be closed even while
    // a modal or a scrape blocks the row.
    message_boxes(app, env);
}

void install_toolbar(app::FrameServices& services, PanelEnv& env) {
    // The callback keeps a reference to `env`, not a copy, so `env` must live as long as the
    // toolbar service can be called. The app and the texts are handed in on each call.
    services.toolbar = [&env](DesktopApp& app, const UiTexts& texts) { toolbar_panel(app, texts, env); };
}

}  // namespace vlm_desktop::ui
