/*
 * Runs a batch of game searches on a thread of its own and reports progress as messages on a
 * channel. start_scraper_thread passes the targets, the configuration and a shared cancel flag to
 * scraper_job, which first renews the IGDB token, then fetches media for the first target's system
 * if LocalDB is a source, and then takes the games one by one. One agent serves all these steps,
 * and the searches get the configuration with the renewed token in it. A failed preparation is
 * logged and the games still run; a cancel or a full disk ends the loop early, with Finished sent
 * after it.
 */
#include "desktop/src/scraper/job.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/thread.h"
#include "desktop/src/scraper/local_mirror/mirror.h"
#include "desktop/src/scraper/names.h"
#include "desktop/src/scraper/search.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;

namespace {

vlm::Result<std::uint64_t> system_clock_seconds() {
    // The sign is checked before the cast to unsigned. A time of -1 second would become 2^64 - 1,
    // and the 300 added in refresh_igdb_token would wrap it to 299, so a long expired token would
    // look valid.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return vlm::fail("system time is before 1970");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Each step of the system media fetch is logged at warning level under the mirror's target,
// successes included.
void warn_system(std::string_view text) { vlm::log::warn(mirror_log_target, text); }

// What an escaping failure (memory running out, say) is called.
std::string failure_text(std::exception_ptr failure) {
    try {
        // Rethrowing is how the type is recovered from an exception_ptr. bad_alloc derives from
        // std::exception, so its handler must come first or the general one would take it.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "memoria insuficiente";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "fallo inesperado";
    }
}

// One game's search; whatever escapes it is that game's error and the
// batch goes on with the next.
std::expected<bool, GameError> guarded_scrape_game(const ScrapeTarget& target, const ScraperConfig& cfg,
                                                   const MsgSender& tx, ScraperAgent& agent) {
    try {
        return scrape_game(target, cfg, tx, agent);
    } catch (...) {
        std::string text = failure_text(std::current_exception());
        vlm::log::warn(scraper_log_target, fmt::format("[scraper] '{}': {}", target.name, text));
        // With disk_full left false, scraper_job counts the error and does not leave its loop.
        return std::unexpected(GameError{false, std::move(text)});
    }
}

}  // namespace

// Changes the caller's configuration in place and then sends token and expiry as a message, also
// when the stored token was still good. Without a client id, with an unreadable clock or after a
// refused request, nothing is sent and the configuration stays as it was.
void refresh_igdb_token(ScraperConfig& cfg, const MsgSender& tx, ScraperAgent& agent) {
    if (cfg.igdb_client_id.empty()) return;
    auto now = agent.env.clock ? agent.env.clock() : system_clock_seconds();
    if (!now) {
        vlm::log::warn(scraper_log_target, fmt::format("[scraper] IGDB token error: {}", now.error().to_string()));
        return;
    }
    // A token with 300 seconds or less to run counts as expired, so that it does not lapse early
    // in the batch. With an expiry of 10000, a time of 9699 is still valid (9999 < 10000) and 9700
    // is not.
    const bool still_valid = !cfg.igdb_access_token.empty() && *now + 300 < cfg.igdb_token_expiry;
    if (!still_valid) {
        auto token = request_igdb_token(agent, cfg.igdb_client_id, cfg.igdb_client_secret);
        if (!token) {
            vlm::log::warn(scraper_log_target,
                           fmt::format("[scraper] IGDB token error: {}", token.error().to_string()));
            return;
        }
        cfg.igdb_access_token = token->access_token;
        // Counted from the time read before the request, so a slow reply makes the stored expiry
        // early and not late: 1000 with a lifetime of 3600 gives 4600.
        cfg.igdb_token_expiry = *now + token->expires_in;
        vlm::log::info(scraper_log_target,
                       fmt::format("[scraper] IGDB token obtained, expires in {}s", token->expires_in));
    }
    (void)tx.send(ScraperMsg(msg::Token{cfg.igdb_access_token, cfg.igdb_token_expiry}));
}

// Works in two passes: it collects the quick keys of up to four files from the index, then
// resolves and downloads them one at a time. A failure is logged and nothing is returned, so the
// games are searched whatever happens here.
void fetch_system_media(const ScrapeTarget& first, const ScraperConfig& cfg, ScraperAgent& agent) {
    // The platform names the folders and files, and its lower-case form is the name looked up in
    // the index: a system called "vpinball" gives "Pinball" and "pinball".
    const std::string platform(canonical_platform_name(first.system));
    const std::string key = vlm::text::unicode_lower(platform);
    warn_system(fmt::format("[local_mirror/system] iniciando para sistema='{}' (normalizado='{}')", first.system,
                            platform));
    const auto& plaintext = init_local_mirror_once(agent.env);
    std::optional<IndexDb> index;
    if (plaintext) index = IndexDb::open(*plaintext);
    // Reached both when there is no deciphered text and when the text does not open as a database.
    if (!index) {
        warn_system(fmt::format("[local_mirror/system] '{}': manifest no disponible", platform));
        return;
    }

    struct Item {
        std::string_view kind;  // "Wheel", "Video", "SystemTheme", "ThemeDefault"
        std::string quick_key;
        std::vector<std::string> folder;
        std::vector<std::string_view> extensions;
        std::string stem;
    };
    std::vector<Item> items;
    // index_kind is what the index is asked for, while kind appears in the log texts. The name is
    // a view, here of key or of a literal, and both outlive the loop over the asks.
    struct Ask {
        std::string_view index_kind, kind, name;
        std::vector<std::string> folder;
        std::vector<std::string_view> extensions;
        std::string stem;
    };
    // The default theme goes into the platform's own folder, the other three under "Main Menu".
    // The order of the extensions matters, as the first is handed to safe_extension along with the
    // link.
    const Ask asks[] = {
        {"SystemWheel", "Wheel", key, {"Main Menu", "Images", "Wheel"}, {"png", "jpg", "jpeg"}, platform},
        {"SystemVideo", "Video", key, {"Main Menu", "Video"}, {"mp4"}, platform},
        {"SystemTheme", "SystemTheme", key, {"Main Menu", "Themes"}, {"zip"}, platform},
        {"ThemeDefault", "ThemeDefault", "default", {platform, "Themes"}, {"zip"}, "default"},
    };
    for (const auto& ask : asks) {
        if (auto quick_key = mirror_lookup(index->raw(), platform, ask.index_kind, ask.name)) {
            warn_system(fmt::format("[local_mirror/system] '{}': encontrado {} en manifest", platform, ask.index_kind));
            items.push_back({ask.kind, std::move(*quick_key), ask.folder, ask.extensions, ask.stem});
        }
    }
    // The items own copies of the keys and paths they need, so the index can be released before
    // the slow network work begins.
    index.reset();
    if (items.empty()) {
        warn_system(fmt::format("[local_mirror/system] '{}': sin resultados en manifest, nada que descargar", platform));
        return;
    }
    warn_system(fmt::format("[local_mirror/system] '{}': {} item(s) encontrado(s) en manifest", platform, items.size()));

    std::size_t present = 0;
    for (const auto& item : items) {
        fs::path folder = first.media_root;
        for (const auto& part : item.folder) folder /= part;
        // A file with any accepted extension counts as present: an existing "Pinball.jpg" wheel
        // also prevents the download of a png.
        if (!cfg.overwrite_existing_media) {
            std::optional<fs::path> existing;
            for (auto ext : item.extensions) {
                // With an error code, exists answers false on failure and does not throw, so a
                // path that cannot be checked is treated as absent.
                std::error_code ec;
                const fs::path p = folder / fmt::format("{}.{}", item.stem, ext);
                if (fs::exists(p, ec)) {
                    existing = p;
                    break;
                }
            }
            if (existing) {
                warn_system(fmt::format("[local_mirror/system] '{}' ({}): ya existe en disco → {}, se omite", platform,
                                        item.kind, existing->string()));
                ++present;
                continue;
            }
        }
        warn_system(fmt::format("[local_mirror/system] '{}' ({}): resolviendo quick_key '{}'", platform, item.kind,
                                item.quick_key.substr(0, 16)));
        auto url = resolve_mirror_download_link(agent, item.quick_key);
        if (!url) {
            warn_system(fmt::format("[local_mirror/system] '{}' ({}): quick_key no resolvió por red", platform, item.kind));
            continue;
        }
        // The extension depends on the resolved link, so the final path cannot be built any
        // earlier.
        const fs::path path = folder / fmt::format("{}.{}", item.stem, safe_extension(*url, item.extensions.front()));
        warn_system(fmt::format("[local_mirror/system] '{}' ({}): descargando → {}", platform, item.kind, path.string()));
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            warn_system(fmt::format("[local_mirror/system] '{}' ({}): no se pudo crear directorio {}: {}", platform,
                                    item.kind, folder.string(), ec.message()));
            continue;
        }
        // Megabytes become bytes by a shift of 20, so 500 gives 524,288,000. A setting too large
        // for that would lose its top bits and turn into a small floor, so it is held at the
        // maximum.
        const std::uint64_t min_free = cfg.min_free_mb > (UINT64_MAX >> 20) ? UINT64_MAX : cfg.min_free_mb << 20;
        // The size cap for themes applies to all four kinds of file here, wheel and video
        // included.
        if (auto ok = download_to_file(agent, *url, path, {media_size_cap(MediaKind::of(MediaKind::Type::Theme)), min_free});
            ok) {
            warn_system(fmt::format("[local_mirror/system] '{}' ({}): descarga OK → {}", platform, item.kind,
                                    path.string()));
            ++present;
        } else {
            warn_system(fmt::format("[local_mirror/system] '{}' ({}): fallo en descarga: {}", platform, item.kind,
                                    ok.error().error.to_string()));
            // The games' own checks report the full disk; nothing more fits here.
            if (ok.error().disk_short) break;
        }
    }
    warn_system(fmt::format("[local_mirror/system] '{}': finalizado — {} archivo(s) presente(s)", platform, present));
}

