// The bodies of the main window's confirmation, progress, update,
// side-art, resolution and About dialogs, drawn on Dear ImGui. They lay
// out texts and buttons and act through the dialog actions.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "common/log.h"
#include "common/service_endpoints.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/main_window_dialogs.h"
#include "desktop/src/app/panels/dialog_draw.h"
#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"

namespace vlm_desktop::ui {

using app::DesktopApp;
using P = PaletteSlot;

namespace {

constexpr std::string_view kVersion = "1.0.2";
constexpr Rgba kLinkColour{100, 160, 255, 255};

// The host of an address ("https://host:port/path" gives "host:port").
std::string fallback_host(std::string_view address) {
    // The scheme goes first because the search for "/" would otherwise stop inside "://" and give
    // "https:". Without a slash, `find` returns npos and `substr` takes the rest, so "host:8443"
    // comes back whole.
    if (auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
    return std::string(address.substr(0, address.find('/')));
}

// ---- Delete game / delete database.

struct DeleteDialog {
    // Views, not copies: the strings behind them must live until `delete_body` returns, which is
    // why the callers keep the name in a local.
    std::string_view symbol, name, heading, question;
    std::string count_line;  // how many games go with it; empty: none
};

// True when "Yes, delete" was clicked; Cancel runs `cancel`.
bool delete_body(const DeleteDialog& d, const UiTexts& texts, const ThemePalette& p, bool& cancel) {
    // Draws one frame of the question shared by the game and the database dialogs. It changes no
    // application state: the click comes back as the result and through `cancel`, and the caller
    // acts on it.
    space(12);
    ImGui::BeginGroup();
    label(shown(d.symbol), 20, p[P::text]);
    ImGui::SameLine(0, 6);
    label(d.name, 15, p[P::text]);
    ImGui::EndGroup();
    space(8);
    // A 2-pixel item followed by `SameLine` without spacing indents the row slightly.
    ImGui::Dummy(ImVec2(2, 0));
    ImGui::SameLine(0, 0);
    label(d.heading, 12, p[P::text]);
    ImGui::SameLine(0, 0);
    label(" \u2014 ", 12, p[P::muted_text]);
    ImGui::SameLine(0, 0);
    label(texts.confirm_deletion, 12, p[P::muted_text]);
    space(6);
    // The heading already names the action, so only the text between the first and the second "?"
    // is kept: "Delete {name}? This cannot be undone." shows "This cannot be undone.".
    warning_row(warning_sentence(d.question), p);
    if (!d.count_line.empty()) {
        space(4);
        label(d.count_line, 12, p[P::text], ImGui::GetContentRegionAvail().x);
    }
    const auto clicks = button_row_right(texts.yes_delete, 100, texts.cancel, 80);
    // Written on each call, so the caller's flag holds this frame's click and nothing older.
    cancel = clicks.second;
    return clicks.first;
}

// Confirming leaves `open` alone: `delete_game_confirmed` takes the target out of the state, so
// the next call returns at the first check. Cancel goes the other way, through `open`, and does
// not touch the target here.
void delete_game_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    if (!app.delete_game_target) return;
    const std::string name = delete_game_name(app, *app.delete_game_target);
    bool cancel = false;
    if (delete_body({"\U0001F579", name, texts.delete_game, texts.delete_game_question, {}}, texts, palette(app), cancel))
        delete_game_confirmed(app, texts);
    else if (cancel)
        open = false;
}

// The target is a database path, not a position, so the system is looked up again in each frame
// and the list may change while the question is shown.
void delete_system_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    if (!app.delete_system_target) return;
    std::optional<std::size_t> index;
    // Paths are compared with `same_db_path` rather than as text. With several matches the last
    // one wins, as the loop does not stop early.
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (app::same_db_path(app.systems[i].db_path.string(), *app.delete_system_target)) index = i;
    const std::string name = index ? app.systems[*index].name : std::string();
    std::string count_line;
    // `find` instead of `operator[]`, so that drawing never adds a zero count for a system not yet
    // counted; without an entry the dialog has no count line.
    if (const auto counted = app.system_game_counts.find(*app.delete_system_target);
        counted != app.system_game_counts.end())
        count_line = fill_placeholders(texts.database_holds_games, {{"count", std::to_string(counted->second)}});
    bool cancel = false;
    if (delete_body({"\U0001F5C4", name, texts.delete_database, texts.delete_database_question, std::move(count_line)},
                    texts, palette(app), cancel)) {
        // The target is cleared before the deletion, so the question ends whatever comes of it and
        // a failure is told in the status line. `index` was found earlier in this frame and does
        // not need the target any more; when no system matched, confirming only clears the target.
        app.delete_system_target.reset();
        if (index)
            if (auto st = app::delete_system(app, *index); !st) app.set_status(st.error().to_string());
    } else if (cancel) {
        open = false;
    }
}

void delete_selected_systems_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = palette(app);
    const auto names = selected_system_names(app);
    // The names come from matching the selected paths against the system list, so they can be
    // empty while paths are still selected; the window then closes itself.
    if (names.empty()) {
        open = false;
        return;
    }
    space(10);
    label(shown("\U0001F5D1"), 20, p[P::text]);
    ImGui::SameLine(0, 6);
    label(fill_placeholders(texts.systems_will_be_deleted, {{"count", std::to_string(app.selected_systems.size())}}),
          12.5f, p[P::text], 360);
    space(8);
    // The area takes 19 pixels a name, held between 30 and 130: four names give 76, seven would
    // need 133 and get 130, and from there the list scrolls.
    ImGui::BeginChild("##systems", ImVec2(0, selected_systems_list_height(names.size())), false);
    for (const auto& name : names) {
        label("\u2022", 11, p[P::danger]);
        ImGui::SameLine(0, 6);
        label(name, 11.5f, p[P::text]);
    }
    ImGui::EndChild();
    space(8);
    warning_row(texts.action_cannot_be_undone, p);
    const auto [confirmed, cancelled] = button_row_right(texts.delete_all, 100, texts.cancel, 80);
    // The confirmed deletion clears the selection and the window's show flag itself, so `open` is
    // needed for Cancel alone.
    if (confirmed)
        delete_selected_systems_confirmed(app);
    else if (cancelled)
        open = false;
}

