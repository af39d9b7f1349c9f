#pragma once
// Everything of a normal cabinet frame below the wheel and the menus: the
// full-screen video or the theme's background, the theme's draw items (the
// video element with its rings, its overlay, static noise, the artwork
// slots with scrolling, ripples and pixelation), particles and special
// art. Drawing goes through a sink so it can be recorded without a window.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vizodu/renderer/ripple.h"
#include "vizodu/src/main/menus/game_card.h"
#include "vizodu/src/main/shell/app.h"
#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm_vizodu {

// The drawing operations of the layers beyond the wheel's.
class LayerSink : public DrawSink {
public:
    virtual void additive_sprite(const vlm_renderer::Sprite& s) = 0;
    virtual void ripple(const vlm_renderer::RippleInstance& r) = 0;
    // A rounded rectangle turned by `rotation` (radians) about its centre.
    virtual void rounded_rect(float x, float y, float w, float h, float r, float g, float b, float a, float rotation,
                              float radius, float aspect) = 0;
    // Rewrites the pixels of a texture of the same size.
    virtual void update(TextureId id, std::span<const std::uint8_t> rgba) = 0;
    virtual void release(TextureId id) = 0;
};

// The layer operations on a renderer.
class RendererLayerSink final : public LayerSink {
public:
    explicit RendererLayerSink(vlm_renderer::Renderer& r) : r_(r), base_(r) {}
    void overlay_sprite(const vlm_renderer::Sprite& s) override { base_.overlay_sprite(s); }
    void main_sprite(const vlm_renderer::Sprite& s) override { base_.main_sprite(s); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> texture_size(TextureId id) const override {
        return base_.texture_size(id);
    }
    std::optional<TextureId> upload(const vlm_renderer::RgbaImage& image) override { return base_.upload(image); }
    vlm_renderer::RgbaImage render_label(const std::string& text, float size, std::uint32_t outline,
                                         std::uint32_t top, std::uint32_t bottom) override {
        return base_.render_label(text, size, outline, top, bottom);
    }
    void additive_sprite(const vlm_renderer::Sprite& s) override;
    void ripple(const vlm_renderer::RippleInstance& r) override;
    void rounded_rect(float x, float y, float w, float h, float r, float g, float b, float a, float rotation,
                      float radius, float aspect) override;
    void update(TextureId id, std::span<const std::uint8_t> rgba) override;
    void release(TextureId id) override;

private:
    vlm_renderer::Renderer& r_;
    RendererDrawSink base_;
};

// ---- pure pieces

inline constexpr std::uint32_t kNoiseW = 128, kNoiseH = 96;
// One frame of static noise (RGBA, opaque) from the generator state, which
// moves on by one step per pixel.
void fill_noise(std::vector<std::uint8_t>& rgba, std::uint64_t& state);
// The block size of a pixelation at progress t: 64 falling to 1.
std::uint32_t pixelate_block(float t);
// The picture in blocks of `block` pixels, each the colour of its centre.
vlm_renderer::RgbaImage pixelate_image(const vlm_renderer::RgbaImage& source, std::uint32_t block);

// Where the "No Video" clip goes when the video fills the screen: its own
// shape kept, as large as fits in the rows the game card leaves free (above
// a card at the bottom, below one at the top), centred across; the whole
// screen while no card is shown. The clip's caption is then never under
// the card. An unknown content size keeps the screen's shape.
vlm_theme::Rect no_video_place(float sw, float sh, std::uint32_t content_w, std::uint32_t content_h,
                               std::optional<CardBand> card);

// ---- the frame

// Screen and context of one frame's layers.
struct LayerFrame {
    float sw = 1920.0f, sh = 1080.0f;
    bool game_context = false;
    TextureId white = 0;
    // The theme's background layer rectangle (while shown) and alpha.
    std::optional<vlm_theme::Rect> background_rect;
    float background_alpha = 1.0f;
    // The preview video's content size.
    vlm_theme::VideoFrameFacts content;
};

// The theme's background layer rectangle and alpha for the frame.
void set_background_layer(const App& app, LayerFrame& frame);

// Static noise of a television-style video element (rewritten in place).
void refresh_noise(App& app, LayerSink& sink);
// The video's content size (known flag and size) for the theme's items,
// logged when it changes.
vlm_theme::VideoFrameFacts video_content_size(App& app);
// New pixelated copies of artwork slots whose block size changed.
void prepare_pixelate(App& app, LayerSink& sink);

// The full-screen video, or the theme's background picture and frame.
void draw_background(App& app, LayerSink& sink, const LayerFrame& frame);
// The theme's draw items of the frame, in order.
void draw_theme_items(App& app, LayerSink& sink, const LayerFrame& frame);
// Particles of the pass below (false) or above (true) the wheel.
void draw_particles(App& app, LayerSink& sink, const LayerFrame& frame, bool above_wheel);
void draw_special_art(App& app, LayerSink& sink, const LayerFrame& frame);

// Whether the video fills the screen (video mode or no theme).
inline bool full_screen_video(const App& app) { return app.video_mode || app.video_fullscreen_fallback; }

}  // namespace vlm_vizodu
