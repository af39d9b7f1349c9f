/*
 * Shows one image over the screen until a click or the exit key closes it. DesktopApp holds both
 * the path that is wanted and the state of what was loaded; each frame compares the two, decodes
 * when they differ and hands a scene to the FrameGui. One texture name serves whichever image is
 * shown, so the previous texture is released before another is uploaded.
 */
#include "desktop/src/app/windows/image_viewer.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/config/keys.h"
#include "desktop/src/app/preview_panel/image_file.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

// A primary-button click ended on this frame.
bool primary_click(const ui::FrameInput& input) {
    for (const auto& e : input.events())
        if (e.kind == ui::InputEvent::Kind::PointerButton && e.button == 1 && !e.pressed) return true;
    return false;
}

void close_viewer(DesktopApp& app, ui::FrameGui& gui) {
    app.image_viewer_path.reset();
    // Must come before the state is reset, because decoded is the only record that a texture was
    // uploaded.
    if (app.image_viewer.decoded) gui.release_texture(kImageViewerTexture);
    app.image_viewer = ImageViewerState{};
}

// Decodes `path` into the viewer's one texture, replacing the image it held.
void load(DesktopApp& app, ui::FrameGui& gui, const fs::path& path) {
    ImageViewerState& v = app.image_viewer;
    if (v.decoded) gui.release_texture(kImageViewerTexture);
    v = ImageViewerState{};
    // Recorded before decoding, so a file that cannot be read is not tried again on every frame:
    // the caller loads only while this differs from the wanted path.
    v.loaded = path;
    const ui::ImageFileResult read = ui::read_image_file(path);
    const auto* image = std::get_if<ui::DecodedImage>(&read);
    if (!image) {
        vlm::log::debug("vlm_desktop::ui::windows", fmt::format("[viewer] no se pudo decodificar {}", path.string()));
        return;
    }
    const int w = image->width, h = image->height;
    v.decoded = gui.upload_texture(kImageViewerTexture, w, h, image->rgba);
    if (v.decoded) {
        v.width = w;
        v.height = h;
    }
}

}  // namespace

ui::ScreenRect image_viewer_rect(const ui::ScreenRect& screen, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Fits the image into 90% of the screen in its own proportions, and the 1.0 cap keeps small
    // images from being enlarged. A 4000x2000 image on a 1000x1000 screen gets min(0.225, 0.45, 1)
    // = 0.225, so it covers 900x450, from (50, 275) to (950, 725).
    const float scale = std::min({0.9f * screen.width() / w, 0.9f * screen.height() / h, 1.0f});
    const float cx = (screen.left + screen.right) / 2, cy = (screen.top + screen.bottom) / 2;
    return {cx - w * scale / 2, cy - h * scale / 2, cx + w * scale / 2, cy + h * scale / 2};
}

void image_viewer_frame(DesktopApp& app, ui::FrameInput& input, ui::FrameGui& gui, const ui::UiTexts& texts,
                        const ui::SideKeyPoll& poll) {
    if (!app.image_viewer_path) {
        // Closed elsewhere (a close-all): its texture goes too.
        if (app.image_viewer.loaded) close_viewer(app, gui);
        return;
    }
    const std::string& exit_key = app.config.keys.exit;
    if (ui::bound_key_pressed(input, exit_key, poll) || (exit_key.empty() && input.has_key_press("Escape"))) {
        // The presses are taken out of the input so that code reading it later in the frame does
        // not act on the same key.
        input.remove_key_presses("Escape");
        if (!exit_key.starts_with("Char:")) input.remove_key_presses(exit_key);
        close_viewer(app, gui);
        return;
    }
    const bool clicked = primary_click(input);
    if (app.image_viewer.loaded != app.image_viewer_path) load(app, gui, *app.image_viewer_path);
    // Stays empty when decoding failed; the viewer is still open then and closes by the same key
    // or click.
    ui::ImageViewerScene scene;
    if (app.image_viewer.decoded) {
        scene.texture = kImageViewerTexture;
        scene.image = image_viewer_rect(gui.screen_rect(), app.image_viewer.width, app.image_viewer.height);
        scene.caption = fmt::format("{}  /  {}", config::key_display_name(exit_key, texts), texts.click_to_close);
    }
    gui.image_viewer(scene);
    // Closing waits until the scene has been handed over, since it releases the texture and clears
    // the size the scene was built from.
    if (clicked) close_viewer(app, gui);
}

}  // namespace vlm_desktop::app
