#pragma once
// What the desktop hands the toolkit's font atlas: the font files it tries
// and the glyph ranges that cover every interface text.
#include <bitset>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vlm_desktop::ui {

// The interface font files, in the order tried; the first one that can be
// read is used.
std::span<const std::string_view> ui_font_candidates();

// The fallback font files, in the order tried: a glyph the interface font
// lacks (Chinese, Japanese, Korean, Thai, Devanagari) is taken from the
// first readable one that has it, once a name needs one.
std::span<const std::string_view> ui_fallback_font_candidates();

// The symbols that windows and menus draw beside the texts rather than in
// them (menu icons, tab signs, small buttons); the glyph ranges hold them.
std::string_view ui_symbols_outside_texts();

// Glyph ranges for the toolkit (pairs of first and last character, ended by
// 0): Latin-1, Latin Extended-A, general punctuation, every character of
// every interface text in every language and the emoji stand-ins. The
// vector lives as long as the program, as the atlas requires.
const std::vector<std::uint16_t>& ui_glyph_ranges();

// The characters the font atlas is to hold: those of ui_glyph_ranges, and
// every character of the names noted since (game, system and profile
// names, what is typed). Names bring only the scripts they use, so the atlas
// stays as small as the collection allows. A character above U+FFFF is
// held as its emoji stand-in (white square when it has none), as it is
// drawn; control characters are not held. A right-to-left name brings
// the joined forms it is drawn with (see vlm::bidi::visual).
class AtlasGlyphs {
public:
    AtlasGlyphs();

    // Notes the characters of `text`; true when one of them was not held.
    bool note(std::string_view text);
    bool note(char32_t c);
    // Characters noted since the last ranges() call.
    bool grown() const { return grown_; }
    // The characters added to the interface texts' ones, in the order noted.
    std::span<const char32_t> added() const { return added_; }
    // Glyph ranges of every character held (pairs of first and last, ended
    // by 0), for the next build of the atlas; grown() is false after.
    std::vector<std::uint16_t> ranges();

private:
    bool add(char32_t c);
    bool note_characters(std::string_view text);

    std::bitset<0x10000> held_;
    std::vector<char32_t> added_;
    bool grown_ = false;
};

}  // namespace vlm_desktop::ui
