// The game list with its filters and the name search.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <unordered_map>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.h"
#include "desktop/src/db/approximate_match.h"
#include "desktop/src/db/game_list_rows.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/src/queries.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace {

constexpr std::string_view kGameListLogTarget = "vlm_desktop::db";

// A flag column: NULL and anything that is not a number count as 0, so a
// game whose flag was stored as NULL still appears.
bool flag(const Statement& stmt, int col) { return sqlite3_column_int64(stmt.raw(), col) != 0; }

std::optional<std::string> non_empty(std::optional<std::string> v) {
    if (v && v->empty()) return std::nullopt;
    return v;
}

// Reads one list row; nothing when a column does not hold its type.
std::optional<GameListRow> read_list_row(const Statement& stmt) {
    GameListRow row;
    auto id = stmt.i64(0);
    auto name = stmt.text(1);
    auto year = stmt.opt_text(2);
    auto publisher = stmt.opt_text(3);
    auto genre = stmt.opt_text(4);
    auto clone_of = stmt.opt_text(9);
    auto filename = stmt.opt_text(10);
    auto rl_name = stmt.opt_text(11);
    if (!id || !name || !year || !publisher || !genre || !clone_of || !filename || !rl_name) return std::nullopt;
    row.id = *id;
    row.name = std::move(*name);
    row.year = std::move(*year);
    row.publisher = std::move(*publisher);
    row.genre = std::move(*genre);
    row.is_fav = flag(stmt, 5);
    row.is_classic = flag(stmt, 6);
    row.has_file = flag(stmt, 7);
    row.has_extras = sqlite3_column_int64(stmt.raw(), 8) > 0;
    row.clone_of = std::move(*clone_of);
    row.filename = non_empty(std::move(*filename));
    row.rl_name = non_empty(std::move(*rl_name));
    return row;
}

// Reads rows to the end, stopping at the first failing step (stepping on
// after an error would start the query over).
vlm::Result<std::vector<GameListRow>> read_list_rows(Statement& stmt) {
    std::vector<GameListRow> rows;
    for (;;) {
        auto more = stmt.step();
        if (!more) return vlm::fail(more.error());
        if (!*more) break;
        if (auto row = read_list_row(stmt)) rows.push_back(std::move(*row));
    }
    return rows;
}

struct TextLink {
    std::string_view key;
    std::string_view column;
    int join;  // slot of the extra join, or -1
    // The same condition on the games' own columns, "{}" the parameter's
    // number: a lookup's ids are unique, so the join names one row or none.
    std::string_view own;
};

constexpr std::array<std::string_view, 9> kJoinSlots = {
    sql::kJoinDevelopers, sql::kJoinProgrammers, sql::kJoinMusicians,  sql::kJoinArtists, sql::kJoinLanguages,
    sql::kJoinRarities,   sql::kJoinDifficulty,  sql::kJoinLicenses,   sql::kJoinCrackers,
};

constexpr TextLink kTextLinks[] = {
    {"genre", "ge.name", -1, "g.genre_id IN (SELECT id FROM genres WHERE name = ?{})"},
    {"year", "y.name", -1, "g.year_id IN (SELECT id FROM years WHERE name = ?{})"},
    {"publisher", "p.name", -1, "g.publisher_id IN (SELECT id FROM publishers WHERE name = ?{})"},
    {"developer", "de.name", 0, "g.developer_id IN (SELECT id FROM developers WHERE name = ?{})"},
    {"programmer", "pr.name", 1, "g.programmer_id IN (SELECT id FROM programmers WHERE name = ?{})"},
    {"musician", "mu.name", 2, "g.musician_id IN (SELECT id FROM musicians WHERE name = ?{})"},
    {"musician_grp", "mu.grp", 2, "g.musician_id IN (SELECT id FROM musicians WHERE grp = ?{})"},
    {"artist", "ar.name", 3, "g.artist_id IN (SELECT id FROM artists WHERE name = ?{})"},
    {"language", "la.name", 4, "g.language_id IN (SELECT id FROM languages WHERE name = ?{})"},
    {"rarity", "ra.name", 5, "g.rarity_id IN (SELECT id FROM rarities WHERE name = ?{})"},
    {"difficulty", "di.name", 6, "g.difficulty_id IN (SELECT id FROM difficulty WHERE name = ?{})"},
    {"license", "li.name", 7, "g.license_id IN (SELECT id FROM licenses WHERE name = ?{})"},
    {"cracker", "cr.name", 8, "g.cracker_id IN (SELECT id FROM crackers WHERE name = ?{})"},
    {"weblink", "g.weblink_name", -1, "g.weblink_name = ?{}"},
};

