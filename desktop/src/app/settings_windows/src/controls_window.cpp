// The Controls window: profiles column, keyboard and joystick pages, the
// Restore defaults / Close row, and the per-system profile picker and
// binding editor it opens.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/settings/controls_hosting.h"
#include "desktop/src/config/capture.h"
#include "desktop/src/config/keys.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/windows/controls_model.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/ui/windows/pad_choices.h"
#include "desktop/src/app/settings_windows/settings_widgets.h"

namespace vlm_desktop::ui {

namespace {

using app::DesktopApp;
using P = PaletteSlot;
constexpr std::string_view kLog = "vlm_desktop::ui::windows";

// Takes the opacity as a byte and turns it into ImGui's 0 to 1 range: 20 gives about 0.08, a faint
// tint, and 60 about 0.24.
ImVec4 with_alpha(Rgba c, std::uint8_t alpha) {
    ImVec4 v = to_imgui_vec(c);
    v.w = alpha / 255.0f;
    return v;
}

// Draws a button whose fill stays the same when hovered or pressed, so the colour shows state
// alone. The pops must match the five colours and two style values pushed, or the style leaks into
// later widgets. The label is also the ImGui id, so callers add a "##" part where two labels could
// be equal.
bool coloured_button(const std::string& label, ImVec2 size, Rgba text, Rgba fill, Rgba border) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(text));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(border));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    const bool clicked = ImGui::Button(label.c_str(), size);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    return clicked;
}

// A button's size: at least `least`, and wide enough for its label (what
// comes before "##") in the current font size with the frame's margins.
ImVec2 fitted(const std::string& label, ImVec2 least) {
    // The third argument leaves out what follows "##". Call this with the font size the button
    // will be drawn in, or the width does not fit. With a horizontal padding of 10, a text 120
    // wide gives 140, and a least width of 130 then has no effect.
    const ImVec2 text = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    return ImVec2(std::max(least.x, text.x + 2 * ImGui::GetStyle().FramePadding.x), least.y);
}

// Turns the worker's status into the form that config::pad_input_exceeds_threshold reads, so lit
// rows are decided from buttons, axes and raw directions in one place.
config::PadInputState live_state(const joystick::PadStatus& s) {
    config::PadInputState state;
    for (auto b : s.xinput_buttons) state.buttons.insert(static_cast<config::PadButton>(b));
    for (auto [axis, value] : s.xinput_axes) state.axes[axis] = value;
    state.raw_buttons = s.raw_buttons;
    state.main_dirs = s.raw_dirs;
    state.hat_dirs = s.pov_dirs;
    state.stick2_dirs = s.stick2_dirs;
    state.stick3_dirs = s.stick3_dirs;
    return state;
}

// Other brands give nullopt, which leaves the choice to effective_layout and the pad's driver.
std::optional<config::PadLayout> detected_layout(const joystick::PadStatus& s) {
    switch (s.brand) {
        case joystick::PadBrand::Xbox: return config::PadLayout::Xbox;
        case joystick::PadBrand::PlayStation: return config::PadLayout::PlayStation;
        case joystick::PadBrand::Switch: return config::PadLayout::Switch;
        default: return std::nullopt;
    }
}

// Driver 1 is XInput and 2 is DirectInput. Any other number counts as no backend, and the joystick
// page then shows no badge.
PadBackendKind backend_of(const joystick::PadStatus& s) {
    return s.driver == 1 ? PadBackendKind::XInput : s.driver == 2 ? PadBackendKind::DirectInput : PadBackendKind::None;
}

// ---- Profiles column.

void profiles_column(DesktopApp& app, const UiTexts& t, const ThemePalette& p, float height) {
    // Clicks on the rows are only noted while the list is drawn and carried out at the end,
    // because switching or deleting a profile may change the map being walked.
    auto& w = app.controls_window;
    ImGui::BeginChild("##controls_profiles", ImVec2(160, height), false);
    ImGui::Dummy(ImVec2(0, 4));
    {
        ScopedFontSize size(11);
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(t.profile).c_str());
    }
    ImGui::Dummy(ImVec2(0, 4));
    ScopedFontSize size(11.5f);
    // The button is not drawn at all when no further profile can be added, since the first
    // condition stops the expression before the call that draws it.
    if (can_add_profile(app.control_profiles) &&
        coloured_button("+ " + shown(t.new_profile) + "##new_profile", ImVec2(156, 26), p[P::accent_text],
                        p[P::success_fill], p[P::success_border])) {
        // Opens the picker with an empty filter, so text typed the last time does not hide
        // systems.
        app.show_profile_picker = true;
        w.picker_filter.clear();
    }
    ImGui::Separator();
    // An empty name stands for the default profile, both here and in the call that switches to it.
    const bool default_active = app.edited_profile.empty();
    if (coloured_button(shown(t.default_profile) + "##default_profile", ImVec2(156, 26),
                        default_active ? p[P::accent_text] : p[P::muted_text], default_active ? p[P::accent] : p[P::button_fill],
                        default_active ? p[P::accent] : p[P::outline]))
        app::switch_control_profile(app, "");
    ImGui::Separator();
    // At most one request of each kind comes out of a frame. They hold copies of the name and not
    // references into the map, so they stay valid while an entry is erased.
    std::optional<std::string> toggle, select, remove;
    ImGui::BeginChild("##controls_profile_list", ImVec2(0, std::max(ImGui::GetContentRegionAvail().y - 6, 80.0f)));
    ScopedFontSize list_size(11.5f);  // a child window: its own text size
    for (auto& [name, entry] : app.control_profiles) {  // the map keeps byte order
        // The check box and the cross have the same label on each row; the profile name on the id
        // stack tells them apart.
        ImGui::PushID(name.c_str());
        // The check box works on a copy. The entry itself changes only through
        // toggle_control_profile after the loop.
        bool enabled = entry.enabled;
        if (ImGui::Checkbox("##enabled", &enabled)) toggle = name;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(t.enabled).c_str());
        ImGui::SameLine(0, 3);
        const bool edited = name == app.edited_profile;
        // The name takes what the check box and the cross leave.
        const float name_w = std::clamp(ImGui::GetContentRegionAvail().x - 16 - 3, 60.0f, 114.0f);
        // Shortens the name to the button's width less 10 points, measured in the list's own font
        // size. The id does not suffer when two shortened names look alike, because the full name
        // was pushed above.
        const std::string shown_name = fit_with_ellipsis(shown(name), name_w - 10, [](std::string_view text) {
            return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
        });
        if (coloured_button(shown_name, ImVec2(name_w, 24), edited ? p[P::accent_text] : p[P::muted_text],
                            edited ? p[P::accent] : p[P::button_fill], edited ? p[P::accent] : p[P::outline]))
            select = name;
        ImGui::SameLine(0, 3);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::menu_danger_text]));
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 4));  // the cross fills its 16 points
        if (ImGui::Button("\u2715", ImVec2(16, 24))) remove = name;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndChild();
    // Runs after both child windows have ended, so the profile functions work neither inside the
    // loop nor between an ImGui begin and its end.
    if (toggle) app::toggle_control_profile(app, *toggle);
    if (select) app::switch_control_profile(app, *select);
    if (remove) app::delete_control_profile(app, *remove);
}

