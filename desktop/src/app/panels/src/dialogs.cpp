// The main window's small dialogs and panel hosts: Assign genre, Notes,
// the audit progress, the unsaved-changes prompt, the hosts of the game
// list and detail panels, and the fitted image of the backglass view.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "desktop/src/app/collection/selection.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/windows/list_navigation.h"
#include "desktop/src/ui/widgets/widgets.h"

namespace vlm_desktop::ui {

namespace {

using app::DesktopApp;
using P = PaletteSlot;

// Returns an owned string, so the `shown(...).c_str()` calls below pass a pointer that lives until
// the end of that full expression. Keep the result in a variable when the text is needed longer,
// as remove_text does.
std::string shown(std::string_view text) { return with_emoji_stand_ins(text); }

const ThemePalette& palette_of(const DesktopApp& app) {
    return theme_palette(static_cast<std::uint8_t>(app.config.theme));
}

// One of the three conditions is enough to lock. genre_assign_targets is tested for presence, so
// the lock lasts until apply_genre_dialog resets it.
bool locked(const DesktopApp& app) {
    return app::is_modal_active(app) || app.exit_dialog_open || app.genre_assign_targets.has_value();
}

// ---- Assign genre.

void assign_genre_body(DesktopApp& app, const UiTexts& texts, bool& open, PanelEnv& env) {
    // The dialog settles over two frames. The appearing frame sets the flag, the next one drops
    // the pointer and clears it, and Escape is read from the third frame on. The flag lives in the
    // window's own storage, so no field of the application state is needed.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID settle_key = ImGui::GetID("##settle");
    if (ImGui::IsWindowAppearing()) {
        storage->SetBool(settle_key, true);  // the next frame drops the pointer
        // Asks for the settling frame at once; otherwise it might wait for the user's next input,
        // which would then be the one dropped.
        if (env.gui) env.gui->request_repaint(Millis(0));
    } else if (storage->GetBool(settle_key, false)) {
        // The click that opened the dialog must not act inside it.
        if (env.input) env.input->remove_pointer();
        storage->SetBool(settle_key, false);
        if (env.gui) env.gui->request_repaint(Millis(0));
    } else if (env.input && env.input->has_key_press("Escape")) {
        open = false;  // closed without writing
        return;
    }
    const ThemePalette& p = palette_of(app);
    // items has one entry more than ids, because "no genre" comes first: items[0] has no id and
    // items[i] belongs to ids[i - 1]. With two genres, items holds 3 texts and ids 2.
    std::vector<std::int64_t> ids;
    std::vector<std::string> items{shown(texts.no_genre)};
    for (const auto& g : app.genre_list) {
        ids.push_back(g.id);
        items.push_back(shown(g.display_name));
    }
    // Used unchecked as an index into items, so it must stay below items.size(); 0 stands for "no
    // genre".
    const std::size_t preselected = genre_preselected(app.genre_assign_choice, ids);
    const ImGuiID nav_key = ImGui::GetID("##genre_nav");
    // An empty input stands in when the environment has none, so the navigation call below needs
    // no branch.
    FrameInput no_input;
    const auto nav = list_key_navigation(env.input ? *env.input : no_input, nav_key, nav_key + 1,
                                              static_cast<unsigned>(items.size()), static_cast<unsigned>(preselected));

    // How many games take the genre: a selection may reach past the rows shown.
    if (app.genre_assign_targets && app.genre_assign_targets->size() > 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::muted_text]));
        ImGui::TextUnformatted(fmt::format("{} {}", app.genre_assign_targets->size(), texts.games_selected).c_str());
        ImGui::PopStyleColor();
    }
    // As wide as the button row below: 146 + 4 + 146 = 296.
    ImGui::SetNextItemWidth(296);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    const bool list_open = ImGui::BeginCombo("##genre_picker", items[preselected].c_str());
    ImGui::PopStyleColor();
    // ActiveId comes from ImGui's internal context. While a widget is active, such as a button
    // held down, the picker does not ask for the default focus.
    if (!ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->ActiveId) ImGui::SetItemDefaultFocus();
    if (list_open) {
        ImGui::PushStyleColor(ImGuiCol_PopupBg, to_imgui_vec(p[P::field_fill]));
        const ToolbarButtonColours colours{p[P::field_fill], p[P::accent], p[P::selection_fill], p[P::text],
                                                p[P::accent_text]};
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An empty highlight compares unequal to every index, so no row counts as highlighted
            // before the keys pick one.
            const bool highlighted = nav.highlight == i;
            const ToolbarButtonFlags flags{highlighted, i == preselected, nav.highlight.has_value(),
                                                nav.moved && highlighted};
            // The index keeps the widget ids apart when two genres share a display name.
            ImGui::PushID(static_cast<int>(i));
            const bool clicked = toolbar_button(items[i].c_str(), 292, 12, flags, colours).clicked;
            ImGui::PopID();
            // Picking a row only stores the choice and closes the popup; the database is not
            // touched until apply_genre_dialog runs with a button's flag set. The loop still draws
            // the remaining rows of this frame.
            if (clicked || (highlighted && nav.enter)) {
                app.genre_assign_choice = i == 0 ? std::nullopt : std::optional<std::int64_t>(ids[i - 1]);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopStyleColor();
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
    bool remove = false, finish = false;
    const std::string remove_text = shown(texts.remove_genre);
    // Without a current genre there is nothing to remove: the button is drawn in its plain form
    // and its click is not read, so remove stays false.
    if (app.genre_assign_current)
        remove = danger_button(remove_text.c_str(), 146).clicked;
    else
        primary_button(remove_text.c_str(), 146, false);
    ImGui::SameLine(0, 4);
    // Save and Close share one flag; which of them is shown depends on whether the choice differs
    // from the current genre.
    if (genre_choice_changed(app.genre_assign_choice, app.genre_assign_current))
        finish = success_button(shown(texts.save).c_str(), 146).clicked;
    else
        finish = primary_button(shown(texts.close).c_str(), 146, true).clicked;
    // Runs on each drawn frame and does nothing while both flags are false. Taking the targets is
    // its sign that the dialog is done, which the next line turns into closing the window.
    apply_genre_dialog(app, remove, finish, texts);
    if (!app.genre_assign_targets) open = false;
}

// ---- Notes.

void notes_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = palette_of(app);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 2));
    // One row per line break plus one, never fewer than 4: six breaks give 7 rows. Long lines that
    // wrap are not counted.
    const float rows = std::max(4.0f, static_cast<float>(std::count(app.notes_buffer.begin(),
                                                                     app.notes_buffer.end(), '\n') + 1));
    // The 36 pixels kept back leave room for the gap and the buttons. The floor of 4 lines in the
    // call below wins over this cap: with 100 pixels left and lines of 20, the cap gives 64 and
    // the box still gets 80.
    const float height = std::min(ImGui::GetContentRegionAvail().y - 36,
                                  rows * ImGui::GetTextLineHeightWithSpacing() + 4);
    if (ImGui::InputTextMultiline("##note", &app.notes_buffer,
                                  ImVec2(-FLT_MIN, std::max(height, 4 * ImGui::GetTextLineHeightWithSpacing()))))
        app.notes_dirty = true;
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    // The result is not used and the window stays open; save_note reports a failed write in the
    // status line.
    if (primary_button(shown(texts.save).c_str(), 80, true).clicked) save_note(app, texts);
    ImGui::SameLine();
    // Empties the buffer only; the stored note changes once Save is pressed.
    if (primary_button(shown(texts.clear).c_str(), 80, true).clicked) clear_note(app);
    ImGui::SameLine();
    if (primary_button(shown(texts.close).c_str(), 80, true).clicked) open = false;
}