struct NumericLink {
    std::string_view key;
    std::string_view column;
};

constexpr NumericLink kNumericLinks[] = {
    {"control", "g.control"},          {"pal_ntsc", "g.v_pal_ntsc"},       {"playable", "g.v_playable"},
    {"original", "g.v_original"},      {"load_screen", "g.v_loading_screen"}, {"title_screen", "g.v_title_screen"},
    {"docs", "g.v_docs"},              {"hss", "g.v_hss"},                 {"tde", "g.v_tde"},
    {"trainers", "g.v_trainers"},      {"duration", "g.v_length"},
};

// The leading decimal digits of a text as a number (no trimming).
std::optional<std::int64_t> leading_number(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + n, v);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// The conditions of a link filter on numbers, which are the games' own
// columns; a value that is no number is logged and filters nothing.
void numeric_link_conditions(const GameListFilter& f, std::vector<std::string>& conditions) {
    if (!f.link_field || !f.link_value) return;
    const std::string& key = *f.link_field;
    for (const auto& link : kNumericLinks) {
        if (link.key != key) continue;
        if (auto n = parse_i64(*f.link_value)) {
            conditions.push_back(fmt::format("{} = {}", link.column, *n));
        } else {
            vlm::log::warn(kGameListLogTarget,
                           fmt::format("link_filter: valor no numérico para campo '{}': {}", key, *f.link_value));
        }
    }
    if (key == "players") {
        if (auto n = leading_number(*f.link_value)) conditions.push_back(fmt::format("g.players_from = {}", *n));
    }
}

// The WHERE conditions of a filter over the games' own columns, with
// their parameters: a link to a lookup table becomes the ids of its rows
// with that name, so that no join is needed.
struct OwnConditions {
    std::string where;
    std::vector<std::string> params;
    bool beside_search = false;  // a condition other than the name search
};
OwnConditions own_conditions(const GameListFilter& f) {
    OwnConditions out;
    std::vector<std::string> conditions;
    if (!f.search.empty()) {
        out.params.push_back("%" + escape_like(f.search) + "%");
        conditions.push_back("g.name LIKE ?1 ESCAPE '|'");
    }
    if (f.genre_id) conditions.push_back(fmt::format("g.genre_id = {}", *f.genre_id));
    if (f.favorites_only) conditions.push_back("g.is_fav = 1");
    if (f.link_field && f.link_value) {
        for (const auto& link : kTextLinks) {
            if (link.key != *f.link_field) continue;
            out.params.push_back(*f.link_value);
            conditions.push_back(fmt::format(fmt::runtime(link.own), out.params.size()));
        }
        numeric_link_conditions(f, conditions);
    }
    out.beside_search = conditions.size() > (f.search.empty() ? 0u : 1u);
    for (std::size_t i = 0; i < conditions.size(); ++i) out.where += (i ? " AND " : " WHERE ") + conditions[i];
    return out;
}

vlm::Result<Statement> prepare_with(SystemDb& db, std::string_view head, const OwnConditions& c, std::string_view tail) {
    std::string query(head);
    query += c.where;
    query += tail;
    auto stmt = db.conn().prepare(query);
    if (!stmt) return vlm::fail(stmt.error());
    for (std::size_t i = 0; i < c.params.size(); ++i)
        if (auto st = stmt->bind(static_cast<int>(i + 1), c.params[i]); !st) return vlm::fail(st.error());
    return stmt;
}