void reset_settings_body(DesktopApp& app, const UiTexts& texts, bool& open, DialogEnv& env) {
    const ThemePalette& p = palette(app);
    space(8);
    centred_label(texts.reset_all_settings_question, 13, p[P::text]);
    space(12);
    // Centres the pair of buttons: 100 + 12 + 100 = 212. In 400 pixels the left margin is 94; in
    // less than 212 it stays at 0 instead of going negative.
    ImGui::Dummy(ImVec2(std::max(0.0f, (ImGui::GetContentRegionAvail().x - 212) / 2), 0));
    ImGui::SameLine(0, 0);
    // Both clicks are collected before either is acted on, so the row is drawn whole in the frame
    // of the click.
    const bool restore = primary_button(shown(texts.restore).c_str(), 100).clicked;
    ImGui::SameLine(0, 12);
    const bool cancel = primary_button(shown(texts.cancel).c_str(), 100).clicked;
    space(8);
    if (restore) {
        // Without a GUI the defaults are restored and saved all the same; what is left out is the
        // switch of full screen after a change of kiosk mode.
        restore_default_configuration(app, env.config_env, env.save_config, env.panels ? env.panels->gui : nullptr);
        open = false;
    } else if (cancel) {
        open = false;
    }
}

// ---- Downloads of the Emulators window.

// Two buttons of 100 side by side, centred; which one was clicked.
std::pair<bool, bool> centred_button_pair(std::string_view first, std::string_view second, bool second_danger) {
    // 212 is the two buttons and the gap of 12 between them; a narrower window starts the row at
    // its left edge.
    ImGui::Dummy(ImVec2(std::max(0.0f, (ImGui::GetContentRegionAvail().x - 212) / 2), 0));
    ImGui::SameLine(0, 0);
    const bool a = primary_button(shown(first).c_str(), 100).clicked;
    ImGui::SameLine(0, 12);
    const bool b = second_danger ? danger_button(shown(second).c_str(), 100).clicked
                                 : primary_button(shown(second).c_str(), 100).clicked;
    // The pair follows the order on screen. Both callers pass Cancel first and the stopping button
    // second, so a swap of the texts must swap the names bound to the result.
    return {a, b};
}

