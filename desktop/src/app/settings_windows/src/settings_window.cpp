// The Preferences window: tab bar, the scroll page of the chosen tab,
// the bottom bar with Close, Restore configuration and the language.
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "common/channel.h"
#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/frame/theme.h"
#include "desktop/src/config/update_check.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/section_header.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_gui.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/app/settings_windows/settings_windows.h"
#include "desktop/src/app/settings_windows/settings_widgets.h"

namespace vlm_desktop::ui {

namespace {

using app::DesktopApp;
using P = PaletteSlot;

// The scroll area has this fixed height on every tab, so the bottom bar doesn't move when the tab
// changes.
constexpr float kPageHeight = 580;
constexpr float kSettingsWindowLabelWidth = 130;
constexpr float kSettingsWindowRowHeight = 22;
constexpr float kRowButton = 24;
// 130 + 6 = 136. The 6 equals the item spacing set in settings_body, so indented widgets line up
// with fields that follow a label cell.
constexpr float kValueIndent = kSettingsWindowLabelWidth + 6;
constexpr auto kDialogGuard = std::chrono::milliseconds(150);
constexpr std::string_view kSettingsWindowLog = "vlm_desktop::ui::windows";

// ---- General.

void general_page(DesktopApp& app, const UiTexts& t, const ThemePalette& p, const SettingsEnv& env) {
    // The rows edit the config in place, so a value changed by one row is already seen by the rows
    // below it in the same frame.
    auto& c = app.config;
    section(t.visual_theme, p, true);
    row_indent(kValueIndent);
    // Indexed by the numeric value of UiTheme. A new theme needs a name here in enum order and a
    // higher bound in the loop below.
    const std::string_view names[] = {t.theme_dark, t.theme_classic, t.theme_retro80s, t.theme_synthwave,
                                      t.theme_catppuccin_latte, t.theme_catppuccin_frappe};
    ImGui::SetNextItemWidth(200);
    {
        ScopedFontSize size(12);
        if (ImGui::BeginCombo("##settings_theme", shown(names[static_cast<int>(c.theme)]).c_str())) {
            // Picking the theme already in use does nothing: no restyle and no dirty flag.
            for (int i = 0; i < 6; ++i)
                if (ImGui::Selectable(shown(names[i]).c_str(), i == static_cast<int>(c.theme)) &&
                    i != static_cast<int>(c.theme)) {
                    c.theme = static_cast<config::UiTheme>(i);
                    // Restyles ImGui at once, but p was picked for the old theme, so the palette
                    // colours on this page follow in the next frame.
                    app::apply_theme_visuals(ImGui::GetStyle(), c.theme);
                    app.config_dirty = true;
                }
            ImGui::EndCombo();
        }
    }
    section(t.section_media, p);
    // Audio follows the preview in both directions: switching the preview off silences it, and
    // switching it on again turns audio on even if it was off before.
    if (check_row(t.show_preview, c.show_preview, p, kValueIndent)) c.preview_audio = c.show_preview;
    // Greyed while the preview is off. The row above may have changed show_preview a moment ago,
    // and this already reflects it.
    check_row(t.preview_audio, c.preview_audio, p, kValueIndent, c.show_preview);
    if (check_row(t.mute_on_minimize, c.mute_on_minimize, p, kValueIndent)) app.config_dirty = true;
    check_row(t.play_intro_video, c.vlm_intro_video_enabled, p, kValueIndent);
    check_row(t.stop_intro_on_keypress, c.vlm_stop_intro_on_keypress, p, kValueIndent + 16, c.vlm_intro_video_enabled);

    section(t.section_fullscreen, p);
    if (check_row(t.kiosk_mode, c.kiosk_mode, p, kValueIndent)) {
        // The window switches at once when there is a frame gui. Without one, only the setting is
        // recorded.
        if (env.gui) env.gui->set_fullscreen(c.kiosk_mode);
        app.config_dirty = true;
    }
    if (check_row(t.show_date, c.kiosk_show_date, p, kValueIndent + 16)) app.config_dirty = true;
    if (check_row(t.show_time, c.kiosk_show_time, p, kValueIndent + 16)) app.config_dirty = true;

    section(t.section_updates, p);
    if (check_row(t.check_updates_on_startup, c.check_updates_on_startup, p, kValueIndent)) app.config_dirty = true;
    ImGui::Dummy(ImVec2(0, 4));
    row_indent(kValueIndent);
    // A receiver is held for as long as a check is under way, so its presence means running.
    const bool running = app.update_check_rx.has_value();
    // The button needs three things: no check running, checks allowed in the config, and a service
    // that can perform one.
    const bool enabled = !running && c.check_for_updates && app.services.run_update_check != nullptr;
    // The order matters: start_update_check runs only after a click on an enabled button, and the
    // log line is written only when it reports a start.
    if (primary_button(shown(running ? t.checking : t.check_for_update).c_str(), 160, enabled).clicked && enabled &&
        app::start_update_check(app))
        vlm::log::info(kSettingsWindowLog, "[update-check] iniciado manualmente");
    if (app.installation_note) {
        ImGui::Dummy(ImVec2(0, 4));
        row_indent(kValueIndent);
        ScopedFontSize size(11);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::warning_text]));
        // Wraps 420 pixels from the indented cursor, not at the window's edge.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        // Passed through "%s", so a percent sign in the note isn't read as a format.
        ImGui::TextWrapped("%s", shown(*app.installation_note).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    // An earlier result is hidden while a new check runs, so old and new never show together.
    if (app.update_status && !app.update_check_rx) {
        const UpdateLine line = update_check_line(*app.update_status, t);
        const Rgba colour = line.look == UpdateLine::Look::good      ? Rgba{100, 200, 100, 255}
                            : line.look == UpdateLine::Look::warning ? p[P::warning_text]
                                                                     : p[P::text];
        ImGui::Dummy(ImVec2(0, 4));
        row_indent(kValueIndent);
        ScopedFontSize size(11);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextColored(to_imgui_vec(colour), "%s", shown(line.text).c_str());
        ImGui::PopTextWrapPos();
    }
}

}  // namespace

