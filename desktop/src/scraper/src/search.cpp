/*
 * Looks a game up in the configured sources, one after another, and downloads the media of the
 * first source that finds it. scrape_game builds the search names once, calls the step of each
 * source in turn and hands the first Found to download_media. A step returns a SourceResult, which
 * keeps an empty answer apart from a failure, so the loop can go on after either. Progress,
 * metadata and file paths leave through the MsgSender, while the return value gives just the
 * outcome: true, false or a GameError. Results of failed sends are ignored, so a closed receiver
 * does not stop the work by itself.
 */
#include "desktop/src/scraper/search.h"

#include <sqlite3.h>

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log.h"
#include "common/text.h"
#include "common/web_json.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/scraper/local_mirror/mirror.h"
#include "desktop/src/scraper/names.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;
using config::ArtworkKind;
using config::VideoKind;
using config::WheelKind;
using nlohmann::json;

// The title comes from rom_name, else filename, else name. Each result has its own user: search
// for IGDB and the messages, tgdb for TheGamesDB, local_key for the LocalDB query and file_stem
// for the saved files. A rom_name goes into tgdb and file_stem uncleaned; without one, both take
// the cleaned search text.
SearchNames search_names(const ScrapeTarget& t) {
    SearchNames n;
    const std::string& base = t.rom_name ? *t.rom_name : t.filename ? *t.filename : t.name;
    n.search = clean_title(base);
    // Cleaning can leave nothing, and an empty text is no use as a query or in a message, so the
    // target's name steps in as it stands.
    if (n.search.empty()) n.search = t.name;
    n.tgdb = t.rom_name ? *t.rom_name : n.search;
    // Has to be lower case, because local_db_row compares it with the name_lower column by plain
    // equality.
    n.local_key = vlm::text::unicode_lower(clean_title(t.rom_name ? *t.rom_name : n.search));
    n.file_stem = t.rom_name ? *t.rom_name : n.search;
    // A separator left in the stem would put the file in another folder: "AC/DC" becomes "AC-DC".
    for (char& c : n.file_stem) {
        if (c == '/' || c == '\\') c = '-';
    }
    return n;
}

