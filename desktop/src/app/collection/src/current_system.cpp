/*
 * Opens, switches, reloads and deletes system databases, and keeps the view that belongs to the
 * open one. Opening resolves the new file first, then swaps it into the shared DesktopApp, clears
 * what belonged to the old system, reads the view settings and fills the game list, either at once
 * or through a list job. Settings are queued to a writer thread and read back through that queue,
 * while the last system, last game and system order go to a separate state database. Selection and
 * multi-edit of games sit on top of this, with the multi-edit running on a worker that reports
 * back through a callback.
 */
#include "desktop/src/app/collection/current_system.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "common/path.h"
#include "common/order.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/other_writes.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/genres.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/locate.h"
#include "desktop/src/db/text.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"
#include "vizodu/core/state_schema.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCurrentSystemTarget = "vlm_desktop::app";
// Slot order is shared by the enabled and names arrays of SystemMediaConfig. The view texts below
// hold the same entries shifted by one, with List at 0, so view 5 (Wheel) is slot 4.
constexpr std::string_view kSlotFolders[5] = {"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};
constexpr std::string_view kMediaViewTexts[6] = {"List", "Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};

std::optional<fs::path> known_program_dir(const DesktopApp& app) {
    if (app.program_dir.empty()) return std::nullopt;
    return app.program_dir;
}

// Sets the cancel flag before letting go of it, as it cannot be reached from here afterwards. The
// follow-up is cleared too, so a step meant for the abandoned load does not run after the next
// one. The generation number goes up on each call, which tells loads before and after it apart.
void drop_list_loader(DesktopApp& app) {
    if (app.list_loader_cancel) app.list_loader_cancel->store(true);
    app.list_loader_cancel.reset();
    app.list_loader.reset();
    app.list_follow_up = nullptr;
    ++app.list_generation;
}

void cancel_scrape(DesktopApp& app) {
    if (app.scrape.scrape_handle && app.scrape.scrape_handle->cancel) app.scrape.scrape_handle->cancel->store(true);
    app.scrape.scrape_handle.reset();
}

void stop_preview(DesktopApp& app) {
    if (app.preview_player) app.preview_player->stop();
}

// What belongs to one game of the current database.
void drop_game_state(DesktopApp& app) {
    // Leaves app.db, the rows and selected_game alone, so callers reset those themselves. The
    // notes buffer and its dirty flag go together, or text typed for the last game would count as
    // unsaved for the next.
    app.detail.reset();
    app.global_detail.reset();
    app.cross_system_pending_load.reset();
    app.global_pending_select.reset();
    app.game_list_top_row = 0;
    app.preview_image_cache.clear();
    app.game_list_image_cache.clear();
    app.notes_buffer.clear();
    app.notes_dirty = false;
    clear_marks(app);
    stop_preview(app);
}

// Returns up to 200 plays, newest first, with the higher id first when two have the same time. A
// state database that cannot be opened or queried gives an empty list.
std::vector<vlm_core::database::RecentPlayEntry> read_recent_history(const fs::path& program_dir) {
    std::vector<vlm_core::database::RecentPlayEntry> out;
    auto path = state_db_path(program_dir);
    if (!path) return out;
    auto conn = db::Connection::open(path->string(), db::OpenFlags::read_write_create);
    if (!conn) return out;
    // Another connection may be writing to this file. With the timeout SQLite retries for a while
    // before it reports the file as busy.
    sqlite3_busy_timeout(conn->raw(), vlm_core::database::kStateBusyTimeoutMs);
    auto stmt = conn->prepare(
        "SELECT game_id, game_name, rom_name, system_name, db_path, played_at FROM play_history "
        "ORDER BY played_at DESC, id DESC LIMIT 200");
    if (!stmt) return out;
    while (true) {
        auto row = stmt->step();
        // A read error discards the rows gathered so far, so the caller gets a whole result or
        // none.
        if (!row) return {};
        if (!*row) break;
        auto id = stmt->i64(0);
        auto name = stmt->text(1);
        auto rom = stmt->opt_text(2);
        auto system = stmt->text(3);
        auto db_path = stmt->text(4);
        auto at = stmt->text(5);
        if (!id || !name || !rom || !system || !db_path || !at) return {};
        // A null ROM name becomes an empty one. The stored path is turned back into a usable one
        // with the program folder.
        out.push_back({*id, std::move(*name), rom->value_or(""), std::move(*system),
                       vlm::path_from_store(*db_path, program_dir), std::move(*at)});
    }
    return out;
}

// No system left: nothing of the last one stays.
void clear_current_system(DesktopApp& app) {
    app.selected_system.reset();
    if (app.db) app.db->close();
    app.db.reset();
    app.game_list.clear();
    app.selected_game.reset();
    drop_game_state(app);
    // The filter and the search box are reset together, because reload_game_list copies the box
    // into the filter and would bring an old search back.
    app.filter = {};
    app.search_input.clear();
    app.genre_list.clear();
    app.db_stats = {};
    drop_list_loader(app);
    cancel_scrape(app);
}

// The open system database's file, as the writer thread opens it again.
std::string open_db_file(DesktopApp& app) {
    // Asks SQLite for the file instead of using current_db_path. Reading and queueing settings
    // both take their key from here, so a value queued for this file is found again under the same
    // name.
    const char* file = app.db ? sqlite3_db_filename(app.db->conn().raw(), "main") : nullptr;
    return file ? file : "";
}

// A setting of the open system: the value still waiting for the writer
// thread, else the file's.
std::optional<std::string> system_setting(DesktopApp& app, std::string_view key) {
    if (!app.db) return std::nullopt;
    // Without this look at the queue, a setting read soon after it was changed would come back
    // with its old value.
    if (auto queued = queued_system_setting(open_db_file(app), key)) return queued;
    return db::get_app_state(*app.db, key);
}

// Settings of the open system go to the writer thread: each would be a
// commit flushed to disk in the frame.
void queue_setting(DesktopApp& app, std::string key, std::string value) {
    // With no open database, or one that takes no writes, the setting is dropped without an error.
    // Callers cannot tell from here.
    if (!app.db || !app.db->accepts_writes()) return;
    (void)queue_system_setting(open_db_file(app), std::move(key), std::move(value), kept_rows_settings_watch(app));
}

// A deletion or a multi-edit of the system cut off last time (a kill, the
// program's end) is told once, and its record emptied.
void report_cut_games_write(DesktopApp& app) {
    const auto stored = system_setting(app, kCutGamesWriteKey);
    if (!stored || stored->empty()) return;
    // Emptied before it is parsed, so a record that cannot be read is dropped as well instead of
    // turning up at each opening.
    queue_setting(app, std::string(kCutGamesWriteKey), "");
    const auto cut = parse_cut_games_write(*stored);
    if (!cut) return;
    vlm::log::warn(kCurrentSystemTarget, fmt::format("[games-write] escritura cortada: {}", *stored));
    const ui::UiTexts& texts = texts_of(app);
    app.set_status(ui::fill_placeholders(
        cut->kind == GamesWriteKind::delete_games ? texts.games_write_cut_deleted : texts.games_write_cut_saved,
        {{"done", std::to_string(cut->done)}, {"total", std::to_string(cut->total)}}));
}

}  // namespace

// Uses the enum value as an index, so the order of MediaView must match the table, from List at 0
// to Wheel at 5.
std::string_view media_view_text(MediaView view) { return kMediaViewTexts[static_cast<int>(view)]; }

// The inverse of media_view_text. A text that is not in the table falls back to List.
MediaView media_view_from_text(std::string_view text) {
    for (int i = 0; i < 6; ++i)
        if (kMediaViewTexts[i] == text) return static_cast<MediaView>(i);
    return MediaView::List;
}

// Gives a column count from 5 to 8. One leading plus sign is accepted and the whole text must be a
// number: "+7" gives 7, "12" is clamped to 8, "3" is raised to 5, and "7x", "-1" or a missing
// value give the default 5.
unsigned parse_artwork_cols(const std::optional<std::string>& stored) {
    unsigned value = 5;
    if (stored) {
        std::string_view text = *stored;
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        unsigned parsed = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) value = parsed;
    }
    return std::clamp(value, 5u, 8u);
}

