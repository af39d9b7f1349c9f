#pragma once
// The text libraries (FreeType and HarfBuzz, opened on first use) and the
// faces a text is laid out and drawn with. Inside the renderer only.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared_library.h"
#include "vizodu/renderer/text.h"

namespace vlm_renderer::text_faces {

// FreeType and HarfBuzz, with the libraries behind them (PNG, Brotli,
// GLib, Graphite), are opened with the first text drawn rather than linked:
// opened apart from the program's own libraries, they no longer lengthen
// the symbol lookups of the GL driver, which the cabinet loads before its
// first frame.
#define VLM_FREETYPE_FUNCTIONS(X)                                                                          \
    X(FT_Init_FreeType) X(FT_New_Memory_Face) X(FT_Done_Face) X(FT_Done_FreeType) X(FT_Get_Char_Index)      \
    X(FT_Load_Glyph) X(FT_Outline_Transform) X(FT_Outline_Translate) X(FT_Outline_Get_CBox)                \
    X(FT_Outline_Get_Bitmap)
#define VLM_HARFBUZZ_FUNCTIONS(X)                                                                          \
    X(hb_blob_create) X(hb_blob_destroy) X(hb_face_create) X(hb_face_destroy) X(hb_font_create)             \
    X(hb_font_destroy) X(hb_font_set_scale) X(hb_unicode_general_category) X(hb_unicode_funcs_get_default)  \
    X(hb_buffer_create) X(hb_buffer_destroy) X(hb_buffer_clear_contents) X(hb_buffer_set_flags)             \
    X(hb_buffer_add_utf32) X(hb_buffer_set_direction) X(hb_buffer_guess_segment_properties) X(hb_shape)     \
    X(hb_buffer_get_glyph_infos) X(hb_buffer_get_glyph_positions)

struct FreeTypeApi {
    VLM_FREETYPE_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};
struct HarfBuzzApi {
    VLM_HARFBUZZ_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};
struct TextLibraries {
    FreeTypeApi ft;
    HarfBuzzApi hb;
};

// Loaded once; null when either cannot be opened (said once in the log),
// and text is then drawn with the bitmap font.
const TextLibraries* text_libraries();
// Called only once text_libraries has succeeded (a face exists).
const FreeTypeApi& ft();
const HarfBuzzApi& hb();

// A FreeType face over bytes owned by the caller.
class Face {
public:
    explicit Face(std::span<const uint8_t> bytes) {
        if (!text_libraries() || ft().FT_Init_FreeType(&lib_) != 0) return;
        if (ft().FT_New_Memory_Face(lib_, bytes.data(), FT_Long(bytes.size()), 0, &face_) != 0) face_ = nullptr;
        if (face_ && !FT_IS_SCALABLE(face_)) {
            ft().FT_Done_Face(face_);
            face_ = nullptr;
        }
        if (!face_) return;
        // The shaper reads the same bytes; it works in font units.
        hb_blob_t* blob = hb().hb_blob_create(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* hb_face = hb().hb_face_create(blob, 0);
        hb_ = hb().hb_font_create(hb_face);
        hb().hb_face_destroy(hb_face);
        hb().hb_blob_destroy(blob);
        const int upem = face_->units_per_EM ? face_->units_per_EM : 2048;
        hb().hb_font_set_scale(hb_, upem, upem);
    }
    ~Face() {
        if (hb_) hb().hb_font_destroy(hb_);
        if (face_) ft().FT_Done_Face(face_);
        if (lib_) ft().FT_Done_FreeType(lib_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }
    FT_Library lib() const { return lib_; }
    hb_font_t* shaper() const { return hb_; }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* hb_ = nullptr;
};

// The faces a text is drawn with: its font, then the fallback fonts, each
// opened the first time a character of the text is missing from those
// before it.
class FaceChain {
public:
    using Source = std::function<std::span<const uint8_t>(size_t)>;  // empty: no such font
    FaceChain(std::span<const uint8_t> font, size_t fallbacks, Source source)
        : faces_(1 + fallbacks), tried_(1 + fallbacks, false), source_(std::move(source)) {
        faces_[0] = std::make_unique<Face>(font);
        tried_[0] = true;
    }
    FT_Face primary() const { return faces_[0]->get(); }
    const Face& face(size_t i) const { return *faces_[i]; }
    // The face holding `cp` and its glyph; the font's missing-glyph box
    // when no face has it.
    std::pair<uint8_t, FT_UInt> find(uint32_t cp) {
        if (const FT_UInt gid = ft().FT_Get_Char_Index(primary(), cp); gid != 0 || cp < 0x20) return {0, gid};
        for (size_t i = 1; i < faces_.size() && i < 256; ++i) {
            if (!tried_[i]) {
                tried_[i] = true;
                if (auto bytes = source_(i - 1); !bytes.empty()) {
                    faces_[i] = std::make_unique<Face>(bytes);
                    if (!faces_[i]->get()) faces_[i].reset();
                }
            }
            if (!faces_[i]) continue;
            if (const FT_UInt gid = ft().FT_Get_Char_Index(faces_[i]->get(), cp); gid != 0) return {uint8_t(i), gid};
        }
        return {0, 0};
    }
    bool has(uint8_t face, uint32_t cp) const {
        return face < faces_.size() && faces_[face] && faces_[face]->get() &&
               ft().FT_Get_Char_Index(faces_[face]->get(), cp) != 0;
    }

private:
    std::vector<std::unique_ptr<Face>> faces_;
    std::vector<bool> tried_;
    Source source_;
};

// Lays `text` out with the chain's faces at layout size `size` (capped at
// kMaxTextSize, with a warning).
std::optional<TextLayout> layout_with(FaceChain& chain, std::string_view text, float size, TextMargins m);

}  // namespace vlm_renderer::text_faces
