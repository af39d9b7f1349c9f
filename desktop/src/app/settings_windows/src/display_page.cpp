// The Desktop and Cabinet pages of Preferences: three displays with their
// monitor, rotation, enabled flag and role, the apply row, then the exit
// behaviour and the start and close scripts.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/section_header.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/app/settings_windows/settings_widgets.h"

namespace vlm_desktop::ui {

namespace {

using app::DesktopApp;
using config::DisplayRole;
using config::DisplayRotation;
using P = PaletteSlot;

// Row sizes in pixels. options_row indents by the label width plus 14, so 144, and the script rows
// use the same 130 as their label column.
constexpr float kLabelWidth = 130;
constexpr float kRowHeight = 22;
constexpr float kBoxWidth = 150;
constexpr std::string_view kDisplayPageLog = "vlm_desktop::ui::windows";

// Arrow keys over a box step its value; the presses are taken out.
int arrow_step(const SettingsEnv& env, bool over) {
    // Keys are consumed only while the pointer is over the box. Otherwise the presses stay in the
    // input for whoever asks next.
    if (!over || !env.input) return 0;
    int step = 0;
    // Presses of one frame add up: Up and Left together give -2, Up and Down cancel to 0 though
    // both are consumed.
    for (std::string_view key : {"ArrowUp", "ArrowLeft"})
        if (env.input->consume_key_press(key)) step -= 1;
    for (std::string_view key : {"ArrowDown", "ArrowRight"})
        if (env.input->consume_key_press(key)) step += 1;
    return step;
}

// Draws the monitor and rotation boxes of display n and writes the choice into set, which is
// display_page's working copy. Nothing reaches the config until display_page stores that copy.
void monitor_row(DisplaySet& set, int n, const MonitorList& monitors, const UiTexts& t, const ThemePalette& p,
                 DisplayPage page, const SettingsEnv& env) {
    // n counts from 1, so display 1 is displays[0]. Passing 0 would wrap to a huge index.
    auto& d = set.displays[static_cast<std::size_t>(n - 1)];
    // Page and number go into the id, as in "##dt2_mon", so the boxes stay apart for ImGui while
    // the ## keeps the id off the screen.
    const std::string box = fmt::format("##{}{}_mon", page == DisplayPage::Desktop ? "dt" : "cab", n);
    ImGui::Dummy(ImVec2(8, kRowHeight));
    ImGui::SameLine(0, 0);
    label_cell(t.show_on, 90, kRowHeight, p[P::text]);
    ImGui::SameLine(0, 0);
    ImGui::SetNextItemWidth(kBoxWidth);
    ScopedFontSize size(12);
    // EndCombo may only run when BeginCombo returned true, so the colour push and its pop both sit
    // inside the branch.
    if (ImGui::BeginCombo(box.c_str(), shown(monitor_box_text(d.monitor, monitors)).c_str())) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        // The selection is compared by m.number, not by place in the list, because d.monitor holds
        // a monitor's number.
        for (const auto& m : monitors)
            if (ImGui::Selectable(shown(monitor_entry_text(m)).c_str(), m.number == d.monitor)) d.monitor = m.number;
        ImGui::PopStyleColor();
        ImGui::EndCombo();
    }
    // The item queries refer to the last item submitted, so the box's rectangle is read here,
    // before the rotation label takes that place.
    const ImVec2 mon_min = ImGui::GetItemRectMin(), mon_max = ImGui::GetItemRectMax();
    // The rectangle test is plain geometry, clipped to the visible area. It still holds where
    // IsItemHovered says no, for instance while an open popup has the input.
    const bool over_monitor = ImGui::IsItemHovered() || ImGui::IsMouseHoveringRect(mon_min, mon_max);
    // A step of 0 skips the call, so the monitor is left alone in frames without arrow presses.
    if (const int step = arrow_step(env, over_monitor)) d.monitor = step_monitor(d.monitor, monitors, step);
    if (page == DisplayPage::Desktop)
        vlm::log::trace(kDisplayPageLog, fmt::format("[mon_row/\"dt{}_mon\"] combo_mon rect=({:.1f},{:.1f})-({:.1f},{:.1f}) w={:.1f}",
                                          n, mon_min.x, mon_min.y, mon_max.x, mon_max.y, mon_max.x - mon_min.x));

