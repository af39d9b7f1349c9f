// Names in Devanagari and Thai are drawn as HarfBuzz shapes them: the
// shaper hands the toolkit one private character per shaped glyph and the
// atlas holds those glyphs. Latin and the other scripts take the plain
// path. Built on the CPU; no window is needed.
#include <gtest/gtest.h>
#include <hb.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/bidi.h"
#include "common/utf8.h"
#include "desktop/src/texts/emoji.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/windows/font_atlas.h"
#include "desktop/src/ui/windows/testing/probes.h"

namespace vlm_desktop::ui {
namespace {

constexpr std::string_view kHindi = "\u0939\u093F\u0928\u094D\u0926\u0940",         // हिन्दी
    kKshatriya = "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",                 // क्षत्रिय
    kCricket = "\u0915\u094D\u0930\u093F\u0915\u0947\u091F",                         // क्रिकेट
    kThai = "\u0E19\u0E49\u0E33\u0E15\u0E01",  // น้ำตก: a tone mark over SARA AM
    kHebrew = "\u05DE\u05DC\u05D7\u05DE\u05EA \u05D4\u05DB\u05D5\u05DB\u05D1\u05D9\u05DD";

// The font the shaper draws a letter with: the atlas's first font with it.
std::string font_with(const TextShaper& shaper, char32_t c) {
    for (const std::string& path : TextShaperProbe::fonts(shaper)) {
        hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
        hb_face_t* face = hb_face_create(blob, 0);
        hb_font_t* font = hb_font_create(face);
        hb_codepoint_t glyph = 0;
        const bool has = hb_font_get_nominal_glyph(font, c, &glyph);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        if (has) return path;
    }
    return {};
}

// What HarfBuzz makes of `text` in `path`: the glyph ids, and the glyph
// each character alone would get.
struct Reference {
    std::vector<std::uint32_t> glyphs;
    std::vector<std::uint32_t> nominal;
};
Reference harfbuzz(const std::string& path, std::string_view text) {
    Reference out;
    hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    for (unsigned i = 0; i < n; ++i) out.glyphs.push_back(info[i].codepoint);
    for (char32_t c : vlm::utf8::to_u32(text)) {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(font, c, &g);
        out.nominal.push_back(g);
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

class ShapedText : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        shaper_ = atlas_.shaper();
        if (!shaper_ || font_with(*shaper_, U'\u0939').empty() || font_with(*shaper_, U'\u0E19').empty())
            GTEST_SKIP() << "fonts-dejavu-core, fonts-lohit-deva and fonts-tlwg-loma-ttf are needed";
        set_drawn_text_shaper(shaper_);
    }
    void TearDown() override {
        set_drawn_text_shaper(nullptr);
        if (context_) ImGui::DestroyContext(context_);
    }
    // The shaped glyphs a text's private characters stand for, and the
    // characters that are not shaped glyphs, in order.
    std::vector<ShapedGlyph> glyphs_of(std::string_view shaped, std::u32string* plain = nullptr) const {
        std::vector<ShapedGlyph> out;
        for (char32_t c : vlm::utf8::to_u32(shaped)) {
            if (c >= kFirstShapedGlyph && c < kFirstShapedGlyph + shaper_->glyphs().size())
                out.push_back(shaper_->glyphs()[c - kFirstShapedGlyph]);
            else if (plain)
                plain->push_back(c);
        }
        return out;
    }

    ImGuiContext* context_ = nullptr;
    AtlasGlyphs glyphs_;
    UiFontAtlas atlas_{16, ui_font_candidates(), ui_fallback_font_candidates()};
    TextShaper* shaper_ = nullptr;
};

// Each name becomes the glyphs HarfBuzz gives it, in their order: the
// pre-base vowel sign ि before the consonant it follows in the text,
// conjuncts as one glyph, Thai marks as their own glyphs over the letter.
TEST_F(ShapedText, DevanagariAndThaiNamesBecomeTheGlyphsHarfBuzzGives) {
    struct Case {
        std::string_view name;
        char32_t pre_base;  // the vowel sign drawn first, or 0
        bool conjunct;      // a glyph no single letter has
        bool mark;          // a glyph over another one, not moving the pen
    };
    for (const Case& c : {Case{kHindi, U'\u093F', true, false}, Case{kKshatriya, 0, true, false},
                          Case{kCricket, U'\u093F', true, false}, Case{kThai, 0, false, true}}) {
        SCOPED_TRACE(c.name);
        const std::u32string letters = vlm::utf8::to_u32(c.name);
        const std::string font = font_with(*shaper_, letters[0]);
        const auto shaped = TextShaperProbe::shape(*shaper_, c.name);
        ASSERT_TRUE(shaped);
        std::u32string plain;
        const std::vector<ShapedGlyph> got = glyphs_of(*shaped, &plain);
        EXPECT_EQ(plain, U"") << "every character is a shaped glyph";
        const Reference want = harfbuzz(font, c.name);
        std::vector<std::uint32_t> ids;
        for (const ShapedGlyph& g : got) {
            ids.push_back(g.glyph);
            EXPECT_EQ(TextShaperProbe::fonts(*shaper_)[g.font], font);
        }
        EXPECT_EQ(ids, want.glyphs);
        if (c.pre_base) {
            const auto at = letters.find(c.pre_base);
            ASSERT_NE(at, std::u32string::npos);
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.front(), want.nominal[at]) << "the vowel sign comes first";
        }
        const bool has_conjunct = std::any_of(ids.begin(), ids.end(), [&](std::uint32_t id) {
            return std::find(want.nominal.begin(), want.nominal.end(), id) == want.nominal.end();
        });
        if (c.conjunct) {
            EXPECT_TRUE(has_conjunct);
        }
        if (c.mark) {
            EXPECT_TRUE(std::any_of(got.begin() + 1, got.end(), [](const ShapedGlyph& g) { return g.advance == 0; }));
        }
        // Widths as laid out: every glyph moves the pen on but the marks.
        int width = 0;
        for (const ShapedGlyph& g : got) width += g.advance;
        EXPECT_GT(width, 0);
    }
    // A Thai mark over a tall letter (ป) is drawn apart from where it sits
    // over a short one (ช), as the font's rules say.
    const auto tall = TextShaperProbe::shape(*shaper_, "\u0E1B\u0E4C");
    const auto short_one = TextShaperProbe::shape(*shaper_, "\u0E0A\u0E4C");
    ASSERT_TRUE(tall && short_one);
    const std::vector<ShapedGlyph> over_tall = glyphs_of(*tall), over_short = glyphs_of(*short_one);
    ASSERT_EQ(over_tall.size(), 2u);
    ASSERT_EQ(over_short.size(), 2u);
    EXPECT_TRUE(over_tall[1].glyph != over_short[1].glyph || over_tall[1].x - over_tall[0].advance !=
                                                                  over_short[1].x - over_short[0].advance);
}

// Through the shared text helper: Latin, Greek and Hebrew take the plain
// path (Hebrew reversed as before) without reaching the shaper; in a
// mixed name only the Devanagari word becomes glyphs, and only once the
// atlas holds them.
TEST_F(ShapedText, OnlyTheRunsOfThoseScriptsAreShapedOnceTheAtlasHoldsThem) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    for (std::string_view name : {std::string_view("Pac-Man"), std::string_view("Pok\u00E9mon \u0397 \u039C\u03AC\u03C7\u03B7"),
                                  kHebrew}) {
        glyphs_.note(name);
        const std::size_t before = TextShaperProbe::shapings(*shaper_);
        EXPECT_EQ(with_emoji_stand_ins(name), vlm::bidi::visual(name)) << name;
        EXPECT_EQ(TextShaperProbe::shapings(*shaper_), before) << name;
    }
    EXPECT_FALSE(shaper_->grown());

