#pragma once
// The search of one game over the configured sources, and the download
// of the media the finding source offers.
#include <expected>
#include <string>

#include "desktop/src/scraper/types.h"
#include "desktop/src/scraper/web.h"

namespace vlm_desktop::scraper {

// Why a game's search failed: the disk-space floor (stops the job), a
// media folder that could not be made, or every source asked failing (no
// network, a refused key): the last source's failure.
struct GameError {
    bool disk_full = false;
    std::string text;  // "DISK_FULL" for disk_full
};

// The names derived from a target.
struct SearchNames {
    std::string search;  // status texts, IGDB, matching, NotFound
    std::string tgdb;    // TheGamesDB query and matching
    std::string local_key;  // the local metadata database (lower case)
    std::string file_stem;  // downloaded files
};
SearchNames search_names(const ScrapeTarget& target);

// Searches one game and downloads its media. Sends Status, Done,
// NotFound and DiskFull messages. true: found; false: no source that
// answered knows it.
std::expected<bool, GameError> scrape_game(const ScrapeTarget& target, const ScraperConfig& cfg, const MsgSender& tx,
                                           ScraperAgent& agent);

// The civil year (proleptic Gregorian) of a time in seconds since 1970.
long long civil_year(long long seconds);

}  // namespace vlm_desktop::scraper
