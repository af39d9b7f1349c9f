// The import windows drawn on Dear ImGui: Import MAME and the two file
// windows (EmulationStation, Access).
#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/text_field.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/file_pickers.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

using ui::PaletteSlot;
using namespace window_widgets;

namespace {

constexpr auto kPickerEscapeGuard = std::chrono::milliseconds(150);

void heading(std::string_view text) {
    space(14);
    text_at(text, 12, PaletteSlot::text);
    ImGui::Separator();
    space(6);
}

void exists_warning(const ui::UiTexts& texts) {
    warning_sign(13, PaletteSlot::warning_sign);
    ImGui::SameLine(0, 4);
    text_at(texts.database_name_exists, 11.5f, PaletteSlot::warning_sign);
}

bool check(std::string_view label, bool& value) {
    ui::ScopedFontSize size(12);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(PaletteSlot::text));
    const bool changed = ImGui::Checkbox(shown(label).c_str(), &value);
    ImGui::PopStyleColor();
    return changed;
}

// A blocking file dialog behind a "…" button; the chosen path as text.
std::optional<std::string> pick_button(DesktopApp& app, const char* id, std::string_view title,
                                       const vlm::platform::FileFilter& filter, const std::string& start) {
    // The id is joined to the label because Dear ImGui tells widgets apart by that text, and the
    // "…" buttons in one window would otherwise share an identity.
    if (!ui::primary_button((shown("\u2026") + id).c_str(), 28).clicked) return std::nullopt;
    app.dialog_guard_until = Clock::now() + kPickerEscapeGuard;
    // Holds up this frame until the dialog closes. A cancelled dialog returns the same empty
    // result as no click, so callers keep the path they had.
    auto chosen = ui::pick_file_dialog(ui::current_dialog_frame(), title, filter, start);
    if (!chosen) return std::nullopt;
    return ui::path_text(*chosen);
}

}  // namespace

// ---- Import MAME.