// Each setting has a fallback for a system that never stored it: the List view, sorting by name, 5
// columns and no side art folders. Only the exact text "Year" sorts by year.
void load_view_state(DesktopApp& app) {
    if (!app.db) return;
    app.media_view = media_view_from_text(system_setting(app, "media_view").value_or("List"));
    app.filter.sort_by_year = system_setting(app, "sort_order") == std::optional<std::string>("Year");
    app.artwork_cols = parse_artwork_cols(system_setting(app, "artwork_cols"));
    app.config.side_art_left_folder = system_setting(app, "side_art_left_folder").value_or("");
    app.config.side_art_right_folder = system_setting(app, "side_art_right_folder").value_or("");
}

// Expects app.db to be the new system already, since the view and media settings are read from it.
void load_system_view(DesktopApp& app, std::string_view system_name) {
    load_view_state(app);
    // The enabled flags come from what is on disk now, and only the slot names are kept from the
    // stored configuration. The merged result is saved again, so images added or removed since the
    // last opening are taken into account.
    SystemMediaConfig media = detect_artwork_folders(media_root_dir(app), system_name);
    const SystemMediaConfig stored = load_media_config(app);
    media.names = stored.names;
    save_media_config(app, media);
    // Slot number is view number minus one, so Artwork1 (1) looks at enabled[0]. List is ruled out
    // first because it has no slot. A remembered view whose folder holds no images falls back to
    // List.
    if (app.media_view != MediaView::List && !media.enabled[static_cast<std::size_t>(app.media_view) - 1])
        app.media_view = MediaView::List;

    auto recent = read_recent_history(app.program_dir);
    // The query returns up to 200 plays and the newest 50 are kept.
    if (recent.size() > 50) recent.resize(50);
    app.recent_history = std::move(recent);
    vlm::log::info(kCurrentSystemTarget,
                   fmt::format("[history] recent_history desde vlm_state.db: {} entradas", app.recent_history.size()));
    if (app.db) {
        // The two defaults differ: b2s_keep is off unless "1" is stored, while marquee_keep is on
        // unless "0" is stored.
        app.b2s_keep = db::get_app_state(*app.db, "b2s_keep_backglass") == std::optional<std::string>("1");
        app.marquee_keep = db::get_app_state(*app.db, "marquee_keep") != std::optional<std::string>("0");
    }
    report_cut_games_write(app);
}

