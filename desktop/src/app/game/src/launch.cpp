/*
 * Launches the selected game through RocketLauncher, records each play, and saves the edits made
 * to one game. launch_game works out which list the selection comes from, reads the game, and
 * starts the process; only after a successful start does it take down the preview and side
 * displays, write the history and note what is running. A play reaches three places: the game's
 * own system database, a queued write on the state database, and the recent list in memory.
 * save_game_edits hands its write to a worker and finishes in a callback that brings the detail,
 * lists and favourites in line. DesktopApp holds the shared state.
 */
#include "desktop/src/app/game/launch.h"

#include <ctime>

#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/rocketlauncher.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLaunchTarget = "vlm_desktop::app";
// An error text starting with this prefix is shown as the translated "not found" message followed
// by whatever comes after the colon; other errors are shown as they are.
constexpr std::string_view kNotFound = "RL_NOT_FOUND:";
// Limits the recent list in memory only; the play_history table is pruned separately, to 500 rows.
constexpr std::size_t kRecentPlays = 50;

// Callees receive an absent value rather than an empty path when the program folder is not known.
std::optional<fs::path> known_folder(const fs::path& folder) {
    if (folder.empty()) return std::nullopt;
    return folder;
}

// A game of another system's database, read through a connection of its
// own; the database must exist.
std::optional<db::GameDetail> read_game(const fs::path& db_path, std::int64_t game_id) {
    const std::string text = db_path.string();
    // The database is opened by text, so a path that is not valid UTF-8 is given up here.
    if (!vlm::utf8::valid(text)) return std::nullopt;
    auto opened = db::open_existing_system_db(text);
    if (!opened) return std::nullopt;
    auto read = db::get_game_detail(*opened, game_id);
    // A failed read and an id with no game both end as none; the caller cannot tell them apart.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

// What a launch starts: the game, its system and, for a cross-system
// entry, its database.
struct LaunchChoice {
    db::GameDetail game;
    std::string system;
    std::optional<fs::path> entry_db;  // none: the current system's game
};

// Which list holds the selection. GlobalView serves both Recent and GlobalFavorites, since both
// take their rows from global_rows.
enum class Source { System, GlobalSearch, GlobalView };

// Precondition: launch_game has already checked that the selected index exists and is in range,
// because it is dereferenced here unchecked. With no detail open in the System case the result is
// none without a message; a game that cannot be read sets the status line.
std::optional<LaunchChoice> choose_game(DesktopApp& app, Source source) {
    const ui::UiTexts& texts = texts_of(app);
    if (source == Source::System) {
        if (!app.detail) return std::nullopt;
        return LaunchChoice{*app.detail, current_system_name(app), std::nullopt};
    }
    const bool view = source == Source::GlobalView;
    const FavoriteEntry entry =
        view ? app.global_rows[*app.global_selected_index] : app.cross_system_results[*app.cross_system_selected];
    const fs::path path = entry.db_path ? *entry.db_path : fs::path();
    // Tested before the cache is consulted, because a cached record would skip read_game and with
    // it that function's own UTF-8 test.
    if (view && !vlm::utf8::valid(path.string())) {
        app.set_status(std::string(texts.error_reading_game));
        return std::nullopt;
    }
    // The cached record serves only the entry it was read for.
    std::optional<db::GameDetail> cached;
    if (app.global_detail && app.global_detail->id == entry.game_id) cached = app.global_detail;
    auto game = open_db_or_keep(cached, path, entry.game_id);
    if (!game) {
        app.set_status(std::string(texts.error_reading_game));
        return std::nullopt;
    }
    // The path is set for both cross-system sources, and launch_game relies on that: a filled
    // entry_db is what sends the play to the entry's database instead of the open one.
    return LaunchChoice{std::move(*game), entry.system_name, path};
}

// What the running game needs no longer: the preview's video, and the
// backglass and marquee unless the system keeps them.
void step_aside_for_the_game(DesktopApp& app) {
    stop_preview_player(app);
    if (!app.b2s_keep) {
        app.backglass_native_pending.reset();
        // Only a native image is cleared here; another kind of image belongs to the marquee and is
        // dealt with below. This must run first, since the marquee block reads backglass_is_native
        // to decide whether the image is its own to remove.
        if (app.backglass_is_native) app.backglass_has_image = app.backglass_is_native = false;
        vlm::log::info(kLaunchTarget, "[launch] b2s_keep=false — directb2s destruido");
    }
    if (!app.marquee_keep) {
        // The field is emptied before the process is killed, so the app no longer holds a child
        // that is going away.
        if (auto child = std::exchange(app.backglass_child, std::nullopt)) {
            child->kill();
            (void)child->try_wait();
        }
        app.backglass_player.reset();
        app.backglass_has_video_frame = false;
        app.backglass_fallback_pending.reset();
        // A native backglass kept by b2s_keep survives here: its flag is still set, so the image
        // stays although the marquee goes.
        if (!app.backglass_is_native) app.backglass_has_image = false;
        vlm::log::info(kLaunchTarget, "[launch] marquee_keep=false — marquee destruido");
    }
    // The display stays on while either of the two is kept.
    if (!app.b2s_keep && !app.marquee_keep) app.show_backglass = false;
}

}  // namespace

