/*
 * Draws a theme's layers into a LayerSink: the background, then the items in app.theme_items, with
 * particles and special art as separate passes. Some steps prepare what later ones read:
 * set_background_layer fills the LayerFrame fields that draw_background uses, refresh_noise makes
 * the texture shown in the first two TV states, and prepare_pixelate fills the cache that
 * draw_artwork picks from. They must run before the matching draw or it shows the previous state.
 * Textures, layers and caches live in App, while what was last logged is kept for the whole
 * process behind a mutex.
 */
#include "vizodu/src/main/themes/theme_layers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/src/main/menus/menu_draw.h"

namespace vlm_vizodu {

using vlm::log::info;
using vlm::log::warn;
using vlm_renderer::Sprite;
using vlm_theme::ArtworkDrawItem;
using vlm_theme::VideoDrawItem;
using vlm_theme::VideoImageDrawItem;

// ---- the renderer's operations

void RendererLayerSink::additive_sprite(const Sprite& s) { r_.draw_sprite_additive(s); }
void RendererLayerSink::ripple(const vlm_renderer::RippleInstance& r) { r_.draw_ripple(r); }
void RendererLayerSink::rounded_rect(float x, float y, float w, float h, float r, float g, float b, float a,
                                     float rotation, float radius, float aspect) {
    r_.draw_rounded_rect(x, y, w, h, r, g, b, a, rotation, radius, aspect);
}
void RendererLayerSink::update(TextureId id, std::span<const std::uint8_t> rgba) { r_.update_rgba(id, rgba); }
void RendererLayerSink::release(TextureId id) { r_.free_texture(id); }

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Sprite sprite_of(float x, float y, float w, float h, TextureId texture, float alpha, float rotation = 0.0f,
                 float aspect = 1.0f, bool flip = false) {
    Sprite s;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.a = alpha;
    s.texture = texture;
    s.rotation = rotation;
    s.aspect = aspect;
    s.flip_x = flip ? 1 : 0;
    return s;
}

// Float to integer, saturating, NaN as 0.
std::int32_t to_int(float v) {
    // NaN has to go first: both range tests below are false for it, and casting it to an integer
    // is undefined.
    if (std::isnan(v)) return 0;
    // The maximum as a float rounds up to 2147483648, which no longer fits, so the test is >= and
    // the limit itself is returned without a cast.
    if (v >= float(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (v <= float(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

float stage_aspect(const LayerFrame& f) { return (f.sw / 1024.0f) / (f.sh / 768.0f); }

// The diagnostics memories of the layers, for the whole process.
struct Memories {
    // Held while the fields below are read or changed.
    std::mutex mu;
    // Last logged content size as has_frame, width, height.
    std::optional<std::array<std::int32_t, 3>> content;
    // Last seen video placement in whole units: left, top, width, height, the first border's two
    // thicknesses, and the rotation in degrees.
    std::optional<std::array<std::int32_t, 7>> video;
    // Per artwork slot: left, top, drawn width, drawn height and the rotation in degrees.
    std::array<std::optional<std::array<std::int32_t, 5>>, 5> artwork;
    bool scroll_logged = false;
    // Running total of frames with nothing to show; it is not reset when a picture returns.
    std::uint64_t black_frames = 0;
};
Memories& memories() {
    static Memories m;
    return m;
}

// A layer that moves or stays wrong changes its diagnostics every frame:
// each such line (by its key) goes out at most once per ten seconds, with
// the count held back since, as the GPU errors do.
std::optional<std::uint64_t> admit_frame_line(std::string_view key) {
    // One limiter serves all the keys, so it must outlive the call. An empty result tells the
    // caller to skip the line; a value is logged as "repeticiones".
    static vlm_renderer::RepeatLimiter limiter(std::chrono::seconds(10));
    return limiter.admit(key, std::chrono::steady_clock::now());
}

// Logs the placement if it changed, paints the border rings from the outside in, then puts the
// picture for the current tv_state on top, so that it covers the middle of the rings.
void draw_video_item(App& app, LayerSink& sink, const LayerFrame& f, const VideoDrawItem& v,
                     const vlm_theme::VideoFrameFacts& content) {
    const float k = stage_aspect(f);
    const auto& r = v.rect;
    {
        // Compared as whole numbers, so movement below one unit does not count as a change.
        const std::array<std::int32_t, 7> now{to_int(r.left),
                                              to_int(r.top),
                                              to_int(r.width),
                                              to_int(r.height),
                                              to_int(v.borders[0].thickness_x),
                                              to_int(v.borders[0].thickness_y),
                                              to_int(v.rotation * 180.0f / kPi)};
        auto& m = memories();
        std::lock_guard lock(m.mu);
        if (m.video != now) {
            // Stored even if the limiter then holds the line back; a placement that stays put
            // after that is not logged later.
            m.video = now;
            const auto held = admit_frame_line("VIDEO_DIAGNOSTICS");
            const float ex = v.borders[0].thickness_x, ey = v.borders[0].thickness_y;
            const float cx = r.left + r.width / 2, cy = r.top + r.height / 2;
            const float bx = r.left - ex, by = r.top - ey, bw = r.width + 2 * ex, bh = r.height + 2 * ey;
            const float bcx = bx + bw / 2, bcy = by + bh / 2;
            if (held)
                warn(kLogTarget, "VIDEO_DIAGNOSTICS",
                     {{"repeticiones", *held}, {"system", app.current_system}, {"vid_x", r.left}, {"vid_y", r.top}, {"vid_w", r.width},
                      {"vid_h", r.height}, {"vid_ar", 100.0f * r.width / std::max(r.height, 1.0f)}, {"vid_cx", cx},
                      {"vid_cy", cy}, {"bdr_exp_x", ex}, {"bdr_exp_y", ey}, {"bdr_x", bx}, {"bdr_y", by}, {"bdr_w", bw},
                      {"bdr_h", bh}, {"bdr_cx", bcx}, {"bdr_cy", bcy},
                      {"centers_match", std::fabs(bcx - cx) < 0.5f && std::fabs(bcy - cy) < 0.5f},
                      {"cx_delta", bcx - cx}, {"cy_delta", bcy - cy}, {"rotation_deg", v.rotation * 180.0f / kPi},
                      {"stage_aspect", 100.0f * k}, {"alpha_pct", 100.0f * v.alpha},
                      {"content_w", content.has_frame ? std::int64_t(content.width) : -1},
                      {"content_h", content.has_frame ? std::int64_t(content.height) : -1},
                      {"content_ar", content.has_frame ? 100.0f * float(content.width) / std::max(float(content.height), 1.0f)
                                                       : -1.0f}});
        }
    }
    // Rings, outermost first, each grown by the widths of the rings inside,
    // turned with the video about the same centre.
    float ex = 0, ey = 0;
    // Add up all the widths first, since the outermost ring is drawn first and needs the full sum.
    // With widths 2, 3 and 4 the rings grow the rect by 9, then 5, then 2 on each side.
    for (const auto& b : v.borders) {
        ex += b.thickness_x;
        ey += b.thickness_y;
    }
    for (int i = 2; i >= 0; --i) {
        const auto& b = v.borders[std::size_t(i)];
        // A ring without width or opacity is not drawn, but its width is still taken off below, so
        // the rings inside it keep their size.
        if ((b.thickness_x > 0 || b.thickness_y > 0) && b.a > 0)
            sink.rounded_rect(r.left - ex, r.top - ey, r.width + 2 * ex, r.height + 2 * ey, b.r, b.g, b.b,
                              b.a * v.alpha, v.rotation, v.corner_radius, k);
        ex -= b.thickness_x;
        ey -= b.thickness_y;
    }
    // States 1 and 2 show noise, 3 the video, 4 the video scaled about its centre. In other
    // states, or while the needed texture is absent, the rings stand alone.
    switch (v.tv_state) {
        case 1:
        case 2:
            // Noise is drawn fully opaque whatever v.alpha says; the rings around it still fade
            // with it.
            if (app.noise_texture)
                sink.main_sprite(sprite_of(r.left, r.top, r.width, r.height, *app.noise_texture, 1.0f, v.rotation, k));
            break;
        case 3:
            if (app.tex_video)
                sink.main_sprite(sprite_of(r.left, r.top, r.width, r.height, *app.tex_video, v.alpha, v.rotation, k));
            break;
        case 4:
            if (app.tex_video) {
                // The flip factors shrink the picture while its centre stays put: width 400 with
                // flip_x 0.25 gives 100, moved right by 150.
                const float w = v.flip_x * r.width, h = v.flip_y * r.height;
                sink.main_sprite(sprite_of(r.left + (r.width - w) / 2, r.top + (r.height - h) / 2, w, h,
                                           *app.tex_video, v.alpha, v.rotation, k));
            }
            break;
        default: break;
    }
}

void draw_video_image(App& app, LayerSink& sink, const LayerFrame& f, const VideoImageDrawItem& o) {
    // Without an overlay texture there is nothing to draw. Otherwise the overlay is scaled about
    // its centre, as the video is in state 4, but with its own flip factors and rotation.
    if (!app.tex_video_overlay) return;
    const auto& r = o.rect;
    const float w = r.width * o.flip_x, h = r.height * o.flip_y;
    sink.main_sprite(sprite_of(r.left + (r.width - w) / 2, r.top + (r.height - h) / 2, w, h, *app.tex_video_overlay,
                               o.alpha, o.rotation, stage_aspect(f)));
}

// The artwork picture of slot s: the theme's own, else the selection's
// from the media folders once loaded.
std::optional<TextureId> artwork_texture(const App& app, const LayerFrame& f, std::size_t s) {
    if (app.artwork_tex[s]) return app.artwork_tex[s];
    // With a theme loaded, media folder artwork is allowed only in a game context.
    if (app.theme && !f.game_context) return std::nullopt;
    // The theme must also have a layer for the slot, and that layer must not be fed by an SWF: its
    // picture arrives in artwork_tex, and until then the slot stays empty.
    if (app.theme && (!app.theme->artwork_layers[s] || app.theme->artwork_swf_bytes[s])) return std::nullopt;
    if (!app.asset_loader) return std::nullopt;
    const WheelItem* item = app.wheel ? app.wheel->selected_item() : nullptr;
    // In a global search the selected item may belong to another system than the current one, so
    // its own gemus is used for the lookup when it has one.
    const std::string& system =
        app.global_search_mode && item && !item->gemus.empty() ? item->gemus : app.current_system;
    // Items without a rom are looked up by name; with no selection the key carries an empty
    // string.
    const std::string rom = item ? (item->rom.empty() ? item->name : item->rom) : std::string();
    return app.asset_loader->ready_texture(vlm_renderer::AssetKey::artwork(system, rom, std::uint8_t(s + 1)));
}

// Rejects unusable sizes, logs a changed rect, finds the texture, then takes one of three ways:
// scrolling tiles, a ripple, or a plain sprite. The pixelated picture is used on the last way
// alone.
void draw_artwork(App& app, LayerSink& sink, const LayerFrame& f, const ArtworkDrawItem& a) {
    // Slots are 0..4; another index would read past them.
    if (a.slot > 4) return;
    const std::size_t s = a.slot;
    const auto& r = a.rect;
    // The size takes the scale without its sign; a negative scale_x comes back below as a
    // horizontal flip.
    const float dw = std::fabs(a.scale_x) * r.width, dh = std::fabs(a.scale_y) * r.height;
    if (dw < 0.5f || dh < 0.5f) return;
    // Computed in double. At 1920x1080 the limit of four screens is 8,294,400 square pixels.
    const double art_area = double(dw) * double(dh), screen_area = double(f.sw) * double(f.sh);
    if (art_area > 4.0 * screen_area) {
        // The key includes the slot, so one oversized artwork does not hold back the line of
        // another.
        if (const auto held = admit_frame_line(fmt::format("TDR guard {}", s)))
            warn(kLogTarget, "[artwork] área excede 4× pantalla — descartando draw (TDR guard)",
                 {{"repeticiones", *held}, {"artwork", s + 1}, {"aw", dw}, {"ah", dh}, {"sw", to_int(f.sw)}, {"sh", to_int(f.sh)},
                  {"art_area", std::int64_t(art_area)}, {"screen_area", std::int64_t(screen_area)}});
        return;
    }
    {
        const std::array<std::int32_t, 5> now{to_int(r.left), to_int(r.top), to_int(dw), to_int(dh),
                                              to_int(a.rotation * 180.0f / kPi)};
        auto& m = memories();
        std::lock_guard lock(m.mu);
        if (m.artwork[s] != now) {
            m.artwork[s] = now;
            if (const auto held = admit_frame_line(fmt::format("Artwork rect {}", s)))
                warn(kLogTarget, "Artwork rect",
                     {{"repeticiones", *held}, {"artwork", s + 1}, {"rect_x", now[0]}, {"rect_y", now[1]}, {"draw_w", now[2]}, {"draw_h", now[3]},
                      {"rotation_deg", now[4]}});
        }
    }
    // Looked up after the diagnostics, so a rect is logged even while its picture is still
    // loading.
    const auto texture = artwork_texture(app, f, s);
    if (!texture) return;
    // Scaling keeps the centre of the rect: width 200 drawn at 100 starts 50 further right.
    const float px = (r.width - dw) / 2 + r.left, py = (r.height - dh) / 2 + r.top;
    const vlm_theme::ThemeElement* element =
        app.theme && app.theme->layout ? app.theme->layout->artwork(std::uint8_t(s + 1)) : nullptr;
    const bool flip = a.scale_x < 0;
    // An element of type 26 goes through the tiles even at offset zero, so the drawing path does
    // not change as its scroll passes through zero.
    const bool scrolls = a.scroll_x != 0 || a.scroll_y != 0 || (element && element->type == 26);
    if (scrolls) {
        const float x = px + a.scroll_x, y = py + a.scroll_y;
        auto tile = [&](float tx, float ty) {
            const ClippedSprite tile_sprite{f.sw, f.sh, *texture, a.alpha, a.rotation, 1.0f, std::uint8_t(flip ? 1 : 0)};
            draw_clipped_sprite(sink, tile_sprite, tx, ty, dw, dh);
        };
        // Starts 3 and 4 wrap sideways, the rest vertically. Once the first tile has moved past
        // the left or top edge, a second one follows directly behind it: at x = -300 with a width
        // of 1920 it starts at 1620.
        if (element && (element->start == 3 || element->start == 4)) {
            tile(x, y);
            if (x < 0) tile(x + dw, y);
        } else {
            {
                auto& m = memories();
                std::lock_guard lock(m.mu);
                if (!m.scroll_logged) {
                    m.scroll_logged = true;
                    info(kLogTarget, "scroll: estado inicial (py0>=sh → fondo visible)",
                         {{"slot", s + 1}, {"py0", y}, {"ah", dh}, {"sh", f.sh}});
                }
            }
            tile(x, y);
            if (y < 0) tile(x, y + dh);
        }
        return;
    }
    // The ripple gets the full texture; neither the flip nor the pixelated copy is passed on.
    if (app.theme && app.theme->artwork_has_type15_or_rest8(s)) {
        sink.ripple({px, py, dw, dh, a.alpha, a.rotation, *texture, 1.0f});
        return;
    }
    const auto& pix = app.pixelate_cache[s];
    // Falls back to the full picture while no pixelated copy has been made for this slot.
    const TextureId drawn = a.pixelating && pix.texture ? *pix.texture : *texture;
    sink.main_sprite(sprite_of(px, py, dw, dh, drawn, a.alpha, a.rotation, 1.0f, flip));
}

}  // namespace

// ---- pure pieces

void fill_noise(std::vector<std::uint8_t>& rgba, std::uint64_t& state) {
    // Four bytes per pixel. Later calls with the same vector find it at this size already, so
    // nothing is allocated again.
    rgba.resize(std::size_t(kNoiseW) * kNoiseH * 4);
    std::uint64_t s = state;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // A linear congruential step; the 64-bit overflow is intended and serves as the modulus.
        s = s * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
        // Takes bits 33 to 40, because the low bits of such a generator repeat after short
        // periods.
        const auto v = static_cast<std::uint8_t>(s >> 33);
        rgba[i] = rgba[i + 1] = rgba[i + 2] = v;
        rgba[i + 3] = 255;
    }
    // Handing the state back lets the next call go on with new noise instead of repeating the same
    // picture.
    state = s;
}

// Block size for progress t, falling fast at first and slowly at the end: 64 at t = 0, 15 at 0.25,
// 2 at 0.5 and 1 at the end. NaN counts as 0, and the result stays within 1 to 64.
std::uint32_t pixelate_block(float t) {
    const float p = std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
    const float q = p - 1.0f;
    const float block = std::max(64.0f * (1.0f - (q * q * q * q * q + 1.0f)), 1.0f);
    return static_cast<std::uint32_t>(block);
}

// Makes a small image with one pixel per block, to be stretched back when drawn. A zero block or
// an empty source gives an empty image. src.pixels must hold width * height * 4 bytes.
vlm_renderer::RgbaImage pixelate_image(const vlm_renderer::RgbaImage& src, std::uint32_t block) {
    vlm_renderer::RgbaImage out;
    if (block == 0 || src.width == 0 || src.height == 0) return out;
    // Rounded up so a partial block at the edge keeps its pixel: 100x50 with block 16 becomes 7x4.
    out.width = std::max((src.width + block - 1) / block, 1u);
    out.height = std::max((src.height + block - 1) / block, 1u);
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t by = 0; by < out.height; ++by) {
        const std::uint32_t sy = std::min(by * block + block / 2, src.height - 1);
        for (std::uint32_t bx = 0; bx < out.width; ++bx) {
            // Samples the middle of the block, held inside the picture: with width 100 and block
            // 16 the last column would read 104 and reads 99 instead.
            const std::uint32_t sx = std::min(bx * block + block / 2, src.width - 1);
            const std::size_t from = (std::size_t(sy) * src.width + sx) * 4;
            const std::size_t to = (std::size_t(by) * out.width + bx) * 4;
            std::copy_n(src.pixels.begin() + std::ptrdiff_t(from), 4, out.pixels.begin() + std::ptrdiff_t(to));
        }
    }
    return out;
}

// ---- the frame

void set_background_layer(const App& app, LayerFrame& frame) {
    // Reset first, so that without a theme or background layer no rect from an earlier frame
    // remains.
    frame.background_rect.reset();
    frame.background_alpha = 1.0f;
    if (!app.theme || !app.theme->background_layer) return;
    const auto& layer = *app.theme->background_layer;
    const auto state = vlm_theme::compute_layer_state(layer);
    // A phase with both low bits clear, such as 0 or 4, gets no rect, and draw_background then
    // leaves the theme background out.
    if ((layer.phase & 3u) != 0)
        frame.background_rect = vlm_theme::Rect{state.left, state.top, state.width * state.scale_x,
                                                state.height * state.scale_y};
    frame.background_alpha = layer.phase == 4 ? 0.0f : state.alpha;
}

void refresh_noise(App& app, LayerSink& sink) {
    // Noise is generated just for video layers of type 12; for others the texture keeps what it
    // held.
    if (!app.theme || !app.theme->video_layer || app.theme->video_layer->cfg.type != 12) return;
    fill_noise(app.noise_pixels, app.render_rng);
    if (app.noise_texture) {
        // The noise size is fixed, so the existing texture can be overwritten in place.
        sink.update(*app.noise_texture, app.noise_pixels);
    } else {
        app.noise_texture = sink.upload({app.noise_pixels, kNoiseW, kNoiseH});
    }
}

// Prefers the size of the texture on screen and falls back to what the player reports. has_frame
// therefore means that a size is known, which can be so before a texture exists.
vlm_theme::VideoFrameFacts video_content_size(App& app) {
    vlm_theme::VideoFrameFacts facts;
    if (app.video && app.video->player) {
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
        if (app.tex_video && app.renderer) size = app.renderer->textures().texture_size(*app.tex_video);
        // A size with a zero side counts as unknown, which also keeps it out of later aspect
        // divisions.
        if (!size || !size->first || !size->second) {
            const auto probed = app.video->player->source_size();
            if (probed.width && probed.height) size = std::pair{probed.width, probed.height};
            else size.reset();
        }
        if (size) facts = {true, size->first, size->second};
    }
    auto& m = memories();
    std::lock_guard lock(m.mu);
    const std::array<std::int32_t, 3> now{facts.has_frame, std::int32_t(facts.width), std::int32_t(facts.height)};
    // While no size is known, the width and height are not compared, so that state is logged once.
    const bool changed = !m.content || (*m.content)[0] != now[0] || (facts.has_frame && *m.content != now);
    if (changed) {
        m.content = now;
        info(kLogTarget, "vid_content_dims cambió",
             {{"vid_content_dims",
               facts.has_frame ? fmt::format("Some(({}, {}))", facts.width, facts.height) : std::string("None")},
              {"system", app.current_system}});
    }
    return facts;
}

void prepare_pixelate(App& app, LayerSink& sink) {
    if (!app.theme) return;
    for (std::size_t k = 0; k < 5; ++k) {
        const auto& layer = app.theme->artwork_layers[k];
        if (!layer || layer->phase != vlm_theme::kPhaseEntering || layer->cfg.type != 27) continue;
        const std::uint32_t block = pixelate_block(layer->timer);
        auto& entry = app.pixelate_cache[k];
        // Skips blocks of one pixel, which would just copy the picture, and blocks already cached:
        // the timer moves each frame, but neighbouring values often round to the same block.
        if (block <= 1 || (entry.texture && entry.block == block) || !app.artwork_pixels[k]) continue;
        auto id = sink.upload(pixelate_image(*app.artwork_pixels[k], block));
        // The old texture is released after the new upload has worked, so a failed upload leaves
        // the previous copy usable.
        if (!id) continue;
        if (entry.texture) sink.release(*entry.texture);
        entry = {id, block};
    }
}

// Fits the picture into the rows the card leaves free, keeping its aspect and centring it. On
// 1920x1080 with a card at top 800, height 200, rows 0 to 800 are free: a 16:9 picture shrinks
// from 1080 to 800 high, 1422 wide, and starts at x = 249.
vlm_theme::Rect no_video_place(float sw, float sh, std::uint32_t content_w, std::uint32_t content_h,
                               std::optional<CardBand> card) {
    if (!card) return {0, 0, sw, sh};
    // The free rows: above a card in the lower half, below one in the upper.
    const bool below = card->top + card->height / 2 > sh / 2;
    // Clamped because a card may reach past the screen edge.
    const float top = below ? 0.0f : std::clamp(card->top + card->height, 0.0f, sh);
    const float bottom = below ? std::clamp(card->top, 0.0f, sh) : sh;
    const float room = bottom - top;
    // An unknown content size takes the screen's aspect, which also avoids dividing by zero.
    const float aspect = content_w && content_h ? float(content_w) / float(content_h) : sw / sh;
    float w = sw, h = sw / aspect;
    if (h > room) {
        h = room;
        w = room * aspect;
    }
    return {(sw - w) / 2, top + (room - h) / 2, w, h};
}

// In full-screen video mode a single picture is drawn and the theme background is left out.
// Otherwise the system background goes down first, with the theme's on top at its own rect and
// alpha.
void draw_background(App& app, LayerSink& sink, const LayerFrame& f) {
    if (full_screen_video(app)) {
        // A virtual pinball cabinet gets the picture turned by half a turn.
        const float rotation = app.config.cabinet_virtual_pinball ? kPi : 0.0f;
        if (auto tex = app.tex_video ? app.tex_video : app.tex_sys_bg) {
            if (app.tex_video && app.video && app.video->showing_no_video() && !app.config.cabinet_virtual_pinball) {
                std::uint32_t cw = 0, ch = 0;
                // The player's source size is preferred; a still has no player, so its texture is
                // measured. If neither answers, the zeros make no_video_place use the screen's
                // aspect.
                if (app.video->player) {
                    const auto source = app.video->player->source_size();
                    cw = source.width;
                    ch = source.height;
                } else if (const auto size = sink.texture_size(*tex)) {
                    std::tie(cw, ch) = *size;
                }
                const auto at = no_video_place(f.sw, f.sh, cw, ch, game_card_band(app, sink, f.sw, f.sh));
                sink.main_sprite(sprite_of(at.left, at.top, at.width, at.height, *tex, 1.0f, rotation));
                return;
            }
            sink.main_sprite(sprite_of(0, 0, f.sw, f.sh, *tex, 1.0f, rotation));
        } else if (app.config.cabinet_virtual_pinball) {
            auto& m = memories();
            std::lock_guard lock(m.mu);
            // Counted before the limiter is asked, so frames whose line is held back are in the
            // total too.
            ++m.black_frames;
            if (const auto held = admit_frame_line("PANTALLA NEGRA"))
                warn(kLogTarget, "[vp_timing] PANTALLA NEGRA — tex_video y tex_sys_bg ambos None",
                     {{"repeticiones", *held}, {"frames_black", m.black_frames},
                      {"has_video_player", app.video && app.video->player.has_value()},
                      {"has_static_image", app.video && app.video->static_image.has_value()},
                      {"tex_sys_bg_is_none", true}});
        }
        return;
    }
    if (app.tex_sys_bg) sink.main_sprite(sprite_of(0, 0, f.sw, f.sh, *app.tex_sys_bg, 1.0f));
    if (app.tex_theme_bg && f.background_rect) {
        const auto& r = *f.background_rect;
        sink.main_sprite(sprite_of(r.left, r.top, r.width, r.height, *app.tex_theme_bg, f.background_alpha));
    }
}

void draw_theme_items(App& app, LayerSink& sink, const LayerFrame& f) {
    // List order is drawing order: later items cover earlier ones.
    for (const auto& item : app.theme_items) {
        if (const auto* v = std::get_if<VideoDrawItem>(&item)) draw_video_item(app, sink, f, *v, f.content);
        else if (const auto* o = std::get_if<VideoImageDrawItem>(&item)) draw_video_image(app, sink, f, *o);
        else if (const auto* a = std::get_if<ArtworkDrawItem>(&item)) draw_artwork(app, sink, f, *a);
    }
}

void draw_particles(App& app, LayerSink& sink, const LayerFrame& f, bool above_wheel) {
    if (!app.theme || !app.theme->has_active_particles()) return;
    // The first active emitter decides for all the particles whether they belong above or below
    // the wheel, so a call for the other side draws nothing. The check before it ensures that
    // there is an active emitter to read.
    if (app.theme->first_active_emitter()->particlesontop != above_wheel) return;
    auto it = vlm_theme::particle_draw_iter(*app.theme);
    for (auto p = vlm_theme::next_theme_particle(it); p.blend != vlm_theme::kParticleEnd;
         p = vlm_theme::next_theme_particle(it)) {
        // Half the side, since a particle's position is its centre: at (100, 50) with r = 8 the
        // sprite starts at (92, 42) and is 16 wide.
        const float r = p.size * p.scale;
        const Sprite s = sprite_of(p.x - r, p.y - r, 2 * r, 2 * r, f.white, p.alpha);
        // Blend values 1 to 3 share the same additive drawing; the rest are drawn normally.
        if (p.blend >= 1 && p.blend <= 3) sink.additive_sprite(s);
        else sink.main_sprite(s);
    }
}

void draw_special_art(App& app, LayerSink& sink, const LayerFrame&) {
    if (!app.special_art) return;
    for (std::size_t j = 0; j < 3; ++j) {
        const auto& state = (*app.special_art)[j];
        // Inactive pieces and those still waiting out their delay are not drawn.
        if (!state.def.active || state.phase == vlm_theme::SpecialArtPhase::Delay) continue;
        // Both are needed: the transform is computed from the picture's size.
        if (!app.special_art_textures[j] || !app.special_art_sizes[j]) continue;
        const auto [iw, ih] = *app.special_art_sizes[j];
        const auto t = vlm_theme::special_art_transform(state, iw, ih);
        if (!t) continue;
        // Scaled about the centre of the transformed rect, by the same shift as the video in state
        // 4.
        const float w = t->w * t->scale_x, h = t->h * t->scale_y;
        sink.main_sprite(sprite_of(t->x + (t->w - w) / 2, t->y + (t->h - h) / 2, w, h, *app.special_art_textures[j],
                                   t->alpha, t->rotation));
    }
}

}  // namespace vlm_vizodu
