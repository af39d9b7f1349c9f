// The import window's drawing on Dear ImGui: the chooser's rows and the
// source pages, over the model of import_window.cpp.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "common/log.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/windows/database_window_widgets.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/windows/import_window.h"
#include "desktop/src/app/windows/pickers.h"
#include "desktop/src/scraper/names.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportWindowTarget = "vlm_desktop::ui::windows";

using ui::PaletteSlot;

// Text drawn at a size in points, relative to the interface font.

using window_widgets::shown;

using window_widgets::colour;

// Dummy is an ordinary item, so the style's vertical item spacing is added to this height.
void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

bool primary(std::string_view label, float width) { return ui::primary_button(shown(label).c_str(), width).clicked; }

// The label is a pointer to a UiTexts member, so the constant table holds no text and each draw
// reads the wording from the UiTexts it is given.
struct ChooserRow {
    std::string_view ui::UiTexts::*label;
    const char* shortcut;
};
// The order has to match the row numbers in run_chooser_row and the digits in import_window_keys:
// index 3 is HyperSpin, shown as Ctrl+4 and handled by case 3. Reordering one alone would make a
// row open the wrong source.
constexpr ChooserRow kRows[] = {
    {&ui::UiTexts::import_source_attract_mode, "Ctrl+1"}, {&ui::UiTexts::import_source_emulationstation, "Ctrl+2"},
    {&ui::UiTexts::import_source_velmora_mdb, "Ctrl+3"},  {&ui::UiTexts::import_source_hyperspin, "Ctrl+4"},
    {&ui::UiTexts::import_source_launchbox, "Ctrl+5"},    {&ui::UiTexts::import_source_pinballx, "Ctrl+6"},
};

// Draws the source rows, the scrape checkbox and the Close button. Hovering writes to the same
// chooser_index the arrow keys move, so there is one highlight for mouse and keyboard. A click
// goes through run_chooser_row, and the resulting action is returned rather than carried out here.
ImportWindowAction draw_chooser(DesktopApp& app, const ui::UiTexts& texts, bool importing) {
    ImportWindowModel& model = app.import_window;
    ImportWindowAction action;
    {
        ui::ScopedFontSize size(11.5f);
        ImGui::TextWrapped("%s", shown(texts.import_select_format).c_str());
    }
    space(12);
    // Sets a 6 pixel gap between rows while keeping the horizontal spacing; it is popped after the
    // loop.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < 6; ++i) {
        const float free = ImGui::GetContentRegionAvail().x;
        // Centres the 380 pixel row: with 500 free it moves right by 60. In a narrower window the
        // offset stays at 0 instead of going negative.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (free - 380.0f) / 2));
        // The rows all use the label "row", so the index on the ID stack is what tells them apart
        // for Dear ImGui.
        ImGui::PushID(i);
        // The invisible button only reserves the space and takes the mouse; the visible row is
        // painted over its rectangle below.
        const bool clicked = ImGui::InvisibleButton("row", ImVec2(380, 32));
        ImGui::PopID();
        // During an import, hovering neither moves the selection nor shows the hand cursor.
        if (!importing && ImGui::IsItemHovered()) {
            model.chooser_index = i;
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        // These calls describe the last submitted item, so they must come before another widget is
        // added.
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const bool selected = model.chooser_index == i;
        draw->AddRectFilled(min, max, colour(PaletteSlot::card_fill), 4);
        draw->AddRect(min, max, colour(selected ? PaletteSlot::progress_fill : PaletteSlot::outline), 4, 0,
                      selected ? 2.0f : 1.0f);
        ImFont* font = ImGui::GetFont();
        const std::string label = shown(texts.*(kRows[i].label));
        const float label_px = 12.5f;
        // Centres the text by its pixel size: (32 - 12.5) / 2 puts it 9.75 below the row's top.
        draw->AddText(font, label_px, ImVec2(min.x + 14, min.y + (32 - label_px) / 2), colour(PaletteSlot::text),
                      label.c_str());
        const float short_px = 11.0f;
        // Measured at the size it is drawn with, so the shortcut can end exactly 14 pixels from
        // the right edge.
        const float short_w = font->CalcTextSizeA(short_px, FLT_MAX, 0, kRows[i].shortcut).x;
        draw->AddText(font, short_px, ImVec2(max.x - 14 - short_w, min.y + (32 - short_px) / 2),
                      colour(PaletteSlot::text, 160), kRows[i].shortcut);
        if (clicked && !importing) action = run_chooser_row(model, i, importing);
    }
    ImGui::PopStyleVar();
    space(12);
    {
        ui::ScopedFontSize size(11.5f);
        // Looked up on each draw, so the checkbox becomes usable as soon as the local database
        // file exists. While it is disabled, the stored setting keeps its value.
        const bool available = fs::exists(scraper::resolve_local_db_path(app.config.scraper.local_db_path));
        if (!available) ImGui::BeginDisabled();
        ImGui::Checkbox(shown(texts.scrape_after_import).c_str(), &app.scrape_after_import);
        if (!available) ImGui::EndDisabled();
        // The flag lets the tooltip appear on the disabled checkbox too; by default Dear ImGui
        // doesn't report disabled items as hovered.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360);
            ImGui::TextUnformatted(shown(texts.scrape_after_import_tooltip).c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    space(10);
    ImGui::Separator();
    space(4);
    const bool close = primary(texts.close, 80);
    // Close takes part in the same selection as the rows. The hover test and the outline below
    // both refer to the last item, so nothing may be drawn between them and the button.
    if (ImGui::IsItemHovered()) model.chooser_index = kImportChooserClose;
    if (model.chooser_index == kImportChooserClose)
        draw->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), colour(PaletteSlot::progress_fill), 4, 0, 2);
    // Also works while an import runs, since the Close row has no importing check.
    if (close) action = run_chooser_row(model, kImportChooserClose, importing);
    return action;
}

