// What the toolbar, the main menu and the small dialogs change in the
// application state.
#include <algorithm>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/windows/repair_window.h"
#include "desktop/src/app/windows/rom_folder_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/panels/collection_services.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::string_view kPanelActionsTarget = "vlm_desktop::ui::toolbar";
constexpr std::string_view kAppTarget = "vlm_desktop::app";

using app::DesktopApp;
using app::ListView;

void clear_image_caches(DesktopApp& app) { app.game_list_image_cache.clear(); }

// The cross-system rows and a load in flight are dropped.
void forget_global_rows(DesktopApp& app) {
    app.global_rows.clear();
    app.global_selected_index.reset();
}

// Clears the genre together with the link field and value. A caller that wants a genre filter must
// set genre_id after this call, as choose_genre does.
void clear_link_filter(DesktopApp& app) {
    app.filter.genre_id.reset();
    app.filter.link_field.reset();
    app.filter.link_value.reset();
}

// The way back from a cross-system view to the open system's list. The link filter is not touched
// here, since turn_global_view_on clears it when it opens such a view. The search text stays in
// force.
void show_all_games(DesktopApp& app) {
    app.list_view = ListView::All;
    app.list_category.clear();
    app.filter.favorites_only = false;
    forget_global_rows(app);
    svc::reload_game_list_in_background(app, app.search_input);
}

// The system's own filters are dropped first, then the rows are loaded from the play history or
// the global favourites. The two loaders are told apart by Recent alone, so any other view passed
// in would load the favourites.
void turn_global_view_on(DesktopApp& app, ListView view) {
    app.list_view = view;
    app.list_category.clear();
    app.filter.favorites_only = false;
    clear_link_filter(app);
    if (view == ListView::Recent)
        svc::load_play_history(app);
    else
        svc::load_global_favorites(app);
    // Index 0 exists only when the load has left rows; an empty view selects nothing.
    if (!app.global_rows.empty()) svc::global_view_select(app, 0);
}

// Serves both directions of the toggle: quick_view_now sets list_view and favorites_only
// beforehand, and the reload picks them up.
void reload_system_favorites(DesktopApp& app) {
    forget_global_rows(app);
    clear_link_filter(app);
    // The favourites view opens on its first game once its rows are in.
    svc::reload_game_list_then(app, [](DesktopApp& app) {
        // The check is made when the rows arrive, not when the reload starts. By then the user may
        // have moved to another list, and after switching the favourites off the view is All, so
        // the selection is left alone. id(0) also needs a list that is not empty.
        if (app.list_view != ListView::Favorites || app.game_list.empty()) return;
        app::select_game(app, app.game_list.id(0));
        app.game_list_top_row = 0;
    });
}

}  // namespace

// ---- Lists.

void choose_all_games(DesktopApp& app) {
    // Another list: an edited game is left through the one guard first.
    if (app::editor_open(app)) {
        // The function hands itself over as the continuation and returns, so the list and its
        // filters stay as they are while the edit is unresolved. The second entry passes the check
        // once the editor is closed.
        app::leave_edited_game(app, [](DesktopApp& a) { choose_all_games(a); });
        return;
    }
    app.list_view = ListView::All;
    app.list_category.clear();
    clear_link_filter(app);
    app.filter.favorites_only = false;
    svc::reload_game_list_in_background(app, app.search_input);
}

void choose_genre(DesktopApp& app, const db::GenreEntry& genre) {
    if (app::editor_open(app)) {
        // The genre is captured by value: the continuation may run after the caller's reference
        // has gone, for instance when the genre list was reloaded in between.
        app::leave_edited_game(app, [genre](DesktopApp& a) { choose_genre(a, genre); });
        return;
    }
    app.list_view = ListView::Category;
    app.list_category = genre.display_name;
    // Must come before genre_id is set, because it resets that field too; the other way round the
    // category would list games of every genre.
    clear_link_filter(app);
    app.filter.genre_id = genre.id;
    app.filter.favorites_only = false;
    svc::reload_game_list_in_background(app, app.search_input);
}

void choose_name_mode(DesktopApp& app, bool rom_names) {
    // Choosing the mode already in use does not mark the configuration as changed.
    if (app.config.show_rl_names == rom_names) return;
    app.config.show_rl_names = rom_names;
    app.config_dirty = true;
    vlm::log::debug(kPanelActionsTarget, fmt::format("[name_mode] show_rl_names = {}", rom_names));
}

void choose_sort(DesktopApp& app, bool by_year) {
    app.filter.sort_by_year = by_year;
    // The order changes under the list, so the old scroll position would show unrelated games.
    app.game_list_top_row = 0;
    svc::reload_game_list_in_background(app, app.search_input);
}