// A lookup table's names by id; a name that is no text (a blob) is kept
// as unreadable, and drops the games that use it, as the joined read does.
// `slot` is the name's place among the compact rows' texts once one row
// has it.
struct LookupName {
    std::optional<std::string> name;
    bool readable = true;
    GameListRows::TextRef slot = GameListRows::kNoText;
    bool slotted = false;
};
using Lookup = std::unordered_map<std::int64_t, LookupName>;

vlm::Result<Lookup> read_lookup(SystemDb& db, std::string_view sql) {
    auto stmt = db.conn().prepare(sql);
    if (!stmt) return vlm::fail(stmt.error());
    Lookup out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return vlm::fail(more.error());
        if (!*more) break;
        if (sqlite3_column_type(stmt->raw(), 0) != SQLITE_INTEGER) continue;
        auto name = stmt->opt_text(1);
        out[sqlite3_column_int64(stmt->raw(), 0)] = name ? LookupName{std::move(*name), true} : LookupName{{}, false};
    }
    return out;
}

// The joined name of an id column: none when the column is no integer
// or names no row.
LookupName* joined(const Statement& stmt, int col, Lookup& lookup) {
    static LookupName none;
    if (sqlite3_column_type(stmt.raw(), col) != SQLITE_INTEGER) return &none;
    auto at = lookup.find(sqlite3_column_int64(stmt.raw(), col));
    return at == lookup.end() ? &none : &at->second;
}

// The text of a column read in place, as opt_text reads it: none for
// NULL, numbers in their decimal form; false for a blob.
bool column_text(const Statement& stmt, int col, std::optional<std::string_view>& out) {
    switch (sqlite3_column_type(stmt.raw(), col)) {
        case SQLITE_NULL: out.reset(); return true;
        case SQLITE_BLOB: return false;
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt.raw(), col));
            out = std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt.raw(), col)));
            return true;
        }
    }
}

// A looked-up name's place among the rows' texts, added with its first row.
GameListRows::TextRef slot_of(GameListRows& rows, LookupName& name) {
    if (!name.name) return GameListRows::kNoText;
    if (!name.slotted) {
        name.slot = rows.add_text(std::string_view(*name.name));
        name.slotted = true;
    }
    return name.slot;
}

// The list's name order (see compare_list_names).
int compare_names(std::string_view a, std::int64_t a_id, std::string_view b, std::int64_t b_id) {
    // As SQLite's NOCASE: the shorter length's bytes compared with ASCII
    // letters lower-cased (a NUL byte in the first name ends that part),
    // then the lengths.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int{c}; };
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    int r = 0;
    while (n-- > 0 && *x != 0 && lower(*x) == lower(*y)) {
        ++x;
        ++y;
    }
    if (n >= 0) r = lower(*x) - lower(*y);
    if (r == 0 && a.size() != b.size()) r = a.size() < b.size() ? -1 : 1;
    if (r != 0) return r;
    return a_id < b_id ? -1 : a_id > b_id ? 1 : 0;
}

