/*
 * Turns what the user configured or typed into the forms used for looking things up: the metadata
 * database's path, a platform name, a bare title, and a stored value of a game. Platform names go
 * through an ordered table of text rules, and title cleaning is left to the configuration module.
 * Where there is no answer the code falls back to a default path, the name as given, or no value.
 * It keeps no state between calls.
 */
#include "desktop/src/scraper/names.h"

#include <array>
#include <system_error>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/text.h"
#include "desktop/src/config/scrape_index.h"
#include "desktop/src/db/sqlite.h"
#include "platform/executable.h"

namespace vlm_desktop::scraper {

namespace fs = std::filesystem;

fs::path resolve_local_db_path(std::string_view configured, const std::optional<fs::path>& exe_folder) {
    if (!configured.empty()) {
        std::error_code ec;
        const fs::path path{std::string(configured)};
        // With an error code, an unreadable path or a folder answers false and the default is
        // used. The default itself is not checked, so the returned path may name no file.
        if (fs::is_regular_file(path, ec)) return path;
    }
    if (exe_folder) return *exe_folder / "tools" / "master_metadata.db";
    return fs::path("tools") / "master_metadata.db";
}

fs::path resolve_local_db_path(std::string_view configured) {
    std::optional<fs::path> folder;
    if (auto exe = vlm::platform::executable_path(); exe && exe->has_parent_path()) folder = exe->parent_path();
    return resolve_local_db_path(configured, folder);
}

namespace {

// A rule matches if one of contains occurs in the name, one of equals is the whole name, or each
// part of all_of occurs in it. The entries must be lower case, as the name is lowered before the
// comparison.
struct PlatformRule {
    std::vector<std::string_view> contains;
    std::vector<std::string_view> equals;
    std::vector<std::string_view> all_of;
    std::string_view result;
};

// Tried in order; the first rule that matches names the platform.
const PlatformRule platform_rules[] = {
    {{"visual pinball", "vpinball", "vpin", "future pinball", "fpinball", "pinball fx", "pinball arcade"},
     {"pinball"}, {}, "Pinball"},
    {{"ms-dos"}, {"dos"}, {}, "MS-DOS"},
    {{}, {"c64"}, {}, "Commodore 64"},
    {{"scummvm"}, {}, {}, "ScummVM"},
    {{"commodore 64"}, {}, {}, "Commodore 64"},
    {{"commodore amiga cd32", "amiga cd32"}, {}, {}, "Commodore Amiga CD32"},
    {{"commodore amiga"}, {"amiga"}, {}, "Commodore Amiga"},
    {{"commodore vic-20", "vic-20", "vic20"}, {}, {}, "Commodore VIC-20"},
    {{"zx spectrum"}, {}, {"sinclair", "spectrum"}, "Sinclair ZX Spectrum"},
    {{"zx-81", "zx81"}, {}, {"sinclair", "81"}, "Sinclair ZX-81"},
    {{"pc engine cd", "turbografx-cd", "turbo cd"}, {}, {}, "NEC TurboGrafx-CD"},
    {{"pc engine supergrafx", "supergrafx"}, {}, {}, "PC Engine SuperGrafx"},
    {{"pc engine", "turbografx-16", "turbografx"}, {"tg16", "pce"}, {}, "NEC TurboGrafx-16"},
    {{"sega cd 32x"}, {}, {}, "Sega CD 32X"},
    {{"mega-cd", "mega cd", "sega cd"}, {}, {}, "Sega CD"},
    {{"sega 32x", "mega 32x"}, {"32x"}, {}, "Sega 32X"},
    {{"sega sg-1000"}, {"sg-1000", "sg1000"}, {}, "Sega SG-1000"},
    {{"sega sc-3000", "sc-3000"}, {}, {}, "Sega SC-3000"},
    {{"neo geo pocket color"}, {}, {}, "SNK Neo Geo Pocket Color"},
    {{"neo geo pocket"}, {}, {}, "SNK Neo Geo Pocket"},
    {{"neo-geo cd", "neo geo cd"}, {}, {}, "SNK Neo Geo CD"},
    {{"neo-geo mvs", "neo geo mvs"}, {}, {}, "SNK Neo Geo MVS"},
    {{"neo-geo aes", "neo geo aes", "neo geo", "neogeo"}, {}, {}, "SNK Neo Geo AES"},
    {{"wonderswan color"}, {}, {}, "WonderSwan Color"},
    {{"wonderswan"}, {}, {}, "WonderSwan"},
    {{"fm towns"}, {}, {}, "Fujitsu FM Towns Marty"},
    {{"fm-7"}, {}, {}, "Fujitsu FM-7"},
    {{"sharp x68000"}, {"x68000"}, {}, "Sharp X68000"},
    {{"sharp x1"}, {}, {}, "Sharp X1"},
    {{"nec pc-8801", "pc-88"}, {}, {}, "NEC PC-8801"},
    {{"nec pc-9801", "pc-98"}, {}, {}, "NEC PC-9801"},
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Returns a view into the argument, whose text must outlive it.
std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view canonical_platform_name(std::string_view system) {
    // Kept in a named variable because the trimmed view points into it.
    const std::string lowered = vlm::text::ascii_lower(system);
    const std::string_view t = trim_spaces(lowered);
    auto has = [&](std::string_view part) { return t.find(part) != std::string_view::npos; };
    // Special names must stand before the general ones they contain: "sega cd 32x" also contains
    // "sega cd", and "neo geo pocket" contains "neo geo".
    for (const auto& rule : platform_rules) {
        bool match = false;
        for (auto c : rule.contains) match = match || has(c);
        for (auto e : rule.equals) match = match || t == e;
        // Without the check for an empty list, the loop would have nothing to disprove and the
        // rule would match every system.
        if (!match && !rule.all_of.empty()) {
            match = true;
            for (auto a : rule.all_of) match = match && has(a);
        }
        if (match) return rule.result;
    }
    // An unknown name comes back as it was given, spaces and case included, and still points into
    // the caller's text.
    return system;
}

std::string clean_title(std::string_view title) { return config::normalize_game_name(title); }

std::optional<std::string> load_lookup_name(const LookupContext& ctx, std::string_view table, std::string_view column) {
    if (ctx.overwrite || !ctx.connection) return std::nullopt;
    // The names go into the statement's text: only the game database's
    // own lookup tables are accepted.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> pairs{{
        {"years", "year_id"}, {"publishers", "publisher_id"}, {"developers", "developer_id"}, {"genres", "genre_id"}}};
    bool known = false;
    // Table and column must belong together: "years" with "genre_id" is refused, though both names
    // are known.
    for (const auto& [t, c] : pairs) known = known || (t == table && c == column);
    if (!known) return std::nullopt;

    // The left join keeps the game's row when it refers to nothing, so that case gives a NULL
    // name.
    auto stmt = ctx.connection->prepare(
        fmt::format("SELECT t.name FROM games g LEFT JOIN {} t ON g.{} = t.id WHERE g.id = ?1", table, column));
    if (!stmt || !stmt->bind(1, ctx.game_id)) return std::nullopt;
    auto row = stmt->step();
    // The type is read before the text, because SQLite converts a number to text on reading and
    // would hide that the stored value was none.
    if (!row || !*row || sqlite3_column_type(stmt->raw(), 0) != SQLITE_TEXT) return std::nullopt;
    auto text = stmt->text(0);
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace vlm_desktop::scraper