void choose_media_view(DesktopApp& app, app::MediaView view) {
    // The new view is set before save_view_state, so that the state saved is the new one. The
    // cached images are dropped as they belong to the previous view.
    app.media_view = view;
    clear_image_caches(app);
    svc::save_view_state(app);
}

void set_artwork_cols(DesktopApp& app, unsigned cols) {
    app.artwork_cols = cols;
    // A row holds other games once the column count changes: row 10 starts at game 40 with 4
    // columns, but at game 60 with 6. The list therefore goes back to its top.
    app.game_list_top_row = 0;
    clear_image_caches(app);
}

// Counts what the current view holds: the cross-system rows for Recent and GlobalFavorites, the
// loaded list otherwise. Without an open database the total is 0.
std::string toolbar_title(DesktopApp& app, const UiTexts& texts) {
    const bool global = app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites;
    const std::size_t shown = global ? app.global_rows.size() : app.game_list.size();
    // The open system's games as the list loads and the changes keep them:
    // counting a million games again would cost each frame 15 ms or more.
    const std::size_t total = app.db ? static_cast<std::size_t>(app.list_total_games) : 0;
    // A view, not a copy: it points into texts or app.list_category and is used before either can
    // change. A new ListView needs its own case, or the title gets an empty leading part.
    std::string_view leading;
    switch (app.list_view) {
        case ListView::All: leading = texts.all_games; break;
        case ListView::Favorites: leading = texts.system_favorites; break;
        case ListView::Category: leading = app.list_category; break;
        case ListView::Recent: leading = texts.recent; break;
        case ListView::GlobalFavorites: leading = texts.global_favorites; break;
    }
    return view_title(leading, global, shown, total, texts);
}

// List is added by hand and is offered even when no medium is enabled.
std::vector<std::pair<app::MediaView, std::string>> media_view_entries(const app::SystemMediaConfig& config,
                                                                       std::string_view list_text) {
    std::vector<std::pair<app::MediaView, std::string>> entries{{app::MediaView::List, std::string(list_text)}};
    // The name at index i belongs to the enumerator with value i + 1, so the order of names has to
    // follow MediaView, and enabled needs an entry for each name. A disabled medium leaves a gap
    // instead of shifting the others: with the first and third of three enabled, the entries are
    // List, 1 and 3.
    for (std::size_t i = 0; i < config.names.size(); ++i)
        if (config.enabled[i]) entries.emplace_back(static_cast<app::MediaView>(i + 1), config.names[i]);
    return entries;
}

// ---- Quick views.

bool quick_view_selected(const DesktopApp& app, QuickView view) {
    switch (view) {
        case QuickView::Recent: return app.list_view == ListView::Recent;
        case QuickView::SystemFavorites: return app.list_view == ListView::Favorites;
        case QuickView::GlobalFavorites: return app.list_view == ListView::GlobalFavorites;
    }
    return false;
}

namespace {

void quick_view_now(DesktopApp& app, QuickView view) {
    // Read before list_view is changed below, as it decides the direction of the toggle. A second
    // press on Favorites finds it true, sets the view to All and turns favorites_only off.
    const bool on = quick_view_selected(app, view);
    switch (view) {
        case QuickView::Recent:
        case QuickView::GlobalFavorites:
            if (on)
                show_all_games(app);
            else
                turn_global_view_on(app, view == QuickView::Recent ? ListView::Recent : ListView::GlobalFavorites);
            break;
        case QuickView::SystemFavorites:
            app.list_view = on ? ListView::All : ListView::Favorites;
            app.list_category.clear();
            app.filter.favorites_only = !on;
            reload_system_favorites(app);
            break;
    }
}

}  // namespace

// The toggle is worked out inside the continuation, so it goes by the view in force once the edit
// is settled, not the one at the time of the click.
void activate_quick_view(DesktopApp& app, QuickView view) {
    app::leave_edited_game(app, [view](DesktopApp& a) { quick_view_now(a, view); });
}

// Each toggle also moves the focus region to its own control, and all three mark the configuration
// as changed.
void flip_side_art(DesktopApp& app, SideArtToggle toggle) {
    switch (toggle) {
        case SideArtToggle::Right:
            app.config.side_art_right = !app.config.side_art_right;
            app.focus_region = kFocusSideArtRight;
            break;
        case SideArtToggle::Swap:
            app.config.side_art_swapped = !app.config.side_art_swapped;
            app.focus_region = kFocusSwap;
            break;
        case SideArtToggle::Left:
            app.config.side_art_left = !app.config.side_art_left;
            app.focus_region = kFocusSideArtLeft;
            break;
    }
    app.config_dirty = true;
}

// ---- Main menu.

bool import_running(const DesktopApp& app) {
    // The lock is held while the status is read and released on return, so the answer may be out
    // of date a moment later. import_state must not be null.
    db::ImportLock lock(*app.import_state);
    return std::holds_alternative<db::ImportRunning>(lock.status());
}

