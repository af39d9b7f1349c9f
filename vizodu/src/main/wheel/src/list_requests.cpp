// The recent-games list, and the requests of the favourites and search
// lists that the wheel task builds.
#include <map>
#include <set>
#include <utility>

#include "common/log.h"
#include "common/utf8.h"
#include "vizodu/src/main/wheel/lists.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/themes/theme_context.h"
#include "vizodu/src/main/wheel/wheel_tasks.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm_core::database::RecentPlayEntry;

// The file stem of a recent game without a ROM name, read from its own
// system database; empty when it cannot be read. Each database is opened
// once per list.
class RecentRomLookup {
public:
    // try_emplace enters an empty optional for a new path, and a failed opening leaves it empty.
    // Later rows of that database then get an empty answer without another attempt.
    std::string rom_of(const RecentPlayEntry& row) {
        auto [it, fresh] = dbs_.try_emplace(row.db_path);
        if (fresh) {
            auto db = GameDb::open_read_only(row.db_path, row.system_name);
            if (db) it->second.emplace(std::move(*db));
        }
        if (!it->second) return {};
        auto game = it->second->get_game_info(row.game_id);
        if (!game || !*game || (*game)->filename.empty()) return {};
        return vlm_core::database::rom_stem_of((*game)->filename);
    }

private:
    // Keyed by database path; an empty value means the opening failed. The handles live as long as
    // the lookup, which is one call of recent_items.
    std::map<std::string, std::optional<GameDb>> dbs_;
};

std::vector<WheelItem> recent_items(const std::vector<RecentPlayEntry>& rows) {
    std::vector<WheelItem> items;
    std::set<std::pair<std::string, std::string>> taken;
    RecentRomLookup lookup;
    for (const auto& row : rows) {
        // Only the first row of each system and game pair stays, in the order given. The same
        // title played on two systems keeps both entries.
        if (!taken.emplace(row.system_name, row.game_name).second) continue;
        WheelItem item;
        item.name = row.system_name + " > " + row.game_name;
        item.rom = row.rom_name;
        // The ROM name falls back in steps: the history row, then the file stem from the system's
        // database, then the game's name. An id of 0 skips the database.
        if (item.rom.empty() && row.game_id != 0) item.rom = lookup.rom_of(row);
        if (item.rom.empty()) item.rom = row.game_name;
        // on_select launches the game from this system, and game_name_of uses it to cut the prefix
        // from the name.
        item.gemus = row.system_name;
        item.id = row.game_id;
        items.push_back(std::move(item));
    }
    return items;
}

// Counts code points, not bytes: "año" is 3 characters in 4 bytes, and so long enough for a
// search.
std::size_t char_count(const std::string& text) { return vlm::utf8::to_u32(text).size(); }

}  // namespace

void release_text_textures(App& app) {
    for (auto* cache : {&app.sidebar_text_cache, &app.keyboard_label_cache}) {
        auto held = cache->take_all();
        if (app.renderer)
            for (auto id : held) app.renderer->free_texture(id);
    }
}

// Replaces any state saved before, so a caller that wants to keep the first one must check for it.
// It has to run before switch_to_all_systems_list, which overwrites the system and the filter.
// on_back reads it to return.
void save_pre_search_state(App& app) {
    app.saved_wheel_context =
        SavedWheelContext{app.current_system, app.wheel ? app.wheel->selected : 0, app.wheel_filter};
}

// Prepares the ground for a list of games that stands outside a system's own wheel. The items are
// not set here: callers follow with the new wheel.
void switch_to_all_systems_list(App& app) {
    app.current_system = std::string(kMainMenu);
    app.wheel_filter = WheelFilter{};
    if (app.asset_loader) {
        // The loader hands back the textures it let go of, and they are freed here.
        auto released = app.asset_loader->set_context(kMainMenu, true);
        if (app.renderer) app.renderer->free_textures(released);
    }
    if (app.video) app.video->is_main_menu = false;
    release_wheel_textures(app);
    release_theme_textures(app);
    const auto [w, h] = theme_screen_size(app);
    app.theme.emplace(make_placeholder_theme(app, w, h));
}

// A missing database, a failed read and an empty history all end in the same notice, with the
// wheel untouched. At most 50 rows are read, and repeats make the list shorter.
void build_recent_wheel(App& app) {
    std::vector<RecentPlayEntry> rows;
    if (app.state_db)
        if (auto history = app.state_db->recent_history(50)) rows = std::move(*history);
    if (rows.empty()) {
        app.notice_no_results = true;
        app.notice_no_results_global = false;
        return;
    }
    auto items = recent_items(rows);
    save_pre_search_state(app);
    app.global_search_mode = true;
    app.prefixed_names = true;
    app.wheel_idle_secs = 0.0f;
    app.wheel_show_timer = 2.5f;
    app.wheel_alpha = 1.0f;
    switch_to_all_systems_list(app);
    app.pending_wheel_list.reset();
    app.pending_filtered_list.reset();
    replace_wheel(app, std::move(items));
    resume_media(app);
    after_navigation(app);
    info(kLogTarget, "Recientes: rueda construida");
}

// Builds nothing itself: it shows the searching notice and leaves a job for
// launch_pending_list_job.
void request_favorites_wheel(App& app, bool all_systems) {
    app.sidebar_open = false;
    app.event_loop_active = true;
    app.notice_no_results = false;
    app.notice_searching = true;
    app.pending_list_job =
        static_cast<std::uint8_t>(all_systems ? WheelTaskKind::GlobalFavorites : WheelTaskKind::LocalFavorites);
    // Two calls of launch_pending_list_job count this down and the third launches, which leaves
    // time for the notice to be drawn.
    app.pending_list_delay = 2;
    debug(kLogTarget, "Favoritos diferidos — mostrando indicador", {{"global", all_systems}});
}

// An empty query closes the keyboard, a short one keeps it open with a notice, and a longer one
// closes it and leaves a job.
void apply_search(App& app) {
    const std::string query = trimmed_query(app.vkb_query);
    info(kLogTarget, "VKB: aplicando búsqueda", {{"query", query}, {"vkb_global", app.vkb_global}});
    if (query.empty()) {
        app.vkb_open = false;
        app.vkb_global = false;
        app.sidebar_open = false;
        app.event_loop_active = true;
        release_text_textures(app);
        // This must follow the clearing of sidebar_open, since resume_media does nothing while the
        // sidebar is open.
        resume_media(app);
        return;
    }
    if (char_count(query) < 3) {
        debug(kLogTarget, "Búsqueda rechazada: menos de 3 caracteres", {{"global", app.vkb_global}, {"query", query}});
        app.notice_no_results = false;
        app.notice_too_short = true;
        return;
    }
    const bool global = app.vkb_global;
    app.vkb_open = false;
    app.sidebar_open = false;
    app.event_loop_active = true;
    release_text_textures(app);
    app.notice_no_results = false;
    app.notice_searching = true;
    // vkb_query stays as it is: apply_search_result reads it for the filter and the notices.
    app.pending_list_job =
        static_cast<std::uint8_t>(global ? WheelTaskKind::GlobalSearch : WheelTaskKind::LocalSearch);
    app.pending_list_delay = 2;
    debug(kLogTarget, "Búsqueda diferida — mostrando indicador", {{"query", query}});
}

}  // namespace vlm_vizodu