// ---- Audit progress.

void audit_body(DesktopApp& app, const UiTexts& texts) {
    const ThemePalette& p = palette_of(app);
    // Read once, so the label and the bar of one frame show the same pair of numbers.
    const std::uint64_t done = app.audit_checked, total = app.audit_total;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::TextUnformatted(audit_label(texts, done, total).c_str());
    ImGui::PopStyleColor();
    const float fraction = audit_fraction(done, total);
    // Taken before Dummy, which reserves the bar's space and moves the cursor on. The draw list
    // paints into that space without affecting the layout.
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy(ImVec2(w, 20));
    const ImVec2 z(a.x + w, a.y + 20);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(a, z, to_imgui(p[P::field_fill]), 4);
    list->AddRect(a, z, to_imgui(p[P::outline]), 4);
    if (const float fill = audit_fill_width(fraction, w); fill > 0)
        list->AddRectFilled(a, ImVec2(a.x + fill, z.y), to_imgui(p[P::progress_fill]), 4);
    const std::string percent = audit_percent_text(fraction);
    const ImVec2 ts = ImGui::CalcTextSize(percent.c_str());
    // Drawn last to lie over the fill, and centred: in a bar 300 wide, a text of 40 by 14 starts
    // 130 from the left and 3 from the top.
    list->AddText(ImVec2(a.x + (w - ts.x) * 0.5f, a.y + (20 - ts.y) * 0.5f), IM_COL32(255, 255, 255, 255),
                  percent.c_str());
    ImGui::PopStyleVar();
}

