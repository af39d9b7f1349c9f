#pragma once
// The scraper's network side: its HTTP agent, the requests to IGDB, the
// Twitch token endpoint and TheGamesDB, image addresses built from
// identifiers, media downloads into files, the free-space guard and the
// small text helpers used to build requests and read answers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/error.h"
#include "common/http.h"
#include "common/service_endpoints.h"
#include "desktop/src/scraper/types.h"

namespace vlm::platform {
class DiskSpace;
}

namespace vlm_desktop::scraper {

class MirrorCell;

// What a job depends on outside itself; tests replace each part.
struct ScraperEnv {
    vlm::ServiceEndpoints endpoints = vlm::ServiceEndpoints::built_in();
    // Free space of the media volume; null: the real file systems.
    const vlm::platform::DiskSpace* disk = nullptr;
    // The program's folder (tools/ lies beside it); none: unknown.
    std::optional<std::filesystem::path> exe_folder;
    // The deciphered mirror index; null: the process's own cell.
    MirrorCell* mirror = nullptr;
    // Seconds since 1970 (UTC); null: the system clock.
    std::function<vlm::Result<std::uint64_t>()> clock;
    // Name pins handed to the HTTP client ("host:port:address").
    std::vector<std::string> resolve;
    // A transfer slower than `low_speed_bytes` a second for
    // `low_speed_time` fails, and none lasts longer than `total_time`.
    long low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_time{30'000};
    std::chrono::milliseconds total_time{900'000};

    // The running program: built-in addresses, its own folder.
    static ScraperEnv current();
};

// The agent of one job: one client for all its requests (https only;
// connect 10 s, read 30 s, the environment's low-speed and overall limits,
// 5 redirects, connections reused).
struct ScraperAgent {
    explicit ScraperAgent(ScraperEnv env, const std::atomic<bool>* cancel = nullptr);
    ScraperEnv env;
    vlm::http::Client http;
    // The job's Cancel, also checked while a body arrives (may be null).
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::string_view scraper_user_agent = "vlm_desktop/0.2";
inline constexpr std::string_view scraper_log_target = "vlm_desktop::scraper";

// GET with User-Agent "vlm_desktop/0.2" and Accept "application/json";
// the body (at most 10 MiB) or the client's error. Like every API request
// it follows no redirect to another host.
vlm::http::Result<std::string> http_get_json_text(ScraperAgent& agent, const std::string& url);

// POST of an IGDB query (Client-ID, Bearer token, text/plain body).
vlm::http::Result<std::string> igdb_post(ScraperAgent& agent, const std::string& url, std::string_view client_id,
                                         std::string_view access_token, std::string_view query);

// The IGDB game query with a platform id, and the search form without one.
std::string igdb_platform_query(std::string_view name, std::uint32_t platform);
std::string igdb_search_query(std::string_view name);
inline constexpr std::string_view igdb_game_fields =
    "fields name,first_release_date,involved_companies.company.name,involved_companies.developer,"
    "involved_companies.publisher,involved_companies.porting,involved_companies.supporting,genres.name,"
    "themes.name,game_modes.name,summary,rating,cover.image_id,screenshots.image_id,videos.video_id,"
    "artworks.image_id;";

// The Twitch client-credentials token: the token and its lifetime in
// seconds (3600 when "expires_in" is missing or not a non-negative integer).
struct IgdbToken {
    std::string access_token;
    std::uint64_t expires_in = 3600;
};
vlm::Result<IgdbToken> request_igdb_token(ScraperAgent& agent, std::string_view client_id,
                                          std::string_view client_secret);
// Reads the token endpoint's answer.
vlm::Result<IgdbToken> parse_token_answer(std::string_view body);

// Addresses built from identifiers.
std::string igdb_image_url(const vlm::ServiceEndpoints& e, std::string_view size, std::string_view image_id,
                           std::string_view extension);
std::string video_thumbnail_url(const vlm::ServiceEndpoints& e, std::string_view video_id);
// TheGamesDB requests (the key goes in the query, as the service wants).
std::string tgdb_search_url(const vlm::ServiceEndpoints& e, std::string_view api_key, std::string_view name,
                            std::optional<std::uint32_t> platform);
std::string tgdb_images_url(const vlm::ServiceEndpoints& e, std::string_view api_key, std::uint64_t game_id);

// Downloads `url` into `target` (its folder must exist): the body goes to
// a temporary file beside the target, renamed over it once complete, so
// a failed or broken-off download leaves nothing at the target. Requests
// to the mirror's hosts carry its page address as Referer.
//
// A download from a mirror host must also end, after its redirects, at
// https on a mirror host (checked when the head arrives). The body stops
// at `max_bytes` (0: no cap), at the agent's Cancel, and when the volume's
// free space falls below `min_free_bytes`: checked when the head arrives,
// before anything is made (with the announced length), then every 4 MiB
// written. The file is readable by all (0644), like every media file.
struct MediaDownloadLimits {
    std::uint64_t max_bytes = 0;
    std::uint64_t min_free_bytes = 0;
};
struct DownloadError {
    vlm::Error error;
    // The free bytes seen when the download stopped for lack of space: the
    // disk is full, not the address broken, and the caller stops its job.
    std::optional<std::uint64_t> disk_short;
};
std::expected<void, DownloadError> download_to_file(ScraperAgent& agent, const std::string& url,
                                                    const std::filesystem::path& target,
                                                    const MediaDownloadLimits& limits = {});

// The largest file accepted for a kind of media.
std::uint64_t media_size_cap(MediaKind kind);

// Free MiB of the volume holding `path` (its nearest existing ancestor);
// nothing when unknown.
std::optional<std::uint64_t> free_mib(const ScraperEnv& env, const std::filesystem::path& path);

// True when the job must stop: the free space is known and below
// `min_free_mb`; the disk-space message has then been sent as DiskFull.
bool check_free_space(const MsgSender& tx, const std::filesystem::path& media_root, const ScraperConfig& cfg,
                      const ScraperEnv& env);

std::string url_encode(std::string_view text);
std::optional<std::string> json_image_id(const nlohmann::json& value);
// The lower-case extension of an address's file name when shorter than 6 bytes.
std::optional<std::string> url_file_extension(std::string_view url);
// The extension to store a download under: the address's when it is
// ASCII letters and digits only (and not empty), else `fallback`.
std::string safe_extension(std::string_view url, std::string_view fallback);
std::string decimal_text(std::uint64_t n);
std::optional<std::string> tgdb_lookup_name(const nlohmann::json& response, std::string_view list,
                                            const nlohmann::json& ids);

}  // namespace vlm_desktop::scraper
