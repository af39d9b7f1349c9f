/*
 * Carries the scraper's web traffic: it builds the addresses and queries, sends them through the
 * agent's HTTP client, reads parts of the answers and writes media to disk. A ScraperAgent holds
 * the settings, the client made from them and the cancel flag, and is passed to each function that
 * sends something. Text requests return the whole body for the caller to parse, while
 * download_to_file streams into a temporary file that takes the target's name only when complete.
 * The disk space helpers serve the checks made between downloads.
 */
#include "desktop/src/scraper/web.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "common/web_json.h"
#include "platform/disk_space.h"
#include "platform/executable.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;
using vlm::http::Request;

// If the path of the executable is unknown, exe_folder keeps its default value and the caller
// still gets a usable environment.
ScraperEnv ScraperEnv::current() {
    ScraperEnv env;
    if (auto exe = vlm::platform::executable_path(); exe && exe->has_parent_path()) env.exe_folder = exe->parent_path();
    return env;
}

namespace {

// Connect and read timeouts are fixed here, while the low-speed and total limits come from env.
// The token request starts from a copy of these options, so a change here reaches it too.
vlm::http::ClientOptions agent_options(const ScraperEnv& env) {
    vlm::http::ClientOptions o;
    o.connect_timeout = std::chrono::seconds(10);
    o.read_timeout = std::chrono::seconds(30);
    o.max_redirects = 5;
    o.low_speed_limit = env.low_speed_bytes;
    o.low_speed_time = env.low_speed_time;
    o.total_timeout = env.total_time;
    o.https_only = true;
    o.ca_file = env.endpoints.ca_file;
    o.resolve = env.resolve;
    return o;
}

std::string without(std::string_view s, std::string_view drop) {
    std::string out;
    for (char c : s) {
        if (drop.find(c) == std::string_view::npos) out += c;
    }
    return out;
}

}  // namespace

// The client is built from the member env and not from the parameter, which has been moved from by
// then. This needs env to be declared before http. The cancel flag is only pointed to, so it must
// outlive the agent; it may be null.
ScraperAgent::ScraperAgent(ScraperEnv e, const std::atomic<bool>* c)
    : env(std::move(e)), http(agent_options(env)), cancel(c) {}

vlm::http::Result<std::string> http_get_json_text(ScraperAgent& agent, const std::string& url) {
    auto got = agent.http.fetch(
        Request::get(url, {{"User-Agent", std::string(scraper_user_agent)}, {"Accept", "application/json"}})
            .own_host_only());
    if (!got) return std::unexpected(std::move(got.error()));
    return std::move(got->body);
}

// Used for both the game query and the logo query. The client id and the token travel in headers
// and the query in the body, so none of them is part of the address.
vlm::http::Result<std::string> igdb_post(ScraperAgent& agent, const std::string& url, std::string_view client_id,
                                         std::string_view access_token, std::string_view query) {
    auto got = agent.http.fetch(Request::post(url, std::string(query),
                                              {{"User-Agent", std::string(scraper_user_agent)},
                                               {"Client-ID", std::string(client_id)},
                                               {"Authorization", "Bearer " + std::string(access_token)},
                                               {"Content-Type", "text/plain"},
                                               {"Accept", "application/json"}})
                                    .own_host_only());
    if (!got) return std::unexpected(std::move(got.error()));
    return std::move(got->body);
}

// Looks for the name anywhere in a title, on one platform. Quotes are dropped, as a double quote
// would end the quoted text early: "Ghosts 'n Goblins" is sent as "Ghosts n Goblins".
std::string igdb_platform_query(std::string_view name, std::uint32_t platform) {
    return fmt::format("{} where name ~ *\"{}\"* & platforms = ({}); limit 5;", igdb_game_fields, without(name, "\"'"),
                       platform);
}

// The broad form without a platform. Only double quotes are dropped here, so an apostrophe stays
// in the search text.
std::string igdb_search_query(std::string_view name) {
    return fmt::format("search \"{}\"; {} limit 5;", without(name, "\""), igdb_game_fields);
}

