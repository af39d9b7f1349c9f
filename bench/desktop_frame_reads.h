#pragma once
// What every frame of the desktop reads of its state besides the jobs'
// polls, for the desktop's list benchmarks to time with them: the
// toolbar's title with the open system's game count, and the names new to
// the font atlas (note_shown_names).
#include <cstdint>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/name_glyphs.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/texts/glyphs.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_bench {

struct FrameReads {
    vlm_desktop::ui::AtlasGlyphs glyphs;
    vlm_desktop::app::NameGlyphWatch watch;

    void operator()(vlm_desktop::app::DesktopApp& app) {
        const auto& texts = vlm_desktop::ui::ui_texts(static_cast<std::int64_t>(app.config.language));
        (void)vlm_desktop::ui::toolbar_title(app, texts);
        (void)vlm_desktop::app::note_shown_names(app, glyphs, watch);
    }
};

}  // namespace vlm_bench