// Where each id's row is: a table by id when the ids lie close together
// (as a table's own ids do), else the ids sorted.
class RowPlaces {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    explicit RowPlaces(const GameListRows& rows) {
        if (rows.empty()) return;
        std::int64_t lo = rows.id(0), hi = rows.id(0);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            lo = std::min(lo, rows.id(i));
            hi = std::max(hi, rows.id(i));
        }
        // The span fits when it is at most a few times the rows (the
        // subtraction done unsigned, as the ids may lie far apart).
        const auto span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        if (span < 4 * static_cast<std::uint64_t>(rows.size()) + 1024) {
            low_ = lo;
            table_.assign(span + 1, kNone);
            for (std::size_t i = 0; i < rows.size(); ++i)
                table_[static_cast<std::uint64_t>(rows.id(i)) - static_cast<std::uint64_t>(lo)] =
                    static_cast<std::uint32_t>(i);
            dense_ = true;
            return;
        }
        sorted_.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) sorted_.push_back({rows.id(i), static_cast<std::uint32_t>(i)});
        std::sort(sorted_.begin(), sorted_.end());
    }
    std::uint32_t find(std::int64_t id) const {
        if (dense_) {
            if (id < low_) return kNone;
            const std::uint64_t at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
            return at < table_.size() ? table_[at] : kNone;
        }
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair<std::int64_t, std::uint32_t>{id, 0});
        return it != sorted_.end() && it->first == id ? it->second : kNone;
    }

private:
    bool dense_ = false;
    std::int64_t low_ = 0;
    std::vector<std::uint32_t> table_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> sorted_;
};

// The list read in pieces (see queries.h). Its rows and order are those of
// the joined query: the name order comes from the same ORDER BY, and the
// year order puts that order's rows by year, games without one last.
vlm::Result<GameListRows> pieces_path(SystemDb& db, const GameListFilter& f, const OwnConditions& c) {
    Connection& conn = db.conn();
    // One snapshot for all the reads.
    const bool own_transaction = !conn.in_transaction();
    if (own_transaction) {
        if (auto st = conn.exec("BEGIN"); !st) return vlm::fail(st.error());
    }
    struct EndRead {
        Connection& conn;
        bool active;
        ~EndRead() {
            if (active) (void)conn.exec("COMMIT");
        }
    } end_read{conn, own_transaction};

    auto years = read_lookup(db, sql::kListYears);
    if (!years) return vlm::fail(years.error());
    auto publishers = read_lookup(db, sql::kListPublishers);
    if (!publishers) return vlm::fail(publishers.error());
    auto genres = read_lookup(db, sql::kListGenreNames);
    if (!genres) return vlm::fail(genres.error());
    std::unordered_map<std::int64_t, bool> with_extras;
    {
        auto stmt = conn.prepare(sql::kGamesWithExtras);
        if (!stmt) return vlm::fail(stmt.error());
        for (;;) {
            auto more = stmt->step();
            if (!more) return vlm::fail(more.error());
            if (!*more) break;
            if (sqlite3_column_type(stmt->raw(), 0) == SQLITE_INTEGER) with_extras[sqlite3_column_int64(stmt->raw(), 0)] = true;
        }
    }

    // The games' rows in table order, each with its year.
    GameListRows rows;
    std::vector<const LookupName*> row_years;
    {
        auto stmt = prepare_with(db, sql::kListOwnColumns, c, "");
        if (!stmt) return vlm::fail(stmt.error());
        std::optional<std::string_view> name, filename, clone_of, rl_name;
        for (;;) {
            auto more = stmt->step();
            if (!more) return vlm::fail(more.error());
            if (!*more) break;
            if (sqlite3_column_type(stmt->raw(), 0) != SQLITE_INTEGER) continue;
            LookupName* year = joined(*stmt, 2, *years);
            LookupName* publisher = joined(*stmt, 3, *publishers);
            LookupName* genre = joined(*stmt, 4, *genres);
            if (!column_text(*stmt, 1, name) || !name || !year->readable || !publisher->readable ||
                !genre->readable || !column_text(*stmt, 7, filename) || !column_text(*stmt, 8, clone_of) ||
                !column_text(*stmt, 9, rl_name))
                continue;
            GameListRows::Fields row;
            row.id = sqlite3_column_int64(stmt->raw(), 0);
            row.name = rows.add_text(*name);
            row.year = slot_of(rows, *year);
            row.publisher = slot_of(rows, *publisher);
            row.genre = slot_of(rows, *genre);
            row.is_fav = flag(*stmt, 5);
            row.is_classic = flag(*stmt, 6);
            row.has_file = filename && !filename->empty();
            row.has_extras = !with_extras.empty() && with_extras.contains(row.id);
            row.clone_of = rows.add_text(clone_of);
            row.filename = filename && !filename->empty() ? rows.add_text(*filename) : GameListRows::kNoText;
            row.rl_name = rl_name && !rl_name->empty() ? rows.add_text(*rl_name) : GameListRows::kNoText;
            rows.push_back(row);
            row_years.push_back(year);
        }
    }
    if (rows.full()) return vlm::fail("la lista de juegos no cabe en memoria: sus textos pasan de 4 GiB");

    // The name order: of a few rows picked by a filter beside the name
    // search, sorted here (the database would look each row up again to
    // sort them); of the others, from the name index alone.
    std::vector<std::uint32_t> order;
    order.reserve(rows.size());
    if (c.beside_search) {
        for (std::size_t i = 0; i < rows.size(); ++i) order.push_back(static_cast<std::uint32_t>(i));
        std::sort(order.begin(), order.end(), [&rows](std::uint32_t a, std::uint32_t b) {
            return compare_names(rows.name(a), rows.id(a), rows.name(b), rows.id(b)) < 0;
        });
    } else {
        const RowPlaces places(rows);
        auto stmt = prepare_with(db, sql::kListNameOrder, c, sql::kOrderByName);
        if (!stmt) return vlm::fail(stmt.error());
        for (;;) {
            auto more = stmt->step();
            if (!more) return vlm::fail(more.error());
            if (!*more) break;
            const std::uint32_t at = places.find(sqlite3_column_int64(stmt->raw(), 0));
            if (at != RowPlaces::kNone) order.push_back(at);
        }
    }
    if (order.size() != rows.size()) return vlm::fail("la lista de juegos cambió durante la lectura");
    if (f.sort_by_year) {
        // By year text (the bytes, as the database compares them), games
        // without a year last; equal years keep the name order.
        std::vector<const std::string*> names;
        for (const auto& [id, year] : *years)
            if (year.name) names.push_back(&*year.name);
        std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        names.erase(std::unique(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a == *b; }),
                    names.end());
        auto rank_of = [&](const LookupName* year) -> std::size_t {
            if (!year->name) return names.size();
            return static_cast<std::size_t>(
                std::lower_bound(names.begin(), names.end(), &*year->name,
                                 [](const std::string* a, const std::string* b) { return *a < *b; }) -
                names.begin());
        };
        std::unordered_map<const LookupName*, std::size_t> ranks;
        std::vector<std::size_t> row_rank(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto [at, added] = ranks.try_emplace(row_years[i], 0);
            if (added) at->second = rank_of(row_years[i]);
            row_rank[i] = at->second;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return row_rank[a] < row_rank[b]; });
    }
    rows.reorder(order);
    rows.finish();
    return rows;
}

