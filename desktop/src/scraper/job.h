#pragma once
// The scraper job: one thread ("scraper", 8 MiB stack) per scrape. It
// renews the IGDB token, fetches the system's own media from the local
// mirror, then searches the games one by one, reporting every step as a
// message; it never writes a game database.
#include <atomic>
#include <memory>
#include <vector>

#include "desktop/src/scraper/types.h"
#include "desktop/src/scraper/web.h"

namespace vlm_desktop::scraper {

// Starts the job on its own thread and returns at once. When the thread
// cannot be made, the handle's channel holds an Error with "no se pudo
// crear el hilo del scraper" and a Finished with no game found.
ScrapeHandle start_scraper_thread(std::vector<ScrapeTarget> targets, ScraperConfig cfg,
                                  ScraperEnv env = ScraperEnv::current());

// The thread body. Finished is always its last message.
void scraper_job(const MsgSender& tx, const std::vector<ScrapeTarget>& targets, ScraperConfig cfg,
                 const std::shared_ptr<std::atomic<bool>>& cancel, ScraperEnv env);

// The token step: keeps a token valid for more than 5 more minutes,
// otherwise asks for a new one; sends Token when one is held.
void refresh_igdb_token(ScraperConfig& cfg, const MsgSender& tx, ScraperAgent& agent);

// The system's wheel, video and themes from the local mirror, for the
// first target's system.
void fetch_system_media(const ScrapeTarget& first, const ScraperConfig& cfg, ScraperAgent& agent);

}  // namespace vlm_desktop::scraper