// Pointers to UiTexts members, resolved against the current texts when the page is drawn. A null
// description means the page has no such paragraph, so it must be tested before use.
struct PageTexts {
    std::string_view ui::UiTexts::*heading;
    std::string_view ui::UiTexts::*description;  // none on two pages
    std::string_view ui::UiTexts::*drop;
};

PageTexts page_texts(ImportPage page) {
    using T = ui::UiTexts;
    switch (page) {
        case ImportPage::AttractMode: return {&T::import_source_attract_mode, nullptr, &T::drag_attract_mode_files};
        case ImportPage::LaunchBox: return {&T::import_source_launchbox, nullptr, &T::drag_launchbox_files};
        case ImportPage::HyperSpin:
            return {&T::import_source_hyperspin, &T::hyperspin_description, &T::drag_hyperspin_files};
        case ImportPage::PinballX:
            return {&T::import_source_pinballx, &T::pinballx_description, &T::drag_pinballx_files};
    }
    return {};
}

// Draws a full-width button with a hint under it. A click runs the dialog and updates the model's
// list within this call, so code that reads the list afterwards already sees the new files.
void pick_button(ImportWindowModel& model, ImportPick pick, const std::string& label, const ui::UiTexts& texts,
                 bool importing) {
    {
        // The inner block ends the button's font size before the smaller hint size begins.
        ui::ScopedFontSize size(12);
        if (importing) ImGui::BeginDisabled();
        const bool clicked = ImGui::Button(shown(label).c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 32));
        if (importing) ImGui::EndDisabled();
        if (!importing && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (clicked && !importing) run_pick(model, pick, ui::current_dialog_frame(), texts);
    }
    ui::ScopedFontSize size(10.5f);
    ImGui::TextDisabled("%s", shown(texts.click_to_open_file_browser).c_str());
}

// The cached summary of the listed Main Menu.xml.
const std::optional<MainMenuSummary>& main_menu_cached(const std::string& path) {
    // The summary is wanted on every frame, so the menu is read only when the path changes. A
    // failed read is cached as well and isn't retried for the same path; nor are edits to the file
    // noticed until another path has been shown. Being static, the value can be returned by
    // reference.
    static std::string cached_path;
    static std::optional<MainMenuSummary> cached;
    if (path != cached_path) {
        cached_path = path;
        cached = main_menu_summary(path);
    }
    return cached;
}

