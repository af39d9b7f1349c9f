#pragma once
// The names the frame may draw, noted in the font atlas's glyph set: the
// systems and their categories, the current list's games, the favourites,
// recent and all-systems rows, the selected game's fields, the genres,
// the control profiles and the search field. The current list's rows are
// read again only when the list changed, so a frame costs a few hundred
// short texts.
#include <cstddef>
#include <cstdint>

#include "desktop/src/texts/glyphs.h"

namespace vlm_desktop::app {

struct DesktopApp;

// What the last look at the game list saw.
struct NameGlyphWatch {
    const void* rows = nullptr;
    std::size_t count = 0;
    std::uint64_t generation = 0;
    bool seen = false;
};

// True when a name brought a character the glyph set did not hold.
bool note_shown_names(const DesktopApp& app, ui::AtlasGlyphs& glyphs, NameGlyphWatch& watch);

}  // namespace vlm_desktop::app