// A present but empty first value still wins, so a caller that wants blanks ignored must turn them
// into none beforehand, as launch_game does with rl_name.
std::optional<std::string> launch_arg_or_default(const std::optional<std::string>& first,
                                                 const std::optional<std::string>& second) {
    return first ? first : second;
}

// The cached record is returned without comparing its id with game_id, so the caller must pass
// only a record that matches; choose_game filters it first.
std::optional<db::GameDetail> open_db_or_keep(const std::optional<db::GameDetail>& cached, const fs::path& db_path,
                                              std::int64_t game_id) {
    if (cached) return cached;
    return read_game(db_path, game_id);
}

// Each early return comes before step_aside_for_the_game and game_running, so a refused or failed
// launch leaves the preview, the side displays and any earlier process as they were. Only the
// status text may have changed.
void launch_game(DesktopApp& app) {
    // Both guards wait for keys to be released, so that a key still held from start-up or from the
    // intro does not start a game.
    if (!app.startup_key_guard_done) {
        vlm::log::info(kLaunchTarget, "[launch] BLOQUEADO — teclas de inicio aún no liberadas");
        return;
    }
    if (!app.post_intro_keys_cleared) {
        vlm::log::info(kLaunchTarget, "[launch] BLOQUEADO — teclas post-intro aún no liberadas");
        return;
    }
    vlm::log::info(kLaunchTarget, "[launch] guard OK — procediendo al lanzamiento");
    app.status_message.clear();
    const fs::path rl_exe = config::exe_dir(app.config.rl_path, known_folder(app.program_dir));

    Source source = Source::System;
    // The global views are tested before the search, so they decide the source even while
    // global_search_mode is on. A search text made only of blanks leaves the source at System.
    if (app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites) {
        source = Source::GlobalView;
        if (!app.global_selected_index) {
            vlm::log::warn(kLaunchTarget, "[launch] GlobalFavorites/Recent — nada seleccionado en global_view_results");
            return;
        }
        if (*app.global_selected_index >= app.global_rows.size()) {
            vlm::log::warn(kLaunchTarget, fmt::format("[launch] GlobalFavorites/Recent — índice {} fuera de rango (len={})",
                                                *app.global_selected_index, app.global_rows.size()));
            return;
        }
    } else if (app.global_search_mode && !db::trim(app.search_input).empty()) {
        source = Source::GlobalSearch;
        if (!app.cross_system_selected || *app.cross_system_selected >= app.cross_system_results.size()) return;
    }

    auto choice = choose_game(app, source);
    if (!choice) return;
    const ui::UiTexts& texts = texts_of(app);
    // Refers into choice, not into app.detail, because app.detail and app.global_detail are
    // replaced further down while game.id and game.filename are still needed.
    const db::GameDetail& game = choice->game;
    // A filename is required even when the game has a RocketLauncher name of its own.
    if (!game.filename) {
        app.set_status(fmt::format("'{}' {}", game.name, texts.has_no_rom_file));
        return;
    }
    // A blank rl_name counts as none. With rl_name "  " and filename "sonic" the rom is "sonic";
    // with rl_name "Sonic 2" it is "Sonic 2". The filename is known to be present here, so the
    // fallback to the game's name is not reached.
    std::optional<std::string> rl_name;
    if (game.rl_name && !db::trim(*game.rl_name).empty()) rl_name = game.rl_name;
    const std::string rom = launch_arg_or_default(rl_name, game.filename).value_or(game.name);
    switch (source) {
        case Source::System:
            vlm::log::info(kLaunchTarget, fmt::format("Lanzando: sistema='{}' rom='{}' rl='{}'", choice->system, rom,
                                                rl_exe.string()));
            break;
        case Source::GlobalSearch:
            vlm::log::info(kLaunchTarget, fmt::format("[global] Launch: sistema='{}' rom='{}'", choice->system, rom));
            break;
        case Source::GlobalView:
            vlm::log::info(kLaunchTarget, fmt::format("[launch] GlobalFavorites/Recent: sistema='{}' rom='{}' db='{}'",
                                                choice->system, rom, choice->entry_db->string()));
            break;
    }

    auto started = launcher::start_rocketlauncher(launcher::normalize_launch_path(rl_exe), choice->system, rom);
    if (!started) {
        const std::string error = started.error().to_string();
        // For example, "RL_NOT_FOUND:D:/RL" shows the translated text followed by "D:/RL".
        if (error.starts_with(kNotFound))
            app.set_status(fmt::format("{} {}", texts.rocketlauncher_not_found, error.substr(kNotFound.size())));
        else
            app.set_status(error);
        return;
    }

    // Placed after the start has succeeded, so a failed launch does not cost the user the preview
    // or the marquee.
    step_aside_for_the_game(app);
    app.game_running = true;
    // An earlier RocketLauncher still held goes on running, no longer watched.
    if (app.launched_process) app.launched_process->detach();
    // The app owns the new process handle from here on.
    app.launched_process = std::move(*started);
    if (!choice->entry_db) {
        // The play is recorded before the game is read again, so the refreshed detail includes
        // what that write changed in the database.
        record_launched_game(app, game.id);
        if (app.db)
            if (auto fresh = db::get_game_detail(*app.db, game.id); fresh && *fresh) app.detail = std::move(**fresh);
        app.launched_db_path = app.current_db_path;
    } else {
        // The index checked at the top is still good, as nothing in between changes these lists.
        const FavoriteEntry& entry = source == Source::GlobalView ? app.global_rows[*app.global_selected_index]
                                                                   : app.cross_system_results[*app.cross_system_selected];
        record_desktop_play(app, game.id, game.name, entry.system_name, *choice->entry_db, game.filename);
        const std::string text = choice->entry_db->string();
        if (vlm::utf8::valid(text))
            if (auto opened = db::open_existing_system_db(text)) {
                auto fresh = db::get_game_detail(*opened, game.id);
                // A failed read clears the cached record instead of leaving the one from before
                // the play, so the next use reads the database again.
                app.global_detail = fresh && *fresh ? std::optional(std::move(**fresh)) : std::nullopt;
            }
        app.launched_db_path = text;
    }
    // Stamped after the history writes, so the time they take is not counted as part of the run.
    app.launch_started_at = Clock::now();
    app.launched_game_id = game.id;
}