    ImGui::SameLine(0, 6);
    label_cell(t.rotation_label, 90, kRowHeight, p[P::text]);
    // label_cell's last item is its Dummy, so hovering anywhere in the 90 by 22 cell brings up the
    // tooltip, not just the letters.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(t.rotation_tooltip).c_str());
    ImGui::SameLine(0, 0);
    // Indexed by the numeric value of DisplayRotation, here and in the loop below. The order must
    // follow the enum, or a choice would be stored under the wrong name.
    const std::string_view rotations[] = {t.rotation_landscape, t.rotation_portrait, t.rotation_landscape_flipped,
                                          t.rotation_portrait_flipped};
    ImGui::SetNextItemWidth(kBoxWidth);
    const std::string rot_id = fmt::format("##{}{}_rot", page == DisplayPage::Desktop ? "dt" : "cab", n);
    if (ImGui::BeginCombo(rot_id.c_str(), shown(rotations[static_cast<int>(d.rotation)]).c_str())) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        for (int r = 0; r < 4; ++r)
            if (ImGui::Selectable(shown(rotations[r]).c_str(), r == static_cast<int>(d.rotation)))
                d.rotation = static_cast<DisplayRotation>(r);
        ImGui::PopStyleColor();
        ImGui::EndCombo();
    }
    const bool over_rotation =
        ImGui::IsItemHovered() || ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (const int step = arrow_step(env, over_rotation)) d.rotation = step_rotation(d.rotation, step);
}

// Draws the enabled, main and role choices of display n. Changes of main display or role go
// through make_main and choose_role, which get the whole set and not just this display.
void options_row(DisplaySet& set, int n, const UiTexts& t, const ThemePalette& p) {
    auto& d = set.displays[static_cast<std::size_t>(n - 1)];
    // Read once, before the widgets. If make_main changes the principal further down, this row
    // still finishes the frame with the old state.
    const bool is_main = set.principal == n;
    row_indent(kLabelWidth + 14);
    ScopedFontSize size(11.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    // The three displays use the same label texts, so the number on the id stack keeps their boxes
    // from sharing one id.
    ImGui::PushID(n);
    // The main display shows a greyed, ticked box bound to a local value. Its stored d.enabled is
    // neither shown nor changed here.
    if (is_main) {
        bool on = true;
        ImGui::BeginDisabled();
        ImGui::Checkbox(shown(t.enabled).c_str(), &on);
        ImGui::EndDisabled();
    } else {
        ImGui::Checkbox(shown(t.enabled).c_str(), &d.enabled);
    }
    ImGui::SameLine(0, 10);
    // Works on a copy, so unticking the current main display has no effect: the click leaves
    // main_box false, make_main is skipped, and the next frame draws the tick again. The main
    // display changes only by ticking another one.
    bool main_box = is_main;
    if (ImGui::Checkbox(shown(t.main_display).c_str(), &main_box) && main_box) make_main(set, n);
    ImGui::SameLine(0, 10);
    // The main display's role can't be picked, so both radio buttons are greyed for it.
    ImGui::BeginDisabled(is_main);
    if (ImGui::RadioButton(shown(t.role_backglass_marquee).c_str(), d.role == DisplayRole::BackglassMarquee))
        choose_role(set, n, DisplayRole::BackglassMarquee);
    ImGui::SameLine();
    if (ImGui::RadioButton(shown(t.role_dmd).c_str(), d.role == DisplayRole::DMD)) choose_role(set, n, DisplayRole::DMD);
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopStyleColor();
}

// Draws the apply and copy buttons, the two pinball options on the Cabinet page and the duplicate
// message. The state comes from display_page_after_rows, so it must be taken after this frame's
// rows are stored.
void apply_row(DesktopApp& app, DisplayPage page, const app::DisplayPageState& state, const UiTexts& t,
               const ThemePalette& p, const SettingsEnv& env) {
    const ApplyLook look = apply_look(state.pending, state.duplicate);
    // Starts with the disabled colours. Only the usable and duplicate looks replace them, and any
    // other look stays grey.
    Rgba fill = p[P::disabled_fill], border = p[P::disabled_border], text = p[P::disabled_text];
    if (look == ApplyLook::Usable) {
        fill = p[P::button_fill];
        border = p[P::button_border];
        text = p[P::success_text];
    } else if (look == ApplyLook::Duplicate) {
        fill = p[P::danger];
        border = p[P::danger_border];
        text = p[P::success_text];
    }
    ImGui::Dummy(ImVec2(0, 8));
    {
        ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
        // Hovered and active get the same fill as the resting button, so the colour tells the
        // state and doesn't change under the pointer.
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_imgui_vec(fill));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_imgui_vec(fill));
        ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(border));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(text));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
        // The duplicate look is red but just as disabled as the grey one. Only Usable can be
        // clicked.
        ImGui::BeginDisabled(look != ApplyLook::Usable);
        const bool clicked = ImGui::Button((shown(t.apply_displays) + "##apply_" +
                                            std::to_string(static_cast<int>(page))).c_str());
        ImGui::EndDisabled();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(5);
        // window_maximised is an optional callback. When it is empty, the window counts as not
        // maximised.
        if (clicked && look == ApplyLook::Usable)
            app::apply_displays(app, page, env.window_maximised && env.window_maximised());
    }
    ImGui::SameLine(0, 6);
    {
        ScopedFontSize size(11);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        // The label names the source, the other page, while copy_displays gets the page being
        // shown.
        const std::string_view copy =
            page == DisplayPage::Desktop ? t.copy_displays_from_cabinet : t.copy_displays_from_desktop;
        if (ImGui::Button(shown(copy).c_str())) app::copy_displays(app, page);
        ImGui::PopStyleColor();
    }
    if (page == DisplayPage::Cabinet) {
        ImGui::SameLine(0, 6);
        ImGui::Dummy(ImVec2(2, 0));
        ImGui::SameLine(0, 0);
        ScopedFontSize size(12);
        // The tick edits a local copy and the setter gets the new value, so the config isn't
        // written behind set_virtual_pinball's back. Auto resize below works the same way.
        bool pinball = app.config.cabinet_virtual_pinball;
        if (ImGui::Checkbox(shown(t.virtual_pinball_mode).c_str(), &pinball)) app::set_virtual_pinball(app, pinball);
        ImGui::SameLine(0, 10);
        bool auto_dmd = app.config.cabinet_auto_dmd;
        // Tests the config and not the local pinball value, so it follows what the setter has
        // stored.
        ImGui::BeginDisabled(!app.config.cabinet_virtual_pinball);
        if (ImGui::Checkbox(shown(t.auto_resize_dmd).c_str(), &auto_dmd)) app::set_auto_dmd(app, auto_dmd);
        ImGui::EndDisabled();
    }
    if (look == ApplyLook::Duplicate) {
        ImGui::Dummy(ImVec2(0, 8));
        ScopedFontSize size(11);
        ImGui::TextColored(to_imgui_vec(p[P::menu_danger_text]), "%s", shown(t.duplicate_monitor_error).c_str());
    }
}

