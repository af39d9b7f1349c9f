// What the collection's editing windows do once the user has decided:
// genre order, deletion and defaults, the genre assignment, custom
// categories, clearing a field and the RocketLauncher name.
#include "desktop/src/app/windows/database_windows.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/config/genre_taxonomy.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/path_text.h"
#include "desktop/src/launcher/rl_settings.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDatabaseWindowsTarget = "vlm_desktop::ui::windows";

void reload_genres(DesktopApp& app) {
    // Without a database the list keeps what it held.
    if (app.db) app.genre_list = db::list_genres(*app.db);
}

// Runs `steps` inside one transaction of the current database; rolled
// back when any step fails. The list is reloaded in every case.
template <class Steps>
vlm::Status genre_transaction(DesktopApp& app, std::string_view what, Steps&& steps) {
    if (!app.db) return vlm::fail("no database");
    // The lambda ends the transaction's life before the list is read again, so the reload sees
    // either the committed rows or the old ones, not a half-done state.
    vlm::Status result = [&]() -> vlm::Status {
        auto txn = db::Transaction::begin(app.db->conn());
        if (!txn) return vlm::fail(txn.error());
        if (auto done = steps(app.db->conn()); !done) return done;
        return txn->commit();
    }();
    if (!result) vlm::log::error(kDatabaseWindowsTarget, fmt::format("[genres] {}: {}", what, result.error().chain()));
    reload_genres(app);
    return result;
}

// For statements whose one parameter is an integer. A failed prepare or bind is returned like a
// failed run, so the surrounding genre_transaction gives up before its commit.
vlm::Status run_statement(db::Connection& conn, std::string_view sql, std::int64_t a) {
    auto s = conn.prepare(sql);
    if (!s) return vlm::fail(s.error());
    if (auto b = s->bind(1, a); !b) return b;
    return s->run();
}

// Why a write of the marked games was refused: in the user's words when
// another program held the database, else the database's own reason.
std::string refusal_reason(const GamesWriteOutcome& out, const ui::UiTexts& texts) {
    if (out.held_by_other) return std::string(texts.database_in_use);
    return out.stopped_by ? out.stopped_by->root_cause().to_string() : std::string();
}

// The detail strip read again when the game it shows is among those just
// written, so it shows what is stored.
void reread_shown_game(DesktopApp& app, const std::vector<std::int64_t>& written) {
    if (!app.selected_game || !app.db) return;
    // A game that was not written has nothing new to show, so the read is spared.
    if (std::find(written.begin(), written.end(), *app.selected_game) == written.end()) return;
    auto detail = db::get_game_detail(*app.db, *app.selected_game);
    // Two checks in one: the read itself may fail, or it may succeed and find no such game. Both
    // empty the strip, so it does not go on showing old values.
    if (detail && *detail)
        app.detail = std::move(**detail);
    else
        app.detail.reset();
}

}  // namespace

// ---- Manage Genres.

void open_genres_window(DesktopApp& app, ui::FrameGui* gui) {
    reload_genres(app);
    app.show_genres = true;
    app.genre_rename_target.reset();
    app.genre_rename_buffer.clear();
    app.genre_delete_target.reset();
    if (gui) gui->set_recentre_marker("genres");
}

void close_genres_window(DesktopApp& app) {
    app.show_genres = false;
    app.genre_delete_target.reset();
    app.genre_defaults_confirm = false;
    app.genre_rename_target.reset();
    app.genre_rename_buffer.clear();
    app.genre_drag_from.reset();
    app.genre_drag_active = false;
}

// Takes back one thing for each press: first the name being typed, then the delete question, then
// the question about the defaults, and at last the window itself. True is returned only when the
// window was closed.
bool genres_escape(DesktopApp& app) {
    if (app.genre_rename_target) {
        app.genre_rename_target.reset();
        app.genre_rename_buffer.clear();
        return false;
    }
    if (app.genre_delete_target) {
        app.genre_delete_target.reset();
        return false;
    }
    if (app.genre_defaults_confirm) {
        app.genre_defaults_confirm = false;
        return false;
    }
    close_genres_window(app);
    return true;
}