// Gives the UTC calendar year of a Unix time, including times before 1970: 0 gives 1970 and -1
// gives 1969. igdb_step uses it for the release date.
long long civil_year(long long seconds) {
    // Days since 1970 rounded down, then the civil-from-days conversion.
    long long days = seconds / 86400;
    // C++ division rounds toward zero, which puts a negative time with a remainder one day too
    // late. For -1 the quotient is 0 and the remainder -1, so the day becomes -1.
    if (seconds % 86400 < 0) --days;
    // Counts from 1 March of year 0 instead of 1970, so that a leap day is the last day of its
    // year and needs no special case. 1 January 1970 is day 719468.
    days += 719468;
    // The calendar repeats every 400 years, which are 146097 days. Day 719468 falls in era 4 with
    // 135080 days left over; the adjustment for negative days makes the division round down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    // Takes the leap days out before dividing by 365, giving a year from 0 to 399 within the era.
    // For 135080 that is (135080 - 92 + 3 - 0) / 365 = 369.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February. In the 1970 example doy
    // is 306, mp is 10 and month is 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the year that began the March before, hence the extra
    // one: 369 + 4 * 400 + 1 = 1970.
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

namespace {

void debug(std::string_view text) { vlm::log::debug(scraper_log_target, text); }

// What one source knows about a game. The order of items matters, since download_media goes
// through them from the front and drops later ones whose slot is already filled. Either part may
// be empty.
struct Found {
    ScrapedMetadata metadata;
    std::vector<MediaItem> items;
};
// Found, not found (nothing) or failed (the error's text).
using SourceResult = std::expected<std::optional<Found>, std::string>;

// A member of another type, such as a number or null, reads like a missing one; calling get on it
// for a string would throw.
std::optional<std::string> text_of(const json& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// nlohmann json keeps signed and unsigned integers as separate types, so a signed value is taken
// too if it is not negative. Negative, fractional and quoted numbers give nothing.
std::optional<std::uint64_t> unsigned_of(const json& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// The pointer leads into obj, so the parsed document has to outlive it. A member that holds JSON
// null still gives a pointer; a null pointer means no object or no such key.
const json* member(const json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// The first element of an array member, or null.
const json* first_of(const json& obj, std::string_view key) {
    const json* arr = member(obj, key);
    return arr && arr->is_array() && !arr->empty() ? &arr->front() : nullptr;
}

// Within the bounds of a web answer: a deeply nested or swollen answer is
// the game's error, never the whole scrape's.
std::optional<json> parse(std::string_view body, std::string& error) {
    auto doc = vlm::web_json::parse(body);
    if (!doc) {
        error = std::move(doc.error());
        return std::nullopt;
    }
    return std::move(*doc);
}

// The element whose `key` equals `name` ignoring case, else the first.
const json& choose(const json& games, std::string_view key, std::string_view name) {
    const std::string wanted = vlm::text::unicode_lower(name);
    for (const auto& g : games) {
        if (auto title = text_of(g, key); title && vlm::text::unicode_lower(*title) == wanted) return g;
    }
    // games must not be empty, as front() on an empty array is undefined; both callers check that
    // first. The reference returned points into games.
    return games.front();
}

// ---- LocalDB

std::optional<ScrapedMetadata> local_db_row(const fs::path& path, const ScrapeTarget& target,
                                            const std::string& key) {
    // Every failure in this function, from opening the file to reading a column, ends as "no row",
    // so local_db_step can still go on to the mirror's media.
    auto conn = db::Connection::open(path.string(), db::OpenFlags::read_only);
    if (!conn) return std::nullopt;
    // Ranks an exact name before a name that starts with the key, and that before a name that
    // merely contains it. For "sonic" the order is "sonic", "sonic 2", "super sonic". Rows of
    // equal rank have no set order.
    auto st = conn->prepare(R"(
        SELECT year, publisher, developer, genre, players, description, rating
        FROM meta
        WHERE system = ?1 COLLATE NOCASE
          AND (name_lower = ?2
               OR name_lower LIKE ?3
               OR name_lower LIKE ?4)
        ORDER BY CASE WHEN name_lower = ?2 THEN 0
                      WHEN name_lower LIKE ?3 THEN 1
                      ELSE 2 END
        LIMIT 1)");
    if (!st) return std::nullopt;
    const std::string system(canonical_platform_name(target.system));
    if (!st->bind(1, system) || !st->bind(2, key) || !st->bind(3, key + "%") || !st->bind(4, "%" + key + "%"))
        return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    std::array<std::optional<std::string>, 7> values;
    // The columns are read by position, so the SELECT list, this array and the fields of
    // ScrapedMetadata have to keep the same order. Changing one means changing all three.
    for (int col = 0; col < 7; ++col) {
        // The type is read before the text, because SQLite leaves it undefined after a conversion.
        // NULL leaves the field empty, while a value that is neither NULL nor text rejects the
        // whole row.
        const int type = sqlite3_column_type(st->raw(), col);
        if (type == SQLITE_NULL) continue;
        if (type != SQLITE_TEXT) return std::nullopt;
        auto v = st->text(col);
        if (!v) return std::nullopt;
        values[static_cast<std::size_t>(col)] = std::move(*v);
    }
    return ScrapedMetadata{values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

// Combines a database row with the mirror's media. It never returns the error side of
// SourceResult, so this source counts as having answered whenever it is asked.
SourceResult local_db_step(const ScrapeTarget& target, const ScraperConfig& cfg, const SearchNames& names,
                           const MsgSender& tx, ScraperAgent& agent, const fs::path& path, bool file_exists) {
    (void)tx.send(ScraperMsg(msg::Status{fmt::format("[Local] {}", names.search), target.game_id}));
    std::optional<ScrapedMetadata> row;
    // An empty key would match every game of the system.
    if (file_exists && !names.local_key.empty()) {
        const std::string canonical(canonical_platform_name(target.system));
        row = local_db_row(path, target, names.local_key);
        // A row that has only players, a description or a rating is treated as no match.
        if (row && !row->year && !row->publisher && !row->developer && !row->genre) row.reset();
        auto show = [](const std::optional<std::string>& v) { return v ? *v : std::string("None"); };
        if (row)
            debug(fmt::format("[scraper] LocalDB '{}' system='{}' → canonical='{}': year={} pub={} dev={} genre={}",
                              names.search, target.system, canonical, show(row->year), show(row->publisher),
                              show(row->developer), show(row->genre)));
        else
            debug(fmt::format("[scraper] LocalDB '{}' system='{}' → canonical='{}': sin resultado", names.search,
                              target.system, canonical));
    }
    // Asked with or without a row, and even without a database file: media alone are enough for
    // the game to count as found, with empty metadata.
    auto items = mirror_media_for_game(target, cfg, agent);
    if (!row && items.empty()) return std::optional<Found>();
    return std::optional<Found>(Found{row.value_or(ScrapedMetadata{}), std::move(items)});
}

// ---- TheGamesDB

bool tgdb_images_wanted(const ScraperConfig& cfg) {
    // Decides whether tgdb_step makes a second request. It has to cover each setting that
    // tgdb_image_kind can match; a setting added there and not here would get no images when it is
    // the only one chosen.
    for (auto k : cfg.artwork_kind) {
        if (k != ArtworkKind::None) return true;
    }
    return cfg.wheel_kind != WheelKind::None || cfg.video_kind == VideoKind::Image;
}

// `side`: a box art's "side" ("front" or "back"; TheGamesDB gives it with
// every box art). The back of the box goes only to a Box Back or Support
// slot, and a Box Back slot takes nothing else.
std::optional<MediaKind> tgdb_image_kind(const ScraperConfig& cfg, std::string_view type, std::string_view side) {
    if (type == "boxart" || type == "banner") {
        const bool back = type == "boxart" && side == "back";
        // The lowest slot that accepts the image gets it. With BoxFront in slot 1 and Support in
        // slot 2, a front goes to slot 1 and a back to slot 2.
        for (std::uint8_t slot = 1; slot <= 4; ++slot) {
            const ArtworkKind k = cfg.artwork_kind[slot - 1];
            const bool accepts = (k == ArtworkKind::BoxFront && !back) || (k == ArtworkKind::BoxBack && back) ||
                                 (k == ArtworkKind::Support && type == "boxart") ||
                                 (k == ArtworkKind::Marquee && type == "banner");
            if (accepts) return MediaKind::artwork(slot);
        }
        return std::nullopt;
    }
    if ((type == "fanart" || type == "clearlogo") && cfg.wheel_kind != WheelKind::None)
        return MediaKind::of(MediaKind::Type::Wheel);
    if (type == "screenshot" && cfg.video_kind == VideoKind::Image) return MediaKind::of(MediaKind::Type::Screenshot);
    return std::nullopt;
}

// Searches by name, picks one game and, if the settings want any, asks for its images. Only the
// search can make the step fail; an error on the images leaves the items empty and the metadata
// still count.
SourceResult tgdb_step(const ScrapeTarget& target, const ScraperConfig& cfg, const SearchNames& names,
                       const MsgSender& tx, ScraperAgent& agent) {
    (void)tx.send(ScraperMsg(msg::Status{fill(cfg.texts.querying_tgdb, "name", names.search), target.game_id}));
    const auto& e = agent.env.endpoints;
    auto body = http_get_json_text(agent, tgdb_search_url(e, cfg.tgdb_api_key, names.tgdb, target.tgdb_platform));
    if (!body) return std::unexpected(body.error().text);
    std::string parse_error;
    auto answer = parse(*body, parse_error);
    if (!answer) return std::unexpected(parse_error);
    const json* data = member(*answer, "data");
    const json* games = data ? member(*data, "games") : nullptr;
    if (!games || !games->is_array() || games->empty()) return std::optional<Found>();
    // game is a reference into answer, and the name lists that lookup needs are in answer as well,
    // so answer must stay alive and unchanged to the end of the step.
    const json& game = choose(*games, "game_title", names.tgdb);
    // The image request and the image list both go by this id, so an entry without a usable one
    // counts as not found, even if its title matches.
    const auto id = unsigned_of(game, "id");
    if (!id) return std::optional<Found>();

    Found found;
    auto& m = found.metadata;
    m.description = text_of(game, "overview");
    // Keeps the first four characters, so "1991-06-23" gives "1991". A shorter text is taken
    // whole, as substr cuts no further than the end.
    if (auto date = text_of(game, "release_date")) m.year = date->substr(0, 4);
    // The game lists ids only; their names are in another branch of the same answer, which is why
    // the whole answer is passed on.
    auto lookup = [&](std::string_view list) -> std::optional<std::string> {
        const json* ids = member(game, list);
        return ids ? tgdb_lookup_name(*answer, list, *ids) : std::nullopt;
    };
    m.publisher = lookup("publishers");
    m.developer = lookup("developers");
    m.genre = lookup("genres");
    if (auto players = unsigned_of(game, "players")) m.players = decimal_text(*players);
    m.rating = text_of(game, "rating");

    if (tgdb_images_wanted(cfg)) {
        auto images = http_get_json_text(agent, tgdb_images_url(e, cfg.tgdb_api_key, *id));
        std::string ignored;
        std::optional<json> doc = images ? parse(*images, ignored) : std::nullopt;
        const json* idata = doc ? member(*doc, "data") : nullptr;
        if (idata) {
            const json* base_url = member(*idata, "base_url");
            const std::string base = base_url ? text_of(*base_url, "original").value_or("") : "";
            const json* all = member(*idata, "images");
            // The images are grouped in an object whose keys are game ids as decimal text, so id
            // 42 is looked up as "42".
            const json* list = all ? member(*all, decimal_text(*id)) : nullptr;
            if (list && list->is_array()) {
                for (const auto& img : *list) {
                    auto type = text_of(img, "type");
                    auto file = text_of(img, "filename");
                    if (!type || !file || file->empty()) continue;
                    const std::string side = text_of(img, "side").value_or("");
                    if (auto kind = tgdb_image_kind(cfg, *type, side)) found.items.push_back({base + *file, *kind});
                }
            }
        }
    }
    return std::optional<Found>(std::move(found));
}

// ---- IGDB

std::string rating_text(double rating) { return fmt::format("{:.1f}", rating / 10.0); }

// Takes the first named publisher, and the first named developer that is not flagged as porting.
// If A ported the game and B developed it, B is the developer whatever their order. A porting
// developer is used when there is no other, and the publisher when there is no developer at all.
void igdb_companies(const json& game, ScrapedMetadata& m, const std::string& search) {
    const json* companies = member(game, "involved_companies");
    std::optional<std::string> publisher, developer, any_developer;
    if (companies && companies->is_array()) {
        for (const auto& c : *companies) {
            const json* company = member(c, "company");
            auto name = company ? text_of(*company, "name") : std::nullopt;
            if (!name || name->empty()) continue;
            auto flag = [&](std::string_view key) {
                const json* v = member(c, key);
                return v && v->is_boolean() && v->get<bool>();
            };
            if (flag("publisher") && !publisher) publisher = name;
            if (flag("developer")) {
                if (!any_developer) any_developer = name;
                if (!flag("porting") && !developer) developer = name;
            }
        }
    }
    m.publisher = publisher;
    m.developer = developer ? developer : any_developer;
    if (!m.developer && publisher) {
        m.developer = publisher;
        debug(fmt::format("[scraper] IGDB '{}': developer vacío — usando publisher '{}' como fallback", search,
                          *publisher));
    }
}

// Finds the game with one or two queries, fills the metadata from that single answer and asks once
// more when a wheel is wanted. Errors of the searches fail the step, while an error of the logo
// request only costs the wheel.
SourceResult igdb_step(const ScrapeTarget& target, const ScraperConfig& cfg, const SearchNames& names,
                       const MsgSender& tx, ScraperAgent& agent) {
    (void)tx.send(ScraperMsg(msg::Status{fill(cfg.texts.querying_igdb, "name", names.search), target.game_id}));
    const auto& e = agent.env.endpoints;
    const std::string games_url = e.igdb_api + "/v4/games";
    // Brings transport errors and parse errors to the same plain text, the form in which
    // SourceResult carries a failure.
    auto ask = [&](const std::string& query) -> std::expected<json, std::string> {
        auto body = igdb_post(agent, games_url, cfg.igdb_client_id, cfg.igdb_access_token, query);
        if (!body) return std::unexpected(body.error().text);
        std::string error;
        auto doc = parse(*body, error);
        if (!doc) return std::unexpected(error);
        return std::move(*doc);
    };
    auto non_empty = [](const json& j) { return j.is_array() && !j.empty(); };

    auto answer = ask(target.igdb_platform ? igdb_platform_query(names.search, *target.igdb_platform)
                                           : igdb_search_query(names.search));
    if (!answer) return std::unexpected(answer.error());
    if (!non_empty(*answer)) {
        debug(fmt::format("[scraper] IGDB '{}': primera búsqueda vacía — reintentando sin plataforma", names.search));
        // Without a platform the first query was already the broad one, so repeating it would
        // bring nothing new. With one, the second query drops the filter.
        if (!target.igdb_platform) return std::optional<Found>();
        answer = ask(igdb_search_query(names.search));
        if (!answer) return std::unexpected(answer.error());
        if (!non_empty(*answer)) {
            debug(fmt::format("[scraper] IGDB '{}': sin resultados en fallback", names.search));
            return std::optional<Found>();
        }
    }
    // Chosen only after the retry, since assigning a new answer would leave this reference
    // dangling.
    const json& game = choose(*answer, "name", names.search);
    debug(fmt::format("[scraper] IGDB '{}': match='{}'", names.search, text_of(game, "name").value_or("")));

    Found found;
    auto& m = found.metadata;
    if (const json* date = member(game, "first_release_date"); date && date->is_number_integer())
        m.year = std::to_string(civil_year(date->get<long long>()));
    igdb_companies(game, m, names.search);
    if (const json* g = first_of(game, "genres")) m.genre = text_of(*g, "name");
    // A theme stands in when there is no named genre. The condition below assigns m.genre as it
    // tests it, so a theme without a name leaves the genre empty.
    if (!m.genre) {
        if (const json* th = first_of(game, "themes"); th && (m.genre = text_of(*th, "name")))
            debug(fmt::format("[scraper] IGDB '{}': genre vacío — usando theme '{}' como fallback", names.search,
                              *m.genre));
    }
    if (const json* modes = member(game, "game_modes"); modes && modes->is_array()) {
        // Any mode whose name contains "multi", such as "Multiplayer", gives "1-4", and a list
        // without one gives "1". If the answer has no list of modes, players stays empty.
        bool multi = false;
        for (const auto& mode : *modes) {
            auto name = text_of(mode, "name");
            multi = multi || (name && vlm::text::unicode_lower(*name).find("multi") != std::string::npos);
        }
        m.players = multi ? "1-4" : "1";
    }
    m.description = text_of(game, "summary");
    // The rating is divided by ten and kept to one decimal, so 84 becomes "8.4".
    if (const json* r = member(game, "rating"); r && r->is_number()) m.rating = rating_text(r->get<double>());

    // Accepts a null element and then gives no address, so the callers can pass on member and
    // first_of results unchecked.
    auto image = [&](const json* element, std::string_view size, std::string_view ext) -> std::optional<std::string> {
        auto id = element ? json_image_id(*element) : std::nullopt;
        if (!id) return std::nullopt;
        return igdb_image_url(e, size, *id, ext);
    };
    const json* cover = member(game, "cover");
    const json* first_artwork = first_of(game, "artworks");
    // Goes by slot and not by image, so the same cover can fill several BoxFront slots. A Marquee
    // is taken from the first artwork, and only in slots 2 to 4.
    for (std::uint8_t slot = 1; slot <= 4; ++slot) {
        const ArtworkKind k = cfg.artwork_kind[slot - 1];
        std::optional<std::string> url;
        if (k == ArtworkKind::BoxFront) url = image(cover, "t_cover_big", "jpg");
        if (slot > 1 && k == ArtworkKind::Marquee) url = image(first_artwork, "t_1080p", "jpg");
        if (url) found.items.push_back({*url, MediaKind::artwork(slot)});
    }
    if (cfg.video_kind == VideoKind::Video) {
        if (const json* v = first_of(game, "videos")) {
            if (auto vid = text_of(*v, "video_id"))
                found.items.push_back({video_thumbnail_url(e, *vid), MediaKind::of(MediaKind::Type::Video)});
        }
    } else if (cfg.video_kind == VideoKind::Image) {
        if (auto url = image(first_of(game, "screenshots"), "t_screenshot_big", "jpg"))
            found.items.push_back({*url, MediaKind::of(MediaKind::Type::Screenshot)});
    }
    if (cfg.wheel_kind != WheelKind::None) {
        if (auto id = unsigned_of(game, "id")) {
            auto logos = igdb_post(agent, e.igdb_api + "/v4/game_logos", cfg.igdb_client_id, cfg.igdb_access_token,
                                   fmt::format("fields image_id; where game = {}; limit 1;", *id));
            std::string ignored;
            std::optional<json> doc = logos ? parse(*logos, ignored) : std::nullopt;
            // The artwork is a fallback for a game without a logo, not for a failed request: if
            // the logo answer is missing or cannot be parsed, no wheel is added.
            if (doc) {
                const json* logo = doc->is_array() && !doc->empty() ? &doc->front() : nullptr;
                auto url = image(logo, "t_logo_med", "png");
                if (!url) {
                    url = image(first_artwork, "t_logo_med", "png");
                    if (url) debug(fmt::format("[scraper] IGDB '{}': wheel fallback a artwork", names.search));
                }
                if (url) found.items.push_back({*url, MediaKind::of(MediaKind::Type::Wheel)});
            }
        }
    }
    return std::optional<Found>(std::move(found));
}

// ---- Downloads

std::expected<bool, GameError> disk_full() { return std::unexpected(GameError{true, std::string(disk_full_text)}); }

// Downloads the items in order and reports them in a single Done message. One failed download does
// not end the job, but a full disk or a folder that cannot be created does, and then no Done is
// sent. The true in the disk_full error sets it apart from the other GameErrors.
std::expected<bool, GameError> download_media(const ScrapeTarget& target, const ScraperConfig& cfg,
                                              const SearchNames& names, const MsgSender& tx, ScraperAgent& agent,
                                              Found found) {
    debug(fmt::format("[scraper] '{}': encontrado — descargando {} media URLs", names.search, found.items.size()));
    if (check_free_space(tx, target.media_root, cfg, agent.env)) return disk_full();
    // One flag for each value of occupancy_slot, 0 to 10. A new media kind with a higher value
    // needs a larger array.
    std::array<bool, 11> taken{};
    std::vector<fs::path> files;
    for (const auto& item : found.items) {
        const std::size_t slot = occupancy_slot(item.kind);
        if (taken[slot]) {
            debug(fmt::format("[scraper] slot {} ya ocupado, descartando URL: {}", slot,
                              vlm::http::redact_url(item.url).substr(0, 80)));
            continue;
        }
        const std::string ext = safe_extension(item.url, default_extension(item.kind));
        const fs::path path = media_target_path(target.media_root, target.system, item.kind, names.file_stem, ext,
                                                artwork_folders_of(target));
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(GameError{false, fmt::format("{}: {}", path.parent_path().string(), ec.message())});
        (void)tx.send(ScraperMsg(
            msg::Status{fmt::format("{}: {}", kind_label(item.kind, cfg.texts), path.filename().string()), target.game_id}));
        const auto t = item.kind.type;
        // These kinds can be far larger than an image, so they need 256 MiB on top of the minimum:
        // with a minimum of 1000 the need is 1256. The sum is capped at the largest value instead
        // of wrapping to a small one. If the free space is unknown, the download goes ahead.
        if (t == MediaKind::Type::Video || t == MediaKind::Type::BackglassVideo || t == MediaKind::Type::Theme) {
            const std::uint64_t need = cfg.min_free_mb > UINT64_MAX - 256 ? UINT64_MAX : cfg.min_free_mb + 256;
            if (auto free = free_mib(agent.env, target.media_root); free && *free < need) {
                std::string text = fill(cfg.texts.insufficient_disk, "free", decimal_text(*free));
                (void)tx.send(ScraperMsg(msg::DiskFull{fill(std::move(text), "min", decimal_text(need))}));
                return disk_full();
            }
        }
        // A file that is already there fills the slot, so later items for it are dropped too. It
        // is not added to files, so Done lists only what was downloaded now.
        if (!cfg.overwrite_existing_media && fs::exists(path, ec)) {
            taken[slot] = true;
            continue;
        }
        // From MiB to bytes. A value that would lose its top bits in the shift is replaced by the
        // largest one, so a huge minimum does not turn into a small one.
        const std::uint64_t min_free = cfg.min_free_mb > (UINT64_MAX >> 20) ? UINT64_MAX : cfg.min_free_mb << 20;
        if (auto ok = download_to_file(agent, item.url, path, {media_size_cap(item.kind), min_free}); !ok) {
            vlm::log::warn(scraper_log_target, fmt::format("[scraper] download failed {} '{}': {}",
                                                           kind_log_name(item.kind), names.search,
                                                           ok.error().error.to_string()));
            // A download stopped by the free-space floor ends the job like
            // the check after each file; the address itself may be fine.
            if (ok.error().disk_short) {
                const std::uint64_t free = *ok.error().disk_short >> 20;
                std::string text = fill(cfg.texts.insufficient_disk, "free", decimal_text(free));
                (void)tx.send(ScraperMsg(msg::DiskFull{fill(std::move(text), "min", decimal_text(cfg.min_free_mb))}));
                return disk_full();
            }
            // The slot stays free after a failure, so a later item of the same slot gets its
            // chance.
            continue;
        }
        files.push_back(path);
        taken[slot] = true;
        if (check_free_space(tx, target.media_root, cfg, agent.env)) return disk_full();
    }
    // The count is logged before the send, which moves files away. Done goes out even when no file
    // was downloaded, because the metadata alone are a result.
    debug(fmt::format("[scraper] '{}': download_media completado ({} archivos)", names.search, files.size()));
    (void)tx.send(ScraperMsg(msg::Done{std::move(files), std::move(found.metadata), target.game_id}));
    return true;
}

}  // namespace

// Returns true once a source found the game and its downloads ran through, false after sending
// NotFound, and an error when the disk is full, a folder cannot be made or the sources failed
// without any answer.
std::expected<bool, GameError> scrape_game(const ScrapeTarget& target, const ScraperConfig& cfg, const MsgSender& tx,
                                           ScraperAgent& agent) {
    const SearchNames names = search_names(target);
    const bool igdb_usable = !cfg.igdb_client_id.empty() && cfg.igdb_enabled;
    const bool tgdb_usable = !cfg.tgdb_api_key.empty() && cfg.tgdb_enabled;
    const fs::path local_path = resolve_local_db_path(cfg.local_db_path, agent.env.exe_folder);
    std::error_code ec;
    const bool local_exists = fs::is_regular_file(local_path, ec);

    // Whether a source answered (found or not), and the last failure: a
    // game no source could be asked about is an error, not "not found".
    bool answered = false;
    std::string failure;
    // The order of cfg.sources is the order of preference. The continue statements inside the
    // switch belong to this loop, so a source that is not usable is skipped without counting as an
    // answer or a failure.
    for (const auto source : cfg.sources) {
        SourceResult result;
        std::string_view source_name;
        switch (source) {
            case ScraperSource::IGDB:
                if (!igdb_usable) continue;
                source_name = "IGDB";
                result = igdb_step(target, cfg, names, tx, agent);
                break;
            case ScraperSource::TheGamesDB:
                if (!tgdb_usable) continue;
                source_name = "TheGamesDB";
                result = tgdb_step(target, cfg, names, tx, agent);
                break;
            case ScraperSource::LocalDB:
                // Either the file or the setting is enough to ask this source. With the setting
                // alone, the step skips the database and asks only for the mirror's media.
                if (!local_exists && !cfg.local_db_enabled) continue;
                source_name = "LocalDB";
                result = local_db_step(target, cfg, names, tx, agent, local_path, local_exists);
                break;
        }
        if (!result) {
            vlm::log::warn(scraper_log_target,
                           fmt::format("[scraper] {} error '{}': {}", source_name, names.search, result.error()));
            std::string text = fill(cfg.texts.source_error, "name", names.search);
            (void)tx.send(ScraperMsg(msg::Status{fill(std::move(text), "msg", result.error()), target.game_id}));
            // Overwritten by each later failure, so the error returned at the end names the last
            // source that failed; the earlier ones are in the log and the status messages.
            failure = fmt::format("{}: {}", source_name, result.error());
            continue;
        }
        answered = true;
        // The first hit ends the search: results of several sources are not merged, and an error
        // from the downloads does not lead on to the next source.
        if (*result) return download_media(target, cfg, names, tx, agent, std::move(**result));
        (void)tx.send(ScraperMsg(msg::Status{fill(cfg.texts.source_not_found, "name", names.search), target.game_id}));
    }
    // One real answer outweighs failures: if IGDB fails and LocalDB finds nothing, the game is
    // NotFound and not an error.
    if (!answered && !failure.empty()) return std::unexpected(GameError{false, std::move(failure)});
    (void)tx.send(ScraperMsg(msg::NotFound{names.search, target.game_id}));
    return false;
}

}  // namespace vlm_desktop::scraper
