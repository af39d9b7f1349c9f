// The interface font's atlas grows with the names: the scripts a name uses
// are drawn with their own glyphs (the fallback font for those the
// interface font lacks), and a collection that does not use a script does
// not pay for it. The atlas is built on the CPU; no window is needed.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "common/utf8.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/windows/font_atlas.h"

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
            if (!atlas_.font()->FindGlyphNoFallback(static_cast<ImWchar>(c))) out.push_back(c);
        }
        return out;
    }

    ImGuiContext* context_ = nullptr;
    AtlasGlyphs glyphs_;
    UiFontAtlas atlas_{16, ui_font_candidates(), ui_fallback_font_candidates()};
};

TEST_F(FontAtlas, ALatinCollectionKeepsTheInterfaceAtlas) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    const int interface_glyphs = atlas_.font()->Glyphs.Size;
    for (std::string_view name : {"Pac-Man", "Pokémon Stadium", "Zoë's Ærø Ŧrip"}) EXPECT_FALSE(glyphs_.note(name));
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_FALSE(atlas_.fallback_merged());
    EXPECT_EQ(atlas_.font()->Glyphs.Size, interface_glyphs);
    EXPECT_EQ(ImGui::GetIO().FontDefault, atlas_.font());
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
    const ImFontGlyph* alpha = atlas_.font()->FindGlyphNoFallback(u'Μ');
    ASSERT_TRUE(alpha);
    const float alpha_advance = alpha->AdvanceX;

    EXPECT_TRUE(glyphs_.note(kJapanese));
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_TRUE(atlas_.fallback_merged());
    for (std::string_view name : {kGreek, kJapanese, std::string_view("Pac-Man")})
        EXPECT_EQ(missing(name), U"") << name;
    // DejaVu keeps the glyphs it has: the Greek letter is its own.
    EXPECT_EQ(atlas_.font()->FindGlyphNoFallback(u'Μ')->AdvanceX, alpha_advance);
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false)) << "nothing new: no build";
}

TEST_F(FontAtlas, ACharacterNoFontHasIsBuiltForOnceAndDrawnAsTheReplacementSign) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    EXPECT_TRUE(glyphs_.note("\uA500"));  // Vai: in neither font
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_EQ(atlas_.undrawable(), 1u);
    EXPECT_EQ(atlas_.font()->FallbackChar, static_cast<ImWchar>(0xFFFD)) << "not '?'";
    EXPECT_FALSE(glyphs_.note("\uA500"));
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false));
}

}  // namespace
}  // namespace vlm_desktop::ui