// Only access_token is required. If expires_in is missing, negative or not an integer, the field
// keeps the default of IgdbToken and the token is still returned.
vlm::Result<IgdbToken> parse_token_answer(std::string_view body) {
    auto parsed = vlm::web_json::parse(body);
    if (!parsed) return vlm::fail(std::move(parsed.error()));
    const nlohmann::json& answer = *parsed;
    if (!answer.is_object()) return vlm::fail("IGDB: no access_token in response");
    const auto token = answer.find("access_token");
    if (token == answer.end() || !token->is_string()) return vlm::fail("IGDB: no access_token in response");
    IgdbToken out;
    out.access_token = token->get<std::string>();
    if (const auto e = answer.find("expires_in"); e != answer.end()) {
        if (e->is_number_unsigned()) {
            out.expires_in = e->get<std::uint64_t>();
        } else if (e->is_number_integer() && e->get<std::int64_t>() >= 0) {
            out.expires_in = static_cast<std::uint64_t>(e->get<std::int64_t>());
        }
    }
    return out;
}

vlm::Result<IgdbToken> request_igdb_token(ScraperAgent& agent, std::string_view client_id,
                                          std::string_view client_secret) {
    // The credentials travel in the form body, never in the address.
    const std::string form = fmt::format("client_id={}&client_secret={}&grant_type=client_credentials",
                                         url_encode(client_id), url_encode(client_secret));
    // The secret goes to the token endpoint and nowhere else: no redirect
    // is followed.
    vlm::http::ClientOptions once = agent.http.options();
    once.max_redirects = 0;
    vlm::http::Client client(once);
    auto got = client.fetch(Request::post(agent.env.endpoints.twitch_token + "/oauth2/token", form,
                                          {{"User-Agent", std::string(scraper_user_agent)},
                                           {"Content-Type", "application/x-www-form-urlencoded"}}));
    // A transport error and an unexpected status are reported separately. Only a 200 is parsed, so
    // the body of a redirect or an error page is not mistaken for a token answer.
    if (!got) return std::unexpected(got.error().error());
    if (got->head.status != 200)
        return vlm::fail(fmt::format("IGDB: token endpoint answered status {} (no redirect is followed)",
                                     got->head.status));
    return parse_token_answer(got->body);
}

std::string igdb_image_url(const vlm::ServiceEndpoints& e, std::string_view size, std::string_view image_id,
                           std::string_view extension) {
    return fmt::format("{}/igdb/image/upload/{}/{}.{}", e.igdb_images, size, image_id, extension);
}

std::string video_thumbnail_url(const vlm::ServiceEndpoints& e, std::string_view video_id) {
    return fmt::format("{}/vi/{}/maxresdefault.jpg", e.video_thumbnails, video_id);
}

// The name and the key are encoded, since a space or an & in them would break the query string.
// Without a platform the filter is left out entirely and the search covers all platforms.
std::string tgdb_search_url(const vlm::ServiceEndpoints& e, std::string_view api_key, std::string_view name,
                            std::optional<std::uint32_t> platform) {
    return fmt::format(
        "{}/v1/Games/ByGameName?apikey={}&name={}&fields=players,publishers,genres,rating,developers,overview{}",
        e.tgdb_api, url_encode(api_key), url_encode(name),
        platform ? fmt::format("&filter[platform]={}", *platform) : std::string());
}

std::string tgdb_images_url(const vlm::ServiceEndpoints& e, std::string_view api_key, std::uint64_t game_id) {
    return fmt::format("{}/v1/Games/Images?apikey={}&games_id={}", e.tgdb_api, url_encode(api_key), game_id);
}