vlm::Result<std::vector<GameListRow>> filter_path(SystemDb& db, const GameListFilter& f, std::size_t limit = 0) {
    std::vector<std::string> conditions;
    std::vector<std::string> params;  // bound in order as ?1, ?2, ...
    std::array<bool, 9> joins{};

    if (!f.search.empty()) {
        params.push_back("%" + escape_like(f.search) + "%");
        conditions.push_back(fmt::format("g.name LIKE ?{} ESCAPE '|'", params.size()));
    }
    if (f.genre_id) conditions.push_back(fmt::format("g.genre_id = {}", *f.genre_id));
    if (f.favorites_only) conditions.push_back("g.is_fav = 1");

    if (f.link_field) {
        const std::string& key = *f.link_field;
        for (const auto& link : kTextLinks) {
            if (link.key != key) continue;
            if (link.join >= 0) joins[static_cast<std::size_t>(link.join)] = true;
            if (f.link_value) {
                params.push_back(*f.link_value);
                conditions.push_back(fmt::format("{} = ?{}", link.column, params.size()));
            }
        }
        numeric_link_conditions(f, conditions);
    }

    std::string query(sql::kListSelect);
    for (std::size_t i = 0; i < joins.size(); ++i) {
        if (!joins[i]) continue;
        query += ' ';
        query += kJoinSlots[i];
    }
    if (!conditions.empty()) {
        query += " WHERE ";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (i) query += " AND ";
            query += conditions[i];
        }
    }
    query += f.sort_by_year ? sql::kOrderByYear : sql::kOrderByName;
    if (limit > 0) query += fmt::format(" LIMIT {}", limit);

    auto stmt = db.conn().prepare(query);
    if (!stmt) return vlm::fail(stmt.error());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (auto st = stmt->bind(static_cast<int>(i + 1), params[i]); !st) return vlm::fail(st.error());
    }
    return read_list_rows(*stmt);
}