// ---- Keyboard page.

void keyboard_page(DesktopApp& app, const UiTexts& t, const ThemePalette& p, const SettingsEnv& env) {
    auto& w = app.controls_window;
    auto& keys = app.config.keys;
    // A waiting row takes its key before anything is drawn, so the new key and any clash already
    // show in this frame. Without an input object there is no capture.
    if (w.capture_target && env.input) {
        if (auto key = captured_key(*env.input)) {
            // Drops the frame's keyboard events once a key is taken, so the same press cannot also
            // type somewhere or work as a shortcut.
            env.input->remove_keyboard();
            // The page is applied twice per frame: here with the captured key and no requests, and
            // after the rows with the requests and no key.
            if (apply_key_page(keys, w.capture_target, key, {})) app.config_dirty = true;
        }
    }
    // Worked out after the capture and before the rows, so all twelve are drawn from one state. A
    // key cleared by a click below changes the marks on the next frame.
    const auto marked = marked_key_rows(keys);
    const std::string_view sections[] = {t.keys_navigation, t.keys_actions, t.keys_virtual_pinball};
    // These run parallel to kKeyRows, four to a section. Left and right appear a second time
    // because the virtual pinball section has its own pair, so a change of order here must be made
    // there too.
    const std::string_view labels[12] = {t.key_up_label,    t.key_down_label, t.key_left_label,  t.key_right_label,
                                         t.key_start_label, t.key_select_label, t.key_side_panel_label,
                                         t.key_exit_label,  t.key_left_label, t.key_right_label,
                                         t.key_previous_letter, t.key_next_letter};
    // The label column holds the longest label of the language.
    float label_w = 110;
    {
        ScopedFontSize size(12);
        // Starts from 110 and grows for long translations: a label 130 wide makes the column 136
        // for every row, which keeps the key boxes in line.
        for (std::string_view label : labels) label_w = std::max(label_w, ImGui::CalcTextSize(shown(label).c_str()).x + 6);
    }
    KeyRowRequests requests;
    for (std::size_t i = 0; i < 12; ++i) {
        // Rows 0, 4 and 8 begin a section, and i / 4 picks its heading.
        if (i % 4 == 0) {
            ImGui::Dummy(ImVec2(0, 4));
            ScopedFontSize size(11.5f);
            ImGui::TextColored(to_imgui_vec(p[P::strong_text]), "%s", shown(sections[i / 4]).c_str());
            ImGui::Dummy(ImVec2(0, 2));
        }
        const std::string id(kKeyRows[i].id);
        // A row can be marked and waiting at once. The clash colours win then, while the text
        // still asks for a key.
        const bool is_marked = marked.contains(id), waiting = w.capture_target == id;
        ImGui::PushID(static_cast<int>(i));
        label_cell(labels[i], label_w, 26, is_marked ? p[P::menu_danger_text] : p[P::text]);
        ImGui::SameLine(0, 8);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Reserves the box in the layout; the fill, border and text are painted over that place
        // through the draw list, which does not move the cursor.
        ImGui::Dummy(ImVec2(110, 26));
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + 110, at.y + 26);
        Rgba border = p[P::outline], text = p[P::strong_text];
        float thickness = 1;
        if (is_marked) {
            draw->AddRectFilled(at, end, ImGui::GetColorU32(with_alpha(p[P::danger], 20)), 4);
            border = text = p[P::menu_danger_text];
            thickness = 1.5f;
        } else {
            draw->AddRectFilled(at, end, to_imgui(p[P::field_fill]), 4);
            if (waiting) {
                border = text = p[P::progress_fill];
                thickness = 1.5f;
            }
        }
        draw->AddRect(at, end, to_imgui(border), 4, 0, thickness);
        // The row table holds a pointer to the member of the keys it edits, so one loop reads all
        // twelve fields.
        const std::string shown_key =
            waiting ? shown(t.press_a_key) : shown(config::key_display_name(keys.*(kKeyRows[i].field), t));
        {
            ScopedFontSize chip_size(12);
            // A long key name is cut off at the box's inner edge and does not run into the Set
            // button. The clip must be popped before the next widget is drawn.
            draw->PushClipRect(ImVec2(at.x + 6, at.y + 2), ImVec2(end.x - 6, end.y - 2), true);
            draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                          ImVec2(at.x + 6, at.y + (26 - ImGui::GetFontSize()) / 2), to_imgui(text), shown_key.c_str());
            draw->PopClipRect();
        }
        ImGui::SameLine(0, 8);
        ScopedFontSize size(11.5f);
        // The part after "##" keeps the ids apart even if a language used one word for both
        // buttons; the row index pushed above separates the rows.
        const std::string set_label = shown(t.set_key) + "##set", clear_label = shown(t.clear) + "##clear";
        if (coloured_button(set_label, fitted(set_label, ImVec2(49, 26)), waiting ? p[P::compact_text] : p[P::strong_text],
                            waiting ? p[P::active_fill] : p[P::button_fill], waiting ? p[P::accent] : p[P::outline]))
            requests.set = id;
        ImGui::SameLine(0, 4);
        if (coloured_button(clear_label, fitted(clear_label, ImVec2(49, 26)), p[P::text], p[P::button_fill], p[P::outline]))
            requests.clear = id;
        ImGui::PopID();
    }
    // Carries out this frame's Set or Clear. It also gets capture_target, since Set starts the
    // waiting that the top of this function ends.
    if (apply_key_page(keys, w.capture_target, std::nullopt, requests)) app.config_dirty = true;
}

