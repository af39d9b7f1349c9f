#pragma once
// Small drawing helpers of the panels over the wheel: an overlay sprite,
// a plain quad, a text texture at its own size, and texts made for one
// frame. Private to the shell's drawing files.
#include <optional>
#include <utility>

#include "vizodu/src/main/menus/menu_draw.h"

namespace vlm_vizodu::draw {

inline vlm_renderer::Sprite sprite_of(TextureId tex, float x, float y, float w, float h, float r, float g, float b,
                                      float a) {
    vlm_renderer::Sprite s;
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.r = r;
    s.g = g;
    s.b = b;
    s.a = a;
    s.texture = tex;
    return s;
}

inline void quad(DrawSink& sink, TextureId white, float x, float y, float w, float h, float r, float g, float b,
                 float a) {
    sink.overlay_sprite(sprite_of(white, x, y, w, h, r, g, b, a));
}

// A text texture at its own size; false when its size is unknown.
inline bool text_at(DrawSink& sink, std::optional<TextureId> tex, float x, float y, float r, float g, float b,
                    float a) {
    if (!tex) return false;
    auto size = sink.texture_size(*tex);
    if (!size) return false;
    sink.overlay_sprite(sprite_of(*tex, x, y, float(size->first), float(size->second), r, g, b, a));
    return true;
}

inline std::pair<float, float> size_of(const DrawSink& sink, std::optional<TextureId> tex) {
    if (!tex) return {0.0f, 0.0f};
    auto size = sink.texture_size(*tex);
    if (!size) return {0.0f, 0.0f};
    return {float(size->first), float(size->second)};
}

inline std::optional<TextureId> upload_image(DrawSink& sink, const vlm_renderer::RgbaImage& image) {
    if (image.width == 0 || image.height == 0) return std::nullopt;
    return sink.upload(image);
}

// A text made for this frame only.
inline std::optional<TextureId> frame_text(MenuFrame& f, const vlm_renderer::RgbaImage& image) {
    auto id = upload_image(f.sink, image);
    if (id) f.released.push_back(*id);
    return id;
}

}  // namespace vlm_vizodu::draw
