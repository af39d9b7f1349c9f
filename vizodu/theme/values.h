#pragma once
// Readers of Theme.xml attribute values: strict decimal numbers, pairs,
// number lists, unsigned integers, flags, aspect codes and colours. None
// of them fails; an unreadable value is "nothing" or a documented default.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vlm_theme {

// A decimal 32-bit float: optional sign, digits with an optional point and
// fraction (not both sides empty), optional exponent, or inf / infinity /
// nan in any case, optionally signed. No white space is accepted.
std::optional<float> parse_number(std::string_view s);

// Two numbers written "a,b" (spaces removed first; a lone "a" is (a, a);
// a third piece is ignored). Nothing when either number does not read.
std::optional<std::pair<float, float>> parse_pair(std::string_view s);

// Exactly N numbers among the comma-separated pieces that read.
template <size_t N>
std::optional<std::array<float, N>> parse_number_list(std::string_view s);

// A decimal u32 with an optional '+' (the value already trimmed).
std::optional<uint32_t> parse_unsigned(std::string_view s);

// true for "1", "yes", "true" (after trimming and ASCII lower-casing).
bool parse_theme_flag(std::string_view s);
// 1 none, 2 horizontal, 3 vertical, 4 both, 0 not recognised.
uint8_t parse_force_aspect(std::string_view s);
// 0xAARRGGBB from "0x…" hexadecimal or a decimal number.
uint32_t parse_theme_colour(std::string_view s);
// Recognised on/off words, else the default.
bool parse_flag_or_default(std::string_view s, bool fallback);

}  // namespace vlm_theme