// ---- Joystick page.

void joystick_page(DesktopApp& app, const UiTexts& t, const ThemePalette& p) {
    auto& w = app.controls_window;
    // Keeps the index within the four pads even if the stored number is larger.
    const std::size_t n = std::min<std::size_t>(w.pad, 3);
    auto& pad = app.config.joy_pads[n];
    const joystick::PadStatus& status = app.pad_status[n];
    const float page_w = ImGui::GetContentRegionAvail().x;

    ImGui::Dummy(ImVec2(8, 0));
    ImGui::SameLine(0, 0);
    {
        ScopedFontSize size(12.5f);
        std::string label(t.enable_joystick_1);
        // One text serves all four pads by replacing its last byte: for n = 2 a label ending in
        // "1" ends in "3". This needs a translation whose last character is that single digit.
        if (!label.empty()) label.back() = static_cast<char>('1' + n);
        if (ImGui::Checkbox(shown(label).c_str(), &pad.enabled)) {
            // Records that the user made this choice: switching the pad off sets the flag and
            // switching it on clears it.
            pad.user_disabled = !pad.enabled;
            app.config_dirty = true;
        }
    }
    const PadBackendKind backend = backend_of(status);
    // The badge needs a connected pad as well as a known driver.
    if (status.connected && backend != PadBackendKind::None) {
        ImGui::SameLine(0, 10);
        ScopedFontSize size(10.5f);
        // Used only as a coloured badge, so the click it reports is ignored.
        coloured_button(backend == PadBackendKind::XInput ? "XInput" : "DirectInput", ImVec2(0, 0), p[P::accent_text],
                        backend == PadBackendKind::XInput ? p[P::success_fill] : p[P::accent],
                        backend == PadBackendKind::XInput ? p[P::success_fill] : p[P::accent]);
    }

    // Layout.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (page_w - 340) / 2));
    {
        ScopedFontSize size(12);
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(t.pad_layout).c_str());
    }
    const std::string_view layouts[] = {t.layout_auto, "Xbox", "PlayStation", "Switch", t.layout_custom};
    ScopedFontSize size11(11);
    // The index is the layout's number, so the texts above must keep the order of
    // config::PadLayout, from Auto at 0 to the custom one at 4.
    for (int i = 0; i < 5; ++i) {
        ImGui::SameLine(0, i ? 4 : 6);
        const bool selected = static_cast<int>(pad.layout) == i;
        if (coloured_button(shown(layouts[i]) + "##layout" + std::to_string(i), ImVec2(0, 0),
                            selected ? p[P::accent_text] : p[P::text], selected ? p[P::accent] : p[P::button_fill],
                            selected ? p[P::accent] : p[P::outline]) &&
            !selected) {
            pad.layout = static_cast<config::PadLayout>(i);
            app.config_dirty = true;
        }
    }
    // Combines the user's choice, the brand found and the driver into the layout whose names the
    // input list below uses.
    const config::PadLayout layout = effective_layout(pad.layout, detected_layout(status), backend);
    // Under Auto the layout in effect is written beside the buttons, as the selected button alone
    // would not tell it.
    if (pad.layout == config::PadLayout::Auto) {
        ImGui::SameLine(0, 4);
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "\u2192 %s",
                           std::string(config::enum_name(layout)).c_str());
    }

    // Dead zone.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (page_w - 300) / 2));
    ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(t.dead_zone).c_str());
    ImGui::SameLine(0, 6);
    ImGui::SetNextItemWidth(200);
    // The slider moves in whole steps of 0.05: a dead zone of 0.25 shows as step 5, and step 7 is
    // stored as 0.35. The limits 1 and 19 keep the value between 0.05 and 0.95.
    float steps = std::round(pad.deadzone * 20);
    // The empty format hides the step number on the slider; the real value is written beside it.
    if (ImGui::SliderFloat("##deadzone", &steps, 1, 19, "")) {
        pad.deadzone = std::round(steps) / 20.0f;
        app.config_dirty = true;
    }
    ImGui::SameLine();
    ImGui::Text("%.2f", static_cast<double>(pad.deadzone));

    // Players.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (page_w - 309) / 2));
    const std::string_view players[] = {t.player_1, t.player_2, t.player_3, t.player_4};
    // choose_player gets the whole pad list and not just this pad, and its result decides whether
    // the configuration counts as changed. It runs only on a click, because the button comes first
    // in the condition.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (i) ImGui::SameLine(0, 3);
        const bool selected = pad.player_index == i;
        if (coloured_button(shown(players[i]) + "##player" + std::to_string(i), ImVec2(0, 0),
                            selected ? p[P::accent_text] : p[P::text], selected ? p[P::accent] : p[P::button_fill],
                            selected ? p[P::accent] : p[P::outline]) &&
            choose_player(app.config.joy_pads, n, i))
            app.config_dirty = true;
    }
    ImGui::TextColored(to_imgui_vec(p[P::text]), "%s", status.device_name.c_str());
    // Counts the combos that have a key, so the empty trailing one the editor adds does not raise
    // the number on the button.
    const std::size_t with_key = combos_with_key(pad);
    const std::string combos =
        with_key ? fmt::format("{} ({})", shown(t.combos), with_key) : shown(t.combos);
    if (coloured_button(combos + "##combos", ImVec2(0, 0), p[P::text], p[P::button_fill], p[P::outline]))
        app.show_combo_editor = true;
    ImGui::Separator();

    // Inputs, lit while pressed on the pad.
    const auto choices = pad_input_choices(layout, t, status.has_pov, status.has_stick2, status.has_stick3);
    // While an editor is open the rows get an empty state, so pressing the pad neither lights a
    // row nor scrolls the list behind it.
    const bool editors = app.show_binding_editor || app.show_combo_editor;
    const config::PadInputState live = editors ? config::PadInputState{} : live_state(status);
    const float list_h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
    vlm::log::trace(kLog, fmt::format("[controls/joystick] avail_h={:.1f} list_h={:.1f}",
                                      ImGui::GetContentRegionAvail().y, list_h));
    ImGui::BeginChild("##pad_inputs", ImVec2(page_w - 14, list_h), false);
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto& c = choices[i];
        // One test decides for buttons and axes alike whether an input is pressed, with the pad's
        // own dead zone as the limit.
        const bool active = config::pad_input_exceeds_threshold(live, c.input, pad.deadzone);
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        // The whole row is one invisible button. It comes first so that its hover state is known
        // when the background is painted, and the texts are then drawn over it.
        const bool clicked = ImGui::InvisibleButton("##row", ImVec2(row_w, 26));
        const bool hovered = ImGui::IsItemHovered();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + row_w, at.y + 26);
        if (active || hovered)
            draw->AddRectFilled(at, end, ImGui::GetColorU32(with_alpha(p[P::accent], active ? 60 : 20)), 3);
        if (active) draw->AddRectFilled(at, ImVec2(at.x + 3, end.y), to_imgui(p[P::accent]), 1.5f);
        const float text_y = at.y + (26 - ImGui::GetFontSize()) / 2;
        draw->AddText(ImVec2(at.x + 10, text_y), to_imgui(active ? p[P::text] : p[P::muted_text]),
                      shown(c.label).c_str());
        const auto binding = binding_for_input(pad, c.input);
        const std::string text = shown(binding_text(binding, t));
        // The text for an input with no binding is a dash. That and a disabled binding are drawn
        // muted, so only bindings in effect stand out.
        const bool names_keys = !binding.disabled && text != "\u2014";
        const float text_w = ImGui::CalcTextSize(text.c_str()).x;
        // Sets the text from the right: it ends 22 points before the row's edge whatever its
        // width.
        draw->AddText(ImVec2(end.x - 22 - text_w, text_y), to_imgui(names_keys ? p[P::text] : p[P::muted_text]),
                      text.c_str());
        // Scrolls only when the pressed input's row is cut off above or below, so pressing a
        // button brings its row to the middle and a visible list stays still.
        if (active && (at.y < ImGui::GetWindowPos().y || end.y > ImGui::GetWindowPos().y + ImGui::GetWindowHeight()))
            ImGui::SetScrollHereY(0.5f);
        // Two ways count as a double click: ImGui's own, or a second click on the same input as
        // row_clicks judges it by time. The second is asked only when the first says no.
        if (clicked && (ImGui::IsMouseDoubleClicked(0) || w.row_clicks.click(c.input, std::chrono::steady_clock::now())))
            chosen = i;
        ImGui::PopID();
    }
    ImGui::EndChild();
    // Runs after the list has ended. The editor gets a copy of the binding, so the pad itself
    // stays unchanged until OK calls apply_binding_editor.
    if (chosen) {
        w.binding_input = choices[*chosen].input;
        w.binding_label = choices[*chosen].label;
        w.binding_draft = binding_for_input(pad, choices[*chosen].input);
        app.show_binding_editor = true;
    }
}