// "Stop all" empties the queue, stops the running downloads and closes the
// Emulators window; "Cancel" (and Escape) only closes the question.
void stop_downloads_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = palette(app);
    space(8);
    centred_label(texts.downloads_in_progress, 13, p[P::text]);
    space(4);
    centred_label(texts.downloads_will_be_interrupted, 11, p[P::muted_text]);
    space(12);
    const auto [cancel, stop] = centred_button_pair(texts.cancel, texts.stop_all, true);
    space(8);
    // The show flags are handed over, so the stop itself settles which windows stay; `open` is for
    // Cancel only.
    if (stop)
        stop_all_downloads(app.emulators_window, app.show_emulators, app.show_stop_downloads);
    else if (cancel)
        open = false;
}

// "Cancel queue" empties the queue; running downloads go on and the
// Emulators window stays open.
void cancel_queue_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = palette(app);
    space(8);
    centred_label(texts.stop_queued_downloads, 13, p[P::text]);
    space(12);
    const auto [cancel, stop] = centred_button_pair(texts.cancel, texts.cancel_queue, true);
    space(8);
    if (stop)
        cancel_download_queue(app.emulators_window, app.show_cancel_queue);
    else if (cancel)
        open = false;
}

// ---- Import and scrape progress.

// The toolkit's bar filled in the palette's progress colour.
void bar(float fraction, float width, const char* overlay, const ThemePalette& p) {
    // Pushed for this one bar; the matching pop below keeps the colour from reaching later
    // widgets.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imgui_vec(p[P::progress_fill]));
    // NaN is tested separately because `std::clamp` hands it back unchanged: its comparisons with
    // NaN are both false. A height of 0 lets ImGui choose the bar's usual height.
    ImGui::ProgressBar(std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, 0), overlay);
    ImGui::PopStyleColor();
}

void progress_bar(float fraction, const ThemePalette& p) {
    // ImGui reads a width of -FLT_MIN as "up to the right edge". The percentage is cut, not
    // rounded: 0.999 gives "99%".
    bar(fraction, -FLT_MIN, progress_percent_text(fraction).c_str(), p);
}