// Does nothing for an index out of range or for the system already selected. The view is saved
// first, while the old database is still open and selected, or the old system's settings would be
// written to the new one.
void make_system_current(DesktopApp& app, std::size_t index) {
    if (index >= app.systems.size() || app.selected_system == index) return;
    save_view_state(app);
    const std::optional<std::size_t> before = app.selected_system;
    // Set before loading, because load_database ends in save_view_state, which stores the name of
    // the selected system as the last one used.
    app.selected_system = index;
    load_database(app, app.systems[index].db_path);
    // A database that could not be opened: the open one stays highlighted.
    if (!same_db_path(app.current_db_path, app.systems[index].db_path.string())) app.selected_system = before;
}

// Splits the view between two places: media view, sort order, columns and side art go to the open
// system's own database, while the last system and last game go to the state database. Without a
// valid selected system only the last game is written, as "-1" when there is none.
void save_view_state(DesktopApp& app) {
    if (app.selected_system && *app.selected_system < app.systems.size()) {
        (void)write_state_value(app.program_dir, "vl:last_system", app.systems[*app.selected_system].name);
        queue_setting(app, "media_view", std::string(media_view_text(app.media_view)));
        queue_setting(app, "sort_order", app.filter.sort_by_year ? "Year" : "Name");
        queue_setting(app, "artwork_cols", std::to_string(app.artwork_cols));
        queue_setting(app, "side_art_left_folder", app.config.side_art_left_folder);
        queue_setting(app, "side_art_right_folder", app.config.side_art_right_folder);
    }
    (void)write_state_value(app.program_dir, "vl:last_game_id",
                            app.selected_game ? std::to_string(*app.selected_game) : std::string("-1"));
}

// A relative media path is taken from the program folder, not from the working directory. When the
// configured folder does not exist, the Media folder beside the program is used, or plain "Media"
// if the program folder is unknown.
fs::path media_root_dir(const DesktopApp& app) {
    fs::path media(app.config.media_path);
    if (media.is_relative()) media = app.program_dir / media;
    std::error_code ec;
    if (fs::exists(media, ec)) return media;
    return app.program_dir.empty() ? fs::path("Media") : vlm::data_folder_child(app.program_dir, "Media");
}

// Looks in base, system, Images and slot folder, matching each name below base without regard to
// case. A slot is enabled by one PNG directly inside its folder. If the system or its Images
// folder is missing, all five slots stay off.
SystemMediaConfig detect_artwork_folders(const fs::path& base, std::string_view system) {
    SystemMediaConfig out;
    if (base.empty()) return out;
    fs::path images;
    if (fs::path sys = ui::find_file_ignore_case(base, system); !sys.empty())
        images = ui::find_file_ignore_case(sys, "Images");
    for (std::size_t slot = 0; slot < 5; ++slot) {
        bool found = false;
        fs::path folder = images.empty() ? fs::path() : ui::find_file_ignore_case(images, kSlotFolders[slot]);
        std::error_code ec;
        if (!folder.empty() && fs::is_directory(folder, ec)) {
            // The error_code forms keep an unreadable folder from throwing. An error ends the loop
            // and leaves the slot off unless a PNG was found before it.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                const auto dot = name.rfind('.');
                // A name without a dot, or with its only dot in front, has no extension: ".png" is
                // passed over, while "cover.PNG" and "a.b.png" count.
                if (dot == std::string::npos || dot == 0) continue;
                if (vlm::text::ascii_lower(std::string_view(name).substr(dot + 1)) == "png") {
                    found = true;
                    break;
                }
            }
        }
        out.enabled[slot] = found;
    }
    vlm::log::info(kCurrentSystemTarget, fmt::format("Detect Media '{}': A1={} A2={} A3={} A4={} Wheel={}", system, out.enabled[0],
                                        out.enabled[1], out.enabled[2], out.enabled[3], out.enabled[4]));
    return out;
}