// Gives the slot between rows where the dragged row would land, from 0 (before the first) to rows
// (after the last), counted while the row is still in its old place. A pointer 4.6 pitches below
// the top gives slot 5.
std::optional<std::size_t> genre_drop_target(std::size_t from, float pointer_y, float list_top, std::size_t rows) {
    const float slot = (pointer_y - list_top) / kGenreRowPitch;
    std::size_t t = 0;
    // NaN and positions above the list end at slot 0, and the upper bound is compared as a float
    // before the cast, because converting a float that does not fit the integer type is undefined.
    if (!std::isnan(slot) && slot > 0) {
        const float rounded = std::round(slot);
        t = rounded >= static_cast<float>(rows) ? rows : static_cast<std::size_t>(rounded);
    }
    // The slots just before and just after the dragged row leave the order as it is. For row 2
    // these are 2 and 3, so no target is given and no write follows.
    if (t == from || t == from + 1) return std::nullopt;
    return t;
}

// `to` is a slot as given by genre_drop_target, counted before the removal. Moving 0 to 3 in {10,
// 20, 30, 40} takes 10 out, turns 3 into 2 and gives {20, 30, 10, 40}. Moving 3 to 0 gives {40,
// 10, 20, 30}.
std::vector<std::int64_t> reorder_genre_ids(std::vector<std::int64_t> ids, std::size_t from, std::size_t to) {
    const std::size_t n = ids.size();
    // `to` may equal the size, which means the end of the list; anything beyond it, or a row that
    // does not exist, returns the list unchanged.
    if (from >= n || to > n) return ids;
    const std::int64_t moved = ids[from];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    // Taking the row out moves the later slots up by one, so a target behind it has to follow.
    if (from < to) --to;
    to = std::min(to, n - 1);
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), moved);
    return ids;
}

vlm::Status move_genre(DesktopApp& app, std::size_t from, std::size_t to) {
    std::vector<std::int64_t> ids;
    for (const auto& g : app.genre_list) ids.push_back(g.id);
    // Nothing to move counts as success: no transaction is opened and nothing is logged.
    if (ids.empty() || from >= ids.size() || to > ids.size()) return {};
    ids = reorder_genre_ids(std::move(ids), from, to);
    return genre_transaction(app, "reordenar", [&](db::Connection& conn) -> vlm::Status {
        auto s = conn.prepare("UPDATE genres SET sort_order = ?1 WHERE id = ?2");
        if (!s) return vlm::fail(s.error());
        // The whole list is numbered again from 1, not just the moved row, so the listed genres
        // end up with 1 to n without gaps or ties whatever was stored before. One failed row
        // leaves the whole order as it was.
        for (std::size_t k = 0; k < ids.size(); ++k) {
            // A prepared SQLite statement has to be reset after a run before new values can be
            // bound to it.
            s->reset();
            if (auto b = s->bind(1, static_cast<std::int64_t>(k + 1)); !b) return b;
            if (auto b = s->bind(2, ids[k]); !b) return b;
            if (auto r = s->run(); !r) return r;
        }
        return {};
    });
}

// The games let go of the genre before its row is deleted, and both steps share one transaction,
// so no game is left pointing at an id that is gone.
vlm::Status delete_genre(DesktopApp& app, std::int64_t genre_id) {
    auto result = genre_transaction(app, "eliminar", [&](db::Connection& conn) -> vlm::Status {
        if (auto r = run_statement(conn, "UPDATE games SET genre_id = NULL WHERE genre_id = ?1", genre_id); !r)
            return r;
        return run_statement(conn, "DELETE FROM genres WHERE id = ?1", genre_id);
    });
    // Cleared after a failure too: the question closes and the genre is still in the reloaded
    // list.
    app.genre_delete_target.reset();
    return result;
}