// Draws either the running import or its failure. The `open` flag is unused: the buttons change
// the import's own state.
void import_status_body(DesktopApp& app, const UiTexts& texts, bool&) {
    const ThemePalette& p = palette(app);
    // The view is built under the import lock and the lock is released on return, so drawing and
    // the button actions below run without holding it. There is no view during the scrape phase,
    // nor when the import is neither running nor failed.
    const auto view = import_status_view(app, texts);
    if (!view) return;
    space(8);
    if (!view->is_error) {
        label(view->message, 12, p[P::text], ImGui::GetContentRegionAvail().x);
        // A step that gives no fraction shows its message without a bar.
        if (view->fraction) {
            space(4);
            progress_bar(*view->fraction, p);
        }
        space(4);
        label(texts.please_wait_minutes, 11, p[P::muted_text]);
        // Cancel is enabled only while no cancel is pending, since the job may go on for some
        // frames after the request.
        space(6);
        if (primary_button(shown(texts.cancel).c_str(), 80, !app.import_state->cancel.load()).clicked)
            app::request_import_cancel(app);
        return;
    }
    // A cancel the user asked for is no error: its text alone, plainly.
    if (!view->cancelled) {
        label(texts.import_error_occurred, ImGui::GetFontSize(), Rgba{255, 0, 0, 255});
        space(4);
    }
    // As high as the text wrapped at 380 pixels plus 8, at most 200: a text of 60 pixels gets 68,
    // one of 250 gets 200 and scrolls.
    ImGui::BeginChild("##import_error", ImVec2(0, std::min(200.0f, ImGui::CalcTextSize(view->message.c_str(), nullptr,
                                                                                    false, 380).y + 8)),
                      false);
    label(view->message, 11.5f, p[P::text], ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    space(8);
    if (primary_button(shown(texts.close).c_str(), 80).clicked) app::close_import_error(app);
}

void scrape_progress_body(DesktopApp& app, const UiTexts& texts, bool&, PanelEnv& env) {
    const ThemePalette& p = palette(app);
    const auto& s = app.scrape;
    space(8);
    if (!s.scrape_system_name.empty()) {
        label(fill_placeholders(texts.system_name_line, {{"name", s.scrape_system_name}}), 12, p[P::text]);
        space(2);
    }
    // The position within the batch is shown from two systems up; for a single one "1 of 1" would
    // say nothing.
    if (s.scrape_system_count > 1) {
        label(fill_placeholders(texts.system_of_total, {{"current", std::to_string(s.scrape_system_index)},
                                                          {"total", std::to_string(s.scrape_system_count)}}),
              11.5f, p[P::muted_text]);
        space(4);
    }
    label(s.scrape_status_text, 12, p[P::text], ImGui::GetContentRegionAvail().x);
    space(4);
    // With a total of 0 the fraction is 0, so there is no division by zero; 3 of 12 gives 0.25 and
    // "25%".
    progress_bar(scrape_batch_fraction(s.scrape_done, s.scrape_total), p);
    space(4);
    label(texts.please_wait_minutes, 11, p[P::muted_text]);
    // The progress changes without any user input, so another frame is asked for in 50 ms to keep
    // the bar moving.
    if (env.gui) env.gui->request_repaint(Millis(50));
}

// ---- Update.

void update_body(DesktopApp& app, const UiTexts& texts, bool&, DialogEnv& env) {
    if (!app.update_available) return;
    const ThemePalette& p = palette(app);
    auto repaint = [&] {
        if (env.panels && env.panels->gui) env.panels->gui->request_repaint(Millis(100));
    };
    space(8);
    // The note belongs to the offer and gives way as soon as the job reports progress.
    if (app.update_note && !app.update_progress) {
        label(*app.update_note, 11.5f, p[P::warning_text], 400);
        space(8);
    }
    label(fill_placeholders(texts.update_offer, {{"", *app.update_available}}), 12, p[P::text], 400);
    space(12);
    if (!app.update_progress) {
        // Between the click and the first message the receiver exists but no progress does: the
        // button then reads 0 percent and is disabled. `busy` is read before the click is handled,
        // so the change shows from the next frame.
        const bool busy = app.update_progress_rx.has_value();
        const std::string first =
            busy ? fill_placeholders(texts.downloading_percent, {{"", "0"}}) : shown(texts.update_now);
        if (primary_button(first.c_str(), 160, !busy).clicked) start_update(app, env.update_starter);
        ImGui::SameLine(0, 8);
        // This also drops the receiver, so closing while the job is starting gives up listening to
        // it.
        if (primary_button(shown(texts.close).c_str(), 100).clicked) close_update_dialog(app);
        if (busy) repaint();
        return;
    }
    if (const auto* d = std::get_if<updater::UpdateDownloading>(&*app.update_progress)) {
        // The percentage is cut to a whole number: a fraction of 0.427 shows 42. NaN and negative
        // fractions show 0.
        label(fill_placeholders(texts.downloading_percent, {{"", std::to_string(update_percent(d->fraction))}}),
              11.5f, p[P::muted_text]);
        // The host is named only when the download comes from the fallback source.
        if (d->source == updater::UpdateSource::Fallback) {
            const std::string host = fallback_host(vlm::ServiceEndpoints::built_in().update_fallback);
            label("(" + host + ")", 10.5f, p[P::muted_text]);
        }
        space(4);
        // The empty overlay keeps ImGui from writing its own percentage on the bar, as it does for
        // a null one; the figure already stands above.
        bar(d->fraction, 380, "", p);
        repaint();
    } else if (std::holds_alternative<updater::UpdateApplying>(*app.update_progress)) {
        label(texts.installing, 11.5f, p[P::muted_text]);
        space(4);
        // This stage shows no fraction of its own, so the bar is simply full.
        bar(1.0f, 380, "", p);
        repaint();
    } else if (std::holds_alternative<updater::UpdateDone>(*app.update_progress)) {
        label(texts.restarting, 11.5f, p[P::progress_fill]);
        repaint();
    } else if (const auto* e = std::get_if<updater::UpdateError>(&*app.update_progress)) {
        // The error stays until it is closed. No repaint is asked for, as nothing on this page
        // changes by itself.
        label(fill_placeholders(texts.error_with_message, {{"", e->text}}), 11.5f, p[P::warning_text], 400);
        space(8);
        if (primary_button(shown(texts.close).c_str(), 100).clicked) {
            app.update_available.reset();
            app.update_progress.reset();
        }
    }
}

// ---- Side-art chooser.

void side_art_body(DesktopApp& app, const UiTexts& texts, bool&, PanelEnv& env) {
    if (!app.side_art_picker) return;
    const ThemePalette& p = palette(app);
    // 0 stands for the left side; other values are treated as the right one.
    const bool left = *app.side_art_picker == 0;
    const auto entries = side_art_entries(app.media_config);
    const std::string current = side_art_folder(app, left);
    // On the first frame the highlight starts on the current folder, or on row 0 for the left and
    // row 1 for the right when none matches. After that the stored position is used, so the keys
    // move on from it.
    std::size_t highlight = app.side_art_highlight.value_or(side_art_start_highlight(entries, current, left));
    FrameInput none;
    // Keys are read before the rows are drawn, so a moved highlight shows in the same frame. They
    // are taken out of the frame's input, and code that reads it later does not see them. Without
    // an input, the empty one yields no key.
    SideArtKeys result = side_art_keys(env.input ? *env.input : none, entries, highlight);
    space(8);
    label(texts.image_folder_to_display, 12, p[P::text]);
    space(8);
    // Half of each colour, halved before adding: 255 and 255 give 127 + 127 = 254, so the sum fits
    // a byte.
    const Rgba blend{static_cast<std::uint8_t>(p[P::field_fill].r / 2 + p[P::active_fill].r / 2),
                     static_cast<std::uint8_t>(p[P::field_fill].g / 2 + p[P::active_fill].g / 2),
                     static_cast<std::uint8_t>(p[P::field_fill].b / 2 + p[P::active_fill].b / 2), 255};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Selected is the folder in force, lit is the row the keys or the pointer are on. With no
        // folder configured, Artwork1 counts as selected on the left and Artwork2 on the right.
        const bool selected = side_art_selected(entries[i].folder, current, left);
        const bool lit = i == highlight;
        const Rgba text = selected ? Rgba{255, 255, 255, 255} : lit ? p[P::text] : p[P::muted_text];
        const Rgba fill = selected ? p[P::active_fill] : lit ? blend : p[P::field_fill];
        const ImVec2 a = ImGui::GetCursorScreenPos();
        const ImVec2 z(a.x + 256, a.y + 12 + ImGui::GetFontSize());
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(a, z, to_imgui(fill), 4);
        if (lit && !selected) list->AddRect(a, z, to_imgui(p[P::active_fill]), 4, 0, 1.5f);
        paint_text(list, ImVec2(a.x + 8, (a.y + z.y) / 2), TextAnchor::left, 12,
                   shown(entries[i].label).c_str(), text);
        // The number shown must match `side_art_keys`, where Ctrl with 1 to 5 picks the entry one
        // position lower in the vector.
        paint_text(list, ImVec2(z.x - 8, (a.y + z.y) / 2), TextAnchor::right, 11,
                   fmt::format("Ctrl+{}", i + 1).c_str(),
                   selected ? Rgba{208, 208, 208, 160} : p[P::muted_text]);
        // The rows share the label "##row"; the pushed index gives each button an identifier of
        // its own.
        ImGui::PushID(static_cast<int>(i));
        // The row was painted through the draw list, which does not move the cursor, so the
        // invisible button covers the same rectangle. A click replaces a choice made by key in
        // this frame.
        if (ImGui::InvisibleButton("##row", ImVec2(z.x - a.x, z.y - a.y))) result.choice = entries[i].folder;
        if (ImGui::IsItemHovered()) {
            // Set after this row was painted, so its highlight shows in the next frame. While the
            // pointer rests on a row, it overrides the arrow keys.
            highlight = i;
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        ImGui::PopID();
        space(2);
    }
    app.side_art_highlight = highlight;
    space(8);
    const bool restore = primary_button(shown(texts.restore_defaults_short).c_str(), 110).clicked;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 80));
    if (primary_button(shown(texts.close).c_str(), 80).clicked) result.close = true;
    // Called last, once keys, rows and buttons have been gathered. Restore comes before a choice,
    // and a choice before closing: Enter together with Escape still applies the folder.
    apply_side_art(app, result, restore);
}