void controls_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv& env) {
    auto& w = app.controls_window;
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    // Taken before the pages are drawn, so the warning and the Close button follow a key set in
    // this frame from the next frame on.
    const bool conflict = key_conflict(app.config.keys);
    (void)open;  // Escape, the exit key and the title bar's close are the frame's
    // The window behind the profile picker is drawn but takes no clicks, so the profile being
    // edited cannot change under the picker. It must be ended after the last widget.
    ImGui::BeginDisabled(app.show_profile_picker);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    const float height = std::max(300.0f, ImGui::GetContentRegionAvail().y);
    profiles_column(app, t, p, height);
    ImGui::SameLine(0, 4);
    // Paints the upright line between the columns, and the Dummy after it reserves its place so
    // that SameLine continues to the right of it.
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(rule, ImVec2(rule.x + 1, rule.y + height), to_imgui(p[P::outline]));
    ImGui::Dummy(ImVec2(1, height));
    ImGui::SameLine(0, 8);
    const float column_w = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    // Tabs.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 6));
    {
        ScopedFontSize size(12);
        // The spaces after the joystick names leave room for the connection dot painted over each
        // tab.
        const std::string tabs[5] = {"\u2328 " + std::string(t.controls_keyboard_tab),
                                     "\U0001F3AE " + std::string(t.joystick_1) + "   ",
                                     "\U0001F3AE " + std::string(t.joystick_2) + "   ",
                                     "\U0001F3AE " + std::string(t.joystick_3) + "   ",
                                     "\U0001F3AE " + std::string(t.joystick_4) + "   "};
        for (std::size_t i = 0; i < 5; ++i) {
            if (i) ImGui::SameLine();
            // Tab 0 is the keyboard and tabs 1 to 4 are pads 0 to 3, so tab 3 is lit when the
            // joystick page shows pad 2.
            const bool selected = i == 0 ? w.page == 0 : (w.page == 1 && w.pad == i - 1);
            if (coloured_button(shown(tabs[i]) + "##controls_tab" + std::to_string(i), ImVec2(0, 0),
                                selected ? p[P::text] : p[P::muted_text], selected ? p[P::card_fill] : p[P::button_fill],
                                selected ? p[P::accent] : p[P::outline])) {
                w.page = i == 0 ? 0 : 1;
                if (i) w.pad = i - 1;
                // Changing tabs gives up a waiting key row. Otherwise it would keep waiting out of
                // sight and take the next key once the keyboard page is back.
                w.capture_target.reset();
            }
            // The dot sits 10.5 points inside the tab's right edge, at half its height, and is
            // green for a connected pad and red for any other. It reads the rectangle of the last
            // item, so nothing may be drawn between the button and this block.
            if (i) {
                const ImVec2 max = ImGui::GetItemRectMax(), min = ImGui::GetItemRectMin();
                const ImVec2 centre(max.x - 10.5f, (min.y + max.y) / 2);
                const bool on = app.pad_status[i - 1].connected;
                ImDrawList* draw = ImGui::GetWindowDrawList();
                draw->AddCircleFilled(centre, 4.5f, on ? IM_COL32(60, 200, 80, 255) : IM_COL32(200, 60, 60, 255));
                draw->AddCircle(centre, 4.5f, IM_COL32(0, 0, 0, 120), 0, 1.2f);
            }
        }
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    // Leaves 115 points for the tabs above and the message and button rows below, but gives the
    // page at least 300: a column 600 high has a page of 485.
    const float page_h = std::max(300.0f, height - 115);
    ImGui::BeginChild("##controls_page", ImVec2(column_w, page_h), false);
    if (w.page == 0)
        keyboard_page(app, t, p, env);
    else
        joystick_page(app, t, p);
    ImGui::EndChild();
    ImGui::Separator();
    // The warning belongs to the keyboard page; on a joystick page, or without a clash, a small
    // gap takes its place.
    if (w.page == 0 && conflict) {
        ScopedFontSize size(11.5f);
        ImGui::TextColored(to_imgui_vec(p[P::menu_danger_text]), "\u26A0 %s", shown(t.duplicate_keys).c_str());
    } else {
        ImGui::Dummy(ImVec2(0, 6));
    }
    // Restore defaults and Close, at the buttons' one text size.
    ScopedFontSize buttons_size(11.5f);
    const std::string restore_label = shown(t.restore_defaults) + "##controls_restore";
    if (coloured_button(restore_label, fitted(restore_label, ImVec2(130, 24)), p[P::text], p[P::button_fill],
                        p[P::accent])) {
        // Ends a waiting row first, so the next key press does not overwrite a default that was
        // just restored.
        w.capture_target.reset();
        app::restore_controls_defaults(app, w.page, w.pad);
    }
    const std::string close_label = shown(t.close) + "##controls_close";
    const ImVec2 close_size = fitted(close_label, ImVec2(80, 24));
    // Places the button so that it ends 10 points before the column does: with a column of 600 and
    // a button of 80 it starts at 510. The limit of 0 covers a very narrow column.
    ImGui::SameLine(std::max(0.0f, column_w - close_size.x - 10));
    // Only a clash on the keyboard page blocks this button, where the warning explains why it is
    // grey.
    const bool close_enabled = !(w.page == 0 && conflict);
    ImGui::BeginDisabled(!close_enabled);
    const bool close = coloured_button(close_label, close_size,
                                       close_enabled ? p[P::text] : p[P::disabled_text],
                                       close_enabled ? p[P::button_fill] : p[P::disabled_fill],
                                       close_enabled ? p[P::outline] : p[P::disabled_border]);
    ImGui::EndDisabled();
    ImGui::EndGroup();
    ImGui::PopStyleVar(2);
    ImGui::EndDisabled();
    // Acts only after the group, the styles and the disabled state are closed again, so the state
    // changes with ImGui's stacks in balance.
    if (close && close_enabled) {
        app::close_controls_window(app);
        open = false;
    }
}

// ---- Per-system profile picker.

void profile_picker_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv& env) {
    auto& w = app.controls_window;
    // Taken before anything is drawn. Consuming the press keeps the Controls window behind from
    // also closing on it, and the return skips drawing a window that is going away.
    if (env.input && env.input->consume_key_press("Escape")) {
        open = false;
        return;
    }
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    ImGui::SetNextItemWidth(-1);
    ui::text_field_with_hint("##picker_filter", shown(t.pick_system_hint).c_str(), &w.picker_filter);
    std::vector<std::string> names;
    for (const auto& s : app.systems) names.push_back(s.name);
    ImGui::BeginChild("##picker_list", ImVec2(0, 280), true);
    // The entries are built anew each frame from the system names, the filter text and the
    // profiles, so typing narrows the list at once.
    for (const auto& e : profile_picker_entries(names, w.picker_filter, app.control_profiles)) {
        // A system that already has a profile stays in the list, greyed and with a note, but
        // cannot be picked here.
        ImGui::BeginDisabled(e.has_profile);
        // The unaltered name after "##" is the id, so two systems whose shown texts are equal
        // still give separate rows.
        if (ImGui::Selectable((shown(e.name) + "##" + e.name).c_str())) {
            app::switch_control_profile(app, e.name);
            open = false;
        }
        if (e.has_profile) {
            ImGui::SameLine();
            ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(t.already_has_profile).c_str());
        }
        ImGui::EndDisabled();
    }
    ImGui::EndChild();
    if (ImGui::Button(shown(t.cancel).c_str())) open = false;
}

