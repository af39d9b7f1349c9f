#include "desktop/src/ui/windows/font_atlas.h"

#include <cstdio>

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
    if (fallback_merged_)
        for (const std::string& path : fallback_paths_) {
            ImFontConfig merged;
            merged.MergeMode = true;
            merged.DstFont = font_;
            // Dense scripts: no horizontal oversampling keeps the texture small.
            merged.OversampleH = 1;
            atlas.AddFontFromFileTTF(path.c_str(), pixel_size_, &merged, ranges_.data());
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
