/*
 * Holds the import window's state changes without drawing anything: key presses, dropped files and
 * dialog picks go into the ImportWindowModel, and what the rest of the program has to do comes
 * back as an ImportWindowAction. With no page set in the model the chooser is active; with one
 * set, that page's file list is filled by drops and picks. page_import then hands the list over
 * and resets the page. The action's close flag is only a request, so the caller has to hide the
 * window itself.
 */
#include "desktop/src/app/windows/import_window.h"

#include <algorithm>

#include <SDL.h>

#include "common/fs.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/frame/text_routines.h"
#include "desktop/src/import/collection_import.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;
using vlm::platform::DialogKind;
using vlm::platform::DialogRequest;
using vlm::platform::FileFilter;

namespace {

using Kind = ImportWindowAction::Kind;

// Returns an empty action because opening a page is purely a model change; the window stays open.
ImportWindowAction open_page(ImportWindowModel& model, ImportPage page) {
    model.page = page;
    return {};
}

bool key_press(const ui::InputEvent& e, std::string_view key) {
    return e.kind == ui::InputEvent::Kind::Key && e.pressed && e.key == key;
}

bool has(std::uint16_t modifiers, int mask) { return (modifiers & mask) != 0; }

}  // namespace

// Shared by keyboard and mouse, so both give a row the same effect. Page rows change the model and
// return an empty action; the picker rows and Close return a request to close. An unknown row does
// nothing.
ImportWindowAction run_chooser_row(ImportWindowModel& model, int row, bool importing) {
    ImportWindowAction action;
    switch (row) {
        case 0: open_page(model, ImportPage::AttractMode); break;
        case 3: open_page(model, ImportPage::HyperSpin); break;
        case 4: open_page(model, ImportPage::LaunchBox); break;
        case 5: open_page(model, ImportPage::PinballX); break;
        case 1:
        case 2:
            // A second job would write the running import's record.
            if (importing) break;
            action.kind = row == 1 ? Kind::StartGamelistPicker : Kind::StartMdbPicker;
            action.close = true;
            break;
        case kImportChooserClose:
            action.close = true;
            // Puts the selection back on the first row for the next opening.
            model.chooser_index = 0;
            break;
        default: break;
    }
    return action;
}

// Escape is handled first and works on a page as well as on the chooser. With a page open, the
// remaining keys are left in the input for whoever reads it next.
ImportWindowAction import_window_keys(ImportWindowModel& model, ui::FrameInput& input, bool importing) {
    if (input.consume_key_press("Escape")) {
        close_import_window(model);
        ImportWindowAction action;
        action.close = true;
        return action;
    }
    if (model.page) return {};
    ImportWindowAction action;
    // The chooser's keys, in the order pressed.
    std::vector<ui::InputEvent> presses;
    // Matching keys are taken out of the input here even if the loop below stops before reaching
    // them, so they can't act elsewhere in the same frame.
    input.remove_if([&](const ui::InputEvent& e) {
        const bool ctrl = has(e.modifiers, KMOD_CTRL);
        // The length test comes before key[3] is read, and limits the match to names such as
        // "Num4".
        const bool ours = key_press(e, "ArrowDown") || key_press(e, "ArrowUp") || key_press(e, "Tab") ||
                          key_press(e, "Enter") ||
                          (ctrl && e.kind == ui::InputEvent::Kind::Key && e.pressed && e.key.size() == 4 &&
                           e.key.starts_with("Num") && e.key[3] >= '1' && e.key[3] <= '6');
        if (ours) presses.push_back(e);
        return ours;
    });
    for (const auto& e : presses) {
        if (model.page || action.close) break;  // a page opened or the window closed: later keys are not the chooser's
        const bool shift = has(e.modifiers, KMOD_SHIFT);
        if (e.key == "ArrowDown" || (e.key == "Tab" && !shift)) {
            // Wraps from the last row to the first.
            model.chooser_index = (model.chooser_index + 1) % kImportChooserRows;
        } else if (e.key == "ArrowUp" || e.key == "Tab") {
            // Adding the row count before subtracting keeps the value from going negative: from
            // index 0 it gives kImportChooserRows - 1, the last row. Tab reaches this branch only
            // with Shift held.
            model.chooser_index = (model.chooser_index + kImportChooserRows - 1) % kImportChooserRows;
        } else if (e.key == "Enter") {
            if (!importing) action = run_chooser_row(model, model.chooser_index, importing);
        } else {
            // Turns the digit into a zero-based row: "Num4" gives '4' - '1' = 3, the HyperSpin
            // row.
            action = run_chooser_row(model, e.key[3] - '1', importing);
        }
    }
    return action;
}

