#include "common/bidi.h"

#include <gtest/gtest.h>

namespace {

TEST(Bidi, TextIsGivenInTheOrderItIsDrawn) {
    struct Case {
        const char* what;
        const char* logical;
        const char* visual;
    } cases[] = {
        {"Latin as stored", "Pac-Man (1980)", "Pac-Man (1980)"},
        {"Greek and Cyrillic as stored", "\u039C\u03AC\u03C7\u03B7 \u0422\u0435\u0442\u0440\u0438\u0441",
         "\u039C\u03AC\u03C7\u03B7 \u0422\u0435\u0442\u0440\u0438\u0441"},
        {"Korean, Thai and Devanagari as stored", "\uD14C\uD2B8\uB9AC\uC2A4 \u0E44\u0E17\u0E22 \u0915\u093F",
         "\uD14C\uD2B8\uB9AC\uC2A4 \u0E44\u0E17\u0E22 \u0915\u093F"},
        // "Star Wars" in Hebrew: the letters from right to left.
        {"Hebrew reversed", "\u05DE\u05DC\u05D7\u05DE\u05EA \u05D4\u05DB\u05D5\u05DB\u05D1\u05D9\u05DD",
         "\u05DD\u05D9\u05D1\u05DB\u05D5\u05DB\u05D4 \u05EA\u05DE\u05D7\u05DC\u05DE"},
        {"a number keeps its digits' order in a right-to-left name", "\u05DE\u05D1\u05E6\u05E2 1942",
         "1942 \u05E2\u05E6\u05D1\u05DE"},
        {"brackets are mirrored", "\u05DE\u05DC\u05DA (\u05D2\u05D3\u05D5\u05DC)",
         "(\u05DC\u05D5\u05D3\u05D2) \u05DA\u05DC\u05DE"},
        {"a Hebrew word inside a Latin name", "Street Fighter \u05D0\u05D1\u05D2 II",
         "Street Fighter \u05D2\u05D1\u05D0 II"},
        // A number after a Hebrew word belongs to it, as a reader of Hebrew
        // expects.
        {"a number after a Hebrew word in a Latin name", "Street Fighter \u05D0\u05D1\u05D2 2",
         "Street Fighter 2 \u05D2\u05D1\u05D0"},
        {"a Latin word inside a Hebrew name", "\u05D0\u05D1 Tetris \u05D2\u05D3", "\u05D3\u05D2 Tetris \u05D1\u05D0"},
        // Lam, ain, beh, teh marbuta: initial, medial, medial, final.
        {"Arabic joined", "\u0644\u0639\u0628\u0629", "\uFE94\uFE92\uFECC\uFEDF"},
        // Seen, lam, alef, meem: lam and alef become one ligature.
        {"Arabic lam-alef", "\u0633\u0644\u0627\u0645", "\uFEE1\uFEFC\uFEB3"},
        {"Arabic letters that do not join", "\u062F\u0631", "\uFEAD\uFEA9"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vlm::bidi::visual(std::string_view(c.logical)), c.visual);
    }
    // Bytes that are not UTF-8 do not stop a name from being drawn.
    EXPECT_EQ(vlm::bidi::visual(std::string_view("\xFF\u05D0\u05D1")), "\u05D1\u05D0\uFFFD");
    EXPECT_EQ(vlm::bidi::visual(std::string_view("caf\xE9")), "caf\xE9") << "a name without Hebrew or Arabic is kept";
}

TEST(Bidi, RunsComeLeftToRightWithTheirDirection) {
    using vlm::bidi::Run;
    struct Case {
        const char* what;
        std::u32string text;
        std::vector<Run> runs;
    } cases[] = {
        {"left to right", U"Pac-Man", {{0, 7, false}}},
        {"one right-to-left run", U"\u05D0\u05D1\u05D2", {{0, 3, true}}},
        {"Hebrew inside Latin", U"abc \u05D0\u05D1\u05D2 def", {{0, 4, false}, {4, 3, true}, {7, 4, false}}},
        {"Latin inside Hebrew", U"\u05D0\u05D1\u05D2 abc \u05D3\u05D4", {{7, 3, true}, {4, 3, false}, {0, 4, true}}},
        {"digits inside Arabic", U"\u0644\u0639\u0628\u0629 2", {{5, 1, false}, {0, 5, true}}},
        {"empty", U"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto runs = vlm::bidi::visual_runs(c.text);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].start, c.runs[i].start) << i;
            EXPECT_EQ(runs[i].length, c.runs[i].length) << i;
            EXPECT_EQ(runs[i].rtl, c.runs[i].rtl) << i;
        }
    }
}

// The caret and the selection of a text being edited, over its drawn
// form: each character's glyph, the gap a caret at each position stands
// in, and the stretches a selection covers.
TEST(Bidi, CaretAndSelectionStandWhereTheCharactersAreDrawn) {
    using vlm::bidi::Span;
    struct Selection {
        std::size_t first, last;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
    };
    struct Case {
        const char* what;
        std::u32string text;
        std::u32string drawn;
        std::vector<std::size_t> glyph;
        std::vector<std::size_t> caret;  // the gap of each position, 0 to the text's length
        std::vector<Selection> selections;
    } cases[] = {
        {"Latin as stored", U"Pac", U"Pac", {0, 1, 2}, {0, 1, 2, 3}, {{0, 2, {{0, 2}}}}},
        {"empty", U"", U"", {}, {0}, {{0, 0, {}}}},
        // Typed from the right: the caret after the last letter is at the
        // left end, before the first one at the right end.
        {"Hebrew", U"\u05D0\u05D1\u05D2", U"\u05D2\u05D1\u05D0", {2, 1, 0}, {3, 2, 1, 0},
         {{0, 2, {{1, 3}}}, {1, 3, {{0, 2}}}}},
        // Lam, ain, beh, teh marbuta, joined.
        {"Arabic joined", U"\u0644\u0639\u0628\u0629", U"\uFE94\uFE92\uFECC\uFEDF", {3, 2, 1, 0},
         {4, 3, 2, 1, 0}, {{1, 3, {{1, 3}}}}},
        // Seen, lam, alef, meem: lam and alef are one glyph, a caret
        // between them stands at its left.
        {"Arabic lam-alef", U"\u0633\u0644\u0627\u0645", U"\uFEE1\uFEFC\uFEB3", {2, 1, 1, 0}, {3, 2, 1, 1, 0},
         {{1, 2, {{1, 2}}}, {0, 4, {{0, 3}}}}},
        // A Hebrew word and a number after it inside a Latin name:
        // "abc 12 <gimel bet alef>". The caret at the Latin side of the
        // boundary stays after the space; after the number at its right.
        {"mixed with Latin and digits", U"abc \u05D0\u05D1\u05D2 12", U"abc 12 \u05D2\u05D1\u05D0",
         {0, 1, 2, 3, 9, 8, 7, 6, 4, 5},
         {0, 1, 2, 3, 4, 9, 8, 7, 6, 5, 6},
         {{4, 7, {{7, 10}}}, {3, 9, {{3, 5}, {6, 10}}}, {0, 10, {{0, 10}}}}},
        // A number in a Hebrew name keeps its digits' order: "12 <bet alef>".
        {"digits in a right-to-left name", U"\u05D0\u05D1 12", U"12 \u05D1\u05D0", {4, 3, 2, 0, 1},
         {5, 4, 3, 2, 1, 2}, {{3, 5, {{0, 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vlm::bidi::Layout l = vlm::bidi::layout(c.text);
        EXPECT_EQ(l.drawn, c.drawn);
        EXPECT_EQ(l.drawn, vlm::bidi::visual(c.text)) << "drawn as the names are";
        EXPECT_EQ(l.glyph, c.glyph);
        ASSERT_EQ(c.caret.size(), c.text.size() + 1);
        for (std::size_t pos = 0; pos <= c.text.size(); ++pos)
            EXPECT_EQ(vlm::bidi::caret_gap(l, pos), c.caret[pos]) << "caret at " << pos;
        EXPECT_EQ(vlm::bidi::caret_gap(l, c.text.size() + 5), c.caret.back()) << "past the end: at the end";
        for (const Selection& s : c.selections) {
            std::vector<std::pair<std::size_t, std::size_t>> spans;
            for (const Span& span : vlm::bidi::selection_spans(l, s.first, s.last))
                spans.emplace_back(span.from, span.to);
            EXPECT_EQ(spans, s.spans) << "selection " << s.first << ".." << s.last;
        }
    }
}

}  // namespace