// Writes the five names and then the five flags. The keys must stay the same as those in
// parse_media_config, which needs all ten to accept the text.
std::string media_config_json(const SystemMediaConfig& config) {
    static constexpr std::string_view kNameKeys[5] = {"artwork1_name", "artwork2_name", "artwork3_name",
                                                      "artwork4_name", "wheel_name"};
    static constexpr std::string_view kFlagKeys[5] = {"artwork1_enabled", "artwork2_enabled", "artwork3_enabled",
                                                      "artwork4_enabled", "wheel_enabled"};
    std::string out = "{";
    for (std::size_t i = 0; i < 5; ++i) {
        if (i) out += ',';
        vlm::json::append_quoted(out, kNameKeys[i]);
        out += ':';
        vlm::json::append_quoted(out, config.names[i]);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        // The comma needs no test here, since the five names already stand before the first flag.
        out += ',';
        vlm::json::append_quoted(out, kFlagKeys[i]);
        out += config.enabled[i] ? ":true" : ":false";
    }
    out += '}';
    return out;
}

// Reads what media_config_json wrote. Fields are filled through small readers that also count how
// many were met, so an incomplete record can be told from a whole one.
std::optional<SystemMediaConfig> parse_media_config(std::string_view text) {
    SystemMediaConfig c;
    std::size_t met = 0;
    auto name = [&](std::size_t i) {
        // The index is captured by value because the reader runs after name() has returned. The
        // configuration and the counter are locals of the outer function and outlive the readers.
        return [&c, &met, i](vlm::json::Reader& r) {
            ++met;
            return r.read_string_into(c.names[i]);
        };
    };
    auto flag = [&](std::size_t i) {
        return [&c, &met, i](vlm::json::Reader& r) {
            ++met;
            return r.read_bool_into(c.enabled[i]);
        };
    };
    const vlm::json::Field fields[] = {
        {"artwork1_name", name(0)},    {"artwork2_name", name(1)},    {"artwork3_name", name(2)},
        {"artwork4_name", name(3)},    {"wheel_name", name(4)},       {"artwork1_enabled", flag(0)},
        {"artwork2_enabled", flag(1)}, {"artwork3_enabled", flag(2)}, {"artwork4_enabled", flag(3)},
        {"wheel_enabled", flag(4)},
    };
    vlm::json::Reader r(text);
    auto st = vlm::json::read_record(r, "SystemMediaConfig", fields);
    if (st) st = r.finish();
    // Nine of the ten fields are not enough. The caller gets nothing instead of a half-filled
    // configuration.
    if (!st || met != 10) return std::nullopt;
    return c;
}

// No open database, no stored value and text that does not parse all give the default
// configuration, so callers need no error path.
SystemMediaConfig load_media_config(DesktopApp& app) {
    if (!app.db) return {};
    auto stored = system_setting(app, "media_config");
    if (!stored) return {};
    return parse_media_config(*stored).value_or(SystemMediaConfig{});
}

// The copy in memory is updated even if the database takes no writes, so the session still shows
// the detected folders. Without an open database neither changes.
void save_media_config(DesktopApp& app, const SystemMediaConfig& config) {
    if (!app.db) return;
    queue_setting(app, "media_config", media_config_json(config));
    app.media_config = config;
}

