#pragma once
// The interface font in the toolkit's atlas. The atlas holds the characters
// an AtlasGlyphs holds: those of the interface texts and of the names seen
// so far. The interface font gives every glyph it has; the fallback fonts
// (Chinese and Japanese, Korean, Thai, Devanagari) are merged under it, in
// their order, only once a held character is missing from the interface
// font, so a collection without those scripts never reads them. When names bring new characters the atlas
// is built again between frames. Names in Devanagari, the other Indic
// scripts and Thai are drawn shaped: the atlas also holds the glyphs its
// shaper handed out (see TextShaper).
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "desktop/src/texts/glyphs.h"
#include "desktop/src/ui/windows/shaped_text.h"

namespace vlm_desktop::ui {

class UiFontAtlas {
public:
    // `pixel_size`: the font's size in the atlas. The first readable file
    // of `fonts` is used, and every readable one of `fallbacks`.
    UiFontAtlas(float pixel_size, std::span<const std::string_view> fonts,
                std::span<const std::string_view> fallbacks);

    // Builds the toolkit's atlas (ImGui::GetIO().Fonts) for what `glyphs`
    // holds and makes its font the default. Not between the start and the
    // end of a frame. With no readable interface font the toolkit's own
    // font is used (false).
    bool build(AtlasGlyphs& glyphs);
    // Builds again when `glyphs` or the shaper's glyphs have grown since
    // the last build; with `upload` (a GL context of the OpenGL back end
    // is current) the new texture replaces the old one. True when it built.
    bool rebuild_if_grown(AtlasGlyphs& glyphs, bool upload);

    bool fallback_merged() const { return fallback_merged_; }
    // Characters of the names that no font has (drawn as U+FFFD).
    std::size_t undrawable() const { return undrawable_; }
    // The shaper of the scripts the toolkit draws letter by letter, over
    // this atlas's fonts; none without a readable interface font.
    TextShaper* shaper() const { return shaper_.get(); }

private:
    bool build_once();
    void add_shaped_glyphs(ImFontAtlas& atlas, std::vector<int>& rects);
    void draw_shaped_glyphs(ImFontAtlas& atlas, const std::vector<int>& rects);

    float pixel_size_;
    std::string font_path_;
    std::vector<std::string> fallback_paths_;
    std::vector<ImWchar> ranges_;
    std::vector<char32_t> added_;  // the names' characters, not the texts'
    ImFont* font_ = nullptr;
    bool fallback_merged_ = false;
    std::size_t undrawable_ = 0;
    std::unique_ptr<TextShaper> shaper_;
};

}  // namespace vlm_desktop::ui