// Turns a status into the line to show and its look. Any kind other than up to date or available
// counts as a failure.
UpdateLine update_check_line(const config::UpdateStatus& status, const UiTexts& texts) {
    switch (status.kind) {
        case config::UpdateStatus::Kind::UpToDate: return {std::string(texts.latest_version)};
        case config::UpdateStatus::Kind::Available:
            return {fill_placeholders(texts.new_version_available, {{"", status.text}}), UpdateLine::Look::good};
        default: break;
    }
    // No network, no answer, an answer that made no sense: said, with why.
    std::string text(texts.update_check_failed);
    // The reason is added only if there is one, so an empty text leaves the plain message without
    // a trailing colon.
    if (!status.text.empty()) text += ": " + status.text;
    return {std::move(text), UpdateLine::Look::warning};
}

namespace {

// ---- Paths.

void path_row(DesktopApp& app, std::string_view label, std::string_view hint, std::string_view title,
              std::string& value, const UiTexts& t, const ThemePalette& p, float inner_width, const char* id) {
    // Label, field and browse button share one line. Typing changes value directly, while the
    // dialog writes it only when a file is chosen.
    label_cell(label, kSettingsWindowLabelWidth, kSettingsWindowRowHeight, p[P::muted_text]);
    ImGui::SameLine();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The rest of the line after the label, the button, two gaps and a margin of 8. With an inner
    // width of 600 and a spacing of 6 that is 600 - 130 - 24 - 12 - 8 = 426.
    const float field = inner_width - kSettingsWindowLabelWidth - kRowButton - 2 * spacing - 8;
    framed_text_field(id, hint, value, field, p, true);
    ImGui::SameLine();
    if (small_button((std::string("\u2026##") + id).c_str(), kRowButton, kSettingsWindowRowHeight, p)) {
        app.escape_block_until = std::chrono::steady_clock::now() + kDialogGuard;
        app.dialog_guard_until = app.escape_block_until;
        vlm::platform::FileFilter filter{std::string(t.windows_executable), {"exe"}};
        if (auto chosen = pick_file_dialog(current_dialog_frame(), title, filter, value)) value = path_text(*chosen);
    }
}

// on_click runs inside this call and isn't kept, so callers can pass lambdas that capture by
// reference.
void note_and_link(std::string_view note, std::string_view link, const ThemePalette& p, const std::function<void()>& on_click) {
    ImGui::Dummy(ImVec2(0, 1));
    row_indent(kValueIndent);
    {
        ScopedFontSize size(10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        // 0 means wrapping at the right edge of the content area.
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(shown(note).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 2));
    row_indent(kValueIndent);
    ScopedFontSize size(10.5f);
    ImGui::TextColored(to_imgui_vec(p[P::progress_fill]), "%s", shown(link).c_str());
    // The link is plain text, so the hand cursor and the click are added by hand. Both queries
    // refer to the last item and must directly follow the text.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) on_click();
}

void paths_page(DesktopApp& app, const UiTexts& t, const ThemePalette& p, float inner_width, const SettingsEnv& env) {
    section(t.section_rocketlauncher, p, true);
    path_row(app, t.executable_label, t.rocketlauncher_path_hint, t.select_rocketlauncher, app.config.rl_path, t, p,
             inner_width, "##rl_path");
    // Opens this download window and closes the other, so the two links never leave both flags
    // set. The link further down mirrors it.
    note_and_link(t.rocketlauncher_required, t.download_rocketlauncher_link, p, [&] {
        app.show_rl_download = true;
        app.show_mame_download = false;
        app.rl_download->request_start();
        // The marker name says which window to recentre. Without a frame gui the window still
        // opens, just without that request.
        if (env.gui) env.gui->set_recentre_marker("rl_download");
    });
    section(t.section_mame, p);
    path_row(app, t.mame_exe_label, t.mame_path_hint, t.select_mame, app.config.mame_exe_path, t, p, inner_width,
             "##mame_path");
    note_and_link(t.mame_required, t.download_mame_link, p, [&] {
        app.show_mame_download = true;
        app.show_rl_download = false;
        app.mame_download->request_start();
        if (env.gui) env.gui->set_recentre_marker("mame_download");
    });
}

// ---- Bottom bar and tabs.

void tab_bar(DesktopApp& app, const UiTexts& t) {
    const SettingsTabColours colours = settings_tab_colours(static_cast<std::uint8_t>(app.config.theme));
    // The position is the tab number stored in settings_tab, and the switch in settings_body
    // relies on the same order.
    const std::string labels[] = {
        "\u2699 " + std::string(t.tab_general),
        "\U0001F4C1 " + std::string(t.tab_paths),
        "\U0001F5A5 " + std::string(t.tab_desktop),
        "\U0001F579 " + std::string(t.tab_cabinet),
    };
    // Sets the tabs 2 pixels apart and keeps the vertical spacing as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ScopedFontSize size(12);
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (i) ImGui::SameLine();
        const bool selected = app.settings_tab == i;
        // The index in the id keeps the tabs apart even if two translated labels read the same.
        const std::string text = shown(labels[i]) + "##settings_tab" + std::to_string(i);
        // The last argument leaves out the part after ##, so the id doesn't widen the tab.
        const ImVec2 label = ImGui::CalcTextSize(text.c_str(), nullptr, true);
        const ImVec2 size_px(label.x + 16, label.y + 8);
        // Read before the button is submitted, because that moves the cursor on and the drawing
        // below needs the tab's corner.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The button only catches the click, and the tab is painted over its area. selected was
        // read earlier, so the highlight moves in the next frame, while settings_body already
        // shows the new page in this one.
        if (ImGui::InvisibleButton(text.c_str(), size_px)) app.settings_tab = i;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + size_px.x, at.y + size_px.y);
        draw->AddRectFilled(at, end, to_imgui(selected ? colours.fill_selected : colours.fill_other), 4,
                            ImDrawFlags_RoundCornersTop);
        draw->AddRect(at, end, to_imgui(selected ? colours.outline_selected : colours.outline_other), 4,
                      ImDrawFlags_RoundCornersTop, 1);
        // AddText knows nothing of ## ids, so the end is given explicitly. The offset of 8 and 4
        // is half of what was added to the label's size.
        draw->AddText(ImVec2(at.x + 8, at.y + 4), to_imgui(selected ? colours.text_selected : colours.text_other),
                      text.c_str(), ImGui::FindRenderedTextEnd(text.c_str()));
    }
    ImGui::PopStyleVar();
}