void mame_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    // A reference, so the widgets edit the application's options in place. The values last from
    // frame to frame, and start_mame_generate reads them from there.
    db::MameImportOptions& o = app.mame_import;
    const float w = ImGui::GetContentRegionAvail().x;
    space(10);
    text_at(texts.system_name_label, 12, PaletteSlot::text);
    space(4);
    framed_field("##mame_system_name", "MAME", o.system_name, w, 13);

    space(10);
    text_at(texts.mame_exe_label, 12, PaletteSlot::text);
    space(4);
    framed_field("##mame_exe", texts.mame_path_hint, app.config.mame_exe_path, 390, 12);
    ImGui::SameLine();
    if (auto chosen = pick_button(app, "##mame_exe_pick", texts.select_mame,
                                  {std::string(texts.windows_executable), {"exe"}}, app.config.mame_exe_path)) {
        app.config.mame_exe_path = *chosen;
        // A picked path is marked as changed and, when the service is installed, saved at once
        // instead of waiting for a later save.
        app.config_dirty = true;
        if (app.services.save_config_if_dirty) app.services.save_config_if_dirty(app);
    }
    // The program the import will run, which may be a found one when the
    // configured file is not there.
    space(2);
    ImGui::PushTextWrapPos(0.0f);  // a long path wraps inside the window
    // Resolved again on each frame, so the line follows the path while it is being typed.
    if (const MameProgram program = resolve_mame_program(app); program.exists)
        text_at(ui::fill_placeholders(texts.mame_will_run, {{"path", program.path}}), 11, PaletteSlot::muted_text);
    else
        text_at(texts.mame_not_found_hint, 11, PaletteSlot::warning_text);
    ImGui::PopTextWrapPos();

    heading(texts.clones);
    // A stored mode above 2 has no radio button, so it falls back to 0. That leaves a value from 0
    // to 2, which fits the narrower type when it is written back.
    int mode = o.clone_mode <= 2 ? o.clone_mode : 0;
    {
        ui::ScopedFontSize size(12);
        ImGui::RadioButton(shown(texts.clones_as_entries).c_str(), &mode, 0);
        ImGui::RadioButton(shown(texts.clones_skip).c_str(), &mode, 1);
        ImGui::RadioButton(shown(texts.clones_as_games).c_str(), &mode, 2);
    }
    o.clone_mode = static_cast<std::uint8_t>(mode);

    heading(texts.skip_games_in_categories);
    // Pairs a label with the option it switches, both as pointers to members. One loop can then
    // draw the boxes, and a new one needs only a row in a list below.
    struct Box {
        std::string_view ui::UiTexts::*label;
        bool db::MameImportOptions::*flag;
    };
    using T = ui::UiTexts;
    using M = db::MameImportOptions;
    static constexpr Box kLeft[] = {{&T::mame_not_working, &M::skip_not_working}, {&T::mame_mechanical, &M::skip_mechanical},
                                    {&T::mame_mature, &M::skip_mature},           {&T::mame_prototypes, &M::skip_prototypes},
                                    {&T::mame_bootlegs, &M::skip_bootlegs},       {&T::mame_hacks, &M::skip_hacks},
                                    {&T::mame_quiz, &M::skip_quiz}};
    static constexpr Box kRight[] = {{&T::mame_casino, &M::skip_casino},     {&T::mame_fruit_machines, &M::skip_fruit_machines},
                                     {&T::mame_medal, &M::skip_medal},       {&T::mame_tabletop, &M::skip_tabletop},
                                     {&T::mame_playchoice, &M::skip_playchoice}, {&T::mame_mahjong, &M::skip_mahjong}};
    // EndTable may be called only when BeginTable returned true, hence its place inside the block.
    if (ImGui::BeginTable("##mame_skip", 2, ImGuiTableFlags_SizingFixedFit)) {
        // The left list sets the number of rows. It has seven entries and the right one six, so at
        // r = 6 the right cell stays empty. If the right list grew longer than the left, its last
        // entries would not be drawn.
        for (std::size_t r = 0; r < std::size(kLeft); ++r) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            check(texts.*(kLeft[r].label), o.*(kLeft[r].flag));
            ImGui::TableSetColumnIndex(1);
            ImGui::Indent(20);
            if (r < std::size(kRight)) check(texts.*(kRight[r].label), o.*(kRight[r].flag));
            ImGui::Unindent(20);
        }
        ImGui::EndTable();
    }

    heading(texts.genres_catver);
    // The text field needs a plain string while the option is optional, so the field edits a local
    // copy that is written back below.
    std::string catver = o.catver_path.value_or(std::string());
    framed_field("##mame_catver", texts.catver_path_hint, catver, 390, 12);
    ImGui::SameLine();
    if (auto chosen = pick_button(app, "##mame_catver_pick", texts.select_catver, {"catver.ini", {"ini"}}, catver))
        catver = *chosen;
    // Written back on each frame. Blank text becomes an empty option, so the rest of the program
    // sees "no file" and not a path made of spaces.
    o.catver_path = db::trim(catver).empty() ? std::nullopt : std::optional<std::string>(catver);
    space(2);
    text_at(texts.catver_description, 11, PaletteSlot::warning_text);

    // Worked out after the name field has run, so the warning already reflects what was typed in
    // this frame.
    const bool exists = !db::trim(o.system_name).empty() && new_system_database_exists(app.program_dir, o.system_name);
    space(14);
    ImGui::Separator();
    space(6);
    if (exists) {
        exists_warning(texts);
        space(4);
    }
    if (ui::primary_button((shown(texts.cancel) + "##mame_cancel").c_str(), 90).clicked) {
        // Cancelling hides the window but leaves the chosen options in app.mame_import, unlike the
        // file windows, whose fields are cleared.
        app.show_mame_import = false;
        open = false;
        return;
    }
    ImGui::SameLine(0, 6);
    const bool enabled = mame_generate_enabled(app);
    // The condition is tested again beside the click, so the start does not depend on what a
    // disabled button reports.
    if (enabled_button(shown(texts.generate_database) + "##mame_generate", 150, 22, enabled) && enabled) {
        (void)start_mame_generate(app);
        // start_mame_generate has already cleared show_mame_import, so only the caller's flag is
        // left to set.
        open = false;
    }
}

