// The "Import ROM folder" window: the form's rows in their order, the
// counting they ask for, and the start of the import.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/rom_folder_rows.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::app {

namespace {

// Each frame draws the import form from the state held in app.rom_folder_window, then acts on what
// the rows report. A change to the folder, the extensions or the subfolder choice becomes an
// action that goes through apply_count_action to the one counter, and poll_rom_count brings the
// form up to date before a later frame draws it. Closing runs through form.open: when it is false
// at the end of a frame, the counter is cancelled and the caller's flag is cleared.
constexpr std::size_t kVisibleExtensionRows = 7;
constexpr float kExtensionRowHeight = 22;

using window_widgets::shown;

}  // namespace

// The form and its counter, kept in the application state for the run.
struct RomFolderWindow {
    RomFolderImportForm form;
    RomCounter counter;
};

// At most six extensions are named and the others only counted: eight selected give the number 8,
// the label, six names each with a leading dot, then "+2". With exactly six there is no "+" part.
std::string extension_summary(const RomFolderImportForm& form, const ui::UiTexts& texts) {
    const auto& selected = form.selected_extensions;
    if (selected.empty()) return std::string(texts.none_selected);
    std::string named;
    for (std::size_t i = 0; i < selected.size() && i < 6; ++i) named += (i ? "  ." : ".") + selected[i];
    const std::string rest = selected.size() > 6 ? fmt::format("  +{}", selected.size() - 6) : std::string();
    return fmt::format("{} {}  {}{}", selected.size(), texts.selected_colon, named, rest);
}

void rom_folder_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    if (!app.rom_folder_window) {
        app.rom_folder_window = std::make_shared<RomFolderWindow>();
        app.rom_folder_window->form.open = true;
    }
    RomFolderWindow& window = *app.rom_folder_window;
    RomFolderImportForm& form = window.form;
    // Set again on every frame, so a false value at the end can only come from this frame's rows
    // or from the start of the import.
    form.open = true;
    // Polled before any row is drawn, so the rows below show the form as the poll leaves it.
    poll_rom_count(form, window.counter);
    // One text size for the whole window: its buttons' size.
    ui::ScopedFontSize text_size(12);

    ImGui::TextUnformatted(shown(texts.roms_folder_label).c_str());
    if (auto picked = rom_folder_row(form, texts, ui::current_dialog_frame(), app.dialog_guard_until))
        apply_count_action(form, folder_picked(form, *picked), window.counter);

    ImGui::TextUnformatted(shown(texts.system_name_label).c_str());
    ImGui::SetNextItemWidth(390);
    ui::text_field_with_hint("##rom_system_name", shown(texts.system_name_example_hint).c_str(), &form.system_name);

    ImGui::TextUnformatted(shown(texts.category_colon).c_str());
    std::vector<CategoryChoice> choices;
    std::string current_label;
    for (auto& c : build_system_categories(texts, app.config.custom_categories)) {
        // The label is copied here because the next line moves it out of c. A category key that
        // matches no choice leaves the preview empty.
        if (c.key == form.category) current_label = c.label;
        choices.push_back({std::move(c.key), std::move(c.label)});
    }
    ImGui::SetNextItemWidth(390);
    if (ImGui::BeginCombo("##rom_category", shown(current_label).c_str())) {
        category_choices(form, choices);
        ImGui::EndCombo();
    }

    ImGui::Spacing();
    apply_count_action(form, extension_bulk_buttons(form, texts), window.counter);
    ImGui::TextDisabled("%s", shown(extension_summary(form, texts)).c_str());
    const std::size_t rows = extension_row_count(form);
    // Three rows give 3 * 22 + 8 = 74 pixels. From seven rows on the height stays at 162 and the
    // rest is reached by scrolling.
    const float height = static_cast<float>(std::min(rows, kVisibleExtensionRows)) * kExtensionRowHeight + 8;
    bool changed = false;
    ImGui::BeginChild("##rom_extensions", ImVec2(0, height), true,
                      rows > kVisibleExtensionRows ? 0 : ImGuiWindowFlags_NoScrollbar);
    // The |= calls the row function every time; a short-circuiting || would stop drawing rows
    // after the first change.
    for (std::size_t r = 0; r < rows; ++r) changed |= extension_checkbox_row(form, r);
    ImGui::EndChild();
    // Runs once after the loop, so the counter gets one action however many boxes changed.
    if (changed) apply_count_action(form, extension_checkboxes_changed(form), window.counter);

    ImGui::TextUnformatted(shown(texts.add_extension_label).c_str());
    apply_count_action(form, add_extension_row(form, texts), window.counter);

    if (ImGui::Checkbox(shown(texts.include_subfolders).c_str(), &form.include_subfolders))
        apply_count_action(form, subfolders_changed(form), window.counter);
    // Tests that a count is present, not that it is above zero, so a finished count of 0 is still
    // shown.
    if (form.rom_count)
        ImGui::TextUnformatted(
            shown(ui::fill_placeholders(texts.roms_found, {{"", std::to_string(*form.rom_count)}})).c_str());
    if (db::trim(form.folder).empty())
        ImGui::TextDisabled("%s", shown(texts.select_folder_first).c_str());
    else if (form.selected_extensions.empty())
        ImGui::TextDisabled("%s", shown(texts.select_one_extension).c_str());

    // With no program folder the current directory stands in for the button check below, and the
    // name warning is skipped.
    const std::filesystem::path data_folder = app.program_dir.empty() ? std::filesystem::path(".") : app.program_dir;
    if (!app.program_dir.empty() && rom_folder_name_taken(form, data_folder)) {
        const ImVec4 warning(0.95f, 0.65f, 0.2f, 1.0f);
        {
            ui::ScopedFontSize size(13);
            ImGui::TextColored(warning, "%s", shown("\u26A0").c_str());
        }
        ImGui::SameLine();
        ImGui::TextColored(warning, "%s", shown(texts.database_name_exists).c_str());
    }
    ImGui::Separator();
    rom_folder_buttons(form, texts, rom_folder_generate_enabled(form, data_folder));
    if (form.generate_requested) {
        // Cleared before the import starts, so one press starts one import.
        form.generate_requested = false;
        start_import_rom_folder(app, form);
        form.open = false;
    }
    if (!form.open) {
        window.counter.cancel();
        open = false;
    }
}

// The counter is cancelled before the pointer is dropped, because another holder of the shared
// state would keep the counter alive.
void reset_rom_folder_window(DesktopApp& app) {
    if (app.rom_folder_window) app.rom_folder_window->counter.cancel();
    app.rom_folder_window.reset();  // the next opening makes a fresh form
}

}  // namespace vlm_desktop::app
