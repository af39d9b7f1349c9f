#pragma once
// Text rasterised into RGBA images with the system's TrueType fonts, or a
// built-in 8 x 8 bitmap font when no font file can be read. A character
// the font lacks is drawn from the first fallback font that has it
// (DejaVu, then Droid Sans Fallback for Chinese and Japanese, Nanum for
// Korean, Loma for Thai, Lohit for Devanagari), read only when a text
// first needs it. Text is shaped (joined Arabic, Thai and Devanagari marks
// and clusters) and laid out in reading order: right-to-left runs from
// right to left. Each call is independent; callers upload the image and
// keep the texture.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vizodu/renderer/image_decode.h"

namespace vlm_renderer {

// Where one string's glyphs go: the layout fills it, the renders draw it.
struct TextLayout {
    struct Glyph {
        uint32_t glyph_index = 0;
        float pen_x = 0;  // origin of the glyph, pixels
        uint8_t face = 0;  // 0 the font, 1.. the fallback fonts in order
        float scale = 0;   // pixels per unit of that face
        float rise = 0;    // pixels above the baseline (a mark placed by the shaper)
    };
    std::vector<Glyph> glyphs;
    float scale = 0;     // pixels per font unit
    float baseline = 0;  // y of the baseline, pixels from the top
    uint32_t width = 0;  // canvas size
    uint32_t height = 0;
};

struct TextMargins {
    float x0 = 0, y0 = 0;
    uint32_t extra_width = 0, extra_height = 0;
};

// The largest layout size drawn; a larger one (or one that is not a
// number) is drawn at this size with a warning.
inline constexpr float kMaxTextSize = 1024.0f;

// The widest text picture made: every OpenGL 3.3 driver the programs run
// on holds a texture this wide. A longer text is cut to what fits and
// ends in "…".
inline constexpr uint32_t kWidestTextPicture = 4096;

// Two font slots (regular, bold), each filled once from the first readable
// file of its candidate list, and the fallback fonts, each read once when
// a text first holds a character its font lacks.
class TextRasteriser {
public:
    TextRasteriser(std::vector<std::filesystem::path> regular, std::vector<std::filesystem::path> bold,
                   std::vector<std::filesystem::path> fallbacks = {});

    // The process-wide rasteriser: the Windows font list, then DejaVu.
    static TextRasteriser& system();
    static std::vector<std::filesystem::path> default_regular_fonts();
    static std::vector<std::filesystem::path> default_bold_fonts();
    static std::vector<std::filesystem::path> default_fallback_fonts();

    // White text with a soft dark outline.
    RgbaImage render_text(std::string_view text, float size);
    // Vertical two-colour gradient (colours 0x00BBGGRR) with a hard dark
    // outline of `radius` pixels; bold font when there is one.
    RgbaImage render_text_gradient(std::string_view text, float size, uint32_t radius, uint32_t top,
                                   uint32_t bottom);
    RgbaImage render_text_flat(std::string_view text, float size, uint32_t radius, uint8_t r, uint8_t g, uint8_t b);

    const std::vector<uint8_t>* regular_font();
    const std::vector<uint8_t>* bold_font();
    // Fallback `i` (in the constructor's order); none when it cannot be read.
    const std::vector<uint8_t>* fallback_font(size_t i);
    size_t fallback_count() const { return fallbacks_.size(); }

private:
    struct Slot {
        std::vector<std::filesystem::path> candidates;
        std::once_flag once;
        std::optional<std::vector<uint8_t>> bytes;
    };
    RgbaImage outlined(const std::vector<uint8_t>& font, std::string_view text, float size, uint32_t radius,
                       const uint8_t top[3], const uint8_t bottom[3], bool gradient);

    Slot regular_, bold_;
    std::vector<std::unique_ptr<Slot>> fallbacks_;
};

// The process-wide renders.
RgbaImage render_text(std::string_view text, float size);
RgbaImage render_text_gradient(std::string_view text, float size, uint32_t radius, uint32_t top, uint32_t bottom);
RgbaImage render_text_flat(std::string_view text, float size, uint32_t radius, uint8_t r, uint8_t g, uint8_t b);
// The built-in bitmap font: (16 n + 8) x 24, white over a shadow.
RgbaImage render_bitmap_text(std::string_view text);
// One colour channel of the vertical gradient at t in 0..1, mixed in
// linear light (exponent 2.2).
uint8_t gradient_channel(uint8_t top, uint8_t bottom, double t);
// The 8 rows of the bitmap glyph of a code point ('?' outside 32-126).
std::span<const uint8_t, 8> bitmap_glyph(uint32_t code_point);

}  // namespace vlm_renderer