    const std::string mixed = "Cricket " + std::string(kCricket) + " 1990";
    glyphs_.note(mixed);
    EXPECT_EQ(with_emoji_stand_ins(mixed), mixed) << "drawn as it is until the atlas holds the glyphs";
    EXPECT_TRUE(shaper_->grown());
    EXPECT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_FALSE(shaper_->grown());
    const std::string drawn = with_emoji_stand_ins(mixed);
    std::u32string plain;
    EXPECT_EQ(glyphs_of(drawn, &plain).size(), harfbuzz(font_with(*shaper_, U'\u0915'), kCricket).glyphs.size());
    EXPECT_EQ(plain, U"Cricket  1990");
    EXPECT_EQ(drawn.substr(0, 8), "Cricket ");
    EXPECT_EQ(drawn.substr(drawn.size() - 5), " 1990");
}

// Names are drawn every frame: a text is shaped once, a word that names
// share is shaped once, and a name using glyphs already handed out adds
// none.
TEST_F(ShapedText, AShapedTextIsShapedOnceAndItsWordsAndGlyphsAreShared) {
    const auto first = TextShaperProbe::shape(*shaper_, kHindi);
    ASSERT_TRUE(first);
    const std::size_t texts = TextShaperProbe::shapings(*shaper_), words = TextShaperProbe::run_shapings(*shaper_);
    const std::size_t handed = shaper_->glyphs().size();
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(TextShaperProbe::shape(*shaper_, kHindi), first);
    EXPECT_EQ(TextShaperProbe::shapings(*shaper_), texts);
    EXPECT_EQ(shaper_->glyphs().size(), handed);
    // Names of a long list that share the word: each name once, the word
    // not again, no new glyph.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "Liga " + std::string(kHindi) + " " + std::to_string(i) + " " + std::string(kHindi);
        const auto shaped = TextShaperProbe::shape(*shaper_, name);
        ASSERT_TRUE(shaped);
        EXPECT_EQ(*shaped, "Liga " + *first + " " + std::to_string(i) + " " + *first);
    }
    EXPECT_EQ(TextShaperProbe::shapings(*shaper_), texts + 50);
    EXPECT_EQ(TextShaperProbe::run_shapings(*shaper_), words);
    EXPECT_EQ(shaper_->glyphs().size(), handed);
}

