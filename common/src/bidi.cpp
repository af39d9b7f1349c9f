/*
 * Turns text from logical order, as stored, into the left-to-right order in which it is drawn,
 * with FriBidi working out the directions. Text goes through has_rtl first, so a string with
 * nothing right-to-left skips the reordering and comes back in its stored order, as it also does
 * when FriBidi refuses it. visual_runs keeps the characters and orders only the runs, while visual
 * and layout take FriBidi's reordered and shaped characters. caret_gap and selection_spans then
 * work on a finished Layout, mapping logical positions to places among the drawn glyphs.
 */
#include "common/bidi.h"

#include <fribidi.h>

#include <algorithm>

#include "common/utf8.h"

namespace vlm::bidi {
namespace {

// The explicit right-to-left embedding, override and isolate marks count too, since they can
// reorder text that holds no Hebrew or Arabic letter.
bool rtl_type(FriBidiCharType t) {
    return t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL || t == FRIBIDI_TYPE_RLE || t == FRIBIDI_TYPE_RLO ||
           t == FRIBIDI_TYPE_RLI;
}

// Embedding levels of one paragraph; empty when the library refuses it.
std::vector<FriBidiLevel> levels_of(std::u32string_view text) {
    const auto n = static_cast<FriBidiStrIndex>(text.size());
    const auto* str = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    fribidi_get_bidi_types(str, n, types.data());
    fribidi_get_bracket_types(str, n, types.data(), brackets.data());
    // ON leaves the direction open: the library takes it from the first strong character and
    // writes the resolved one back to `base`, which the trailing whitespace below needs.
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return {};
    // Whitespace at the end of the line takes the paragraph's level.
    const FriBidiLevel par = FRIBIDI_DIR_TO_LEVEL(base);
    for (std::size_t i = text.size(); i-- > 0;) {
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i]) && !FRIBIDI_IS_ISOLATE(types[i])) break;
        levels[i] = par;
    }
    return levels;
}

}  // namespace

bool has_rtl(std::u32string_view text) {
    // No code point below U+0590, where the Hebrew block starts, is right-to-left, so Latin, Greek
    // and Cyrillic text costs no type lookup.
    for (char32_t c : text)
        if (c >= 0x0590 && rtl_type(fribidi_get_bidi_type(c))) return true;
    return false;
}

std::vector<Run> visual_runs(std::u32string_view text) {
    if (text.empty()) return {};
    if (!has_rtl(text)) return {{0, text.size(), false}};
    const std::vector<FriBidiLevel> levels = levels_of(text);
    if (levels.empty()) return {{0, text.size(), false}};
    struct Leveled {
        Run run;
        FriBidiLevel level;
    };
    std::vector<Leveled> runs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = i + 1;
        while (j < text.size() && levels[j] == levels[i]) ++j;
        // An odd level reads right to left. The runs are cut in logical order and cover the text
        // without gaps.
        runs.push_back({{i, j - i, (levels[i] & 1) != 0}, levels[i]});
        i = j;
    }
    // From the highest level down to the lowest odd one, every sequence of
    // runs at that level or above is reversed.
    FriBidiLevel highest = 0, lowest_odd = 255;
    for (const auto& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level & 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    // Example: levels 0, 1, 2, 1 for runs A B C D (Latin, Hebrew, digits, Hebrew). Level 2
    // reverses C alone, level 1 reverses B C D, giving A D C B.
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    std::vector<Run> out;
    out.reserve(runs.size());
    for (const auto& r : runs) out.push_back(r.run);
    return out;
}

std::u32string visual(std::u32string_view text) {
    if (!has_rtl(text)) return std::u32string(text);
    std::u32string out(text.size(), U'\0');
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_log2vis(reinterpret_cast<const FriBidiChar*>(text.data()), static_cast<FriBidiStrIndex>(text.size()),
                        &base, reinterpret_cast<FriBidiChar*>(out.data()), nullptr, nullptr, nullptr) == 0)
        return std::u32string(text);
    // A lam-alef ligature leaves a zero-width filler where its alef was.
    std::erase(out, static_cast<char32_t>(FRIBIDI_CHAR_FILL));
    return out;
}