std::vector<GameListRow> relevance_path(SystemDb& db, const GameListFilter& f) {
    auto ranked = get_game_brief_list(db, f.search, true, kRelevanceHits);
    if (ranked.empty()) return {};
    std::string ids = "[";
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        if (i) ids += ',';
        ids += std::to_string(ranked[i].id);
    }
    ids += ']';

    std::string query(sql::kListSelect);
    query += sql::kRelevanceWhere;
    query += f.sort_by_year ? sql::kOrderByYear : sql::kOrderById;
    auto stmt = db.conn().prepare(query);
    if (!stmt || !stmt->bind(1, ids)) return {};
    auto rows = read_list_rows(*stmt);
    if (!rows) return {};

    if (!f.sort_by_year && rows->size() > 1) {
        std::unordered_map<std::int64_t, std::size_t> rank;
        for (std::size_t i = 0; i < ranked.size(); ++i) rank.emplace(ranked[i].id, i);
        auto pos = [&](std::int64_t id) {
            auto it = rank.find(id);
            return it == rank.end() ? ranked.size() : it->second;
        };
        std::stable_sort(rows->begin(), rows->end(),
                         [&](const GameListRow& a, const GameListRow& b) { return pos(a.id) < pos(b.id); });
    }
    return std::move(*rows);
}

// ---------------------------------------------------------------- search

std::optional<GameBrief> read_brief(const Statement& stmt) {
    auto id = stmt.i64(0);
    auto name = stmt.text(1);
    if (!id || !name) return std::nullopt;
    return GameBrief{*id, std::move(*name), flag(stmt, 2), flag(stmt, 3)};
}

std::vector<GameBrief> approximate_search(SystemDb& db, std::string_view search, std::size_t limit) {
    // In table order, which reads each row once: the name order is only
    // needed among the names found.
    auto stmt = db.conn().prepare(sql::kBriefColumns);
    if (!stmt) return {};
    const ApproximateMatcher matcher(to_lower(search));

    struct Candidate {
        GameBrief brief;
        std::string lowered;
        std::uint32_t score;
    };
    std::vector<Candidate> accepted;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};
        if (!*more) break;
        auto brief = read_brief(*stmt);
        if (!brief) continue;
        std::string lname = to_lower(brief->name);
        if (auto score = matcher.score(lname)) accepted.push_back({std::move(*brief), std::move(lname), *score});
    }
    // Best first, then by lower-cased name, equal ones in list order (as
    // rank_approximate orders the names held in memory).
    const std::size_t kept = std::min(limit, accepted.size());
    std::partial_sort(accepted.begin(), accepted.begin() + static_cast<std::ptrdiff_t>(kept), accepted.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.score != b.score) return a.score < b.score;
                          if (a.lowered != b.lowered) return a.lowered < b.lowered;
                          return compare_names(a.brief.name, a.brief.id, b.brief.name, b.brief.id) < 0;
                      });
    std::vector<GameBrief> out;
    out.reserve(kept);
    for (std::size_t k = 0; k < kept; ++k) out.push_back(std::move(accepted[k].brief));
    return out;
}

}  // namespace

