/*
 * Carries out the action menus of the systems list, for one system or for the selected ones. Both
 * menus are tables of rows, and a chosen row comes back here as an action that is applied to
 * indices into app.systems. List exports take two steps: a run function starts the job, and
 * finish_list_export later collects the content, asks for a file name and writes it. The HyperSpin
 * XML export instead asks for a folder and writes within the same call. The remaining
 * single-system actions first pass through leave_edited_game. Export results and failures reach
 * the user through the app's status line.
 */
#include "desktop/src/app/preview_panel/system_actions.h"

#include <cstdint>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "common/error.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "desktop/src/app/collection/audit_start.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/export_collection.h"
#include "desktop/src/app/collection/list_export_job.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::string_view kSystemActionsTarget = "vlm_desktop::ui::preview_panel";

using T = UiTexts;
using SA = SystemAction;
using MA = SelectedSystemsAction;

// Rows appear on screen in array order. The fourth value puts a separator above the row and the
// fifth marks it as the danger row; left out, both are off. Labels are pointers to members of the
// texts, so the wording is looked up when the menu is drawn.
constexpr ActionMenuRow<SA> kSystemRows[] = {
    {SA::configure, "⚙", &T::configure_system_entry},
    {SA::audit, "🔎", &T::audit_system, true},
    {SA::genres, "🎭", &T::genres, true},
    {SA::rename, "✏", &T::rename_system, true},
    {SA::export_csv, "📄", &T::export_list_csv, true},
    {SA::export_excel, "📊", &T::export_list_excel},
    {SA::export_html, "🌐", &T::export_list_html},
    {SA::export_xml, "🎮", &T::export_hyperspin_xml},
    {SA::scrape, "🔍", &T::scrape_system, true},
    {SA::delete_database, "🗑", &T::delete_database, true, true},
};

constexpr ActionMenuRow<MA> kSelectedRows[] = {
    {MA::export_csv, "📄", &T::export_list_csv},
    {MA::export_excel, "📊", &T::export_list_excel},
    {MA::export_html, "🌐", &T::export_list_html},
    {MA::export_xml, "🎮", &T::export_hyperspin_xml},
    {MA::audit, "🔎", &T::audit_selected_systems, true},
    {MA::merge, "🔗", &T::merge_systems, true},
    {MA::delete_selected, "🗑", &T::delete_selected, true, true},
};

// The three list exports differ only in these values.
struct ListExport {
    // Written without the dot: it serves as the dialog's filter pattern as it stands, and
    // finish_list_export adds the dot when it builds the default name.
    std::string_view extension;
    std::string_view filter_name;
    // Pointers to members rather than texts, because this table is built once while the texts are
    // fetched anew for each export.
    std::string_view T::*title;
    std::string_view T::*success;
};

// The format's numeric value is the index into the table, so the rows must stay in the order of
// the enum's values, and a new format needs its row here.
const ListExport& list_export(app::ListExportFormat format) {
    static const ListExport exports[] = {
        {"csv", "CSV", &T::save_csv_export, &T::csv_exported},
        {"xlsx", "Excel Workbook", &T::save_excel_export, &T::excel_exported},
        {"html", "HTML", &T::save_html_export, &T::html_exported},
    };
    return exports[static_cast<int>(format)];
}

// Status lines show just the last part of the path; the log line of a saved export carries the
// whole path.
std::string file_name_text(const std::filesystem::path& path) { return path_text(path.filename()); }

// The export is made on a worker; the frame picks up the content when it
// is ready (finish_list_export). One at a time: a second request is
// refused with a line saying so.
void export_list(app::DesktopApp& app, app::ListExportFormat format, std::span<const std::uint64_t> selection,
                 bool several) {
    // Only the busy answer is reported here. What becomes of a started job is told later by
    // finish_list_export.
    if (app::start_list_export(app, format, selection, several) == app::ListExportStart::busy)
        app.set_status(std::string(app::texts_of(app).list_export_busy));
}