void scraper_job(const MsgSender& tx, const std::vector<ScrapeTarget>& targets, ScraperConfig cfg,
                 const std::shared_ptr<std::atomic<bool>>& cancel, ScraperEnv env) {
    // Declared outside the try so that Finished can still report the counts after a failure. Their
    // sum may be less than the number of targets, since unknown games and games not reached are in
    // neither.
    std::uint64_t found = 0, errors = 0;
    // Nothing that fails in here takes the thread down: Finished always
    // comes last, and the window never sees the batch simply stop.
    try {
        // The agent gets a bare pointer to the flag; the shared pointer held by the caller keeps
        // it alive for the whole job.
        ScraperAgent agent(std::move(env), cancel.get());
        // A separate try, so that a failure in the preparation does not skip the games.
        try {
            refresh_igdb_token(cfg, tx, agent);
            const bool local_source =
                std::find(cfg.sources.begin(), cfg.sources.end(), ScraperSource::LocalDB) != cfg.sources.end();
            // The check for an empty list must come first, because front() on an empty vector is
            // undefined.
            if (local_source && !targets.empty()) fetch_system_media(targets.front(), cfg, agent);
        } catch (...) {
            vlm::log::warn(scraper_log_target,
                           fmt::format("[scraper] preparación fallida: {}", failure_text(std::current_exception())));
        }

        for (const auto& target : targets) {
            // The flag is read here between games, and a null pointer means the job has no flag to
            // read.
            if (cancel && cancel->load()) break;
            (void)tx.send(ScraperMsg(msg::Scraping{target.name, target.game_id}));
            auto result = guarded_scrape_game(target, cfg, tx, agent);
            if (result) {
                if (*result) ++found;
                continue;
            }
            (void)tx.send(ScraperMsg(msg::Error{result.error().text, target.game_id}));
            ++errors;
            // The full disk has been sent and counted by now. With five targets, two found, one
            // unknown and the disk full at the fourth, Finished carries 5, 2 and 1.
            if (result.error().disk_full) break;
        }
    } catch (...) {
        vlm::log::warn(scraper_log_target, fmt::format("[scraper] {}", failure_text(std::current_exception())));
    }
    (void)tx.send(ScraperMsg(msg::Finished{targets.size(), found, errors}));
}