namespace {

// Rows shown while a large system's whole list is read: more than the
// largest window shows.
constexpr std::size_t kFirstScreenRows = 400;

// The first game of the new rows selected, and remembered as the last one.
void select_first_game(DesktopApp& app) {
    // Run once the rows and their total are in place, either as the list job's follow-up or
    // directly when no thread started. The count is filled in here because a background opening
    // left the statistics empty. The last game is written again because save_view_state ran
    // earlier, when no game was selected.
    app.db_stats.game_count = static_cast<std::int64_t>(app.list_total_games);
    if (!app.game_list.empty()) select_game_inner(app, app.game_list.id(0), true);
    (void)write_state_value(app.program_dir, "vl:last_game_id",
                            app.selected_game ? std::to_string(*app.selected_game) : std::string("-1"));
}

// `load_database`, with the rows read here or on the list thread.
// Closes `db` on a thread of its own (see DesktopApp::closing_systems);
// here when no thread starts.
void close_in_background(DesktopApp& app, db::SystemDb db) {
    // Threads that are done are joined and removed here, so the list does not grow with each
    // change of system. Those still running stay, and rename_system waits for them before it moves
    // a file.
    std::erase_if(app.closing_systems, [](vlm::Thread& closing) {
        if (!closing.finished()) return false;
        closing.join();
        return true;
    });
    // Shared with the thread so that the database is still in reach here if the thread does not
    // start and it has to be closed on the spot.
    auto held = std::make_shared<db::SystemDb>(std::move(db));
    auto thread = vlm::Thread::spawn("system-close", [held] {
        // What the log holds is copied without waiting on anyone: a
        // truncating checkpoint would keep the next writer of this file
        // (the same system opened again) waiting as long as the list jobs
        // read. The last handle on the file to close empties the log.
        (void)held->conn().exec("PRAGMA wal_checkpoint(PASSIVE);");
        held->conn().close();
    });
    if (!thread) {
        held->close();
        return;
    }
    app.closing_systems.push_back(std::move(*thread));
}

// Nothing of the open system changes until the new file has been opened, so a failure leaves the
// old one in use. There is no return value: callers learn of a failure by comparing
// current_db_path with the path they asked for.
void open_database(DesktopApp& app, fs::path path, bool rows_in_background) {
    const std::string text = path.string();
    if (!vlm::utf8::valid(text)) {
        vlm::log::error(kCurrentSystemTarget, fmt::format("Path no es UTF-8: \"{}\"", vlm::utf8::lossy(text)));
        return;
    }
    auto opened = db::resolve_system_db_path(text, known_program_dir(app));
    if (!opened) {
        const std::string stem = path.has_filename() ? path.stem().string() : text;
        std::string message = fmt::format("{} {} \u2014 {}", texts_of(app).could_not_open_database, stem,
                                          opened.error().to_string());
        vlm::log::error(kCurrentSystemTarget, message);
        app.set_status(std::move(message));
        return;
    }
    const std::string system_name = path.stem().string();

    app.edit_dirty = false;
    app.multi_edit_mode = false;
    app.edit_form = {};
    // A running scrape and list load belong to the system being left, so both are called off
    // before the new path and database take over.
    cancel_scrape(app);
    drop_list_loader(app);
    app.startup_game.reset();  // the user's choice of system wins
    app.current_db_path = text;
    // Read from the local handle, which is moved into app.db only further down.
    app.genre_list = db::list_genres(*opened);
    // Counting a large system's games takes long: in the background its
    // count comes with the rows.
    app.db_stats = rows_in_background ? db::DbStats{} : db::get_db_stats(*opened);
    // Has to come before load_system_view, which puts the stored sort order into this filter.
    // Reset later, the list would lose sorting by year.
    app.filter = {};
    app.search_input.clear();
    // The old connection is handed to its own thread before the new one takes its place, so its
    // checkpoint does not hold up the window.
    if (app.db) close_in_background(app, std::move(*app.db));
    app.db = std::move(*opened);
    tell_when_read_only(app);
    app.selected_game.reset();
    drop_game_state(app);

    load_system_view(app, system_name);

    app.list_view = ListView::All;
    if (rows_in_background) {
        // The old rows go to the list jobs, which free them off this
        // thread; the list says it is loading until the new ones come.
        hand_back_rows(app);
        // Zero until the list job delivers the rows and their total.
        app.list_total_games = 0;
    } else {
        refresh_game_rows(app);
        if (!app.game_list.empty()) select_game_inner(app, app.game_list.id(0), true);
    }

    save_view_state(app);
    // After the last write of the opening, which would make the list jobs'
    // cache read its rows again.
    if (rows_in_background) {
        // The list job fills the cache as it reads the rows.
        if (start_game_list_load(app, kFirstScreenRows)) {
            // Set only after the load has started, because drop_list_loader clears any follow-up.
            // No game is selected until it runs, which is why this path returns here.
            app.list_follow_up = select_first_game;
            return;
        }
        refresh_game_rows(app);  // no thread: the query runs here instead
        select_first_game(app);
    }
    warm_list_cache(app);
}

}  // namespace

// Returns with the rows read and the first game selected, so code that needs the list straight
// away uses this one.
void load_database(DesktopApp& app, fs::path path) { open_database(app, std::move(path), false); }

// Returns before the rows are there when a list thread could be started. The first game is
// selected later, by the follow-up.
void open_database_in_background(DesktopApp& app, fs::path path) { open_database(app, std::move(path), true); }

// Refills whichever list is showing. Recent plays and global favourites have loaders of their own
// and do not need an open system, so they are dealt with before the test for app.db.
void reload_game_list(DesktopApp& app) {
    if (app.list_view == ListView::Recent) {
        load_play_history(app);
        return;
    }
    if (app.list_view == ListView::GlobalFavorites) {
        load_global_favorites(app);
        return;
    }
    if (!app.db) return;
    app.filter.search = app.search_input;
    app.filter.relevance_search = app.fuzzy_search;
    // A load still running was started with the old filter, so it is dropped before the new query.
    drop_list_loader(app);
    // Only a relevance search with text goes to the list thread. Plain filters, and a relevance
    // search with an empty box, are queried here.
    if (app.filter.relevance_search && !app.filter.search.empty()) {
        if (start_game_list_load(app)) {
            keep_or_reset_top_row(app);
            return;
        }
        // No thread: the query runs here instead.
    }
    refresh_game_rows(app);
    rows_replaced(app);
}

