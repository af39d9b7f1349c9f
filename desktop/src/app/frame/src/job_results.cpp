// Results the frame collects from background work without waiting: the
// search field's delayed reload, the file pickers' answers, a finished
// import, and the game chosen in a view that spans every system.
#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/import_jobs.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/frame/job_results.h"
#include "desktop/src/app/scraping/scrape_step.h"
#include "desktop/src/db/games.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJobResultsTarget = "vlm_desktop";

// The picker's answer once it has come; none while it is pending. A
// picker that ended without one empties its slot and answers nothing.
std::optional<std::string> take_pick(std::optional<ui::PickReceiver>& slot) {
    if (!slot) return std::nullopt;
    auto poll = slot->try_recv();
    if (poll.status == vlm::OneshotStatus::pending) return std::nullopt;
    slot.reset();
    if (!poll.value) return std::nullopt;
    return std::move(*poll.value);
}

std::optional<std::size_t> index_of_system(const DesktopApp& app, const std::string& path) {
    for (std::size_t i = 0; i < app.systems.size(); ++i)
        if (same_db_path(app.systems[i].db_path.string(), path)) return i;
    return std::nullopt;
}

}  // namespace

void search_debounce(DesktopApp& app, ui::FrameGui& gui, Clock::time_point now) {
    if (!app.search_reload_pending) return;
    if (!app.search_changed_at || now - *app.search_changed_at >= kSearchDebounce) {
        app.search_reload_pending = false;
        reload_game_list_in_background(app, app.search_input);
    } else {
        gui.request_repaint(kSearchRepaint);
    }
}

void picker_results(DesktopApp& app) {
    if (auto path = take_pick(app.mdb_pick_rx); path) {
        app.mdb_import_file = *path;
        const fs::path p(*path);
        app.mdb_import_name = p.has_stem() && !p.stem().empty() ? p.stem().string() : "Velmora";
        app.mdb_import_error.reset();
        app.show_mdb_import = true;
    }
    if (auto path = take_pick(app.gamelist_pick_rx); path) {
        app.es_import_file = *path;
        app.es_import_name.clear();
        app.es_import_error.reset();
        app.show_es_import = true;
    }
}

void finished_import_step(DesktopApp& app, const ScrapeStepServices& scrape_services) {
    ImportFrameServices services;
    // The imported system opens once an edited game has been left through
    // the one guard; until then the open system stays current.
    services.load_database = [](DesktopApp& a, const fs::path& path) {
        leave_edited_game(a, [path](DesktopApp& b) {
            load_database(b, path);
            if (auto index = index_of_system(b, b.current_db_path)) b.selected_system = index;
        });
    };
    services.sync_rocketlauncher_ui = [](DesktopApp& a) {
        std::optional<fs::path> folder;
        if (!a.program_dir.empty()) folder = a.program_dir;
        sync_rocketlauncher_ui_all(a, folder);
    };
    services.start_scrape = [&scrape_services](DesktopApp& a, std::vector<fs::path> paths) {
        start_import_scrape_batch(a, std::move(paths), scrape_services);
    };
    services.scrape_running = app.import_scrape_phase || app.scrape.scrape_running;
    if (import_frame_step(app, services) != ImportFrameEvent::Done) return;
    // The system list always shows the database that is open: when the
    // import's first database was gone nothing was loaded, so the current
    // one keeps its entry selected.
    app.selected_system = index_of_system(app, app.current_db_path);
}

void global_select(DesktopApp& app, const FavoriteEntry& row) {
    if (!row.db_path) return;
    const std::string path = row.db_path->string();
    // An existing file only, read-only: a favourite left on a renamed or
    // deleted system must not bring it back as an empty database.
    std::error_code ec;
    if (!fs::is_regular_file(*row.db_path, ec)) {
        vlm::log::error(kJobResultsTarget, fmt::format("global_select: no se pudo abrir {}: el archivo no existe", path));
        app.global_detail.reset();
        return;
    }
    auto opened = db::open_system_db_read_only(path);
    if (!opened) {
        vlm::log::error(kJobResultsTarget, fmt::format("global_select: no se pudo abrir {}: {}", path, opened.error().chain()));
        app.global_detail.reset();
        return;
    }
    auto detail = db::get_game_detail(*opened, row.game_id);
    std::optional<db::GameDetail> found;
    if (detail && *detail) found = std::move(**detail);
    if (found) show_global_game_media(app, *found, row.system_name);
    app.global_detail = std::move(found);
    opened->close();
}

void global_selection_step(DesktopApp& app) {
    if (const auto index = std::exchange(app.global_pending_select, std::nullopt)) {
        if (*index < app.global_rows.size()) global_select(app, app.global_rows[*index]);
    }
    if (const auto index = std::exchange(app.cross_system_pending_load, std::nullopt)) {
        if (*index < app.cross_system_results.size()) global_select(app, app.cross_system_results[*index]);
    }
}

}  // namespace vlm_desktop::app