ScrapeHandle start_scraper_thread(std::vector<ScrapeTarget> targets, ScraperConfig cfg, ScraperEnv env) {
    // Shared by the thread and the returned handle, so neither can outlive the flag it uses.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = vlm::unbounded_channel<ScraperMsg>();
    // Read before the targets are moved into the thread's function, which leaves the vector
    // without its contents.
    const std::uint64_t total = targets.size();
    // The thread gets its own sender; this one reports a thread that could not be made.
    auto thread = vlm::Thread::spawn(
        vlm::ThreadOptions{"scraper", 8u << 20},
        [thread_tx = tx, targets = std::move(targets), cfg = std::move(cfg), cancel, env = std::move(env)]() mutable {
            scraper_job(thread_tx, targets, std::move(cfg), cancel, std::move(env));
        });
    // A detached thread cannot be joined, so the receiver learns of the end from Finished. When no
    // thread could be made, Error and Finished are sent from here, and the receiver needs no
    // special case.
    if (thread) {
        thread->detach();
    } else {
        (void)tx.send(ScraperMsg(msg::Error{"no se pudo crear el hilo del scraper", 0}));
        (void)tx.send(ScraperMsg(msg::Finished{total, 0, 0}));
    }
    return ScrapeHandle{std::move(rx), std::move(cancel)};
}

}  // namespace vlm_desktop::scraper