std::string_view page_extension(ImportPage page) { return page == ImportPage::AttractMode ? "txt" : "xml"; }

// Adds dropped paths with the page's extension to the open page's list, skipping those already
// listed.
void take_dropped_files(ImportWindowModel& model, ui::FrameInput& input, bool importing) {
    std::vector<std::string> dropped;
    // Drop events are removed before the check below, so files dropped during an import or on the
    // chooser are discarded rather than kept for a later page.
    input.remove_if([&](const ui::InputEvent& e) {
        if (e.kind != ui::InputEvent::Kind::Drop) return false;
        dropped.push_back(e.text);
        return true;
    });
    if (importing || !model.page) return;
    auto& list = model.list(*model.page);
    for (const auto& path : dropped) {
        if (path.empty()) continue;
        const std::string name = ui::path_text(fs::path(path).filename());
        if (name == ".." || !has_extension(name, page_extension(*model.page))) continue;
        // The list holds UTF-8 text, so the path is converted before the duplicate search;
        // comparing the raw bytes could miss an entry already stored in converted form.
        const std::string text = vlm::utf8::lossy(path);
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
    }
}

// A main menu counts only when it is the sole file listed. The name is compared in lower case, so
// "Main Menu.XML" matches, while the same file beside a second one gives nullopt.
std::optional<std::string> hyperspin_main_menu(const ImportWindowModel& model) {
    const auto& list = model.list(ImportPage::HyperSpin);
    if (list.size() != 1) return std::nullopt;
    if (vlm::text::ascii_lower(fs::path(list.front()).filename().string()) != "main menu.xml") return std::nullopt;
    return list.front();
}

std::optional<MainMenuSummary> main_menu_summary(const fs::path& main_menu) {
    auto menu = db::read_main_menu(main_menu.string());
    if (!menu) return std::nullopt;
    // Braced initialisers run left to right, so without_list is counted before it is moved out.
    // With 10 entries in systems and 2 in without_list the total is 12.
    return MainMenuSummary{menu->systems.size() + menu->without_list.size(), std::move(menu->without_list)};
}

std::string_view import_button_text(const ImportWindowModel& model, ImportPage page, const ui::UiTexts& texts) {
    // A single main menu also gets the "all" wording, since one such file stands for several
    // systems.
    const bool all = model.list(page).size() > 1 || (page == ImportPage::HyperSpin && hyperspin_main_menu(model));
    return all ? texts.import_all : texts.import_button;
}

bool import_button_enabled(const ImportWindowModel& model, ImportPage page, bool importing) {
    return !model.list(page).empty() && !importing;
}

// Hands the page's files to the caller and leaves the model ready for the next opening. If the
// button would be disabled, it returns an empty action and changes nothing.
ImportWindowAction page_import(ImportWindowModel& model, ImportPage page, bool importing) {
    ImportWindowAction action;
    if (!import_button_enabled(model, page, importing)) return action;
    action.kind = Kind::StartImport;
    action.page = page;
    action.files = std::move(model.list(page));
    // Indexed by the page's enum value, so categories needs an entry for each ImportPage, in enum
    // order. The value is copied and stays in the model.
    action.category = model.categories[static_cast<std::size_t>(page)];
    action.close = true;
    // A moved-from vector has unspecified contents; clearing it guarantees an empty list.
    model.list(page).clear();
    model.page.reset();
    return action;
}

// Leaving by Back or by the page's Close button drops the page's files, PinballX included, unlike
// close_import_window.
void page_back(ImportWindowModel& model, ImportPage page) {
    model.list(page).clear();
    model.page.reset();
}