ImportWindowAction draw_page(DesktopApp& app, ImportPage page, const ui::UiTexts& texts, bool importing) {
    ImportWindowModel& model = app.import_window;
    const PageTexts pt = page_texts(page);
    {
        ui::ScopedFontSize size(13);
        ImGui::TextUnformatted(shown(texts.*(pt.heading)).c_str());
    }
    space(pt.description ? 4 : 8);
    if (pt.description) {
        ui::ScopedFontSize size(11);
        ImGui::TextWrapped("%s", shown(texts.*(pt.description)).c_str());
    }
    space(10);
    switch (page) {
        case ImportPage::AttractMode:
            pick_button(model, ImportPick::AttractMode, "📂  " + std::string(texts.select_txt_files), texts, importing);
            break;
        case ImportPage::LaunchBox:
            pick_button(model, ImportPick::LaunchBox, "📂  " + std::string(texts.select_xml_files), texts, importing);
            break;
        case ImportPage::HyperSpin:
            pick_button(model, ImportPick::HyperSpinMainMenu, std::string(texts.import_from_main_menu), texts,
                        importing);
            space(6);
            pick_button(model, ImportPick::HyperSpinSystems, std::string(texts.select_individual_system_xml), texts,
                        importing);
            break;
        case ImportPage::PinballX:
            pick_button(model, ImportPick::PinballX, std::string(texts.select_pinballx_xml), texts, importing);
            break;
    }
    space(6);
    // Taken after the pick buttons, so files chosen in this frame are shown at once.
    const auto& list = model.list(page);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (list.empty()) {
        // The position is read before Dummy moves the cursor on. The box and its centred text are
        // then painted into the reserved 48 pixel strip through the draw list, which doesn't
        // affect the layout.
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        ImGui::Dummy(ImVec2(width, 48));
        const ImVec2 max(min.x + width, min.y + 48);
        draw->AddRect(min, max, colour(PaletteSlot::outline), 6, 0, 1.5f);
        const std::string text = shown(texts.*(pt.drop));
        ui::ScopedFontSize font(11);
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        draw->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                      ImVec2(min.x + (width - size.x) / 2, min.y + (48 - size.y) / 2), colour(PaletteSlot::muted_text),
                      text.c_str());
    } else if (auto main_menu = page == ImportPage::HyperSpin ? hyperspin_main_menu(model) : std::nullopt) {
        {
            ui::ScopedFontSize size(11.5f);
            ImGui::TextUnformatted(shown(texts.main_menu_selected).c_str());
        }
        // If the menu can't be read, only the line saying that it is selected appears.
        if (const auto& summary = main_menu_cached(*main_menu)) {
            ui::ScopedFontSize size(11);
            ImGui::Text("%zu %s", summary->systems, shown(texts.systems_detected).c_str());
            if (!summary->without_list.empty()) {
                std::string names;
                // Puts the separator before each name but the first, giving "A, B" without a
                // trailing comma.
                for (const std::string& name : summary->without_list) names += (names.empty() ? "" : ", ") + name;
                ImGui::TextWrapped("%s",
                                   shown(ui::fill_placeholders(texts.main_menu_without_list, {{"names", names}})).c_str());
            }
        }
    } else {
        {
            ui::ScopedFontSize size(11.5f);  // as the Main Menu line above
            ImGui::Text("%zu %s", list.size(), shown(texts.files_selected).c_str());
        }
        space(4);
        // Grows by 18 pixels per file up to 120: three files take 54, while seven would need 126
        // and are capped, so the list scrolls.
        const float height = std::min(18.0f * static_cast<float>(list.size()), 120.0f);
        ImGui::BeginChild("import_files", ImVec2(0, height));
        ui::ScopedFontSize size(11);  // a child window: its own text size
        for (const auto& file : list)
            ImGui::TextUnformatted(shown("• " + ui::path_text(fs::path(file).filename())).c_str());
        ImGui::EndChild();
    }
    space(10);
    ImGui::Separator();
    space(6);

    ImportWindowAction action;
    // Back empties the list before the enabled test below, so the Import button is already
    // disabled for the rest of this frame.
    if (primary(texts.back, 80)) page_back(model, page);
    ImGui::SameLine();
    const bool enabled = import_button_enabled(model, page, importing);
    // Only the Import button gets the accent colour; it is popped before Close is drawn.
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui_vec(ui::context_palette()[PaletteSlot::accent]));
    if (!enabled) ImGui::BeginDisabled();
    const std::string import_label = shown(import_button_text(model, page, texts));
    bool import_clicked = false;
    {
        ui::ScopedFontSize size(12);  // the size of the push buttons beside it
        // Measured inside the font scope, so the width fits the label at its drawn size. A text
        // 100 wide gives 116, while one of 60 would give 76 and is raised to the minimum of 90.
        const float import_width = std::max(90.0f, ImGui::CalcTextSize(import_label.c_str()).x + 16);
        import_clicked = ImGui::Button(import_label.c_str(), ImVec2(import_width, 20));
    }
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleColor();
    // Right-aligns Close by its width of 80: a content edge at 500 places it at 420. The max keeps
    // it from starting left of the cursor in a very narrow window.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 80));
    const bool close = primary(texts.close, 80);
    // Import is tested before Close, so at most one of them acts on the model in a frame.
    if (import_clicked && enabled) {
        if (page == ImportPage::PinballX)
            vlm::log::debug(kImportWindowTarget, fmt::format("[import-btn] PinballX Importar clicked — mpv.is_paused={} "
                                                 "any_modal={} is_importing={}",
                                                 app.preview_player && app.preview_player->paused(),
                                                 is_modal_active(app), app.is_importing_cached));
        action = page_import(model, page, importing);
    } else if (close) {
        action = page_close(model, page);
    }
    return action;
}

}  // namespace