// ---- Low resolution.

void low_resolution_body(DesktopApp& app, const UiTexts& texts, bool& open) {
    const ThemePalette& p = palette(app);
    space(12);
    ImGui::Dummy(ImVec2(4, 0));
    ImGui::SameLine(0, 0);
    label(shown("\u26A0"), 28, Rgba{220, 160, 0, 255});
    ImGui::SameLine(0, 8);
    label(texts.low_resolution_message, 12.5f, p[P::text], 340);
    space(12);
    label(texts.minimum_resolution, 11.5f, p[P::muted_text]);
    space(14);
    ImGui::Separator();
    space(6);
    // Puts the 140-pixel button against the right edge: a content edge at 400 gives x = 260. It
    // never starts left of the cursor.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 140));
    if (success_button(shown(texts.continue_anyway).c_str(), 140).clicked) open = false;
    space(6);
}

// ---- About.

void link(std::string_view text, std::string_view address, float size, DialogEnv& env) {
    label(text, size, kLinkColour);
    // The hover and click tests refer to the last item drawn, so nothing may be drawn between the
    // label and them.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Without an opener the text still looks like a link, but a click does nothing. A failed
    // opening is logged and not shown in the window.
    if (ImGui::IsItemClicked() && env.opener) {
        if (auto st = env.opener->open(std::string(address)); !st)
            vlm::log::warn("vlm_desktop::ui::windows", fmt::format("[about] no se pudo abrir {}: {}", address,
                                                                  st.error().to_string()));
    }
}

