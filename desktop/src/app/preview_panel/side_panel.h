#pragma once
// The right-hand side panel of the main window, drawn on the toolkit each
// frame: the selected game's media preview with its sound badge, the
// PLAY / RAND row, and below them the systems browser.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/preview_panel/system_icons.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {
struct DesktopApp;
}

namespace vlm_desktop::ui {

// Textures the panel makes of its own: system icons (nearest filtering)
// and preview images (linear); each is released on its own.
struct SidePanelTextures {
    IconTextureMaker make_icon, make_image;
    IconTextureReleaser release;
};
// OpenGL textures of the current context.
SidePanelTextures gl_side_panel_textures();

// What the frame services call for the side panel's area.
void preview_side_panel(app::DesktopApp& app, const UiTexts& texts, const SidePanelTextures& textures);

// The systems browser in the rest of the panel, from the layout cursor
// down to the bottom of the current window. `disabled`: nothing in it
// takes clicks, drags or keys.
void systems_browser(app::DesktopApp& app, const UiTexts& texts, const SidePanelTextures& textures, bool disabled);

// The badge icons as 40 x 40 RGBA pictures: a loudspeaker crossed out in
// red (shown while the sound is on: a click turns it off) and a plain blue
// loudspeaker (shown while it is off).
std::vector<std::uint8_t> sound_badge_icon(bool sound_on);
inline constexpr int kSoundBadgeIconSize = 40;

}  // namespace vlm_desktop::ui