// Carries out what the model code asked for. The job or picker is started first and the window
// hidden afterwards; the close flag counts for every kind, so None with close set just hides the
// window. The page, files and category are read only for StartImport.
void apply_import_window_action(DesktopApp& app, ImportWindowAction action) {
    switch (action.kind) {
        case ImportWindowAction::Kind::None: break;
        case ImportWindowAction::Kind::StartGamelistPicker: start_gamelist_picker(app); break;
        case ImportWindowAction::Kind::StartMdbPicker: start_mdb_picker(app); break;
        case ImportWindowAction::Kind::StartImport:
            switch (action.page) {
                case ImportPage::AttractMode: start_import_attract_mode(app, action.files, action.category); break;
                case ImportPage::LaunchBox: start_import_launchbox(app, action.files, action.category); break;
                case ImportPage::HyperSpin: start_import_hyperspin(app, action.files, action.category); break;
                case ImportPage::PinballX:
                    start_import_pinballx(app, action.files, action.category);
                    vlm::log::debug(kImportWindowTarget,
                                    fmt::format("[import-btn] after start_import_pinballx — mpv.is_paused={} "
                                                "show_import_databases={}",
                                                app.preview_player && app.preview_player->paused(),
                                                app.show_import_databases));
                    break;
            }
            break;
    }
    if (action.close) app.show_import_databases = false;
}

// Keys are handled before drops. A page opened by a key therefore receives files dropped in the
// same frame, while after Escape has reset the page they are discarded. Both steps use one reading
// of the importing flag, and the action is applied last.
void import_window_input(DesktopApp& app, ui::FrameInput& input) {
    const bool importing = app.is_importing_cached;
    ImportWindowAction action = import_window_keys(app.import_window, input, importing);
    take_dropped_files(app.import_window, input, importing);
    apply_import_window_action(app, std::move(action));
}

void import_window_body(DesktopApp& app, const ui::UiTexts& texts, bool&) {
    const bool importing = app.is_importing_cached;
    // A copy, since drawing may reset the model's page. It also fixes the choice between page and
    // chooser for this frame; a page opened by a click appears on the next one.
    const auto page = app.import_window.page;
    apply_import_window_action(app, page ? draw_page(app, *page, texts, importing) : draw_chooser(app, texts, importing));
}

}  // namespace vlm_desktop::app
