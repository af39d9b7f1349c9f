// What the database windows do once confirmed: creating a system
// database, adding a game, merging systems, moving games, renaming.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/collection_renames.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/windows/collection_windows.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/messages.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/collection/system_list.h"
#include "desktop/src/db/collection_moves.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/games.h"
#include "desktop/src/import/import_state.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/db/text.h"
#include "desktop/src/texts/format.h"
#include "platform/disk_space.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDatabaseActionsTarget = "vlm_desktop::app";
constexpr std::string_view kNoExeFolder = "No se pudo determinar el directorio del ejecutable.";


// For messages, comparisons and stored text only: invalid UTF-8 is replaced, so the result may not
// name the file any more. Files are opened with the path's own string instead.
std::string path_text(const fs::path& path) { return vlm::utf8::lossy(path.string()); }

// A null pointer selects the real disks; a caller may pass its own source of free-space figures
// instead.
const vlm::platform::DiskSpace& disks_or_system(const vlm::platform::DiskSpace* disks) {
    return disks ? *disks : vlm::platform::system_disk_space();
}

// Something is at `path`, or a listed system has this stem ignoring case
// (the cabinet finds systems by name ignoring case).
bool system_name_taken(const DesktopApp& app, const fs::path& path, std::string_view stem) {
    std::error_code ec;
    // exists() follows links and reports false for a dangling one, so the link itself is checked
    // too.
    if (fs::exists(path, ec) || fs::is_symlink(path, ec)) return true;
    const std::string folded = vlm::text::unicode_lower(stem);
    for (const auto& system : app.systems)
        if (vlm::text::unicode_lower(system.name) == folded) return true;
    // The folder is read as well as the list, so a file not yet listed also blocks the name:
    // "sega.sqlite" on disk refuses "Sega". With no program folder the parent path is empty,
    // is_directory() is false and this scan is skipped.
    if (ec = {}; fs::is_directory(path.parent_path(), ec))
        for (const auto& entry : fs::directory_iterator(path.parent_path(), ec))
            if (entry.path().extension() == ".sqlite" && vlm::text::unicode_lower(entry.path().stem().string()) == folded)
                return true;
    return false;
}

// Windows remember a system by path and look its position up here when they act, since positions
// can change when the list is refreshed. Yields nothing if the path is no longer listed.
std::optional<std::size_t> index_of_path(const DesktopApp& app, std::string_view path) {
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (same_db_path(path_text(app.systems[i].db_path), path)) return i;
    return std::nullopt;
}

// The preparation shared by the merge and the move to a new system: the
// target path in `Databases`, or the message that stops the action.
struct NewTarget {
    std::string stem;
    fs::path path;
};
// Checks run from the name to the disk, and the first failure becomes the message. The folder is
// created before free space is asked about, but the database file is not: creating it, and
// removing it after a failure, is the caller's job.
std::expected<NewTarget, std::string> prepare_new_target(const DesktopApp& app, std::string_view display_name,
                                                         std::uint64_t min_free_mb,
                                                         const vlm::platform::DiskSpace* disks) {
    const ui::UiTexts& texts = texts_of(app);
    auto stem = letters_and_digits_stem(display_name);
    if (!stem) return std::unexpected(std::string(texts.name_cannot_be_empty));
    if (!db::is_listed_file_stem(*stem)) return std::unexpected(std::string(texts.system_name_hidden));
    if (app.program_dir.empty()) return std::unexpected(std::string(kNoExeFolder));
    const fs::path folder = vlm::data_folder_child(app.program_dir, "Databases");
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows at the creation
    NewTarget target{*stem, folder / (*stem + ".sqlite")};
    if (system_name_taken(app, target.path, *stem)) return std::unexpected(database_exists_error_text(texts, *stem));
    if (auto notice = db::format_free_space_notice(folder, min_free_mb, std::string(texts.insufficient_disk_space),
                                                   disks_or_system(disks)))
        return std::unexpected(*notice);
    if (!vlm::utf8::valid(target.path.string())) return std::unexpected(std::string("Path con caracteres no-UTF8"));
    return target;
}

