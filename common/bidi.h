#pragma once
// Reading order of mixed-direction text. Names are stored in logical order
// (the order they are typed and read); right-to-left scripts (Hebrew,
// Arabic) are drawn from right to left, and a line mixing directions is
// drawn as runs placed in the order the eye meets them. The paragraph's
// direction comes from its first strong letter.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::bidi {

// A stretch of the text in one direction: `length` characters from
// `start`, in logical positions.
struct Run {
    std::size_t start = 0;
    std::size_t length = 0;
    bool rtl = false;
};

// True when the text holds a right-to-left letter or mark (a text without
// one is drawn as stored).
bool has_rtl(std::u32string_view text);

// The text's runs from left to right on screen. The characters inside a
// right-to-left run are still in logical order: the shaper lays them out.
// A text without a right-to-left letter is one left-to-right run.
std::vector<Run> visual_runs(std::u32string_view text);

// The text's characters from left to right as drawn, for a toolkit that
// neither shapes nor reorders: right-to-left runs reversed, brackets in
// them mirrored, Arabic letters in their joined presentation forms (with
// the lam-alef ligatures). A text without a right-to-left letter comes
// back as it is; bytes that are not UTF-8 become U+FFFD.
std::u32string visual(std::u32string_view text);
std::string visual(std::string_view utf8);

// Where each character of a text is drawn, for a caret and a selection
// laid over the drawn form of a text being edited.
struct Layout {
    // The characters as drawn, from left to right (as visual gives them).
    std::u32string drawn;
    // For each character of the text: the index in `drawn` of the glyph
    // that shows it (the two letters of a lam-alef share one).
    std::vector<std::size_t> glyph;
    // For each character of the text: whether it is in a right-to-left run.
    std::vector<bool> rtl;
};
Layout layout(std::u32string_view text);

// Where a caret standing before the character at `pos` (0 to the text's
// length) is drawn: a gap of `drawn`, 0 before its first glyph and
// drawn.size() after its last. The caret keeps to the character just
// typed: after a right-to-left letter it stands at the letter's left,
// after a left-to-right one at its right.
std::size_t caret_gap(const Layout& layout, std::size_t pos);

// A stretch of `drawn` between two gaps, `from` < `to`.
struct Span {
    std::size_t from = 0;
    std::size_t to = 0;
};
// The stretches of `drawn` that show the characters from `first` up to
// (not including) `last`, from left to right; a selection across a
// direction change shows as several.
std::vector<Span> selection_spans(const Layout& layout, std::size_t first, std::size_t last);

}  // namespace vlm::bidi
