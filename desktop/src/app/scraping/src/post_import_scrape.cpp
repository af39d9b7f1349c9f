/*
 * Turns the current system's game list into targets for a job that reads only the local metadata
 * database, moving through the queue until a system has games to scrape. The starter asks its
 * services for the current database, the rows and the ROM folder again on each turn of its loop,
 * so load_database has to make the next system current before the loop comes round. Rows become
 * targets by way of their lookup name. The starter returns nothing: a begun job shows in the
 * state, where the generation has gone up by one.
 */
#include "desktop/src/app/scraping/post_import_scrape.h"

#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/config/scrape_index.h"
#include "desktop/src/config/scraper_texts.h"
#include "desktop/src/scraper/names.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;
using config::ArtworkKind;

namespace {

constexpr std::string_view log_target = "vlm_desktop::app";

}  // namespace

std::string post_import_lookup_name(const ImportedGameRow& row) {
    if (row.rl_name) return *row.rl_name;
    if (row.filename) {
        std::string_view file = *row.filename;
        // Both kinds of separator are cut on any platform: "Games\pacman.zip" leaves "pacman.zip",
        // and the extension step below makes that "pacman".
        if (const auto sep = file.find_last_of("/\\"); sep != std::string_view::npos) file.remove_prefix(sep + 1);
        // A path that ends in a separator leaves nothing after the cut, so the whole text is
        // returned: "dir/" stays "dir/".
        if (file.empty()) return *row.filename;
        const auto dot = file.rfind('.');
        // Only the last dot is cut at, so "gal.aga.7z" gives "gal.aga"; a leading dot belongs to
        // the name, so ".zip" stays whole.
        return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
    }
    return row.name;
}

scraper::ScrapeTarget scrape_target_for_row(const ImportedGameRow& row, const std::string& system,
                                            const fs::path& media, const config::FolderIndex& roms) {
    const std::string lookup = post_import_lookup_name(row);
    scraper::ScrapeTarget t;
    t.name = row.name;
    t.system = system;
    t.media_root = media;
    // A match in the ROM folder wins. Without one, a bare `name` is only a title and not a file
    // name, so rom_name stays unset for it.
    if (auto rom = config::lookup_normalized_name(roms, lookup))
        t.rom_name = *rom;
    else if (row.rl_name || row.filename)
        t.rom_name = lookup;
    t.filename = row.filename;
    t.game_id = row.id;
    return t;
}

config::ScraperConfig post_import_scraper_config(const config::AppConfig& user, const fs::path& local_db) {
    config::ScraperConfig c;
    c.sources = {config::ScraperSource::LocalDB};
    c.igdb_enabled = false;
    c.tgdb_enabled = false;
    c.local_db_enabled = true;
    c.local_db_path = local_db.string();
    // With the four artwork slots, the wheel and the video at None, metadata is the only thing
    // asked for.
    c.artwork_kind = {ArtworkKind::None, ArtworkKind::None, ArtworkKind::None, ArtworkKind::None};
    c.wheel_kind = config::WheelKind::None;
    c.video_kind = config::VideoKind::None;
    c.overwrite_existing = user.scraper.overwrite_existing;
    c.texts = config::scraper_texts_for_language(user.language);
    return c;
}

void start_post_import_scrape(PostImportScrapeState& state, const config::AppConfig& cfg,
                              const PostImportServices& services) {
    while (true) {
        const fs::path local_db = scraper::resolve_local_db_path(cfg.scraper.local_db_path, services.exe_dir);
        std::error_code ec;
        // With the error_code overload a path that cannot be read counts as missing instead of
        // throwing.
        if (!fs::is_regular_file(local_db, ec)) {
            vlm::log::warn(log_target, "[import/scrape] LocalDB no disponible — scrape post-import cancelado");
            return;
        }
        fs::path media{cfg.media_path};
        if (media.is_relative()) media = services.exe_dir / media;
        if (!fs::is_directory(media, ec)) {
            // Creates missing parents too, and overwrites whatever is_directory left in `ec`, so
            // the test below sees this call's result alone.
            fs::create_directories(media, ec);
            if (ec) {
                vlm::log::error(log_target, fmt::format("[import/scrape] no se pudo crear carpeta media: {}", ec.message()));
                return;
            }
        }

        // The database's file name without extension is the system: "/db/Arcade.sqlite" gives
        // "Arcade". The selected entry is asked only when that is empty.
        std::string system = services.current_db_path().stem().string();
        bool empty_list = false;
        bool skip = false;
        if (system.empty()) {
            auto selected = services.selected_system_name();
            if (!selected) {
                vlm::log::warn(log_target, "[import/scrape] no se pudo determinar sys_name — scrape cancelado");
                skip = true;
            } else if (selected->empty()) {
                skip = true;
            } else {
                system = *selected;
            }
        }
        std::vector<scraper::ScrapeTarget> targets;
        if (!skip) {
            const auto index = config::index_folder_by_name(services.resolve_rom_folder(system).string());
            const auto rows = services.game_list_rows();
            if (rows.empty()) {
                vlm::log::info(log_target, "[import/scrape] lista vacía — scrape post-import omitido");
                empty_list = true;
            }
            for (const auto& row : rows) targets.push_back(scrape_target_for_row(row, system, media, index));
        }
        if (!targets.empty()) {
            config::ScraperConfig scrape = post_import_scraper_config(cfg, local_db);
            vlm::log::info(log_target, fmt::format("[import/scrape] lanzando scrape local de {} juegos en \"{}\" ({} "
                                                   "sistemas pendientes)",
                                                   targets.size(), system, state.scrape_queue.size()));
            // The counts and the status text read targets.size(), so they have to come before
            // `targets` is moved into the scraper.
            state.scrape_total = targets.size();
            state.scrape_done = 0;
            ++state.scrape_generation;
            ++state.scrape_system_index;
            state.scrape_system_name = system;
            // The interface's own wording, in the user's language.
            state.scrape_status_text = scraper::fill(scrape.texts.starting, "n", std::to_string(targets.size()));
            state.scrape_handle = services.start_scraper(std::move(targets), std::move(scrape));
            state.scrape_running = true;
            return;
        }
        // Nothing to scrape here: the next queued system.
        if (state.scrape_queue.empty()) return;
        // A copy, because pop_front destroys the element a reference would point to.
        const fs::path next = state.scrape_queue.front();
        state.scrape_queue.pop_front();
        if (empty_list)
            vlm::log::info(log_target, fmt::format("[import/scrape] sistema vacío, pasando al siguiente: {}", next.string()));
        // Changes what the services answer on the next turn. Each turn that gets here has taken
        // one entry off the queue, so the loop ends.
        services.load_database(next);
    }
}

}  // namespace vlm_desktop::app
