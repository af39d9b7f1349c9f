/*
 * Checks how text becomes pictures, from the built-in bitmap font up to shaped names in several
 * scripts. TextRasteriser takes lists of candidate font files for regular, bold and fallback use,
 * and drops to the bitmap font when no regular font can be used. layout_text gives access to the
 * step before drawing: which glyph of which font stands where. Tests that need real fonts use a
 * fixture that skips them when the files are absent. Log messages are caught with a ScopedCapture,
 * which has to exist before the call that may warn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/utf8.h"
#include "vizodu/renderer/testing/text_layout.h"
#include "vizodu/renderer/text.h"

using namespace vlm_renderer;
using vlm_renderer::testing::layout_text;

namespace {

// Many expectations below hold for the glyphs and widths of this font, so the tests that measure
// it are skipped when it is absent.
const std::filesystem::path kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

bool transparent(const RgbaImage& img) {
    // Alpha is the last of each four bytes, so the walk starts at 3 and steps by 4. Colour bytes
    // under zero alpha are not looked at.
    for (size_t i = 3; i < img.pixels.size(); i += 4)
        if (img.pixels[i] != 0) return false;
    return true;
}

std::vector<uint8_t> px(const RgbaImage& img, uint32_t x, uint32_t y) {
    // Rows follow each other without padding. The cast comes before the multiplication, so the
    // offset is worked out in size_t rather than 32 bits.
    const uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(BitmapText, SizeShadowAndUnknownCharacters) {
    const RgbaImage img = render_bitmap_text("Héllo");
    // Five characters of 16 pixels and a margin of 8 make 88. The 'é' is two bytes in UTF-8 but
    // counts as one character, and the empty text below keeps just the 8.
    EXPECT_EQ(img.width, 88u);
    EXPECT_EQ(img.height, 24u);
    EXPECT_EQ(img.pixels, render_bitmap_text("H?llo").pixels);  // 'é' drawn as '?'
    EXPECT_EQ(px(img, 4, 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(px(img, 16, 6), (std::vector<uint8_t>{0, 0, 0, 180}));  // shadow only, 2 px right and down
    EXPECT_EQ(px(img, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    const RgbaImage empty = render_bitmap_text("");
    EXPECT_EQ(empty.width, 8u);
    EXPECT_TRUE(transparent(empty));
    // Rows the cabinet relies on.
    EXPECT_EQ(bitmap_glyph('A')[0], 0x0C);
    EXPECT_EQ(bitmap_glyph('g')[7], 0x1F);
    EXPECT_EQ(bitmap_glyph('\\')[0], 0x00);
    EXPECT_EQ(bitmap_glyph(0x263A)[0], 0x1E);
}

TEST(TextRaster, WithoutFontFilesEverythingFallsBackToTheBitmapFont) {
    vlm::log::ScopedCapture cap;
    // Neither list holds a file that exists, so the regular and the bold slot both come up empty.
    TextRasteriser r({"/nonexistent/a.ttf"}, {"/nonexistent/b.ttf"});
    EXPECT_EQ(r.render_text("Héllo", 30).pixels, render_bitmap_text("Héllo").pixels);
    EXPECT_EQ(r.render_text_gradient("ab", 30, 2, 0xFFFFFF, 0).width, render_bitmap_text("ab").width);
    // A further render after both slots have failed. The count below must stay at 2, so a failed
    // search is not reported again for each text.
    r.render_text("again", 12);
    size_t warnings = 0;
    for (const auto& e : cap.sink().events()) warnings += e.level == vlm::log::Level::Warn;
    EXPECT_EQ(warnings, 2u);  // once per slot
    EXPECT_TRUE(cap.sink().contains("No se encontró ninguna fuente TrueType del sistema — usando bitmap fallback"));
    EXPECT_TRUE(cap.sink().contains("No se encontró fuente Bold — usando fuente regular para título"));
}

TEST(TextRaster, DefaultFontListsTryTheWindowsFontsThenDejaVu) {
    const std::vector<std::filesystem::path> regular = TextRasteriser::default_regular_fonts();
    const std::vector<std::filesystem::path> bold = TextRasteriser::default_bold_fonts();
    // The order is the order of preference, so the positions are part of what is checked: the
    // Windows fonts come first and DejaVu is the last resort in both lists.
    ASSERT_EQ(regular.size(), 5u);
    ASSERT_EQ(bold.size(), 5u);
    EXPECT_EQ(regular[0], "C:/Windows/Fonts/segoeui.ttf");
    EXPECT_EQ(regular[3], "C:/Windows/Fonts/verdana.ttf");
    EXPECT_EQ(bold[0], "C:/Windows/Fonts/segoeuib.ttf");
    EXPECT_EQ(bold[3], "C:/Windows/Fonts/verdanab.ttf");
    EXPECT_EQ(regular[4], kRegular);
    EXPECT_EQ(bold[4], kBold);
    // With fonts-dejavu-core installed the process-wide renders use it, not
    // the bitmap font.
    if (std::filesystem::exists(kRegular)) {
        // A null regular font would mean that the search found nothing and the bitmap font is in
        // use.
        EXPECT_NE(TextRasteriser::system().regular_font(), nullptr);
        EXPECT_NE(render_text("Velmora", 20).pixels, render_bitmap_text("Velmora").pixels);
    }
}

TEST(TextRaster, BytesThatAreNoFontFallBackSilently) {
    const std::filesystem::path bogus = std::filesystem::temp_directory_path() / "vlm-not-a-font.ttf";
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the rasteriser reads them.
    std::ofstream(bogus) << "not a font";
    TextRasteriser r({bogus}, {});
    EXPECT_EQ(r.render_text("x", 20).pixels, render_bitmap_text("x").pixels);
    std::filesystem::remove(bogus);
}

// Base for tests that need both DejaVu files. A skip in SetUp keeps the test body from running, so
// the bodies can open the fonts without checking again.
class SystemFont : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kRegular) || !std::filesystem::exists(kBold))
            GTEST_SKIP() << "fonts-dejavu-core not installed";
    }
};

TEST_F(SystemFont, EmptyTextSizes) {
    TextRasteriser r({kRegular}, {kBold});
    // A whole and a broken size, since the two renderers round differently.
    for (float size : {20.0f, 33.3f}) {
        const RgbaImage t = r.render_text("", size);
        EXPECT_EQ(t.width, 8u);
        // The height is worked out at twice the size and then halved, dropping the remainder. Size
        // 20 gives (40 + 8) / 2 = 24, and 33.3 gives (67 + 8) / 2 = 37.
        EXPECT_EQ(t.height, uint32_t((std::ceil(2 * size) + 8)) / 2);
        EXPECT_TRUE(transparent(t));
        const RgbaImage g = r.render_text_gradient("", size, 3, 0xFFFFFF, 0);
        EXPECT_EQ(g.width, 8u + 6);
        // Here the size itself is rounded up, and the radius of 3 counts on both sides: 20 + 4 + 6
        // = 30, and 34 + 4 + 6 = 44 for 33.3.
        EXPECT_EQ(g.height, uint32_t(std::ceil(size)) + 4 + 6);
        EXPECT_TRUE(transparent(g));
    }
}

TEST_F(SystemFont, LayoutWidthRoundsEveryAdvanceUp) {
    std::ifstream in(kRegular, std::ios::binary);
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Of the four margins, the checks below show the first as the starting x of the pen, the third
    // as added to the width and the fourth as added to the height.
    auto one = layout_text(font, {}, "i", 40, {2, 2, 8, 4});
    auto two = layout_text(font, {}, "ii", 40, {2, 2, 8, 4});
    ASSERT_TRUE(one && two);
    // The distance between the pens is the advance as the layout uses it, before any rounding for
    // the width.
    const float adv = two->glyphs[1].pen_x - two->glyphs[0].pen_x;
    EXPECT_GT(adv, 0);
    EXPECT_EQ(one->width, 8u + uint32_t(std::ceil(adv)));
    // Each advance is rounded up by itself, not their sum. With an advance of 11.2 the width would
    // be 8 + 2 * 12 = 32, where rounding the sum would give 31.
    EXPECT_EQ(two->width, 8u + 2 * uint32_t(std::ceil(adv)));
    EXPECT_EQ(two->height, 40u + 4);
    EXPECT_FLOAT_EQ(two->glyphs[0].pen_x, 2.0f);
    // Bytes that are no font give an empty result rather than a layout without glyphs.
    EXPECT_FALSE(layout_text(std::vector<uint8_t>(100, 7), {}, "i", 40, {}));
}

TEST_F(SystemFont, AbsurdSizesAreCappedWithAWarning) {
    std::ifstream in(kRegular, std::ios::binary);
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // NaN compares false with everything, so a plain test for "larger than the limit" would let it
    // pass. It has to end at the cap like the other two.
    for (float size : {1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        // A new capture for each size, so a warning from an earlier round cannot satisfy the check
        // of a later one.
        vlm::log::ScopedCapture cap;
        auto layout = layout_text(font, {}, "W", size, {});
        ASSERT_TRUE(layout) << size;
        // The margins are all zero here, so the height is exactly the capped size.
        EXPECT_EQ(layout->height, uint32_t(kMaxTextSize)) << size;
        EXPECT_TRUE(cap.sink().contains("tamaño de texto excesivo")) << size;
    }
    TextRasteriser r({kRegular}, {kBold});
    const RgbaImage huge = r.render_text("W", 3e8f);  // used to throw bad_alloc
    // render_text adds its own margin, hence the 8 on top of the cap.
    EXPECT_LE(huge.height, uint32_t(kMaxTextSize) + 8);
}

// A name far wider than any texture is cut to what one holds and ends in
// "…": the picture is the one of its cut text.
TEST_F(SystemFont, TextWiderThanATextureIsCutWithAnEllipsis) {
    TextRasteriser r({kRegular}, {kBold});
    const std::string endless(5000, 'W');
    // The limit has to hold for outlined text, gradient text and the bitmap font alike, each with
    // margins and character widths of its own.
    for (const RgbaImage& image : {r.render_text(endless, 40), r.render_text_gradient(endless, 46, 3, 0xFFFFFF, 0),
                                   render_bitmap_text(endless)}) {
        EXPECT_LE(image.width, kWidestTextPicture);
        // The lower bound catches a cut that is far too early. One more 'W' and the ellipsis fit
        // well within 200 pixels at these sizes.
        EXPECT_GT(image.width, kWidestTextPicture - 200) << "the room is filled";
    }
    const RgbaImage cut = r.render_text_gradient(endless, 46, 3, 0xFFFFFF, 0);
    bool same = false;
    // The number of letters that fit depends on the font, so it is searched for instead of written
    // down. The loop stops at the first length whose picture equals the cut one.
    for (std::size_t keep = 60; keep < 120 && !same; ++keep)
        same = r.render_text_gradient(std::string(keep, 'W') + "…", 46, 3, 0xFFFFFF, 0).pixels == cut.pixels;
    EXPECT_TRUE(same);
}

TEST_F(SystemFont, TextIsWhiteOverADarkOutline) {
    TextRasteriser r({kRegular}, {kBold});
    const RgbaImage img = r.render_text("Hello", 24);
    ASSERT_GT(img.width, 40u);
    size_t white = 0, dark = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        const uint8_t* p = &img.pixels[i];
        // The colour of a fully transparent pixel does not show, so it is left out of the checks.
        if (p[3] == 0) continue;
        // White text over a dark outline blends to greys, so the three channels must stay equal
        // even at the edges.
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        // The alpha limit keeps faint edge pixels out of the count of white ones.
        if (p[0] == 255 && p[3] > 200) ++white;
        if (p[0] == 0) ++dark;
    }
    EXPECT_GT(white, 20u);
    EXPECT_GT(dark, 20u);
}

TEST_F(SystemFont, GradientMixesInLinearLightAndFallsBackToRegular) {
    // Halfway in linear light is not halfway in stored values. With a gamma of 2.2, 0.5 goes back
    // to 0.73 of 255, which is 186, where a plain average would give about 127.
    EXPECT_EQ(gradient_channel(0, 255, 0.5), 186);
    EXPECT_EQ(gradient_channel(0, 255, 0.0), 0);
    EXPECT_EQ(gradient_channel(0, 255, 1.0), 255);

    TextRasteriser r({kRegular}, {kBold});
    // Both ends are white, so the gradient has no effect and whatever colour is seen comes from
    // the glyphs alone.
    const RgbaImage white = r.render_text_gradient("Hi", 30, 0, 0xFFFFFF, 0xFFFFFF);
    uint8_t brightest = 0;
    for (size_t i = 0; i < white.pixels.size(); i += 4) {
        EXPECT_TRUE(white.pixels[i] == white.pixels[i + 1] && white.pixels[i + 1] == white.pixels[i + 2]);
        brightest = std::max(brightest, white.pixels[i]);
        // Radius 0: nothing but the glyphs is drawn.
        if (white.pixels[i + 3] > 0) {
            // With an outline, black pixels with some alpha would turn up here. Radius 0 must
            // leave none.
            EXPECT_GT(white.pixels[i], 0);
        }
    }
    EXPECT_EQ(brightest, 255);

    // Red is the low byte: 0x0000FF is red.
    const RgbaImage red = r.render_text_gradient("I", 30, 0, 0x0000FF, 0x0000FF);
    bool saw_red = false;
    // Just fully opaque pixels are asked, because a partly covered one need not hold the pure
    // colour.
    for (size_t i = 0; i < red.pixels.size(); i += 4)
        if (red.pixels[i + 3] == 255 && red.pixels[i] == 255 && red.pixels[i + 2] == 0) saw_red = true;
    EXPECT_TRUE(saw_red);

    vlm::log::ScopedCapture cap;
    // The bold file does not exist while the regular one does, so the title is drawn with real
    // glyphs and not with the bitmap font.
    TextRasteriser no_bold({kRegular}, {"/nonexistent/bold.ttf"});
    const RgbaImage g = no_bold.render_text_gradient("Hi", 30, 2, 0x000000, 0xFFFFFF);
    EXPECT_GT(g.width, 20u);
    // The second render is there for the count: the warning must still have been given once.
    no_bold.render_text_gradient("Hi", 30, 2, 0x000000, 0xFFFFFF);
    size_t warned = 0;
    for (const auto& e : cap.sink().events())
        warned += e.message == "No se encontró fuente Bold — usando fuente regular para título";
    EXPECT_EQ(warned, 1u);
    // The top rows of the text are darker than the bottom ones.
    auto row_max = [&](uint32_t y) {
        uint8_t m = 0;
        for (uint32_t x = 0; x < g.width; ++x)
            if (g.pixels[(size_t(y) * g.width + x) * 4 + 3] == 255) m = std::max(m, g.pixels[(size_t(y) * g.width + x) * 4]);
        return m;
    };
    uint8_t top = 0, bottom = 0;
    // The gradient runs from black at the top to white at the bottom, so the brightest pixel of
    // the upper half must stay below that of the lower half.
    for (uint32_t y = 0; y < g.height / 2; ++y) top = std::max(top, row_max(y));
    for (uint32_t y = g.height / 2; y < g.height; ++y) bottom = std::max(bottom, row_max(y));
    EXPECT_LT(top, bottom);
}

// Names in any script: a character the font lacks comes from the first
// fallback font that has it, and the fallbacks are read only when a text
// needs them.
class FallbackFonts : public SystemFont {
protected:
    void SetUp() override {
        // A skip in the base returns from the base SetUp and not from this one, so the lines below
        // still run. read then gives an empty vector for a file that is not there.
        SystemFont::SetUp();
        if (!std::filesystem::exists(kDroid)) GTEST_SKIP() << "fonts-droid-fallback not installed";
        regular_ = read(kRegular);
        droid_ = read(kDroid);
    }
    static std::vector<uint8_t> read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static inline const std::filesystem::path kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    std::vector<uint8_t> regular_, droid_;
};

TEST_F(FallbackFonts, EachCharacterComesFromTheFirstFontThatHasIt) {
    const std::vector<uint8_t> not_a_font(100, 7);
    // The spans point into the two vectors, which therefore have to live as long as the layouts
    // are made. The bytes that are no font come first, to show that such an entry is passed over.
    const std::span<const uint8_t> fallbacks[] = {not_a_font, droid_};
    struct Case {
        const char* what;
        std::string text;
        // 0 is the regular font and n is entry n - 1 of the fallbacks. Droid is 2 and not 1,
        // because the unusable entry before it keeps its number.
        uint8_t face;  // of every glyph
        bool found;
    } cases[] = {
        {"Greek", "\u039C\u03AC\u03C7\u03B7", 0, true},
        {"Cyrillic", "\u0422\u0435\u0442\u0440\u0438\u0441", 0, true},
        {"Hebrew", "\u05DE\u05DC\u05D7", 0, true},
        {"Arabic", "\u062D\u0631\u0628", 0, true},
        {"an emoji DejaVu draws", "\U0001F600", 0, true},
        {"Japanese", "\u5927\u9B54\u754C\u6751\u30B9\u30C8", 2, true},
        {"a character no font has", "\uA500", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = layout_text(regular_, fallbacks, c.text, 40, {});
        ASSERT_TRUE(layout);
        for (const auto& g : layout->glyphs) {
            EXPECT_EQ(g.face, c.face);
            // Glyph 0 of a TrueType font is the box for a missing character. A character that no
            // font has stays with face 0 and gets that box.
            EXPECT_EQ(g.glyph_index != 0, c.found);
            EXPECT_GT(g.scale, 0);
        }
        // The margins are zero, so the width is made of the advances. It is compared with the
        // number of code points, not of UTF-8 bytes.
        EXPECT_GT(layout->width, 10u * vlm::utf8::to_u32(c.text).size()) << "every glyph advances the pen";
    }
    // The emoji presentation sign after a heart is drawn as nothing.
    auto heart = layout_text(regular_, fallbacks, "\u2764\uFE0F", 40, {});
    ASSERT_TRUE(heart);
    // Two code points go in and one glyph comes out, so the sign leaves neither a box nor a gap.
    ASSERT_EQ(heart->glyphs.size(), 1u);
    EXPECT_NE(heart->glyphs[0].glyph_index, 0u);
    // Without the fallback the Japanese is the missing-glyph box.
    auto bare = layout_text(regular_, {}, "\u5927", 40, {});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->glyphs[0].glyph_index, 0u);
}

TEST_F(FallbackFonts, TheRasteriserDrawsJapaneseAndReadsTheFallbackOnlyWhenNeeded) {
    auto dir = vlm::TempDir::create("vlm-fallback-font");
    ASSERT_TRUE(dir);
    // A copy of the font, so that the test can delete it and see when it is read.
    const auto copy = dir->path() / "fallback.ttf";
    std::filesystem::copy_file(kDroid, copy);
    // The first fallback path does not exist, so the search has to go on to the second.
    TextRasteriser r({kRegular}, {kBold}, {"/nonexistent/first.ttf", copy});
    TextRasteriser bare({kRegular}, {kBold});
    const std::string name = "\u5927\u9B54\u754C\u6751";
    // DejaVu has the Greek letters itself, so no fallback is needed, and both rasterisers must
    // draw the same picture.
    EXPECT_EQ(r.render_text("Pac-Man \u039C\u03AC\u03C7\u03B7", 24).pixels,
              bare.render_text("Pac-Man \u039C\u03AC\u03C7\u03B7", 24).pixels);
    // Nothing needed it yet: with the file gone the name has no glyphs.
    std::filesystem::remove(copy);
    // This is the first text that needs a fallback. Had the file been read earlier, the name would
    // be drawn with real glyphs and differ from the picture of bare.
    const RgbaImage missing = r.render_text(name, 24);
    EXPECT_EQ(missing.pixels, bare.render_text(name, 24).pixels);

    std::filesystem::copy_file(kDroid, copy);
    // A new rasteriser, because r has already looked for its fallbacks while the copy was gone.
    TextRasteriser again({kRegular}, {kBold}, {copy});
    const RgbaImage drawn = again.render_text(name, 24);
    EXPECT_NE(drawn.pixels, missing.pixels);
    // Two ideographs differ; two missing-glyph boxes do not.
    EXPECT_EQ(bare.render_text("\u5927", 24).pixels, bare.render_text("\u6751", 24).pixels);
    EXPECT_NE(again.render_text("\u5927", 24).pixels, again.render_text("\u6751", 24).pixels);
    EXPECT_NE(again.render_text_gradient(name, 30, 2, 0xFFFFFF, 0x0000FF).pixels,
              bare.render_text_gradient(name, 30, 2, 0xFFFFFF, 0x0000FF).pixels);
    std::filesystem::remove(copy);
    // The copy is deleted after it was used, so an equal picture shows that the font is kept in
    // memory.
    EXPECT_EQ(again.render_text(name, 24).pixels, drawn.pixels) << "read once";
}

// Every script a game name is written in has a font behind it, from the
// Debian packages the installation brings.
TEST(TextRaster, DefaultFallbacksDrawEveryScriptOfTheNames) {
    const auto paths = TextRasteriser::default_fallback_fonts();
    EXPECT_EQ(paths.front().filename(), "DejaVuSans.ttf");
    // A file that cannot be opened leaves an empty entry instead of being left out, so bytes and
    // paths keep the same positions.
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The spans view the vectors in bytes, which must not change from here on.
    std::vector<std::span<const uint8_t>> fallbacks(bytes.begin(), bytes.end());
    // The first fallback also serves as the regular font, so its glyphs are reported as face 0.
    const auto& regular = bytes.front();
    ASSERT_FALSE(regular.empty()) << "fonts-dejavu-core not installed";
    struct Case {
        const char* script;
        std::string text;
        std::string font;  // file the glyphs come from
    } cases[] = {
        {"Latin", "Pac-Man \u00C9l\u00E9", "DejaVuSans.ttf"},
        {"Greek", "\u039C\u03AC\u03C7\u03B7", "DejaVuSans.ttf"},
        {"Cyrillic", "\u0422\u0435\u0442\u0440\u0438\u0441", "DejaVuSans.ttf"},
        {"Hebrew", "\u05DE\u05DC\u05D7\u05DE\u05EA", "DejaVuSans.ttf"},
        {"Arabic", "\u0644\u0639\u0628\u0629", "DejaVuSans.ttf"},
        {"Chinese", "\u8857\u5934\u9738\u738B", "DroidSansFallbackFull.ttf"},
        {"Japanese", "\u30B9\u30C8\u30EA\u30FC\u30C8", "DroidSansFallbackFull.ttf"},
        {"Korean", "\uC2A4\uD2B8\uB9AC\uD2B8 \uD30C\uC774\uD130", "NanumGothic.ttf"},
        {"Thai", "\u0E40\u0E01\u0E21\u0E2A\u0E4C", "Loma.ttf"},
        {"Devanagari", "\u0916\u0947\u0932", "Lohit-Devanagari.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto layout = layout_text(regular, fallbacks, c.text, 40, {});
        ASSERT_TRUE(layout);
        ASSERT_FALSE(layout->glyphs.empty());
        for (const auto& g : layout->glyphs) {
            if (g.face == 0) continue;  // the space between words
            EXPECT_NE(g.glyph_index, 0u) << "a glyph of its own, not the missing-glyph box";
            // Guards the subscript below: face n stands for paths[n - 1], so n may be as large as
            // the number of paths but no larger.
            ASSERT_LE(g.face, paths.size());
            EXPECT_EQ(paths[g.face - 1].filename(), c.font);
        }
    }
}

// Right-to-left names are laid out from the right, Arabic letters take
// their joined forms, and the shaper places the Devanagari vowel sign that
// is written before its consonant.
TEST_F(SystemFont, NamesAreShapedAndLaidOutInReadingOrder) {
    std::ifstream in(kRegular, std::ios::binary);
    std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Glyph number of a text that comes out as a single glyph. A failed layout or several glyphs
    // give 0, the same number as the missing-glyph box.
    auto glyph_of = [&](const char* text) {
        auto l = layout_text(font, {}, text, 40, {});
        return l && l->glyphs.size() == 1 ? l->glyphs[0].glyph_index : 0u;
    };
    // Glyphs from left to right.
    auto drawn = [&](const std::string& text) {
        std::vector<uint32_t> out;
        auto l = layout_text(font, {}, text, 40, {});
        if (!l) return out;
        auto glyphs = l->glyphs;
        // Sorted by pen position, so the result does not rest on the order in which the layout
        // lists its glyphs. The sort is stable, so glyphs at the same position keep their order.
        std::stable_sort(glyphs.begin(), glyphs.end(), [](auto& a, auto& b) { return a.pen_x < b.pen_x; });
        for (const auto& g : glyphs) out.push_back(g.glyph_index);
        return out;
    };
    const uint32_t alef = glyph_of("\u05D0"), bet = glyph_of("\u05D1"), gimel = glyph_of("\u05D2");
    // The text is stored as alef, bet, gimel and read from the right, so gimel stands furthest
    // left.
    EXPECT_EQ(drawn("\u05D0\u05D1\u05D2"), (std::vector<uint32_t>{gimel, bet, alef}));
    const uint32_t a = glyph_of("a"), space = glyph_of(" ");
    // The first letter is Latin, so the line as a whole runs from the left, and just the Hebrew
    // part is turned round behind the space.
    EXPECT_EQ(drawn("a \u05D0\u05D1"), (std::vector<uint32_t>{a, space, bet, alef})) << "a Latin name keeps its start";
    // Lam, ain, beh, teh marbuta: the same glyphs as their presentation
    // forms, from the right.
    EXPECT_EQ(drawn("\u0644\u0639\u0628\u0629"),
              (std::vector<uint32_t>{glyph_of("\uFE94"), glyph_of("\uFE92"), glyph_of("\uFECC"), glyph_of("\uFEDF")}));
    // Gives the check above its worth: if both forms had the same number, it would pass without
    // any joining.
    EXPECT_NE(glyph_of("\u0644"), glyph_of("\uFEDF")) << "the isolated lam is not its initial form";

    std::ifstream deva("/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", std::ios::binary);
    std::vector<uint8_t> lohit((std::istreambuf_iterator<char>(deva)), std::istreambuf_iterator<char>());
    const std::span<const uint8_t> fallbacks[] = {lohit};
    auto ki = layout_text(font, fallbacks, "\u0915\u093F", 40, {});
    // The consonant laid out alone gives the glyph number to look for in the pair.
    auto ka = layout_text(font, fallbacks, "\u0915", 40, {});
    ASSERT_TRUE(ki && ka);
    // The text holds the consonant U+0915 first and the vowel sign U+093F second. After shaping
    // the sign is glyph 0 and stands to the left, and the consonant is glyph 1.
    ASSERT_EQ(ki->glyphs.size(), 2u);
    ASSERT_EQ(ka->glyphs.size(), 1u);
    EXPECT_EQ(ki->glyphs[1].glyph_index, ka->glyphs[0].glyph_index) << "the consonant comes second";
    EXPECT_LT(ki->glyphs[0].pen_x, ki->glyphs[1].pen_x);
}