// Removes the moved games' favourites on their old database, in the state
// database and in the favourites view.
void drop_moved_favourites(DesktopApp& app, const std::string& source_path, const std::vector<std::int64_t>& ids) {
    // The ids travel as one JSON array, so a single bound parameter covers any number of games:
    // ids 3 and 7 become "[3,7]", which json_each turns back into rows.
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + std::to_string(ids[i]);
    list += ']';
    (void)queue_state_write(app.program_dir, [source_path, list](db::Connection& conn) {
        auto stmt = conn.prepare(
            "DELETE FROM favorites WHERE db_path = ?1 AND game_id IN (SELECT value FROM json_each(?2))");
        if (!(stmt && stmt->bind(1, source_path) && stmt->bind(2, list) && stmt->run()))
            vlm::log::warn(kDatabaseActionsTarget, "[move] no se pudieron quitar los favoritos de los juegos movidos");
    });
    // The rows on screen are dropped here directly rather than waiting for the queued delete. Game
    // ids are only unique within one database, so the path must match as well as the id; rows
    // without a path are kept.
    std::erase_if(app.global_rows, [&](const FavoriteEntry& e) {
        return e.db_path && same_db_path(path_text(*e.db_path), source_path) &&
               std::find(ids.begin(), ids.end(), e.game_id) != ids.end();
    });
}

std::string moved_failure_text(const ui::UiTexts& texts, const db::MoveFailure& failure) {
    // A failed copy is reported on its own. A failure while deleting comes after the copy, so the
    // text adds that the games are now in both systems.
    if (failure.stage == db::MoveFailure::Stage::Copy) return copy_games_error_text(texts, failure.error);
    return delete_from_source_error_text(texts, failure.error) + " " + std::string(texts.games_in_both_systems);
}

}  // namespace

// Works on code points, not bytes, so accented letters survive as letters. Everything except
// letters, digits, spaces, hyphens and underscores becomes an underscore: "Mega/Drive 2" turns
// into "Mega_Drive 2" before db::system_file_stem has the last word. Merging and moving use this
// stricter form; the new database window passes the typed name straight to system_file_stem.
std::optional<std::string> letters_and_digits_stem(std::string_view display_name) {
    std::string cleaned;
    for (char32_t cp : vlm::utf8::to_u32(vlm::utf8::lossy(db::trim(display_name)))) {
        const bool keep = cp == U' ' || cp == U'-' || cp == U'_' || u_isalnum(static_cast<UChar32>(cp));
        vlm::utf8::append(cleaned, keep ? cp : U'_');
    }
    return db::system_file_stem(db::trim(cleaned));
}

// ---- Openers.

void open_rename_game(DesktopApp& app, std::int64_t game_id) {
    app.rename_game_target = game_id;
    // Cleared first, so a game that is not in the loaded list opens with an empty name rather than
    // the one left from an earlier rename.
    app.rename_game_buffer.clear();
    if (const auto at = app.game_list.find_id(game_id)) app.rename_game_buffer = std::string(app.game_list.name(*at));
    app.rename_game_error.clear();
}

void open_rename_system(DesktopApp& app, std::size_t index) {
    if (index >= app.systems.size()) return;
    // The path is stored, not the index, so confirming still finds the right system if the list
    // was reordered meanwhile.
    app.rename_system_target = path_text(app.systems[index].db_path);
    app.rename_system_buffer = app.systems[index].name;
    app.rename_system_error.clear();
}

void open_move_games(DesktopApp& app) {
    app.new_system_name.clear();
    app.new_system_category.clear();
    // The new system's category is prefilled from the system the games come from, and stays empty
    // when none is selected or it has none.
    if (app.selected_system && *app.selected_system < app.systems.size())
        app.new_system_category = app.systems[*app.selected_system].category.value_or("");
    app.move_games_error.clear();
    app.show_move_games = true;
}