// Runs from the folder dialog to the final status line in one call. The paths end differently: a
// cancelled dialog leaves the status alone, a failure sets a plain status, and a run without
// failures sets a success line.
void export_xml(app::DesktopApp& app, std::vector<std::uint64_t> selection, DialogFrame& dialogs) {
    const UiTexts& t = app::texts_of(app);
    const auto chosen = pick_with_dialog(
        dialogs, vlm::platform::DialogRequest{vlm::platform::DialogKind::Folder,
                                              std::string(t.select_destination_folder), std::nullopt, std::nullopt});
    if (chosen.empty()) return;
    const app::HyperspinExport done = app::export_hyperspin_xml(app, selection, chosen.front());
    // Logged before the failures are looked at, so the count of written files is on record for a
    // partly failed export too.
    vlm::log::info(kSystemActionsTarget, fmt::format("[export] HyperSpin XML: {} archivos en {}", done.files_written,
                                        done.folder_text));
    // The status line has room for one failure, so the first stands for the rest: with three
    // failed files, the user sees the name and reason of the first.
    if (!done.failures.empty()) {
        const auto& [file, reason] = done.failures.front();
        app.set_status(fill_placeholders(t.export_save_failed, {{"file", file}, {"err", reason}}));
        return;
    }
    app.set_success(fill_placeholders(
        t.xml_files_saved, {{"count", std::to_string(done.files_written)}, {"folder", done.folder_text}}));
}

// A template because the two menus have separate enums that share the names export_csv and
// export_excel. Whatever is neither of these becomes html, so callers must pass list exports
// alone; export_xml would come out as html.
template <class Action>
app::ListExportFormat list_export_format(Action a) {
    return a == Action::export_csv     ? app::ListExportFormat::csv
           : a == Action::export_excel ? app::ListExportFormat::xlsx
                                       : app::ListExportFormat::html;
}

}  // namespace

// The span views a constant array with static storage, so callers may keep it for as long as the
// program runs.
std::span<const ActionMenuRow<SystemAction>> system_menu_rows() { return kSystemRows; }
std::span<const ActionMenuRow<SelectedSystemsAction>> selected_systems_menu_rows() { return kSelectedRows; }

// Scraping needs an IGDB client id or a TGDB key; one of the two is enough. The menu uses this to
// grey out the row and run_system_action asks again before acting, so both follow the same rule.
bool system_action_enabled(const app::DesktopApp& app, SystemAction action) {
    if (action != SA::scrape) return true;
    return !app.config.scraper.igdb_client_id.empty() || !app.config.scraper.tgdb_api_key.empty();
}

namespace {

// The entries that open the system or change its database.
void open_or_change_system(app::DesktopApp& app, std::size_t index, SystemAction action) {
    // Checked again although run_system_action has done so: this runs as the callback of
    // leave_edited_game, and the index must fit the list as it is at that moment.
    if (index >= app.systems.size()) return;
    switch (action) {
        case SA::configure:
            app::make_system_current(app, index);
            app::open_system_config(app, index);
            break;
        case SA::audit: app::start_system_audit(app, index); break;
        case SA::genres:
            app::make_system_current(app, index);
            app::open_genres_window(app, app.frame_gui);
            break;
        case SA::rename:
            app::open_rename_system(app, index);
            app::make_system_current(app, index);
            break;
        // Scraping and deletion just record the database path as a target. A path still names the
        // same system if the list is reordered, which an index would not.
        case SA::scrape: app.scrape_target = app.systems[index].db_path.string(); break;
        case SA::delete_database: app.delete_system_target = app.systems[index].db_path.string(); break;
        default: break;
    }
}

}  // namespace

// Exports read the systems and start at once, while the other actions go through the edited-game
// guard, since they may switch the current system or change its database.
void run_system_action(app::DesktopApp& app, std::size_t index, SystemAction action, DialogFrame& dialogs) {
    // Dropped before the checks, so a stale index or a disabled action closes the menu as well.
    app.system_menu.reset();
    if (index >= app.systems.size() || !system_action_enabled(app, action)) return;
    // The export functions take a list of indices, so a single system travels as a list of one.
    const std::vector<std::uint64_t> one{index};
    switch (action) {
        case SA::export_csv:
        case SA::export_excel:
        case SA::export_html: export_list(app, list_export_format(action), one, false); break;
        case SA::export_xml: export_xml(app, one, dialogs); break;
        default:
            // An edited game is left through the one guard first.
            app::leave_edited_game(app, [index, action](app::DesktopApp& a) { open_or_change_system(a, index, action); });
            break;
    }
}