// The atlas holds each shaped glyph as FreeType draws it, placed and
// advanced as HarfBuzz laid it out, and a text of those glyphs measures
// what HarfBuzz's layout measures.
TEST_F(ShapedText, TheAtlasHoldsTheShapedGlyphsAsFreeTypeDrawsThem) {
    ASSERT_TRUE(atlas_.build(glyphs_));
    const auto shaped = TextShaperProbe::shape(*shaper_, kKshatriya);
    ASSERT_TRUE(shaped);
    ASSERT_TRUE(atlas_.rebuild_if_grown(glyphs_, false));
    EXPECT_FALSE(atlas_.rebuild_if_grown(glyphs_, false)) << "nothing new: no build";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    ASSERT_TRUE(pixels);
    EXPECT_LE(w, 4096);
    int width = 0;
    for (char32_t c : vlm::utf8::to_u32(*shaped)) {
        const std::size_t index = c - kFirstShapedGlyph;
        const ShapedGlyph& g = shaper_->glyphs()[index];
        const GlyphBitmap& b = shaper_->bitmap(index);
        width += g.advance;
        const ImFontGlyph* glyph = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->AdvanceX, float(g.advance));
        EXPECT_EQ(glyph->X0, float(g.x + b.left));
        // The baseline sits at the interface font's ascent, as for its letters.
        EXPECT_EQ(glyph->Y0, std::floor(ImGui::GetIO().FontDefault->Ascent + 0.5f) - float(g.y + b.top));
        // The texture holds the coverage FreeType drew.
        const int x0 = int(std::lround(glyph->U0 * float(w))), y0 = int(std::lround(glyph->V0 * float(h)));
        std::uint64_t want = 0, have = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                want += b.coverage[std::size_t(y * b.width + x)];
                have += pixels[std::size_t((y0 + y) * w + x0 + x)];
                ASSERT_EQ(pixels[std::size_t((y0 + y) * w + x0 + x)], b.coverage[std::size_t(y * b.width + x)]);
            }
        EXPECT_EQ(have, want);
    }
    EXPECT_GT(width, 0);
    const ImVec2 size = ImGui::GetIO().FontDefault->CalcTextSizeA(ImGui::GetIO().FontDefault->FontSize, 1e9f, 0, shaped->c_str());
    EXPECT_EQ(size.x, float(width));
}

}  // namespace
}  // namespace vlm_desktop::ui
