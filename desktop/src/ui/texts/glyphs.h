#pragma once
// What the desktop hands the toolkit's font atlas: the font files it tries
// and the glyph ranges that cover every interface text.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vlm_desktop::ui {

// The interface font files, in the order tried; the first one that can be
// read is used.
std::span<const std::string_view> ui_font_candidates();

// The symbols that windows and menus draw beside the texts rather than in
// them (menu icons, tab signs, small buttons); the glyph ranges hold them.
std::string_view ui_symbols_outside_texts();

// Glyph ranges for the toolkit (pairs of first and last character, ended by
// 0): Latin-1, Latin Extended-A, general punctuation, every character of
// every interface text in every language and the emoji stand-ins. The
// vector lives as long as the program, as the atlas requires.
const std::vector<std::uint16_t>& ui_glyph_ranges();

}  // namespace vlm_desktop::ui