vlm::Status save_new_genre(DesktopApp& app) {
    // A name of blanks only is not stored, yet the typing state below ends all the same and the
    // result is success.
    const std::string name(db::trim(app.genre_rename_buffer));
    vlm::Status result;
    if (!name.empty() && app.db) {
        result = genre_transaction(app, "añadir", [&](db::Connection& conn) -> vlm::Status {
            // Only the name is given; the place in the order is left to the table until move_genre
            // numbers the list again.
            auto s = conn.prepare("INSERT INTO genres (name) VALUES (?1)");
            if (!s) return vlm::fail(s.error());
            if (auto b = s->bind(1, name); !b) return b;
            return s->run();
        });
    }
    app.genre_rename_target.reset();
    app.genre_rename_buffer.clear();
    return result;
}

vlm::Status add_default_genres(DesktopApp& app) {
    if (!app.db) return vlm::fail("no database");
    // The names come in the language set in the configuration, so the same button adds other names
    // after a change of language.
    const auto names = config::genre_taxonomy(static_cast<std::uint8_t>(app.config.language));
    auto result = db::add_genre(*app.db, names);
    if (!result) vlm::log::error(kDatabaseWindowsTarget, fmt::format("[genres] géneros por defecto: {}", result.error().chain()));
    // Read again after an error as well, so the window shows what the database really holds.
    reload_genres(app);
    return result;
}

void request_default_genres(DesktopApp& app) {
    // With genres already present this only raises the question; the window's confirming button
    // then calls add_default_genres itself. An empty list is filled at once.
    if (!app.genre_list.empty()) {
        app.genre_defaults_confirm = true;
        return;
    }
    (void)add_default_genres(app);
}

// ---- Assign genre.

vlm::Status assign_genre(DesktopApp& app, const std::vector<std::int64_t>& games,
                         std::optional<std::int64_t> genre_id, const ui::UiTexts& texts) {
    if (!app.db || games.empty()) return {};
    // One write of games at a time: while another runs, this one is refused and not queued.
    if (games_write_running(app)) return vlm::fail(std::string(texts.error_saving_game));
    // On the games-write worker, all the games in one transaction: the
    // window draws meanwhile with the count on the status line, and the list
    // follows once done.
    const ui::UiTexts* shown = &texts;
    // The count is taken now for the failure message, and the callback keeps it by value. The
    // texts are kept by pointer, so they must live until the write has ended.
    const std::size_t total = games.size();
    const bool started = start_games_value_write(
        app, GamesWriteKind::assign_genre, app.current_db_path, games, GamesWriteValue{genre_id, {}},
        [shown, total](DesktopApp& app, GamesWriteOutcome& out) {
            if (out.stopped_by) {
                vlm::log::error(kDatabaseWindowsTarget, fmt::format("[genre] {}", out.stopped_by->chain()));
                app.set_status(ui::fill_placeholders(shown->genre_assign_failed,
                                                     {{"total", std::to_string(total)},
                                                      {"error", refusal_reason(out, *shown)}}));
            }
            // Done after a failure too; the list of written ids decides whether the strip needs
            // reading.
            reread_shown_game(app, out.written);
            if (!app.exit_done) reload_game_list_in_background(app, app.search_input);
        });
    if (!started) {
        app.set_status(std::string(texts.error_saving_game));
        return vlm::fail(std::string(texts.error_saving_game));
    }
    // Success here only means that the write has started. How it ended is known in the callback,
    // which reports through the status line.
    return {};
}

// ---- Manage categories.

std::span<const std::string_view> builtin_category_keys() {
    // Static storage keeps the returned span valid after the call.
    static constexpr std::string_view kKeys[] = {"Vizodu",   "Computadoras", "Consolas",
                                                 "Otros",    "Pinballs",     "Portátiles"};
    return kKeys;
}

// Built-in and custom names are compared without regard to case, so "consolas" is refused because
// "Consolas" is built in.
bool category_name_taken(std::string_view name, const std::vector<std::string>& custom) {
    const std::string wanted = vlm::text::ascii_lower(name);
    for (std::string_view key : builtin_category_keys())
        if (vlm::text::ascii_lower(key) == wanted) return true;
    return std::any_of(custom.begin(), custom.end(),
                       [&](const std::string& c) { return vlm::text::ascii_lower(c) == wanted; });
}

