#include "desktop/src/ui/windows/font_atlas.h"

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
    : pixel_size_(pixel_size), font_path_(first_readable(fonts)), fallback_paths_(every_readable(fallbacks)) {}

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
    atlas.Build();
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
    if (!glyphs.grown()) return false;
    build(glyphs);
    if (upload) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    return true;
}

}  // namespace vlm_desktop::ui