// ---- Exit and scripts.

struct ScriptFields {
    // Borrowed pointers into app.config, valid only while that config stays in place. The three
    // must belong to the same script of the same page, since picking a file writes both the path
    // and the flag.
    std::string* path;
    std::string* args;
    bool* enabled;
};

// Draws one script in two lines: label, path, browse button and tick, then the parameters.
// enabled_look only picks colours, so path and parameters can still be edited while the script is
// off.
void script_row(DesktopApp& app, std::string_view label, std::string_view hint, ScriptFields f, bool enabled_look,
                float box, const UiTexts& t, const ThemePalette& p, const char* id) {
    label_cell(label, kLabelWidth, kRowHeight, enabled_look ? p[P::text] : p[P::disabled_text]);
    ImGui::SameLine();
    framed_text_field(id, hint, *f.path, box, p, enabled_look);
    ImGui::SameLine();
    // id already starts with ##, giving "…##browse##dt_start". ImGui shows the text before the
    // first ## and hashes the whole string.
    if (small_button((std::string("\u2026##browse") + id).c_str(), 24, kRowHeight, p)) {
        app.escape_block_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
        app.dialog_guard_until = app.escape_block_until;
        vlm::platform::FileFilter filter{std::string(t.select_script), {"exe", "bat", "cmd", "sh"}};
        // Without a result from the dialog, path and flag stay as they were. A chosen file also
        // switches the script on.
        if (auto chosen = pick_file_dialog(current_dialog_frame(), label, filter, *f.path)) {
            *f.path = path_text(*chosen);
            *f.enabled = true;
        }
    }
    ImGui::SameLine();
    ScopedFontSize size(11);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::Checkbox((shown(t.enabled) + "##en" + id).c_str(), f.enabled);
    ImGui::PopStyleColor();
    // Parameters below it.
    ImGui::Dummy(ImVec2(kLabelWidth, kRowHeight));
    ImGui::SameLine();
    // The suffix makes "##dt_start_args", distinct from the path field's id. Without it both
    // fields would share one editing state.
    framed_text_field((std::string(id) + "_args").c_str(), t.script_parameters_hint, *f.args, box, p, enabled_look);
}

