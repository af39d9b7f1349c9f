// What the scraper settings and scrape windows decide: the source list,
// the minimum-space field, the token line, a system's platform ids and
// the start of a scrape.
#include <algorithm>
#include <charconv>
#include <set>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/scraping/post_import_scrape.h"
#include "desktop/src/config/scrape_index.h"
#include "desktop/src/config/scraper_texts.h"
#include "desktop/src/launcher/rl_settings.h"
#include "desktop/src/scraper/job.h"
#include "desktop/src/scraper/names.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/app/panels/main_window_dialogs.h"

namespace vlm_desktop::ui {

namespace fs = std::filesystem;
using app::DesktopApp;
using config::ScraperSource;

namespace {

// Holds the logic behind the scraper windows, working on the configuration and the app state
// without drawing anything. The settings helpers edit a ScraperConfig in place or report on it.
// start_scrape carries the data through to the job: the media folder and free space come first,
// then the system name, its platform ids from the overrides or the fragment table, one target per
// game, and last the launch with a copy of the configuration. The scrape handle in the app state
// links start_scrape with cancel_scrape, and both report to the user through the status text.
constexpr std::string_view kScraperActionsTarget = "vlm_desktop::ui::windows";

// Fragments have to be written in lower case: platform_ids_for lower-cases the system's name but
// not the fragment, so a capital letter here would never match.
struct PlatformRow {
    std::string_view fragment;
    // A zero stays out of the result: platform_ids_for leaves that id unset instead of passing 0
    // on as a platform number.
    std::uint32_t igdb, tgdb;
};

// Name fragments of systems with their IGDB and TheGamesDB platform
// numbers (0: none). The longest fragment found in a system's name wins.
constexpr PlatformRow kPlatformTable[] = {
    {"famicom disk", 51, 52}, {"famicom", 18, 3}, {"nintendo entertainment", 18, 3}, {"nes", 18, 3},
    {"super famicom", 19, 6}, {"super nintendo", 19, 6}, {"snes", 19, 6}, {"nintendo 64dd", 224, 63},
    {"nintendo 64", 4, 9}, {"n64", 4, 9}, {"gamecube", 21, 2}, {"game cube", 21, 2}, {"nintendo wii u", 41, 38},
    {"wii u", 41, 38}, {"wii", 5, 36}, {"nintendo switch 2", 167, 0}, {"nintendo switch", 130, 4924},
    {"game boy advance sp", 24, 5}, {"game boy advance", 24, 5}, {"gba", 24, 5}, {"game boy color", 43, 41},
    {"gbc", 43, 41}, {"game boy", 33, 4}, {"satellaview", 136, 0}, {"game & watch", 307, 0},
    {"nintendo 3ds xl", 37, 4912}, {"nintendo 3ds", 37, 4912}, {"3ds", 37, 4912}, {"new nintendo 3ds", 137, 4912},
    {"nintendo ds lite", 20, 8}, {"nintendo ds", 20, 8}, {"nds", 20, 8}, {"virtual boy", 87, 0},
    {"pokemon mini", 211, 0}, {"sega master system", 64, 35}, {"master system", 64, 35}, {"mark iii", 64, 35},
    {"sega sc-3000", 202, 0}, {"sega sg-1000", 223, 7}, {"sg-1000", 223, 7}, {"sg1000", 223, 7},
    {"mega drive", 29, 18}, {"genesis", 29, 18}, {"sega genesis", 29, 18}, {"sega cd 32x", 30, 21},
    {"mega-cd", 114, 20}, {"mega cd", 114, 20}, {"sega cd", 114, 20}, {"sega 32x", 30, 21}, {"32x", 30, 21},
    {"saturn", 32, 17}, {"sega saturn", 32, 17}, {"dreamcast vmu", 240, 0}, {"dreamcast", 23, 16},
    {"sega dreamcast", 23, 16}, {"game gear", 35, 25}, {"sega game gear", 35, 25}, {"sega hikaru", 464, 0},
    {"sega system 16", 412, 0}, {"sega system 32", 413, 0}, {"sega triforce", 464, 0}, {"sega st-v", 464, 0},
    {"sega model 1", 52, 0}, {"sega model 2", 52, 0}, {"sega model 3", 52, 0}, {"sega naomi 2", 464, 0},
    {"sega naomi", 464, 0}, {"sega pico", 185, 0}, {"playstation 5", 167, 4980}, {"ps5", 167, 4980},
    {"playstation 4", 48, 4916}, {"ps4", 48, 4916}, {"playstation 3", 9, 12}, {"ps3", 9, 12},
    {"playstation 2", 8, 11}, {"ps2", 8, 11}, {"playstation portable", 38, 13}, {"psp minis", 38, 13},
    {"psp", 38, 13}, {"ps vita", 46, 39}, {"playstation vita", 46, 39}, {"psvita", 46, 39},
    {"pocketstation", 286, 0}, {"playstation", 7, 10}, {"psx", 7, 10}, {"ps1", 7, 10}, {"xbox series", 169, 4981},
    {"xbox one", 49, 4920}, {"xbox 360", 12, 15}, {"xbox", 11, 14}, {"pc-fx", 274, 29}, {"supergrafx", 128, 0},
    {"pc engine supergrafx", 128, 0}, {"pc engine cd", 150, 56}, {"turbografx-cd", 150, 56},
    {"turbografx cd", 150, 56}, {"turbo cd", 150, 56}, {"pc engine", 22, 29}, {"turbografx-16", 22, 29},
    {"turbografx", 22, 29}, {"turbo grafx", 22, 29}, {"tg16", 22, 29}, {"pce", 22, 29}, {"neo geo cd", 136, 70},
    {"neo-geo cd", 136, 70}, {"neo geo pocket color", 119, 50}, {"neo geo pocket", 119, 50}, {"neo-geo mvs", 79, 23},
    {"neo-geo aes", 79, 23}, {"neo geo", 79, 23}, {"neogeo", 79, 23}, {"atari 2600", 59, 22}, {"atari 5200", 66, 26},
    {"atari 7800", 60, 27}, {"atari jaguar cd", 62, 28}, {"atari jaguar", 62, 28}, {"atari lynx", 61, 47},
    {"atari st", 63, 30}, {"atari xegs", 65, 31}, {"atari xe", 65, 31}, {"atari 8-bit", 65, 31},
    {"atari 800xl", 65, 31}, {"atari 800", 65, 31}, {"atari 400", 65, 31}, {"sammy atomiswave", 52, 0},
    {"atomiswave", 52, 0}, {"naomi 2", 464, 0}, {"naomi", 464, 0}, {"namco system 22", 492, 0},
    {"taito type x", 479, 0}, {"zinc", 52, 23}, {"vizodu", 52, 23}, {"mame", 52, 23}, {"openbor", 52, 0},
    {"mugen", 52, 0}, {"cps1", 52, 23}, {"cps2", 52, 23}, {"cps3", 52, 23}, {"commodore amiga cd32", 60, 0},
    {"amiga cd32", 60, 0}, {"commodore cdtv", 194, 0}, {"commodore 128", 194, 0}, {"commodore max", 194, 0},
    {"commodore pet", 194, 0}, {"commodore plus 4", 194, 0}, {"commodore plus4", 194, 0}, {"amiga", 16, 4911},
    {"commodore 64", 15, 40}, {"c64", 15, 40}, {"vic-20", 154, 0}, {"vic20", 154, 0}, {"amstrad gx4000", 394, 0},
    {"amstrad cpc", 25, 0}, {"amstrad pcw", 394, 0}, {"apple iigs", 115, 0}, {"apple ii", 75, 4942},
    {"apple mac os", 14, 37}, {"apple ios", 39, 4915}, {"acorn archimedes", 258, 0}, {"acorn bbc", 258, 0},
    {"bbc micro", 258, 0}, {"acorn electron", 258, 0}, {"acorn atom", 258, 0}, {"acorn", 258, 0},
    {"zx spectrum", 26, 4913}, {"spectrum", 26, 4913}, {"sinclair zx-81", 118, 0}, {"sinclair zx81", 118, 0},
    {"zx81", 118, 0}, {"zx-81", 118, 0}, {"sinclair", 26, 4913}, {"microsoft msx2+", 27, 4914},
    {"microsoft msx2", 27, 4914}, {"microsoft msx", 27, 4914}, {"msx2", 27, 4914}, {"msx", 27, 4914},
    {"coleco adam", 68, 0}, {"colecovision", 68, 24}, {"mattel intellivision", 67, 32}, {"intellivision", 67, 32},
    {"mattel hyperscan", 67, 0}, {"mattel aquarius", 294, 0}, {"gce vectrex", 70, 34}, {"vectrex", 70, 34},
    {"philips videopac", 78, 0}, {"philips vg 5000", 394, 0}, {"philips cd-i", 173, 0}, {"cd-i", 173, 0},
    {"3do interactive", 50, 33}, {"3do", 50, 33}, {"bandai wonderswan color", 123, 48},
    {"wonderswan color", 123, 48}, {"wonderswan", 57, 45}, {"fairchild channel f", 75, 0}, {"channel f", 75, 0},
    {"magnavox odyssey 2", 78, 0}, {"magnavox odyssey", 78, 0}, {"odyssey 2", 78, 0}, {"sharp x68000", 105, 0},
    {"sharp mz-2500", 394, 0}, {"sharp x1", 394, 0}, {"x68000", 105, 0}, {"fujitsu fm towns", 132, 0},
    {"fujitsu fm-7", 394, 0}, {"fm towns", 132, 0}, {"nec pc-8801", 149, 0}, {"nec pc-9801", 149, 0},
    {"pc-88", 149, 0}, {"pc-98", 149, 0}, {"dragon 32", 394, 0}, {"dragon", 394, 0}, {"trs-80 color", 394, 0},
    {"tandy trs-80", 394, 0}, {"trs-80", 394, 0}, {"texas instruments ti 99", 394, 0}, {"texas ti99", 394, 0},
    {"ti 99", 394, 0}, {"ti99", 394, 0}, {"spectravideo", 394, 0}, {"sam coup", 394, 0}, {"mgt sam", 394, 0},
    {"nokia n-gage", 394, 0}, {"n-gage", 394, 0}, {"gamepark gp32", 394, 0}, {"gp32", 394, 0},
    {"tapwave zodiac", 394, 0}, {"entex adventure", 394, 0}, {"epoch super cassette", 394, 0},
    {"casio pv-1000", 394, 0}, {"casio loopy", 394, 0}, {"bally astrocade", 394, 0}, {"apf imagination", 394, 0},
    {"nuon", 394, 0}, {"rca studio ii", 394, 0}, {"oric atmos", 394, 0}, {"tangerine oric", 394, 0},
    {"oric", 394, 0}, {"sord m5", 394, 0}, {"scummvm", 13, 0}, {"pico-8", 394, 0}, {"arduboy", 394, 0},
    {"uzebox", 394, 0}, {"wasm-4", 394, 0}, {"watara supervision", 394, 0}, {"vtech v.smile", 394, 0},
    {"vtech socrates", 394, 0}, {"vtech creativision", 394, 0}, {"vtech laser", 394, 0}, {"web browser", 6, 0},
    {"ms-dos", 13, 1}, {"dos", 13, 1}, {"windows 3", 6, 1}, {"windows", 6, 1}, {"mac os", 14, 37}, {"macos", 14, 37},
    {"macintosh", 14, 37}, {"steam", 6, 1}, {"linux", 3, 0}, {"android", 34, 0}, {"ios", 39, 4915},
    {"iphone", 39, 4915}, {"ipad", 39, 4915}, {"ouya", 113, 0},
};

// Uses the error_code overload so that an unreadable or malformed path counts as absent instead of
// throwing.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

// ---- Scraper settings.

bool is_source_configured(const config::ScraperConfig& cfg, ScraperSource source,
                          const std::optional<fs::path>& exe_folder) {
    // Looks only at whether the source has what it needs to work, not at whether the user enabled
    // it; usable_sources adds that check for the two online sources.
    switch (source) {
        case ScraperSource::IGDB: return !cfg.igdb_client_id.empty();
        case ScraperSource::TheGamesDB: return !cfg.tgdb_api_key.empty();
        // The path is resolved and the disk asked on each call, so a database file that appears or
        // goes away is noticed without a restart.
        case ScraperSource::LocalDB: return file_exists(scraper::resolve_local_db_path(cfg.local_db_path, exe_folder));
    }
    // Reached only with a value outside the enumerators; such a source counts as not configured.
    return false;
}

// Appends the sources missing from the list in a fixed order and leaves those present where they
// are, so the user's order survives. A list holding only LocalDB becomes LocalDB, IGDB,
// TheGamesDB. Running it again changes nothing.
void complete_sources(std::vector<ScraperSource>& sources) {
    for (ScraperSource s : {ScraperSource::IGDB, ScraperSource::TheGamesDB, ScraperSource::LocalDB})
        if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
}

// Positions outside the list are ignored, which also covers an index of 0 minus 1: it wraps to the
// largest size_t and fails the bounds test.
void swap_sources(std::vector<ScraperSource>& sources, std::size_t a, std::size_t b) {
    if (a < sources.size() && b < sources.size()) std::swap(sources[a], sources[b]);
}

// Parses the field into min_free_mb and returns whether the text was accepted. The setting is
// written only after the whole text has passed, so rejected input leaves the old value. "+200"
// stores 200, "20" stores 50, and "12a" or an empty text is refused.
bool apply_min_free_text(config::ScraperConfig& cfg, std::string_view text) {
    // from_chars does not accept a leading plus sign, so a single one is dropped here; a second
    // one then fails the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    // The empty case needs its own test because all_of is true for an empty range. Signs, spaces
    // and decimal points are refused here.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With only digits left, the failure that remains is a number too large for 64 bits, which
    // from_chars reports as out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // 50 MB is the floor: a smaller entry is raised to it, not refused.
    cfg.min_free_mb = std::max<std::uint64_t>(value, 50);
    return true;
}

// Returns nothing unless client id, secret and token are all set, so the caller draws no line for
// incomplete credentials.
std::optional<std::string> igdb_token_line(const config::ScraperConfig& cfg, std::uint64_t now_seconds,
                                           const UiTexts& texts) {
    if (cfg.igdb_client_id.empty() || cfg.igdb_client_secret.empty() || cfg.igdb_access_token.empty())
        return std::nullopt;
    // The comparison also guards the unsigned subtraction, which would wrap if the expiry lay in
    // the past. Whole minutes are shown, rounded down: 3599 seconds left gives 59, and under a
    // minute gives 0. An expiry equal to now counts as expired.
    if (cfg.igdb_token_expiry > now_seconds)
        return fill_placeholders(texts.token_valid, {{"", std::to_string((cfg.igdb_token_expiry - now_seconds) / 60)}});
    return std::string(texts.token_expired);
}

// ---- Scrape window.

PlatformIds platform_ids_for(std::string_view system, const config::ScraperConfig& cfg) {
    // The override is looked up by the name as given, before lower-casing, and its pair is
    // returned as it stands, without the zero test applied to table rows.
    if (auto o = cfg.platform_overrides.find(std::string(system)); o != cfg.platform_overrides.end())
        return {o->second.first, o->second.second};
    const std::string lower = vlm::text::ascii_lower(system);
    const PlatformRow* best = nullptr;
    // The whole table is scanned because a short fragment can sit inside an unrelated name. "Sega
    // Genesis" contains "nes" (3 letters), "genesis" (7) and "sega genesis" (12); the last one
    // wins and gives 29 and 18. The comparison is strict, so between fragments of equal length the
    // earlier row stays.
    for (const PlatformRow& row : kPlatformTable)
        if (lower.find(row.fragment) != std::string::npos && (!best || row.fragment.size() > best->fragment.size()))
            best = &row;
    if (!best) return {};
    PlatformIds ids;
    // Zeros are skipped so that the field keeps its unset state.
    if (best->igdb) ids.igdb = best->igdb;
    if (best->tgdb) ids.tgdb = best->tgdb;
    return ids;
}

// Filters cfg.sources and keeps its order, so the user's ranking carries over. A source absent
// from that list is not added here; complete_sources does that on the settings page.
std::vector<ScraperSource> usable_sources(const config::ScraperConfig& cfg, const std::optional<fs::path>& exe_folder) {
    std::vector<ScraperSource> out;
    for (ScraperSource s : cfg.sources) {
        // The online sources need both their switch and their credential. The last branch takes
        // whatever is neither IGDB nor TheGamesDB, so a new enumerator would be treated as the
        // local database until it gets a branch of its own.
        const bool usable = s == ScraperSource::IGDB         ? cfg.igdb_enabled && !cfg.igdb_client_id.empty()
                            : s == ScraperSource::TheGamesDB ? cfg.tgdb_enabled && !cfg.tgdb_api_key.empty()
                                                             : cfg.local_db_enabled &&
                                                                   is_source_configured(cfg, s, exe_folder);
        if (usable) out.push_back(s);
    }
    return out;
}

// Builds six rows in a fixed order: artwork slots at 0 to 3, the wheel at 4, the video at 5.
// set_scraper_media_kind reads the row number by the same order, so the two have to change
// together.
std::vector<MediaKindRow> scraper_media_rows(const config::ScraperConfig& cfg,
                                             const std::array<std::string, 5>& folder_names, const UiTexts& texts) {
    // The position in this array is the stored code of the kind, so entries cannot be reordered
    // without changing what saved settings mean.
    const std::string_view artwork[] = {texts.kind_none, texts.kind_box_front, texts.kind_box_back, texts.kind_support,
                                        texts.kind_marquee};
    const std::string_view video[] = {texts.kind_none, texts.kind_gameplay_image, texts.kind_gameplay_video};
    // A code beyond the names falls back to the first entry, "none", instead of reading past the
    // array.
    auto named = [](std::span<const std::string_view> names, std::uint8_t code) {
        return code < names.size() ? names[code] : names[0];
    };
    std::vector<MediaKindRow> rows;
    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        const std::string own = fmt::format("Artwork{}", slot + 1);
        const std::string& folder = folder_names[slot];
        MediaKindRow row;
        // A renamed folder keeps its slot visible: a first slot called "Covers" reads "Covers
        // (Artwork1)", while an unchanged one reads just "Artwork1". The label counts from 1 and
        // the id below from 0.
        row.label = folder == own ? own : fmt::format("{} ({})", folder, own);
        row.id = fmt::format("combo_aw{}", slot);
        row.current = static_cast<std::uint8_t>(cfg.artwork_kind[slot]);
        row.shown = named(artwork, row.current);
        // Codes 2 and 4 are not offered, yet row.shown still names them when a configuration
        // already holds one.
        for (std::uint8_t code : {0, 1, 3}) row.choices.emplace_back(code, artwork[code]);
        rows.push_back(std::move(row));
    }
    MediaKindRow wheel;
    wheel.label = folder_names[4] == "Wheel" ? std::string("Wheel") : folder_names[4] + " (Wheel)";
    wheel.id = "combo_wheel";
    wheel.current = static_cast<std::uint8_t>(cfg.wheel_kind);
    // The wheel has a single kind besides "none", so a nonzero code is shown as the logo.
    wheel.shown = wheel.current == 0 ? texts.kind_none : texts.kind_logo;
    wheel.choices = {{0, texts.kind_none}, {1, texts.kind_logo}};
    rows.push_back(std::move(wheel));
    MediaKindRow clip;
    clip.label = std::string(texts.video_row);
    clip.id = "combo_video";
    clip.current = static_cast<std::uint8_t>(cfg.video_kind);
    clip.shown = named(video, clip.current);
    for (std::uint8_t code : {0, 1, 2}) clip.choices.emplace_back(code, video[code]);
    rows.push_back(std::move(clip));
    return rows;
}

// Counterpart of scraper_media_rows: the row is an index into its result, and a row past 5 is
// ignored. The code is cast without a range check, so callers should pass one taken from that
// row's choices.
void set_scraper_media_kind(config::ScraperConfig& cfg, std::size_t row, std::uint8_t code) {
    if (row < 4) cfg.artwork_kind[row] = static_cast<config::ArtworkKind>(code);
    else if (row == 4) cfg.wheel_kind = static_cast<config::WheelKind>(code);
    else if (row == 5) cfg.video_kind = static_cast<config::VideoKind>(code);
}

// Runs its checks in order and returns early with the reason in the status text, so the running
// totals and the scrape handle change only once there is something to scrape.
void start_scrape(DesktopApp& app, const UiTexts& texts, const ScrapeStartServices& services) {
    std::string& status = app.scrape.scrape_status_text;
    // 1. The media folder.
    const fs::path media = config::exe_dir(app.config.media_path, services.exe_folder);
    std::error_code ec;
    if (!fs::is_directory(media, ec)) {
        // The earlier test can leave an error in ec for a folder that simply does not exist yet,
        // so it is cleared before the creation.
        ec.clear();
        fs::create_directories(media, ec);
        // A second error_code keeps the creation error in ec for the message. If creation reported
        // none but the path is still no folder, the fixed text is used.
        std::error_code again;
        if (ec || !fs::is_directory(media, again)) {
            const std::string why = ec ? ec.message() : std::string("not a folder");
            status = fill_placeholders(texts.scraper_media_folder_error, {{"err", why}});
            vlm::log::error(kScraperActionsTarget, fmt::format("[scraper] no se pudo crear carpeta media: {}", why));
            return;
        }
    }
    // 2. Free space.
    if (services.free_bytes) {
        // If the service is absent or cannot tell the free space, the check is skipped and the
        // scrape goes on.
        if (auto free = services.free_bytes(media)) {
            // Bytes are divided by 1024 * 1024 and rounded down before the comparison. Free space
            // equal to the minimum passes.
            const std::uint64_t free_mb = *free / 1'048'576;
            if (free_mb < app.config.scraper.min_free_mb) {
                status = fill_placeholders(texts.scraper_insufficient_disk,
                                           {{"free", std::to_string(free_mb)},
                                            {"min", std::to_string(app.config.scraper.min_free_mb)}});
                return;
            }
        }
    }
    // 3. The system and its platform ids.
    std::string system;
    // The loop does not stop at a match, so if several systems share the database path the last
    // one gives the name.
    if (app.scrape_target)
        for (const auto& s : app.systems)
            if (app::same_db_path(s.db_path.string(), *app.scrape_target)) system = s.name;
    // With no target, or none that matches, the name comes from the open database's file name
    // without its extension: "roms/SNES.db" gives "SNES".
    if (system.empty()) system = fs::path(app.current_db_path).stem().string();
    const PlatformIds ids = platform_ids_for(system, app.config.scraper);
    // 4. The ROM folder's files by normalised name.
    const fs::path rom_folder = services.rom_folder ? services.rom_folder(system) : fs::path();
    // Indexed once before the loop, so that matching the games to files does not read the folder
    // again per game.
    const config::FolderIndex index = config::index_folder_by_name(rom_folder.string());
    // 5, 6. The games: the active list, or the selected ones of it.
    const auto selection = std::exchange(app.scrape_selection, std::nullopt);
    // One shared copy of the four artwork folder names serves the whole batch instead of four
    // strings per target.
    auto folders = std::make_shared<std::array<std::string, 4>>();
    for (std::size_t i = 0; i < 4; ++i) (*folders)[i] = app.media_config.names[i];
    std::vector<scraper::ScrapeTarget> targets;
    for (const auto& row : app.game_list) {
        // No selection means the whole active list; a selection that is present but empty matches
        // nothing and ends in the "no games" message.
        if (selection && !selection->contains(row.id)) continue;
        scraper::ScrapeTarget t =
            app::scrape_target_for_row({row.id, row.name, row.rl_name, row.filename}, system, media, index);
        t.igdb_platform = ids.igdb;
        t.tgdb_platform = ids.tgdb;
        t.artwork_folders = folders;
        targets.push_back(std::move(t));
    }
    if (targets.empty()) {
        status = std::string(texts.scraper_no_games);
        return;
    }
    // 7, 8. The job, reporting in the user's language.
    status = fill_placeholders(texts.scraper_starting, {{"n", std::to_string(targets.size())}});
    // The job gets its own copy, so later edits in the settings window do not reach a scrape
    // already started. The texts are set on the copy and leave the app's configuration alone.
    config::ScraperConfig cfg = app.config.scraper;
    cfg.texts = config::scraper_texts_for_language(app.config.language);
    vlm::log::info(kScraperActionsTarget, fmt::format("[scraper] iniciando scrape de {} juegos en \"{}\"", targets.size(), system));
    // The total has to be read before the targets are moved into the job below.
    app.scrape.scrape_total = targets.size();
    app.scrape.scrape_done = 0;
    // An earlier job is told to stop before its handle is replaced; afterwards its flag could no
    // longer be reached from here.
    if (app.scrape.scrape_handle && app.scrape.scrape_handle->cancel) app.scrape.scrape_handle->cancel->store(true);
    app.scrape.scrape_handle = services.start_scraper
                                   ? services.start_scraper(std::move(targets), std::move(cfg))
                                   : scraper::start_scraper_thread(std::move(targets), std::move(cfg));
}

// Raises the job's flag and drops the handle without waiting for the job to end. The flag comes
// first because it is reached through the handle. The status text is set even when no job was
// there.
void cancel_scrape(DesktopApp& app, const UiTexts& texts) {
    if (app.scrape.scrape_handle) {
        if (app.scrape.scrape_handle->cancel) app.scrape.scrape_handle->cancel->store(true);
        app.scrape.scrape_handle.reset();
    }
    app.scrape.scrape_status_text = std::string(texts.scraping_cancelled);
    vlm::log::info(kScraperActionsTarget, "[scraper] cancelado por el usuario");
}

// Splits at the first colon followed by a space, so later ones stay in the detail: "Game 3/10:
// Zelda: Link" gives "Game 3/10" and "Zelda: Link". Without that separator the whole text is the
// first part and the second is empty.
std::pair<std::string, std::string> split_scrape_status(std::string_view status) {
    const auto at = status.find(": ");
    if (at == std::string_view::npos) return {std::string(status), {}};
    return {std::string(status.substr(0, at)), std::string(status.substr(at + 2))};
}

}  // namespace vlm_desktop::ui