// Meant for a game of the open system, because the system name and database path are taken from
// the current ones. The name comes from the open detail when the ids match, otherwise from the
// database; without a name no history is written at all.
void record_launched_game(DesktopApp& app, std::int64_t game_id) {
    std::string name;
    if (app.detail && app.detail->id == game_id) {
        name = app.detail->name;
    } else if (app.db) {
        if (auto read = db::get_game_detail(*app.db, game_id); read && *read) name = (*read)->name;
    }
    if (name.empty()) {
        vlm::log::warn(kLaunchTarget, fmt::format("[history] game_id={} sin nombre, entrada no registrada", game_id));
        return;
    }
    const std::optional<std::string> filename = app.detail ? app.detail->filename : std::nullopt;
    record_desktop_play(app, game_id, std::move(name), current_system_name(app), fs::path(app.current_db_path),
                        filename);
}

// Formats a moment as UTC text that sorts in time order. tm_year counts from 1900 and tm_mon from
// 0, hence the offsets: 90061 seconds after the epoch gives "1970-01-02 01:01:01". Times before
// the epoch are shown as the epoch.
std::string utc_timestamp(std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    if (seconds < 0) seconds = 0;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour, parts.tm_min, parts.tm_sec);
}

void record_desktop_play(DesktopApp& app, std::int64_t game_id, std::string game_name, std::string system_name,
                         fs::path db_path, const std::optional<std::string>& filename) {
    const std::string path_text = db_path.string();
    // The open system's play goes through the connection already held, rather than through a
    // second one to the same file.
    const bool current = same_db_path(path_text, app.current_db_path);
    if (current) {
        if (app.db) (void)db::record_play_in_system_db(*app.db, game_id, game_name);
    } else if (vlm::utf8::valid(path_text)) {
        // Another system's database: an existing one only, so that a play of
        // a deleted system never brings its file back.
        if (auto other = db::open_existing_system_db(path_text))
            (void)db::record_play_in_system_db(*other, game_id, game_name);
    }

    std::string rom_name;
    // For the open system, "roms/Sonic.zip" becomes "Sonic", and a text ending in a slash is kept
    // whole. Plays of other systems leave rom_name empty.
    if (current && filename) {
        const fs::path file(*filename);
        rom_name = file.has_filename() ? file.stem().string() : *filename;
    }

    // The queued write captures its own copies, so it may run after this function has returned and
    // moved its strings away. The prune keeps the 500 newest rows, taking the higher id when
    // played_at is equal. A path that is not valid UTF-8 skips this write but still enters the
    // recent list below.
    if (vlm::utf8::valid(path_text))
        (void)queue_state_write(app.program_dir, [=, stored = vlm::path_to_store(path_text, app.program_dir)](
                                                     db::Connection& state) {
            if (auto insert = state.prepare("INSERT INTO play_history (game_id, game_name, rom_name, system_name, "
                                            "db_path) VALUES (?1, ?2, ?3, ?4, ?5)");
                insert && insert->bind(1, game_id) && insert->bind(2, game_name) && insert->bind(3, rom_name) &&
                insert->bind(4, system_name) && insert->bind(5, stored))
                (void)insert->run();
            (void)state.exec("DELETE FROM play_history WHERE id NOT IN (SELECT id FROM play_history "
                             "ORDER BY played_at DESC, id DESC LIMIT 500)");
        });

    // The list in memory holds one entry per game and database, moved to the front on each play,
    // whereas the table gains a row every time.
    std::erase_if(app.recent_history, [&](const vlm_core::database::RecentPlayEntry& e) {
        return e.game_id == game_id && same_db_path(e.db_path, path_text);
    });
    app.recent_history.insert(app.recent_history.begin(),
                              vlm_core::database::RecentPlayEntry{game_id, std::move(game_name), std::move(rom_name),
                                                                  std::move(system_name), path_text,
                                                                  utc_timestamp(std::chrono::system_clock::now())});
    if (app.recent_history.size() > kRecentPlays) app.recent_history.resize(kRecentPlays);
}