void open_merge_systems(DesktopApp& app) {
    app.merge_name.clear();
    app.merge_category.clear();
    // The first marked system that is still listed and has a non-empty category supplies the
    // prefill; later ones are not consulted.
    for (const auto& path : app.selected_systems)
        if (auto i = index_of_path(app, path); i && app.systems[*i].category && !app.systems[*i].category->empty()) {
            app.merge_category = *app.systems[*i].category;
            break;
        }
    app.merge_error.reset();
    app.show_merge_databases = true;
}

void open_new_database(DesktopApp& app) {
    app.show_new_database = true;
    app.new_db_name.clear();
    app.new_db_category.clear();
    app.new_db_error.reset();
    app.new_db_focus_claimed = false;
}

void open_add_game(DesktopApp& app) {
    app.show_add_game = true;
    app.new_game_name.clear();
    app.new_game_error.clear();
}

// ---- New database.

std::optional<std::string> new_database_name_refusal(const DesktopApp& app, std::string_view name) {
    const ui::UiTexts& texts = texts_of(app);
    const std::string trimmed(db::trim(name));
    // An empty name is not a refusal, so the window shows no error before anything is typed.
    // Callers must test for emptiness themselves, as new_database_can_create and
    // create_new_database do.
    if (trimmed.empty()) return std::nullopt;
    const auto stem = db::system_file_stem(trimmed);
    if (!stem) return std::string(texts.name_cannot_be_empty);
    if (!db::is_listed_file_stem(*stem)) return std::string(texts.system_name_hidden);
    // Without a program folder the check still runs, on a bare file name, and compares against the
    // listed systems.
    const fs::path folder = app.program_dir.empty() ? fs::path() : vlm::data_folder_child(app.program_dir, "Databases");
    if (system_name_taken(app, folder / (*stem + ".sqlite"), *stem)) return std::string(texts.database_name_exists);
    return std::nullopt;
}

bool new_database_can_create(const DesktopApp& app) {
    return !db::trim(app.new_db_name).empty() && !new_database_name_refusal(app, app.new_db_name);
}

// A failed creation leaves its message stored, and it hides the live name check until the name is
// edited.
void new_database_name_edited(DesktopApp& app) { app.new_db_error.reset(); }

std::optional<std::string> new_database_error_line(const DesktopApp& app) {
    // The stored failure wins; otherwise the refusal is worked out afresh from the current text.
    if (app.new_db_error) return app.new_db_error;
    return new_database_name_refusal(app, app.new_db_name);
}

void create_new_database(DesktopApp& app, const vlm::platform::DiskSpace* disks) {
    const ui::UiTexts& texts = texts_of(app);
    auto fail = [&](std::string message) { app.new_db_error = std::move(message); };
    const std::string name(db::trim(app.new_db_name));
    const std::string category = app.new_db_category;
    if (name.empty()) return fail(std::string(texts.name_cannot_be_empty));
    if (app.program_dir.empty()) return fail(std::string(kNoExeFolder));
    const fs::path folder = vlm::data_folder_child(app.program_dir, "Databases");
    std::error_code ec;
    // The folder is made before the name check and the free-space check, which both look at it.
    // The error code is not examined here, so a failure surfaces in a later step.
    fs::create_directories(folder, ec);
    if (auto refusal = new_database_name_refusal(app, name)) return fail(std::move(*refusal));
    const auto stem = db::system_file_stem(name);
    if (!stem) return fail(std::string(texts.name_cannot_be_empty));
    const fs::path path = folder / (*stem + ".sqlite");
    if (!vlm::utf8::valid(path.string())) return fail("Path contiene caracteres no-UTF8.");
    if (auto notice = db::format_free_space_notice(folder, kNewDatabaseMinFreeMb,
                                                   std::string(texts.insufficient_disk_space), disks_or_system(disks)))
        return fail(*notice);

    auto created = db::open_system_db(path.string());
    // A default Status counts as success, so an empty category skips the write and still passes
    // the test below.
    vlm::Status stored;
    if (created && !category.empty()) stored = db::set_app_state(*created, "category", category);
    if (!created || !stored) {
        const std::string reason = created ? stored.error().to_string() : created.error().to_string();
        // The connection is closed before its files are removed. Leaving a half-made file would
        // make the next attempt with the same name fail, since system_name_taken refuses any path
        // that exists.
        if (created) created->close();
        (void)db::remove_database_files(path);
        return fail(create_database_error_text(texts, reason));
    }
    created->close();
    vlm::log::info(kDatabaseActionsTarget, fmt::format("[new_db] creada: {}", path_text(path)));

    // The refresh must come first: index_of_path searches app.systems, and the new file is not
    // expected there until the list has been rebuilt.
    refresh_system_list(app);
    app.selected_system = index_of_path(app, path_text(path));
    load_database(app, path);
    // The category is also put on the list entry, so the list agrees with what was just stored in
    // the database.
    if (app.selected_system && !category.empty()) app.systems[*app.selected_system].category = category;
    app.scroll_to_system = true;
    app.config_dirty = true;
    app.show_new_database = false;
    app.new_db_name.clear();
    app.new_db_category.clear();
    app.new_db_error.reset();
    app.new_db_focus_claimed = false;
}

