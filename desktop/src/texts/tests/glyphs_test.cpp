// Every character of every interface text can be drawn: the interface font,
// loaded with the catalogue's glyph ranges the way the desktop loads it, has
// a glyph for it, or the emoji table gives a stand-in that it has a glyph
// for. No window is needed: the font atlas is built on the CPU.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

#include "common/utf8.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/texts/testing/held_glyphs.h"

namespace vlm_desktop::ui {
namespace {

static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));

class InterfaceFont : public ::testing::Test {
protected:
    void SetUp() override {
        std::string path;
        for (std::string_view candidate : ui_font_candidates()) {
            if (std::filesystem::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        ASSERT_FALSE(path.empty()) << "no interface font installed (fonts-dejavu-core)";
        const auto& ranges = ui_glyph_ranges();
        font_ = atlas_.AddFontFromFileTTF(path.c_str(), 16.0f, nullptr,
                                          reinterpret_cast<const ImWchar*>(ranges.data()));
        ASSERT_NE(font_, nullptr);
        ASSERT_TRUE(atlas_.Build());
    }

    bool drawable(char32_t c) const {
        if (c == '\n') return true;
        return c <= 0xFFFF && font_->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
    }

    // Characters of `text` that can be drawn neither themselves nor through
    // the emoji table.
    std::u32string missing(std::string_view text) const {
        std::u32string out;
        for (char32_t c : vlm::utf8::to_u32(text)) {
            if (auto stand_in = emoji_stand_in(c)) {
                for (char32_t s : vlm::utf8::to_u32(*stand_in)) {
                    if (!drawable(s)) out.push_back(c);
                }
            } else if (!drawable(c)) {
                out.push_back(c);
            }
        }
        return out;
    }

    ImFontAtlas atlas_;
    ImFont* font_ = nullptr;
};

std::string decimal(const std::u32string& chars) {
    std::string out;
    for (char32_t c : chars) out += "U+" + std::to_string(static_cast<unsigned>(c)) + " ";
    return out;
}

TEST_F(InterfaceFont, HasAGlyphForEveryCharacterOfEveryText) {
    // The lookup does tell missing glyphs: the font has no CJK.
    ASSERT_FALSE(drawable(U'\u4E2D'));
    for (const UiTextEntry& e : ui_text_entries()) {
        for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) {
            const std::string_view text = ui_texts(lang).*e.member;
            EXPECT_EQ(missing(text), U"") << e.key << " in language " << lang << " (decimal code points "
                                          << decimal(missing(text)) << ")";
        }
    }
}

// Symbols drawn beside the texts, not in them: the main menu's "About"
// sign, the game and system menus' "Rename" pencil, "Clean database"'s
// recycling sign, the Controls window's keyboard tab and its "remove"
// crosses. Each once showed as "?".
TEST_F(InterfaceFont, DrawsTheSymbolsMenusAndWindowsShowBesideTheirTexts) {
    for (const char32_t c : {U'\u2139', U'\u270F', U'\u267B', U'\u2328', U'\u2715', U'\u2605', U'\u2699'})
        EXPECT_EQ(missing(vlm::utf8::encode(c)), U"")
            << "U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(missing(ui_symbols_outside_texts()), U"");
}

TEST_F(InterfaceFont, DrawsEveryEmojiStandIn) {
    for (const EmojiStandIn& e : emoji_table()) {
        for (char32_t c : vlm::utf8::to_u32(e.stand_in)) {
            EXPECT_TRUE(drawable(c)) << "stand-in of U+" << std::hex << static_cast<unsigned>(e.emoji);
        }
    }
}

TEST(EmojiTable, SortedAndStandInsAreDrawableByA16BitToolkit) {
    auto table = emoji_table();
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].emoji, table[i].emoji);
    for (const EmojiStandIn& e : table) {
        for (char32_t c : vlm::utf8::to_u32(e.stand_in)) EXPECT_LE(c, 0xFFFFu);
    }
}

