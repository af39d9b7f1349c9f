#pragma once
// The "Import databases" window: a chooser of six sources and four source
// pages (Attract Mode, LaunchBox, HyperSpin, PinballX) where files are
// picked or dropped and the import is started. Everything the window
// decides lives here as a model over plain state, so the keyboard, the
// drops, the button texts and rules and the dialogs' requests are tested
// without a window; the drawing (import_window_draw.cpp) only shows the
// model and reports clicks.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/frame_input.h"
#include "platform/file_dialog.h"

namespace vlm_desktop::app {

struct DesktopApp;

enum class ImportPage : std::uint8_t { AttractMode, LaunchBox, HyperSpin, PinballX };
inline constexpr int kImportChooserRows = 7;  // six sources and the Close button
inline constexpr int kImportChooserClose = 6;

// The window's own state. The lists last for the run and are never saved;
// the page and the chooser's row are the window's memory between frames.
struct ImportWindowModel {
    std::optional<ImportPage> page;  // none: the chooser shows
    int chooser_index = 0;
    std::array<std::vector<std::string>, 4> files;  // per page, in the order added
    std::array<std::string, 4> categories;          // handed to the importer; no control edits them

    std::vector<std::string>& list(ImportPage p) { return files[static_cast<std::size_t>(p)]; }
    const std::vector<std::string>& list(ImportPage p) const { return files[static_cast<std::size_t>(p)]; }
};

// What the window asks the main window to do after a frame.
struct ImportWindowAction {
    enum class Kind : std::uint8_t { None, StartGamelistPicker, StartMdbPicker, StartImport };
    Kind kind = Kind::None;
    bool close = false;  // the window closes (`show_import_databases` false)
    ImportPage page = ImportPage::AttractMode;
    std::vector<std::string> files;  // StartImport: the page's list as it was
    std::string category;
};

// ---- Chooser.
// The action of chooser row 0..6. While importing the two picker rows do
// nothing: their jobs would write the running import's record.
ImportWindowAction run_chooser_row(ImportWindowModel& model, int row, bool importing);
// The main window's keys while the window is open, before it is drawn:
// Escape (closes, as `close_import_window` says), and on the
// chooser ArrowDown/Tab, ArrowUp/Shift+Tab, Ctrl+1..6 and Enter. The keys
// it acts on are taken out of the input.
ImportWindowAction import_window_keys(ImportWindowModel& model, ui::FrameInput& input, bool importing);

// ---- Source pages.
// The page's extension: "txt" or "xml".
std::string_view page_extension(ImportPage page);
// Files dropped this frame with the page's extension join its list, once
// each; nothing while importing or on the chooser. The drops are taken out
// of the input.
void take_dropped_files(ImportWindowModel& model, ui::FrameInput& input, bool importing);

// The HyperSpin list's single "Main Menu.xml" (any letter case), if that is
// all it holds.
std::optional<std::string> hyperspin_main_menu(const ImportWindowModel& model);
// What a Main Menu.xml names: how many systems, and those without a list
// file, which its import leaves out; none when it cannot be read.
struct MainMenuSummary {
    std::size_t systems = 0;
    std::vector<std::string> without_list;
};
std::optional<MainMenuSummary> main_menu_summary(const std::filesystem::path& main_menu);

// "Importar" for none or one file, "Importar todos" for more or a single
// Main Menu.xml on the HyperSpin page.
std::string_view import_button_text(const ImportWindowModel& model, ImportPage page, const ui::UiTexts& texts);
bool import_button_enabled(const ImportWindowModel& model, ImportPage page, bool importing);

// The page's buttons.
ImportWindowAction page_import(ImportWindowModel& model, ImportPage page, bool importing);
void page_back(ImportWindowModel& model, ImportPage page);
ImportWindowAction page_close(ImportWindowModel& model, ImportPage page);
// Escape: the Attract Mode, LaunchBox and HyperSpin pages left and their
// lists emptied, row 0; the PinballX list and page stay as they are.
void close_import_window(ImportWindowModel& model);

// The pick buttons and their native dialogs.
enum class ImportPick : std::uint8_t { AttractMode, LaunchBox, HyperSpinMainMenu, HyperSpinSystems, PinballX };
ImportPage page_of(ImportPick pick);
// The HyperSpin dialogs' start: the folder of the first listed file; the
// program's folder when the list is empty or that path has no parent; "."
// when the program's folder is unknown.
std::filesystem::path hyperspin_dialog_start(const ImportWindowModel& model,
                                             const std::optional<std::filesystem::path>& exe_folder);
vlm::platform::DialogRequest pick_request(const ImportWindowModel& model, ImportPick pick,
                                          const std::optional<std::filesystem::path>& exe_folder,
                                          const ui::UiTexts& texts);
// The chosen paths into the list: Attract Mode, LaunchBox and HyperSpin
// replace it, PinballX adds what it does not hold yet; a cancelled dialog
// (no path) changes nothing.
void apply_pick(ImportWindowModel& model, ImportPick pick, const std::vector<std::filesystem::path>& chosen);
// The button's whole round: the blocking dialog, then its answer applied.
void run_pick(ImportWindowModel& model, ImportPick pick, ui::DialogFrame& frame, const ui::UiTexts& texts);

// ---- The main window's side.
// Carries out an action on the application: the pickers, the import
// start (whatever it did, the window closes).
void apply_import_window_action(DesktopApp& app, ImportWindowAction action);
// The frame's step before the window is drawn: keys and drops.
void import_window_input(DesktopApp& app, ui::FrameInput& input);
// The window's body for the hosted window "import_databases".
void import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open);

}  // namespace vlm_desktop::app