namespace {

// True for the domain itself and its subdomains. The dot matters: "img.host.tld" belongs to
// "host.tld", but "myhost.tld" does not. An empty domain matches nothing. Only the domain is
// lowered here, so host has to come in lower case.
bool host_in_domain(const std::string& host, std::string_view domain) {
    if (domain.empty()) return false;
    const std::string d = vlm::text::ascii_lower(domain);
    return host == d || (host.size() > d.size() && host.ends_with("." + d));
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

// Used as max_bytes by download_media. A cap must not be 0, because download_to_file takes that as
// no limit.
std::uint64_t media_size_cap(MediaKind kind) {
    switch (kind.type) {
        case MediaKind::Type::Video:
        case MediaKind::Type::BackglassVideo:
            return 1ull << 30;
        case MediaKind::Type::Theme:
            return 512ull << 20;
        default:
            return 50ull << 20;
    }
}

// Streams url into a hidden temporary file beside the target and renames it at the end, so an
// unfinished download never appears under the target's name. The parent folder has to exist.
// disk_short is set only from the room guard, which lets the caller tell a full disk from a bad
// address.
std::expected<void, DownloadError> download_to_file(ScraperAgent& agent, const std::string& url,
                                                    const fs::path& target, const MediaDownloadLimits& limits) {
    vlm::http::Headers headers{{"User-Agent", std::string(scraper_user_agent)}};
    const std::string host = vlm::http::url_host(url);
    const auto& e = agent.env.endpoints;
    const auto mirror_host = [&](const std::string& h) {
        return host_in_domain(h, e.mirror_domain) || host_in_domain(h, e.mirror_cdn_domain);
    };
    const bool from_mirror = mirror_host(host);
    if (from_mirror) headers.emplace_back("Referer", e.mirror_web + "/");

    // The temporary file is made once the answer is known to be good.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // Shows whether there is an open temporary file to clean up. It goes back to -1 after each
    // close, so discard can neither close a descriptor twice nor remove a finished file.
    int fd = -1;
    auto discard = [&] {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            fd = -1;
        }
    };
    vlm::http::StreamHandler handler;
    // Holds the reason when on_head turns the answer down, since on_head itself can only return
    // false.
    std::optional<vlm::Error> refusal;
    std::uint64_t written = 0;
    vlm::platform::RoomGuard room(agent.env.disk ? *agent.env.disk : vlm::platform::system_disk_space(),
                                  target.parent_path(), limits.min_free_bytes);
    handler.on_head = [&](const vlm::http::Head& head) {
        // A download that starts at the mirror must also end there: after redirects, the final
        // address has to use https and belong to one of the mirror's two domains. Other downloads
        // are not held to this.
        if (from_mirror) {
            const std::string& final_url = head.final_url;
            const bool https = final_url.size() >= 8 && vlm::text::ascii_iequals(final_url.substr(0, 8), "https://");
            if (!https || !mirror_host(vlm::http::url_host(final_url))) {
                refusal = vlm::Error(fmt::format("{}: the mirror's download ended at {}, not at https on a mirror host",
                                                 vlm::http::redact_url(url), vlm::http::redact_url(final_url)));
                return false;
            }
        }
        // Refuses an oversized file before any of it is written. The length is optional, so
        // on_data counts the bytes as well.
        if (limits.max_bytes > 0 && head.content_length && *head.content_length > limits.max_bytes) {
            refusal = vlm::Error(fmt::format("{}: {} bytes announced, more than the {} allowed",
                                             vlm::http::redact_url(url), *head.content_length, limits.max_bytes));
            return false;
        }
        // Checked before the temporary file exists, so the room it needs is
        // judged on the volume as it was.
        if (room.too_little_room(head.content_length.value_or(0))) {
            refusal = vlm::Error(fmt::format("cannot write {}: the disk is nearly full", target.string()));
            return false;
        }
        // mkostemp replaces the six X in place, so from here on temp holds the real file name that
        // discard and rename need.
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            refusal = vlm::Error(fmt::format("cannot create {}: {}", target.string(), errno_text()));
            return false;
        }
        // Media files are read by the cabinet, which may run as another user.
        (void)::fchmod(fd, 0644);
        return true;
    };
    handler.on_data = [&](std::string_view piece) -> vlm::Status {
        // written never exceeds max_bytes, so the subtraction cannot wrap, whereas adding the two
        // sizes might. With 100 allowed and 90 written, a piece of 11 is refused and one of 10
        // passes.
        if (limits.max_bytes > 0 && piece.size() > limits.max_bytes - written)
            return vlm::fail(fmt::format("{}: larger than the {} bytes allowed", vlm::http::redact_url(url),
                                         limits.max_bytes));
        if (room.piece_refused(written, piece.size()))
            return vlm::fail(fmt::format("cannot write {}: the disk is nearly full", target.string()));
        // write may take only part of the piece or be interrupted by a signal, so the loop goes on
        // with the rest until nothing is left.
        while (!piece.empty()) {
            const ssize_t n = ::write(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return vlm::fail(fmt::format("cannot write {}: {}", target.string(), errno_text()));
            written += static_cast<std::uint64_t>(n);
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    };
    // Returning false stops the transfer. This is how a cancel reaches a download that is under
    // way, rather than waiting for its end.
    handler.on_progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
        return !(agent.cancel && agent.cancel->load(std::memory_order_relaxed));
    };
    auto got = agent.http.stream(Request::get(url, std::move(headers)), handler);
    // Tested before got, because a stop asked for by on_head would otherwise be reported without
    // its real reason.
    if (refusal) {
        discard();
        return std::unexpected(DownloadError{std::move(*refusal), room.short_free()});
    }
    if (!got) {
        discard();
        return std::unexpected(DownloadError{got.error().error(), room.short_free()});
    }
    // From here on the transfer itself has succeeded. These errors carry no disk_short, so
    // download_media logs them and moves on to the next item.
    const auto failed = [](std::string text) {
        return std::unexpected(DownloadError{vlm::Error(std::move(text)), std::nullopt});
    };
    // Covers a stream that reports success without on_head having opened a file; there is nothing
    // to close or rename then.
    if (fd < 0) return failed(fmt::format("cannot create {}", target.string()));
    if (::close(fd) != 0) {
        fd = -1;
        ::unlink(temp.c_str());
        return failed(fmt::format("cannot write {}: {}", target.string(), errno_text()));
    }
    fd = -1;
    // Both names are in the same folder, so the rename stays on one file system and replaces an
    // existing target in a single step.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved before unlink, which may overwrite errno.
        const std::string why = errno_text();
        ::unlink(temp.c_str());
        return failed(fmt::format("cannot write {}: {}", target.string(), why));
    }
    return {};
}

