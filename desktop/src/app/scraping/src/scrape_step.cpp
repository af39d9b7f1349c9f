/*
 * Carries a running scrape forward from the interface's frames. The poll drains the job's channel
 * into app.scrape, writes scraped metadata into the current database, and when a job finishes
 * either loads the next queued system and starts again or closes the batch. Starting goes through
 * scrape_after_import both for a fresh batch and for the next system, with services whose lambdas
 * read the application at the moment they are called. The state in app.scrape is shared
 * throughout, and its scrape_running flag tells a batch from a scrape on its own.
 */
#include "desktop/src/app/scraping/scrape_step.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/collection/audit_start.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/text.h"
#include "desktop/src/scraper/job.h"
#include "desktop/src/scraper/names.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScrapeStepTarget = "vlm_desktop::app";

// Ties a member of the scraped metadata to the table that holds its names and to the column of
// `games` that holds the id. Table and column are pasted into SQL text, so they must be fixed
// names from this code, never scraped or user text.
struct LookupField {
    const std::optional<std::string> scraper::ScrapedMetadata::*value;
    std::string_view table;
    std::string_view column;
};

// The order here is the order of writing: if the developer fails, year and publisher are already
// stored and the genre is not tried. A further row needs a table with `id` and `name` columns,
// because the UPDATE below selects by them.
constexpr LookupField kLookupFields[] = {
    {&scraper::ScrapedMetadata::year, "years", "year_id"},
    {&scraper::ScrapedMetadata::publisher, "publishers", "publisher_id"},
    {&scraper::ScrapedMetadata::developer, "developers", "developer_id"},
    {&scraper::ScrapedMetadata::genre, "genres", "genre_id"},
};

// The batch ends: no system left to scrape, the counts back to zero.
void end_batch(PostImportScrapeState& s, std::string status) {
    s.scrape_running = false;
    // The generation is left out of the reset on purpose of its use: scrape_after_import compares
    // it before and after a start, so it must only ever grow. The handle is not touched either;
    // the poll has dropped it before it ends a batch.
    s.scrape_total = s.scrape_done = s.scrape_system_index = s.scrape_system_count = 0;
    s.scrape_queue.clear();
    s.scrape_system_name.clear();
    s.scrape_status_text = std::move(status);
}

// Reads the detail panel's game again when the scraped game is the selected one. `refreshed`
// belongs to the caller and lasts for one poll, which limits this to one database read a frame; it
// is set before the read, so a failed read is not repeated in that frame.
void refresh_detail(DesktopApp& app, std::int64_t game_id, bool& refreshed) {
    if (refreshed || !app.selected_game || *app.selected_game != game_id || !app.db) {
        vlm::log::debug(kScrapeStepTarget, fmt::format("[scraper] panel de detalle sin refrescar (game_id={})", game_id));
        return;
    }
    refreshed = true;
    auto detail = db::get_game_detail(*app.db, game_id);
    // Two layers are tested, the query's result and the game inside it. If either is missing the
    // panel is emptied rather than left showing old values.
    if (detail && *detail)
        app.detail = std::move(**detail);
    else
        app.detail.reset();
    vlm::log::debug(kScrapeStepTarget, fmt::format("[scraper] panel de detalle refrescado (game_id={})", game_id));
}

// The lambdas hold `app` by reference, so the result must not outlive it. That reference is also
// what makes the starter's loop work: after load_database the same lambdas answer for the new
// system.
PostImportServices post_import_services(DesktopApp& app, const ScrapeStepServices& services) {
    PostImportServices s;
    s.exe_dir = app.program_dir;
    // Without an open database the path reads as empty, whatever app.current_db_path still holds,
    // and the starter then falls back on the selected system's name.
    s.current_db_path = [&app] { return app.db ? fs::path(app.current_db_path) : fs::path(); };
    s.selected_system_name = [&app]() -> std::optional<std::string> {
        if (!app.selected_system || *app.selected_system >= app.systems.size()) return std::nullopt;
        return app.systems[*app.selected_system].name;
    };
    s.game_list_rows = [&app] {
        std::vector<ImportedGameRow> rows;
        for (const auto& r : app.game_list) rows.push_back({r.id, r.name, r.rl_name, r.filename});
        return rows;
    };
    // The system's ROM folder as RocketLauncher's settings give it, read
    // when the import is done (the settings may have changed meanwhile).
    s.resolve_rom_folder = [&app](const std::string& system) {
        return audit_rom_dir(app.config.rl_path, system, app.program_dir);
    };
    s.load_database = [&app](const fs::path& path) { load_listed_database(app, path); };
    s.start_scraper = services.start_scraper
                          ? services.start_scraper
                          : [](std::vector<scraper::ScrapeTarget> targets, config::ScraperConfig cfg) {
                                return scraper::start_scraper_thread(std::move(targets), std::move(cfg));
                            };
    return s;
}

}  // namespace