void about_body(DesktopApp& app, const UiTexts& texts, bool& open, DialogEnv& env) {
    const ThemePalette& p = palette(app);
    const float width = std::max(440.0f, ImGui::GetContentRegionAvail().x);
    // Moves the cursor for the next item, so it must be called right before it and with that
    // item's width. At a width of 440, an item of 420 starts at 10 + 8 = 18.
    auto centre = [&](float w) { ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (width - w) / 2 + 8)); };
    space(12);
    ImTextureID logo = nullptr;
    // Textures come from the Dear ImGui implementation; with another GUI the cast gives null and
    // the name is written as text instead.
    if (env.panels && env.panels->gui)
        if (auto* gui = dynamic_cast<ImGuiFrameGui*>(env.panels->gui)) logo = gui->texture("about_logo");
    // The width is checked because it divides below. An image of 840 by 200 is drawn 420 wide and
    // 100 high.
    if (logo && app.about_logo_size && app.about_logo_size->first > 0) {
        const float h = 420.0f * static_cast<float>(app.about_logo_size->second) /
                        static_cast<float>(app.about_logo_size->first);
        centre(420);
        ImGui::Image(logo, ImVec2(420, h));
    } else {
        centre(text_width("Velmora", 22));
        label("Velmora", 22, p[P::text]);
    }
    space(6);
    const std::string version = fmt::format("{} {}", texts.version, kVersion);
    centre(text_width(version, 13));
    label(version, 13, p[P::muted_text]);
    space(8);
    ImGui::Separator();
    space(6);
    for (auto [text, size, colour] : {std::tuple{texts.about_tagline, 13.0f, p[P::text]},
                                      std::tuple{texts.about_based_on, 11.0f, p[P::muted_text]},
                                      std::tuple{texts.about_also_based_on, 11.0f, p[P::muted_text]}}) {
        // Sets the two smaller lines apart from the tagline with one extra gap before the first of
        // them.
        if (size == 11.0f && text == texts.about_based_on) space(4);
        centre(text_width(text, size));
        label(text, size, colour);
    }
    space(6);
    // The credits, centred as one row.
    const auto links = about_links();
    // Links stand at the odd positions and plain text at the even ones; the drawing loop relies on
    // this alternation.
    const std::string_view items[] = {texts.about_uses_tools, links[1].label, "\u00B7", links[2].label, "\u00B7",
                                      links[3].label};
    // Six items have five gaps of 4 pixels, 20 in all; the text widths are added to that.
    float total = 4 * 5;
    for (auto item : items) total += text_width(item, 10);
    centre(total);
    // Sets the horizontal gap to the 4 pixels counted in the total, otherwise the row would be off
    // centre. The vertical spacing stays as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
    label(items[0], 10, p[P::muted_text]);
    for (std::size_t i = 1; i < 6; ++i) {
        ImGui::SameLine();
        // Positions 1, 3 and 5 map to links 1, 2 and 3 through (i + 1) / 2: for 5 that is 6 / 2 =
        // 3.
        if (i % 2 == 0)
            label(items[i], 10, p[P::muted_text]);
        else
            link(items[i], links[(i + 1) / 2].address, 10, env);
    }
    ImGui::PopStyleVar();
    space(6);
    ImGui::Separator();
    space(6);
    // The program's own address, entry 0, is both the text and the target.
    centre(text_width(links[0].address, 11));
    link(links[0].address, links[0].address, 11, env);
    space(10);
    centre(90);
    if (primary_button(shown(texts.close).c_str(), 90).clicked) open = false;
    space(4);
}

}  // namespace