// Gives whole MiB, rounded down, so 1.5 MiB counts as 1. Nothing means that the space could not be
// found out, which the callers treat as enough.
std::optional<std::uint64_t> free_mib(const ScraperEnv& env, const fs::path& path) {
    const vlm::platform::DiskSpace& disk = env.disk ? *env.disk : vlm::platform::system_disk_space();
    fs::path probe = path;
    std::error_code ec;
    // The media folder may not exist yet, so the nearest existing parent stands for its volume:
    // for /data/media/snes with only /data present, /data is measured. The comparison with the
    // parent ends the loop at the root.
    while (!probe.empty() && !fs::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
        probe = probe.parent_path();
    auto bytes = disk.free_bytes(probe.empty() ? fs::path(".") : probe);
    if (!bytes) return std::nullopt;
    return *bytes >> 20;
}

// True means too little space, and the DiskFull message has then been sent already, so the caller
// only has to stop. Free space equal to the minimum is enough.
bool check_free_space(const MsgSender& tx, const fs::path& media_root, const ScraperConfig& cfg,
                      const ScraperEnv& env) {
    const auto free = free_mib(env, media_root);
    if (!free || *free >= cfg.min_free_mb) return false;
    std::string text = fill(cfg.texts.insufficient_disk, "free", decimal_text(*free));
    text = fill(std::move(text), "min", decimal_text(cfg.min_free_mb));
    (void)tx.send(ScraperMsg(msg::DiskFull{std::move(text)}));
    return true;
}

std::string url_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays a valid index for values above 127.
    // Each byte of a UTF-8 character is encoded by itself: "é" becomes "%C3%A9".
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> json_image_id(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("image_id");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// Cuts the query, then the path, then everything up to the last dot: "a/b/Logo.PNG?x=1" gives
// "png". Results of six or more characters are refused; an empty one is possible, for example
// after a final slash.
std::optional<std::string> url_file_extension(std::string_view url) {
    url = url.substr(0, std::min(url.find('?'), url.size()));
    if (const auto slash = url.rfind('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
    if (const auto dot = url.rfind('.'); dot != std::string_view::npos) url.remove_prefix(dot + 1);
    if (url.size() >= 6) return std::nullopt;
    return vlm::text::ascii_lower(url);
}

// The extension becomes part of a file name on disk, so only lower-case letters and digits are let
// through. An extension that is empty, too long or has another character gives the fallback.
std::string safe_extension(std::string_view url, std::string_view fallback) {
    auto ext = url_file_extension(url);
    if (!ext || ext->empty()) return std::string(fallback);
    for (char c : *ext) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::string(fallback);
    }
    return *ext;
}

std::string decimal_text(std::uint64_t n) { return std::to_string(n); }

// Resolves the first id of the list and ignores the others. With list "genres" and ids [12, 7] it
// follows data, genres, "12" and name through the response. A step that is missing or not an
// object gives nothing, as does a negative id.
std::optional<std::string> tgdb_lookup_name(const nlohmann::json& response, std::string_view list,
                                            const nlohmann::json& ids) {
    if (!ids.is_array() || ids.empty()) return std::nullopt;
    const auto& first = ids.front();
    std::uint64_t id = 0;
    if (first.is_number_unsigned()) {
        id = first.get<std::uint64_t>();
    } else if (first.is_number_integer() && first.get<std::int64_t>() >= 0) {
        id = static_cast<std::uint64_t>(first.get<std::int64_t>());
    } else {
        return std::nullopt;
    }
    const nlohmann::json* node = &response;
    for (const std::string& key : {std::string("data"), std::string(list), decimal_text(id), std::string("name")}) {
        if (!node->is_object()) return std::nullopt;
        const auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    if (!node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

}  // namespace vlm_desktop::scraper
