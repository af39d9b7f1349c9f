// The theme's part of each frame until the frame tick takes it over: the
// background task's answer, the SWF build's players, the theme's clock,
// special art, and the moving pictures (SWF frames, the theme's background
// video, the preview video) turned into textures.
#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/src/main/theme_context.h"

namespace vlm_vizodu {

using vlm::log::warn;

namespace {

// Writes a picture into a texture slot: in place while the size holds,
// else a new texture replacing the old one.
void put_picture(App& app, std::optional<TextureId>& slot, std::span<const std::uint8_t> rgba, std::uint32_t w,
                 std::uint32_t h, bool first_frame_log = false) {
    auto& r = *app.renderer;
    if (slot) {
        auto size = r.textures().texture_size(*slot);
        if (!size || (size->first == w && size->second == h)) {
            r.update_rgba(*slot, rgba);
            return;
        }
        if (first_frame_log)
            warn(kLogTarget, "[vp_timing] frame dims != tex dims (resize/restart) — recreando textura",
                 {{"fw", w}, {"fh", h}, {"tex_dims", fmt::format("{}x{}", size->first, size->second)}});
        r.free_texture(*slot);
        slot.reset();
    }
    if (first_frame_log) warn(kLogTarget, "[vp_timing] PRIMER FRAME subido a GPU → tex_video visible", {{"fw", w}, {"fh", h}});
    slot = r.upload_rgba(rgba, w, h);
}

}  // namespace

void tick_theme_stage(App& app, float dt) {
    poll_pending_theme(app);
    if (app.theme) {
        app.theme->poll_pending_swf();
        app.theme->tick_theme(dt);
    }
    if (app.special_art)
        for (auto& s : *app.special_art) vlm_theme::advance_special_art(s, dt);
}

void upload_frame_pictures(App& app) {
    std::optional<vlm_theme::SwfFrame> background;
    std::array<std::optional<vlm_theme::SwfFrame>, 5> artwork;
    if (app.theme) {
        background = std::exchange(app.theme->background_swf_frame, std::nullopt);
        for (std::size_t k = 0; k < 5; ++k) artwork[k] = std::exchange(app.theme->artwork_swf_frames[k], std::nullopt);
    }
    if (!app.renderer) return;
    bool video_frame = false;
    if (app.bg_video_player) {
        app.bg_video_player->set_output_size(1920, 1080);
        if (auto frame = app.bg_video_player->latest_frame(); frame && frame->width && frame->height) {
            put_picture(app, app.tex_sys_bg, frame->rgba, frame->width, frame->height);
            video_frame = true;
        }
    }
    if (background && !video_frame && background->width && background->height)
        put_picture(app, app.tex_sys_bg, background->rgba, background->width, background->height);
    for (std::size_t k = 0; k < 5; ++k)
        if (artwork[k] && artwork[k]->width && artwork[k]->height)
            put_picture(app, app.artwork_tex[k], artwork[k]->rgba, artwork[k]->width, artwork[k]->height);

    if (!app.video) return;
    if (app.video->static_image) {
        if (!app.tex_video && app.asset_loader)
            app.asset_loader->request_path(
                vlm_renderer::AssetKey::static_video_image(app.current_system, app.video->static_image->string()),
                *app.video->static_image);
        return;
    }
    if (app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open) return;
    if (auto frame = app.video->latest_frame(); frame && frame->width && frame->height)
        put_picture(app, app.tex_video, frame->rgba, frame->width, frame->height, true);
}

}  // namespace vlm_vizodu
