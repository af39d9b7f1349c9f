#pragma once
// The interface font in the toolkit's atlas. The atlas holds the characters
// an AtlasGlyphs holds: those of the interface texts and of the names seen
// so far. The interface font gives every glyph it has; the fallback font
// (Chinese, Japanese, Korean) is merged under it only once a held
// character is missing from the interface font, so a collection without
// those scripts never reads it. When names bring new characters the atlas
// is built again between frames.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "desktop/src/texts/glyphs.h"

namespace vlm_desktop::ui {

class UiFontAtlas {
public:
    // `pixel_size`: the font's size in the atlas. The first readable file
    // of each list is used.
    UiFontAtlas(float pixel_size, std::span<const std::string_view> fonts,
                std::span<const std::string_view> fallbacks);

    // Builds the toolkit's atlas (ImGui::GetIO().Fonts) for what `glyphs`
    // holds and makes its font the default. Not between the start and the
    // end of a frame. With no readable interface font the toolkit's own
    // font is used (false).
    bool build(AtlasGlyphs& glyphs);
    // Builds again when `glyphs` has grown since the last build; with
    // `upload` (a GL context of the OpenGL back end is current) the new
    // texture replaces the old one. True when it built.
    bool rebuild_if_grown(AtlasGlyphs& glyphs, bool upload);

    ImFont* font() const { return font_; }
    bool fallback_merged() const { return fallback_merged_; }
    // Characters of the names that neither font has (drawn as U+FFFD).
    std::size_t undrawable() const { return undrawable_; }

private:
    bool build_once();

    float pixel_size_;
    std::string font_path_, fallback_path_;
    std::vector<ImWchar> ranges_;
    std::vector<char32_t> added_;  // the names' characters, not the texts'
    ImFont* font_ = nullptr;
    bool fallback_merged_ = false;
    std::size_t undrawable_ = 0;
};

}  // namespace vlm_desktop::ui