namespace {

void menu_action_now(DesktopApp& app, MenuAction action, FrameGui* gui) {
    // gui may be null, in which case no window is marked for recentring and the action still runs.
    auto marker = [gui](std::string_view id) {
        if (gui) gui->set_recentre_marker(id);
    };
    switch (action) {
        case MenuAction::NewDatabase:
            marker("new_database");
            app::open_new_database(app);
            vlm::log::debug(kPanelActionsTarget, "[new_db] ventana abierta desde toolbar, flag de foco reseteada");
            break;
        case MenuAction::ManageCategories:
            app::open_categories_window(app, gui);
            break;
        case MenuAction::ImportDatabases:
            marker("import_databases");
            app.show_import_databases = true;
            if (gui) gui->request_repaint(Millis(0));
            break;
        case MenuAction::ImportMame:
            app::open_mame_import(app, gui);
            break;
        case MenuAction::ImportRomFolder:
            marker("folder_import");
            // An empty form on every opening, as Ctrl+R opens it.
            for (auto& extension : app.rom_extensions) extension.second = false;
            app::reset_rom_folder_window(app);
            app.show_folder_import = true;
            break;
        case MenuAction::RepairDatabase:
            marker("repair_database");
            app::open_repair_window(app, std::chrono::steady_clock::now());
            break;
        case MenuAction::Scraper:
            marker("scraper_settings");
            app.show_scraper_settings = true;
            break;
        case MenuAction::DownloadCenter:
            marker("emulators");
            ui::open_emulators_window(app.emulators_window, app.show_emulators);
            break;
        case MenuAction::Statistics:
            marker("statistics");
            app::open_play_statistics(app);
            break;
        case MenuAction::Preferences: {
            std::optional<std::filesystem::path> exe_folder;
            // An empty program folder is passed on as "none" rather than as an empty path.
            if (!app.program_dir.empty()) exe_folder = app.program_dir;
            // A relative media path is resolved before the settings window opens, so the window
            // shows the resolved folder. The value is replaced in the configuration itself, and
            // config_dirty is not set here.
            if (!std::filesystem::path(app.config.media_path).is_absolute())
                app.config.media_path = config::exe_dir(app.config.media_path, exe_folder).string();
            app.show_settings = true;
            vlm::log::debug(kPanelActionsTarget, "[settings] abriendo desde toolbar — marcando force_center");
            marker("settings");
            break;
        }
        case MenuAction::Controls:
            marker("controls");
            app::open_controls_window(app);
            break;
        case MenuAction::About:
            marker("about");
            app.show_about = true;
            break;
    }
}

}  // namespace

// Sorts the actions into those that must wait for an edited game to be left and those that may run
// beside it. The waiting continuation keeps gui as a plain pointer, so gui has to live until the
// question is answered.
void run_menu_action(DesktopApp& app, MenuAction action, FrameGui* gui) {
    switch (action) {
        case MenuAction::NewDatabase:
        case MenuAction::ManageCategories:
        case MenuAction::ImportDatabases:
        case MenuAction::ImportMame:
        case MenuAction::ImportRomFolder:
        case MenuAction::RepairDatabase:
        case MenuAction::Scraper:
            // These windows make or change databases, reload the list or
            // open another system: an edited game is left through the one
            // guard first.
            app::leave_edited_game(app, [action, gui](DesktopApp& a) { menu_action_now(a, action, gui); });
            break;
        // The download centre, statistics, preferences, controls and about windows open at once
        // and leave the edit open. A new action lands here too, so one that changes databases or
        // the list must be added to the cases above.
        default: menu_action_now(app, action, gui); break;
    }
}

// ---- Assign genre.

void apply_genre_dialog(DesktopApp& app, bool remove, bool finish, const UiTexts& texts) {
    // All the targets take the genre in one transaction, or none does; on
    // the games-write worker, the list reloaded once they are written.
    auto write_all = [&](const std::vector<std::int64_t>& games, std::optional<std::int64_t> genre) {
        (void)app::assign_genre(app, games, genre, texts);
    };
    // Removing comes first and takes the targets, so if both flags were set in one call, the
    // finish branch would find none and write nothing more.
    if (remove && app.genre_assign_targets) {
        // The targets are moved out and the optional is reset before the write starts. A
        // moved-from vector would still count as present and keep the panels locked.
        const auto games = std::move(*app.genre_assign_targets);
        app.genre_assign_targets.reset();
        write_all(games, std::nullopt);
        app.genre_assign_choice.reset();
    }
    if (finish) {
        if (app.genre_assign_choice && app.genre_assign_targets) {
            const auto games = std::move(*app.genre_assign_targets);
            app.genre_assign_targets.reset();
            write_all(games, app.genre_assign_choice);
        } else {
            app.genre_assign_targets.reset();
        }
        app.genre_assign_choice.reset();
        app.genre_assign_current.reset();
    }
}

