#pragma once
// The full-size image viewer over the main window: an image of the game's
// detail shown at most at its own size, on a dark layer, until a click,
// the exit key, or Escape when no exit key is bound. One texture only:
// the shown image's, replaced when another image is opened and freed when
// the viewer closes.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/src/app/frame/hosted_state.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/windows/controls_model.h"
#include "desktop/src/ui/windows/frame_gui.h"

namespace vlm_desktop::app {

struct DesktopApp;

inline constexpr std::string_view kImageViewerTexture = "image_viewer";

// The image's place: scaled by the least of 0.9 x screen / image on each
// side and 1 (never enlarged), centred on the screen.
ui::ScreenRect image_viewer_rect(const ui::ScreenRect& screen, int width, int height);

// One frame of the viewer while `image_viewer_path` is set and the
// side-art picker is closed.
void image_viewer_frame(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, const ui::UiTexts& texts,
                        const ui::SideKeyPoll& poll);

}  // namespace vlm_desktop::app
