// The shell's frame: the tick, the composition, the paced redraw of the
// main window and of the backglass window, and the end of each frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/ripple.h"
#include "vizodu/renderer/text.h"
#include "vizodu/src/main/frame/asset_arrivals.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/launch/launch.h"
#include "vizodu/src/main/shell/log_events.h"
#include "vizodu/src/main/shell/pacing.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/themes/theme_context.h"
#include "vizodu/src/main/themes/theme_layers.h"

namespace vlm_vizodu {

using namespace shell_detail;


// ---- pure rules

Rect backglass_rect(float sw, float sh, float iw, float ih, bool stretch) {
    if (stretch) return {0, 0, sw, sh};
    float a = sw / iw, b = sh / ih;
    float s = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    float w = iw * s, h = ih * s;
    return {(sw - w) / 2, (sh - h) / 2, w, h};
}


// ---- handlers

void update(App& app, float dt) { run_tick(app, dt, Clock::now()); }


WheelPlacement wheel_placement(const App& app) {
    WheelPlacement p;
    p.view = static_cast<vlm_ui::WheelView>(app.wheel_view <= 2 ? app.wheel_view : 0);
    p.virtual_pinball = app.config.cabinet_virtual_pinball;
    if (app.renderer) {
        auto [w, h] = app.renderer->surface_size();
        p.sw = float(w);
        p.sh = float(h);
    }
    return p;
}

std::optional<ArtInfo> ready_wheel_art(const App& app, const WheelItem& item) {
    if (!app.asset_loader || !app.renderer) return std::nullopt;
    auto id = app.asset_loader->ready_texture(wheel_art_key(app, item));
    if (!id) return std::nullopt;
    auto size = app.renderer->textures().texture_size(*id);
    if (!size) return std::nullopt;
    return ArtInfo{*id, size->first, size->second};
}

namespace {

std::vector<WheelDrawRecord> wheel_records_for(App& app, const WheelPlacement& p, const ArtLookup& art) {
    std::vector<vlm_ui::WheelSlot> slots = app.wheel->layout(effective_view(p), p.sw, p.sh);
    if (app.wheel->entrance_running() && app.wheel->entrance)
        vlm_ui::apply_entrance(slots, *app.wheel->entrance, app.wheel->entrance_time);
    return place_wheel_records(std::move(slots), *app.wheel, p, art);
}

}  // namespace

void place_wheel(App& app) {
    app.wheel_records.clear();
    if (!app.wheel) return;
    app.wheel_records = wheel_records_for(app, wheel_placement(app),
                                          [&](const WheelItem& item) { return ready_wheel_art(app, item); });
}

void prerender_startup_labels(App& app, std::array<int, 2> surface) {
    if (!app.wheel) return;
    WheelPlacement p = wheel_placement(app);
    // The start-up sets the view from the configuration later (with the
    // other view settings, once the window is there).
    p.view = static_cast<vlm_ui::WheelView>(wheel_view_code(app.config.vlm_wheel_view));
    p.sw = float(surface[0]);
    p.sh = float(surface[1]);
    // No art is decoded yet: every entry gets its label, some of which the
    // art that arrives before the first frame makes unneeded.
    const auto records = wheel_records_for(app, p, [](const WheelItem&) { return std::optional<ArtInfo>(); });
    prerender_wheel_labels(records, *app.wheel, p, app.wheel_labels);
}

namespace {

// The intro's latest frame as a texture: rewritten in place while its size
// holds, else uploaded anew. None before the first decoded frame.
std::optional<TextureId> intro_frame_texture(App& app) {
    if (!app.video || !app.video->player) return std::nullopt;
    auto frame = app.video->player->latest_frame();
    if (!frame || frame->width == 0 || frame->height == 0) return std::nullopt;
    auto& r = *app.renderer;
    auto size = app.intro_texture ? r.textures().texture_size(*app.intro_texture) : std::nullopt;
    if (size && size->first == frame->width && size->second == frame->height) {
        r.update_rgba(*app.intro_texture, frame->rgba);
    } else {
        if (app.intro_texture) r.free_texture(*app.intro_texture);
        app.intro_texture = r.upload_rgba(frame->rgba, frame->width, frame->height);
    }
    return app.intro_texture;
}

}  // namespace

void fill_frame_stats(const App& app, vlm_renderer::FrameStats& stats) {
    stats.frame_ms = app.frame_dt * 1000.0f;
    stats.system = app.current_system;
    if (app.texts) stats.texts = app.texts->overlay;
    stats.gpu = app.renderer ? app.renderer->adapter_name() : std::string();
    const auto* wheel = app.wheel ? &*app.wheel : nullptr;
    const WheelItem* selected = wheel ? wheel->selected_item() : nullptr;
    stats.game = selected ? selected->name : std::string();
    stats.item_index = selected ? wheel->selected : 0;
    stats.item_count = wheel ? wheel->items.size() : 0;
    // A code past the variants reads as none.
    stats.wheel_entry = wheel && wheel->entrance ? static_cast<std::uint32_t>(*wheel->entrance) : 4;
    stats.wheel_entry_animating = wheel && wheel->entrance_running();
    stats.filter_favorites = app.wheel_filter.only_favorites;
    stats.filter_hide_clones = app.wheel_filter.hide_clones;
    stats.filter_hide_adult = app.wheel_filter.hide_adult;
}

void render_frame(App& app) {
    // Static noise of the theme's video element, also during the intro.
    if (app.renderer) {
        RendererLayerSink sink(*app.renderer);
        refresh_noise(app, sink);
    }
    // The intro and the no-databases screen end the frame early.
    if (app.intro_playing || app.no_systems) {
        if (!app.renderer || !app.window) return;
        auto [w, h] = app.renderer->surface_size();
        const TextureId white = app.renderer->textures().white_texture();
        RendererDrawSink sink(*app.renderer);
        if (app.intro_playing) {
            // Black until the intro's first frame is decoded: the clear
            // itself, so that such a frame draws nothing (nor, with the CRT
            // effect on, runs the effect over black, which stays black).
            app.renderer->clear_color = {0.0, 0.0, 0.0};
            if (auto frame = intro_frame_texture(app)) draw_intro_frame(sink, float(w), float(h), white, frame);
        } else {
            draw_no_databases(sink, float(w), float(h), white, app.logo_texture, app.no_databases_texts);
        }
        auto presented = app.renderer->present_frame(app.frame_stats);
        if (!presented)
            warn(kLogTarget, app.intro_playing ? "[intro] present falló" : "no-db present error",
                 {{"error", presented.error().chain()}});
        return;
    }
    // Prelude: the context, the theme's background layer and draw items.
    LayerFrame layers;
    if (app.renderer) {
        auto [w, h] = app.renderer->surface_size();
        layers.sw = float(w);
        layers.sh = float(h);
        layers.white = app.renderer->textures().white_texture();
    }
    layers.game_context = !app.main_menu_context() || (app.mode_single ? true : app.global_search_mode);
    set_background_layer(app, layers);
    layers.content = video_content_size(app);
    app.theme_items.clear();
    if (app.theme) app.theme->collect_theme_layers(layers.content, app.theme_items);
    place_wheel(app);
    if (!app.renderer) return;
    fill_frame_stats(app, app.frame_stats);
    app.renderer->clear_color = {16.0 / 255.0, 20.0 / 255.0, 32.0 / 255.0};
    RendererLayerSink layer_sink(*app.renderer);
    prepare_pixelate(app, layer_sink);
    draw_background(app, layer_sink, layers);
    if (!full_screen_video(app)) {
        draw_theme_items(app, layer_sink, layers);
        draw_particles(app, layer_sink, layers, false);
        draw_special_art(app, layer_sink, layers);
    }
    if (app.wheel) {
        const WheelPlacement p = wheel_placement(app);
        WheelDrawState state;
        state.wheel_alpha = app.wheel_alpha;
        if (app.tex_pointer) {
            auto size = app.renderer->textures().texture_size(*app.tex_pointer);
            const float pw = size ? float(size->first) : 64.0f, ph = size ? float(size->second) : 64.0f;
            state.pointer = app.tex_pointer;
            state.pointer_at = place_pointer(p, pw, ph, app.pointer_anim_t);
            if (effective_view(p) != vlm_ui::WheelView::Horizontal)
                vlm::log::debug(kLogTarget, "POINTER_DRAW",
                                {{"alpha", app.wheel_alpha}, {"pointer_anim_t", app.pointer_anim_t},
                                 {"offset_x", state.pointer_at.bounce}, {"wheel_idle_secs", app.wheel_idle_secs}});
        } else {
            vlm::log::debug(kLogTarget, "POINTER_DRAW tex_pointer=None");
        }
        RendererDrawSink sink(*app.renderer);
        draw_wheel(sink, app.wheel_records, *app.wheel, p, state, app.wheel_labels, app.released_textures);
    }
    draw_particles(app, layer_sink, layers, true);
    {
        // The menus over the wheel; the ripples stay away while one shows.
        auto [w, h] = app.renderer->surface_size();
        RendererDrawSink sink(*app.renderer);
        MenuFrame menus{sink, float(w), float(h), app.renderer->textures().white_texture(), app.released_textures};
        draw_menus(app, menus);
        if (menus_suppress_ripple(app)) app.renderer->suppress_ripple = true;
    }
    auto presented = app.renderer->present_frame(app.frame_stats);
    app.renderer->suppress_ripple = false;
    // What the frame let go of is released once it has been presented.
    finish_frame(app, presented ? std::nullopt : std::optional(presented.error().chain()),
                 [&](TextureId id) { app.renderer->free_texture(id); });
}

void redraw_main(App& app, LoopControl& loop) {
    // Device check.
    if (vlm_renderer::DEVICE_LOST.load()) {
        log_events::device_lost_exit();
        run_on_close(app);
        loop.exit = true;
        return;
    }
    // Frame time and pacing.
    auto now = Clock::now();
    float dt = pacing::frame_dt(app.last_frame_at, now);
    app.last_frame_at = now;
    app.frame_dt = dt;
    if (auto micros = pacing::frame_sleep_micros(app.frame_count, dt))
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
    app.elapsed_secs += dt;
    auto t0 = Clock::now();

    update(app, dt);
    render_frame(app);

    // Backglass frame.
    present_backglass(app);

    // Slow frames.
    auto frame_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    log_events::report_frame_time(log_events::slow_frame_count(), frame_ms, app.frame_count, app.current_system);
}

// The backglass window's redraw: after a lost device it is rebuilt, with
// its content restored for the selected game.
void shell_detail::redraw_backglass(App& app) {
    if (!app.backglass_window || !vlm_renderer::DEVICE_LOST_BACKGLASS.load()) return;
    log_events::backglass_device_lost();
    reset_backglass(app);
    app.backglass_init_done = false;
    vlm_renderer::DEVICE_LOST_BACKGLASS.exchange(false);
    init_backglass_window(app);
    if (auto key = selected_key(app)) update_backglass(app, *key);
}

// End of a main-window frame: leave, or ask for the next one.
void end_of_frame(App& app, LoopControl& loop) {
    if (app.exit_requested) {
        run_on_close(app, app.exit_confirmed);
        loop.exit = true;
        return;
    }
    if (!app.window) return;
    if (app.event_loop_active) {
        loop.flow = LoopControl::Flow::Poll;
    } else {
        loop.flow = LoopControl::Flow::WaitUntil;
        loop.wait_until = Clock::now() + std::chrono::milliseconds(50);
    }
    loop.redraw_main = true;
}

}  // namespace vlm_vizodu
