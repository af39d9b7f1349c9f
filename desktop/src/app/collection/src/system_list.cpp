/*
 * Keeps the list of systems, their game counts and the game list's filter consistent inside the
 * shared DesktopApp. When an entry is added or the program folder rescanned, the list changes
 * first and the games are recounted after it, because the counts are built from that list. Later
 * changes adjust one database's count and the total together, without reading the files again. The
 * filter functions set their fields first and then start a background reload with the current
 * search input.
 */
#include "desktop/src/app/collection/system_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/log.h"
#include "common/order.h"
#include "common/text.h"
#include "common/thread.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {


// Every other narrowing of the list cleared, and the cross-system lists.
void clear_narrowing(DesktopApp& app) {
    app.filter.genre_id.reset();
    app.filter.relevance_search = false;
    app.filter.favorites_only = false;
    app.filter.search.clear();
    app.search_input.clear();
    app.search_too_short = false;
    app.list_view = ListView::All;
    app.list_category.clear();
    app.global_search_mode = false;
    app.fuzzy_search = false;
    app.cross_system_results.clear();
    app.cross_system_selected.reset();
    app.global_detail.reset();
    app.global_rows.clear();
    app.global_selected_index.reset();
}

}  // namespace

// The category is copied into the new entry, so the later test and the write to the database still
// see it. The selection is set before the load, and the category is stored only once a database is
// open.
void push_system_entry(DesktopApp& app, std::string name, std::string category, const fs::path& db_path) {
    app.systems.push_back({std::move(name), db_path, category.empty() ? std::nullopt : std::optional(category)});
    count_all_games(app);
    app.selected_system = app.systems.size() - 1;
    app.config_dirty = true;
    if (vlm::utf8::valid(db_path.string())) load_database(app, db_path);
    if (!category.empty() && app.db) (void)db::set_app_state(*app.db, "category", category);
    (void)write_settings(app, app.config);
}

// A rescan can move or drop entries, so the selection is remembered by path and looked up again.
// If no entry has that path any more, nothing stays selected.
void refresh_system_list(DesktopApp& app) {
    std::optional<std::string> selected_path;
    if (app.selected_system && *app.selected_system < app.systems.size())
        selected_path = app.systems[*app.selected_system].db_path.string();
    app.systems = app.program_dir.empty() ? std::vector<db::SystemListEntry>{}
                                          : db::scan_system_databases(app.program_dir);
    vlm::apply_systems_order(app.systems, app.config.systems_order);
    count_all_games(app);
    if (!selected_path) return;
    app.selected_system.reset();
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (same_db_path(app.systems[i].db_path.string(), *selected_path)) {
            app.selected_system = i;
            break;
        }
}

// A path that is not valid UTF-8 gets no entry in the map and adds nothing to the total, while a
// database that cannot be opened is entered with 0 games.
void count_all_games(DesktopApp& app) {
    app.total_games = 0;
    app.system_game_counts.clear();
    for (const auto& system : app.systems) {
        const std::string path = system.db_path.string();
        if (!vlm::utf8::valid(path)) continue;
        std::uint64_t count = 0;
        if (auto db = db::open_system_db_read_only(path)) {
            count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, db::count_games(*db)));
            // Closed without the checkpoint a dropped handle runs: that one
            // waits for the list thread's reads of a large list to end.
            db->conn().close();
        }
        app.system_game_counts[path] = count;
        app.total_games += count;
    }
}

// A path without a held count causes a full recount instead of an adjustment. Otherwise the count
// stops at zero: with 5 games held of 20 in total, a change of -8 leaves 0 and a total of 15.
void change_game_count(DesktopApp& app, const std::string& db_path, std::int64_t change) {
    const auto counted = app.system_game_counts.find(db_path);
    if (counted == app.system_game_counts.end()) {
        count_all_games(app);
        return;
    }
    const std::uint64_t before = counted->second;
    const std::uint64_t after =
        change >= 0 ? before + static_cast<std::uint64_t>(change)
                    : before - std::min(before, static_cast<std::uint64_t>(-change));
    counted->second = after;
    app.total_games = app.total_games - std::min(app.total_games, before) + after;
}

// A new path starts at 0 in the map, so its games are simply added. With a total of 100 and 30
// held, setting 45 gives 115. The total must be worked out before the held count is overwritten.
void set_game_count(DesktopApp& app, const std::string& db_path, std::uint64_t games) {
    std::uint64_t& held = app.system_game_counts[db_path];
    app.total_games = app.total_games - std::min(app.total_games, held) + games;
    held = games;
}

// Clearing leaves the link field and value alone but empties the search input, so the reload runs
// with no search text.
void apply_field_filter(DesktopApp& app, std::string key, std::optional<std::string> value) {
    app.filter.link_field = std::move(key);
    app.filter.link_value = std::move(value);
    clear_narrowing(app);
    reload_game_list_in_background(app, app.search_input);
}

// An index past the end is ignored. The prefix picks the action: "Genre: Puzzle" loses its first 7
// characters and "Puzzle" is looked up by display name. A genre that is not found changes no
// filter, yet the suggestions still close.
void apply_search_suggestion(DesktopApp& app, std::size_t index) {
    if (index >= app.search_suggestions.size()) return;
    const std::string text = app.search_suggestions[index];
    constexpr std::string_view kPublisher = "Publisher: ", kGenre = "Genre: ";
    if (text.starts_with(kPublisher)) {
        apply_field_filter(app, "publisher", text.substr(kPublisher.size()));
    } else if (text.starts_with(kGenre)) {
        const std::string name = text.substr(kGenre.size());
        auto genre = std::find_if(app.genre_list.begin(), app.genre_list.end(),
                                  [&](const db::GenreEntry& g) { return g.display_name == name; });
        if (genre != app.genre_list.end()) {
            app.search_input.clear();
            app.filter.search.clear();
            app.filter.genre_id = genre->id;
            app.list_view = ListView::Category;
            app.list_category = genre->display_name;
            reload_game_list_in_background(app, app.search_input);
        }
    } else {
        app.search_input = text;
        reload_game_list_in_background(app, app.search_input);
    }
    app.search_suggestions.clear();
    app.suggestions_open = false;
    app.suggestion_cursor.reset();
}

}  // namespace vlm_desktop::app