ImportWindowAction page_close(ImportWindowModel& model, ImportPage page) {
    page_back(model, page);
    ImportWindowAction action;
    action.close = true;
    return action;
}

void close_import_window(ImportWindowModel& model) {
    // PinballX picks add up across openings: its list and its open page
    // are kept for the next time.
    for (ImportPage page : {ImportPage::AttractMode, ImportPage::LaunchBox, ImportPage::HyperSpin})
        model.list(page).clear();
    if (model.page != ImportPage::PinballX) model.page.reset();
    model.chooser_index = 0;
}

// Both HyperSpin picks fall to the default and share one list, so picking a main menu replaces
// chosen system files and the other way round.
ImportPage page_of(ImportPick pick) {
    switch (pick) {
        case ImportPick::AttractMode: return ImportPage::AttractMode;
        case ImportPick::LaunchBox: return ImportPage::LaunchBox;
        case ImportPick::PinballX: return ImportPage::PinballX;
        default: return ImportPage::HyperSpin;
    }
}

// Tries the folder of the first listed file, then the program's folder, then the current
// directory. A bare file name has no parent path and falls through to the next choice.
fs::path hyperspin_dialog_start(const ImportWindowModel& model, const std::optional<fs::path>& exe_folder) {
    const auto& list = model.list(ImportPage::HyperSpin);
    if (!list.empty()) {
        const fs::path first(list.front());
        if (first.has_parent_path()) return first.parent_path();
    }
    if (exe_folder && !exe_folder->empty()) return *exe_folder;
    return ".";
}

// Only the HyperSpin picks pass a start folder; the others leave it unset. Titles are copied into
// the request, so it doesn't depend on the text table's storage.
DialogRequest pick_request(const ImportWindowModel& model, ImportPick pick, const std::optional<fs::path>& exe_folder,
                           const ui::UiTexts& texts) {
    switch (pick) {
        case ImportPick::AttractMode:
            return {DialogKind::SeveralFiles, std::string(texts.dialog_select_attract_mode),
                    FileFilter{"Attract Mode", {"txt"}}, std::nullopt};
        case ImportPick::LaunchBox:
            return {DialogKind::SeveralFiles, std::string(texts.dialog_select_launchbox),
                    FileFilter{"LaunchBox", {"xml"}}, std::nullopt};
        case ImportPick::HyperSpinMainMenu:
            return {DialogKind::OneFile, std::string(texts.dialog_select_main_menu),
                    FileFilter{"HyperSpin Main Menu", {"xml"}}, hyperspin_dialog_start(model, exe_folder)};
        case ImportPick::HyperSpinSystems:
            return {DialogKind::SeveralFiles, std::string(texts.dialog_select_hyperspin_systems),
                    FileFilter{"HyperSpin Database", {"xml"}}, hyperspin_dialog_start(model, exe_folder)};
        case ImportPick::PinballX:
            return {DialogKind::SeveralFiles, std::string(texts.dialog_select_pinballx), FileFilter{"PinballX", {"xml"}},
                    std::nullopt};
    }
    return {};
}

// An empty choice leaves the list as it was. PinballX picks are appended without duplicates: a
// list of A, B with B, C chosen becomes A, B, C. For the other picks it becomes B, C.
void apply_pick(ImportWindowModel& model, ImportPick pick, const std::vector<fs::path>& chosen) {
    if (chosen.empty()) return;
    auto& list = model.list(page_of(pick));
    if (pick != ImportPick::PinballX) {
        list.clear();
        for (const auto& p : chosen) list.push_back(ui::path_text(p));
        return;
    }
    for (const auto& p : chosen) {
        std::string text = ui::path_text(p);
        if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
    }
}

void run_pick(ImportWindowModel& model, ImportPick pick, ui::DialogFrame& frame, const ui::UiTexts& texts) {
    apply_pick(model, pick, ui::pick_with_dialog(frame, pick_request(model, pick, frame.exe_folder, texts)));
}

}  // namespace vlm_desktop::app