namespace {

// The frame's side of a single game's save once its write is made: the
// game as stored, the lists and favourites under its new name, and the
// editor closed unless more was typed meanwhile.
void show_saved_game(DesktopApp& app, std::int64_t id, const db::GameEditForm& form, bool renamed,
                     const std::string& db_path, std::optional<db::GameDetail> stored) {
    if (!same_db_path(db_path, app.current_db_path)) return;  // another system is open now
    // A view into form, so it is valid only inside this call; the queued write below takes a
    // string of its own.
    const std::string_view new_name = db::trim(form.name);
    if (app.detail && app.detail->id == id && app.db) {
        // As the worker read it back inside its write; read here only when
        // it could not.
        if (!stored)
            if (auto fresh = db::get_game_detail(*app.db, id); fresh && *fresh) stored = std::move(**fresh);
        if (stored) {
            app.detail = std::move(*stored);
            app.detail->name = form.name;  // shown as typed
        }
    }
    if (app.list_view == ListView::Recent || app.list_view == ListView::GlobalFavorites ||
        (app.filter.relevance_search && !app.filter.search.empty())) {
        // Rows of other systems, or ranked by a search: renamed where they are.
        for (std::size_t k = 0; k < app.game_list.size(); ++k)
            if (app.game_list.id(k) == id) app.game_list.rename(k, form.name);
    } else {
        // The game's row as stored, at its place in the list's order (or
        // out of it when the filter no longer lists it).
        reload_game_row_then(app, id, [id, typed = form.name](DesktopApp& app) {
            // Shown as typed, as the detail is.
            if (db::trim(typed) == typed) return;
            // Looked up again by id, because the reload may have moved the row or dropped it from
            // the list.
            if (const auto at = app.game_list.find_id(id)) app.game_list.rename(*at, typed);
        });
    }
    // Both the id and the database path must match, because another system's game can have the
    // same id.
    for (auto* rows : {&app.cross_system_results, &app.global_rows})
        for (auto& entry : *rows)
            if (entry.game_id == id && entry.db_path && same_db_path(entry.db_path->string(), app.current_db_path))
                entry.game_name = form.name;

    // Favourites get the trimmed name, while the rows above show it as typed.
    if (renamed)
        (void)queue_state_write(app.program_dir, [name = std::string(new_name), id,
                                                  path = vlm::utf8::lossy(app.current_db_path)](db::Connection& state) {
            if (auto update = state.prepare("UPDATE favorites SET game_name = ?1 WHERE game_id = ?2 AND db_path = ?3");
                update && update->bind(1, name) && update->bind(2, id) && update->bind(3, path))
                (void)update->run();
        });
}

}  // namespace