// ---- Binding editor: four keys sent in sequence, a mouse action, or
// nothing. The frame captures keys for it and closes it on Escape.

void binding_editor_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv&) {
    auto& w = app.controls_window;
    // A reference to the draft: the keys, the disabled flag and the mouse action below change only
    // it. The pad receives them when OK is pressed, and other ways out leave the pad's binding as
    // it was.
    auto& draft = w.binding_draft;
    auto& waiting = w.binding_capture;
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    const MouseActionTexts& mt = mouse_action_texts(static_cast<std::int64_t>(app.config.language));
    // Popped before OK is carried out at the end; a return added in between would leave the style
    // pushed.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
    ImGui::Dummy(ImVec2(0, 3));
    {
        ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        ImGui::Checkbox((shown(t.binding_disabled) + "##binding_disabled").c_str(), &draft.disabled);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 1));
    const std::string_view slots[] = {t.key_slot_1, t.key_slot_2, t.key_slot_3, t.key_slot_4};
    for (std::size_t i = 0; i < 4; ++i) {
        ImGui::PushID(static_cast<int>(i));
        // A disabled binding shows no slot as waiting, even if a capture was started before the
        // box was ticked.
        const bool capturing = waiting == i && !draft.disabled;
        {
            ScopedFontSize size(12);
            label_cell(slots[i], 60, 26, p[P::muted_text]);
        }
        ImGui::SameLine();
        // The key box.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(at, ImVec2(at.x + 160, at.y + 26),
                            to_imgui(draft.disabled ? p[P::disabled_fill] : p[P::field_fill]), 4);
        draw->AddRect(at, ImVec2(at.x + 160, at.y + 26), to_imgui(capturing ? p[P::progress_fill] : p[P::panel_border]), 4, 0,
                      capturing ? 1.5f : 1.0f);
        // In order of weight: a waiting slot asks for a key, an empty one shows a dash, and a
        // filled one shows the key's name in the user's language.
        const std::string key_text = capturing              ? shown(t.press_a_key)
                                     : draft.keys[i].empty() ? std::string("\u2014")
                                                             : shown(config::key_display_name(draft.keys[i], t));
        const Rgba key_colour = capturing                                   ? p[P::progress_fill]
                                : draft.keys[i].empty() || draft.disabled ? p[P::muted_text]
                                                                            : p[P::text];
        // The label is placed inside the painted box by moving the cursor. It then goes back to
        // the corner, and a Dummy of the box's full size is laid down so that the buttons follow
        // the box and not the text.
        ImGui::SetCursorScreenPos(ImVec2(at.x + 6, at.y + 2));
        label_cell(key_text, 148, 22, key_colour);
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(160, 26));
        ImGui::SameLine();
        {
            ScopedFontSize size(11);
            ImGui::BeginDisabled(draft.disabled);
            // Pressing Set on the waiting slot stops the capture, and on another slot moves it
            // there, so no more than one slot waits at a time.
            if (coloured_button(shown(t.set_key) + "##set", ImVec2(42, 26), p[P::text],
                                capturing ? p[P::active_fill] : p[P::button_fill],
                                capturing ? p[P::progress_fill] : p[P::button_border]))
                waiting = waiting == i ? std::nullopt : std::optional<std::size_t>(i);
            ImGui::EndDisabled();
            ImGui::SameLine();
            if (coloured_button(shown(t.clear) + "##clear", ImVec2(42, 26), p[P::muted_text], p[P::button_fill],
                                p[P::button_border])) {
                // Clearing one slot also ends a capture that was waiting on any other. This button
                // works even while the binding is disabled.
                draft.keys[i].clear();
                waiting.reset();
            }
        }
        ImGui::PopID();
    }
    {
        ScopedFontSize size(10.5f);
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(t.keys_sent_in_sequence).c_str());
    }
    ImGui::Separator();
    {
        ScopedFontSize size(11.5f);
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "%s", shown(mt.heading).c_str());
    }
    using MK = config::MouseAction::Kind;
    // Three cases: no input gives just a dash, an input with a direction can move the mouse, and
    // the rest can press a mouse button.
    if (!w.binding_input) {
        ImGui::TextDisabled("\u2014");
    } else if (const auto dir = input_direction(*w.binding_input)) {
        ImGui::BeginDisabled(draft.disabled);
        // Indexed by the direction's number, so the arrows must stay in the order up, down, left,
        // right.
        static constexpr std::string_view kArrows[] = {"\u2191", "\u2193", "\u2190", "\u2192"};
        // The check box works on this copy, and toggle_move turns the new state into a mouse
        // action. The copy also enables the speed slider in the same frame.
        bool moving = draft.mouse.kind == MK::Move;
        {
            ScopedFontSize size(12);
            const std::string text = std::string(kArrows[static_cast<std::size_t>(*dir)]) + " " + std::string(mt.move);
            if (ImGui::Checkbox((shown(text) + "##move").c_str(), &moving)) draft.mouse = toggle_move(draft.mouse, *dir, moving);
        }
        ScopedFontSize size(11);
        ImGui::Dummy(ImVec2(18, 0));
        ImGui::SameLine();
        label_cell(mt.speed, 70, 22, p[P::muted_text]);
        ImGui::SameLine();
        // The cap at 1000 comes before the cast, so a huge stored speed cannot turn negative as an
        // int.
        int speed = static_cast<int>(std::min<std::uint32_t>(shown_move_speed(draft.mouse), 1000));
        ImGui::BeginDisabled(!moving);
        ImGui::SetNextItemWidth(160);
        // ImGui lets a user type a number into a slider, which can lie outside 1 to 20. A negative
        // one becomes 0 before the cast to unsigned, where it would turn into a huge speed.
        if (ImGui::SliderInt("##speed", &speed, 1, 20))
            draft.mouse = config::MouseAction::move(*dir, static_cast<std::uint32_t>(std::max(speed, 0)));
        ImGui::EndDisabled();
        ImGui::Dummy(ImVec2(18, 0));
        ImGui::SameLine();
        label_cell(mt.cursor, 110, 22, p[P::muted_text]);
        // This refers to the pad in the configuration and not to the draft, as the mode is shared
        // by the pad's inputs.
        auto& mode = app.config.joy_pads[std::min<std::size_t>(w.pad, 3)].mouse_move_mode;
        const std::pair<std::string_view, config::MouseMoveMode> modes[] = {
            {mt.relative, config::MouseMoveMode::Relative}, {mt.absolute, config::MouseMoveMode::Absolute}};
        for (const auto& [text, value] : modes) {
            ImGui::SameLine(0, 3);
            const bool on = mode == value;
            // The pad's mode changes at once; Cancel does not undo it.
            if (coloured_button(shown(text) + "##mode", ImVec2(0, 22), on ? p[P::success_text] : p[P::text],
                                on ? p[P::progress_fill] : p[P::button_fill], on ? p[P::progress_fill] : p[P::button_border]) &&
                !on) {
                mode = value;
                app.config_dirty = true;
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(mt.help).c_str());
        }
        ImGui::EndDisabled();
    } else {
        // The empty option is the "none" chip, so a click on it sets the action to none and the
        // other three set a click of their button.
        const std::pair<std::string_view, std::optional<config::MouseButton>> chips[] = {
            {mt.none, std::nullopt},
            {mt.left, config::MouseButton::Left},
            {mt.right, config::MouseButton::Right},
            {mt.middle, config::MouseButton::Middle}};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& [text, button] = chips[i];
            if (i) ImGui::SameLine(0, 4);
            // Exactly one chip can be lit for a click or an empty action. An action of the Move
            // kind lights none of them.
            const bool on = button ? draft.mouse.kind == MK::Button && draft.mouse.button == *button
                                   : draft.mouse.kind == MK::None;
            const ChipColours colours{p[P::text],          p[P::success_text],  p[P::button_fill],
                                      p[P::button_border], p[P::progress_fill], draft.disabled};
            if (chip_button(colours, shown(text) + "##chip" + std::to_string(i), on))
                draft.mouse = button ? config::MouseAction::click(*button) : config::MouseAction::none();
        }
    }
    ImGui::Separator();
    bool ok = false;
    {
        ScopedFontSize size(11.5f);
        if (coloured_button(shown(t.clear) + "##binding_clear", ImVec2(70, 24), p[P::text], p[P::button_fill],
                            p[P::button_border])) {
            // Resets the whole draft, with the disabled flag and the mouse action, and not only
            // the keys. The editor stays open, so this reaches the pad only with OK.
            draft = config::Joy1ButtonAssignment{};
            waiting.reset();
        }
    }
    // Two buttons of 70 and the gap of 4 take 144 points, so starting 148 before the right edge
    // leaves 4 over. In a narrow window the cursor position wins, and the buttons do not slide
    // back over Clear.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 148));
    {
        ScopedFontSize size(12);
        if (coloured_button(shown(t.cancel) + "##binding_cancel", ImVec2(70, 24), p[P::text], p[P::button_fill],
                            p[P::button_border]))
            open = false;
        ImGui::SameLine(0, 4);
        ok = coloured_button(shown(t.ok) + "##binding_ok", ImVec2(70, 24), p[P::success_text], p[P::save_fill],
                             p[P::save_border]);
    }
    ImGui::PopStyleVar();
    // Held back until the drawing is finished. apply_binding_editor reads the draft and the input
    // from the window state, so neither may be reset before this call.
    if (ok) {
        app::apply_binding_editor(app);
        open = false;
    }
}

