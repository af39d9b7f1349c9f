/*
 * Rewrites text so that runs in the scripts from Devanagari to Lao become private characters, one
 * for each distinct glyph at its whole-pixel placement. A text goes through shaped() to lookup(),
 * which caches whole texts and cuts them into runs; shape_run() caches those, and shape_new_run()
 * asks FreeType for a font and HarfBuzz for the glyphs. The glyph list only grows, so a glyph's
 * index, and with it its character, stays fixed even when the text caches are cleared. The atlas
 * takes its pictures from bitmap() and reports through set_built() how many glyphs it holds; until
 * that covers a text, shaped() gives nothing.
 */
#include "desktop/src/ui/windows/shaped_text.h"

#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <imgui.h>

#include "common/utf8.h"

namespace vlm_desktop::ui {
namespace {

// Enough shaped texts for every name a screen shows many times over; a
// longer session starts the cache again (the glyphs stay).
constexpr std::size_t kCachedTexts = 8192;

// Runs of one script are shaped together: each Unicode block from
// Devanagari to Lao is a script; the Devanagari extensions go with it.
int script_of(char32_t c) {
    // Blocks are 0x80 wide: Thai U+0E01 gives 0x501 / 0x80 = 10, so script 11. Zero is kept for
    // text that is not shaped.
    if (c >= 0x0900 && c <= 0x0EFF) return 1 + int((c - 0x0900) / 0x80);
    if ((c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0x1CD0 && c <= 0x1CFF)) return 1;
    return 0;
}

// Joiners have no script of their own: they can extend a run but never start one.
bool joiner(char32_t c) { return c == 0x200C || c == 0x200D; }

// HarfBuzz positions are in 1/64 pixel here; halves round away from zero, so 96 gives 2 and -96
// gives -2.
int whole_pixels(hb_position_t v) { return int(std::lround(double(v) / 64.0)); }

}  // namespace

struct TextShaper::Font {
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    ~Font() {
        if (hb) hb_font_destroy(hb);
        if (face) FT_Done_Face(face);
    }
};

std::size_t TextShaper::GlyphHash::operator()(const ShapedGlyph& g) const {
    std::size_t h = std::hash<std::uint64_t>{}((std::uint64_t(g.font) << 32) | g.glyph);
    for (int v : {g.x, g.y, g.advance}) h = h * 1000003u ^ std::hash<int>{}(v);
    return h;
}

TextShaper::TextShaper(double em_pixels, std::vector<std::string> fonts)
    : em_pixels_(em_pixels), paths_(std::move(fonts)), owner_(std::this_thread::get_id()) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0) library_ = lib;
    // One empty slot for each path; font() opens the file when it is first needed.
    fonts_.resize(paths_.size());
}