Layout layout(std::u32string_view text) {
    Layout out;
    const std::size_t n = text.size();
    out.glyph.resize(n);
    out.rtl.assign(n, false);
    // Identity mapping, shared by the text without right-to-left characters and the text the
    // library refuses; every glyph index equals its logical position.
    auto as_stored = [&] {
        out.drawn.assign(text);
        for (std::size_t i = 0; i < n; ++i) out.glyph[i] = i;
        out.rtl.assign(n, false);
        return out;
    };
    if (!has_rtl(text)) return as_stored();
    std::u32string shown(n, U'\0');
    std::vector<FriBidiStrIndex> to_visual(n);
    std::vector<FriBidiLevel> levels(n);
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_log2vis(reinterpret_cast<const FriBidiChar*>(text.data()), static_cast<FriBidiStrIndex>(n), &base,
                        reinterpret_cast<FriBidiChar*>(shown.data()), to_visual.data(), nullptr, levels.data()) == 0)
        return as_stored();
    // A lam-alef ligature leaves a zero-width filler where one of its two
    // letters was: the fillers go, and the letter is shown by the ligature
    // beside it.
    constexpr auto kFill = static_cast<char32_t>(FRIBIDI_CHAR_FILL);
    // Maps a visual position before the fillers are dropped to one after: the number of glyphs
    // kept to its left.
    std::vector<std::size_t> compact(n);
    for (std::size_t v = 0, kept = 0; v < n; ++v) {
        compact[v] = kept;
        if (shown[v] != kFill) {
            out.drawn.push_back(shown[v]);
            ++kept;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        auto v = static_cast<std::size_t>(to_visual[i]);
        if (shown[v] == kFill)
            for (std::size_t j : {i + 1, i - 1})
                if (j < n && shown[static_cast<std::size_t>(to_visual[j])] != kFill) {
                    v = static_cast<std::size_t>(to_visual[j]);
                    break;
                }
        // A filler at the right end that found no neighbour would point one past the last glyph,
        // hence the clamp.
        out.glyph[i] = std::min(compact[v], out.drawn.empty() ? 0 : out.drawn.size() - 1);
        out.rtl[i] = (levels[i] & 1) != 0;
    }
    return out;
}

// Gap g lies left of glyph g, so the last gap is the glyph count. The far edge of a character is
// its right side when it reads left to right, its left side otherwise. Two Hebrew letters have
// glyphs {1, 0}: position 0 gives gap 2, position 2 gives gap 0.
std::size_t caret_gap(const Layout& layout, std::size_t pos) {
    const std::size_t n = layout.glyph.size();
    if (n == 0) return 0;
    pos = std::min(pos, n);
    // Beside the character before the caret; at the start, beside the first.
    if (pos > 0) return layout.glyph[pos - 1] + (layout.rtl[pos - 1] ? 0 : 1);
    return layout.glyph[0] + (layout.rtl[0] ? 1 : 0);
}

// One logical range can split on screen. With "ab" and two Hebrew letters the glyphs are {0, 1, 3,
// 2}; selecting positions 1 to 3 (end excluded) marks glyphs 1 and 3, giving spans 1-2 and 3-4.
std::vector<Span> selection_spans(const Layout& layout, std::size_t first, std::size_t last) {
    last = std::min(last, layout.glyph.size());
    std::vector<bool> shown(layout.drawn.size(), false);
    for (std::size_t i = first; i < last; ++i) shown[layout.glyph[i]] = true;
    std::vector<Span> spans;
    for (std::size_t v = 0; v < shown.size(); ++v) {
        if (!shown[v]) continue;
        if (!spans.empty() && spans.back().to == v) ++spans.back().to;
        else spans.push_back({v, v + 1});
    }
    return spans;
}

std::string visual(std::string_view utf8) {
    // Hebrew and Arabic letters are never plain ASCII: most names pass here.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(utf8);
    const std::u32string chars = utf8::to_u32(utf8);
    // Returns the original bytes, not a re-encoding of the decoded characters.
    if (!has_rtl(chars)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : visual(chars)) utf8::append(out, c);
    return out;
}

}  // namespace vlm::bidi