std::uint64_t count_name_matches(SystemDb& db, std::string_view search) {
    if (search.empty()) return 0;
    auto stmt = db.conn().prepare(sql::kBriefLikeCount);
    if (!stmt || !stmt->bind(1, "%" + escape_like(search) + "%")) return 0;
    auto row = stmt->step();
    if (!row || !*row) return 0;
    auto n = stmt->i64(0);
    return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

std::vector<GameBrief> get_game_brief_list(SystemDb& db, std::string_view search, bool approximate,
                                           std::size_t limit) {
    if (search.empty()) return {};
    if (approximate) return approximate_search(db, search, limit);

    std::string query(sql::kBriefColumns);
    query += sql::kBriefLikeTail;
    auto stmt = db.conn().prepare(query);
    if (!stmt) return {};
    const auto capped = static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX));
    if (!stmt->bind(1, "%" + escape_like(search) + "%") || !stmt->bind(2, capped)) return {};
    std::vector<GameBrief> out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return {};
        if (!*more) break;
        if (auto brief = read_brief(*stmt)) out.push_back(std::move(*brief));
    }
    return out;
}

vlm::Result<std::vector<GameListRow>> get_game_list(SystemDb& db, const GameListFilter& filter) {
    if (filter.relevance_search && !filter.search.empty()) return relevance_path(db, filter);
    auto rows = pieces_path(db, filter, own_conditions(filter));
    if (!rows) return vlm::fail(rows.error());
    return rows->to_vector();
}

vlm::Result<GameListRows> get_game_list_rows(SystemDb& db, const GameListFilter& filter) {
    if (!(filter.relevance_search && !filter.search.empty())) return pieces_path(db, filter, own_conditions(filter));
    GameListRows out(relevance_path(db, filter));
    if (out.full()) return vlm::fail("la lista de juegos no cabe en memoria: sus textos pasan de 4 GiB");
    return out;
}

vlm::Result<std::vector<GameListRow>> get_game_list_head(SystemDb& db, const GameListFilter& filter, std::size_t count) {
    GameListFilter f = filter;
    f.search.clear();
    f.relevance_search = false;
    f.sort_by_year = false;
    return count == 0 ? vlm::Result<std::vector<GameListRow>>{} : filter_path(db, f, count);
}

vlm::Result<std::optional<GameListRow>> get_game_list_row(SystemDb& db, std::int64_t id) {
    auto stmt = db.conn().prepare(std::string(sql::kListSelect) + " WHERE g.id = ?1");
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = stmt->bind(1, id); !st) return vlm::fail(st.error());
    auto rows = read_list_rows(*stmt);
    if (!rows) return vlm::fail(rows.error());
    if (rows->empty()) return std::optional<GameListRow>();
    return std::optional<GameListRow>(std::move(rows->front()));
}

int compare_list_names(const GameListRow& a, const GameListRow& b) { return compare_names(a.name, a.id, b.name, b.id); }

vlm::Result<bool> game_passes_filter(SystemDb& db, const GameListFilter& filter, std::int64_t id) {
    GameListFilter f = filter;
    f.relevance_search = false;
    f.sort_by_year = false;
    const OwnConditions c = own_conditions(f);
    const std::string tail = fmt::format("{}g.id = ?{}", c.where.empty() ? " WHERE " : " AND ", c.params.size() + 1);
    auto stmt = prepare_with(db, "SELECT 1 FROM games g", c, tail);
    if (!stmt) return vlm::fail(stmt.error());
    if (auto st = stmt->bind(static_cast<int>(c.params.size() + 1), id); !st) return vlm::fail(st.error());
    auto row = stmt->step();
    if (!row) return vlm::fail(row.error());
    return *row;
}


vlm::Result<std::vector<GameListRow>> get_game_list_by_query(SystemDb& db, const GameListFilter& filter) {
    if (filter.relevance_search && !filter.search.empty()) return relevance_path(db, filter);
    return filter_path(db, filter);
}

}  // namespace vlm_desktop::db