TEST(EmojiTable, TextsForDrawingKeepEverythingElse) {
    struct Case {
        std::string_view text, expected;
    } cases[] = {
        {"\U0001F4C2  Click to change image source", "\u25A4  Click to change image source"},
        {"\u2B50\uFE0F Favorites", "\u2605 Favorites"},
        {"Año — ⚠ ↺", "Año — ⚠ ↺"},
        {"\U0001F9FF unknown", "\u25A1 unknown"},
        {"bad \xFF byte", "bad \xFF byte"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(with_emoji_stand_ins(c.text), c.expected) << c.text;
}

// The scripts the toolkit would draw letter by letter, and only those,
// go to the drawing layer's shaper.
TEST(EmojiTable, OnlyScriptsThatChangeTheirLettersNeedShaping) {
    struct Case {
        std::string_view text;
        bool shaped;
    } cases[] = {
        {"Pac-Man", false},
        {"Η Μάχη Тетрис", false},
        {"מלחמת حرب ࣿ", false},  // Hebrew, Arabic: joined apart
        {"大魔界村 ཀ à", false},  // Chinese, Tibetan, a cut sequence
        {"Cricket क्रिकेट", true},  // Devanagari
        {"কি", true},  // Bengali
        {"มวยไทย", true},  // Thai
        {"ລາວ", true},  // Lao
    };
    for (const Case& c : cases) EXPECT_EQ(needs_shaping(c.text), c.shaped) << c.text;
}

// The atlas's glyph set: names bring their characters once; what the
// interface texts hold, plain ASCII and Latin letters bring nothing.
TEST(AtlasGlyphs, NamesBringTheirCharactersOnce) {
    AtlasGlyphs glyphs;
    EXPECT_FALSE(glyphs.grown());
    struct Case {
        std::string_view what, name;
        bool grows;
        std::u32string held;  // characters held afterwards
    } cases[] = {
        {"ASCII", "Pac-Man (1980) [!]", false, U"P"},
        {"Latin-1 and Extended-A", "Pok\u00E9mon \u0166 Zo\u00EB", false, U"\u00E9\u0166\u00EB"},
        {"Greek", "\u0397 \u039C\u03AC\u03C7\u03B7", true, U"\u0397\u039C\u03AC\u03C7\u03B7"},
        {"Cyrillic", "\u0422\u0435\u0442\u0440\u0438\u0441", true, U"\u0422\u0435\u0442\u0440\u0438\u0441"},
        {"Hebrew", "\u05DE\u05DC\u05D7\u05DE\u05EA", true, U"\u05DE\u05DC\u05D7\u05DE\u05EA"},
        {"Arabic", "\u062D\u0631\u0628", true, U"\u062D\u0631\u0628"},
        {"Japanese", "\u30B9\u30C8\u30EA\u30FC\u30C8 \u5927\u9B54\u754C\u6751", true, U"\u30B9\u30C8\u5927\u9B54"},
        {"the same Japanese again", "\u5927\u9B54\u754C\u6751", false, U"\u5927\u9B54\u754C\u6751"},
        {"emoji in the table, as its stand-in", "\U0001F600 and \u2665", true, U"\u263A\u2665"},
        {"emoji outside it, as the white square", "\U0001F9FF", false, U"\u25A1"},
        {"a byte that is not UTF-8, as the replacement sign", "bad \xFF", false, U"\uFFFD"},
        {"control characters", "a\tb", false, U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)glyphs.ranges();
        EXPECT_EQ(glyphs.note(c.name), c.grows);
        EXPECT_EQ(glyphs.grown(), c.grows);
        for (char32_t h : c.held) EXPECT_TRUE(ui::testing::holds(glyphs, h)) << static_cast<unsigned>(h);
    }
    EXPECT_FALSE(ui::testing::holds(glyphs, U'\t'));
    EXPECT_FALSE(ui::testing::holds(glyphs, U'\U0001F600')) << "the atlas has 16-bit glyphs";
    for (char32_t c : glyphs.added()) EXPECT_GT(c, 0x17Fu);
}

TEST(AtlasGlyphs, RangesHoldTheInterfaceTextsAndTheNames) {
    AtlasGlyphs glyphs;
    std::vector<std::uint16_t> ranges = glyphs.ranges();
    auto covered = [&](char32_t c) {
        for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
            if (ranges[i] <= c && c <= ranges[i + 1]) return true;
        return false;
    };
    ASSERT_EQ(ranges.back(), 0);
    for (std::string_view text : {ui_texts(3).controls, ui_symbols_outside_texts()})
        for (char32_t c : vlm::utf8::to_u32(text)) EXPECT_TRUE(covered(c)) << static_cast<unsigned>(c);
    EXPECT_FALSE(covered(U'\u5927'));
    glyphs.note("\u5927\u9B54\u754C\u6751");
    ranges = glyphs.ranges();
    EXPECT_FALSE(glyphs.grown());
    for (char32_t c : U"\u5927\u9B54\u754C\u6751") EXPECT_TRUE(c == 0 || covered(c));
    // Ranges are ordered and apart.
    for (std::size_t i = 2; i + 1 < ranges.size(); i += 2) EXPECT_GT(ranges[i], ranges[i - 1] + 1);
}

}  // namespace
}  // namespace vlm_desktop::ui