// ---- New game.

namespace {
// The game just added: selected, scrolled to and opened in the editor.
void show_added_game(DesktopApp& app, std::int64_t id, const std::string& name);
}  // namespace

void add_game_from_dialog(DesktopApp& app) {
    const std::string name(db::trim(app.new_game_name));
    // An empty name or no open database ends the call silently, without an error in the window.
    if (name.empty() || !app.db) return;
    if (!app.db->accepts_writes()) {
        app.new_game_error = std::string(texts_of(app).folder_accepts_no_changes);
        return;
    }
    if (games_write_running(app)) return;  // the window stays with its name until that write ends
    // On the games-write worker: a database another program holds makes it
    // wait, not the window, which stays open with the name until the game
    // is in.
    auto added = std::make_shared<std::int64_t>(0);
    // The first function does the insert on the given database; the second receives the outcome
    // with the application state. They share the new row id through `added`, and each holds its
    // own copy of the name, so editing the field meanwhile changes nothing.
    const bool started = start_one_game_write(
        app, app.current_db_path, 0,
        [name, added](db::SystemDb& db) -> vlm::Status {
            auto insert = db.conn().prepare("INSERT INTO games (name) VALUES (?1)");
            if (!insert) return vlm::fail(insert.error());
            if (auto st = insert->bind(1, name); !st) return st;
            if (auto st = insert->run(); !st) return st;
            *added = db.conn().last_insert_rowid();
            (void)db::set_rl_name(db, *added, name);
            // The result of set_rl_name is ignored, so the game counts as added even if that extra
            // name could not be stored.
            return {};
        },
        [name, added](DesktopApp& app, GamesWriteOutcome& out) {
            // Nothing written is a failure even without an error. A stop with no error behind it
            // returns quietly; otherwise a message is set, and the window keeps its name because
            // only show_added_game clears it.
            if (out.stopped_by || out.written.empty()) {
                if (out.stopped && !out.stopped_by) return;  // the program is ending
                app.new_game_error = out.held_by_other ? std::string(texts_of(app).database_held_not_saved)
                                                       : "Error: " + (out.stopped_by ? out.stopped_by->to_string()
                                                                                     : std::string());
                return;
            }
            show_added_game(app, *added, name);
        });
    if (!started) app.new_game_error = "Error: " + std::string(texts_of(app).error_saving_game);
}