// Opens the database at the given path for itself, so it also serves systems other than the
// current one. A failure is logged as a warning and answered with false, and the caller may carry
// on.
bool store_system_category(const fs::path& db_path, std::string_view category) {
    auto db = db::open_existing_system_db(db_path.string());
    if (!db) {
        vlm::log::warn(kDatabaseWindowsTarget, fmt::format("[categories] categoría no guardada, no se pudo abrir {}: {}",
                                            db_path.string(), db.error().to_string()));
        return false;
    }
    if (auto done = db::set_app_state(*db, "category", category); !done) {
        vlm::log::warn(kDatabaseWindowsTarget, fmt::format("[categories] categoría no guardada en {}: {}", db_path.string(),
                                            done.error().to_string()));
        return false;
    }
    return true;
}

void open_categories_window(DesktopApp& app, ui::FrameGui* gui) {
    app.show_custom_categories = true;
    app.new_category_name.clear();
    app.category_error.clear();
    if (gui) gui->set_recentre_marker("custom_categories");
}

void close_categories_window(DesktopApp& app) {
    app.show_custom_categories = false;
    app.new_category_name.clear();
    app.category_error.clear();
    app.category_delete_target.reset();
}

// The first press only withdraws an open delete question; the window closes, and true is returned,
// when there is none.
bool categories_escape(DesktopApp& app) {
    if (app.category_delete_target) {
        app.category_delete_target.reset();
        return false;
    }
    app.show_custom_categories = false;
    app.new_category_name.clear();
    app.category_error.clear();
    return true;
}

void add_custom_category(DesktopApp& app, const ui::UiTexts& texts) {
    const std::string name(db::trim(app.new_category_name));
    // On an empty or taken name the typed text stays in the field, so it can be corrected; it is
    // cleared only after the name has been added.
    if (name.empty()) {
        app.category_error = std::string(texts.name_cannot_be_empty);
        return;
    }
    auto& list = app.config.custom_categories;
    if (category_name_taken(name, list)) {
        app.category_error = std::string(texts.category_exists);
        return;
    }
    list.push_back(name);
    // Sorted by the lower-case form so that capitals do not split the list: plain byte order would
    // put "arcade" after "Zeta".
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        return vlm::text::unicode_lower(a) < vlm::text::unicode_lower(b);
    });
    app.config_dirty = true;
    app.new_category_name.clear();
    app.category_error.clear();
}

// `name` must not refer to an element of custom_categories: std::remove moves the elements while
// it compares, and the name is still needed for the systems, the collapsed set and the order
// further down. The window passes a copy of its own.
void delete_custom_category(DesktopApp& app, const std::string& name) {
    auto& list = app.config.custom_categories;
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    // The systems filed under it go back to no category, in their own
    // databases too: otherwise the next scan files them under a category
    // no list shows, and they vanish from the grouped list.
    for (auto& system : app.systems) {
        if (system.category != name) continue;
        system.category = std::string();
        std::error_code ec;
        // A system whose database file is not there is changed in memory only. The error_code form
        // keeps an unreachable path from throwing, and one system that cannot be stored does not
        // stop the others.
        if (fs::is_regular_file(system.db_path, ec)) (void)store_system_category(system.db_path, "");
    }
    app.collapsed_categories.erase(name);
    auto& order = app.config.categories_order;
    order.erase(std::remove(order.begin(), order.end(), name), order.end());
    // The collapsed set and the order are written out here at once, while the category list itself
    // is only marked as changed through config_dirty.
    save_collapsed_categories(app.program_dir, app.collapsed_categories);
    (void)write_state_value(app.program_dir, "categories_order", systems_order_json(order));
    // The selection steps back by one: with index 2 of three deleted it becomes 1, the new last
    // entry. Index 0 stays, as the unsigned value must not wrap around.
    if (app.selected_category > 0) --app.selected_category;
    app.config_dirty = true;
}

// ---- Clean database.

