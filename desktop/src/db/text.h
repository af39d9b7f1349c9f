#pragma once
// Text rules of the database layer: Unicode trimming, full lower-casing,
// splitting into characters, and the strict number readers used when
// typed text is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::db {

// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// The trimmed text, or nothing when it is empty.
std::optional<std::string> optional_text(std::string_view text);
// Full Unicode lower-case mapping (locale independent).
std::string to_lower(std::string_view text);
// The Unicode scalar values of a UTF-8 text; invalid bytes become U+FFFD.
std::vector<char32_t> to_chars(std::string_view text);

// Trimmed text as a signed decimal number: at most one leading sign, at
// least one digit, nothing else, within the type's range.
std::optional<std::int32_t> parse_i32(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);

// Players text: one number, or two joined by "-". `to` falls back to
// `from` when the second part is missing or does not read.
struct PlayersRange {
    std::optional<std::int32_t> from;
    std::optional<std::int32_t> to;
};
PlayersRange parse_players(std::string_view text);

// Escapes a text for LIKE ... ESCAPE '|' (bar, percent, underscore).
std::string escape_like(std::string_view text);

}  // namespace vlm_desktop::db
