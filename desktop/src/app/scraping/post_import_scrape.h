#pragma once
// The metadata-only scrape that may follow an import: one system at a
// time from the queue of imported systems, from the local metadata
// database, through the scraper's job.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/config/app_config.h"
#include "desktop/src/config/scrape_index.h"
#include "desktop/src/scraper/types.h"

namespace vlm_desktop::app {

// One row of the current game list, as the scrape needs it.
struct ImportedGameRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> rl_name;
    std::optional<std::string> filename;
};

// The application's state of the import-and-scrape batch.
struct PostImportScrapeState {
    std::deque<std::filesystem::path> scrape_queue;  // systems still to scrape
    std::uint64_t scrape_total = 0;
    std::uint64_t scrape_done = 0;
    std::uint64_t scrape_generation = 0;
    std::uint64_t scrape_system_index = 0;  // 1-based number of the system being scraped
    std::uint64_t scrape_system_count = 0;  // systems in the batch
    std::string scrape_system_name;
    std::string scrape_status_text;
    std::optional<scraper::ScrapeHandle> scrape_handle;  // messages and cancel flag of the running job
    bool scrape_running = false;  // the import-and-scrape batch is active
};

// What the call uses of the desktop's other parts.
struct PostImportServices {
    std::filesystem::path exe_dir;
    // The current system database's path (may be empty).
    std::function<std::filesystem::path()> current_db_path;
    // The name of the selected entry of the system list; none when no
    // entry is selected or the selection lies past the list's end.
    std::function<std::optional<std::string>()> selected_system_name;
    // The rows of the current game list, in list order.
    std::function<std::vector<ImportedGameRow>()> game_list_rows;
    // The system's ROM folder from RocketLauncher's settings (empty: none).
    std::function<std::filesystem::path(const std::string& system)> resolve_rom_folder;
    // Makes a queued system database current.
    std::function<void(const std::filesystem::path&)> load_database;
    // Starts the scraper job.
    std::function<scraper::ScrapeHandle(std::vector<scraper::ScrapeTarget>, config::ScraperConfig)> start_scraper;
};

// The name a game is looked up by: `rl_name` when present (even empty),
// else the file part of `filename` without its extension, else `name`.
std::string post_import_lookup_name(const ImportedGameRow& row);

// One game's target: names, system, media folder and file name; its ROM
// is the file of `roms` its lookup name matches, else the lookup name when
// that came from the RocketLauncher or file name, else none.
scraper::ScrapeTarget scrape_target_for_row(const ImportedGameRow& row, const std::string& system,
                                            const std::filesystem::path& media, const config::FolderIndex& roms);

// The scraper settings of a post-import scrape.
config::ScraperConfig post_import_scraper_config(const config::AppConfig& user, const std::filesystem::path& local_db);

// Starts the scrape of the current system, or moves on through the queue
// past systems without games. A missing local metadata database or media
// folder ends the batch with the queue kept.
void start_post_import_scrape(PostImportScrapeState& state, const config::AppConfig& cfg,
                              const PostImportServices& services);

}  // namespace vlm_desktop::app
