// The tick's last stage: the moving pictures (SWF frames, the theme's
// background video, the preview video) turned into textures, or the
// preview's still image asked for.
#include <cstring>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {

using vlm::log::warn;

namespace {

enum class Picture { Background, Artwork, Video };

// A digest of a picture's bytes, eight at a time.
std::uint64_t picture_digest(std::span<const std::uint8_t> rgba) {
    std::uint64_t h = 0xcbf29ce484222325ull ^ rgba.size();
    std::size_t i = 0;
    for (; i + 8 <= rgba.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, rgba.data() + i, 8);
        h = (h ^ word) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < rgba.size(); ++i) h = (h ^ rgba[i]) * 0x100000001b3ull;
    return h;
}

// Writes a picture into a texture slot: in place while the size holds (or
// the store does not know it), else a new texture replacing the old one;
// not at all when the texture holds this very picture (`digest` says what
// it holds).
void put_picture(PictureTextures& textures, std::optional<TextureId>& slot, std::uint64_t& digest,
                 std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, Picture what,
                 std::size_t artwork_slot = 0) {
    const std::uint64_t made = picture_digest(rgba);
    if (slot) {
        const auto size = textures.size(*slot);
        if (!size || (size->first == w && size->second == h)) {
            if (size && made == digest) return;
            textures.update(*slot, rgba);
            digest = made;
            return;
        }
        const std::string dims = fmt::format("{}x{}", size->first, size->second);
        switch (what) {
            case Picture::Background:
                warn(kLogTarget, "[swf] frame de fondo SWF con tamaño distinto a la textura — recreando textura",
                     {{"fw", w}, {"fh", h}});
                break;
            case Picture::Artwork:
                warn(kLogTarget, "[swf] frame de artwork SWF con tamaño distinto a la textura — recreando textura",
                     {{"slot", artwork_slot}, {"fw", w}, {"fh", h}, {"tex_dims", dims}});
                break;
            case Picture::Video:
                warn(kLogTarget, "[vp_timing] frame dims != tex dims (resize/restart) — recreando textura",
                     {{"fw", w}, {"fh", h}, {"tex_dims", dims}});
                break;
        }
        textures.release(*slot);
        slot.reset();
    }
    if (what == Picture::Video)
        warn(kLogTarget, "[vp_timing] PRIMER FRAME subido a GPU → tex_video visible", {{"fw", w}, {"fh", h}});
    slot = textures.upload(rgba, w, h);
    digest = made;
}

}  // namespace

void upload_frame_pictures(App& app) {
    std::optional<RendererTextures> textures;
    if (app.renderer) textures.emplace(*app.renderer);
    upload_frame_pictures(app, textures ? &*textures : nullptr);
}

void upload_frame_pictures(App& app, PictureTextures* textures) {
    std::optional<vlm_theme::SwfFrame> background;
    std::array<std::optional<vlm_theme::SwfFrame>, 5> artwork;
    if (app.theme) {
        background = std::exchange(app.theme->background_swf_frame, std::nullopt);
        for (std::size_t k = 0; k < 5; ++k) artwork[k] = std::exchange(app.theme->artwork_swf_frames[k], std::nullopt);
    }
    // The theme's background video wins over its SWF background. Its
    // frame replaces the background picture by the same size rule: the
    // theme's Background.png (or the previous theme's) is seldom its size.
    // A frame is copied and uploaded once: the texture keeps it until the
    // player gives a newer one (or the texture has gone).
    bool video_frame = false;
    auto& buffer = app.video_frame_buffer;
    if (app.bg_video_player) {
        app.bg_video_player->set_output_size(1920, 1080);
        if (!app.tex_sys_bg || !textures) app.bg_video_frame_watch = {};
        if (app.bg_video_player->copy_new_frame(buffer, app.bg_video_frame_watch) && buffer.width && buffer.height &&
            textures)
            put_picture(*textures, app.tex_sys_bg, app.sys_bg_digest, buffer.rgba, buffer.width, buffer.height,
                        Picture::Background);
        video_frame = app.bg_video_player->has_frame();
    }
    // Without a renderer the SWF frames taken are lost; later ones follow.
    if (textures) {
        if (background && !video_frame && background->width && background->height)
            put_picture(*textures, app.tex_sys_bg, app.sys_bg_digest, background->rgba, background->width,
                        background->height, Picture::Background);
        for (std::size_t k = 0; k < 5; ++k)
            if (artwork[k] && artwork[k]->width && artwork[k]->height)
                put_picture(*textures, app.artwork_tex[k], app.artwork_digests[k], artwork[k]->rgba,
                            artwork[k]->width, artwork[k]->height, Picture::Artwork, k + 1);
    }

    if (!app.video) return;
    if (app.video->static_image) {
        if (!app.tex_video && app.asset_loader)
            app.asset_loader->request_path(
                vlm_renderer::AssetKey::static_video_image(app.current_system, app.video->static_image->string()),
                *app.video->static_image);
        return;
    }
    if (app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open) return;
    if (!app.video->player || !textures) return;
    if (!app.tex_video) app.video_frame_watch = {};
    if (app.video->copy_new_frame(buffer, app.video_frame_watch) && buffer.width && buffer.height)
        put_picture(*textures, app.tex_video, app.video_digest, buffer.rgba, buffer.width, buffer.height,
                    Picture::Video);
}

}  // namespace vlm_vizodu