// ---- Unsaved changes.

bool prompt_button(const std::string& text, Rgba text_colour, Rgba fill, Rgba border, ImVec2 min_size) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(text_colour));
    ImGui::PushStyleColor(ImGuiCol_Button, to_imgui_vec(fill));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imgui_vec(border));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // The minimum width gives way to longer translations: a text 90 wide with a minimum of 80
    // makes a button of 102.
    const float w = std::max(min_size.x, ImGui::CalcTextSize(text.c_str()).x + 12);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(w, min_size.y));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    return clicked;
}

// The buttons only record a choice. It is resolved after the whole prompt is drawn, because
// resolving may change the selected game and the edit mode that multi_edit_count reads.
void unsaved_body(DesktopApp& app, const UiTexts& texts) {
    const ThemePalette& p = palette_of(app);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::warning_text]));
    ImGui::TextUnformatted(shown("\U0001F4BE").c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec(p[P::text]));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 348);
    ImGui::TextUnformatted(shown(texts.unsaved_changes_question).c_str());
    // "Save & switch" over a multi-edit writes to every marked game: the
    // prompt says how many, as the editor's own save asks.
    if (const std::size_t count = app::multi_edit_count(app)) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::TextUnformatted(
            shown(fill_placeholders(texts.multi_edit_unsaved_count, {{"count", std::to_string(count)}})).c_str());
    }
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 12));
    std::optional<UnsavedChoice> choice;
    if (prompt_button(shown(texts.discard), p[P::text], p[P::button_fill], p[P::button_border], ImVec2(80, 20)))
        choice = UnsavedChoice::Discard;
    ImGui::SameLine(0, 6);
    if (prompt_button(shown(texts.save_and_switch), p[P::success_text], p[P::success_fill], p[P::success_border],
                      ImVec2(140, 20)))
        choice = UnsavedChoice::SaveAndSwitch;
    ImGui::SameLine(0, 6);
    if (prompt_button(shown(texts.cancel), p[P::text], p[P::button_fill], p[P::button_border], ImVec2(70, 20)))
        choice = UnsavedChoice::Cancel;
    if (choice) resolve_unsaved_changes(app, *choice, texts);
}

}  // namespace

// ---- Panel hosts.

void game_list_central_panel(DesktopApp& app, const UiTexts& texts, const app::PanelBody& list) {
    // The list is still drawn while locked, but takes no input. Begin and End stay outside the
    // check for an empty body, so they remain paired.
    ImGui::BeginDisabled(locked(app));
    if (list) list(app, texts);
    ImGui::EndDisabled();
}

void game_detail_panel_host(DesktopApp& app, const UiTexts& texts, const app::PanelBody& detail) {
    ImGui::BeginDisabled(locked(app));
    if (detail) detail(app, texts);
    ImGui::EndDisabled();
}

// The genre body keeps a reference to env, so env must outlive the returned list. The names are
// views of string literals and stay valid.
std::vector<std::pair<std::string_view, app::WindowBody>> main_window_bodies(PanelEnv& env) {
    std::vector<std::pair<std::string_view, app::WindowBody>> bodies;
    bodies.emplace_back("assign_genre", [&env](DesktopApp& app, const UiTexts& texts, bool& open) {
        assign_genre_body(app, texts, open, env);
    });
    bodies.emplace_back("notes", [](DesktopApp& app, const UiTexts& texts, bool& open) {
        notes_body(app, texts, open);
    });
    // Neither this body nor the unsaved-changes one uses the open flag, so they cannot close their
    // window through it; the prompt acts through resolve_unsaved_changes.
    bodies.emplace_back("audit_progress", [](DesktopApp& app, const UiTexts& texts, bool&) {
        audit_body(app, texts);
    });
    bodies.emplace_back("unsaved_changes", [](DesktopApp& app, const UiTexts& texts, bool&) {
        unsaved_body(app, texts);
    });
    return bodies;
}

}  // namespace vlm_desktop::ui