// A failed query empties the list instead of leaving rows that no longer fit the filter.
void refresh_game_rows(DesktopApp& app) {
    auto rows = app.db ? db::get_game_list_rows(*app.db, app.filter) : vlm::Result<db::GameListRows>{};
    if (app.db && rows)
        app.game_list = GameRows(std::move(*rows));
    else
        app.game_list.clear();
    // The total is for the whole database, not the filtered rows. Negative values are raised to 0
    // before the cast, as -1 would turn into 18446744073709551615.
    app.list_total_games = app.db ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(*app.db))) : 0;
}

// Finds the system by path so the right entry is highlighted and remembered when loading saves the
// view.
void load_listed_database(DesktopApp& app, const fs::path& path) {
    const std::optional<std::size_t> before = app.selected_system;
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (same_db_path(app.systems[i].db_path.string(), path.string())) {
            app.selected_system = i;
            break;
        }
    load_database(app, path);
    // A database that could not be opened: the open one stays highlighted.
    if (!same_db_path(app.current_db_path, path.string())) app.selected_system = before;
}

// Writes any list of names as a JSON array: A and B give ["A","B"], and an empty list gives [].
// The collapsed categories are stored in the same form.
std::string systems_order_json(const std::vector<std::string>& order) {
    std::string out = "[";
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        vlm::json::append_quoted(out, order[i]);
    }
    out += ']';
    return out;
}

void save_collapsed_categories(const fs::path& program_dir, const std::set<std::string>& collapsed) {
    (void)write_state_value(program_dir, "collapsed_categories",
                            systems_order_json(std::vector<std::string>(collapsed.begin(), collapsed.end())));
}

// Closes the system if it is current, removes the file, then clears its favourites, plays and
// place in the order before another system is chosen. Removing comes before any clean-up, so a
// file that cannot be deleted keeps its records.
vlm::Status delete_system(DesktopApp& app, std::size_t index, const FileRemover& remove_file) {
    if (index >= app.systems.size()) return vlm::fail("Índice de sistema fuera de rango");
    const fs::path deleted = app.systems[index].db_path;
    // Taken before the database is closed below. Later it decides whether another system is still
    // open and can simply stay selected.
    const std::optional<std::string> current = app.db ? std::optional(app.current_db_path) : std::nullopt;
    const bool was_current = app.selected_system == index;
    if (was_current) {
        // The watcher and the connection let go of the file first, since Windows refuses to delete
        // a file that is open without delete sharing.
        stop_watching_other_writes(app);
        if (app.db) app.db->close();
        app.db.reset();
        app.game_list.clear();
        app.selected_game.reset();
        app.selected_system.reset();
    }

    std::error_code ec;
    const bool removed = remove_file ? remove_file(deleted, ec) : fs::remove(deleted, ec);
    if (!removed || ec) {
        // A remover can return false without an error, as fs::remove does for a missing file. An
        // error is made up for that case so the message has a text to show.
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (was_current) {
            // The system stays: it is made current again rather than leaving none.
            app.selected_system = index;
            load_database(app, deleted);
        }
        return vlm::fail(ui::fill_placeholders(texts_of(app).could_not_delete, {{"err", ec.message()}}));
    }
    // The write-ahead and rollback companions go too, so a later database
    // of that name never replays a stale log.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        fs::remove(fs::path(deleted.string() + suffix), ignored);
    }

    const std::string deleted_text = vlm::utf8::lossy(deleted.string());
    // Its favourites and its plays go with it, in both programs' lists
    // (kept by the full path or the one inside the folder).
    (void)queue_state_write(app.program_dir, [deleted_text, stored = vlm::path_to_store(deleted_text, app.program_dir)](
                                                 db::Connection& conn) {
        for (const char* sql : {"DELETE FROM favorites WHERE db_path IN (?1, ?2)",
                                "DELETE FROM play_history WHERE db_path IN (?1, ?2)"})
            if (auto stmt = conn.prepare(sql); stmt && stmt->bind(1, deleted_text) && stmt->bind(2, stored))
                (void)stmt->run();
    });
    const std::string name = deleted.has_filename() ? deleted.stem().string() : std::string();
    // The order list holds names and not paths, so the entry is found by the file's stem.
    std::erase(app.config.systems_order, name);
    (void)write_state_value(app.program_dir, "systems_order", systems_order_json(app.config.systems_order));
    app.config_dirty = true;

    auto same = [&](const std::string& path) { return same_db_path(path, deleted_text); };
    std::erase_if(app.global_rows, [&](const FavoriteEntry& e) { return e.db_path && same(e.db_path->string()); });
    std::erase_if(app.cross_system_results,
                  [&](const FavoriteEntry& e) { return e.db_path && same(e.db_path->string()); });
    // The lists have just become shorter. An index past the new end would read outside the list,
    // so it is dropped along with the detail shown for it.
    if (app.cross_system_selected && *app.cross_system_selected >= app.cross_system_results.size()) {
        app.cross_system_selected.reset();
        app.global_detail.reset();
    }
    if (app.global_selected_index && *app.global_selected_index >= app.global_rows.size()) {
        app.global_selected_index.reset();
        app.global_detail.reset();
    }

    rescan_systems(app);
    // The rescan can shift positions, so the index is worked out again below.
    app.selected_system.reset();
    // After the system opened in its place, which reads the plays from the
    // file before the deletion queued above is made.
    auto forget_plays = [&] { std::erase_if(app.recent_history, [&](const auto& e) { return same(e.db_path); }); };
    // Another system was open and still is. Its new position is looked up and nothing is reloaded,
    // so the user's list and selected game stay as they are.
    if (current && !same(*current)) {
        for (std::size_t i = 0; i < app.systems.size(); ++i)
            if (same_db_path(app.systems[i].db_path.string(), *current)) {
                app.selected_system = i;
                forget_plays();
                return {};
            }
    }
    // The open system was the deleted one, or none was open: the first in the list takes its
    // place.
    if (!app.systems.empty()) {
        app.selected_system = 0;
        app.scroll_to_system = true;
        load_database(app, app.systems.front().db_path);
    } else {
        clear_current_system(app);
    }
    forget_plays();
    return {};
}