void bottom_bar(DesktopApp& app, const UiTexts& t, bool& open, float width, const SettingsEnv& env) {
    // The buttons' texts are drawn at 12 points: each button holds its own.
    auto fit = [](const std::string& text, float least) {
        // Measures at size 12 explicitly, because the font size is only set further down. A text
        // 150 wide gives 166, one 90 wide gives 106 and is raised to the least width, such as 140.
        return std::max(least, ImGui::GetFont()->CalcTextSizeA(12, FLT_MAX, 0, text.c_str()).x + 16);
    };
    const std::string reset = shown(t.restore_configuration), close = shown(t.close);
    const float reset_w = fit(reset, 140), close_w = fit(close, 80);
    // Language box, gap, reset, gap, close and right margin. At the least widths this is 130 + 8 +
    // 140 + 4 + 80 + 8 = 370.
    const float total = 130 + 8 + reset_w + 4 + close_w + 8;
    // Pushes the row to the right edge: with a width of 700 it starts 330 further right. If the
    // row is wider than the window it starts at the left instead of moving to a negative offset.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, width - total));
    ImGui::SetNextItemWidth(130);
    ScopedFontSize size(12);  // the language choice at the buttons' size
    // Makes the language box 24 tall: font 12 plus 6 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (24 - ImGui::GetFontSize()) / 2));
    // Applies to the window opened next, the combo's list. It must stay right before BeginCombo,
    // and longer lists scroll beyond 200 pixels.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, 200));
    const auto current = static_cast<std::uint8_t>(app.config.language);
    if (ImGui::BeginCombo("##settings_language", std::string(language_name(current)).c_str())) {
        // The list holds language numbers in display order, so l is the value to store and not a
        // position.
        for (std::uint8_t l : kLanguageSelectorOrder)
            if (ImGui::Selectable(std::string(language_name(l)).c_str(), l == current))
                app::change_language(app, static_cast<config::UiLanguage>(l));
        ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
    ImGui::SameLine(0, 8);
    if (primary_button((reset + "##settings_reset").c_str(), reset_w).clicked) {
        // Only raises a flag for another window. Nothing is reset here.
        app.show_reset_settings = true;
        if (env.gui) env.gui->set_recentre_marker("reset_settings");
    }
    ImGui::SameLine(0, 4);
    if (primary_button((close + "##settings_close").c_str(), close_w).clicked) open = false;
}

// Runs one frame of the window. settings_begin_frame comes before any widget and
// settings_change_detection after the last, so the latter sees all edits of the pages and the
// bottom bar.
void settings_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv& env) {
    app::settings_begin_frame(app);
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    const float w = ImGui::GetContentRegionAvail().x;
    // Pages compute field widths from this spacing, and kValueIndent assumes its 6. Change them
    // together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    vlm::log::trace(kSettingsWindowLog, fmt::format("[settings/open] tab={} w={:.1f} inner={:.1f}", app.settings_tab, w, w - 20));
    ImGui::Dummy(ImVec2(0, 4));
    tab_bar(app, t);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Separator();

    // The tab number is part of the child's id, so ImGui keeps a separate scroll position per tab.
    const std::string scroll_id = "settings_scroll_" + std::to_string(app.settings_tab);
    ImGui::SetNextWindowContentSize(ImVec2(0, 0));
    ImGui::BeginChild(scroll_id.c_str(), ImVec2(w, kPageHeight), false);
    // Measured inside the child, so a visible scrollbar is already taken off. The pages that need
    // a width get 20 less.
    const float inner = ImGui::GetContentRegionAvail().x;
    vlm::log::trace(kSettingsWindowLog, fmt::format("[settings/scroll-inner] tab={} w={:.1f} inner={:.1f}", app.settings_tab,
                                      inner, inner - 20));
    ImGui::Dummy(ImVec2(0, 4));
    // A tab number above 2 ends up on the Cabinet page, so a stray value still draws something.
    switch (app.settings_tab) {
        case 0: general_page(app, t, p, env); break;
        case 1: paths_page(app, t, p, inner - 20, env); break;
        case 2: display_page(app, t, p, DisplayPage::Desktop, inner - 20, env); break;
        default: display_page(app, t, p, DisplayPage::Cabinet, inner - 20, env); break;
    }
    // Must be read before EndChild, after which the current window is the parent again. ImGui
    // fills this size when a window begins, so it describes the previous frame's content.
    const float content = ImGui::GetCurrentWindow()->ContentSize.x;
    ImGui::EndChild();
    // Two pixels of tolerance: with w at 600, content of 602 passes and 603 is logged as +3.0px.
    if (content > w + 2)
        vlm::log::warn(kSettingsWindowLog, fmt::format("[settings/scroll-overflow] tab={} content_size.x={:.1f} fixed_w={:.1f} "
                                         "overflow={:+.1f}px",
                                         app.settings_tab, content, w, content - w));

    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    bottom_bar(app, t, open, w, env);
    ImGui::PopStyleVar(2);
    app::settings_change_detection(app);
}

}  // namespace

