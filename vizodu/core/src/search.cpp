/*
 * Looks up games by name, either as a plain substring or with a few typing errors allowed.
 * GameDb::query_wheel_items chooses the way: the plain search lets the database match, sort and
 * limit through query_name_hits, while the fuzzy one reads the whole table, scores each name with
 * fuzzy_match_score and orders the matches with rank_fuzzy. The fuzzy query must go through
 * lower_full first, because fuzzy_match_score lowers only the name. An empty text or a zero limit
 * gives an empty result in both.
 */
#include "vizodu/core/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <numeric>

#include "vizodu/core/database.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vlm_core::search {

// Wildcards typed by the user are escaped to match literally: 50%_a becomes %50|%|_a%. The escape
// character has to agree with the ESCAPE clause in substring_sql.
std::string like_contains_pattern(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == kLikeEscape || c == '%' || c == '_') out += kLikeEscape;
        out += c;
    }
    out += '%';
    return out;
}

std::string lower_full(std::string_view text) { return vlm::text::unicode_lower(text); }

// The length is in bytes, not characters, so accented letters count double. Up to 7 bytes allow
// one edit, 8 to 11 two, and longer queries three.
std::uint32_t fuzzy_threshold(std::size_t query_bytes) {
    if (query_bytes < 8) return 1;
    if (query_bytes < 12) return 2;
    return 3;
}

// Keeps two rows of the edit table instead of all of it. Before each round, prev[j] is the cost of
// turning the first i-1 characters of a into the first j of b; pacman against pakman gives 1.
std::uint32_t edit_distance(std::u32string_view a, std::u32string_view b) {
    std::vector<std::uint32_t> prev(b.size() + 1), cur(b.size() + 1);
    std::iota(prev.begin(), prev.end(), 0u);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = static_cast<std::uint32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const std::uint32_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    // The last swap moved the finished row into prev. When a is empty, this is still the initial
    // row, which gives the length of b.
    return prev[b.size()];
}

// A name containing the query scores 0. Otherwise the score is the smallest edit distance between
// the query and any stretch of the name, or nothing if that exceeds the threshold.
std::optional<std::uint32_t> fuzzy_match_score(std::string_view query_lower, std::string_view name) {
    const std::string n = lower_full(name);
    if (n.find(query_lower) != std::string::npos) return 0u;

    const std::uint32_t t = fuzzy_threshold(query_lower.size());
    const std::u32string q = vlm::utf8::to_u32(query_lower);
    const std::u32string nc = vlm::utf8::to_u32(n);
    const size_t qn = q.size(), nn = nc.size();
    // A stretch whose length differs from the query by more than t needs more than t edits, so
    // only lengths from qn - t to qn + t are tried: 5 to 7 for a 6-letter query with t = 1. The
    // test keeps the unsigned subtraction from wrapping.
    size_t shortest = t >= qn ? 0 : qn - t;
    if (nn < shortest) return std::nullopt;
    if (shortest == 0) shortest = 1;
    const size_t longest = std::min(nn, qn + t);

    std::optional<std::uint32_t> best;
    for (size_t len = shortest; len <= longest && !(best && *best == 0); ++len) {
        for (size_t start = 0; start + len <= nn; ++start) {
            const std::uint32_t d = edit_distance(q, std::u32string_view(nc).substr(start, len));
            if (!best || d < *best) best = d;
            if (*best == 0) break;
        }
    }
    if (!best || *best > t) return std::nullopt;
    return best;
}

// Returns positions in entries, best first. Equal scores go by lowered name, and full ties keep
// their input order. The cut to limit comes after sorting, so the best ones survive.
std::vector<std::size_t> rank_fuzzy(const std::vector<Scored>& entries, std::size_t limit) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (entries[a].score != entries[b].score) return entries[a].score < entries[b].score;
        // std::string compares as unsigned bytes through char_traits<char>.
        return entries[a].name_lower < entries[b].name_lower;
    });
    if (order.size() > limit) order.resize(limit);
    return order;
}

}  // namespace vlm_core::search

namespace vlm_core::database {

namespace {

// A missing or empty filename falls back to the name. NULL, an empty text and '0' in clone_of all
// mean that the game is no clone, though the '0' itself is still returned as text.
constexpr std::string_view kSearchColumns =
    "SELECT id, name,\n"
    "COALESCE(NULLIF(filename,''), name),\n"
    "COALESCE(is_fav,0),\n"
    "CASE WHEN clone_of IS NOT NULL AND clone_of != '' AND clone_of != '0'\n"
    "THEN 1 ELSE 0 END,\n"
    "COALESCE(clone_of,''),\n"
    "COALESCE(rating,0),\n"
    "COALESCE(gemus,'')\n"
    "FROM games\n";

const std::string& substring_sql() {
    static const std::string sql =
        std::string(kSearchColumns) + "WHERE name LIKE ?1 ESCAPE '|' ORDER BY name COLLATE NOCASE LIMIT ?2";
    return sql;
}

// Reading in name order also decides the order of full ties, since rank_fuzzy sorts stably.
const std::string& full_list_sql() {
    static const std::string sql = std::string(kSearchColumns) + "ORDER BY name COLLATE NOCASE";
    return sql;
}

}  // namespace

vlm::Result<std::vector<WheelItem>> GameDb::query_name_hits(std::string_view text, std::size_t limit) const {
    std::vector<WheelItem> out;
    if (text.empty() || limit == 0) return out;
    auto stmt = conn_.prepare_cached(substring_sql());
    if (!stmt) return vlm::fail(stmt.error());
    // Without the cap, a huge limit would turn negative in the cast, and SQLite reads a negative
    // LIMIT as no limit.
    const auto capped = static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX));
    if (auto st = stmt->bind_text(1, search::like_contains_pattern(text)); !st) return vlm::fail(st.error());
    if (auto st = stmt->bind_int64(2, capped); !st) return vlm::fail(st.error());
    while (true) {
        auto row = stmt->step();
        if (!row) return vlm::fail(row.error());
        if (!*row) break;
        if (auto item = wheel_item_from_row(stmt->raw())) out.push_back(std::move(*item));
    }
    return out;
}

std::vector<WheelItem> GameDb::query_wheel_items(std::string_view text, bool fuzzy, std::size_t limit) const {
    std::vector<WheelItem> out;
    if (text.empty() || limit == 0) return out;

    if (!fuzzy) {
        auto hits = query_name_hits(text, limit);
        // A database error becomes an empty list here; callers that need to tell it from no match
        // use query_name_hits.
        if (hits) out = std::move(*hits);
        return out;
    }

    auto stmt = conn_.prepare_cached(full_list_sql());
    if (!stmt) return out;
    const std::string q = search::lower_full(text);
    std::vector<WheelItem> kept;
    std::vector<search::Scored> scores;
    while (true) {
        auto row = stmt->step();
        // An error ends the walk just like the last row does, and the matches found so far are
        // still ranked.
        if (!row || !*row) break;
        auto item = wheel_item_from_row(stmt->raw());
        if (!item) continue;
        if (auto score = search::fuzzy_match_score(q, item->name)) {
            // scores and kept grow together, so a position from rank_fuzzy is valid in both. Each
            // position occurs once, which allows the items to be moved out below.
            scores.push_back({*score, search::lower_full(item->name)});
            kept.push_back(std::move(*item));
        }
    }
    for (std::size_t i : search::rank_fuzzy(scores, limit)) out.push_back(std::move(kept[i]));
    return out;
}

}  // namespace vlm_core::database
