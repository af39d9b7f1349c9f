#include "desktop/src/ui/windows/font_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <backends/imgui_impl_opengl3.h>

namespace vlm_desktop::ui {
namespace {

std::string first_readable(std::span<const std::string_view> candidates) {
    for (std::string_view candidate : candidates) {
        std::string path(candidate);
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return path;
        }
    }
    return {};
}

std::vector<std::string> every_readable(std::span<const std::string_view> candidates) {
    std::vector<std::string> out;
    for (std::string_view candidate : candidates) {
        std::string path = first_readable({&candidate, 1});
        if (!path.empty()) out.push_back(std::move(path));
    }
    return out;
}

// Pixels per em of a font drawn at `pixel_size` (the toolkit sizes a font
// by its ascent to descent); 0 when the file is no font.
double em_pixels(const std::string& path, double pixel_size) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 0;
    FT_Face face = nullptr;
    double em = 0;
    if (FT_New_Face(lib, path.c_str(), 0, &face) == 0) {
        const double height = double(face->ascender) - double(face->descender);
        if (height > 0 && face->units_per_EM > 0) em = pixel_size * face->units_per_EM / height;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return em;
}

// The toolkit's size for `path` that gives its letters the em of the
// interface font: Thai and Devanagari fonts have tall lines, and sized by
// them their letters would be drawn small beside the interface's.
float matched_size(const std::string& path, float pixel_size, double interface_em) {
    const double own = em_pixels(path, 1.0);
    if (!(interface_em > 0) || !(own > 0)) return pixel_size;
    return float(interface_em / own);
}

}  // namespace

UiFontAtlas::UiFontAtlas(float pixel_size, std::span<const std::string_view> fonts,
                         std::span<const std::string_view> fallbacks)
    : pixel_size_(pixel_size), font_path_(first_readable(fonts)), fallback_paths_(every_readable(fallbacks)) {
    // Every font of the atlas has the interface font's em.
    const double em = font_path_.empty() ? 0 : em_pixels(font_path_, pixel_size_);
    if (em > 0) {
        std::vector<std::string> all{font_path_};
        all.insert(all.end(), fallback_paths_.begin(), fallback_paths_.end());
        shaper_ = std::make_unique<TextShaper>(em, std::move(all));
    }
}

void UiFontAtlas::add_shaped_glyphs(ImFontAtlas& atlas, std::vector<int>& rects) {
    if (!shaper_) return;
    for (std::size_t i = 0; i < shaper_->glyphs().size(); ++i) {
        const ShapedGlyph& g = shaper_->glyphs()[i];
        const GlyphBitmap& b = shaper_->bitmap(i);
        // Placed from the baseline here; the line's ascent is added once
        // the atlas knows it.
        rects.push_back(atlas.AddCustomRectFontGlyph(font_, static_cast<ImWchar>(kFirstShapedGlyph + i),
                                                     std::max(b.width, 1), std::max(b.height, 1),
                                                     float(g.advance),
                                                     ImVec2(float(g.x + b.left), float(-g.y - b.top))));
    }
}

void UiFontAtlas::draw_shaped_glyphs(ImFontAtlas& atlas, const std::vector<int>& rects) {
    // An atlas that could not be built holds none of them.
    if (!shaper_ || (!atlas.TexPixelsAlpha8 && !atlas.TexPixelsRGBA32)) return;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(rects[i]);
        const GlyphBitmap& b = shaper_->bitmap(i);
        if (!r->IsPacked()) continue;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const std::uint8_t a = b.coverage[std::size_t(y) * std::size_t(b.width) + std::size_t(x)];
                const std::size_t at = std::size_t(r->Y + y) * std::size_t(atlas.TexWidth) + std::size_t(r->X + x);
                if (atlas.TexPixelsAlpha8) atlas.TexPixelsAlpha8[at] = a;
                if (atlas.TexPixelsRGBA32) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
            }
    }
    // The custom glyphs, told from a font's own glyph of the same private
    // character by where they sit in the texture.
    const float ascent = std::floor(font_->Ascent + 0.5f);
    for (ImFontGlyph& g : font_->Glyphs) {
        if (g.Codepoint < kFirstShapedGlyph || g.Codepoint >= kFirstShapedGlyph + rects.size()) continue;
        ImVec2 uv0, uv1;
        atlas.CalcCustomRectUV(atlas.GetCustomRectByIndex(rects[g.Codepoint - kFirstShapedGlyph]), &uv0, &uv1);
        if (g.U0 != uv0.x || g.V0 != uv0.y) continue;
        g.Y0 += ascent;
        g.Y1 += ascent;
    }
    shaper_->set_built(rects.size(), &atlas);
}

bool UiFontAtlas::build_once() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    font_ = nullptr;
    if (!font_path_.empty()) font_ = atlas.AddFontFromFileTTF(font_path_.c_str(), pixel_size_, nullptr, ranges_.data());
    if (!font_) {
        font_ = atlas.AddFontDefault();
        atlas.Build();
        return false;
    }
    // A glyph comes from the first font that has it: the interface font,
    // then each fallback in order.
    const double interface_em = fallback_merged_ ? em_pixels(font_path_, pixel_size_) : 0;
    if (fallback_merged_)
        for (const std::string& path : fallback_paths_) {
            ImFontConfig merged;
            merged.MergeMode = true;
            merged.DstFont = font_;
            // Dense scripts: no horizontal oversampling keeps the texture small.
            merged.OversampleH = 1;
            atlas.AddFontFromFileTTF(path.c_str(), matched_size(path, pixel_size_, interface_em), &merged,
                                     ranges_.data());
        }
    std::vector<int> shaped;
    add_shaped_glyphs(atlas, shaped);
    atlas.Build();
    draw_shaped_glyphs(atlas, shaped);
    return true;
}

bool UiFontAtlas::build(AtlasGlyphs& glyphs) {
    const std::vector<std::uint16_t> ranges = glyphs.ranges();
    ranges_.assign(ranges.begin(), ranges.end());
    added_.assign(glyphs.added().begin(), glyphs.added().end());
    bool built = build_once();
    auto missing = [&] {
        std::size_t n = 0;
        for (char32_t c : added_) n += font_->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr;
        return n;
    };
    undrawable_ = built ? missing() : added_.size();
    if (built && undrawable_ > 0 && !fallback_merged_ && !fallback_paths_.empty()) {
        fallback_merged_ = true;
        built = build_once();
        undrawable_ = built ? missing() : added_.size();
    }
    ImGui::GetIO().FontDefault = font_;
    return built;
}

bool UiFontAtlas::rebuild_if_grown(AtlasGlyphs& glyphs, bool upload) {
    if (!glyphs.grown() && !(shaper_ && shaper_->grown())) return false;
    build(glyphs);
    if (upload) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    return true;
}

}  // namespace vlm_desktop::ui