// One system has a sentence of its own; other counts, zero included, fill the {count} placeholder,
// so 3 is passed as "3".
std::string selected_systems_header(const UiTexts& texts, std::size_t count) {
    if (count == 1) return std::string(texts.one_system_selected);
    return fill_placeholders(texts.systems_selected, {{"count", std::to_string(count)}});
}

// Turns the selected paths into indices by walking the systems, so the result is ascending
// whatever order they were picked in. Paths that match no listed system drop out. With systems A,
// B, C and picks C, A, the result is 0, 2.
std::vector<std::size_t> selected_system_indices(const app::DesktopApp& app) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < app.systems.size(); ++i) {
        const std::string path = app.systems[i].db_path.string();
        for (const auto& picked : app.selected_systems)
            if (app::same_db_path(picked, path)) {
                out.push_back(i);
                // Stops at the first match, so a system picked twice under equal paths is listed
                // once.
                break;
            }
    }
    return out;
}

void run_selected_systems_action(app::DesktopApp& app, SelectedSystemsAction action, DialogFrame& dialogs) {
    app.system_multi_menu.reset();
    // Taken before the switch, because several cases empty app.selected_systems and the work needs
    // the indices.
    const std::vector<std::size_t> picked = selected_system_indices(app);
    const std::vector<std::uint64_t> selection(picked.begin(), picked.end());
    switch (action) {
        case MA::export_csv:
        case MA::export_excel:
        case MA::export_html:
            export_list(app, list_export_format(action), selection, true);
            app.selected_systems.clear();
            break;
        case MA::export_xml:
            export_xml(app, selection, dialogs);
            app.selected_systems.clear();
            break;
        case MA::audit:
            app::start_selected_systems_audit(app, picked);
            app.selected_systems.clear();
            break;
        // Merge and delete open a further step and leave the selection as it is, unlike the
        // exports and the audit, which clear it.
        case MA::merge: app::open_merge_systems(app); break;
        case MA::delete_selected: app.show_delete_all_systems = true; break;
    }
}

// Save dialog and atomic write of a finished export. A failed write keeps
// the file that was there and is named in the status line; `several`
// picks the log lines of the multi-selection menu.
void finish_list_export(app::DesktopApp& app, DialogFrame& dialogs) {
    auto done = app::take_finished_list_export(app);
    // Nothing finished is the ordinary case when this is polled, and it must return before the
    // repaint request, or the frame would keep asking for another one.
    if (!done) return;
    // This frame drew the export's line already: the next one shows the
    // answer in its place.
    if (app.frame_gui) app.frame_gui->request_repaint(Millis(0));
    const UiTexts& t = app::texts_of(app);
    const ListExport& e = list_export(done->format);
    const std::string_view tag = app::list_export_tag(done->format);
    // Generation can fail on its own, so this is settled before the dialog: the user is not asked
    // for a place to put content that does not exist.
    if (!done->content) {
        const std::string reason = done->content.error().to_string();
        vlm::log::error(kSystemActionsTarget, fmt::format("[export] Error generando {}: {}", tag, reason));
        app.set_status(fill_placeholders(t.export_generation_failed, {{"kind", std::string(tag)}, {"err", reason}}));
        return;
    }
    const std::string default_name = std::string(t.export_file_stem) + "." + std::string(e.extension);
    const auto chosen = pick_save_file_dialog(dialogs, t.*e.title, default_name,
                                              vlm::platform::FileFilter{std::string(e.filter_name),
                                                                        {std::string(e.extension)}});
    // A cancelled dialog ends the export without a file and without a message.
    if (!chosen) return;
    if (auto written = vlm::write_file_atomic(*chosen, *done->content); !written) {
        const std::string reason = written.error().to_string();
        vlm::log::error(kSystemActionsTarget, done->several ? fmt::format("[export] Error guardando {}: {}", tag, reason)
                                                            : fmt::format("[export] Error {}: {}", tag, reason));
        app.set_status(fill_placeholders(t.export_save_failed, {{"file", file_name_text(*chosen)}, {"err", reason}}));
        return;
    }
    if (!done->several) {
        vlm::log::info(kSystemActionsTarget,
                       fmt::format("[export] {} guardado en {}", tag, vlm::text::debug_quote(path_text(*chosen))));
    }
    app.set_success(fill_placeholders(t.*e.success, {{"file", file_name_text(*chosen)}}));
}

}  // namespace vlm_desktop::ui
