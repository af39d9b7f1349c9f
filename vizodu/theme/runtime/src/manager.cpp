/*
 * Turns the content of a theme archive into timed layers and, frame by frame, into an ordered list
 * of draw items. read_theme_archive yields a ThemeContent, and apply_content spreads it over
 * layers, movie bytes and the pending_images queue. tick_theme then moves timers, scroll offsets,
 * movie frames and particles by dt, and collect_theme_layers reads that state without moving it.
 * Unless natural_pixels is set, layer sizes are in 1024x768 stage units and are scaled to the
 * screen later. The artwork arrays are indexed 0..4, while the layout and the image queue number
 * the same slots 1..5.
 */
#include "vizodu/theme/runtime/manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "vizodu/theme/runtime/counters.h"
#include "vizodu/theme/swf_inspect.h"

namespace vlm_theme {

namespace {

// Used for log fields. Converting a float outside the target's range is undefined in C++, so both
// ends are cut off first. The negated test also sends NaN to 0, and the upper literal rounds to
// 2^32 as a float, so whatever passes it fits.
uint32_t saturating_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}

// A full-stage movie placed nearer the stage origin than its centre is
// placed by its top-left corner.
bool origin_topleft(uint32_t w, uint32_t h, const ThemeElement& e) {
    // With the centre at (512, 384), being nearer the origin comes down to 1024x + 768y < 512² +
    // 384² = 409600, which needs no square roots. (0, 0) gives 0 and is top-left; (512, 384) gives
    // 819200 and is centred; the exact midpoint (256, 192) gives 409600 and counts as centred.
    return w == 1024 && h == 768 && e.x * 1024 + e.y * 768 < 409600;
}

// A still taken from a movie goes where the movie shows it: the movie's
// stage fills the element's box as a player shows it (uniform scale,
// centred), and the layer becomes the part of it the picture covers.
void place_still_as_the_movie(ThemeElement& e, std::pair<uint32_t, uint32_t> stage, const StillPlacement& placed) {
    // A zero stage side would divide by zero below, and an empty box has nothing to fit, so the
    // element is left as it was.
    if (stage.first == 0 || stage.second == 0 || e.w <= 0 || e.h <= 0) return;
    // The box corner has to be taken before e.w and e.h are overwritten with the picture's size.
    // For a 400x300 box centred at (512, 384) it is (312, 234).
    const float left = e.swf_origin_topleft ? e.x : e.x - e.w / 2;
    const float top = e.swf_origin_topleft ? e.y : e.y - e.h / 2;
    // The smaller ratio makes the whole stage fit, and ox, oy share out the space left over. An
    // 800x300 stage in a 400x300 box gives s = 0.5, ox = 0 and oy = 75.
    const float s = std::min(e.w / float(stage.first), e.h / float(stage.second));
    const float ox = (e.w - float(stage.first) * s) / 2, oy = (e.h - float(stage.second) * s) / 2;
    e.w = placed.w * s;
    e.h = placed.h * s;
    // e.w is already the new width here, so adding half of it turns the picture's left edge into
    // its centre. Carrying on with that box, a picture placed at (100, 50) sized 200x100 becomes
    // 100x50, centred at (412, 359).
    e.x = left + ox + placed.x * s + e.w / 2;
    e.y = top + oy + placed.y * s + e.h / 2;
    // x and y now name the centre whatever they meant before; leaving the flag set would have them
    // read as a corner.
    e.swf_origin_topleft = false;
    vlm::log::debug(kThemeLog, "artwork PNG from SWF: colocado donde la película muestra su bitmap",
                    {{"x", e.x}, {"y", e.y}, {"w", e.w}, {"h", e.h}});
}

ThemeElement plain_element() {
    ThemeElement e;
    e.x = 512;
    e.y = 384;
    e.w = 1024;
    e.h = 768;
    e.alpha = 1;
    return e;
}

}  // namespace

ThemeManager::ThemeManager(uint32_t w, uint32_t h)
    : screen_w(float(w)), screen_h(float(h)), build_services(default_swf_build_services()) {}
ThemeManager::ThemeManager(ThemeManager&&) noexcept = default;
ThemeManager& ThemeManager::operator=(ThemeManager&&) noexcept = default;
ThemeManager::~ThemeManager() = default;