namespace {

// Runs only after the insert has succeeded, so it is the one place that closes the window and
// clears the typed name.
void show_added_game(DesktopApp& app, std::int64_t id, const std::string& name) {
    app.show_add_game = false;
    app.new_game_error.clear();
    app.new_game_name.clear();
    // One game more: a million games are not counted again for it.
    change_game_count(app, app.current_db_path, 1);
    // The new game is selected, scrolled to and opened in the editor once
    // its row is in the list.
    reload_game_row_then(app, id, [id, name](DesktopApp& app) {
        // Set before the branch below, so the new game is scrolled to whether it is selected at
        // once or only after the user has dealt with unsaved edits.
        app.reveal_selected_game = true;
        if (editor_open(app)) {
            // Unsaved edits of another game: the user decides first, and the
            // editor keeps that game's form until the new game is selected.
            select_game(app, id);
            return;
        }
        select_game_inner(app, id);
        // The editor opens only if the selection really landed on the new game; otherwise the form
        // would carry its name while another game is selected.
        if (app.selected_game == id) {
            // The one edit mode: Escape drops it, Ctrl+S saves it.
            db::GameEditForm form;
            form.name = name;
            enter_editor(app, std::move(form));
        }
    });
    // An empty program folder is passed on as no value, not as an empty path.
    std::optional<fs::path> exe_folder;
    if (!app.program_dir.empty()) exe_folder = app.program_dir;
    sync_rocketlauncher_ui(app, exe_folder);
}

}  // namespace

// ---- Merge.

bool merge_possible(const DesktopApp& app) {
    // Fewer than two marked systems leaves nothing to merge, and a name made only of blanks counts
    // as empty.
    return !db::trim(app.merge_name).empty() && app.selected_systems.size() >= 2;
}

void merge_marked_systems(DesktopApp& app, const vlm::platform::DiskSpace* disks) {
    const ui::UiTexts& texts = texts_of(app);
    std::string display(db::trim(app.merge_name));
    // Line breaks become spaces and carriage returns vanish, so "Arcade\r\nMix" is listed as
    // "Arcade Mix". This cleaned text is the display name; the file name is derived from it
    // separately.
    std::replace(display.begin(), display.end(), '\n', ' ');
    std::erase(display, '\r');
    auto target = prepare_new_target(app, display, kMergeMinFreeMb, disks);
    if (!target) {
        app.merge_error = target.error();
        return;
    }
    // Sources follow the order of the system list, not the order of marking. Marks whose system is
    // no longer listed drop out, as do paths that are not valid UTF-8, and neither appears among
    // the failures.
    std::vector<db::MergeSource> sources;
    for (const auto& system : app.systems) {
        const std::string path = system.db_path.string();
        const bool marked = std::any_of(app.selected_systems.begin(), app.selected_systems.end(),
                                        [&](const std::string& p) { return same_db_path(p, path); });
        if (marked && !path.empty() && vlm::utf8::valid(path)) sources.push_back({system.name, path});
    }
    auto created = db::open_system_db(target->path.string());
    if (!created) {
        (void)db::remove_database_files(target->path);
        app.merge_error = create_database_error_text(texts, created.error().to_string());
        return;
    }
    // One source failing does not end the action: the report separates merged from failed, and the
    // failures become text such as "A (reason), B (reason)" for whichever message follows.
    const db::MergeReport report = db::merge_sources_into(*created, sources);
    std::vector<std::string> failed_names;
    for (const auto& [name, reason] : report.failed) failed_names.push_back(fmt::format("{} ({})", name, reason));
    std::string failed_list;
    for (const auto& f : failed_names) failed_list += (failed_list.empty() ? "" : ", ") + f;
    if (report.merged.empty()) {
        // Nothing came in: no empty system is left behind to be retried.
        created->close();
        (void)db::remove_database_files(target->path);
        app.merge_error = ui::fill_placeholders(texts.merge_nothing_merged, {{"names", failed_list}});
        return;
    }
    // A category that cannot be stored does not undo the merge; the list entry below is still
    // given it.
    if (!app.merge_category.empty()) (void)db::set_app_state(*created, "category", app.merge_category);
    created->close();

    push_system_entry(app, display, app.merge_category, target->path);
    app.show_merge_databases = false;
    app.merge_name.clear();
    app.merge_category.clear();
    app.merge_error.reset();
    app.selected_systems.clear();
    refresh_system_list(app);
    app.scroll_to_system = true;
    // A partial merge is a success: the window is already closed, so the skipped sources go to the
    // status line instead of the window's error.
    if (!report.failed.empty())
        app.set_status(ui::fill_placeholders(texts.merge_sources_skipped, {{"names", failed_list}}));
}