// Works from paths because each deletion rescans the systems and can shift their positions. One
// failure does not stop the rest: the messages are gathered and shown together, one per line.
void delete_systems(DesktopApp& app, const std::vector<std::string>& db_paths, const FileRemover& remove_file) {
    auto listed_at = [&](const std::string& path) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < app.systems.size(); ++i)
            if (same_db_path(app.systems[i].db_path.string(), path)) return i;
        return std::nullopt;
    };
    std::vector<std::pair<std::size_t, std::string>> order;
    for (const std::string& path : db_paths)
        if (auto at = listed_at(path)) order.emplace_back(*at, path);
    // Highest position first: systems at 1, 4 and 2 are deleted in the order 4, 2, 1. Sorting also
    // puts equal positions side by side, which unique needs to drop a system given twice.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    order.erase(std::unique(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                order.end());
    std::vector<std::string> failures;
    for (const auto& [first_position, path] : order) {
        // Looked up again, since the position found before the first deletion may be out of date.
        // A system that is no longer listed is skipped.
        const auto index = listed_at(path);
        if (!index) continue;
        // Copied now, because the entry is gone from the list once the deletion succeeds.
        const std::string name = app.systems[*index].name;
        if (auto st = delete_system(app, *index, remove_file); !st)
            failures.push_back(fmt::format("{}: {}", name, st.error().to_string()));
    }
    if (!failures.empty()) {
        std::string lines;
        for (const auto& line : failures) lines += (lines.empty() ? "" : "\n") + line;
        app.set_status(std::move(lines));
    }
    app.selected_systems.clear();
}

void select_game(DesktopApp& app, std::int64_t game_id) {
    if (app.selected_game == game_id) return;
    if (!editor_open(app)) {
        select_game_inner(app, game_id);
        return;
    }
    // With the editor open the choice is only noted, so the form being edited is not replaced
    // under the user.
    app.pending_select = game_id;
}

// Marks the row and leaves the loading of its detail for later through cross_system_pending_load.
// The old detail is cleared at once so it is not shown beside the new row.
void set_selected_row(DesktopApp& app, std::size_t index) {
    if (index >= app.cross_system_results.size()) return;
    app.cross_system_selected = index;
    app.cross_system_pending_load = index;
    app.global_detail.reset();
}