TextShaper::~TextShaper() {
    // The faces must go before the library, which frees whatever faces it still has; the other
    // order would release them twice.
    fonts_.clear();
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Gives null for an index past the end, a missing library or a font that did not load. A failed
// font keeps its slot with null members, so its file is not tried again.
TextShaper::Font* TextShaper::font(std::size_t index) {
    if (index >= fonts_.size() || !library_) return nullptr;
    if (!fonts_[index]) {
        auto f = std::make_unique<Font>();
        if (FT_New_Face(static_cast<FT_Library>(library_), paths_[index].c_str(), 0, &f->face) != 0) f->face = nullptr;
        if (f->face && FT_IS_SCALABLE(f->face)) {
            const auto size = FT_F26Dot6(std::lround(em_pixels_ * 64));
            // At 72 dpi a point is a pixel, so an em of 20 pixels is passed as 1280.
            FT_Set_Char_Size(f->face, 0, size, 72, 72);
            hb_blob_t* blob = hb_blob_create_from_file(paths_[index].c_str());
            hb_face_t* face = hb_face_create(blob, 0);
            f->hb = hb_font_create(face);
            // The HarfBuzz font holds its own reference to the face, and the face to the blob, so
            // the local ones can be dropped.
            hb_face_destroy(face);
            hb_blob_destroy(blob);
            // Positions in 1/64 pixel at the atlas's size.
            hb_font_set_scale(f->hb, int(size), int(size));
        }
        fonts_[index] = std::move(f);
    }
    Font* f = fonts_[index].get();
    return f->face && f->hb ? f : nullptr;
}

// Appends to the output only on success. A failure is cached too, as an entry without text, and
// the caller then copies the original bytes.
bool TextShaper::shape_run(std::u32string_view text, std::size_t start, std::size_t length, std::string& out,
                           std::size_t& needed) {
    // A run is shaped alone, so its letters are its key.
    std::string key;
    for (std::size_t i = start; i < start + length; ++i) vlm::utf8::append(key, text[i]);
    auto known = runs_.find(key);
    if (known == runs_.end()) {
        if (runs_.size() >= kCachedTexts) runs_.clear();
        Cached made;
        ++run_shapings_;
        std::string shaped;
        if (shape_new_run(text, start, length, shaped, made.glyphs_needed)) made.text = std::move(shaped);
        known = runs_.emplace(std::move(key), std::move(made)).first;
    }
    if (!known->second.text) return false;
    out += *known->second.text;
    needed = std::max(needed, known->second.glyphs_needed);
    return true;
}

bool TextShaper::shape_new_run(std::u32string_view text, std::size_t start, std::size_t length, std::string& out,
                               std::size_t& needed) {
    // The font the atlas takes the run's first letter from.
    char32_t first = 0;
    for (std::size_t i = start; i < start + length && !first; ++i)
        if (!joiner(text[i])) first = text[i];
    // The path count stands for "none found"; font() answers it with null.
    std::size_t chosen = paths_.size();
    for (std::size_t i = 0; i < paths_.size() && chosen == paths_.size(); ++i)
        if (Font* f = font(i); f && FT_Get_Char_Index(f->face, first) != 0) chosen = i;
    Font* f = font(chosen);
    if (!f) return false;

    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_set_flags(buf, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    // Only the run is handed over, without its neighbours as context; the run cache relies on
    // this, as its key holds nothing else.
    hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(text.data() + start), int(length), 0,
                        int(length));
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    // Fills in only what is still unset, the script and language; the direction above stays.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(f->hb, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<ShapedGlyph> run;
    bool whole = true;
    hb_position_t pen = 0;
    for (unsigned g = 0; g < n && whole; ++g) {
        whole = info[g].codepoint != 0;  // a letter the font cannot draw
        // Whole pixels where HarfBuzz's pen would put them, so that the
        // rounding does not add up along the run.
        const int at = whole_pixels(pen);
        // With two advances of 90 (1.41 pixels), the first becomes 1 and the second 3 - 1 = 2:
        // together 3, the rounded 180 / 64. Rounding each alone would give 2.
        run.push_back({chosen, info[g].codepoint, whole_pixels(pen + pos[g].x_offset) - at,
                       whole_pixels(pos[g].y_offset), whole_pixels(pen + pos[g].x_advance) - at});
        pen += pos[g].x_advance;
    }
    hb_buffer_destroy(buf);
    if (!whole || run.empty()) return false;

    std::string shaped;
    for (const ShapedGlyph& g : run) {
        auto it = index_.find(g);
        if (it == index_.end()) {
            // Glyphs added earlier in this run stay listed with their index and bitmap slot, so
            // the three containers still agree.
            if (glyphs_.size() >= kShapedGlyphLimit) return false;
            it = index_.emplace(g, std::uint32_t(glyphs_.size())).first;
            glyphs_.push_back(g);
            bitmaps_.emplace_back();
        }
        // The highest index plus one: a run using glyph 41 needs 42 glyphs in the atlas.
        needed = std::max<std::size_t>(needed, it->second + 1);
        vlm::utf8::append(shaped, kFirstShapedGlyph + it->second);
    }
    out += shaped;
    return true;
}

// The reference lasts until a later miss empties the full cache.
const TextShaper::Cached& TextShaper::lookup(std::string_view drawn) {
    if (auto it = cache_.find(drawn); it != cache_.end()) return it->second;
    ++shapings_;
    if (cache_.size() >= kCachedTexts) cache_.clear();
    Cached made;
    // The characters, each with where its bytes start; the bytes outside
    // the runs are kept as they are.
    std::u32string text;
    // Byte offsets with one extra for the end, so characters i to j cover bytes at[i] to at[j]. An
    // undecodable byte counts as one character and is copied out unchanged.
    std::vector<std::size_t> at;
    for (std::size_t b = 0; b < drawn.size();) {
        const auto cp = vlm::utf8::decode(drawn.substr(b));
        text.push_back(cp ? cp->value : U'\uFFFD');
        at.push_back(b);
        b += cp ? cp->length : 1;
    }
    at.push_back(drawn.size());
    std::string out;
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        const int script = script_of(text[i]);
        std::size_t j = i + 1;
        if (script != 0)
            while (j < text.size() && (script_of(text[j]) == script || joiner(text[j]))) ++j;
        if (script != 0 && shape_run(text, i, j - i, out, made.glyphs_needed))
            any = true;
        else
            out.append(drawn.substr(at[i], at[j] - at[i]));
        i = j;
    }
    if (any) made.text = std::move(out);
    return cache_.emplace(std::string(drawn), std::move(made)).first->second;
}

std::optional<std::string> TextShaper::shaped(std::string_view drawn) {
    // Another thread or another toolkit context (the backglass window's
    // atlas) draws the text as it is.
    if (std::this_thread::get_id() != owner_ || !atlas_ || !ImGui::GetCurrentContext() ||
        ImGui::GetIO().Fonts != atlas_)
        return std::nullopt;
    const Cached& cached = lookup(drawn);
    if (!cached.text || cached.glyphs_needed > built_) return std::nullopt;
    return cached.text;
}

// Renders on the first request. The slot is filled before loading, so a glyph that fails stays an
// empty picture and is not tried again; an index past the end throws.
const GlyphBitmap& TextShaper::bitmap(std::size_t index) {
    std::optional<GlyphBitmap>& slot = bitmaps_.at(index);
    if (slot) return *slot;
    slot.emplace();
    const ShapedGlyph& g = glyphs_[index];
    Font* f = font(g.font);
    // Unhinted, as HarfBuzz measured it.
    if (f && FT_Load_Glyph(f->face, g.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_GlyphSlot s = f->face->glyph;
        const FT_Bitmap& b = s->bitmap;
        slot->width = int(b.width);
        slot->height = int(b.rows);
        slot->left = s->bitmap_left;
        slot->top = s->bitmap_top;
        slot->coverage.resize(std::size_t(b.width) * b.rows);
        for (unsigned y = 0; y < b.rows; ++y) {
            // The pitch can be wider than the row, or negative, so rows are copied one by one into
            // a tightly packed buffer.
            const unsigned char* row = b.buffer + std::ptrdiff_t(y) * b.pitch;
            if (b.width) std::memcpy(slot->coverage.data() + std::size_t(y) * b.width, row, b.width);
        }
    }
    return *slot;
}

void TextShaper::set_built(std::size_t count, const ImFontAtlas* atlas) {
    built_ = std::min(count, glyphs_.size());
    atlas_ = atlas;
}

}  // namespace vlm_desktop::ui
