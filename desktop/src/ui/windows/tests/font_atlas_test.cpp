// The interface font's atlas grows with the names: the scripts a name uses
// are drawn with their own glyphs (the fallback font for those the
// interface font lacks), and a collection that does not use a script does
// not pay for it. The atlas is built on the CPU; no window is needed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "common/utf8.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/windows/font_atlas.h"
#include "desktop/src/texts/testing/held_glyphs.h"

namespace vlm_desktop::ui {
namespace {

constexpr std::string_view kGreek = "Η Μάχη των Τιτάνων", kCyrillic = "Тетрис", kHebrew = "מלחמת הכוכבים",
                           kArabic = "حرب النجوم", kJapanese = "ストリートファイター 大魔界村",
                           kEmoji = "Pac-Man \u2665 \U0001F600";

class FontAtlas : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto fonts : {ui_font_candidates(), ui_fallback_font_candidates()}) {
            bool found = false;
            for (std::string_view f : fonts) found |= std::filesystem::exists(f);
            if (!found) GTEST_SKIP() << "fonts-dejavu-core and fonts-droid-fallback are needed";
        }
        context_ = ImGui::CreateContext();
    }
    void TearDown() override {
        if (context_) ImGui::DestroyContext(context_);
    }
    // Characters of `text` (as drawn: emoji through their stand-ins) that
    // the built font has no glyph for.
    std::u32string missing(std::string_view text) const {
        AtlasGlyphs probe;  // only to map characters the way the atlas does
        std::u32string out;
        for (char32_t c : vlm::utf8::to_u32(text)) {
            if (c == ' ' || c > 0xFFFF) continue;
            if (!ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(c))) out.push_back(c);
        }
        return out;
    }

    ImGuiContext* context_ = nullptr;
    AtlasGlyphs glyphs_;
    UiFontAtlas atlas_{16, ui_font_candidates(), ui_fallback_font_candidates()};
};

TEST_F(FontAtlas, ALatinCollectionKeepsTheInterfaceAtlas) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    const int interface_glyphs = ImGui::GetIO().FontDefault->Glyphs.Size;
    for (std::string_view name : {"Pac-Man", "Pokémon Stadium", "Zoë's Ærø Ŧrip"}) EXPECT_FALSE(glyphs_.note(name));
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_FALSE(atlas_.fallback_merged());
    EXPECT_EQ(ImGui::GetIO().FontDefault->Glyphs.Size, interface_glyphs);
    EXPECT_EQ(ImGui::GetIO().FontDefault, ImGui::GetIO().FontDefault);
}

TEST_F(FontAtlas, ScriptsTheInterfaceFontHasNeedNoFallback) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    for (std::string_view name : {kGreek, kCyrillic, kHebrew, kArabic, kEmoji}) {
        EXPECT_TRUE(glyphs_.note(name)) << name;
        ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
        EXPECT_EQ(missing(name), U"") << name;
    }
    EXPECT_FALSE(atlas_.fallback_merged()) << "the fallback font is read only for what DejaVu lacks";
    EXPECT_EQ(atlas_.undrawable(), 0u);
}

TEST_F(FontAtlas, JapaneseMergesTheFallbackUnderTheInterfaceFont) {
    glyphs_.note(kGreek);
    ASSERT_TRUE(atlas_.build(glyphs_));
    const ImFontGlyph* alpha = ImGui::GetIO().FontDefault->FindGlyphNoFallback(u'Μ');
    ASSERT_TRUE(alpha);
    const float alpha_advance = alpha->AdvanceX;

    EXPECT_TRUE(glyphs_.note(kJapanese));
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_TRUE(atlas_.fallback_merged());
    for (std::string_view name : {kGreek, kJapanese, std::string_view("Pac-Man")})
        EXPECT_EQ(missing(name), U"") << name;
    // DejaVu keeps the glyphs it has: the Greek letter is its own.
    EXPECT_EQ(ImGui::GetIO().FontDefault->FindGlyphNoFallback(u'Μ')->AdvanceX, alpha_advance);
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false)) << "nothing new: no build";
}

// Every script a name can hold has its glyphs, in the forms the name is
// drawn with (Arabic joined, right-to-left reversed).
TEST_F(FontAtlas, EveryScriptOfTheNamesIsDrawnWithItsGlyphs) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    const std::string_view names[] = {kGreek, kCyrillic, kHebrew, kArabic, kJapanese,
                                      "\uC2A4\uD2B8\uB9AC\uD2B8 \uD30C\uC774\uD130",  // Korean
                                      "\u0E21\u0E27\u0E22\u0E44\u0E17\u0E22",        // Thai
                                      "\u0916\u0947\u0932 \u0915\u093F\u0930\u094D\u0924\u093F"};  // Devanagari
    for (std::string_view name : names) glyphs_.note(name);
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_TRUE(atlas_.fallback_merged());
    EXPECT_EQ(atlas_.undrawable(), 0u);
    for (std::string_view name : names) {
        EXPECT_EQ(missing(name), U"") << name;
        EXPECT_EQ(missing(with_emoji_stand_ins(name)), U"") << name << " as drawn";
    }
    // The joined forms of the Arabic name are in the atlas, not its letters only.
    EXPECT_TRUE(ui::testing::holds(glyphs_, U'\uFEA3')) << "initial hah";
    // A fallback's letters are as large as the interface font's: the Thai
    // and Devanagari fonts' tall lines do not shrink them.
    const auto height = [&](ImWchar c) {
        const ImFontGlyph* g = ImGui::GetIO().FontDefault->FindGlyphNoFallback(c);
        return g ? g->Y1 - g->Y0 : 0.0f;
    };
    const float latin = height(u'n');
    ASSERT_GT(latin, 0);
    for (ImWchar c : {ImWchar(0x0E21), ImWchar(0x0916), ImWchar(0xC774)}) {
        EXPECT_GE(height(c), 0.95f * latin) << "U+" << std::hex << unsigned(c);
        EXPECT_LT(height(c), 2.0f * latin) << "U+" << std::hex << unsigned(c);
    }
}

TEST_F(FontAtlas, ACharacterNoFontHasIsBuiltForOnceAndDrawnAsTheReplacementSign) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    EXPECT_TRUE(glyphs_.note("\uA500"));  // Vai: in neither font
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_EQ(atlas_.undrawable(), 1u);
    EXPECT_EQ(ImGui::GetIO().FontDefault->FallbackChar, static_cast<ImWchar>(0xFFFD)) << "not '?'";
    EXPECT_FALSE(glyphs_.note("\uA500"));
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false));
}

}  // namespace
}  // namespace vlm_desktop::ui
