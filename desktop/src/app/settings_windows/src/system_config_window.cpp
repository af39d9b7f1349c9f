// The per-system configuration window: media view slots, category,
// backglass and marquee options, RocketLauncher's emulator, program and
// ROM folder, and the Detect media / Save / Cancel row.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/path_text.h"
#include "desktop/src/launcher/rl_settings.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/app/settings_windows/settings_widgets.h"

namespace vlm_desktop::ui {

namespace {

using app::DesktopApp;
using P = PaletteSlot;
namespace fs = std::filesystem;

// Names of the five media slots, in the order of form.slot_enabled and form.slot_names.
// media_table walks all three with one index up to 5, so a change in order or length has to be
// made in each of them and in the loop.
constexpr std::string_view kSlotKeys[] = {"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};

// Both deadlines get the same instant, 150 ms after the call, on the steady clock so that a change
// of the system time cannot move them. Each picker branch calls this just before it opens its
// dialog.
void stamp_dialog_guard(DesktopApp& app) {
    app.escape_block_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    app.dialog_guard_until = app.escape_block_until;
}

// Edits the form in place: check boxes and fields write straight into app.system_config, and
// nothing is stored from here. system_config_body hands the form on when Save is clicked.
void media_table(DesktopApp& app, const UiTexts& t, const ThemePalette& p) {
    auto& form = app.system_config;
    {
        ScopedFontSize size(11);
        row_indent(24);
        label_cell(t.media_view_column, 70, 16, p[P::text]);
        ImGui::SameLine(0, 4);
        label_cell(t.selector_label_column, 120, 16, p[P::text]);
    }
    ImGui::Dummy(ImVec2(0, 4));
    for (std::size_t i = 0; i < 5; ++i) {
        // The rows reuse the labels "##slot_on" and "##slot_name"; the pushed index keeps their
        // ImGui ids apart. Without it, five check boxes would share one id and clicks would be
        // mixed up.
        ImGui::PushID(static_cast<int>(i));
        row_indent(24);
        ImGui::Checkbox("##slot_on", &form.slot_enabled[i]);
        ImGui::SameLine(0, 4);
        label_cell(kSlotKeys[i], 70, 20, form.slot_enabled[i] ? p[P::text] : p[P::dim_text]);
        ImGui::SameLine(0, 4);
        // Read after the check box, so a tick greys or frees the name field in the same frame. The
        // name typed so far stays in the form while its slot is off.
        ImGui::BeginDisabled(!form.slot_enabled[i]);
        ScopedFontSize size(12);
        framed_text_field("##slot_name", kSlotKeys[i], form.slot_names[i], ImGui::GetContentRegionAvail().x - 4, p,
                          true, 20);
        ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::Dummy(ImVec2(0, 4));
    }
}

// Unlike the other rows, this one keeps no value in the form: it reads the current category from
// the database's app state on each draw and passes a pick on at once.
void category_row(DesktopApp& app, const UiTexts& t, const ThemePalette& p) {
    const auto categories = app::build_system_categories(t, app.config.custom_categories);
    // An absent database and an unset category both give an empty key. If no category in the list
    // has the current key, the "no category" text stays as the combo's label.
    const std::string current = app.db ? db::get_app_state(*app.db, "category").value_or("") : std::string();
    std::string shown_label(t.no_category);
    for (const auto& c : categories)
        if (c.key == current) {
            shown_label = c.label;
            break;
        }
    row_indent(24);
    label_cell(t.category_label, 70, 20, p[P::text]);
    ImGui::SameLine(0, 4);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 4);
    ScopedFontSize size(12);
    if (ImGui::BeginCombo("##sys_category", shown(shown_label).c_str())) {
        for (std::size_t i = 0; i < categories.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(shown(categories[i].label).c_str(), categories[i].key == current))
                app::system_config_pick_category(app, categories[i].key);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// A path row: label, framed field, folder button. True when the button was pressed.
bool path_row(std::string_view label, std::string_view hint, std::string_view tooltip, std::string& value,
              bool enabled, const ThemePalette& p, const char* id) {
    // The edited text goes straight into `value`; the caller only handles the button, by opening
    // its picker and writing the result back.
    row_indent(8);
    label_cell(label, 90, 20, enabled ? p[P::text] : p[P::dim_text]);
    ImGui::SameLine(0, 0);
    ImGui::BeginDisabled(!enabled);
    // The 30 px held back are the 4 px gap and the 26 px button: 250 px of room gives a 220 px
    // field. Below 110 px of room the field stops shrinking at 80.
    const float width = std::max(80.0f, ImGui::GetContentRegionAvail().x - 30);
    framed_text_field(id, hint, value, width, p, true, 20);
    ImGui::SameLine(0, 4);
    // The folder glyph is the same on each path row, so the row's id is appended. ImGui hides what
    // follows "##" but counts it in the id, which keeps the buttons distinct.
    const bool pressed = small_button((std::string("\U0001F4C1") + id).c_str(), 26, 20, p);
    // ImGui reports disabled items as not hovered by default; the flag lets the tooltip explain
    // the button even while the row is greyed.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", shown(tooltip).c_str());
    ImGui::EndDisabled();
    return pressed && enabled;
}

// Base folder of the emulator and ROM paths. Picked paths are made relative to it and picker_start
// resolves against it, so both directions have to use this one function.
std::string rl_folder(const DesktopApp& app) {
    return launcher::rocketlauncher_folder(app.config.rl_path, app.program_dir.string());
}

// Where the emulator and ROM pickers start: the field's path (relative to
// RocketLauncher's folder, else the program's), else `fallback`.
fs::path picker_start(const DesktopApp& app, const std::string& field, const fs::path& fallback) {
    const std::string text(db::trim(field));
    if (text.empty()) return fallback;
    // An absolute path is returned without a check that it exists; the same goes for the last
    // fallback under the program's folder.
    if (launcher::is_absolute_path_text(text)) return fs::path(text);
    const fs::path under_rl = fs::path(launcher::join_path_text(rl_folder(app), text));
    std::error_code ec;
    // With "Roms/NES" in the field, the folder under RocketLauncher wins if it exists, otherwise
    // the program's Roms/NES is used. The error_code overload turns a failed lookup into "not
    // there" instead of throwing in the middle of a frame.
    if (fs::exists(under_rl, ec)) return under_rl;
    return app.program_dir / text;
}

void rocketlauncher_rows(DesktopApp& app, const UiTexts& t, const ThemePalette& p) {
    auto& form = app.system_config;
    row_indent(24);
    label_cell(t.emulator, 70, 20, p[P::text]);
    ImGui::SameLine(0, 4);
    if (form.emulators.empty()) {
        ScopedFontSize size(11.5f);
        ImGui::TextUnformatted(shown(t.not_assigned).c_str());
    } else {
        // Runs before form.emulator is read below. The index is still checked for being set and
        // within the list, so a stale one shows "not assigned" instead of reading past the end.
        app::system_config_ensure_emulator(app);
        const std::string current = form.emulator && *form.emulator < form.emulators.size()
                                        ? form.emulators[*form.emulator]
                                        : std::string(t.not_assigned);
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 4);
        ScopedFontSize size(11.5f);
        if (ImGui::BeginCombo("##sys_emulator", shown(current).c_str())) {
            for (std::size_t i = 0; i < form.emulators.size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                // An unset optional equals no index, so no entry is highlighted until an emulator
                // is chosen.
                if (ImGui::Selectable(shown(form.emulators[i]).c_str(), form.emulator == i))
                    app::system_config_pick_emulator(app, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    // Taken after the combo, so a choice changed above already counts for the two path rows in
    // this frame.
    const bool chosen = form.emulator.has_value();
    ImGui::Dummy(ImVec2(0, 4));
    if (path_row(t.emulator_path, t.emulator_path_hint, t.select_emulator, form.emu_path, chosen, p, "##sys_emu")) {
        stamp_dialog_guard(app);
        std::error_code ec;
        const fs::path emulators = app.program_dir / "Emulators";
        const fs::path start = picker_start(app, form.emu_path, fs::is_directory(emulators, ec) ? emulators : app.program_dir);
        // Both spellings are listed so that a picker which compares case still shows either.
        vlm::platform::FileFilter filter{std::string(t.windows_executable), {"exe", "EXE"}};
        // A dialog that returns nothing leaves the field as it was.
        if (auto file = pick_file_dialog(current_dialog_frame(), t.select_emulator, filter, start))
            form.emu_path = launcher::make_relative_path(rl_folder(app), path_text(*file));
    }
    ImGui::Dummy(ImVec2(0, 4));
    if (path_row(t.roms_path, t.roms_folder_hint, t.select_roms_folder, form.rom_path, chosen, p, "##sys_rom")) {
        stamp_dialog_guard(app);
        if (auto folder = pick_folder_dialog(current_dialog_frame(), t.select_roms_folder,
                                             picker_start(app, form.rom_path, app.program_dir)))
            form.rom_path = launcher::make_relative_path(rl_folder(app), path_text(*folder));
    }
}

}  // namespace

// Draws the whole form again each frame. `open` is only ever cleared here, by a missing target,
// Save or Cancel.
void system_config_body(DesktopApp& app, const UiTexts& t, bool& open, const SettingsEnv&) {
    if (!app.system_config_target) {
        open = false;
        return;
    }
    auto& form = app.system_config;
    const ThemePalette& p = theme_palette(static_cast<std::uint8_t>(app.config.theme));
    // Clicks are noted while drawing and acted on after the last widget, so the form is not saved
    // halfway through a frame.
    bool save = false, cancel = false;

    ImGui::Dummy(ImVec2(0, 8));
    {
        ScopedFontSize size(11.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
        ImGui::TextUnformatted(shown(t.customize_media_views).c_str());
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 8));
    media_table(app, t, p);
    ImGui::Dummy(ImVec2(0, 6));
    category_row(app, t, p);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    {
        ScopedFontSize size(12);
        ImGui::TextUnformatted(shown(t.backglass_marquee_monitor).c_str());
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (path_row(t.b2s_folder, t.b2s_folder_hint, t.select_b2s_folder, form.b2s_path, true, p, "##sys_b2s")) {
        stamp_dialog_guard(app);
        if (auto folder = pick_folder_dialog(current_dialog_frame(), t.select_b2s_folder,
                                             picker_start(app, form.b2s_path, app.program_dir)))
            form.b2s_path = launcher::make_relative_path(app.program_dir.string(), path_text(*folder));
    }
    ImGui::Dummy(ImVec2(0, 4));
    // Computed after the path row, so typing, clearing or picking a folder takes effect at once. A
    // path of spaces counts as unset.
    const bool b2s_set = !db::trim(form.b2s_path).empty();
    // A blank path drops the tick for good: entering a folder again enables the box but does not
    // restore it.
    if (!b2s_set) app.b2s_keep = false;
    check_row(t.keep_b2s_on_screen, app.b2s_keep, p, 24, b2s_set);
    ImGui::Dummy(ImVec2(0, 2));
    check_row(t.keep_marquee_on_screen, app.marquee_keep, p, 24);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    {
        ScopedFontSize size(12);
        ImGui::TextUnformatted(shown(t.rocketlauncher_settings).c_str());
    }
    ImGui::Dummy(ImVec2(0, 6));
    rocketlauncher_rows(app, t, p);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));

    if (primary_button((shown(t.detect_media) + "##sys_detect").c_str(), 100).clicked) app::system_config_detect_media(app);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shown(t.detect_media_tooltip).c_str());
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Right-aligns the pair: with `right` at 452, Save spans 288 to 368 and, after the 4 px gap,
    // Cancel spans 372 to 452. A change of button width has to be repeated in this sum.
    ImGui::SameLine(right - 80 - 4 - 80);
    if (success_button((shown(t.save) + "##sys_save").c_str(), 80).clicked) save = true;
    ImGui::SameLine(0, 4);
    if (primary_button((shown(t.cancel) + "##sys_cancel").c_str(), 80).clicked) cancel = true;
    ImGui::Dummy(ImVec2(0, 4));

    if (save) {
        app::system_config_save(app);
        open = false;
    } else if (cancel) {
        open = false;
    }
}

}  // namespace vlm_desktop::ui
