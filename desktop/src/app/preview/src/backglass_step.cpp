// The backglass viewport's frame.
#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "vizodu/renderer/image_decode.h"
#include "desktop/src/app/preview/preview_follow.h"

namespace vlm_desktop::app {

namespace {

constexpr std::string_view kBackglassStepTarget = "vlm_desktop";
// About 30 frames a second (1000 / 33).
constexpr ui::Millis kBackglassRepaint{33};

// Gives nothing both when the file can't be read and when its bytes don't decode, so the caller
// handles one kind of failure. The span only views `bytes`, which has to outlive the decoding; the
// pixels are moved out, not copied.
std::optional<RgbaImage> decode_picture(const std::filesystem::path& path) {
    auto bytes = vlm::read_file(path);
    if (!bytes) return std::nullopt;
    auto decoded = vlm_renderer::decode_image_data(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!decoded) return std::nullopt;
    RgbaImage image;
    image.width = int(decoded->width);
    image.height = int(decoded->height);
    image.rgba = std::move(decoded->pixels);
    return image;
}

void uploads(DesktopApp& app, ui::FrameGui& gui) {
    // The exchange empties the pending slot as it reads it, so a picture is uploaded once and not
    // again on the next frame. Both kinds of picture share one texture name: with both pending,
    // the fallback below is uploaded second and replaces the native one.
    if (auto native = std::exchange(app.backglass_native_pending, std::nullopt)) {
        vlm::log::debug(kBackglassStepTarget, fmt::format("[b2s] Subiendo imagen .directb2s nativa a GPU: {}x{}", native->width,
                                             native->height));
        app.backglass_has_image = gui.upload_texture(kBackglassTexture, native->width, native->height, native->rgba);
        app.backglass_is_native = true;
    }
    if (auto path = std::exchange(app.backglass_fallback_pending, std::nullopt)) {
        vlm::log::debug(kBackglassStepTarget, fmt::format("[b2s] Cargando imagen fallback: {}", path->string()));
        auto image = decode_picture(*path);
        if (!image) {
            vlm::log::warn(kBackglassStepTarget, fmt::format("[b2s] No se pudo cargar imagen fallback: {}", path->string()));
            // `backglass_step` tests this flag right after the uploads, so a picture that fails to
            // load hides the viewport in the same frame.
            app.show_backglass = false;
        } else {
            vlm::log::debug(kBackglassStepTarget, fmt::format("[b2s] Imagen cargada: {}x{}", image->width, image->height));
            app.backglass_has_image = gui.upload_texture(kBackglassTexture, image->width, image->height, image->rgba);
            app.backglass_is_native = false;
        }
    }
}

}  // namespace

void backglass_step(DesktopApp& app, ui::FrameGui& gui) {
    uploads(app, gui);
    // Zero means "raise now": the first frame drawn with a game running puts the viewport on top
    // without waiting out an old count.
    if (!app.game_running) app.backglass_topmost_countdown = 0;
    if (!app.show_backglass) {
        gui.backglass_viewport(std::nullopt);
        return;
    }
    if (app.monitors_cache.empty() && app.services.displays) {
        vlm::log::warn(kBackglassStepTarget, "[b2s] monitors_cache vacío al mostrar B2S — enumerando monitores");
        app.monitors_cache = vlm::platform::enumerate_monitors(*app.services.displays);
    }
    BackglassMiss miss;
    const auto placement = backglass_placement(app.config, app.monitors_cache, &miss);
    if (!placement) {
        // Said once per change, not on every frame it stays so.
        if (app.backglass_miss != miss.missing_monitor) {
            if (miss.missing_monitor)
                vlm::log::warn(kBackglassStepTarget, fmt::format("[b2s] monitor#{} no encontrado — no se muestra el viewport",
                                                                 miss.missing_monitor));
            else
                vlm::log::warn(kBackglassStepTarget,
                               "[b2s] No hay pantalla con rol BackglassMarquee habilitada — no se muestra el viewport");
        }
        app.backglass_miss = miss.missing_monitor;
        gui.backglass_viewport(std::nullopt);
        return;
    }
    // Forgetting the miss lets the same one be logged again if the display goes away later.
    app.backglass_miss.reset();

    // Without a player the video flag drops and the still picture can show again. With a player
    // that has no new frame, or an empty one, the flag stays as it was, so the last uploaded frame
    // remains on screen.
    if (!app.backglass_player) {
        app.backglass_has_video_frame = false;
    } else if (auto frame = app.backglass_player->read_frame(); frame && frame->width > 0 && frame->height > 0) {
        app.backglass_has_video_frame = gui.upload_texture(kBackglassVideoTexture, static_cast<int>(frame->width),
                                                           static_cast<int>(frame->height), frame->rgba);
    }
    ui::BackglassShow show;
    show.x = placement->x;
    show.y = placement->y;
    show.width = placement->width;
    show.height = placement->height;
    if (app.backglass_has_video_frame) {
        show.texture = kBackglassVideoTexture;
        show.keep_aspect = true;
    } else if (app.backglass_has_image) {
        show.texture = kBackglassTexture;
    }
    gui.backglass_viewport(show);
    // The topmost countdown below counts frames, so a running game needs steady repaints even over
    // a still picture.
    if (app.backglass_has_video_frame || app.game_running) gui.request_repaint(kBackglassRepaint);

    if (app.backglass_focus_frames > 0) {
        --app.backglass_focus_frames;
        gui.focus_main_window();
    }
    // Raised at 0, then 30 frames count 30 down to 0, and the next frame raises it again.
    if (app.game_running) {
        if (app.backglass_topmost_countdown == 0) {
            app.backglass_topmost_countdown = kBackglassTopmostEvery;
            gui.backglass_on_top();
        } else {
            --app.backglass_topmost_countdown;
        }
    }
}

}  // namespace vlm_desktop::app