namespace {

std::optional<std::string> trimmed_or_none(std::string_view text) {
    auto t = db::trim(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The selected game's detail after a multi-edit: every filled-in field.
void apply_form_to_detail(DesktopApp& app, const db::GameEditForm& form) {
    // Needs app.detail to be set, which the caller tests. A blank field means "leave as it is", so
    // a multi-edit cannot clear a text by emptying it.
    db::GameDetail& d = *app.detail;
    if (!db::trim(form.name).empty()) d.name = form.name;
    auto text = [](std::optional<std::string>& field, const std::string& value) {
        if (auto t = trimmed_or_none(value)) field = std::move(*t);
    };
    text(d.year, form.year);
    text(d.developer, form.developer);
    text(d.programmer, form.programmer);
    text(d.musician, form.musician);
    text(d.artist, form.artist);
    text(d.license, form.license);
    text(d.language, form.language);
    text(d.rarity, form.rarity);
    text(d.cracker, form.cracker);
    text(d.version, form.version);
    text(d.v_comment, form.v_comment);
    text(d.high_score, form.high_score);
    text(d.difficulty, form.difficulty);
    text(d.weblink_name, form.weblink_name);
    text(d.comment, form.comment);
    text(d.musician_nick, form.musician_nick);
    text(d.musician_grp, form.musician_grp);
    text(d.musician_photo, form.musician_photo);
    if (form.genre_id) {
        // Three cases: no genre_id leaves the genre to the text field below, -1 removes the genre,
        // and any other id is set and its name looked up.
        d.genre_id = *form.genre_id == -1 ? std::nullopt : form.genre_id;
        // Cleared before the lookup, so an id that is not in genre_list shows no name rather than
        // the old genre's.
        d.genre.reset();
        for (const auto& g : app.genre_list)
            if (d.genre_id && g.id == *d.genre_id) d.genre = g.display_name;
    } else {
        text(d.genre, form.genre);
    }
    if (!db::trim(form.players).empty()) {
        auto range = db::parse_players(form.players);
        // Both ends are replaced together, so a new range is not mixed with an end of the old one.
        d.players_from = range.from;
        d.players_to = range.to;
    }
    if (!db::trim(form.control).empty()) d.control = db::parse_control(form.control);
    auto number = [](std::optional<int>& field, const std::string& value) {
        if (!db::trim(value).empty()) field = db::parse_i32(value);
    };
    number(d.v_trainers, form.v_trainers);
    number(d.v_playable, form.v_playable);
    number(d.v_length, form.v_length);
    number(d.v_pal_ntsc, form.v_pal_ntsc);
    number(d.v_original, form.v_original);
    number(d.v_loading_screen, form.v_loading_screen);
    number(d.v_title_screen, form.v_title_screen);
    number(d.v_docs, form.v_docs);
    number(d.v_hss, form.v_hss);
    number(d.v_tde, form.v_tde);
}

}  // namespace

// Success means the write has started, or that nothing was marked, and not that the games are
// saved. The callback handles the result once the worker is done.
vlm::Status save_multi_edit(DesktopApp& app) {
    if (app.selected_ids.empty()) return {};
    // A copy, so that later typing in the editor does not make the screen differ from what the
    // worker wrote.
    const db::GameEditForm form = app.edit_form;
    const ui::UiTexts& texts = texts_of(app);
    if (!app.db) {
        app.set_status(std::string(texts.no_active_database));
        return std::unexpected(vlm::Error(std::string(texts.no_active_database)));
    }
    if (refuse_when_read_only(app)) return vlm::fail(std::string(texts.folder_accepts_no_changes));
    // One games write at a time: a second is refused while the first is running.
    if (games_write_running(app)) return std::unexpected(vlm::Error(std::string(texts.error_saving_game)));
    // On a worker, batch by batch: the window draws meanwhile with the count
    // on the status line; the editor closes once every game is written.
    const bool started = start_marked_games_write(
        app, GamesWriteKind::multi_edit, app.current_db_path, app.selected_ids.share(), form,
        [form](DesktopApp& app, GamesWriteOutcome& out) {
            const ui::UiTexts& texts = texts_of(app);
            // Only these show the new values; the job gives them in id order.
            auto written = [&out](std::int64_t id) {
                // The binary search relies on the ids being in ascending order.
                return std::binary_search(out.written.begin(), out.written.end(), id);
            };
            if (!db::trim(form.name).empty()) {
                for (std::size_t k = 0; k < app.game_list.size(); ++k)
                    if (written(app.game_list.id(k))) app.game_list.rename(k, form.name);
                for (auto& row : app.global_rows)
                    if (written(row.game_id)) row.game_name = form.name;
            }
            if (app.detail && written(app.detail->id)) apply_form_to_detail(app, form);
            if (!out.written.empty() && !app.exit_done) sync_rocketlauncher_ui(app, known_program_dir(app));
            // Read and cleared before the early returns. After an error or a stop the request to
            // exit is forgotten, and the program stays open.
            const bool exit_after = std::exchange(app.exit_after_games_write, false);
            if (out.stopped_by) {
                vlm::log::error(kCurrentSystemTarget,
                                fmt::format("[multi-edit] Error guardando: {}", out.stopped_by->to_string()));
                if (out.held_by_other)
                    app.set_status(std::string(texts.database_held_not_saved));
                else
                    app.set_status(fmt::format("{} {}", texts.error_saving_game, out.stopped_by->message()));
                return;  // the form stays to try again
            }
            if (out.failed) {
                app.set_status(ui::fill_placeholders(texts.errors_suffix, {{"msg", texts.error_saving_game},
                                                                           {"n", std::to_string(out.failed)}}));
                return;
            }
            // A stopped write keeps the form and its dirty flag, because some games may not have
            // been written.
            if (out.stopped) return;
            app.edit_dirty = false;
            // The user may have left the multi-edit while the worker ran, in which case there is
            // no editor to close.
            if (app.multi_edit_mode) {
                app.multi_edit_mode = false;
                leave_editor(app);
            }
            if (exit_after) app.exit_confirmed = true;
        });
    if (!started) {
        app.set_status(std::string(texts.error_saving_game));
        return std::unexpected(vlm::Error(std::string(texts.error_saving_game)));
    }
    return {};
}

}  // namespace vlm_desktop::app