// ---- Combo editor: two inputs and a key per combo, at most eight.

void combo_editor_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv&) {
    // Unlike the binding editor this one has no draft: inputs, keys and removals change the pad's
    // combos at once, and Close has nothing to confirm or undo.
    auto& w = app.controls_window;
    auto& pad = app.config.joy_pads[std::min<std::size_t>(w.pad, 3)];
    const joystick::PadStatus& status = app.pad_status[std::min<std::size_t>(w.pad, 3)];
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    // Runs on each frame before the rows and may change the list, so it must come before any
    // reference to a combo is taken.
    ensure_trailing_combo(pad);
    const auto choices = pad_input_choices(effective_layout(pad.layout, detected_layout(status), backend_of(status)), t,
                                           status.has_pov, status.has_stick2, status.has_stick3);
    // An input the connected pad does not offer, such as one on a second stick it lacks, shows as
    // "?" while the stored value stays.
    auto label_of = [&](config::PadInputSource in) {
        for (const auto& c : choices)
            if (c.input == in) return shown(c.label);
        return std::string("?");
    };
    // One drop-down for either half of a combo. It writes through the reference straight into the
    // pad, and picking the entry already chosen marks the configuration changed as well.
    auto input_menu = [&](const char* id, config::PadInputSource& input) {
        ImGui::SetNextItemWidth(130);
        if (ImGui::BeginCombo(id, label_of(input).c_str())) {
            for (std::size_t i = 0; i < choices.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(shown(choices[i].label).c_str(), choices[i].input == input)) {
                    input = choices[i].input;
                    app.config_dirty = true;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    };
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
    ScopedFontSize size(11.5f);
    // Noted in the loop and carried out after it, because erasing an entry would break the
    // reference and the index in use.
    std::optional<std::size_t> remove;
    // Grows by 28 points per combo plus 10, up to 300, and scrolls beyond that: three combos give
    // a height of 94.
    ImGui::BeginChild("##combo_rows", ImVec2(0, std::min(300.0f, 28.0f * static_cast<float>(pad.combos.size()) + 10)));
    for (std::size_t i = 0; i < pad.combos.size(); ++i) {
        auto& combo = pad.combos[i];
        // The capture holds the combo's index, so it is right only as long as the list keeps its
        // order.
        const bool waiting = w.combo_capture == i;
        ImGui::PushID(static_cast<int>(i));
        input_menu("##input1", combo.input1);
        ImGui::SameLine();
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "+");
        ImGui::SameLine();
        input_menu("##input2", combo.input2);
        ImGui::SameLine();
        ImGui::TextColored(to_imgui_vec(p[P::muted_text]), "\u2192");
        ImGui::SameLine();
        const std::string key = waiting ? shown(t.press_a_key)
                                : combo.key.empty() ? std::string("\u2014")
                                                    : shown(config::key_display_name(combo.key, t));
        label_cell(key, 90, 24, waiting ? p[P::accent] : combo.key.empty() ? p[P::muted_text] : p[P::text]);
        ImGui::SameLine();
        // A toggle: pressing Set on the waiting combo stops the capture, and on another row moves
        // it there. The key itself is taken by combo_editor_early_close and not here.
        if (coloured_button(shown(t.set_key) + "##set", ImVec2(46, 28), p[P::text],
                            waiting ? p[P::selection_fill] : p[P::button_fill], waiting ? p[P::accent] : p[P::outline]))
            w.combo_capture = waiting ? std::nullopt : std::optional<std::size_t>(i);
        ImGui::SameLine();
        if (coloured_button("\u2715##remove", ImVec2(26, 28), p[P::menu_danger_text], p[P::button_fill], p[P::outline]))
            remove = i;
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (remove) {
        pad.combos.erase(pad.combos.begin() + static_cast<std::ptrdiff_t>(*remove));
        // The combos after the removed one move down by one, so an index kept here could send the
        // next key to the wrong combo.
        w.combo_capture.reset();
        app.config_dirty = true;
    }
    ImGui::Dummy(ImVec2(0, 6));
    // Counted after a removal, so deleting a combo from a full list enables the button in the same
    // frame.
    const bool room = pad.combos.size() < kMaxCombos;
    ImGui::BeginDisabled(!room);
    // The configuration counts as changed only if add_combo reports that it added one.
    if (coloured_button(shown(t.add_combo) + "##add_combo", ImVec2(0, 0), room ? p[P::accent] : p[P::muted_text],
                        {0, 0, 0, 0}, room ? p[P::accent] : p[P::outline]) &&
        add_combo(pad))
        app.config_dirty = true;
    ImGui::EndDisabled();
    ImGui::Separator();
    if (coloured_button(shown(t.close) + "##combo_close", ImVec2(80, 28), p[P::text], p[P::button_fill], p[P::outline])) {
        // Ends the capture, so the editor does not open again still waiting for a key.
        w.combo_capture.reset();
        open = false;
    }
    ImGui::PopStyleVar();
}

}  // namespace

// Pairs each window's name with the function that draws it. The env function is copied into each
// body and asked again at each drawing, so a body gets the input of the current frame and not one
// from when the list was built.
std::vector<std::pair<std::string_view, app::WindowBody>> controls_window_bodies(std::function<SettingsEnv()> env) {
    std::vector<std::pair<std::string_view, app::WindowBody>> bodies;
    bodies.emplace_back("controls", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        // An empty env function gives a SettingsEnv with null pointers, which is why the bodies
        // test env.input before they use it.
        controls_body(app, t, open, env ? env() : SettingsEnv{});
    });
    bodies.emplace_back("profile_picker", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        profile_picker_body(app, t, open, env ? env() : SettingsEnv{});
    });
    bodies.emplace_back("combo_editor", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        combo_editor_body(app, t, open, env ? env() : SettingsEnv{});
    });
    bodies.emplace_back("binding_editor", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        binding_editor_body(app, t, open, env ? env() : SettingsEnv{});
    });
    return bodies;
}

}  // namespace vlm_desktop::ui
