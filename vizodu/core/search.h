#pragma once
// The pure parts of the wheel's name search: the LIKE pattern that makes a
// typed text match only itself, the full Unicode lower-casing, and the
// fuzzy score with its ordering. GameDb::query_wheel_items runs them over
// a system's games.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_core::search {

// The escape character declared with every LIKE built from typed text.
inline constexpr char kLikeEscape = '|';

// "%<text>%" with |, % and _ escaped by '|', so that every character of the
// text matches only itself. Use with "LIKE ? ESCAPE '|'" and a bound
// parameter: local filters and the global search escape the same way.
std::string like_contains_pattern(std::string_view text);

// Full Unicode lower-case mapping (one character may become several).
std::string lower_full(std::string_view text);

// Edits allowed for a lower-cased query of this many UTF-8 bytes: 1 below
// 8 bytes, 2 up to 11, 3 from 12 on.
std::uint32_t fuzzy_threshold(std::size_t query_bytes);

// The score of a name for a lower-cased query: 0 when the lower-cased name
// contains the query, else the smallest edit distance between the query and
// a stretch of the name, when it is within the threshold; none otherwise.
std::optional<std::uint32_t> fuzzy_match_score(std::string_view query_lower, std::string_view name);

// Levenshtein distance between two code-point strings.
std::uint32_t edit_distance(std::u32string_view a, std::u32string_view b);

// Ranks scored entries: by score, then by lower-cased name in byte order;
// equal entries keep their order. Returns the indexes of the first
// `limit` entries.
struct Scored {
    std::uint32_t score;
    std::string name_lower;
};
std::vector<std::size_t> rank_fuzzy(const std::vector<Scored>& entries, std::size_t limit);

}  // namespace vlm_core::search
