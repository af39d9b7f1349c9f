/*
 * Computes the preview's sizes, the buttons' state and the video's next step, and leaves painting
 * and launching to the caller. Only preview_button_press and toggle_preview_audio change the
 * application: the first moves the focus, the second flips the sound setting and reloads the
 * video. The video step compares the player's frame serial with the last uploaded one, which the
 * caller has to keep between frames.
 */
#include "desktop/src/app/preview_panel/preview_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/utf8.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::ui {

std::uint32_t saturate_to_u32(float value) {
    if (!(value > 0)) return 0;
    // Held as a double because a float cannot represent this limit exactly and would round it up
    // to 4294967296.
    constexpr double top = std::numeric_limits<std::uint32_t>::max();
    const double v = std::floor(static_cast<double>(value));
    return v >= top ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

PreviewAreaSize preview_area_size(float w, float h) {
    // At 400 wide the 4:3 height is 300: a panel 700 high allows 480 and gives 300, one 400 high
    // gives 180, and one 250 high leaves 30 and falls back to 60.
    const float height = std::max(kPreviewMinHeight, std::min(std::floor(0.75f * w), h - kPreviewBelowRoom));
    return {w, height, saturate_to_u32(w), saturate_to_u32(height)};
}

PreviewButtonRow preview_button_row(float left, float top, float width) {
    // The 22 is 8 on the left, 6 between the buttons and 8 on the right. A width of 322 leaves
    // 300: 225 for PLAY and 75 for RAND.
    const float c = width - 22;
    const float p = std::floor(0.75f * c);
    const float bottom = top + kPreviewButtonRowHeight;
    PreviewButtonRow row;
    row.play = {left + 8, top, left + 8 + p, bottom};
    row.random = {row.play.right + 6, top, row.play.right + 6 + (c - p), bottom};
    return row;
}

PreviewButtonsEnabled preview_buttons_enabled(const app::DesktopApp& app) {
    const bool single = app.selected_ids.empty();
    PreviewButtonsEnabled e;
    e.play = single && app.selected_game && app.detail && app.detail->filename.has_value();
    e.random = single && app.game_list.size() >= 2;
    return e;
}

PreviewAction preview_button_press(app::DesktopApp& app, PreviewButton button, bool enabled, bool clicked,
                                   bool enter_pressed) {
    const int area = button == PreviewButton::play ? kFocusPlayButton : kFocusRandomButton;
    // Read before a click moves the focus, so Enter counts only for the button that already held
    // it.
    const bool focused = app.focus_region == area;
    if (clicked) app.focus_region = area;
    if (!(clicked || (focused && enter_pressed)) || !enabled || app.detail_editing) return PreviewAction::none;
    if (button == PreviewButton::random) return PreviewAction::random_pick;
    return app.launch_lock ? PreviewAction::none : PreviewAction::launch;
}

PreviewVideoStep preview_video_step(const PreviewPlayerFacts& player, std::optional<std::uint64_t> uploaded,
                                    bool video_path_set) {
    PreviewVideoStep step;
    if (player.present && player.frame_serial != 0) {
        const bool current = uploaded == player.frame_serial;
        // With no texture yet and a busy slot there is nothing to draw, and control falls through
        // to the waiting case below.
        if (current || player.frame_copied || uploaded) {
            // A busy slot leaves the older frame on screen for this frame.
            step.upload = !current && player.frame_copied;
            step.draw = true;
            // A paused player delivers nothing new.
            if (!player.paused) step.repaint = kPreviewVideoRepaint;
            return step;
        }
    }
    if (video_path_set && player.present && player.playing && !player.paused) step.repaint = kPreviewWaitRepaint;
    return step;
}

void toggle_preview_audio(app::DesktopApp& app) {
    app.config.preview_audio = !app.config.preview_audio;
    app.config_dirty = true;
    // The setting is already flipped and marked for saving here, so it changes even when no video
    // can be restarted.
    if (!app.preview_video_path || !vlm::utf8::valid(app.preview_video_path->string())) return;
    // A load hook, when set, takes the place of the player's own load.
    if (app.media_hooks.load_preview)
        app.media_hooks.load_preview(app, *app.preview_video_path, app.config.preview_audio);
    else if (app.preview_player)
        app.preview_player->load(*app.preview_video_path, app.config.preview_audio);
}

}  // namespace vlm_desktop::ui