std::span<const CleanFieldRow> clean_field_rows() {
    using T = ui::UiTexts;
    using F = db::ClearField;
    // Each row pairs a pointer to a text member with the database field it clears, so one table
    // serves every language. The position in the table is the row number that clean_database_field
    // takes and clean_done_index stores.
    static constexpr CleanFieldRow kRows[] = {
        {&T::field_copyright, F::year},         {&T::field_developer, F::developer},
        {&T::field_programmer, F::programmer},  {&T::field_music, F::musician},
        {&T::field_artist, F::artist},          {&T::field_license, F::license},
        {&T::field_genre, F::genre},            {&T::field_players, F::players},
        {&T::field_language, F::language},      {&T::field_control, F::control},
        {&T::field_rarity, F::rarity},          {&T::field_more_info, F::more_info},
    };
    return kRows;
}

void open_clean_database(DesktopApp& app) {
    app.clean_database_status.clear();
    app.clean_database_error.clear();
    // Without this the button of the field cleared last time would open dimmed and disabled.
    app.clean_done_index.reset();
    app.show_clean_database = true;
}

void close_clean_database(DesktopApp& app) {
    app.show_clean_database = false;
    app.clean_database_status.clear();
    app.clean_database_error.clear();
    app.clean_done_index.reset();
}

void clean_database_field(DesktopApp& app, std::size_t row, const ui::UiTexts& texts) {
    const auto rows = clean_field_rows();
    // Ignored without a message when a write of games is already running, so a second click during
    // the write does nothing.
    if (row >= rows.size() || !app.db || games_write_running(app)) return;
    // A copy of the selection as it is at the click; selecting other games while the write runs
    // does not change which ones are cleared.
    std::vector<std::int64_t> ids(app.selected_ids.begin(), app.selected_ids.end());
    // On the games-write worker, all the games in one transaction; the
    // window says how it went once they are written.
    const ui::UiTexts* shown = &texts;
    const bool started = start_games_value_write(
        app, GamesWriteKind::clear_field, app.current_db_path, std::move(ids), GamesWriteValue{{}, rows[row].field},
        [shown, row](DesktopApp& app, GamesWriteOutcome& out) {
            const auto rows = clean_field_rows();
            if (out.stopped && !out.stopped_by) return;  // the program is ending: nothing was changed
            if (out.stopped_by) {
                vlm::log::error(kDatabaseWindowsTarget,
                                fmt::format("[clean_db] idx={} error: {}", row, out.stopped_by->chain()));
                // Status and error exclude each other: each outcome empties one and fills the
                // other, and the window shows a single strip for both.
                app.clean_database_status.clear();
                app.clean_database_error =
                    ui::fill_placeholders(shown->clean_field_failed, {{"error", refusal_reason(out, *shown)}});
                return;
            }
            app.clean_database_error.clear();
            app.clean_database_status =
                ui::fill_placeholders(shown->field_cleared, {{"", (*shown).*(rows[row].label)}});
            // Marks the row as done, which disables its button until another field is cleared or
            // the window is closed or opened again.
            app.clean_done_index = row;
            reread_shown_game(app, out.written);
            vlm::log::info(kDatabaseWindowsTarget,
                           fmt::format("[clean_db] idx={} campo vaciado en {} juegos", row, out.written.size()));
        });
    if (!started) {
        app.clean_database_status.clear();
        app.clean_database_error = std::string(texts.error_saving_game);
    }
}

// ---- RocketLauncher name.

std::string rom_file_stem(const fs::path& file) {
    // Drops the folder and only the last extension: "game.tar.gz" becomes "game.tar".
    const fs::path name = file.filename();
    if (name == "..") return "..";
    return name.stem().string();
}

