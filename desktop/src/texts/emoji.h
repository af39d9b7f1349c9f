#pragma once
// The one table of emoji that the interface toolkit cannot draw (its glyphs
// are 16-bit, so nothing above U+FFFF) with the plain symbol drawn instead.
// Texts keep their emoji; the drawing layer passes them through
// with_emoji_stand_ins just before handing them to the toolkit.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vlm_desktop::ui {

struct EmojiStandIn {
    char32_t emoji;
    std::string_view stand_in;  // UTF-8; empty for a character dropped when drawn
};
std::span<const EmojiStandIn> emoji_table();

// The stand-in of one character; nothing when it is not in the table.
std::optional<std::string_view> emoji_stand_in(char32_t emoji);

// The text with every character of the table replaced by its stand-in;
// any other character above U+FFFF becomes U+25A1 (white square). Bytes
// that are not UTF-8 are kept.
std::string with_emoji_stand_ins(std::string_view text);

}  // namespace vlm_desktop::ui
