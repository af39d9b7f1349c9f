#pragma once
// Names in scripts whose letters change shape and place beside their
// neighbours (Devanagari and the other Indic scripts, Thai, Lao) drawn by
// a toolkit that places one glyph per character. Each run of such letters
// is shaped with HarfBuzz in the font the atlas takes its letters from;
// every distinct glyph of the result (font, glyph, and where HarfBuzz puts
// it) gets a character of the private use area, which the font atlas holds
// as a glyph drawn by FreeType from that glyph. The toolkit is handed those
// characters and draws the name as HarfBuzz laid it out. Shaped texts are
// cached by their text; only texts that are drawn are shaped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "desktop/src/texts/emoji.h"

struct ImFontAtlas;

namespace vlm_desktop::ui {

// The atlas characters that stand for shaped glyphs: the private use area.
inline constexpr char32_t kFirstShapedGlyph = 0xE000;
inline constexpr std::size_t kShapedGlyphLimit = 0xF900 - 0xE000;

// One glyph as HarfBuzz placed it, in whole pixels of the atlas's size.
struct ShapedGlyph {
    std::size_t font = 0;     // index into the shaper's fonts
    std::uint32_t glyph = 0;  // the font's glyph id
    int x = 0;                // right of the pen
    int y = 0;                // above the baseline
    int advance = 0;          // how far the pen moves after it
    friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

// A glyph's coverage as FreeType draws it: `width` x `height` bytes, row
// by row; its top left is `left` pixels right of the pen and `top` above
// the baseline.
struct GlyphBitmap {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<std::uint8_t> coverage;
};

class TextShaper final : public DrawnTextShaper {
public:
    // `em_pixels`: the size of an em in the atlas, the same for every font
    // (the atlas sizes its fallbacks so). `fonts`: the atlas's fonts in
    // the order it takes a letter from them (the interface font first).
    TextShaper(double em_pixels, std::vector<std::string> fonts);
    ~TextShaper() override;
    TextShaper(const TextShaper&) = delete;
    TextShaper& operator=(const TextShaper&) = delete;

    // For drawing: the shaped text once the atlas built by the current
    // toolkit context holds all its glyphs; until then nothing (the text
    // is drawn as it is, and grown() tells the atlas to build again).
    std::optional<std::string> shaped(std::string_view drawn) override;
    // The glyphs handed out so far: the one of character
    // kFirstShapedGlyph + i is glyphs()[i].
    std::span<const ShapedGlyph> glyphs() const { return glyphs_; }
    // The glyph's coverage, drawn once.
    const GlyphBitmap& bitmap(std::size_t index);
    // Glyphs were handed out that the atlas does not hold.
    bool grown() const { return glyphs_.size() > built_; }
    // The atlas `atlas` now holds the first `count` glyphs.
    void set_built(std::size_t count, const ImFontAtlas* atlas);
private:
    friend struct TextShaperProbe;  // the tests' look at the shaping done and the fonts
    struct Font;
    struct Cached {
        std::optional<std::string> text;
        std::size_t glyphs_needed = 0;  // one more than its highest glyph
    };
    const Cached& lookup(std::string_view drawn);
    Font* font(std::size_t index);
    bool shape_run(std::u32string_view text, std::size_t start, std::size_t length, std::string& out,
                   std::size_t& needed);
    bool shape_new_run(std::u32string_view text, std::size_t start, std::size_t length, std::string& out,
                       std::size_t& needed);

    double em_pixels_;
    std::vector<std::string> paths_;
    void* library_ = nullptr;  // FT_Library
    std::vector<std::unique_ptr<Font>> fonts_;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<std::optional<GlyphBitmap>> bitmaps_;
    struct GlyphHash {
        std::size_t operator()(const ShapedGlyph& g) const;
    };
    std::unordered_map<ShapedGlyph, std::uint32_t, GlyphHash> index_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
    // Each run (a word, mostly) as shaped: names share their words.
    std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> runs_;
    std::size_t built_ = 0;
    const ImFontAtlas* atlas_ = nullptr;
    std::thread::id owner_;
    std::size_t shapings_ = 0;
    std::size_t run_shapings_ = 0;
};

}  // namespace vlm_desktop::ui