// Both pages share this code. The references and pointers below select the desktop or the cabinet
// settings, and the widgets then write straight into app.config.
void exit_and_scripts(DesktopApp& app, const UiTexts& t, const ThemePalette& p, DisplayPage page, float inner) {
    auto& c = app.config;
    const bool desktop = page == DisplayPage::Desktop;
    bool& confirm = desktop ? c.confirm_exit : c.cabinet_confirm_exit;
    bool& shutdown = desktop ? c.vlm_exit_action_shutdown : c.cabinet_shutdown_on_exit;
    ScriptFields start{desktop ? &c.on_start_script : &c.cabinet_on_start_script,
                       desktop ? &c.on_start_script_args : &c.cabinet_on_start_script_args,
                       desktop ? &c.on_start_script_enabled : &c.cabinet_on_start_script_enabled};
    ScriptFields close{desktop ? &c.on_close_script : &c.cabinet_on_close_script,
                       desktop ? &c.on_close_script_args : &c.cabinet_on_close_script_args,
                       desktop ? &c.on_close_script_enabled : &c.cabinet_on_close_script_enabled};
    // Taken before the rows, so a tick or a picked file changes the colours of label and fields
    // from the next frame on.
    const bool start_look = *start.enabled, close_look = *close.enabled;  // this frame's colours

    ImGui::Dummy(ImVec2(0, 8));
    section(t.exit_caption, p);
    {
        ScopedFontSize size(12);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        row_indent(8);
        ImGui::Checkbox((shown(t.confirm_action) + "##confirm_exit").c_str(), &confirm);
        ImGui::Dummy(ImVec2(0, 4));
        row_indent(8);
        ImGui::TextUnformatted(shown(t.on_exit_action).c_str());
        ImGui::SameLine(0, 8);
        // One bool drives both radio buttons, so exactly one of them is lit.
        if (ImGui::RadioButton((shown(t.quit) + "##exit_quit").c_str(), !shutdown)) shutdown = false;
        ImGui::SameLine(0, 6);
        if (ImGui::RadioButton((shown(t.shut_down) + "##exit_shutdown").c_str(), shutdown)) shutdown = true;
        ImGui::PopStyleColor();
    }
    section(t.run_at_start_exit, p);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The path field takes what is left beside the label, the 24 pixel button, three gaps and 60
    // for the tick. With a spacing of 6, an inner width of 600 gives 600 - 130 - 24 - 18 - 60 =
    // 368. At 280 only 48 would remain, so it is held at 80.
    const float box = std::max(80.0f, inner - kLabelWidth - 24 - 3 * spacing - 60);
    script_row(app, t.on_start_script, t.no_start_script, start, start_look, box, t, p,
               desktop ? "##dt_start" : "##cab_start");
    ImGui::Dummy(ImVec2(0, 6));
    script_row(app, t.on_exit_script, t.no_exit_script, close, close_look, box, t, p,
               desktop ? "##dt_close" : "##cab_close");
}

}  // namespace

// Draws one page per frame in a fixed order: prepare the config, copy the display set, let the
// rows edit the copy, store it, then work out the state for the apply row. The exit and script
// widgets come last and edit the config directly.
void display_page(DesktopApp& app, const UiTexts& t, const ThemePalette& p, DisplayPage page, float inner_width,
                  const SettingsEnv& env) {
    // Without a frame gui, ImGui's own frame count stands in as the frame number for the monitor
    // lookup.
    const std::uint64_t frame = env.gui ? env.gui->frame_number() : static_cast<std::uint64_t>(ImGui::GetFrameCount());
    const MonitorList monitors = app::display_page_monitors(app, frame);
    const std::size_t n = monitors.size();
    app::display_page_before_rows(app, page, n);

    // A working copy, taken after display_page_before_rows so that it includes whatever that call
    // did to the config.
    DisplaySet set = display_set(app.config, page);
    const std::string_view captions[] = {t.display_1, t.display_2, t.display_3};
    for (int d = 1; d <= 3; ++d) {
        if (d > 1) ImGui::Dummy(ImVec2(0, 6));
        // Only the third caption has a look that depends on the number of monitors: its flag is
        // true from three upwards.
        if (d == 3)
            section_header_alt(shown(captions[2]), p, n >= 3);
        else
            section_header(shown(captions[d - 1]), p);
        ImGui::Dummy(ImVec2(0, 3));
        // Greys the whole display when it isn't available. Nested BeginDisabled(false) calls in
        // the rows don't lift this.
        ImGui::BeginDisabled(!display_available(d, n));
        monitor_row(set, d, monitors, t, p, page, env);
        ImGui::Dummy(ImVec2(0, 3));
        options_row(set, d, t, p);
        ImGui::EndDisabled();
    }
    // Must come before display_page_after_rows, which gets no set and can see this frame's edits
    // only through the config.
    store_display_set(app.config, page, set);
    const auto state = app::display_page_after_rows(app, page, n);
    apply_row(app, page, state, t, p, env);
    exit_and_scripts(app, t, p, page, inner_width);
}

}  // namespace vlm_desktop::ui
