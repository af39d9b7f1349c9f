#pragma once
// The per-frame step of a running scrape: the scraper's messages taken
// without waiting (at most 32 a frame), scraped metadata written into the
// current system database on this thread, the status line, and the
// import-and-scrape batch moved on to its next system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/error.h"
#include "desktop/src/config/app_config.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/scraper/types.h"

namespace vlm_desktop::app {

struct DesktopApp;

inline constexpr int kScrapeMessagesPerFrame = 32;

// What the step reaches outside the application; tests replace members.
struct ScrapeStepServices {
    // Starts the scraper job; none: the real scraper thread.
    std::function<scraper::ScrapeHandle(std::vector<scraper::ScrapeTarget>, config::ScraperConfig)> start_scraper;
    // Looks up the selected game's preview media again after a finished
    // scrape; none: refresh_preview_media.
    std::function<void(DesktopApp&)> refresh_preview;
};

// Writes year, publisher, developer and genre (through their lookup
// tables) and the players range of one game. Without `overwrite` a field
// that already holds a value is left alone. The first failing statement
// ends the apply; what was written before it stays.
vlm::Status apply_scraped_metadata(db::SystemDb& db, std::int64_t game_id, const scraper::ScrapedMetadata& metadata,
                                   bool overwrite);

// Starts the local metadata scrape of the current system (moving through
// the queue past systems without games). When it starts nothing the batch
// ends with a status text.
void scrape_after_import(DesktopApp& app, const ScrapeStepServices& services = {});

// The batch after an import: the first database is current; the others are
// queued and the first scrape starts.
void start_import_scrape_batch(DesktopApp& app, std::vector<std::filesystem::path> imported,
                               const ScrapeStepServices& services = {});

// One frame's share of the scraper's messages.
void poll_import_scrape_jobs(DesktopApp& app, const ScrapeStepServices& services = {});

}  // namespace vlm_desktop::app
