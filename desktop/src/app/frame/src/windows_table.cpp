// The main window's hosted windows: which are open, what a close request
// closes, and the order and placement they are drawn in.
#include <array>

#include "common/log.h"

#include "desktop/src/app/settings/control_profiles.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/app/windows/import_file_windows.h"
#include "desktop/src/app/windows/emulators_host.h"
#include "desktop/src/app/settings/controls_hosting.h"
#include "desktop/src/app/windows/image_viewer.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/windows/play_statistics.h"
#include "desktop/src/app/windows/repair_window.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/windows/emulators_body.h"
#include "desktop/src/app/settings/settings_actions.h"

namespace vlm_desktop::app {

// Tells whether something holds the main window back: an open window or question, but also work in
// progress, namely audit_running, is_importing_cached and games_write. Targets count by being set,
// not by their value, so side_art_picker holding 0 is as open as one holding 1. The list differs
// from that of any_window_open, which serves the close request, so a new window needs a decision
// for each of the two.
bool is_modal_active(const DesktopApp& a) {
    return a.show_settings || a.show_about || a.show_new_database || a.show_custom_categories ||
           a.show_statistics || a.show_add_game || a.show_audit_progress || a.audit_running || a.show_genres ||
           a.show_low_res_warning || a.show_notes || a.show_mame_import || a.delete_system_target ||
           a.delete_game_target || a.show_delete_all_systems || a.show_merge_databases || a.show_move_games ||
           a.show_delete_selected_games || a.show_multi_edit_question || a.show_clean_database ||
           a.show_mdb_import || a.show_es_import || a.show_import_databases || a.show_folder_import || a.show_repair_database || a.rl_name_target ||
           a.rename_system_target || a.show_system_config || a.scrape_target || a.show_scraper_settings ||
           unsaved_question_open(a) || a.is_importing_cached || a.genre_assign_targets || a.side_art_picker ||
           a.image_viewer_path || a.show_controls || a.show_binding_editor || a.show_combo_editor ||
           a.show_profile_picker || a.show_reset_settings || a.show_stop_downloads || a.show_cancel_queue ||
           a.update_available || a.show_emulators || a.show_rl_download || a.show_mame_download ||
           a.games_write.has_value();
}

// is_modal_active says nothing about the exit dialog, so code that must also stand still while the
// exit question shows has to ask here.
bool ui_blocked(const DesktopApp& app) { return is_modal_active(app) || app.exit_dialog_open; }

// Each condition tested here must be one that close_all_windows clears, because a window still
// open after it would stop the exit again. The emulators, repair and scrape windows are in neither
// of the two functions.
bool any_window_open(const DesktopApp& a) {
    return a.show_settings || a.show_about || a.show_new_database || a.show_notes || a.show_mame_import ||
           a.delete_system_target || a.delete_game_target || a.show_delete_all_systems || a.show_merge_databases ||
           a.show_move_games || a.show_delete_selected_games || a.show_multi_edit_question ||
           a.show_clean_database || a.show_mdb_import ||
           a.show_es_import || a.show_import_databases || a.show_folder_import || a.show_controls ||
           a.show_binding_editor || a.show_combo_editor || a.show_profile_picker || a.rename_game_target ||
           a.rl_name_target || a.show_custom_categories || a.show_statistics || a.show_system_config ||
           a.show_low_res_warning || a.rename_system_target || a.show_scraper_settings || a.show_audit_progress ||
           unsaved_question_open(a);
}

// The first two steps must stay ahead of the loop: they test flags that the loop clears, so
// running it first would skip settings_close and close_controls_window and lose what they do. The
// loop then clears both flags again, whatever those calls decided. Windows that keep more than a
// flag are reset one by one after it.
void close_all_windows(DesktopApp& a) {
    // Preferences drops its unapplied display edits as its own close does.
    if (a.show_settings) settings_close(a);
    // The Controls window stores its profile on every way out.
    if (a.show_controls) close_controls_window(a);
    // The list holds the addresses of members of a, so writing through flag changes the app
    // itself. A window that any_window_open tests through a plain flag belongs in this list.
    for (bool* flag : {&a.show_settings, &a.show_about, &a.show_statistics, &a.show_controls,
                       &a.show_binding_editor, &a.show_combo_editor, &a.show_profile_picker,
                       &a.show_custom_categories, &a.show_mame_import, &a.show_folder_import,
                       &a.show_low_res_warning, &a.show_import_databases, &a.show_es_import, &a.show_move_games,
                       &a.show_delete_selected_games, &a.show_multi_edit_question, &a.show_clean_database,
                       &a.show_notes, &a.show_new_database,
                       &a.show_add_game, &a.show_merge_databases, &a.show_delete_all_systems, &a.show_mdb_import,
                       &a.show_system_config, &a.show_audit_progress,
                       // Tested by the close request, so it closes too: left open it
                       // would cancel every confirmed exit.
                       &a.show_scraper_settings})
        *flag = false;
    a.import_window.page.reset();  // the window opens on its chooser again
    a.delete_system_target.reset();
    a.delete_game_target.reset();
    a.rename_game_target.reset();
    close_rl_name(a);
    a.rename_system_target.reset();
    // This and pending_leave go together, since either one left set would keep the unsaved
    // question waiting. The waiting step is abandoned here, not carried out.
    a.pending_select.reset();
    a.pending_leave = nullptr;
    close_clean_database(a);
    close_import_file_window(a, ImportFileKind::EmulationStation);
    close_import_file_window(a, ImportFileKind::Access);
    a.update_available.reset();
    // Not tied to show_audit_progress, which the loop has already cleared by now, so a test of
    // that flag at this point would skip the cancel.
    cancel_audit(a);
}

namespace {

using ui::ChildLayer;
using ui::HostedWindow;
using ui::SizeRule;
using T = ui::UiTexts;

// Builds an entry for a window whose open state is one bool. The lambdas capture the member
// pointer by value and no app, so the entry works on whichever DesktopApp is passed in and can
// live in a static table. close just clears the flag; windows that also hold typed text, errors or
// cached data get a fuller close in make_table. title is a member pointer too, so the words come
// from the UiTexts it is applied to.
HostedEntry flag_window(std::string_view id, bool DesktopApp::*flag, std::string_view T::*title, float w, float h,
                        SizeRule size = SizeRule::MinWidth, ChildLayer layer = ChildLayer::None) {
    HostedEntry e;
    e.window.id = id;
    e.window.box_width = w;
    e.window.box_height = h;
    e.window.size = size;
    e.window.child_layer = layer;
    e.title = title;
    e.is_open = [flag](const DesktopApp& a) { return a.*flag; };
    e.close = [flag](DesktopApp& a) { a.*flag = false; };
    return e;
}

// A question in the middle of the screen, framed like a popup: no title
// bar to drag or close it by, so only its own buttons and keys answer it.
HostedEntry framed_question(HostedEntry e) {
    // Works on its own copy of the entry and changes the window's look alone. is_open and close
    // stay those of the builder that made it, so a close still clears the same flag.
    e.window.title_bar = false;
    e.window.popup_frame = true;
    e.window.title_drag = false;
    e.window.close_button = false;
    e.window.clamped_centre = true;
    return e;
}

// The optional is both the open state and the subject of the window: setting it opens the window,
// and close drops the subject in the same step, so code that still needs the target must copy it
// first. has_value decides, not the value inside. V is deduced from the member pointer, which lets
// one builder serve targets of different types.
template <class V>
HostedEntry target_window(std::string_view id, std::optional<V> DesktopApp::*target, std::string_view T::*title,
                          float w, float h) {
    HostedEntry e;
    e.window.id = id;
    e.window.box_width = w;
    e.window.box_height = h;
    e.title = title;
    e.is_open = [target](const DesktopApp& a) { return (a.*target).has_value(); };
    e.close = [target](DesktopApp& a) { (a.*target).reset(); };
    return e;
}

// Works in two passes. The first pushes the entries in the order they are drawn; the second walks
// them by id and replaces sizes, titles and handlers. The last assignment counts: settings is
// pushed as 720 x 560 and ends as 771 x 800. An id without a branch in the second pass, such as
// delete_selected_systems, keeps its first values, here 440 x 300.
std::vector<HostedEntry> make_table() {
    using D = DesktopApp;
    std::vector<HostedEntry> t;
    t.push_back(flag_window("settings", &D::show_settings, nullptr, 720, 560));
    t.push_back(flag_window("controls", &D::show_controls, &T::controls, 760, 560));
    // Follows Controls in the table, so the editors come later in the drawing order than the
    // window whose bindings they edit. Moving them ahead of it would change which is drawn first.
    t.push_back(flag_window("binding_editor", &D::show_binding_editor, nullptr, 420, 300, SizeRule::MinWidth,
                            ChildLayer::Alpha160));
    t.push_back(flag_window("combo_editor", &D::show_combo_editor, &T::combos, 480, 360, SizeRule::MinWidth,
                            ChildLayer::Alpha160));
    t.push_back(flag_window("profile_picker", &D::show_profile_picker, &T::profile, 420, 360, SizeRule::MinWidth,
                            ChildLayer::Alpha140));
    t.push_back(flag_window("scraper_settings", &D::show_scraper_settings, nullptr, 560, 420));
    t.push_back(flag_window("about", &D::show_about, &T::about, 520, 420));
    t.push_back(flag_window("statistics", &D::show_statistics, &T::play_statistics, 640, 480));
    t.push_back(flag_window("emulators", &D::show_emulators, &T::emulators_tab, 640, 480));
    t.push_back(flag_window("stop_downloads", &D::show_stop_downloads, &T::stop_downloads, 380, 140));
    t.push_back(flag_window("cancel_queue", &D::show_cancel_queue, &T::cancel_queue, 380, 140));
    t.push_back(flag_window("genres", &D::show_genres, &T::manage_genres, 520, 420));
    t.push_back(target_window("assign_genre", &D::genre_assign_targets, &T::assign_genre, 360, 420));
    t.push_back(flag_window("notes", &D::show_notes, &T::notes, 520, 380));
    t.push_back(flag_window("rl_download", &D::show_rl_download, nullptr, 480, 220));
    t.push_back(flag_window("mame_download", &D::show_mame_download, nullptr, 480, 220));
    t.push_back(flag_window("new_database", &D::show_new_database, &T::new_database, 420, 220));
    t.push_back(flag_window("new_game", &D::show_add_game, &T::new_game, 420, 180));
    t.push_back(flag_window("custom_categories", &D::show_custom_categories, &T::manage_categories, 480, 420));
    t.push_back(flag_window("mame_import", &D::show_mame_import, nullptr, 520, 300));
    t.push_back(flag_window("repair_database", &D::show_repair_database, &T::repair_database, 520, 360));
    t.push_back(flag_window("folder_import", &D::show_folder_import, &T::menu_import_rom_folder, 560, 440));
    t.push_back(target_window("delete_system", &D::delete_system_target, &T::confirm_deletion, 420, 160));
    {
        // Open while another game or another way out of the edited game waits.
        HostedEntry e = target_window("unsaved_changes", &D::pending_select, nullptr, 420, 160);
        // Replaces the test made by target_window, which looks at pending_select alone and would
        // miss a wait held in pending_leave.
        e.is_open = [](const DesktopApp& a) { return unsaved_question_open(a); };
        // Both members are cleared because both can hold the question open. The close made by
        // target_window would reset the first and leave the second.
        e.close = [](DesktopApp& a) {
            a.pending_select.reset();
            a.pending_leave = nullptr;
        };
        t.push_back(std::move(e));
    }
    t.push_back(flag_window("delete_selected_systems", &D::show_delete_all_systems, &T::delete_selected_systems,
                            440, 300));
    t.push_back(flag_window("mdb_import", &D::show_mdb_import, nullptr, 520, 260));
    t.push_back(flag_window("es_import", &D::show_es_import, nullptr, 520, 260));
    t.push_back(flag_window("low_resolution", &D::show_low_res_warning, &T::insufficient_resolution, 460, 200));
    {
        // Every way out of it but its own buttons leaves the pages with
        // their lists emptied.
        HostedEntry e = flag_window("import_databases", &D::show_import_databases, &T::import_databases, 460, 422,
                                    SizeRule::FixedWidth);
        e.window.clamped_centre = true;
        // With no button in the title bar, Escape is what still reaches the close below from
        // outside the body, and so escape_closes is not turned off for this entry.
        e.window.close_button = false;
        // Replaces the plain flag close. Clearing the flag alone would leave the state in
        // import_window as it was, and the next opening would start from the old lists.
        e.close = [](DesktopApp& a) {
            close_import_window(a.import_window);
            a.show_import_databases = false;
        };
        t.push_back(std::move(e));
    }
    t.push_back(target_window("rename_system", &D::rename_system_target, &T::rename_system, 420, 160));
    t.push_back(target_window("rename_game", &D::rename_game_target, &T::rename_game, 420, 160));
    t.push_back(target_window("rl_name", &D::rl_name_target, &T::rl_name, 420, 160));
    t.push_back(target_window("delete_game", &D::delete_game_target, &T::delete_game, 420, 160));
    {
        // The game list's "Delete selected" question: a framed panel in the
        // middle of the screen; its body belongs to the game list.
        t.push_back(framed_question(flag_window("delete_selected_games", &D::show_delete_selected_games, nullptr,
                                                380, 152, SizeRule::FixedWidth)));
    }
    {
        // The multi-edit's question before its save, framed the same way;
        // its body belongs to the detail panel.
        t.push_back(framed_question(flag_window("multi_edit_question", &D::show_multi_edit_question, nullptr,
                                                kMultiEditQuestionWidth, 120, SizeRule::FixedWidth)));
    }
    t.push_back(flag_window("system_config", &D::show_system_config, nullptr, 560, 420));
    t.push_back(flag_window("merge_databases", &D::show_merge_databases, &T::merge_systems, 480, 360));
    t.push_back(flag_window("move_games", &D::show_move_games, &T::move_games_to_new_system, 460, 260));
    t.push_back(flag_window("clean_database", &D::show_clean_database, &T::clean_database, 480, 360));
    t.push_back(target_window("scrape", &D::scrape_target, &T::scrape_title, 560, 420));
    t.push_back(flag_window("audit_progress", &D::show_audit_progress, &T::auditing, 420, 160));
    t.push_back(target_window("side_art_picker", &D::side_art_picker, nullptr, 520, 420));
    {
        // Drawn by the frame on layers of its own, not as a window; the
        // side-art picker hides it while open.
        HostedEntry e;
        e.window.id = "image_viewer";
        // True even when no image is on view, so this entry cannot be used to ask whether the
        // viewer is showing; is_modal_active tests image_viewer_path for that. The entry is open
        // so that image_viewer_frame gets its turn in the drawing order.
        e.is_open = [](const DesktopApp& a) { return !a.side_art_picker.has_value(); };
        e.close = [](DesktopApp&) {};
        // The entry counts as open nearly all the time and its close does nothing, so Escape is
        // kept away from it and left to image_viewer_frame, which receives the frame's input.
        e.escape_closes = false;
        // Stands in for the usual window, which is why this entry has no box size, title or size
        // rule.
        e.instead_of_window = [](DesktopApp& a, ui::FrameInput& input, ui::FrameGui& gui, const T& texts) {
            image_viewer_frame(a, input, gui, texts, side_key_poll(a));
        };
        t.push_back(std::move(e));
    }
    t.push_back(flag_window("reset_settings", &D::show_reset_settings, &T::restore_configuration_title, 380, 148));
    t.push_back(target_window("update", &D::update_available, &T::update_available, 420, 180));
    {
        // The import's progress or error, and the batch that scrapes what
        // was imported (shown in its place): both close by their own state.
        // The toolkit places them by the 400 x 180 box at first and lets
        // the user move and resize them.
        auto progress_window = [](std::string_view id, float default_height,
                                  std::function<bool(const DesktopApp&)> is_open) {
            HostedEntry e;
            e.window.id = id;
            e.window.box_width = 400;
            e.window.box_height = 180;
            // The box of 400 x 180 serves the first placement, while the window itself starts at
            // 420 x default_height: 120 for the import, 160 for the scrape. The minimum of 96 x 32
            // keeps a resize from shrinking it away.
            e.window.placement = ui::Placement::DefaultOnly;
            e.window.clamped_centre = true;
            e.window.size = SizeRule::Resizable;
            e.window.default_width = 420;
            e.window.default_height = default_height;
            e.window.min_width = 96;
            e.window.min_height = 32;
            e.window.close_button = false;
            e.escape_closes = false;
            e.is_open = std::move(is_open);
            // Empty because the window mirrors the state of the work: it goes when is_open turns
            // false, and a close request must not pretend to have stopped anything.
            e.close = [](DesktopApp&) {};
            return e;
        };
        HostedEntry e = progress_window("import_status", 120, [](const DesktopApp& a) {
            // Keeps the two progress windows from being open together, since import_scrape uses
            // this same function as its is_open. It is asked before the lock is taken, so the lock
            // is not held during that call.
            if (import_scrape_phase_on(a)) return false;
            // Held until the lambda returns, so both tests below look at one and the same status.
            // import_state must be set whenever the table is walked, as it is dereferenced here.
            db::ImportLock lock(*a.import_state);
            return std::holds_alternative<db::ImportRunning>(lock.status()) ||
                   std::holds_alternative<db::ImportFailed>(lock.status());
        });
        // Takes the lock anew, so the status may have moved on since is_open looked at it. The
        // code copes with that: whatever is not a failure gets the importing title.
        e.title_text = [](const DesktopApp& a, const T& texts) {
            db::ImportLock lock(*a.import_state);
            // Points into the status that lock guards, so lock has to outlive it; the returned
            // string is a copy made before the lock is released. get_if gives null while the
            // import runs, hence importing_database. A failure with cancelled set keeps that title
            // too, and a failure without it shows import_error.
            const auto* failed = std::get_if<db::ImportFailed>(&lock.status());
            return std::string(failed && !failed->cancelled ? texts.import_error : texts.importing_database);
        };
        t.push_back(std::move(e));
        t.push_back(progress_window("import_scrape", 160, import_scrape_phase_on));
        // back() is the scrape entry pushed just before. progress_window sets no title, and the
        // import entry has title_text instead.
        t.back().title = &T::scraper_title;
    }
    // Windows that close only through their own buttons.
    for (auto& e : t)
        if (e.window.id == "low_resolution" || e.window.id == "audit_progress") e.escape_closes = false;
    // The second pass. A handler assigned here replaces the earlier one whole, so a new close has
    // to clear the flag or target itself or call something that does. Ids are compared as text and
    // one without a branch passes through silently, so a renamed id must be changed in both
    // passes, in the Escape test above and in the recentre markers below.
    for (auto& e : t) {
        HostedWindow& w = e.window;
        if (w.id == "assign_genre") {
            // Centred on every frame; Escape is the dialog's own (not on
            // the frame after it opens).
            w.box_width = 320;
            w.box_height = 190;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.title_drag = false;
            w.close_button = false;
            e.escape_closes = false;
        } else if (w.id == "notes") {
            w.placement = ui::Placement::Free;
            w.box_width = 520;
            w.box_height = 340;
            // The name is read from detail, so the plain heading is used when detail is missing or
            // no game is selected. Otherwise the heading is the prefix, a space and the name,
            // built anew on each call, so it follows the selected game.
            e.title_text = [](const DesktopApp& a, const T& texts) {
                if (!a.selected_game || !a.detail) return std::string(texts.notes);
                return std::string(texts.notes_title_prefix) + " " + a.detail->name;
            };
        } else if (w.id == "controls") {
            // 730 x 660; Escape is the window's own (not while a key is
            // awaited, keys clash or an editor is open); the title bar's
            // close stores the profile, and does nothing while keys clash.
            w.box_width = 730;
            w.box_height = 660;
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            w.wide_margin = true;
            e.escape_closes = false;
            // With escape_closes off, Escape is dealt with here, from the frame's input and the
            // keys of side_key_poll. The bool tells the caller whether the window has closed, as
            // the early_close of the scrape window shows.
            e.early_close = [](DesktopApp& a, ui::FrameInput& input) {
                return controls_early_close(a, input, side_key_poll(a));
            };
            // Serves the title bar, where a clash of keys may refuse the close. close_all_windows
            // goes through close_controls_window instead and clears the flag afterwards, so a
            // clash does not keep the window open on that path.
            e.close = controls_close_button;
        } else if (w.id == "binding_editor" || w.id == "profile_picker" || w.id == "combo_editor") {
            // Escape is theirs: the editors test it after their capture,
            // the picker in its body.
            e.escape_closes = false;
            if (w.id == "binding_editor") {
                w.box_width = 380;
                w.box_height = 300;
                w.size = SizeRule::FixedWidth;
                // pad counts from 0 and the heading from 1, so pad 0 reads Joystick 1. The clamp
                // keeps the number at 4 or below: pad 7 would also read Joystick 4.
                e.title_text = [](const DesktopApp& a, const T& texts) {
                    return fmt::format("{} \"{}\" (Joystick {})", texts.assignment_for, a.controls_window.binding_label,
                                       std::min<std::size_t>(a.controls_window.pad, 3) + 1);
                };
                e.early_close = [](DesktopApp& a, ui::FrameInput& input) {
                    return binding_editor_early_close(a, input, side_key_poll(a));
                };
                e.close = close_binding_editor;
            } else if (w.id == "profile_picker") {
                w.box_width = 320;
                w.box_height = 420;
                w.size = SizeRule::Fixed;
                e.title = &T::select_system_for_profile;
            }
            if (w.id == "combo_editor") {
                w.box_width = 560;
                w.box_height = 380;
                e.title = nullptr;
                // The clamp holds the index within 0..3, so joy_pads needs at least four entries.
                // The number after the dash comes from combos_with_key on each call, so the
                // heading follows edits made while the window is open.
                e.title_text = [](const DesktopApp& a, const T& texts) {
                    const auto& pad = a.config.joy_pads[std::min<std::size_t>(a.controls_window.pad, 3)];
                    return std::string(texts.combos) + " \u2014 " + std::to_string(ui::combos_with_key(pad));
                };
                e.early_close = [](DesktopApp& a, ui::FrameInput& input) {
                    return combo_editor_early_close(a, input, side_key_poll(a));
                };
                e.close = close_combo_editor;
            }
        } else if (w.id == "settings") {
            // 751 x 760 inside a 10-point margin; centred each time it opens.
            w.box_width = 771;
            w.box_height = 800;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.wide_margin = true;
            e.title = &T::preferences;
            e.close = [](DesktopApp& a) { settings_close(a); };
            // The marker is set while settings_memory.opening is still unset. Once it is set the
            // centring stops, since a marker on every frame would keep pulling the window back.
            e.before_draw = [](DesktopApp& a, ui::FrameGui& gui) {
                if (!a.settings_memory.opening) gui.set_recentre_marker("settings");
            };
        } else if (w.id == "system_config") {
            // Centred by 460 x 560 when it opens for a system, then by its
            // real size.
            w.box_width = 460;
            w.box_height = 560;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.wide_margin = true;
            w.settle_centre = true;
            // value_or covers the case where no name is found for the system, so the heading still
            // has words after the dash.
            e.title_text = [](const DesktopApp& a, const T& texts) {
                return std::string(texts.configure_system) + " \u2014 " +
                       system_config_name(a).value_or(std::string(texts.unknown_system));
            };
            e.close = [](DesktopApp& a) { close_system_config(a); };
            // The target is noted before the marker is set, so the next frame finds both equal and
            // leaves the window alone. Opened for one system and then pointed at another, the
            // window is centred once for each of them.
            e.before_draw = [](DesktopApp& a, ui::FrameGui& gui) {
                if (a.system_config.placed_for != a.system_config_target) {
                    a.system_config.placed_for = a.system_config_target;
                    gui.set_recentre_marker("system_config");
                }
            };
        } else if (w.id == "audit_progress") {
            w.box_width = 320;
            w.box_height = 90;
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            w.title_drag = false;
            // Reached from the title bar, as Escape is off for this window. close_all_windows
            // calls cancel_audit directly, so this log line records a cancel made in the window
            // and not one made by closing the program.
            e.close = [](DesktopApp& a) {
                cancel_audit(a);
                vlm::log::info("vlm_desktop::ui::windows", "[audit] cancelado por el usuario");
            };
        } else if (w.id == "reset_settings") {
            // Escape is taken from the frame's input and the question is
            // still drawn on that frame.
            w.size = SizeRule::MinWidth;
            w.min_width = 96;
            w.clamped_centre = true;
            w.close_button = false;
            e.escape_still_draws = true;
        } else if (w.id == "update") {
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            // With the title bar button and Escape both off, the answer has to come from the
            // window's own content, so the notice cannot be waved away by a stray key.
            w.close_button = false;
            e.escape_closes = false;
        } else if (w.id == "side_art_picker") {
            // Its keys are its own: Escape closes it through them.
            w.box_width = 260;
            w.box_height = 220;
            w.size = SizeRule::Content;
            w.clamped_centre = true;
            w.close_button = false;
            e.escape_closes = false;
            // Compares the optional with 0, so it is the left side that gives the first title. An
            // empty optional is not equal to 0, but the title is wanted while the window is open,
            // when a side is set.
            e.title_text = [](const DesktopApp& a, const T& texts) {
                return std::string(a.side_art_picker == 0 ? texts.left_side_art : texts.right_side_art);
            };
        } else if (w.id == "scrape") {
            // 460 wide, as tall as its sources, media kinds, status and buttons.
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.box_width = 460;
            w.box_height = 360;
            e.title = nullptr;
            // The name is looked up in systems on each call, by same_db_path and not by comparing
            // strings, so the match follows that function's idea of equal paths. name stays empty
            // when nothing matches. scrape_target is tested first because the loop dereferences
            // it.
            e.title_text = [](const DesktopApp& a, const T& texts) {
                std::string name;
                if (a.scrape_target)
                    for (const auto& s : a.systems)
                        if (same_db_path(s.db_path.string(), *a.scrape_target)) name = s.name;
                return ui::with_emoji_stand_ins(ui::fill_placeholders(texts.scrape_title, {{"", name}}));
            };
            // The selection goes with the target, so choices made for one system are not carried
            // into the window opened for the next.
            e.close = [](DesktopApp& a) {
                a.scrape_target.reset();
                a.scrape_selection.reset();
            };
            // A system gone from the list (a rescan) closes the window.
            e.early_close = [](DesktopApp& a, ui::FrameInput&) {
                // The first matching system ends the search and keeps the window open. Falling out
                // of the loop means that the list is empty, that nothing matches or that no target
                // is set; all three clear the same state as close and report true. The target is
                // tested ahead of the comparison, which dereferences it.
                for (const auto& system : a.systems)
                    if (a.scrape_target && same_db_path(system.db_path.string(), *a.scrape_target)) return false;
                a.scrape_target.reset();
                a.scrape_selection.reset();
                return true;
            };
        } else if (w.id == "scraper_settings") {
            e.title = &T::scraper_title;
            w.size = SizeRule::FixedWidth;
            w.box_width = 560;
            w.box_height = 520;
            w.wide_margin = true;
        } else if (w.id == "about") {
            w.clamped_centre = true;
            w.min_width = 440;
            // The height depends on the size of the logo, which is not known when the table is
            // built, so it is worked out from the app on each call. The table is handed out as
            // const, so the window changed here has to be the caller's copy, not the entry itself.
            e.shape = [](const DesktopApp& a, ui::HostedWindow& window) {
                window.box_width = 460;
                window.box_height = about_box_height(a.about_logo_size);
            };
        } else if (w.id == "statistics") {
            // As wide as its box: sized to its body it would shrink to the
            // least width, which cut the times and the last game played.
            w.box_width = 1010;
            w.box_height = 558;
            w.clamped_centre = true;
            w.min_width = 1010;
            // Centred on every opening: the opening drops the figures.
            e.before_draw = [](DesktopApp& a, ui::FrameGui& gui) {
                if (!a.stats_cache) gui.set_recentre_marker("statistics");
            };
            // Dropping the figures here makes the next opening gather them again, and it also
            // brings back the centring in before_draw.
            e.close = [](DesktopApp& a) {
                a.show_statistics = false;
                a.stats_cache.reset();
            };
        } else if (w.id == "repair_database") {
            // Escape closes it, but not while a repair runs: that one is
            // closed only by the title bar.
            w.box_width = 560;
            w.box_height = 420;
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            // Kept apart from close so that the two can differ: Escape asks running() first and
            // does nothing during a repair, while the title bar calls close_repair_window in
            // either case. Folding both into close would lose that difference.
            e.escape = [](DesktopApp& a) {
                if (!a.repair_status->running()) close_repair_window(a);
            };
            e.close = close_repair_window;
        } else if (w.id == "folder_import") {
            w.box_width = 530;
            w.box_height = 648;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
        } else if (w.id == "stop_downloads" || w.id == "cancel_queue") {
            w.box_width = w.id == "stop_downloads" ? 360 : 340;
            w.box_height = w.id == "stop_downloads" ? 160 : 140;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
        } else if (w.id == "delete_game" || w.id == "delete_system") {
            // Both questions keep the height of 160 from the first pass; the title set below takes
            // the place of delete_game's own.
            w.size = SizeRule::FixedWidth;
            w.box_width = 400;
            e.title = &T::confirm_deletion;
        } else if (w.id == "low_resolution") {
            w.size = SizeRule::FixedWidth;
            w.box_width = 420;
            w.clamped_centre = true;
            w.title_drag = false;
            // Escape was already switched off for this id before this loop, so with the button
            // gone too, neither can dismiss the warning.
            w.close_button = false;
        } else if (w.id == "genres") {
            // Escape undoes the typing, then a pending question, then closes.
            w.box_width = 340;
            w.box_height = 480;
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            e.close = close_genres_window;
            // The result is discarded because this handler has nothing to report. Escape goes back
            // one step per press, whereas close_genres_window on the title bar leaves at once.
            e.escape = [](DesktopApp& a) { (void)genres_escape(a); };
        } else if (w.id == "custom_categories") {
            w.box_width = 427;
            w.box_height = 265;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            e.close = close_categories_window;
            // Split like the genres window: Escape goes through a function of its own, so it need
            // not do the same as the title bar's close.
            e.escape = [](DesktopApp& a) { (void)categories_escape(a); };
        } else if (w.id == "mame_import") {
            w.box_width = 551;
            w.box_height = 679;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.close_button = false;
            e.title = &T::menu_import_mame;
        } else if (w.id == "es_import" || w.id == "mdb_import") {
            const bool es = w.id == "es_import";
            w.box_width = 360;  // placed as a 360 x 300 box, 480 wide
            w.box_height = 300;
            w.min_width = 480;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            w.title_drag = !es;  // the EmulationStation window stays where it was put
            e.title = es ? &T::import_emulationstation_title : &T::import_velmora_mdb_title;
            // kind is worked out while the table is built and stored in the lambda by value. es
            // and w are gone by the time close runs, so capturing them by reference would leave it
            // reading dead variables. The two windows thus share one handler body and still close
            // their own import.
            e.close = [kind = es ? ImportFileKind::EmulationStation : ImportFileKind::Access](DesktopApp& a) {
                close_import_file_window(a, kind);
            };
        } else if (w.id == "rl_name") {
            w.box_width = 460;
            w.box_height = 220;
            w.size = SizeRule::FixedWidth;
            w.clamped_centre = true;
            e.title = nullptr;
            e.title_text = rl_name_title;
            e.close = close_rl_name;
        } else if (w.id == "clean_database") {
            w.box_width = 400;
            w.box_height = 440;
            w.size = SizeRule::Fixed;
            // Placed by its box at first and then left to the user, like the progress windows. The
            // size rule is Fixed, though, so it can be moved but not resized.
            w.placement = ui::Placement::DefaultOnly;
            w.clamped_centre = true;
            e.close = close_clean_database;
        } else if (w.id == "emulators") {
            // 749 x 643 inside a 10-point margin, below its title bar; it
            // refuses to close while a download runs or waits.
            w.box_width = ui::kEmulatorsInnerWidth + 2 * ui::kEmulatorsMargin;
            // 643 plus two margins of 10 plus 26 for the title bar gives 689. A change to the
            // inner height or margin carries over by itself, but the 26 has to be kept in step by
            // hand.
            w.box_height = ui::kEmulatorsInnerHeight + 2 * ui::kEmulatorsMargin + 26;
            w.size = SizeRule::Fixed;
            w.clamped_centre = true;
            w.wide_margin = true;
            e.title = nullptr;
            e.title_text = [](const DesktopApp&, const T& texts) { return ui::emulators_window_title(texts); };
            // Runs before the window is drawn, so whatever the step changes in the app is already
            // in place for the same frame.
            e.before_draw = [](DesktopApp& a, ui::FrameGui& gui) { emulators_window_step(a, gui); };
            // The flag is not cleared here, since emulators_window_close may refuse. Clearing it
            // in this handler would hide the window while a download is still running or waiting.
            e.close = [](DesktopApp& a) { emulators_window_close(a); };
        } else if (w.id == "new_database") {
            // 400 wide, as tall as its rows; closing drops what was typed.
            w.box_width = 400;
            w.box_height = 250;
            w.size = SizeRule::FixedWidth;
            // Typed text and the error live in the app and not in the window, so without these
            // resets the next opening would show the old name, category and message.
            e.close = [](DesktopApp& a) {
                a.show_new_database = false;
                a.new_db_name.clear();
                a.new_db_category.clear();
                a.new_db_error.reset();
                // Back to false so that the next opening can claim the keyboard focus again; left
                // true, the claim would count as already made.
                a.new_db_focus_claimed = false;
            };
        } else if (w.id == "new_game") {
            w.box_width = 380;
            w.box_height = 150;
            w.size = SizeRule::Fixed;
            // The same idea as for new_database: the name and the error outlive the window unless
            // they are cleared here. new_game_error is emptied with clear(), where new_db_error is
            // an optional and is reset.
            e.close = [](DesktopApp& a) {
                a.show_add_game = false;
                a.new_game_name.clear();
                a.new_game_error.clear();
            };
        } else if (w.id == "rename_game" || w.id == "rename_system") {
            w.box_width = 400;
            w.box_height = w.id == "rename_game" ? 240 : 180;
            w.size = SizeRule::FixedWidth;
            // Two separate handlers because each window has a target, a buffer and an error of its
            // own. Clearing the buffer stops the name typed for one item from turning up when
            // another is renamed.
            if (w.id == "rename_game")
                e.close = [](DesktopApp& a) {
                    a.rename_game_target.reset();
                    a.rename_game_buffer.clear();
                    a.rename_game_error.clear();
                };
            else
                e.close = [](DesktopApp& a) {
                    a.rename_system_target.reset();
                    a.rename_system_buffer.clear();
                    a.rename_system_error.clear();
                };
        } else if (w.id == "merge_databases" || w.id == "move_games") {
            // Fixed boxes without a close button: Close and Escape.
            const bool merge = w.id == "merge_databases";
            w.box_width = 440;
            w.box_height = merge ? 380 : 400;
            w.size = SizeRule::Fixed;
            w.close_button = false;
            if (merge) {
                e.title = &T::merge_selected_systems;
                // Clears the error along with the flag, so a failed merge does not greet the next
                // opening with its old message. The move window does the same with its own error
                // below.
                e.close = [](DesktopApp& a) {
                    a.show_merge_databases = false;
                    a.merge_error.reset();
                };
            } else {
                e.close = [](DesktopApp& a) {
                    a.show_move_games = false;
                    a.move_games_error.clear();
                };
            }
        } else if (w.id == "unsaved_changes") {
            // A framed panel in the middle of the screen until a button is used.
            w.box_width = 380;
            w.box_height = 120;
            w.size = SizeRule::FixedWidth;
            // The same four look settings as framed_question, written out because this entry
            // starts from target_window and gets its box here. Escape is off as well, unlike in
            // framed_question, so a stray key cannot throw away the step that waits on the answer.
            w.title_bar = false;
            w.popup_frame = true;
            w.title_drag = false;
            w.close_button = false;
            e.escape_closes = false;
        }
    }
    return t;
}

}  // namespace

// The table is built on the first call and then shared. Initialisation of a local static is
// guarded by the language, so two threads making the first call still build it once. The vector is
// const and lives until the program ends, so the returned span and references to its entries stay
// valid between frames. Entries hold no app state, so what changes at run time has to come from
// the DesktopApp passed to their handlers.
std::span<const HostedEntry> hosted_windows() {
    static const std::vector<HostedEntry> table = make_table();
    return table;
}

}  // namespace vlm_desktop::app