// ---- Import from a file.

namespace {

// Draws both file windows; kind selects which set of fields in DesktopApp is read and edited. The
// strings are held by reference, so edits last between frames.
void import_file_body(DesktopApp& app, const ui::UiTexts& texts, bool& open, ImportFileKind kind) {
    const bool es = kind == ImportFileKind::EmulationStation;
    std::string& file = es ? app.es_import_file : app.mdb_import_file;
    std::string& name = es ? app.es_import_name : app.mdb_import_name;
    std::string& category = es ? app.es_import_category : app.mdb_import_category;
    // Set by Enter in the name field or by the button, and acted on only at the end. Starting the
    // import clears the strings behind the references above, which the widgets in between still
    // read.
    bool import = false;
    const float w = ImGui::GetContentRegionAvail().x;
    space(10);
    text_at(texts.file_label, 12, PaletteSlot::text);
    space(4);
    framed_value("##import_file", file, w, 11.5f, PaletteSlot::muted_text);
    space(10);
    text_at(texts.system_name_label, 12, PaletteSlot::text);
    space(4);
    if (ImGui::IsWindowAppearing()) ui::focus_next_field();  // once, as the window opens
    // Enter starts the import whatever the name: the job reports a
    // problem with it.
    if (framed_field("##import_name", texts.database_save_name_hint, name, w, 13)) import = true;
    space(10);
    text_at(texts.category_label, 12, PaletteSlot::text);
    space(4);
    const auto categories = build_system_categories(texts, app.config.custom_categories);
    // Shown when no listed category has the stored key. Only the label falls back: the key itself
    // stays as it was until another entry is picked.
    std::string current(texts.no_category);
    for (const auto& c : categories)
        if (c.key == category) {
            current = c.label;
            break;
        }
    {
        ui::ScopedFontSize size(12);
        ImGui::SetNextItemWidth(w);
        if (ImGui::BeginCombo("##import_category", shown(current).c_str())) {
            for (std::size_t i = 0; i < categories.size(); ++i) {
                // The index serves as identity, so two categories with the same label remain
                // separate entries.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(shown(categories[i].label).c_str(), categories[i].key == category))
                    category = categories[i].key;
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    if (!db::trim(name).empty() && new_system_database_exists(app.program_dir, name)) {
        space(6);
        exists_warning(texts);
    }
    // The message stays on screen from frame to frame until close_import_file_window resets it.
    if (const auto& error = es ? app.es_import_error : app.mdb_import_error; error) {
        space(6);
        warning_sign(13, PaletteSlot::warning_sign);
        ImGui::SameLine(0, 4);
        text_at(*error, 11.5f, PaletteSlot::warning_sign);
    }
    space(14);
    ImGui::Separator();
    space(6);
    const bool possible = import_file_possible(app, kind);
    // Pushes the two buttons to the right edge: 90 for Import, 80 for Cancel and 4 between them.
    // With w = 400 the cursor moves 226 to the right; in a window narrower than 174 it does not
    // move.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, w - 80 - 90 - 4));
    // Unlike Enter, the button works only when the name is filled in and not yet taken.
    if (enabled_button(shown(texts.import_button) + "##import_file_go", 90, 20, possible) && possible) import = true;
    ImGui::SameLine(0, 4);
    if (ui::primary_button((shown(texts.cancel) + "##import_file_cancel").c_str(), 80).clicked) {
        close_import_file_window(app, kind);
        open = false;
        // Leaving here means that Cancel wins over an Enter pressed in the same frame. The
        // references now point to emptied strings, so nothing more may be started from them.
        return;
    }
    space(4);
    if (import) {
        (void)start_import_file(app, kind);
        // start_import_file has already closed the window's state and cleared its fields. Its
        // result is ignored, so the window closes whether or not the job started.
        open = false;
    }
}

}  // namespace

void es_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    import_file_body(app, texts, open, ImportFileKind::EmulationStation);
}

void mdb_import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool& open) {
    import_file_body(app, texts, open, ImportFileKind::Access);
}

}  // namespace vlm_desktop::app