// The order is part of the contract: `about_body` takes entry 0 as the program's own address and
// entries 1 to 3 as the credits. The array is static, so the span stays valid after the return.
std::span<const AboutLink> about_links() {
    static constexpr AboutLink kLinks[] = {
        {"Velmora", "https://velmora.example.org"},
        {"FFmpeg", "https://ffmpeg.org"},
        {"mdbtools", "https://github.com/mdbtools/mdbtools"},
        {"SQLite", "https://sqlite.org"},
    };
    return kLinks;
}

// Pairs each window identifier with its body. Several bodies keep a reference to `env`, so it must
// outlive the returned list; its members are read at each call, and later changes to them take
// effect.
std::vector<std::pair<std::string_view, app::WindowBody>> main_window_dialog_bodies(DialogEnv& env) {
    std::vector<std::pair<std::string_view, app::WindowBody>> b;
    b.emplace_back("delete_game", delete_game_body);
    b.emplace_back("delete_system", delete_system_body);
    b.emplace_back("delete_selected_systems", delete_selected_systems_body);
    b.emplace_back("reset_settings", [&env](DesktopApp& a, const UiTexts& t, bool& open) {
        reset_settings_body(a, t, open, env);
    });
    b.emplace_back("import_status", import_status_body);
    b.emplace_back("import_scrape", [&env](DesktopApp& a, const UiTexts& t, bool& open) {
        // The body needs a reference, so an empty environment stands in when there are no panels;
        // its null GUI makes the body skip the repaint request.
        static PanelEnv none;
        scrape_progress_body(a, t, open, env.panels ? *env.panels : none);
    });
    b.emplace_back("update", [&env](DesktopApp& a, const UiTexts& t, bool& open) { update_body(a, t, open, env); });
    b.emplace_back("side_art_picker", [&env](DesktopApp& a, const UiTexts& t, bool& open) {
        // With the empty environment the chooser gets no keys, but its rows and buttons still
        // work.
        static PanelEnv none;
        side_art_body(a, t, open, env.panels ? *env.panels : none);
    });
    b.emplace_back("low_resolution", low_resolution_body);
    b.emplace_back("stop_downloads", stop_downloads_body);
    b.emplace_back("cancel_queue", cancel_queue_body);
    b.emplace_back("about", [&env](DesktopApp& a, const UiTexts& t, bool& open) { about_body(a, t, open, env); });
    // The scraper windows' bodies are moved out of the temporary list, which lives until the loop
    // ends.
    for (auto& body : scraper_window_bodies(env)) b.push_back(std::move(body));
    return b;
}

}  // namespace vlm_desktop::ui