vlm::Status apply_scraped_metadata(db::SystemDb& db, std::int64_t game_id, const scraper::ScrapedMetadata& metadata,
                                   bool overwrite) {
    for (const auto& field : kLookupFields) {
        const auto& value = metadata.*field.value;
        if (!value) continue;
        const std::string_view trimmed = db::trim(*value);
        // A value of nothing but blanks counts as absent, so even with `overwrite` it cannot wipe
        // a stored name.
        if (trimmed.empty()) continue;
        if (!overwrite) {
            auto current = scraper::load_lookup_name({false, &db.conn(), game_id}, field.table, field.column);
            // A stored name made of blanks counts as empty and is replaced.
            if (current && !db::trim(*current).empty()) continue;
        }
        // The name has to be in its table before the UPDATE runs: a subselect that finds no row
        // yields NULL, which would clear the game's column instead of setting it.
        if (auto st = db::ensure_lookup_name(db, field.table, trimmed); !st) return st;
        // Table and column names cannot be bound as SQL parameters, so they are formatted in from
        // kLookupFields; the scraped text goes in through bind alone. The statement's text differs
        // only by field, so the cached statements can serve game after game.
        auto stmt = db.conn().cached(fmt::format("UPDATE games SET {} = (SELECT id FROM {} WHERE name = ?1 LIMIT 1) "
                                                 "WHERE id = ?2",
                                                 field.column, field.table));
        if (!stmt) return vlm::fail(stmt.error());
        if (auto st = stmt->bind(1, trimmed); !st) return st;
        if (auto st = stmt->bind(2, game_id); !st) return st;
        if (auto st = stmt->run(); !st) return st;
    }
    if (metadata.players) {
        bool keep = false;
        if (!overwrite) {
            auto stmt = db.conn().cached("SELECT players_from FROM games WHERE id = ?1");
            if (stmt && stmt->bind(1, game_id)) {
                auto row = stmt->step();
                // A NULL players_from means that no range is stored yet; players_to is not
                // consulted.
                keep = row && *row && !stmt->is_null(0);
            }
        }
        const db::PlayersRange range = db::parse_players(*metadata.players);
        // Text that gives no lower bound writes nothing, even with `overwrite`.
        if (!keep && range.from) {
            auto stmt = db.conn().cached("UPDATE games SET players_from = ?1, players_to = ?2 WHERE id = ?3");
            if (!stmt) return vlm::fail(stmt.error());
            if (auto st = stmt->bind(1, std::int64_t{*range.from}); !st) return st;
            // A lone number fills both ends: a lower bound of 2 with no upper one is stored as 2
            // to 2.
            if (auto st = stmt->bind(2, std::int64_t{range.to.value_or(*range.from)}); !st) return st;
            if (auto st = stmt->bind(3, game_id); !st) return st;
            if (auto st = stmt->run(); !st) return st;
        }
    }
    return {};
}

void scrape_after_import(DesktopApp& app, const ScrapeStepServices& services) {
    // The starter has no return value, so the generation is compared. If it is 4 before and 4
    // after, no job began, be it for a missing metadata database, a media folder that could not be
    // made or a queue without games; 5 means that one is running.
    const std::uint64_t generation = app.scrape.scrape_generation;
    start_post_import_scrape(app.scrape, app.config, post_import_services(app, services));
    if (app.scrape.scrape_generation == generation) {
        // Nothing started: the batch ends here instead of staying active
        // with no scrape behind it.
        vlm::log::warn(kScrapeStepTarget, "[import/scrape] batch terminado: no se inició ningún scrape");
        // Also clears the queue, which the starter leaves in place when it gives up early.
        end_batch(app.scrape, std::string(texts_of(app).scrape_batch_not_started));
    } else {
        app.scrape.scrape_running = true;
    }
}

void start_import_scrape_batch(DesktopApp& app, std::vector<fs::path> imported, const ScrapeStepServices& services) {
    // Keeps begin() + 1 below within range.
    if (imported.empty()) return;
    // With three imported databases the queue gets the last two, while the count stays at three.
    app.scrape.scrape_queue.assign(imported.begin() + 1, imported.end());
    app.scrape.scrape_system_count = imported.size();
    app.scrape.scrape_system_index = 0;
    scrape_after_import(app, services);
}