// ---- Move.

bool move_possible(const DesktopApp& app) {
    // Besides selected games, a move needs either a chosen existing system or a non-blank name for
    // a new one, depending on the mode.
    if (app.selected_ids.empty()) return false;
    if (app.move_to_existing) return app.move_target_system.has_value();
    return !db::trim(app.new_system_name).empty();
}

std::vector<DestinationEntry> move_destinations(const DesktopApp& app) {
    // The stored index is the position in app.systems, not in this shorter list. With three
    // systems and the second selected, the entries carry 0 and 2.
    std::vector<DestinationEntry> out;
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (!app.selected_system || *app.selected_system != i) out.push_back({i, app.systems[i].name});
    return out;
}

float destination_list_height(std::size_t count) {
    // Each row counts as 20 units, held between 40 and 160: one entry gives 40, five give 100, and
    // from eight on the list stays at 160.
    return std::min(std::max(static_cast<float>(count) * 20.f, 40.f), 160.f);
}

std::optional<std::size_t> destination_after_keys(std::size_t count, std::optional<std::size_t> position,
                                                  const ListKeys& keys, std::size_t page) {
    // An empty list leaves the position as it was, and this must come before count - 1, which
    // would wrap around on an unsigned zero.
    if (count == 0) return position;
    const std::size_t last = count - 1;
    if (keys.home) return 0;
    if (keys.end) return last;
    if (!(keys.down || keys.up || keys.page_down || keys.page_up)) return position;
    // With no position, or one past the end of a list that has shrunk, a movement key lands on the
    // first entry instead of moving from it.
    if (!position || *position > last) return 0;
    const std::size_t p = *position;
    // A page of 0 is treated as 1, so the page keys still move.
    page = std::max<std::size_t>(page, 1);
    if (keys.down) return std::min(p + 1, last);
    if (keys.up) return p == 0 ? 0 : p - 1;
    if (keys.page_down) return std::min(p + page, last);
    // Comparing before subtracting keeps the unsigned value from wrapping. With ten entries and a
    // page of 5, page up takes 8 to 3 and 4 to 0, while page down takes 8 to 9. If several keys
    // are down, the earlier test wins.
    return p > page ? p - page : 0;
}

