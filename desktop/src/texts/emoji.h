#pragma once
// The one table of emoji that the interface toolkit cannot draw (its glyphs
// are 16-bit, so nothing above U+FFFF) with the plain symbol drawn instead.
// Texts keep their emoji and their logical order; the drawing layer passes
// them through with_emoji_stand_ins just before handing them to the
// toolkit.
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

// The text as the toolkit draws it, which neither shapes nor reorders:
// in the order it is seen (right-to-left runs reversed, Arabic in its
// joined presentation forms, see vlm::bidi::visual), with every character
// of the table replaced by its stand-in; any other character above U+FFFF
// becomes U+25A1 (white square). Bytes that are not UTF-8 are kept, unless
// the text holds right-to-left letters (then they become U+FFFD).
// with Devanagari and the other Indic scripts, and Thai, shaped by the
// drawing layer's shaper where one is installed (see DrawnTextShaper).
std::string with_emoji_stand_ins(std::string_view text);

// True when the text holds letters of a script whose letters change shape
// and place beside their neighbours (Devanagari and the other Indic
// scripts, Thai, Lao), which the toolkit draws letter by letter.
bool needs_shaping(std::string_view utf8);

// The drawing layer's shaper for those scripts: it turns a text in drawing
// order into the characters of its font atlas that draw it shaped. Texts
// without such letters never reach it.
class DrawnTextShaper {
public:
    virtual ~DrawnTextShaper() = default;
    // The text as the atlas draws it shaped; nothing to draw it as it is.
    virtual std::optional<std::string> shaped(std::string_view drawn) = 0;
};
// Installs the shaper with_emoji_stand_ins asks (nullptr: none). The
// shaper outlives its use; installed and used on the interface thread.
void set_drawn_text_shaper(DrawnTextShaper* shaper);

}  // namespace vlm_desktop::ui
