// Every character of every interface text can be drawn: the interface font,
// loaded with the catalogue's glyph ranges the way the desktop loads it, has
// a glyph for it, or the emoji table gives a stand-in that it has a glyph
// for. No window is needed: the font atlas is built on the CPU.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>

#include "common/utf8.h"
#include "desktop/src/ui/texts/emoji.h"
#include "desktop/src/ui/texts/glyphs.h"
#include "desktop/src/ui/texts/ui_texts.h"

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

}  // namespace
}  // namespace vlm_desktop::ui
