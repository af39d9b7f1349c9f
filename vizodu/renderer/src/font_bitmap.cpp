/*
 * Turns UTF-8 text into RGBA pictures. FreeType and HarfBuzz are loaded once at run time; a
 * FaceChain picks a font for each character, layout_with() shapes and places the glyphs,
 * layout_within() shortens text that is too wide, and draw_coverage() rasterises the result to one
 * byte per pixel. TextRasteriser reads and keeps the font files and adds colour, halo or outline
 * to that coverage. Where no usable font or layout is at hand, the built-in 8 x 8 shapes are drawn
 * instead.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>

#include "common/bidi.h"
#include "common/log.h"
#include "common/utf8.h"
#include "platform/shared_library.h"
#include "vizodu/renderer/src/text_faces.h"
#include "vizodu/renderer/text.h"

namespace vlm_renderer {

namespace {

constexpr std::string_view kFontBitmapTarget = "vlm_renderer::font_bitmap";

// The classic 8 x 8 PC text-mode shapes for code points 32-126; bit 0 is the
// leftmost pixel. Apostrophe, backslash and grave accent are blank.
constexpr uint8_t kFont8x8[95][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x18, 0x18, 0x18, 0x18, 0x18, 0x00, 0x18, 0x00},  // !
    {0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00},  // "
    {0x36, 0x36, 0x7F, 0x36, 0x7F, 0x36, 0x36, 0x00},  // #
    {0x0C, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x0C, 0x00},  // $
    {0x00, 0x63, 0x33, 0x18, 0x0C, 0x66, 0x63, 0x00},  // %
    {0x1C, 0x36, 0x1C, 0x6E, 0x3B, 0x33, 0x6E, 0x00},  // &
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // '
    {0x18, 0x0C, 0x06, 0x06, 0x06, 0x0C, 0x18, 0x00},  // (
    {0x06, 0x0C, 0x18, 0x18, 0x18, 0x0C, 0x06, 0x00},  // )
    {0x00, 0x66, 0x3C, 0xFF, 0x3C, 0x66, 0x00, 0x00},  // *
    {0x00, 0x0C, 0x0C, 0x3F, 0x0C, 0x0C, 0x00, 0x00},  // +
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // ,
    {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00},  // -
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // .
    {0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x01, 0x00},  // /
    {0x3E, 0x63, 0x73, 0x7B, 0x6F, 0x67, 0x3E, 0x00},  // 0
    {0x0C, 0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0x00},  // 1
    {0x1E, 0x33, 0x30, 0x1C, 0x06, 0x33, 0x3F, 0x00},  // 2
    {0x1E, 0x33, 0x30, 0x1C, 0x30, 0x33, 0x1E, 0x00},  // 3
    {0x38, 0x3C, 0x36, 0x33, 0x7F, 0x30, 0x78, 0x00},  // 4
    {0x3F, 0x03, 0x1F, 0x30, 0x30, 0x33, 0x1E, 0x00},  // 5
    {0x1C, 0x06, 0x03, 0x1F, 0x33, 0x33, 0x1E, 0x00},  // 6
    {0x3F, 0x33, 0x30, 0x18, 0x0C, 0x0C, 0x0C, 0x00},  // 7
    {0x1E, 0x33, 0x33, 0x1E, 0x33, 0x33, 0x1E, 0x00},  // 8
    {0x1E, 0x33, 0x33, 0x3E, 0x30, 0x18, 0x0E, 0x00},  // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x00},  // :
    {0x00, 0x0C, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x06},  // ;
    {0x18, 0x0C, 0x06, 0x03, 0x06, 0x0C, 0x18, 0x00},  // <
    {0x00, 0x00, 0x3F, 0x00, 0x00, 0x3F, 0x00, 0x00},  // =
    {0x06, 0x0C, 0x18, 0x30, 0x18, 0x0C, 0x06, 0x00},  // >
    {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00},  // ?
    {0x3E, 0x63, 0x7B, 0x7B, 0x7B, 0x03, 0x1E, 0x00},  // @
    {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00},  // A
    {0x3F, 0x66, 0x66, 0x3E, 0x66, 0x66, 0x3F, 0x00},  // B
    {0x3C, 0x66, 0x03, 0x03, 0x03, 0x66, 0x3C, 0x00},  // C
    {0x1F, 0x36, 0x66, 0x66, 0x66, 0x36, 0x1F, 0x00},  // D
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x46, 0x7F, 0x00},  // E
    {0x7F, 0x46, 0x16, 0x1E, 0x16, 0x06, 0x0F, 0x00},  // F
    {0x3C, 0x66, 0x03, 0x03, 0x73, 0x66, 0x7C, 0x00},  // G
    {0x33, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x33, 0x00},  // H
    {0x1E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // I
    {0x78, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E, 0x00},  // J
    {0x67, 0x66, 0x36, 0x1E, 0x36, 0x66, 0x67, 0x00},  // K
    {0x0F, 0x06, 0x06, 0x06, 0x46, 0x66, 0x7F, 0x00},  // L
    {0x63, 0x77, 0x7F, 0x7F, 0x6B, 0x63, 0x63, 0x00},  // M
    {0x63, 0x67, 0x6F, 0x7B, 0x73, 0x63, 0x63, 0x00},  // N
    {0x1C, 0x36, 0x63, 0x63, 0x63, 0x36, 0x1C, 0x00},  // O
    {0x3F, 0x66, 0x66, 0x3E, 0x06, 0x06, 0x0F, 0x00},  // P
    {0x1E, 0x33, 0x33, 0x33, 0x3B, 0x1E, 0x38, 0x00},  // Q
    {0x3F, 0x66, 0x66, 0x3E, 0x36, 0x66, 0x67, 0x00},  // R
    {0x1E, 0x33, 0x07, 0x0E, 0x38, 0x33, 0x1E, 0x00},  // S
    {0x3F, 0x2D, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // T
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x3F, 0x00},  // U
    {0x33, 0x33, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // V
    {0x63, 0x63, 0x63, 0x6B, 0x7F, 0x77, 0x63, 0x00},  // W
    {0x63, 0x63, 0x36, 0x1C, 0x1C, 0x36, 0x63, 0x00},  // X
    {0x33, 0x33, 0x33, 0x1E, 0x0C, 0x0C, 0x1E, 0x00},  // Y
    {0x7F, 0x63, 0x31, 0x18, 0x4C, 0x66, 0x7F, 0x00},  // Z
    {0x1E, 0x06, 0x06, 0x06, 0x06, 0x06, 0x1E, 0x00},  // [
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // backslash
    {0x1E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1E, 0x00},  // ]
    {0x08, 0x1C, 0x36, 0x63, 0x00, 0x00, 0x00, 0x00},  // ^
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // _
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // `
    {0x00, 0x00, 0x1E, 0x30, 0x3E, 0x33, 0x6E, 0x00},  // a
    {0x07, 0x06, 0x06, 0x3E, 0x66, 0x66, 0x3B, 0x00},  // b
    {0x00, 0x00, 0x1E, 0x33, 0x03, 0x33, 0x1E, 0x00},  // c
    {0x38, 0x30, 0x30, 0x3E, 0x33, 0x33, 0x6E, 0x00},  // d
    {0x00, 0x00, 0x1E, 0x33, 0x3F, 0x03, 0x1E, 0x00},  // e
    {0x1C, 0x36, 0x06, 0x0F, 0x06, 0x06, 0x0F, 0x00},  // f
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // g
    {0x07, 0x06, 0x36, 0x6E, 0x66, 0x66, 0x67, 0x00},  // h
    {0x0C, 0x00, 0x0E, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // i
    {0x30, 0x00, 0x30, 0x30, 0x30, 0x33, 0x33, 0x1E},  // j
    {0x07, 0x06, 0x66, 0x36, 0x1E, 0x36, 0x67, 0x00},  // k
    {0x0E, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x1E, 0x00},  // l
    {0x00, 0x00, 0x33, 0x7F, 0x7F, 0x6B, 0x63, 0x00},  // m
    {0x00, 0x00, 0x1F, 0x33, 0x33, 0x33, 0x33, 0x00},  // n
    {0x00, 0x00, 0x1E, 0x33, 0x33, 0x33, 0x1E, 0x00},  // o
    {0x00, 0x00, 0x3B, 0x66, 0x66, 0x3E, 0x06, 0x0F},  // p
    {0x00, 0x00, 0x6E, 0x33, 0x33, 0x3E, 0x30, 0x78},  // q
    {0x00, 0x00, 0x3B, 0x6E, 0x66, 0x06, 0x0F, 0x00},  // r
    {0x00, 0x00, 0x3E, 0x03, 0x1E, 0x30, 0x1F, 0x00},  // s
    {0x08, 0x0C, 0x3E, 0x0C, 0x0C, 0x2C, 0x18, 0x00},  // t
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x33, 0x6E, 0x00},  // u
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x1E, 0x0C, 0x00},  // v
    {0x00, 0x00, 0x63, 0x6B, 0x7F, 0x7F, 0x36, 0x00},  // w
    {0x00, 0x00, 0x63, 0x36, 0x1C, 0x36, 0x63, 0x00},  // x
    {0x00, 0x00, 0x33, 0x33, 0x33, 0x3E, 0x30, 0x1F},  // y
    {0x00, 0x00, 0x3F, 0x19, 0x0C, 0x26, 0x3F, 0x00},  // z
    {0x38, 0x0C, 0x0C, 0x07, 0x0C, 0x0C, 0x38, 0x00},  // {
    {0x18, 0x18, 0x18, 0x00, 0x18, 0x18, 0x18, 0x00},  // |
    {0x07, 0x0C, 0x0C, 0x38, 0x0C, 0x0C, 0x07, 0x00},  // }
    {0x6E, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ~
};

}  // namespace

namespace text_faces {

// The static initialiser runs once, even with several threads calling. A failure is kept too, so
// it is logged once and not tried again.
const TextLibraries* text_libraries() {
    static const std::optional<TextLibraries> libraries = []() -> std::optional<TextLibraries> {
        auto ft = vlm::platform::load_library_api<FreeTypeApi>(
            VLM_FREETYPE_SONAME, [](auto& bind, FreeTypeApi& api) { VLM_FREETYPE_FUNCTIONS(VLM_LIBRARY_BIND) });
        // HarfBuzz is tried after FreeType has loaded; otherwise FreeType's error is passed on, so
        // the single check below covers both.
        auto hb = ft ? vlm::platform::load_library_api<HarfBuzzApi>(
                           VLM_HARFBUZZ_SONAME,
                           [](auto& bind, HarfBuzzApi& api) { VLM_HARFBUZZ_FUNCTIONS(VLM_LIBRARY_BIND) })
                     : vlm::Result<HarfBuzzApi>(vlm::fail(ft.error()));
        if (!hb) {
            vlm::log::error(kFontBitmapTarget,
                            "[text] no se pueden abrir las bibliotecas de texto — se usa la fuente de mapa de bits",
                            {{"error", hb.error().message()}});
            return std::nullopt;
        }
        return TextLibraries{*ft, *hb};
    }();
    return libraries ? &*libraries : nullptr;
}

// Both accessors dereference the result directly, so they may be called only after
// text_libraries() has returned a non-null pointer.
const FreeTypeApi& ft() { return text_libraries()->ft; }
const HarfBuzzApi& hb() { return text_libraries()->hb; }

}  // namespace text_faces

namespace {

using text_faces::Face;
using text_faces::FaceChain;
using text_faces::ft;
using text_faces::hb;
using text_faces::text_libraries;

// UTF-8 to code points; each byte that starts no well-formed character
// becomes U+FFFD.
std::vector<uint32_t> code_points(std::string_view s) {
    const std::u32string chars = vlm::utf8::to_u32(s);
    return std::vector<uint32_t>(chars.begin(), chars.end());
}

// Rounds up and saturates: 12.1 gives 13, while NaN, zero and negative values give 0. The limits
// come before the cast because converting an out-of-range double is undefined.
uint32_t ceil_u32(double v) {
    const double c = std::ceil(v);
    if (!(c > 0)) return 0;
    if (c >= 4294967295.0) return 4294967295u;
    return uint32_t(c);
}

// Characters drawn as nothing: zero-width spaces and joiners, variation
// selectors (the emoji presentation sign after a heart) and tags. They stay
// with the face of the letter before them, as do combining marks (Thai
// vowels and tones, Devanagari vowel signs), so that the shaper sees the
// letter and its marks together.
bool ignorable(uint32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xE0000 && cp <= 0xE0FFF);
}

bool mark(uint32_t cp) {
    // Unicode has no combining marks below U+0300, so plain Latin text skips the library call.
    if (cp < 0x0300) return false;
    switch (hb().hb_unicode_general_category(hb().hb_unicode_funcs_get_default(), cp)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

// The face each character is drawn with.
std::vector<uint8_t> faces_for(FaceChain& chain, std::u32string_view chars) {
    std::vector<uint8_t> faces(chars.size(), 0);
    for (size_t i = 0; i < chars.size(); ++i) {
        const uint32_t cp = chars[i];
        // An ignorable character follows its neighbour without a glyph check, as nothing is drawn
        // for it. A mark follows only if that face has it; otherwise it is looked up like a
        // letter. The first character has no neighbour and is looked up too.
        if (i > 0 && (ignorable(cp) || (mark(cp) && chain.has(faces[i - 1], cp)))) {
            faces[i] = faces[i - 1];
            continue;
        }
        faces[i] = chain.find(cp).first;
    }
    return faces;
}

}  // namespace

namespace text_faces {

// Works in font units scaled so that ascender to descender spans the requested size. With size 20,
// ascender 1900 and descender -500, the scale is 20 / 2400 and the baseline lies 15.83 pixels
// below the top margin. The chain must have a primary face.
std::optional<TextLayout> layout_with(FaceChain& chain, std::string_view text, float size, TextMargins m) {
    // The negated comparison also catches NaN, which becomes the maximum size.
    if (!(size <= kMaxTextSize)) {
        // A theme asking for an absurd size would need a canvas beyond memory.
        vlm::log::warn(kFontBitmapTarget, "[text] tamaño de texto excesivo — se limita", {{"size", size}, {"max", kMaxTextSize}});
        size = kMaxTextSize;
    }
    FT_Face face = chain.primary();
    const double asc = face->ascender, desc = face->descender;
    // Guards the division below: a font without height has no usable scale.
    if (asc - desc <= 0) return std::nullopt;
    TextLayout out;
    const double s = size / (asc - desc);
    out.scale = float(s);
    out.baseline = float(asc * s + m.y0);
    double pen = m.x0;
    // Kept apart from the pen: the pen keeps fractions, while the width adds each advance rounded
    // up. Two advances of 7.2 move the pen by 14.4 but widen the canvas by 16, so rounding does
    // not cut the last glyph.
    uint64_t width = m.extra_width;
    const std::u32string chars = vlm::utf8::to_u32(text);
    const std::vector<uint8_t> faces = faces_for(chain, chars);
    hb_buffer_t* buf = hb().hb_buffer_create();
    // Each run of one direction, in the order it is seen, is shaped in
    // pieces of one face; a right-to-left run's pieces go from its end.
    auto shape = [&](size_t start, size_t length, bool rtl) {
        // The callers cut the text so that all characters of a piece share one face, so the first
        // one speaks for them.
        const uint8_t index = faces[start];
        const Face& f = chain.face(index);
        // A piece whose face cannot be used is left out and takes no width.
        if (!f.get() || !f.shaper()) return;
        // A fallback's glyphs are drawn at the font's em size.
        const double fs = index == 0 || f.get()->units_per_EM == 0
                              ? s
                              : s * double(face->units_per_EM ? face->units_per_EM : 2048) / f.get()->units_per_EM;
        hb().hb_buffer_clear_contents(buf);
        hb().hb_buffer_set_flags(buf, hb_buffer_flags_t(HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                                   (start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                   (start + length == chars.size() ? HB_BUFFER_FLAG_EOT : 0)));
        // The whole text is passed with the piece marked inside it, so the shaper sees the
        // neighbouring characters. Arabic letters depend on this for their joined forms at the
        // edge of a piece.
        hb().hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(chars.data()), int(chars.size()),
                            unsigned(start), int(length));
        // Set before the guess, which fills in only properties still unset, such as the script.
        hb().hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb().hb_buffer_guess_segment_properties(buf);
        hb().hb_shape(f.shaper(), buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb().hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb().hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned g = 0; g < n; ++g) {
            const double adv = double(pos[g].x_advance) * fs;
            // After shaping, codepoint holds a glyph index and no longer a character. The offsets
            // shift this glyph alone and do not move the pen.
            out.glyphs.push_back({info[g].codepoint, float(pen + pos[g].x_offset * fs), index, float(fs),
                                  float(pos[g].y_offset * fs)});
            pen += adv;
            width = std::min<uint64_t>(width + ceil_u32(adv), 4294967295u);
        }
    };
    for (const vlm::bidi::Run& run : vlm::bidi::visual_runs(chars)) {
        std::vector<std::pair<size_t, size_t>> pieces;
        // Cuts the run wherever the face changes: faces 0 0 2 2 0 give pieces of length 2, 2 and
        // 1.
        for (size_t i = run.start; i < run.start + run.length;) {
            size_t j = i + 1;
            while (j < run.start + run.length && faces[j] == faces[i]) ++j;
            pieces.emplace_back(i, j - i);
            i = j;
        }
        // The pen moves from left to right, so the last piece of a right-to-left run has to be
        // placed first.
        if (run.rtl) std::reverse(pieces.begin(), pieces.end());
        for (const auto& [start, length] : pieces) shape(start, length, run.rtl);
    }
    hb().hb_buffer_destroy(buf);
    out.width = uint32_t(width);
    // The scaled ascender minus descender is the requested size again, apart from rounding.
    out.height = ceil_u32(asc * s - desc * s) + m.extra_height;
    return out;
}

// Glyph coverage of a laid-out text, one byte per pixel.
// The layout of `text`, or of its longest beginning that fits `limit`
// pixels with "…" after it.
}  // namespace text_faces

namespace {

using text_faces::layout_with;

// Text that fits comes back with its first layout. Otherwise the text is cut between code points,
// so no UTF-8 sequence is split, and laid out anew with the ellipsis on each try, because shaping
// can change the widths.
std::optional<TextLayout> layout_within(FaceChain& chain, std::string_view text, float size, TextMargins m,
                                        uint32_t limit) {
    auto layout = layout_with(chain, text, size, m);
    if (!layout || layout->width <= limit) return layout;
    const std::u32string chars = vlm::utf8::to_u32(text);
    // Glyphs are about as wide as each other: the share that fits, then
    // fewer until it does.
    std::size_t keep = std::size_t(double(chars.size()) * limit / layout->width);
    // 100 characters that take 2000 pixels against a limit of 500 start at 25. The share is below
    // the full count, since the width exceeded the limit, so chars[i] stays in range.
    while (keep > 0) {
        std::string cut;
        for (std::size_t i = 0; i < keep; ++i) vlm::utf8::append(cut, chars[i]);
        cut += "…";
        auto shorter = layout_with(chain, cut, size, m);
        if (!shorter || shorter->width <= limit) return shorter;
        // Taking at least one character away guarantees that the loop ends. If 25 characters still
        // take 520 pixels, the next try is 24.
        keep = std::min(keep - 1, std::size_t(double(keep) * limit / shorter->width));
    }
    // Not even one character fits beside the ellipsis, so it stands alone, even if it is wider
    // than the limit.
    return layout_with(chain, "…", size, m);
}

// The layout must come from the same chain, because its glyphs name their faces by index in that
// chain. Glyphs that fail to load, have no outline (such as spaces) or cover no pixels are
// skipped.
std::vector<uint8_t> draw_coverage(const FaceChain& chain, const TextLayout& layout) {
    std::vector<uint8_t> cov(size_t(layout.width) * layout.height, 0);
    // The baseline is split in two: the whole part chooses the canvas row, and the fraction moves
    // the outline itself, which keeps sub-pixel placement.
    const double base_floor = std::floor(layout.baseline);
    const double base_frac = layout.baseline - base_floor;
    std::vector<uint8_t> buf;
    for (const auto& g : layout.glyphs) {
        const Face& f = chain.face(g.face);
        FT_Face face = f.get();
        // FreeType outlines count in 1/64 pixel, hence the 64. A glyph without a scale of its own
        // takes the layout's.
        const double scale64 = double(g.scale > 0 ? g.scale : layout.scale) * 64.0;
        // NO_SCALE delivers the outline in font units, so the matrix below is the only scaling
        // applied.
        if (ft().FT_Load_Glyph(face, g.glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) continue;
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) continue;
        FT_Outline& outline = face->glyph->outline;
        // Matrix entries are 16.16 fixed point. At a scale of 0.01 the factor is 0.64, stored as
        // 41943, and 1000 font units become 640, which is 10 pixels.
        const FT_Matrix m{FT_Fixed(scale64 * 65536.0), 0, 0, FT_Fixed(scale64 * 65536.0)};
        ft().FT_Outline_Transform(&outline, &m);
        const double pen_floor = std::floor(g.pen_x);
        // Outline y grows upwards and canvas y downwards, so the baseline's fraction is
        // subtracted.
        ft().FT_Outline_Translate(&outline, FT_Pos((g.pen_x - pen_floor) * 64.0), FT_Pos((g.rise - base_frac) * 64.0));
        FT_BBox box;
        ft().FT_Outline_Get_CBox(&outline, &box);
        // The shift rounds down for negative values too: -10 becomes -1, where a division by 64
        // would give 0 and lose a column.
        const FT_Pos x0 = box.xMin >> 6, y0 = box.yMin >> 6;  // floor
        // Adding 63 first rounds up: 65 becomes 2, so a pixel that is barely touched still counts.
        const FT_Pos x1 = (box.xMax + 63) >> 6, y1 = (box.yMax + 63) >> 6;
        const int bw = int(x1 - x0), bh = int(y1 - y0);
        if (bw <= 0 || bh <= 0) continue;
        // The bitmap starts at the origin, so the outline's box is moved there by whole pixels.
        ft().FT_Outline_Translate(&outline, -x0 * 64, -y0 * 64);
        // The buffer is reused from glyph to glyph and zeroed each time, so nothing of the
        // previous one shows through.
        buf.assign(size_t(bw) * bh, 0);
        FT_Bitmap bmp{};
        bmp.rows = unsigned(bh);
        bmp.width = unsigned(bw);
        // A positive pitch stores the top row first, which the copy below relies on.
        bmp.pitch = bw;
        bmp.buffer = buf.data();
        bmp.num_grays = 256;
        bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
        if (ft().FT_Outline_Get_Bitmap(f.lib(), &outline, &bmp) != 0) continue;
        // Row 0 of the bitmap is its top (y1 in outline units, y up).
        const long left = long(pen_floor) + long(x0);
        // With the baseline in row 15 and a glyph reaching 12 pixels above it, the bitmap starts
        // at row 3.
        const long top = long(base_floor) - long(y1);
        for (int r = 0; r < bh; ++r) {
            const long y = top + r;
            if (y < 0 || y >= long(layout.height)) continue;
            for (int c = 0; c < bw; ++c) {
                const long x = left + c;
                if (x < 0 || x >= long(layout.width)) continue;
                uint8_t& dst = cov[size_t(y) * layout.width + size_t(x)];
                // The maximum lets neighbouring glyphs overlap without erasing each other or
                // overflowing a byte.
                dst = std::max(dst, buf[size_t(r) * bw + c]);
            }
        }
    }
    return cov;
}

// dst[i] = max(dst[i], src[i]) for n bytes, in blocks of sixteen that the
// compiler turns into vector instructions.
void max_into(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
    // The two ranges must not overlap, as __restrict promises. max_filter() keeps to this by
    // reading from one buffer and writing to another.
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (size_t k = 0; k < 16; ++k) dst[i + k] = std::max(dst[i + k], src[i + k]);
    for (; i < n; ++i) dst[i] = std::max(dst[i], src[i]);
}

// Largest value within `radius` pixels along rows, then columns, taken as
// the maximum of whole shifted rows.
std::vector<uint8_t> max_filter(const std::vector<uint8_t>& src, uint32_t w, uint32_t h, uint32_t radius) {
    // Rows first and columns on their result give the maximum over a square. The copy in tmp
    // already covers a shift of zero. With radius 1, the row 0 0 9 0 0 becomes 0 9 9 9 0.
    std::vector<uint8_t> tmp(src), out(src.size());
    // A shift of a full row or more would reach outside it, so the radius stops at w - 1; a width
    // of zero gives no shifts.
    const size_t r = std::min<size_t>(radius, w ? w - 1 : 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* in = &src[size_t(y) * w];
        uint8_t* row = &tmp[size_t(y) * w];
        for (size_t d = 1; d <= r; ++d) {
            max_into(row, in + d, w - d);  // the pixel d to the right
            max_into(row + d, in, w - d);  // the pixel d to the left
        }
    }
    for (uint32_t y = 0; y < h; ++y) {
        // Rows beyond the edges are left out: with 24 rows and radius 3, row 1 takes the maximum
        // of rows 0 to 4.
        const uint32_t a = y >= radius ? y - radius : 0, b = std::min(h - 1, y + radius);
        for (uint32_t k = a; k <= b; ++k) max_into(&out[size_t(y) * w], &tmp[size_t(k) * w], w);
    }
    return out;
}

// Limited before the cast, because converting a double outside the byte range is undefined.
uint8_t clamp_byte(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// A file that cannot be opened or fails while being read gives no value; an empty file gives an
// empty vector.
std::optional<std::vector<uint8_t>> read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The font's chain with the rasteriser's fallback fonts.
FaceChain faces_of(TextRasteriser& r, std::span<const uint8_t> font) {
    // The spans point into bytes owned by the caller and the rasteriser, and the callback refers
    // to the rasteriser, so both must outlive the chain. A fallback that could not be read yields
    // an empty span.
    return FaceChain(font, r.fallback_count(), [&r](size_t i) -> std::span<const uint8_t> {
        const auto* bytes = r.fallback_font(i);
        return bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>();
    });
}

}  // namespace

// Mixes in linear light with a gamma of 2.2. Halfway between 0 and 255 this gives 186, where
// mixing the bytes directly would give about 128 and look too dark. Adding 0.5 before truncation
// rounds to the nearest value.
uint8_t gradient_channel(uint8_t top, uint8_t bottom, double t) {
    const double lt = std::pow(top / 255.0, 2.2), lb = std::pow(bottom / 255.0, 2.2);
    const double l = std::clamp(lt + t * (lb - lt), 0.0, 1.0);
    return clamp_byte(std::trunc(std::pow(l, 1 / 2.2) * 255.0 + 0.5));
}

// Characters outside the table are drawn as a question mark, so the index stays within 0 to 94.
// The span points into the static table and stays valid.
std::span<const uint8_t, 8> bitmap_glyph(uint32_t cp) {
    if (cp < 32 || cp > 126) cp = '?';
    return std::span<const uint8_t, 8>(kFont8x8[cp - 32], 8);
}

// Draws each 8 x 8 shape at double size in a cell 16 pixels wide. Two characters give a picture of
// 40 x 24, and an empty text a transparent one of 8 x 24.
RgbaImage render_bitmap_text(std::string_view text) {
    auto cps = code_points(text);
    // 16 pixels a character: a longer text loses its end.
    cps.resize(std::min<size_t>(cps.size(), (kWidestTextPicture - 8) / 16));
    RgbaImage img;
    img.width = uint32_t(16 * cps.size() + 8);
    img.height = 24;
    img.pixels.assign(size_t(img.width) * img.height * 4, 0);
    // The translucent black shadow comes first, and the white text, two pixels up and to the left,
    // overwrites it where they meet. Swapping the passes would put the shadow on top.
    struct Pass {
        uint32_t ox, oy;
        uint8_t rgba[4];
    } passes[2] = {{6, 6, {0, 0, 0, 180}}, {4, 4, {255, 255, 255, 255}}};
    for (const Pass& p : passes)
        for (size_t i = 0; i < cps.size(); ++i) {
            const auto g = bitmap_glyph(cps[i]);
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t b = 0; b < 8; ++b) {
                    if (!(g[r] >> b & 1)) continue;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            const uint64_t x = p.ox + 16 * i + 2 * b + dx, y = p.oy + 2 * r + dy;
                            if (x >= img.width || y >= img.height) continue;
                            std::copy(p.rgba, p.rgba + 4, &img.pixels[(y * img.width + x) * 4]);
                        }
                }
        }
    return img;
}

// Stores paths and reads no files; each font is loaded when first asked for.
TextRasteriser::TextRasteriser(std::vector<std::filesystem::path> regular, std::vector<std::filesystem::path> bold,
                               std::vector<std::filesystem::path> fallbacks) {
    regular_.candidates = std::move(regular);
    bold_.candidates = std::move(bold);
    for (auto& path : fallbacks) {
        // A slot holds a once flag, which can be neither copied nor moved, so the vector keeps
        // pointers to slots.
        fallbacks_.push_back(std::make_unique<Slot>());
        fallbacks_.back()->candidates = {std::move(path)};
    }
}

// The index follows the order of the paths given to the constructor. A file is read at most once,
// and a failed read is not repeated; it gives null, as does an index past the end. The bytes do
// not change after loading, so the pointer lasts as long as the rasteriser.
const std::vector<uint8_t>* TextRasteriser::fallback_font(size_t i) {
    if (i >= fallbacks_.size()) return nullptr;
    Slot& slot = *fallbacks_[i];
    std::call_once(slot.once, [&] {
        if (auto bytes = read_whole(slot.candidates.front())) {
            slot.bytes = std::move(*bytes);
            vlm::log::debug(kFontBitmapTarget, "Fuente de respaldo cargada", {{"path", slot.candidates.front().string()}});
        }
    });
    return slot.bytes ? &*slot.bytes : nullptr;
}

// The order is the preference: the first file that can be read is used.
std::vector<std::filesystem::path> TextRasteriser::default_regular_fonts() {
    return {"C:/Windows/Fonts/segoeui.ttf", "C:/Windows/Fonts/arial.ttf", "C:/Windows/Fonts/tahoma.ttf",
            "C:/Windows/Fonts/verdana.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
}

std::vector<std::filesystem::path> TextRasteriser::default_bold_fonts() {
    return {"C:/Windows/Fonts/segoeuib.ttf", "C:/Windows/Fonts/arialbd.ttf", "C:/Windows/Fonts/tahomabd.ttf",
            "C:/Windows/Fonts/verdanab.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
}

std::vector<std::filesystem::path> TextRasteriser::default_fallback_fonts() {
    // Each script's Debian font, then another package's font for it where
    // one exists; a file that is not there is passed over.
    return {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",           // Latin, Greek, Cyrillic, Hebrew, Arabic
            "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",  // Chinese, Japanese
            "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",            // Korean
            "/usr/share/fonts/truetype/nanum/NanumBarunGothic.ttf",
            "/usr/share/fonts/truetype/baekmuk/dotum.ttf",
            "/usr/share/fonts/truetype/tlwg/Loma.ttf",  // Thai
            "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
            "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",  // Devanagari
            "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"};
}

// One instance, created on first use, serves the free functions at the end, so font files are read
// once and shared by their calls.
TextRasteriser& TextRasteriser::system() {
    static TextRasteriser instance(default_regular_fonts(), default_bold_fonts(), default_fallback_fonts());
    return instance;
}

// Tries the candidates once and keeps the outcome, also when none is found. Being readable is the
// only test here; whether the bytes form a font shows later, when a face is opened.
const std::vector<uint8_t>* TextRasteriser::regular_font() {
    std::call_once(regular_.once, [&] {
        for (const auto& p : regular_.candidates)
            if (auto bytes = read_whole(p)) {
                regular_.bytes = std::move(*bytes);
                vlm::log::debug(kFontBitmapTarget, "Fuente del sistema cargada", {{"path", p.string()}});
                // Leaves the lambda, so the remaining candidates are not read and the warning is
                // not logged.
                return;
            }
        vlm::log::warn(kFontBitmapTarget, "No se encontró ninguna fuente TrueType del sistema — usando bitmap fallback");
    });
    return regular_.bytes ? &*regular_.bytes : nullptr;
}

// Works like regular_font(). A null result makes render_text_gradient() use the regular font.
const std::vector<uint8_t>* TextRasteriser::bold_font() {
    std::call_once(bold_.once, [&] {
        for (const auto& p : bold_.candidates)
            if (auto bytes = read_whole(p)) {
                bold_.bytes = std::move(*bytes);
                vlm::log::debug(kFontBitmapTarget, "Fuente Bold cargada", {{"path", p.string()}});
                return;
            }
        vlm::log::warn(kFontBitmapTarget, "No se encontró fuente Bold — usando fuente regular para título");
    });
    return bold_.bytes ? &*bold_.bytes : nullptr;
}

// White text with a soft dark halo. Size and width limit are doubled for the layout, and each
// output pixel then averages a block of 2 x 2, which smooths the edges.
RgbaImage TextRasteriser::render_text(std::string_view text, float size) {
    const auto* font = regular_font();
    if (!font) return render_bitmap_text(text);
    FaceChain chain = faces_of(*this, *font);
    if (!chain.primary()) return render_bitmap_text(text);
    // Drawn at twice the size, then halved.
    auto layout = layout_within(chain, text, 2 * size, {4, 4, 16, 8}, 2 * kWidestTextPicture);
    if (!layout) return render_bitmap_text(text);
    const uint32_t W = layout->width, H = layout->height;
    const auto t2 = draw_coverage(chain, *layout);
    // A radius of 3 at double size makes a halo of about one and a half pixels in the picture.
    auto o2 = max_filter(t2, W, H, 3);
    // Dims the halo to 55 percent, so full coverage of 255 becomes 140.
    for (uint8_t& v : o2) v = uint8_t(std::min(255.0, std::trunc(v * 0.55)));
    RgbaImage img;
    // Halving rounds down, so an odd last column or row is dropped and the blocks of 2 x 2 below
    // stay inside the coverage.
    img.width = W / 2;
    img.height = H / 2;
    img.pixels.assign(size_t(img.width) * img.height * 4, 0);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            auto down = [&](const std::vector<uint8_t>& src) {
                const size_t i = size_t(2 * y) * W + 2 * x;
                return (unsigned(src[i]) + src[i + 1] + src[i + W] + src[i + W + 1]) / 4;
            };
            const unsigned T = down(t2), O = down(o2);
            uint8_t* p = &img.pixels[(size_t(y) * img.width + x) * 4];
            // Outside the letters the colour stays black from the zero fill, and the halo sets
            // only the alpha.
            if (T == 0) {
                if (O > 0) p[3] = uint8_t(O);
                continue;
            }
            // Weakens the halo under a letter's edge and drops it where the text is at least as
            // strong. With T = 60 and O = 100 it becomes 70.
            const unsigned o_adj = T < O ? O - T / 2 : 0;
            const double a = T / 255.0, b = o_adj / 255.0, A = a + (1 - a) * b;
            // White text over a black halo, stored with straight alpha. Dividing by A undoes the
            // alpha weighting; A is above zero because T is. With T = 60 and a halo of 70, the
            // grey is 134 and the alpha 113.
            const uint8_t v = clamp_byte(std::trunc(255.0 * a / A));
            p[0] = p[1] = p[2] = v;
            p[3] = clamp_byte(std::trunc(A * 255.0));
        }
    return img;
}

// Lays black outline and coloured text on a canvas that is larger by the radius on each side. The
// gradient runs over the rows of the text, not over the outline around it.
RgbaImage TextRasteriser::outlined(const std::vector<uint8_t>& font, std::string_view text, float size,
                                   uint32_t radius, const uint8_t top[3], const uint8_t bottom[3], bool gradient) {
    FaceChain chain = faces_of(*this, font);
    // Leaves room for the outline on both sides, so that the final picture keeps to the widest
    // size. The test also prevents the unsigned subtraction from wrapping round when the radius is
    // very large.
    const uint32_t room = kWidestTextPicture > 2 * radius ? kWidestTextPicture - 2 * radius : 1;
    // Laying out reads the primary face, so its presence is checked first; a font that does not
    // open leads to the bitmap text.
    auto layout = chain.primary() ? layout_within(chain, text, size, {2, 2, 8, 4}, room) : std::nullopt;
    if (!layout) return render_bitmap_text(text);
    const uint32_t W = layout->width, H = layout->height;
    const auto t = draw_coverage(chain, *layout);
    RgbaImage img;
    img.width = W + 2 * radius;
    img.height = H + 2 * radius;
    img.pixels.assign(size_t(img.width) * img.height * 4, 0);
    // Outline: the text's maximum over a square of side 2 radius + 1,
    // placed with the text offset by `radius`.
    std::vector<uint8_t> padded(size_t(img.width) * img.height, 0);
    for (uint32_t y = 0; y < H; ++y)
        std::copy(&t[size_t(y) * W], &t[size_t(y) * W] + W, &padded[size_t(y + radius) * img.width + radius]);
    // The padding equals the radius, so the outline has its full width on all sides without being
    // clipped.
    const auto outline = max_filter(padded, img.width, img.height, radius);
    for (size_t i = 0; i < outline.size(); ++i)
        if (outline[i] > 0) img.pixels[i * 4 + 3] = outline[i];
    for (uint32_t y = 0; y < H; ++y) {
        uint8_t colour[3];
        // The first row gives 0 and the last 1. A single row would divide by zero, so it takes the
        // top colour.
        const double tt = H == 1 ? 0.0 : double(y) / double(H - 1);
        for (int c = 0; c < 3; ++c) {
            if (!gradient) {
                colour[c] = top[c];
                continue;
            }
            colour[c] = gradient_channel(top[c], bottom[c], tt);
        }
        for (uint32_t x = 0; x < W; ++x) {
            const uint8_t T = t[size_t(y) * W + x];
            if (T == 0) continue;
            uint8_t* p = &img.pixels[(size_t(y + radius) * img.width + x + radius) * 4];
            const double a = T / 255.0;
            // Each pixel is visited once and is still black here, so the text colour is darkened
            // by its coverage: 51 of 255 turns 200 into 40. Partly covered edges thus blend into
            // the outline.
            for (int c = 0; c < 3; ++c) p[c] = clamp_byte(std::trunc(a * colour[c] + (1 - a) * p[c]));
            p[3] = std::max(p[3], T);
        }
    }
    return img;
}

// Colours are packed with red in the lowest byte, then green and blue; the top byte is ignored.
// 0x00FF8040 means red 0x40, green 0x80 and blue 0xFF.
RgbaImage TextRasteriser::render_text_gradient(std::string_view text, float size, uint32_t radius, uint32_t top,
                                               uint32_t bottom) {
    const uint8_t t[3] = {uint8_t(top), uint8_t(top >> 8), uint8_t(top >> 16)};
    const uint8_t b[3] = {uint8_t(bottom), uint8_t(bottom >> 8), uint8_t(bottom >> 16)};
    const auto* font = bold_font();
    if (!font) font = regular_font();
    // A face is opened briefly just to see whether the bytes are a usable font. If they are not,
    // the text is drawn flat in the top colour with the regular font, and that path has the bitmap
    // text as its own last resort.
    if (!font || !Face(*font).get()) return render_text_flat(text, size, radius, t[0], t[1], t[2]);
    return outlined(*font, text, size, radius, t, b, true);
}

// Passes one colour for both ends with the gradient off, so the bytes are copied unchanged and
// skip the gamma calculation.
RgbaImage TextRasteriser::render_text_flat(std::string_view text, float size, uint32_t radius, uint8_t r, uint8_t g,
                                           uint8_t b) {
    const auto* font = regular_font();
    if (!font) return render_bitmap_text(text);
    const uint8_t c[3] = {r, g, b};
    return outlined(*font, text, size, radius, c, c, false);
}

// This and the two functions below forward to the shared instance, whose first use of a font reads
// its file.
RgbaImage render_text(std::string_view text, float size) { return TextRasteriser::system().render_text(text, size); }

RgbaImage render_text_gradient(std::string_view text, float size, uint32_t radius, uint32_t top, uint32_t bottom) {
    return TextRasteriser::system().render_text_gradient(text, size, radius, top, bottom);
}

RgbaImage render_text_flat(std::string_view text, float size, uint32_t radius, uint8_t r, uint8_t g, uint8_t b) {
    return TextRasteriser::system().render_text_flat(text, size, radius, r, g, b);
}

}  // namespace vlm_renderer