fs::path rl_rom_start_folder(const DesktopApp& app) {
    // The fallback wherever no better folder is found: the program's folder, or the working
    // directory when that is not set.
    const fs::path program = app.program_dir.empty() ? fs::current_path() : app.program_dir;
    std::string system;
    if (app.selected_system && *app.selected_system < app.systems.size())
        system = app.systems[*app.selected_system].name;
    else if (!app.systems.empty())
        system = app.systems.front().name;
    if (system.empty()) return program;
    const std::string program_text = app.program_dir.string();
    // The first folder of the list ("a|b") RocketLauncher searches.
    const std::string rom = launcher::read_rom_path(app.config.rl_path, system, program_text).folder;
    if (rom.empty()) return program;
    // An absolute folder is used as it stands; the check that the folder exists applies to the
    // joined path further down.
    if (launcher::is_absolute_path_text(rom)) return fs::path(rom);
    std::string folder = launcher::rocketlauncher_folder(app.config.rl_path, program_text);
    std::string joined;
    // The launcher's folder decides how the two are joined. A Windows style path is handled as
    // text, because std::filesystem on Linux takes a backslash for an ordinary character.
    if (launcher::split_path_text(folder).windows) {
        joined = launcher::lexically_normalize_path(launcher::join_path_text(folder, rom));
    } else {
        // A Linux RocketLauncher folder: the setting's "\" are separators.
        std::string relative = rom;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        // With the folder "/opt/rl" and the setting "..\roms\c64", the joined
        // "/opt/rl/../roms/c64" becomes "/opt/roms/c64".
        joined = (fs::path(folder) / relative).lexically_normal().string();
    }
    std::error_code ec;
    if (fs::is_directory(joined, ec)) return fs::path(joined);
    return program;
}

void close_rl_name(DesktopApp& app) {
    app.rl_name_target.reset();
    app.rl_name_buffer.clear();
    app.rl_name_error.clear();
}

// Every path returns false, because the name is not stored yet when this returns. The callback
// closes the window's state through close_rl_name once the write has succeeded.
bool confirm_rl_name(DesktopApp& app, const ui::UiTexts& texts) {
    if (!app.rl_name_target) return false;
    const std::string name(db::trim(app.rl_name_buffer));
    if (name.empty()) {
        app.rl_name_error = std::string(texts.name_cannot_be_empty);
        return false;
    }
    const std::int64_t id = *app.rl_name_target;
    if (!app.db) {
        app.rl_name_error = std::string(texts.error_saving_game);
        return false;
    }
    if (refuse_when_read_only(app)) {
        app.rl_name_error = std::string(texts.folder_accepts_no_changes);
        return false;
    }
    if (games_write_running(app)) return false;  // the window stays with the name until that write ends
    // On the games-write worker: a database another program holds makes it
    // wait, not the window, which closes once the name is stored.
    const bool started = start_one_game_write(
        app, app.current_db_path, id, [id, name](db::SystemDb& db) { return db::set_rl_name(db, id, name); },
        [id, name](DesktopApp& app, GamesWriteOutcome& out) {
            // Fetched anew when the write ends, so the callback does not hold on to the reference
            // passed by the caller.
            const ui::UiTexts& texts = texts_of(app);
            // A write that reports no error but wrote no game counts as failed too, so the window
            // does not close on a name that was not stored.
            if (out.stopped_by || out.written.empty()) {
                if (out.stopped && !out.stopped_by) return;  // the program is ending
                vlm::log::error(kDatabaseWindowsTarget,
                                fmt::format("[rl_name] juego {}: {}", id,
                                            out.stopped_by ? out.stopped_by->chain() : std::string()));
                app.rl_name_error = std::string(out.held_by_other ? texts.database_held_not_saved
                                                                  : texts.error_saving_game);
                return;
            }
            // Both loaded details are updated in place, each only if it still shows this game, so
            // no new read is needed.
            if (app.detail && app.detail->id == id) app.detail->rl_name = name;
            if (app.global_detail && app.global_detail->id == id) app.global_detail->rl_name = name;
            // The user may have turned to another game during the write; its window and half-typed
            // name must not be closed by this one's result.
            if (app.rl_name_target == id) close_rl_name(app);
        });
    if (!started) app.rl_name_error = std::string(texts.error_saving_game);
    return false;  // the window closes when the name is stored
}

std::string rl_name_title(const DesktopApp& app, const ui::UiTexts& texts) {
    if (app.rl_name_target) {
        // The first of the two details that shows the target game with a file name that is not
        // empty gives the title; otherwise the general text is used.
        for (const auto* d : {&app.detail, &app.global_detail})
            if (*d && (*d)->id == *app.rl_name_target && (*d)->filename && !(*d)->filename->empty())
                return *(*d)->filename;
    }
    return std::string(texts.rl_name);
}

}  // namespace vlm_desktop::app