void move_selected_games(DesktopApp& app, const vlm::platform::DiskSpace* disks) {
    const ui::UiTexts& texts = texts_of(app);
    auto fail = [&](std::string message) { app.move_games_error = std::move(message); };
    if (app.move_to_existing && !app.move_target_system) return;
    // A copy, because the selection is cleared after the move while the ids are still the ones
    // handed to the database and to the favourites.
    const std::vector<std::int64_t> ids(app.selected_ids.begin(), app.selected_ids.end());
    if (ids.empty()) return fail(std::string(texts.no_games_selected));
    if (!app.selected_system) return fail(std::string(texts.no_active_system));
    const std::string invalid_source(app.move_to_existing ? texts.invalid_source_path : texts.invalid_system_path);
    if (*app.selected_system >= app.systems.size()) return fail(invalid_source);
    const fs::path source_path = app.systems[*app.selected_system].db_path;
    if (!vlm::utf8::valid(source_path.string())) return fail(invalid_source);

    std::optional<NewTarget> created_target;
    fs::path dest_path;
    if (app.move_to_existing) {
        // The destination was remembered by path, so it is looked up again. A vanished one gives
        // no index, which differs from the selected system and so falls through to the invalid
        // destination message.
        const auto dest = index_of_path(app, *app.move_target_system);
        if (dest == app.selected_system) return fail(std::string(texts.destination_is_source));
        if (!dest || !vlm::utf8::valid(app.systems[*dest].db_path.string()))
            return fail(std::string(texts.invalid_destination_path));
        dest_path = app.systems[*dest].db_path;
    } else {
        auto target = prepare_new_target(app, db::trim(app.new_system_name), kMoveMinFreeMb, disks);
        if (!target) return fail(target.error());
        // Having a value here marks the destination as this call's own new file. The later steps
        // use it to decide whether cleaning up may delete that file.
        created_target = *target;
        dest_path = target->path;
    }

    auto source = db::open_existing_system_db(source_path.string());
    if (!source) return fail(create_database_error_text(texts, source.error().to_string()));
    auto dest = created_target ? db::open_system_db(dest_path.string()) : db::open_existing_system_db(dest_path.string());
    if (!dest) {
        // Only a file made by this move is removed; an existing destination holds the user's games
        // and is left alone.
        if (created_target) (void)db::remove_database_files(dest_path);
        return fail(create_database_error_text(texts, dest.error().to_string()));
    }
    auto moved = db::move_games(*dest, *source, ids);
    if (!moved) {
        // A failure at the Delete stage means the copies are already in the destination. A new
        // file is then kept, since the message tells the user the games are in both systems; after
        // a failed copy it is removed.
        const bool copied = moved.error().stage == db::MoveFailure::Stage::Delete;
        vlm::log::warn(kDatabaseActionsTarget, fmt::format("[move] {}", moved.error().error.to_string()));
        dest->close();
        source->close();
        if (created_target && !copied) (void)db::remove_database_files(dest_path);
        // Copies kept in a new file show as a system of their own.
        if (created_target && copied) refresh_system_list(app);
        return fail(moved_failure_text(texts, moved.error()));
    }
    if (created_target && !app.new_system_category.empty())
        (void)db::set_app_state(*dest, "category", app.new_system_category);
    dest->close();
    source->close();
    vlm::log::info(kDatabaseActionsTarget, fmt::format("[move] {} juegos movidos a {}", *moved, path_text(dest_path)));

    // Runs only after a complete move. After a failure the games are still in the source, so their
    // favourites there must stay.
    drop_moved_favourites(app, path_text(source_path), ids);
    app.selected_ids.clear();
    app.show_move_games = false;
    app.move_games_error.clear();
    refresh_system_list(app);
    // The source database is loaded again by its path, not its index, because the refresh just
    // before may have moved its place in the list.
    load_listed_database(app, source_path);
    if (created_target) {
        app.new_system_name.clear();
        app.new_system_category.clear();
    } else {
        app.move_target_system.reset();
        std::optional<fs::path> exe_folder;
        if (!app.program_dir.empty()) exe_folder = app.program_dir;
        sync_rocketlauncher_ui(app, exe_folder);
    }
}

// ---- Renames.

void confirm_rename_game(DesktopApp& app) {
    if (!app.rename_game_target) return;
    // On failure the target and the typed text are kept, so the user can correct the name and
    // confirm again.
    if (auto done = rename_game(app, *app.rename_game_target, app.rename_game_buffer); !done) {
        app.rename_game_error = done.error().to_string();
        return;
    }
    app.rename_game_target.reset();
    app.rename_game_buffer.clear();
    app.rename_game_error.clear();
}

void confirm_rename_system(DesktopApp& app) {
    if (!app.rename_system_target) return;
    const auto index = index_of_path(app, *app.rename_system_target);
    // If the system has left the list, the index becomes the list's size, one past the last entry,
    // so no other system can be renamed by mistake.
    if (auto done = rename_system(app, index.value_or(app.systems.size()), app.rename_system_buffer); !done) {
        app.rename_system_error = done.error().to_string();
        return;
    }
    app.rename_system_target.reset();
    app.rename_system_buffer.clear();
    app.rename_system_error.clear();
}

}  // namespace vlm_desktop::app