// The returned status tells whether the write could be started, not whether it succeeded; its
// outcome reaches the user later on the status line. With no detail open there is nothing to save
// and no error. after_saved runs only once the game is written.
vlm::Status save_game_edits(DesktopApp& app, std::function<void(DesktopApp&)> after_saved) {
    if (!app.detail) return {};
    const ui::UiTexts& texts = texts_of(app);
    const std::int64_t id = app.detail->id;
    // A copy, since the user can go on typing during the write; the callback compares it with the
    // form of that moment.
    const db::GameEditForm form = app.edit_form;
    const std::string_view old_name = db::trim(app.detail->name);
    const std::string_view new_name = db::trim(form.name);
    // Compared without surrounding blanks, so "Sonic " for "Sonic" is not a rename.
    const bool renamed = new_name != old_name;
    // A game known to RocketLauncher by its own name keeps that name;
    // otherwise the RocketLauncher name follows the rename.
    std::optional<std::string> rl_name;
    // With the name "Sonic" and rl_name "Sonic", a rename to "Sonic 2" passes "Sonic 2" on as the
    // RocketLauncher name. With rl_name "sonic_md", none is passed.
    if (renamed) {
        const std::optional<std::string>& old_rl = app.detail->rl_name;
        if (!old_rl || db::trim(*old_rl).empty() || db::trim(*old_rl) == old_name) rl_name = std::string(new_name);
    }
    if (!app.db) {
        app.set_status(std::string(texts.no_active_database));
        return vlm::fail(std::string(texts.no_active_database));
    }
    if (refuse_when_read_only(app)) return vlm::fail(std::string(texts.folder_accepts_no_changes));
    if (games_write_running(app)) return {};  // a save on its way: its end is shown on the status line
    // On the worker: a database another program holds makes it wait, the
    // window drawing with the wait on the status line; the editor keeps
    // what was typed until the game is written.
    std::string db_path = app.current_db_path;
    // The game as stored, read back on the worker inside its write, so the
    // frame does not wait for the file to read it.
    auto stored = std::make_shared<std::optional<db::GameDetail>>();
    const bool started = start_one_game_write(
        app, db_path, id,
        [id, form, rl_name, stored](db::SystemDb& db) -> vlm::Status {
            // Only the update decides success. If reading back fails, stored stays empty and
            // show_saved_game reads the game itself.
            if (auto st = db::update_game(db, id, form, rl_name); !st) return st;
            if (auto fresh = db::get_game_detail(db, id); fresh && *fresh) *stored = std::move(**fresh);
            return {};
        },
        [id, form, renamed, db_path, stored, after_saved = std::move(after_saved)](DesktopApp& app,
                                                                                  GamesWriteOutcome& out) {
            const ui::UiTexts& texts = texts_of(app);
            // The pending wish to exit is taken whatever the outcome, but becomes exit_confirmed
            // only after a good save, so a failed one keeps the program open with the typed text.
            const bool exit_after = std::exchange(app.exit_after_games_write, false);
            if (out.stopped_by || out.written.empty()) {
                if (out.stopped && !out.stopped_by) return;  // the program is ending
                const std::string reason = out.stopped_by ? out.stopped_by->to_string() : std::string();
                vlm::log::error(kLaunchTarget, fmt::format("[edit] Error guardando juego {}: {}", id, reason));
                if (out.held_by_other)
                    app.set_status(std::string(texts.database_held_not_saved));
                else
                    app.set_status(fmt::format("{} {}", texts.error_saving_game, reason));
                return;  // the editor keeps the form to try again
            }
            show_saved_game(app, id, form, renamed, db_path, std::move(*stored));
            // Text typed during the write makes the forms differ, and the editor then stays open
            // with it.
            if (editor_open(app) && !app.multi_edit_mode && app.edit_form == form) leave_editor(app);
            if (!app.exit_done) sync_rocketlauncher_ui(app, known_folder(app.program_dir));
            if (after_saved) after_saved(app);
            if (exit_after) app.exit_confirmed = true;
        });
    if (!started) {
        app.set_status(std::string(texts.error_saving_game));
        return vlm::fail(std::string(texts.error_saving_game));
    }
    app.set_notice(std::string(texts.saving_game));
    return {};
}

}  // namespace vlm_desktop::app