// The row is the numeric value of the theme, and the colours in a row follow the field order of
// SettingsTabColours. A number of 6 or more falls back to row 0.
SettingsTabColours settings_tab_colours(std::uint8_t theme) {
    static constexpr SettingsTabColours kTable[] = {
        {{0xd7, 0xdc, 0xeb, 255}, {0x78, 0x80, 0x9b, 255}, {0x19, 0x1c, 0x28, 255}, {0x26, 0x2c, 0x3e, 255},
         {0x4b, 0x9b, 0xf5, 255}, {0x3a, 0x42, 0x5c, 255}},
        {{0x00, 0x00, 0x00, 255}, {0x80, 0x80, 0x80, 255}, {0xff, 0xff, 0xff, 255}, {0xec, 0xe9, 0xd8, 255},
         {0x31, 0x6a, 0xc5, 255}, {0x71, 0x6f, 0x64, 255}},
        {{0x00, 0xe6, 0x50, 255}, {0x00, 0x82, 0x32, 255}, {0x04, 0x08, 0x04, 255}, {0x00, 0x1e, 0x0a, 255},
         {0x00, 0xff, 0xb4, 255}, {0x00, 0xb4, 0x46, 255}},
        {{0xdc, 0xb4, 0xff, 255}, {0x82, 0x50, 0xb4, 255}, {0x0c, 0x04, 0x18, 255}, {0x23, 0x08, 0x3c, 255},
         {0x00, 0xdc, 0xff, 255}, {0xb4, 0x00, 0xdc, 255}},
        {{0x37, 0x3a, 0x54, 255}, {0x64, 0x68, 0x82, 255}, {0xef, 0xf1, 0xf5, 255}, {0xd2, 0xd7, 0xe2, 255},
         {0x1e, 0x66, 0xf5, 255}, {0x9b, 0xa0, 0xaf, 255}},
        {{0xc6, 0xd0, 0xf5, 255}, {0x83, 0x8b, 0xa7, 255}, {0x30, 0x34, 0x46, 255}, {0x41, 0x45, 0x59, 255},
         {0x8c, 0xaa, 0xee, 255}, {0x63, 0x6d, 0x89, 255}},
    };
    return kTable[theme < 6 ? theme : 0];
}

// Gives a language's name in that language, by its numeric value. Numbers of 6 or more fall back
// to index 1, English, and not to the first entry.
std::string_view language_name(std::uint8_t language) {
    static constexpr std::string_view kNames[] = {"Español", "English", "Português", "Deutsch", "Français", "Italiano"};
    return kNames[language < 6 ? language : 1];
}

// Pairs a window's key with the function that draws it. The lambdas copy env, so they can outlive
// this call, and they ask it anew for every frame drawn. With an empty env, the bodies get a
// default SettingsEnv.
std::vector<std::pair<std::string_view, app::WindowBody>> settings_window_bodies(std::function<SettingsEnv()> env) {
    std::vector<std::pair<std::string_view, app::WindowBody>> bodies;
    bodies.emplace_back("settings", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        settings_body(app, t, open, env ? env() : SettingsEnv{});
    });
    bodies.emplace_back("system_config", [env](DesktopApp& app, const UiTexts& t, bool& open) {
        system_config_body(app, t, open, env ? env() : SettingsEnv{});
    });
    return bodies;
}

}  // namespace vlm_desktop::ui