// ---- Notes.

bool save_note(DesktopApp& app, const UiTexts& texts) {
    // With no database or no selected game there is nothing to save, and true tells the caller
    // that nothing failed.
    if (!app.db || !app.selected_game) return true;
    if (refuse_when_read_only(app)) return false;  // the note stays unsaved, so nothing is lost
    if (app::games_write_running(app)) return false;  // a write on its way: the note stays unsaved
    // On the games-write worker: a database another program holds makes it
    // wait, not the window; the note stays unsaved until it is written.
    const std::int64_t id = *app.selected_game;
    // The write and its completion each keep a copy of the text and the id, since the user may go
    // on typing or select another game while the worker runs.
    std::string note = app.notes_buffer;
    const bool started = app::start_one_game_write(
        app, app.current_db_path, id, [id, note](db::SystemDb& db) { return db::update_memo_text(db, id, note); },
        [id, note](DesktopApp& app, app::GamesWriteOutcome& out) {
            // Looked up again on completion: the texts reference passed to save_note is not
            // captured, as it may no longer be valid by then.
            const UiTexts& texts = app::texts_of(app);
            // A write that ran without an error but changed no game is a failure too; its reason
            // is then empty.
            if (out.stopped_by || out.written.empty()) {
                if (out.stopped && !out.stopped_by) return;  // the program is ending
                const std::string reason = out.stopped_by ? out.stopped_by->to_string() : std::string();
                vlm::log::error(kAppTarget, fmt::format("Error guardando nota: {}", reason));
                // A database held by another program gets its own message; other failures show the
                // reason inside the text.
                app.set_status(out.held_by_other ? std::string(texts.database_held_not_saved)
                                                 : fill_placeholders(texts.note_save_failed, {{"error", reason}}));
                return;  // the note stays unsaved, so nothing is lost
            }
            // Unless more was typed meanwhile.
            if (app.selected_game == id && app.notes_buffer == note) app.notes_dirty = false;
        });
    // Covers a write that could not be started; errors during the write are handled in the
    // completion above. The true returned below means that the write is under way, not that it is
    // finished.
    if (!started) {
        app.set_status(fill_placeholders(texts.note_save_failed, {{"error", texts.error_saving_game}}));
        return false;
    }
    return true;
}

// Goes through the dirty flag like typing does, so the empty note is written by the next save.
void clear_note(DesktopApp& app) {
    app.notes_buffer.clear();
    app.notes_dirty = true;
}

// ---- Unsaved changes.

void resolve_unsaved_changes(DesktopApp& app, UnsavedChoice choice, const UiTexts& texts) {
    // An answer that arrives when no question is open is ignored and takes nothing that is
    // pending.
    if (!app::unsaved_question_open(app)) return;
    // Whatever waits is taken now: a failed save below stays on the game
    // with its edit, and the user tries again from there.
    const std::optional<std::int64_t> target = std::exchange(app.pending_select, std::nullopt);
    // Cancel drops both pending steps: the game stays open with its edit, and a later attempt to
    // leave starts afresh.
    std::function<void(DesktopApp&)> leave = std::exchange(app.pending_leave, nullptr);
    if (choice == UnsavedChoice::Cancel) return;
    if (choice == UnsavedChoice::SaveAndSwitch && !app.multi_edit_mode) {
        // The switch waits for the game to be written: a save that fails
        // (another program holding the database) stays on the game with
        // its edit.
        auto saved = svc::save_game_edits(app, [target, leave](DesktopApp& app) {
            // The editor is left before the next game is selected, so the selection does not meet
            // the old edit. Then comes whatever action was waiting, such as a change of list. The
            // last lines of this function keep the same order.
            app::leave_editor(app);
            if (target) app::select_game_inner(app, *target);
            if (leave) leave(app);
        });
        if (!saved)
            app.set_status(fill_placeholders(texts.save_failed_kept, {{"error", saved.error().to_string()}}));
        return;
    }
    if (choice == UnsavedChoice::SaveAndSwitch) {
        // The result of a multi-edit save is checked right here, without a continuation. On
        // success it goes on to the steps that Discard takes directly, without any save.
        auto saved = svc::save_multi_edit(app);
        if (!saved) {
            // Stay on the game with its changes: nothing the user typed is lost.
            app.set_status(fill_placeholders(texts.save_failed_kept, {{"error", saved.error().to_string()}}));
            return;
        }
    }
    app::leave_editor(app);
    if (target) app::select_game_inner(app, *target);
    if (leave) leave(app);
}

}  // namespace vlm_desktop::ui