// The full-stage layer that places the background, fading in over `time`.
ThemeLayer ThemeManager::background_fade(uint32_t phase, float time) const {
    // Phase and timer are written directly instead of going through make_layer, so the caller
    // decides whether the fade plays. apply_content asks for a layer already at rest,
    // build_video_layer for one entering over 0.35.
    ThemeLayer bg;
    bg.cfg = plain_element();
    bg.cfg.type = 5;
    bg.cfg.time = time;
    bg.phase = phase;
    bg.timer = 0;
    bg.screen_w = screen_w;
    bg.screen_h = screen_h;
    return bg;
}

ThemeLayer ThemeManager::make_layer(const ThemeElement& element) const {
    return ThemeLayer::from_element(element, screen_w, screen_h);
}

std::expected<ThemeContent, ThemeArchiveError> read_theme_archive(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The limit is checked before reading, so an oversized file is not loaded into memory. A
    // failed size query is not reported here, because read_file then tries the same path and
    // returns its own error. The flag in ThemeArchiveError is false for these file problems and
    // true only when the extraction fails.
    if (!ec && size > kMaxThemeArchiveBytes)
        return std::unexpected(ThemeArchiveError{
            false, vlm::Error(fmt::format("el archivo ocupa {} bytes, más de los {} admitidos", size,
                                          kMaxThemeArchiveBytes))});
    auto bytes = vlm::read_file(path);
    if (!bytes) return std::unexpected(ThemeArchiveError{false, bytes.error()});
    auto content = extract_zip(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    std::string().swap(*bytes);  // the archive's bytes go before the content is handed on
    if (!content) return std::unexpected(ThemeArchiveError{true, content.error()});
    return std::move(*content);
}

void ThemeManager::apply_content(ThemeContent content) {
    // 1. What belonged to the previous theme goes.
    pending_images.clear();
    background_swf_bytes.reset();
    background_swf_frame.reset();
    for (auto& l : artwork_layers) l.reset();
    for (auto& b : artwork_swf_bytes) b.reset();
    for (auto& f : artwork_swf_frames) f.reset();
    for (auto& p : particles) p.clear();
    emitter_accumulators = {};
    artwork_scroll_offsets = {};
    artwork_from_zip = {};
    // At rest with no fade time until build_video_layer replaces it with the entering version.
    background_layer = background_fade(kPhaseRest, 0);

    // 2. Background.
    if (auto* swf = std::get_if<SwfMovieData>(&content.background)) {
        vlm::log::warn(kThemeLog, "Background SWF animado: el reproductor lo crea attach_gpu más tarde",
                       {{"bytes_len", swf->bytes.size()}});
        background_swf_bytes = std::move(swf->bytes);
    } else if (auto* png = std::get_if<RgbaImage>(&content.background)) {
        pending_images.push_back({std::move(png->pixels), png->width, png->height, {ThemeImageKind::Background, 0}});
    }

    // This points into content.layout, as do the artwork elements below, so the layout may be
    // moved into the member only after the last layer is built.
    const ThemeElement* video_el = content.layout.video();

    // 3. Video image.
    if (content.overlay) {
        RgbaImage& img = *content.overlay;
        ThemeElement e;
        if (video_el) {
            e = *video_el;
            // The image takes the video element's position and animation settings but its own
            // pixel size, read as stage units: a 640x480 picture covers 640x480 of the 1024x768
            // stage.
            e.w = float(img.width);
            e.h = float(img.height);
            e.has_explicit_size = false;
            e.natural_pixels = false;
            video_image_layer = make_layer(e);
        } else {
            e = plain_element();
            // With no video element to follow, the image gets the whole stage, and a ThemeLayer
            // built by default is already at rest.
            ThemeLayer l;
            l.cfg = e;
            l.screen_w = screen_w;
            l.screen_h = screen_h;
            video_image_layer = l;
        }
        pending_images.push_back({std::move(img.pixels), img.width, img.height, {ThemeImageKind::VideoImage, 0}});
    }

    // 4. Video layer.
    if (video_el) video_layer = make_layer(*video_el);

    // 5. Artwork slots.
    for (int i = 0; i < 5; ++i) {
        const uint8_t slot = uint8_t(i + 1);
        ThemeVisual& visual = content.artworks[size_t(i)];
        const ThemeElement* el = content.layout.artwork(slot);
        if (!el) {
            if (std::holds_alternative<RgbaImage>(visual))
                vlm::log::debug(kThemeLog, "Artwork PNG en ZIP ignorado: slot no declarado en Theme.xml",
                                {{"slot", slot}});
            else if (std::holds_alternative<SwfMovieData>(visual))
                vlm::log::debug(kThemeLog, "Artwork SWF en ZIP ignorado: slot no declarado en Theme.xml",
                                {{"slot", slot}});
            continue;
        }
        ThemeElement e = *el;
        if (auto* swf = std::get_if<SwfMovieData>(&visual)) {
            vlm::log::warn(kThemeLog, "Artwork SWF animado: el reproductor lo crea attach_gpu más tarde",
                           {{"slot", slot}, {"bytes_len", swf->bytes.size()}});
            // Both sizes are read from the movie's bytes, so this must come before they are moved
            // into artwork_swf_bytes.
            const auto content_size = get_swf_content_size(swf->bytes);
            const auto stage_size = read_swf_stage_size(swf->bytes);
            artwork_swf_bytes[size_t(i)] = std::move(swf->bytes);
            // A size given in the layout wins; otherwise the movie's content size is taken as
            // stage units. The top-left test below looks at the content size in either case, not
            // at e.w and e.h.
            if (!e.has_explicit_size) {
                e.w = float(content_size.first);
                e.h = float(content_size.second);
                e.natural_pixels = false;
            }
            e.swf_origin_topleft = origin_topleft(content_size.first, content_size.second, e);
            artwork_layers[size_t(i)] = make_layer(e);
            artwork_from_zip[size_t(i)] = true;
            vlm::log::warn(kThemeLog, "Artwork SWF layer creado",
                           {{"slot", slot}, {"swf_w", content_size.first}, {"swf_h", content_size.second},
                            {"stage_w", stage_size.first}, {"stage_h", stage_size.second},
                            {"swf_origin_topleft", e.swf_origin_topleft}, {"cfg_w", e.w}, {"cfg_h", e.h},
                            {"natural_pixels", e.natural_pixels}, {"has_explicit_size", e.has_explicit_size}});
        } else if (auto* png = std::get_if<RgbaImage>(&visual)) {
            const uint32_t img_w = png->width, img_h = png->height;
            const auto content_size = content.artwork_swf_content_sizes[size_t(i)];
            const auto stage_size = content.artwork_swf_stage_sizes[size_t(i)];
            const bool from_swf = content.artwork_from_swf[size_t(i)];
            // A movie that places its picture on its stage is laid out by
            // its stage, and the picture goes where the movie shows it.
            const auto& placed = content.artwork_swf_still_placements[size_t(i)];
            pending_images.push_back({std::move(png->pixels), img_w, img_h, {ThemeImageKind::Artwork, slot}});
            if (!e.has_explicit_size) {
                if (from_swf && stage_size.first != 0 && stage_size.second != 0) {
                    // The content size is used only when both sides are known and no placement
                    // exists. Content of 300x200 on a 1024x768 stage lays out as 300x200 without a
                    // placement. With one, the layout must be the full 1024x768, because
                    // place_still_as_the_movie fits the stage into this box and then cuts it down
                    // to the picture.
                    const auto layout_size =
                        content_size.first != 0 && content_size.second != 0 && !placed ? content_size : stage_size;
                    e.w = float(layout_size.first);
                    e.h = float(layout_size.second);
                    e.natural_pixels = false;
                    e.swf_origin_topleft = origin_topleft(layout_size.first, layout_size.second, e);
                    vlm::log::debug(kThemeLog, "artwork PNG from SWF: usando content_size para layout",
                                    {{"slot", slot}, {"img_w", img_w}, {"img_h", img_h},
                                     {"stage_w", stage_size.first}, {"stage_h", stage_size.second},
                                     {"content_w", content_size.first}, {"content_h", content_size.second},
                                     {"layout_w", layout_size.first}, {"layout_h", layout_size.second},
                                     {"swf_origin_topleft", e.swf_origin_topleft}});
                } else {
                    e.w = float(img_w);
                    e.h = float(img_h);
                    e.natural_pixels = false;
                    vlm::log::debug(kThemeLog, "apply_content: artwork PNG -> stage units 1:1 pixel",
                                    {{"slot", slot}, {"img_w", img_w}, {"img_h", img_h}});
                }
            }
            // This also runs for an explicit size, which then acts as the box the movie's stage is
            // fitted into. Elements with natural_pixels are left out: tick_theme takes their size
            // as screen pixels, while this placement works in stage units.
            if (from_swf && placed && !e.natural_pixels) place_still_as_the_movie(e, stage_size, *placed);
            vlm::log::warn(kThemeLog, "apply_content: artwork PNG layer creado",
                           {{"slot", slot}, {"from_swf", from_swf}, {"swf_origin_topleft", e.swf_origin_topleft},
                            {"cfg_w", saturating_u32(e.w)}, {"cfg_h", saturating_u32(e.h)},
                            {"cfg_x", saturating_u32(e.x)}, {"cfg_y", saturating_u32(e.y)},
                            {"content_w", content_size.first}, {"content_h", content_size.second},
                            {"natural_pixels", e.natural_pixels}});
            artwork_layers[size_t(i)] = make_layer(e);
            artwork_from_zip[size_t(i)] = true;
        } else {
            // Filled later from the media folders (a scroll artwork then
            // starts at rest without a delay, as built here).
            e.w = 0;
            // The zero size is also a marker: set_external_artwork_size takes a width under 0.5 as
            // a slot still waiting for its picture. artwork_from_zip stays false for the slot,
            // which is what lets that method touch it.
            e.h = 0;
            artwork_layers[size_t(i)] = make_layer(e);
        }
    }

    // 6. Layout.
    layout = std::move(content.layout);

    // 7.
    int arts = 0, players = 0;
    for (auto& l : artwork_layers) arts += l.has_value();
    for (auto& p : artwork_players) players += p != nullptr;
    vlm::log::info(kThemeLog, "Theme aplicado",
                   {{"screen", fmt::format("{}x{}", saturating_u32(screen_w), saturating_u32(screen_h))},
                    {"artworks_activos", arts}, {"swf_activos", players},
                    {"has_background_swf", swf_background != nullptr}});
}

// ---- the frame

void ThemeManager::tick_theme(float dt) {
    // Phases advance before anything else, so the draw list built after this call sees the timers
    // already moved by dt.
    if (background_layer) advance_layer_phase(*background_layer, dt);
    if (video_layer) advance_layer_phase(*video_layer, dt);
    if (video_image_layer) advance_layer_phase(*video_image_layer, dt);
    for (auto& l : artwork_layers)
        if (l) advance_layer_phase(*l, dt);

    if (layout) {
        for (size_t i = 0; i < 5; ++i) {
            const ThemeElement* el = layout->artwork(uint8_t(i + 1));
            if (!el || el->type != 26 || !artwork_layers[i]) continue;
            const ThemeLayer& l = *artwork_layers[i];
            const auto [sx, sy] = layer_scale(l);
            const float tile_w = l.cfg.natural_pixels ? l.cfg.w : l.cfg.w * sx;
            const float tile_h = l.cfg.natural_pixels ? l.cfg.h : l.cfg.h * sy;
            // The element's time is how long one full tile takes to pass. The floors of 0.01 here
            // and 1 pixel on len keep the division and the fmod below away from zero.
            const float period = std::max(el->time, 0.01f);
            bool horizontal = false;
            float sign = 1;
            // start picks the axis and the direction: 3 and 4 run along the width, the rest along
            // the height, and 4 and 1 count downwards. collect_theme_layers switches on the same
            // codes, so the two must change together.
            switch (el->start) {
                case 3: horizontal = true; sign = 1; break;
                case 4: horizontal = true; sign = -1; break;
                case 1: sign = -1; break;
                default: break;
            }
            const float len = std::max(horizontal ? tile_w : tile_h, 1.0f);
            const float speed = len / period;
            // fmod keeps the sign of its first argument, so a downward scroll can come out
            // negative and is lifted by one tile. With len 200, a time of 4, sign -1 and dt 0.1,
            // an offset of 0 goes to -5 and is stored as 195.
            float off = std::fmod(artwork_scroll_offsets[i] + sign * speed * dt, len);
            if (off < 0) off += len;
            // A NaN would otherwise stay in the offset for good, since each tick builds on the
            // value before it.
            if (!std::isfinite(off)) off = 0;
            artwork_scroll_offsets[i] = off;
            if (counters::scroll_updates.fetch_add(1, std::memory_order_relaxed) % 120 == 0)
                vlm::log::info(kThemeLog, "scroll_offset tick",
                               {{"slot", i + 1}, {"offset", off}, {"tile_size", len}, {"speed", speed},
                                {"sign", sign}, {"h_px", tile_h}, {"time", el->time}});
        }
    }

    // Both the bytes and the player are needed. apply_content clears the bytes but not
    // swf_background, so the bytes decide whether the player runs, and a seed player injected for
    // a theme without a background movie stays idle.
    if (background_swf_bytes && swf_background) {
        auto frame = swf_background->readback(double(dt));
        if (!frame)
            vlm::log::warn(kThemeLog, "Background SWF tick", {{"error", frame.error().chain()}});
        else if (*frame)
            background_swf_frame = std::move(**frame);
    }
    for (size_t i = 0; i < 5; ++i) {
        if (!artwork_swf_bytes[i] || !artwork_players[i]) continue;
        auto frame = artwork_players[i]->readback(double(dt));
        if (!frame)
            vlm::log::warn(kThemeLog, "SWF tick", {{"slot", i + 1}, {"error", frame.error().chain()}});
        else if (*frame)
            artwork_swf_frames[i] = std::move(**frame);
    }

    if (layout) {
        tick_particles(dt);
    } else {
        for (auto& p : particles) p.clear();
        emitter_accumulators = {};
    }
}

namespace {

// Thickness comes in stage units and is scaled per axis, so the sides differ when sx and sy do.
// The colour channels are taken from bits 16-23, 8-15 and 0-7, with the top byte last: 0x80FF4000
// gives 1, 0.251, 0 and 0.502. Zero, negative or NaN thickness gives a default VideoBorder.
VideoBorder border(float thickness, uint32_t colour, float sx, float sy) {
    if (!(thickness > 0)) return {};
    return VideoBorder{thickness * sx,
                       thickness * sy,
                       float((colour >> 16) & 0xFF) / 255.0f,
                       float((colour >> 8) & 0xFF) / 255.0f,
                       float(colour & 0xFF) / 255.0f,
                       float((colour >> 24) & 0xFF) / 255.0f};
}

// Gives the width and height factors of a layer turning about its axes; k is how far the turn has
// unwound. With ry = 90 the width factor is 0 during the delay, cos 45° = 0.707 at k = 0.5 and 1
// at rest. ry narrows the width and rx the height, and angles under half a degree count as no
// turn.
std::pair<float, float> flip_factors(const ThemeLayer& l) {
    float k = 1;
    if (l.phase == kPhaseDelay) k = 0;
    else if (l.phase == kPhaseEntering) k = elastic_out(std::clamp(l.timer, 0.0f, 1.0f));
    constexpr float deg = 3.14159265f / 180.0f;
    const float fx = std::fabs(l.cfg.ry) < 0.5f ? 1.0f : std::fabs(std::cos(l.cfg.ry * (1 - k) * deg));
    const float fy = std::fabs(l.cfg.rx) < 0.5f ? 1.0f : std::fabs(std::cos(l.cfg.rx * (1 - k) * deg));
    return {fx, fy};
}

std::string rect_text(std::initializer_list<float> v) {
    std::string out = "(";
    bool first = true;
    for (float f : v) {
        if (!first) out += ", ";
        out += fmt::format("{}", f);
        first = false;
    }
    return out + ")";
}

}  // namespace

// Only log counters change here, so calling it twice between ticks gives the same list. The state
// shared by the video and its image is worked out first, then the lambdas build single items and
// the end of the method fixes their order.
void ThemeManager::collect_theme_layers(const VideoFrameFacts& video, std::vector<ThemeDrawItem>& out) {
    out.clear();
    const float sx = screen_w / kStageW, sy = screen_h / kStageH;

    std::optional<Rect> overlay_rect;
    float overlay_dx = 0, overlay_dy = 0;
    float video_alpha = 1;
    std::optional<LayerState> vstate;
    if (video_layer) {
        vstate = compute_layer_state(*video_layer);
        const Rect vs = static_rect(*video_layer);
        if (video_image_layer) {
            Rect r = static_rect(*video_image_layer);
            // The image follows the video's slide by the distance the video is from its static
            // place, not by its own phase. If the video rests at 300 and is now at -100, an image
            // resting at 280 is put at -120.
            r.left += vstate->left - vs.left;
            r.top += vstate->top - vs.top;
            overlay_rect = r;
        }
        overlay_dx = video_layer->cfg.overlayoffsetx * sx;
        overlay_dy = video_layer->cfg.overlayoffsety * sy;
        // Type 12 does not fade: it is hidden during the delay and fully opaque from the entrance
        // on. The video item below follows the same rule, so both appear together.
        if (video_layer->cfg.type == 12) video_alpha = video_layer->phase == kPhaseDelay ? 0.0f : 1.0f;
        else video_alpha = vstate->alpha;
    }

    auto video_item = [&]() -> std::optional<ThemeDrawItem> {
        if (!video_layer) return std::nullopt;
        const ThemeLayer& l = *video_layer;
        const ThemeElement& c = l.cfg;
        const LayerState& s = *vstate;
        const bool tv = c.type == 12;
        VideoDrawItem item;
        if (tv) {
            // Only 0, 1 and 3 are handed over, for delay, entrance and rest. tv_progress is the
            // raw layer timer, so it is a progress only while the layer enters.
            item.tv_state = l.phase == kPhaseDelay ? 0 : l.phase == kPhaseEntering ? 1 : 3;
            item.tv_progress = l.timer;
            item.tv_level = l.phase == kPhaseDelay ? 0.0f : 1.0f;
            item.tv_level2 = item.tv_level;
        }
        const Rect st = static_rect(l);
        if (video.has_frame) {
            float w = st.width, h = st.height;
            if (video_image_layer) {
                // A frame is not drawn larger than the overlay image. With both scales at 2, a
                // 400x300 video under a 320x240 image shrinks from 800x600 to 640x480 pixels.
                w = std::min(w, video_image_layer->cfg.w * sx);
                h = std::min(h, video_image_layer->cfg.h * sy);
            }
            const float scx = tv ? 1.0f : s.scale_x, scy = tv ? 1.0f : s.scale_y;
            const float dw = scx == 0 ? 0 : std::fabs(scx) * w;
            const float dh = scy == 0 ? 0 : std::fabs(scy) * h;
            // The centre is the static centre plus the slide, so limiting or scaling the size
            // shrinks the video evenly around it. In the 800 to 640 case the left edge moves in by
            // 400 - 320 = 80. fabs turns a mirrored scale into a plain size.
            item.rect.left = (s.left - st.left) + st.left + st.width / 2 - dw / 2;
            item.rect.top = (s.top - st.top) + st.top + st.height / 2 - dh / 2;
            item.rect.width = dw;
            item.rect.height = dh;
            const bool limited = std::fabs(w - st.width) > 1 || std::fabs(h - st.height) > 1;
            if (counters::video_items.fetch_add(1, std::memory_order_relaxed) % 180 == 0 && limited)
                vlm::log::info(kThemeLog, "video_rect_forced: overlay clipping aplicado",
                               {{"xml_rect", rect_text({st.left, st.top, st.width, st.height})},
                                {"eff_rect", rect_text({w, h})},
                                {"final_rect", rect_text({item.rect.left, item.rect.top, dw, dh})}});
        } else if (tv && l.phase == kPhaseDelay) {
            item.rect = st;
        } else {
            item.rect = Rect{s.left, s.top, s.width * s.scale_x, s.height * s.scale_y};
        }
        item.alpha = tv ? (l.phase == kPhaseDelay ? 0.0f : 1.0f) : s.alpha * c.alpha;
        item.rotation = s.rotation;
        item.borders[0] = border(c.bsize, c.bcolor, sx, sy);
        // The configured sizes count outwards from the video, so each further ring is only as
        // thick as its difference from the one before: 4, 6 and 9 give rings of 4, 2 and 3. A ring
        // that adds nothing is left at its default.
        if (c.bsize2 > c.bsize) item.borders[1] = border(c.bsize2 - c.bsize, c.bcolor2, sx, sy);
        if (c.bsize3 > c.bsize2) item.borders[2] = border(c.bsize3 - c.bsize2, c.bcolor3, sx, sy);
        // The smaller scale is used because a radius has one value for both axes: a bsize of 4 at
        // scales 2 and 1.5 gives 6.
        item.corner_radius = c.bshape && c.bsize > 0 ? std::min(sx, sy) * c.bsize : 0.0f;
        std::tie(item.flip_x, item.flip_y) = flip_factors(l);
        if (counters::border_records.fetch_add(1, std::memory_order_relaxed) % 300 == 0 &&
            (c.bsize > 0 || c.bsize3 > 0))
            vlm::log::warn(kThemeLog, "VIDEO_BORDERS_CONFIG",
                           {{"bsize", c.bsize}, {"bsize2", c.bsize2}, {"bsize3", c.bsize3},
                            {"bcolor", fmt::format("{:#010x}", c.bcolor)}, {"bcolor3", fmt::format("{:#010x}", c.bcolor3)},
                            {"bshape", c.bshape}, {"sx", sx}, {"sy", sy}, {"screen_w", screen_w},
                            {"screen_h", screen_h}});
        return item;
    };

    auto video_image_item = [&]() -> std::optional<ThemeDrawItem> {
        // overlay_rect is set only when there is a video layer, so this one test also covers the
        // uses of vstate and video_layer below.
        if (!overlay_rect) return std::nullopt;
        VideoImageDrawItem item;
        item.rect = *overlay_rect;
        item.rect.left += overlay_dx;
        item.rect.top += overlay_dy;
        item.alpha = video_alpha;
        item.rotation = vstate->rotation;
        std::tie(item.flip_x, item.flip_y) = flip_factors(*video_layer);
        return item;
    };

    auto artwork_item = [&](size_t i) -> std::optional<ThemeDrawItem> {
        if (!artwork_layers[i]) return std::nullopt;
        const ThemeLayer& l = *artwork_layers[i];
        const LayerState s = compute_layer_state(l);
        ArtworkDrawItem item;
        // This is the 0-based index, unlike the 1-based slot stored with the images queued by
        // apply_content.
        item.slot = i;
        item.rotation = s.rotation;
        item.scale_x = s.scale_x;
        item.scale_y = s.scale_y;
        if (l.cfg.type == 26) {
            // A scroll artwork is drawn from its static rectangle at full alpha, whatever its
            // phase; only rotation and scale come from the animated state.
            const Rect r = static_rect(l);
            item.rect = r;
            item.alpha = 1;
            const float v = artwork_scroll_offsets[i];
            // Turns the stored offset, 0 up to one tile, into a signed shift. Cases 1 and 4 lie
            // between minus one tile and 0, the others between 0 and one tile, and in all four the
            // value falls as time passes. A height of 200 and an offset of 195 give -5 for start
            // 1.
            switch (l.cfg.start) {
                case 1: item.scroll_y = v - r.height; break;
                case 3: item.scroll_x = r.width - v; break;
                case 4: item.scroll_x = v - r.width; break;
                default: item.scroll_y = r.height - v; break;
            }
            if (!counters::scroll_item_logged.exchange(true))
                vlm::log::info(kThemeLog, "scroll make_artwork: tile dims y offset",
                               {{"slot", i + 1}, {"tile_w", r.width}, {"tile_h", r.height}, {"off", v},
                                {"screen_w", screen_w}, {"screen_h", screen_h}, {"rx", r.left}, {"ry", r.top},
                                {"rw", r.width}, {"rh", r.height}});
        } else {
            item.rect = Rect{s.left, s.top, s.width, s.height};
            item.alpha = s.alpha;
        }
        if (l.cfg.type == 27 && l.phase == kPhaseEntering) {
            item.pixelating = 1;
            item.pixelate_progress = std::clamp(l.timer, 0.0f, 1.0f);
        }
        return item;
    };

    auto push = [&](std::optional<ThemeDrawItem> item) {
        if (item) out.push_back(std::move(*item));
    };
    // With below set, the video group precedes all five artworks; otherwise it sits between the
    // first artwork and the other four. overlaybelow only swaps the video and its image inside the
    // group. Absent items are skipped by push, so list positions are not fixed.
    const bool below = video_layer && video_layer->cfg.below;
    const bool overlay_below = video_layer && video_layer->cfg.overlaybelow;
    auto video_group = [&] {
        if (overlay_below) push(video_image_item());
        push(video_item());
        if (!overlay_below) push(video_image_item());
    };
    if (below) {
        video_group();
        for (size_t i = 0; i < 5; ++i) push(artwork_item(i));
    } else {
        push(artwork_item(0));
        video_group();
        for (size_t i = 1; i < 5; ++i) push(artwork_item(i));
    }
}

void ThemeManager::set_screen_size(uint32_t w, uint32_t h) {
    // Layers carry their own copy of the screen size, so each must be updated along with the
    // manager. Phases and timers are untouched, so a resize does not replay an entrance. Scroll
    // offsets stay in pixels of the old size until the next tick_theme folds them into the new
    // tile length.
    screen_w = float(w);
    screen_h = float(h);
    auto apply = [&](std::optional<ThemeLayer>& l) {
        if (l) {
            l->screen_w = screen_w;
            l->screen_h = screen_h;
        }
    };
    apply(background_layer);
    apply(video_layer);
    apply(video_image_layer);
    for (auto& l : artwork_layers) apply(l);
}

// Restarts the entrances of the background, the video, its image and the artworks from the stored
// layout, and does nothing until apply_content has set one. Particles start afresh too, but the
// scroll offsets carry on from where they were.
void ThemeManager::build_video_layer() {
    if (!layout) return;
    background_layer = background_fade(kPhaseEntering, 0.35f);
    if (const ThemeElement* v = layout->video()) {
        video_layer = make_layer(*v);
        if (video_image_layer) {
            // Copying the fresh video layer gives the image the same phase and timer; only its own
            // size is put back over the copy.
            ThemeLayer l = *video_layer;
            l.cfg.w = video_image_layer->cfg.w;
            l.cfg.h = video_image_layer->cfg.h;
            l.cfg.has_explicit_size = false;
            l.cfg.natural_pixels = false;
            video_image_layer = l;
        }
    }
    for (size_t i = 0; i < 5; ++i) {
        if (!artwork_layers[i]) continue;
        const ThemeElement* el = layout->artwork(uint8_t(i + 1));
        if (!el) continue;
        const ThemeLayer old = *artwork_layers[i];
        ThemeElement e = *el;
        // Sizes found from a picture or movie live only in the old layer, so they are carried over
        // unless the layout states one. A waiting slot keeps its zero size this way, and
        // set_external_artwork_size still recognises it.
        if (!el->has_explicit_size && !old.cfg.has_explicit_size) {
            e.w = old.cfg.w;
            e.h = old.cfg.h;
            e.natural_pixels = old.cfg.natural_pixels;
        }
        // Placement decided at installation stays with the layer.
        e.swf_origin_topleft = old.cfg.swf_origin_topleft;
        artwork_layers[i] = make_layer(e);
    }
    for (auto& p : particles) p.clear();
    emitter_accumulators = {};
}

void ThemeManager::restart_pixelate_on_late_texture(size_t slot_index) {
    if (slot_index > 4 || !artwork_layers[slot_index]) return;
    ThemeLayer& l = *artwork_layers[slot_index];
    // Only a finished entrance is replayed. During the delay or the entrance the animation is
    // still to be seen, and restarting would make it jump back. The delay is not repeated.
    if (l.phase != kPhaseRest || l.cfg.type != 27) return;
    l.phase = kPhaseEntering;
    l.timer = 0;
    vlm::log::warn(kThemeLog, "pixelate: textura llegada tardía — reiniciando animación", {{"slot", slot_index + 1}});
}

vlm::Status ThemeManager::broadcast_selection_changed(const std::string& text) {
    for (auto& p : artwork_players) {
        if (!p) continue;
        // The first failure ends the loop and is returned, so players in later slots do not get
        // the event. Empty slots are passed over.
        if (auto ok = p->send_event(vlm_swf_runtime::SelectionChanged{text}); !ok) return ok;
    }
    return {};
}

void ThemeManager::inject_seed_player(PlayerPtr player) {
    vlm::log::warn(kThemeLog, "[swf_prewarm] reproductor semilla inyectado en swf_background");
    swf_background = std::move(player);
}

void ThemeManager::set_external_artwork_size(size_t k, float w, float h) {
    // Artwork that came in the archive keeps its size, and so does one with a size stated in the
    // layout.
    if (k > 4 || !artwork_layers[k] || artwork_from_zip[k]) return;
    ThemeLayer& l = *artwork_layers[k];
    if (l.cfg.has_explicit_size) return;
    // Must be read before the width is overwritten. Only the first picture in a waiting slot
    // restarts the timing below; a later replacement changes the size and leaves the running phase
    // alone.
    const bool was_placeholder = l.cfg.w < 0.5f;
    // Each axis is capped on its own: 2000x500 becomes 1024x500.
    l.cfg.w = std::min(w, 1024.0f);
    l.cfg.h = std::min(h, 768.0f);
    l.cfg.natural_pixels = false;
    if (was_placeholder) {
        l.timer = 0;
        // A delay comes first, with the timer holding what is left of it. Without one, a layer
        // enters if it has a time and either a start side or a type listed below: type 5 with
        // start 0 enters, type 15 with start 0 goes straight to rest. Values up to 0.001 count as
        // zero.
        if (l.cfg.delay > 0.001f) {
            l.phase = kPhaseDelay;
            l.timer = l.cfg.delay;
        } else if (l.cfg.time > 0.001f) {
            const AnimType t = l.cfg.type;
            const bool enters = (t == 5) || (t >= 8 && t <= 14) || (t >= 16 && t <= 19) || t == 21 ||
                                (t >= 23 && t <= 25) || t == 27;
            l.phase = (l.cfg.start != 0 || enters) ? kPhaseEntering : kPhaseRest;
        } else {
            l.phase = kPhaseRest;
        }
    }
    vlm::log::debug(kThemeLog, "Artwork externo: tamaño en stage units (natural_pixels=false)",
                    {{"slot", k + 1}, {"w", saturating_u32(w)}, {"h", saturating_u32(h)},
                     {"was_placeholder", was_placeholder}});
}

bool ThemeManager::artwork_has_type15_or_rest8(size_t k) const {
    // Answers from the layout's element, not the layer, so the result does not change with the
    // animation phase or with whether a picture has arrived. k is 0-based, and a missing layout or
    // undeclared slot gives false.
    if (!layout || layout->elements.empty() || k > 4) return false;
    const ThemeElement* el = layout->artwork(uint8_t(k + 1));
    return el && (el->rest == 8 || el->type == 15);
}

}  // namespace vlm_theme
