/*
 * Draws the rows of the ROM folder form with ImGui and passes clicks on to the form logic. Rows
 * that affect the extensions return a CountAction, except the checkbox row, which reports only
 * whether something changed. The caller has to act on these results, as nothing here starts a
 * count or an import. The Cancel and Generate buttons merely set flags on the form.
 */
#include "desktop/src/app/windows/rom_folder_rows.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/texts/emoji.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/text_field.h"

namespace vlm_desktop::app {

namespace {


using ui::PaletteSlot;

std::string label(std::string_view text) { return ui::with_emoji_stand_ins(text); }


bool sized_button(const std::string& text, float width, float height = 0) {
    return ImGui::Button(text.c_str(), ImVec2(width, height));
}

}  // namespace

// Rounds up, so a partly filled last row counts too: 10 extensions at 4 per row would give (10 +
// 3) / 4 = 3 rows.
std::size_t extension_row_count(const RomFolderImportForm& form) {
    return (form.known_extensions.size() + kExtensionsPerRow - 1) / kExtensionsPerRow;
}

// Typing changes form.folder directly, while a folder from the dialog is returned and not stored.
// folder_picked is the function that stores such a path and may suggest a name. No click and a
// cancelled dialog both return nothing.
std::optional<std::string> rom_folder_row(RomFolderImportForm& form, const ui::UiTexts& texts, ui::DialogFrame& frame,
                                          std::optional<std::chrono::steady_clock::time_point>& dialog_stamp) {
    ImGui::SetNextItemWidth(390);
    ui::text_field_with_hint("##rom_folder", label(texts.path_to_roms_folder_hint).c_str(), &form.folder);
    ImGui::SameLine();
    if (!ui::primary_button((label("…") + "##pick_rom_folder").c_str(), 28).clicked) return std::nullopt;
    // Set before the dialog opens, so the stamp counts from the click and not from the moment the
    // dialog returns.
    dialog_stamp = std::chrono::steady_clock::now() + kFolderDialogStamp;
    auto chosen = ui::pick_folder_dialog(frame, texts.select_roms_folder, form.folder);
    if (!chosen) return std::nullopt;
    return ui::path_text(*chosen);
}

void category_choices(RomFolderImportForm& form, std::span<const CategoryChoice> categories) {
    ui::ScopedFontSize size(12);
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const auto& c = categories[i];
        // The index keeps the ImGui IDs apart even if two categories have the same label.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(label(c.label).c_str(), c.value == form.category)) form.category = c.value;
        ImGui::PopID();
    }
}

CountAction extension_bulk_buttons(RomFolderImportForm& form, const ui::UiTexts& texts) {
    {
        // The inner block ends the smaller font after the heading, so the buttons keep the
        // surrounding size.
        ui::ScopedFontSize size(12);
        ImGui::TextUnformatted(label(texts.extensions_to_include).c_str());
    }
    ImGui::SameLine(0, 8);
    CountAction action = CountAction::Keep;
    if (sized_button(label(texts.select_all_extensions), 58, 18)) action = check_all_extensions(form);
    ImGui::SameLine(0, 4);
    if (sized_button(label(texts.select_no_extensions), 66, 18)) action = check_no_extension(form);
    return action;
}

// Changes only the checked flags. After a true result the caller must run
// extension_checkboxes_changed, or the selected extensions stay as they were.
bool extension_checkbox_row(RomFolderImportForm& form, std::size_t row) {
    bool changed = false;
    // Narrows the horizontal gap to 2 pixels and keeps the vertical one from the current style.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ui::ScopedFontSize size(10.5f);
    const std::size_t first = row * kExtensionsPerRow;
    // Stops at the end of the list, so the last row may be shorter and a row past the end draws
    // nothing.
    const std::size_t last = std::min(first + kExtensionsPerRow, form.known_extensions.size());
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) ImGui::SameLine();
        auto& known = form.known_extensions[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        const ImVec2 cell = ImGui::GetCursorPos();
        bool checked = known.checked;
        if (ImGui::Checkbox(known.extension.c_str(), &checked)) {
            known.checked = checked;
            changed = true;
        }
        // Goes back to the start of the cell so that the Dummy lies over the checkbox. The group
        // becomes at least 97 pixels wide, and columns then start 99 pixels apart with the gap of
        // 2.
        ImGui::SetCursorPos(cell);
        ImGui::Dummy(ImVec2(97, 20));  // every cell takes the same room
        ImGui::EndGroup();
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    return changed;
}

CountAction add_extension_row(RomFolderImportForm& form, const ui::UiTexts& texts) {
    CountAction action = CountAction::Keep;
    ImGui::SetNextItemWidth(200);
    // With this flag the field returns true when Enter is pressed, not on each edit, so Enter
    // works like the add button.
    const bool entered = ui::text_field_with_hint("##new_extension", label(texts.extension_hint).c_str(),
                                                  &form.new_extension, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    const bool clicked = ui::success_button((label(texts.add) + "##add_extension").c_str(), 60).clicked;
    if (entered || clicked) action = add_custom_extension(form);

    // Fetched after the add, so a new extension appears in the same frame. It is a separate copy,
    // so removing an entry from the form inside the loop does not disturb the iteration.
    const auto custom = custom_extensions(form);
    if (custom.empty()) return action;
    ImGui::Dummy(ImVec2(0, 6));
    ui::ScopedFontSize size(11);
    for (std::size_t i = 0; i < custom.size(); ++i) {
        if (i) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        // A width of 0 fits the button to its text.
        const bool remove = sized_button("." + custom[i] + " \u00d7", 0, 18);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", label(texts.remove_extension).c_str());
        ImGui::PopID();
        // A removal replaces the action from the add row, as its answer reflects the form's latest
        // state.
        if (remove) action = remove_custom_extension(form, custom[i]);
    }
    return action;
}

void rom_folder_buttons(RomFolderImportForm& form, const ui::UiTexts& texts, bool generate_enabled) {
    if (ui::primary_button((label(texts.cancel) + "##rom_folder_cancel").c_str(), 90).clicked) form.open = false;
    ImGui::SameLine(0, 6);
    const auto& palette = ui::context_palette();
    // The disabled look comes from colours alone, and ImGui still reports clicks on the button.
    // The test at the end is what ignores them.
    const PaletteSlot fill = generate_enabled ? PaletteSlot::success_fill : PaletteSlot::disabled_fill;
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui_vec(palette[fill]));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::to_imgui_vec(
        palette[generate_enabled ? PaletteSlot::success_fill_hover : PaletteSlot::disabled_fill]));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::to_imgui_vec(palette[fill]));
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ui::to_imgui_vec(palette[generate_enabled ? PaletteSlot::success_text : PaletteSlot::disabled_text]));
    const std::string text = label(texts.generate_database);
    // Grows with a long translation: text 150 pixels wide gives 166, while shorter text stays at
    // the minimum of 160.
    const float width = std::max(160.0f, ImGui::CalcTextSize(text.c_str()).x + 16);
    const bool clicked = sized_button(text + "##generate", width, 22);
    // Must match the four colours pushed above; a different number would unbalance ImGui's style
    // stack.
    ImGui::PopStyleColor(4);
    if (clicked && generate_enabled) form.generate_requested = true;
}

}  // namespace vlm_desktop::app