void poll_import_scrape_jobs(DesktopApp& app, const ScrapeStepServices& services) {
    PostImportScrapeState& s = app.scrape;
    const ui::UiTexts& texts = texts_of(app);
    if (!s.scrape_handle) {
        // The receiver went elsewhere (the user cancelled the scrape): the
        // batch cannot go on.
        if (s.scrape_running) end_batch(s, std::string(texts.scrape_batch_stopped));
        return;
    }
    // Raised by the messages but acted on once after the loop, so a frame with 32 Done messages
    // still reads the game list a single time.
    bool reload = false, detail_refreshed = false;
    // An error of the job itself (no game): its text stays on the status
    // line past the Finished that follows it.
    std::optional<std::string> job_failure;
    // The handle is tested on each pass because a message can drop it, or put the next system's
    // handle in its place; the remaining passes then read the new job's channel.
    for (int pass = 0; pass < kScrapeMessagesPerFrame && s.scrape_handle; ++pass) {
        auto received = s.scrape_handle->rx.try_recv();
        if (received.status() == vlm::RecvStatus::empty) break;
        // Neither a message nor an empty channel: the sender is gone and no Finished was seen,
        // since that would have dropped the handle already.
        if (!received) {
            s.scrape_handle.reset();
            // Cleared first, because end_batch sets its own text; a scrape outside a batch is left
            // with an empty status line.
            s.scrape_status_text.clear();
            if (s.scrape_running) end_batch(s, std::string(texts.scrape_batch_stopped));
            break;
        }
        std::visit(
            [&](auto& m) {
                using M = std::decay_t<decltype(m)>;
                // A later message other than Finished withdraws the remembered failure, so its
                // text reaches the end only when nothing else came between the two.
                if constexpr (!std::is_same_v<M, scraper::msg::Finished>) job_failure.reset();
                if constexpr (std::is_same_v<M, scraper::msg::Scraping>) {
                    s.scrape_status_text = ui::fill_placeholders(texts.scraper_scraping, {{"name", m.name}});
                } else if constexpr (std::is_same_v<M, scraper::msg::Status>) {
                    s.scrape_status_text = m.text;
                } else if constexpr (std::is_same_v<M, scraper::msg::NotFound>) {
                    if (s.scrape_running) ++s.scrape_done;
                    vlm::log::info(kScrapeStepTarget, fmt::format("[scraper] no encontrado: {}", m.name));
                    s.scrape_status_text = ui::fill_placeholders(texts.scraper_not_found, {{"name", m.name}});
                } else if constexpr (std::is_same_v<M, scraper::msg::Error>) {
                    if (s.scrape_running) ++s.scrape_done;
                    vlm::log::warn(kScrapeStepTarget, fmt::format("[scraper] error: {}", m.text));
                    s.scrape_status_text = ui::fill_placeholders(texts.scraper_error, {{"msg", m.text}});
                    if (m.game_id == 0) job_failure = s.scrape_status_text;
                } else if constexpr (std::is_same_v<M, scraper::msg::Done>) {
                    if (s.scrape_running) ++s.scrape_done;
                    if (app.db) {
                        // A failed write is logged and the scrape goes on with the next message.
                        if (auto st = apply_scraped_metadata(*app.db, m.game_id, m.metadata,
                                                             app.config.scraper.overwrite_existing);
                            !st)
                            vlm::log::error(kScrapeStepTarget, fmt::format("[scraper] apply_scraped_metadata game_id={}: {}",
                                                                 m.game_id, st.error().to_string()));
                        else
                            vlm::log::debug(kScrapeStepTarget, fmt::format("[scraper] apply_to_db game_id={} OK", m.game_id));
                    }
                    // Has to follow the write, or the panel would read the old values.
                    refresh_detail(app, m.game_id, detail_refreshed);
                    reload = true;
                } else if constexpr (std::is_same_v<M, scraper::msg::DiskFull>) {
                    s.scrape_handle.reset();
                    // Ends the batch even with systems still queued, as end_batch empties the
                    // queue.
                    end_batch(s, m.text);
                } else if constexpr (std::is_same_v<M, scraper::msg::Finished>) {
                    // Dropped before the next start, which stores the new job's handle in the same
                    // member; a reset after it would throw that one away.
                    s.scrape_handle.reset();
                    if (s.scrape_running && !s.scrape_queue.empty()) {
                        const fs::path next = s.scrape_queue.front();
                        s.scrape_queue.pop_front();
                        vlm::log::info(kScrapeStepTarget, fmt::format("[import/scrape] batch: siguiente sistema {}", next.string()));
                        // Comes before the start, which takes the system's name and games from the
                        // database that is current.
                        load_listed_database(app, next);
                        scrape_after_import(app, services);
                    } else {
                        const bool batch = s.scrape_running;
                        // Copied because end_batch sets both to zero before the log line uses
                        // them.
                        const std::uint64_t index = s.scrape_system_index, count = s.scrape_system_count;
                        end_batch(s, job_failure ? *job_failure
                                                 : ui::fill_placeholders(texts.scraper_complete,
                                                                         {{"found", std::to_string(m.found)},
                                                                          {"total", std::to_string(m.total)},
                                                                          {"errors", std::to_string(m.errors)}}));
                        if (batch)
                            vlm::log::info(kScrapeStepTarget, fmt::format("[import/scrape] batch terminado ({}/{})", index, count));
                    }
                    if (app.selected_game) {
                        if (services.refresh_preview)
                            services.refresh_preview(app);
                        else
                            refresh_preview_media(app);
                    }
                    reload = true;
                } else if constexpr (std::is_same_v<M, scraper::msg::Token>) {
                    // The job was given its own copy of the scraper settings, so a new token has
                    // to come back as a message to reach the application's.
                    app.config.scraper.igdb_access_token = m.access_token;
                    app.config.scraper.igdb_token_expiry = m.expiry;
                    app.config_dirty = true;
                }
            },
            *received);
    }
    // Runs after a possible change of system, so the rows read are those of the database that is
    // current now.
    if (reload && app.db) refresh_game_rows(app);
}

}  // namespace vlm_desktop::app
