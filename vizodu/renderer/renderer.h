#pragma once
// The GPU side of one window: GL context, sprite batchers, texture store,
// offscreen targets and frame presentation. One for the main window, one
// for the backglass window. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "vizodu/renderer/crt.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/frame_stats.h"
#include "vizodu/renderer/gl_util.h"
#include "vizodu/renderer/post_passes.h"
#include "vizodu/renderer/ripple.h"
#include "vizodu/renderer/sprite.h"
#include "vizodu/renderer/texture.h"

struct SDL_Window;

namespace vlm_renderer {

// Opens, on the calling thread, the library that the GL loader opens with
// the process's first GL call (EGL's: it asks EGL whether the current
// context is one of its own, also under GLX). The cabinet calls it on the
// thread that builds its state while the window opens, so that the
// window's thread finds it loaded instead of loading it before the first
// frame (half a millisecond). False when there is no such library; GL
// works without it.
bool open_gl_loader_libraries();

class Renderer {
public:
    // Sets the SDL framebuffer attributes the renderer expects (double
    // buffered, no depth, not sRGB); call before creating the window.
    static void prepare_window_attributes();
    // Makes a GL 3.3 core context on the window (which must have been made
    // with SDL_WINDOW_OPENGL) and everything drawn with it. `secondary`
    // marks a backglass renderer with a device of its own. With
    // `share_with`, the new context shares that renderer's GL objects (its
    // device): a loss of it is that renderer's loss. Each renderer keeps
    // its own texture store and ids all the same.
    static vlm::Result<std::unique_ptr<Renderer>> create(SDL_Window* window, bool secondary,
                                                         const Renderer* share_with = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Drawing operations (see the draw counter notes in each).
    void draw_sprite(const Sprite& s);           // counts 1
    void draw_sprite_additive(const Sprite& s);  // counts 1
    void draw_quad(float x, float y, float w, float h, float r, float g, float b, float a);  // counts 1
    void draw_overlay_sprite(const Sprite& s);   // counts nothing
    // Counts 70 when tessellated, nothing when drawn as one sprite.
    void draw_rounded_rect(float x, float y, float w, float h, float r, float g, float b, float a, float rotation,
                           float corner_radius, float aspect);
    // Queues a ripple quad (at most 16 a frame); counts 1, also when dropped.
    void draw_ripple(const RippleInstance& r) {
        ++draw_calls_;
        ripples_.push(r);
    }

    // Presents the queued frame: true when presented, false when skipped
    // (the queued lists then stay for the next frame).
    vlm::Result<bool> present_frame(FrameStats& stats);
    // Follows a window resize; a 0 width or height (minimised) changes nothing.
    void resize(uint32_t width, uint32_t height);

    // Texture store access.
    TextureStore& textures() { return *store_; }
    TextureId upload_rgba(std::span<const uint8_t> data, uint32_t w, uint32_t h) {
        make_current();
        return store_->upload_rgba(data, w, h);
    }
    void update_rgba(TextureId id, std::span<const uint8_t> data) {
        make_current();
        store_->update_rgba(id, data);
    }
    // Removes the texture and its cached bindings in both batchers.
    void free_texture(TextureId id);
    void free_textures(std::span<const TextureId> ids) {
        for (TextureId id : ids) free_texture(id);
    }

    // Asks the next presented frame to keep a copy of the finished surface
    // picture (rows top first, RGBA8), read just before the swap.
    void request_capture() { capture_requested_ = true; }
    const std::vector<uint8_t>& captured_frame() const { return captured_; }

    // Copies `trans_offscreen` (the last frame before the CRT effect, without
    // overlay) into the transition's snapshot, at once.
    void capture_snapshot();
    // Makes now what the first frame that draws would make (the sprite
    // batchers' program and vertex buffers, the copy program), where no
    // frame has made it yet.
    void prepare_programs();

    // What the post passes `create` installs (ripples, CRT effect,
    // transition blend, debug overlay) read of this renderer.
    PassContext pass_context() const;
    void make_current() const;

    // The target every frame is drawn into before the effect, made at its
    // first use (a frame that draws nothing over black needs none).
    const RenderTarget& trans_offscreen() const;
    std::pair<uint32_t, uint32_t> surface_size() const { return {surface_w_, surface_h_}; }
    const std::string& adapter_name() const { return adapter_name_; }
    const std::string& backend_name() const { return backend_name_; }

    CrtSettings crt;
    std::array<double, 3> clear_color{0.0, 0.0, 0.0};
    uint64_t frame_count = 0;
    // Frames with the flag set draw no ripples and drop the queued ones.
    bool suppress_ripple = false;
    // Seconds of the ripple animation; wraps at 1000.
    float ripple_time = 0.0f;
    bool debug_overlay_visible = false;
    FrameTimeStats frame_stats;

    // Checks the context's reset status and drains GL errors into the
    // device-lost and uncaptured-error handlers.
    void poll_device();

private:
    friend struct RendererProbe;  // the tests' reading of its parts
    Renderer() = default;
    void make_trans_offscreen(uint32_t width, uint32_t height);
    // Clears the surface's W x H area to the clear colour as the offscreen
    // target holds it (8 bits a channel, opaque).
    void clear_surface(uint32_t width, uint32_t height);
    // Whether the clear colour is black.
    bool clear_is_black() const;

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool secondary_ = false;
    bool shared_ = false;  // the context shares another renderer's GL objects
    bool robust_ = false;
    SurfaceFormat format_ = SurfaceFormat::Rgba8Unorm;
    PresentMode present_mode_ = PresentMode::AutoVsync;
    std::string adapter_name_, backend_name_;
    uint32_t surface_w_ = 1, surface_h_ = 1;
    std::unique_ptr<SpriteBatcher> sprites_, overlay_;
    std::unique_ptr<TextureStore> store_;
    mutable RenderTarget trans_offscreen_;
    // The size of `trans_offscreen`, made or still to be made.
    std::pair<uint32_t, uint32_t> target_size_{0, 0};
    uint32_t draw_calls_ = 0;
    uint32_t sampler_ = 0;
    std::unique_ptr<FramePasses> passes_;
    std::unique_ptr<gl::CopyPass> copy_;
    RippleList ripples_;
    bool capture_requested_ = false;
    std::vector<uint8_t> captured_;
    // What the last picture drawn into `trans_offscreen` was made of (empty
    // when none stands there), its number and its draw calls.
    std::vector<uint32_t> scene_key_, next_key_;
    uint64_t scene_ = 0;
    // The lists that picture was drawn from, and where it differs from the
    // one before when it was drawn over that one in part.
    DrawLists scene_lists_;
    std::optional<PixelRect> scene_change_;
    uint32_t last_main_draws_ = 0;
};

}  // namespace vlm_renderer
