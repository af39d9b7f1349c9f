#pragma once
// The rows of the "Import ROM folder" window on Dear ImGui, each drawing
// and editing one part of the form (rom_folder_form.h). The window's frame
// calls them in this order: folder row, category choices, extension
// buttons, checkbox rows, add-extension row, buttons; it then applies the
// count actions they return.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "desktop/src/app/windows/rom_folder_form.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/file_pickers.h"

namespace vlm_desktop::app {

inline constexpr std::size_t kExtensionsPerRow = 5;
inline constexpr std::chrono::milliseconds kFolderDialogStamp{150};

// The number of checkbox rows for the known extensions.
std::size_t extension_row_count(const RomFolderImportForm& form);

// The folder field (390 points, hint "Ruta a la carpeta de ROMs") and its
// "…" button, which sets `dialog_stamp` to now + 150 ms and opens the
// folder dialog at the typed folder. The chosen folder as text, if any.
std::optional<std::string> rom_folder_row(RomFolderImportForm& form, const ui::UiTexts& texts, ui::DialogFrame& frame,
                                          std::optional<std::chrono::steady_clock::time_point>& dialog_stamp);

struct CategoryChoice {
    std::string value;
    std::string label;
};
// The category box's entries: a click chooses the value.
void category_choices(RomFolderImportForm& form, std::span<const CategoryChoice> categories);

// "Extensiones a incluir" with "+ Todas" and "- Ninguna".
CountAction extension_bulk_buttons(RomFolderImportForm& form, const ui::UiTexts& texts);

// Checkboxes of the known extensions 5r .. 5r + 4; true when one flipped.
bool extension_checkbox_row(RomFolderImportForm& form, std::size_t row);

// The add-extension field with "Agregar" (Enter in the field adds too) and
// the removable chips of the custom extensions.
CountAction add_extension_row(RomFolderImportForm& form, const ui::UiTexts& texts);

// "Cancelar" and "Generar base de datos" (its click counts only when
// enabled).
void rom_folder_buttons(RomFolderImportForm& form, const ui::UiTexts& texts, bool generate_enabled);

}  // namespace vlm_desktop::app

namespace vlm_desktop::app {

struct DesktopApp;

// The summary of the chosen extensions: "{n} seleccionadas:  .a  .b" with
// at most six named and "  +{rest}" for the others; "(ninguna
// seleccionada)" when none.
std::string extension_summary(const RomFolderImportForm& form, const ui::UiTexts& texts);

// The window "Importar carpeta de ROMs": its labels, fields, summary, count
// and hints around the rows above, the count actions applied (counting off
// the frame), and Generate starting the import and closing the window.
void rom_folder_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

// A fresh form for the next opening: folder, name, category and
// extensions emptied, a running count dropped.
void reset_rom_folder_window(DesktopApp& app);

}  // namespace vlm_desktop::app
