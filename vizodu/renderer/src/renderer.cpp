#include "vizodu/renderer/renderer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.h"
#include "platform/shared_library.h"
#include "vizodu/renderer/gl_util.h"

namespace vlm_renderer {

bool open_gl_loader_libraries() {
    // Kept open for the life of the process, as the loader keeps it.
    static const bool opened = vlm::platform::SharedLibrary::open(VLM_EGL_SONAME).has_value();
    return opened;
}

namespace {

constexpr std::string_view kTarget = "vlm_renderer";

std::atomic<uint32_t> g_post_transition_frames{0};
std::atomic<uint64_t> g_batch_sampler{0};

// RGBA8 textures on GL with one shared linear, clamped sampler.
class GlTextureBackend : public TextureBackend {
public:
    uint32_t create(uint32_t width, uint32_t height, std::string_view label) override {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(std::max(width, 1u)), GLsizei(std::max(height, 1u)), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl::label(GL_TEXTURE, t, label);
        return t;
    }
    void write(uint32_t handle, uint32_t width, uint32_t height, const uint8_t* data,
               uint32_t bytes_per_row) override {
        glBindTexture(GL_TEXTURE_2D, handle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bytes_per_row / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    void destroy(uint32_t handle) override {
        GLuint t = handle;
        glDeleteTextures(1, &t);
    }
};

std::string modes_text(const std::vector<PresentMode>& modes) {
    std::vector<std::string_view> names;
    for (PresentMode m : modes) names.push_back(present_mode_name(m));
    return fmt::format("[{}]", fmt::join(names, ", "));
}

}  // namespace

void FrameTimeStats::record(float frame_ms, uint64_t now_ms) {
    ++frames_this_second;
    if (now_ms - last_measure_ms >= 1000) {
        fps = float(frames_this_second);
        frames_this_second = 0;
        last_measure_ms = now_ms;
    }
    history.push_back(frame_ms);
    while (history.size() > kHistory) history.pop_front();
}

void Renderer::prepare_window_attributes() {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
}

vlm::Result<std::unique_ptr<Renderer>> Renderer::create(SDL_Window* window, bool secondary,
                                                        const Renderer* share_with) {
    if (!window) return vlm::fail("window handle unavailable");
    std::unique_ptr<Renderer> r(new Renderer());
    r->window_ = window;
    r->secondary_ = secondary;
    r->shared_ = share_with != nullptr;
    // A shared context is made while the one it shares with is current.
    if (share_with) share_with->make_current();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share_with ? 1 : 0);

    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window, &ww, &wh);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // Ask for reset notification so that a lost device can be told apart;
    // fall back to a plain context when the driver refuses.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    r->robust_ = ctx != nullptr;
    if (!ctx) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        ctx = SDL_GL_CreateContext(window);
    }
    // Later contexts of the process (other windows, offscreen players) start
    // from plain attributes again.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!ctx) return vlm::fail(vlm::Error("No GPU adapter found", vlm::Error(SDL_GetError())));
    r->context_ = ctx;
    SDL_GL_MakeCurrent(window, ctx);

    r->adapter_name_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    r->backend_name_ = fmt::format("OpenGL {}", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    vlm::log::info(kTarget, "GPU adapter selected", {{"adapter", r->adapter_name_}, {"backend", r->backend_name_}});
    if (r->robust_) {
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        r->robust_ = strategy == GL_LOSE_CONTEXT_ON_RESET &&
                     (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_robustness") ||
                      epoxy_has_gl_extension("GL_KHR_robustness"));
    }

    // Surface formats the default framebuffer offers: its own encoding, and
    // the plain one (GL converts only while GL_FRAMEBUFFER_SRGB is on).
    std::vector<SurfaceFormat> formats;
    GLint encoding = GL_LINEAR;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                          &encoding);
    while (glGetError() != GL_NO_ERROR) {}
    if (encoding == GL_SRGB) formats.push_back(SurfaceFormat::Rgba8UnormSrgb);
    formats.push_back(SurfaceFormat::Rgba8Unorm);
    r->format_ = choose_surface_format(formats).value_or(SurfaceFormat::Rgba8Unorm);
    if (!is_srgb(r->format_)) glDisable(GL_FRAMEBUFFER_SRGB);

    std::vector<PresentMode> modes{PresentMode::Fifo};
    if (SDL_GL_SetSwapInterval(-1) == 0) modes.push_back(PresentMode::FifoRelaxed);
    if (SDL_GL_SetSwapInterval(0) == 0) modes.push_back(PresentMode::Immediate);
    vlm::log::info(kTarget, "PRESENT_MODES", {{"available_present_modes", modes_text(modes)}});
    r->present_mode_ = choose_present_mode(modes);
    vlm::log::info(kTarget, "PRESENT_MODE_CHOSEN", {{"chosen_present_mode", present_mode_name(r->present_mode_)}});
    for (int interval : swap_intervals_for(r->present_mode_))
        if (SDL_GL_SetSwapInterval(interval) == 0) break;

    const SurfaceSize size = surface_size_for(uint32_t(std::max(ww, 0)), uint32_t(std::max(wh, 0)));
    r->surface_w_ = size.width;
    r->surface_h_ = size.height;

    r->sprites_ = std::make_unique<SpriteBatcher>();
    r->overlay_ = std::make_unique<SpriteBatcher>(r->sprites_.get());
    const GLuint sampler = gl::make_sampler(GL_LINEAR);
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 32.0f);
    gl::label(GL_SAMPLER, sampler, "shared_sprite_sampler");
    r->sampler_ = sampler;
    r->copy_ = std::make_unique<gl::CopyPass>();
    r->store_ = std::make_unique<TextureStore>(std::make_shared<GlTextureBackend>(),
                                               pool_byte_limit_for(r->surface_w_, r->surface_h_));
    r->make_trans_offscreen(uint32_t(std::max(ww, 0)), uint32_t(std::max(wh, 0)));
    r->sprites_->update_projection(r->surface_w_, r->surface_h_);
    r->overlay_->update_projection(r->surface_w_, r->surface_h_);
    r->passes_ = make_post_passes(r->surface_w_, r->surface_h_, r->sampler_);
    return r;
}

Renderer::~Renderer() {
    if (!context_) return;
    make_current();
    passes_.reset();
    copy_.reset();
    store_.reset();
    sprites_.reset();
    overlay_.reset();
    gl::destroy_color_target(trans_offscreen_);
    if (sampler_) glDeleteSamplers(1, &sampler_);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

PassContext Renderer::pass_context() const {
    return {.width = surface_w_,
            .height = surface_h_,
            .trans_offscreen = trans_offscreen(),
            .textures = *store_,
            .ripples = ripples_,
            .ripple_time = ripple_time,
            .scene = scene_,
            .scene_change = scene_change_,
            .crt = crt,
            .frame_stats = frame_stats,
            .copy = *copy_};
}

void Renderer::capture_snapshot() {
    vlm::log::info(kTarget, "[snapshot] capturando trans_offscreen → tex_from",
                   {{"w", surface_w_}, {"h", surface_h_}, {"crt_active", crt.crt_active}});
    if (!passes_) return;
    make_current();
    passes_->snapshot(pass_context());
}

void Renderer::prepare_programs() {
    make_current();
    sprites_->prepare();
    overlay_->prepare();
    copy_->prepare();
}

void Renderer::make_current() const {
    if (SDL_GL_GetCurrentContext() != context_ || SDL_GL_GetCurrentWindow() != window_)
        SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

void Renderer::make_trans_offscreen(uint32_t width, uint32_t height) {
    gl::destroy_color_target(trans_offscreen_);
    target_size_ = {width, height};
    scene_key_.clear();  // the new target holds no picture yet
}

const RenderTarget& Renderer::trans_offscreen() const {
    // Made cleared to black, as the surface is before the first frame.
    if (!trans_offscreen_.framebuffer)
        trans_offscreen_ = gl::make_color_target(target_size_.first, target_size_.second, "Transition To Offscreen");
    return trans_offscreen_;
}

bool Renderer::clear_is_black() const {
    return clear_color[0] <= 0.0 && clear_color[1] <= 0.0 && clear_color[2] <= 0.0;
}

void Renderer::clear_surface(uint32_t width, uint32_t height) {
    auto stored = [](double c) { return float(std::round(std::clamp(c, 0.0, 1.0) * 255.0) / 255.0); };
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, GLsizei(width), GLsizei(height));
    glClearColor(stored(clear_color[0]), stored(clear_color[1]), stored(clear_color[2]), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void Renderer::draw_sprite(const Sprite& s) {
    ++draw_calls_;
    sprites_->lists.push_sprite(s);
}

void Renderer::draw_sprite_additive(const Sprite& s) {
    ++draw_calls_;
    sprites_->lists.push_additive(s);
}

namespace {
Sprite plain_quad(float x, float y, float w, float h, float r, float g, float b, float a, TextureId white) {
    Sprite s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    s.r = r, s.g = g, s.b = b, s.a = a;
    s.texture = white;
    return s;
}
}  // namespace

void Renderer::draw_quad(float x, float y, float w, float h, float r, float g, float b, float a) {
    ++draw_calls_;
    sprites_->lists.push_sprite(plain_quad(x, y, w, h, r, g, b, a, store_->white_texture()));
}

void Renderer::draw_overlay_sprite(const Sprite& s) { overlay_->lists.push_sprite(s); }

void Renderer::draw_rounded_rect(float x, float y, float w, float h, float r, float g, float b, float a,
                                 float rotation, float corner_radius, float aspect) {
    draw_calls_ += queue_rounded_rect(sprites_->lists, store_->white_texture(), x, y, w, h, r, g, b, a, rotation,
                                      corner_radius, aspect);
}

void Renderer::free_texture(TextureId id) {
    make_current();
    store_->remove(id);
    sprites_->forget_binding(id);
    overlay_->forget_binding(id);
}

void Renderer::poll_device() {
    make_current();
    if (robust_) {
        const GLenum status = glGetGraphicsResetStatus();
        if (status != GL_NO_ERROR) {
            const char* reason = status == GL_GUILTY_CONTEXT_RESET     ? "guilty"
                                 : status == GL_INNOCENT_CONTEXT_RESET ? "innocent"
                                                                       : "unknown";
            on_device_lost(secondary_, reason, "GL context reset");
            robust_ = false;  // reported once; the context stays dead
        }
    }
    for (int i = 0; i < 32; ++i) {
        const GLenum err = glGetError();
        if (err == GL_NO_ERROR) break;
        if (err == GL_OUT_OF_MEMORY)
            on_uncaptured_error(GpuErrorKind::OutOfMemory, "GL_OUT_OF_MEMORY");
        else if (err != GL_CONTEXT_LOST)
            on_uncaptured_error(GpuErrorKind::Validation, fmt::format("GL error 0x{:04X}", err));
    }
}

vlm::Result<bool> Renderer::present_frame(FrameStats& stats) {
    stats.draw_calls = draw_calls_;
    draw_calls_ = 0;
    poll_device();

    if (OOM_PURGE_PENDING.exchange(false)) {
        const size_t purged = sprites_->purge_bindings() + overlay_->purge_bindings();
        const size_t pooled = store_->purge_pool();
        vlm::log::error(kTarget, "[gl] OOM recovery: bind_group_cache purgado — bind groups recreados lazily",
                        {{"purged", purged}, {"pooled_textures", pooled}});
    }

    // Acquire: a window without a drawable area has nothing to present.
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw <= 0 || dh <= 0) return false;

    ++frame_count;
    const bool crt_on = crt.crt_active && passes_ && passes_->has_crt();
    const float p = stats.transition_progress;
    if (p < 1.0f) {
        g_post_transition_frames.store(3);
        if (p < 0.05f)
            vlm::log::info(kTarget,
                           fmt::format("[present] frame inicial de transición — path: {}",
                                       crt_on ? "CRT→trans_offscreen→surface" : "trans_offscreen→surface"),
                           {{"frame", frame_count}, {"crt", crt_on}, {"kind", stats.transition_kind}, {"progress", p}});
    } else if (g_post_transition_frames.load() > 0) {
        vlm::log::info(kTarget, "[present] blit trivial post-transición (trans_offscreen → surface, ZoomFade p=1.0)",
                       {{"frame", frame_count}, {"crt", crt_on}});
        g_post_transition_frames.fetch_sub(1);
    }

    const float scale = 1.0f;
    frame_stats.record(stats.frame_ms, SDL_GetTicks64());
    const bool overlay_jobs = debug_overlay_visible && passes_ && passes_->overlay_frame(pass_context(), stats, scale);

    const uint32_t W = surface_w_, H = surface_h_;
    // Every frame draws into `trans_offscreen`, which so always holds the
    // frame before the effect: the CRT pass reads it straight from there. A
    // frame that would draw just what the last one drew (same lists, same
    // textures, same size and clear colour, no ripples) keeps it as it is.
    const bool ripples_queued = !suppress_ripple && passes_ && !ripples_.instances.empty();
    next_key_.clear();
    sprites_->lists.append_key(next_key_);
    for (double c : clear_color) {
        uint64_t bits;
        std::memcpy(&bits, &c, sizeof bits);
        next_key_.push_back(uint32_t(bits)), next_key_.push_back(uint32_t(bits >> 32));
    }
    next_key_.push_back(W), next_key_.push_back(H);
    const uint64_t changes = store_->changes();
    next_key_.push_back(uint32_t(changes)), next_key_.push_back(uint32_t(changes >> 32));
    const bool same_scene = !ripples_queued && !scene_key_.empty() && next_key_ == scene_key_;
    // A frame whose lists differ from the last one's in a few entries only,
    // over the same clear, size and textures, is drawn over the last picture
    // where those entries were and are: everywhere else every entry draws
    // what it drew. Half the screen or more is drawn whole.
    constexpr size_t kTail = 10;  // clear colour, size and texture changes
    std::optional<PixelRect> change;
    if (!same_scene && !ripples_queued && scene_key_.size() >= kTail && next_key_.size() >= kTail &&
        std::equal(next_key_.end() - kTail, next_key_.end(), scene_key_.end() - kTail))
        change = list_change(scene_lists_, sprites_->lists, W, H);
    if (change && uint64_t(change->w) * uint64_t(change->h) * 2 >= uint64_t(W) * H) change.reset();
    uint32_t main_draws = last_main_draws_;
    bool ripples_drawn = false;
    if (same_scene) {
        sprites_->lists.clear();
        ripples_.instances.clear();
    } else {
        ++scene_;
        scene_change_ = change;
        scene_lists_.list = sprites_->lists.list;
        scene_lists_.additive = sprites_->lists.additive;
        scene_lists_.raw_triangles = sprites_->lists.raw_triangles;
        // Before the offscreen target is made, a frame that draws nothing
        // over black, outside a transition, is the black clear the surface
        // gets below, with or without the effect: the target (a whole-screen
        // texture to allocate and clear) waits for a frame that draws.
        const bool bare_clear =
            !trans_offscreen_.framebuffer && sprites_->lists.empty() && !ripples_queued && clear_is_black() && p >= 1.0f;
        if (!bare_clear) {
            glBindFramebuffer(GL_FRAMEBUFFER, trans_offscreen().framebuffer);
            glViewport(0, 0, GLsizei(W), GLsizei(H));
            glEnable(GL_SCISSOR_TEST);
            if (change)
                glScissor(change->x, GLint(H) - change->y - change->h, change->w, change->h);
            else
                glScissor(0, 0, GLsizei(W), GLsizei(H));
            glClearColor(float(clear_color[0]), float(clear_color[1]), float(clear_color[2]), 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindSampler(0, sampler_);

        const bool sampled = g_batch_sampler.fetch_add(1) % 300 == 0;
        if (sampled) {
            int32_t min_y = INT32_MAX, max_y = INT32_MIN, min_x = INT32_MAX, max_x = INT32_MIN;
            const auto& list = sprites_->lists.list;
            if (list.empty()) min_y = max_y = min_x = max_x = 0;
            for (const DrawCmd& c : list) {
                if (c.kind != DrawCmd::SpriteKind) continue;
                min_y = std::min(min_y, int32_t(c.sprite.y));
                max_y = std::max(max_y, int32_t(c.sprite.y + c.sprite.h));
                min_x = std::min(min_x, int32_t(c.sprite.x));
                max_x = std::max(max_x, int32_t(c.sprite.x + c.sprite.w));
            }
            vlm::log::info(kTarget, "PRE-FLUSH BATCH",
                           {{"batch_sprites", list.size()}, {"min_y", min_y}, {"max_y", max_y}, {"min_x", min_x},
                            {"max_x", max_x}, {"viewport_w", W}, {"viewport_h", H}, {"scissor_set", true}});
        }
        main_draws = sprites_->flush(*store_);
        // Ripples of a frame that skips them are dropped: kept, they would pile
        // up and push the next frame's own ripples out of the list.
        ripples_drawn = ripples_queued;
        if (!bare_clear && !suppress_ripple && passes_) passes_->ripple_pass(pass_context());
        ripples_.instances.clear();
        if (sampled) vlm::log::info(kTarget, "POST-FLUSH DRAW CALLS", {{"draw_calls", main_draws}});
        last_main_draws_ = main_draws;
        // A frame with ripples is never kept: they move on by themselves.
        // Nor is a frame whose picture the target does not hold.
        if (ripples_drawn || bare_clear) next_key_.clear();
        scene_key_.swap(next_key_);
        glScissor(0, 0, GLsizei(W), GLsizei(H));
    }

    // Composition onto the surface.
    auto copy = [&](const RenderTarget& src, uint32_t dst) { copy_->run(src, dst, W, H); };
    if (crt_on && p < 1.0f) {
        // Both pictures of the blend are taken before the effect. Where a
        // part of the screen shows one picture alone, the effect reads it
        // there without a blend; a blend over the whole screen is made
        // inside the effect's own pass. Without the effect's passes the
        // blend is made first and the CRT pass draws it onto the surface.
        vlm::log::trace(kTarget, "[present] crt+trans: blend tex_from+trans_offscreen→CRT Offscreen, CRT→surface",
                        {{"progress", p}, {"kind", stats.transition_kind}});
        if (!passes_->crt_transition_pass(pass_context(), p, stats.transition_kind, 0)) {
            const RenderTarget& crt_target = *passes_->crt_target();
            if (!passes_->transition_pass(pass_context(), p, stats.transition_kind, crt_target.framebuffer))
                copy(trans_offscreen(), crt_target.framebuffer);
            passes_->crt_pass(pass_context(), crt_target.texture, 0);
        }
    } else if (crt_on && (main_draws > 0 || ripples_drawn || !clear_is_black())) {
        passes_->crt_live_pass(pass_context(), 0);
    } else if (crt_on) {
        // The effect darkens and bends what it is given, and over black
        // gives black everywhere: a frame with nothing drawn over a black
        // clear (the intro before its first picture) is that clear, without
        // the effect's whole-screen pass (nor, on a software driver,
        // compiling its programs for the first frame).
        clear_surface(W, H);
    } else {
        if (p < 1.0f)
            vlm::log::trace(kTarget, "[present] no-crt+trans: blend tex_from+trans_offscreen→surface",
                            {{"frame", frame_count}, {"progress", p}, {"kind", stats.transition_kind}});
        // Without a transition the blend would show `trans_offscreen` as it
        // is (ZoomFade at full progress): a plain copy does the same for less.
        const bool blended =
            p < 1.0f && passes_ && passes_->transition_pass(pass_context(), p, stats.transition_kind, 0);
        // With nothing drawn over the clear, the surface gets the same clear:
        // no copy of the whole screen (nor, on a software driver, compiling
        // the copy program for the first frames).
        if (!blended) {
            if (main_draws > 0 || ripples_drawn) copy(trans_offscreen(), 0);
            else clear_surface(W, H);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (p >= 1.0f && passes_) passes_->between_transitions();
    store_->end_frame();

    // Overlay pass straight onto the surface.
    if (!overlay_->lists.empty() || overlay_jobs) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, GLsizei(W), GLsizei(H));
        glScissor(0, 0, GLsizei(W), GLsizei(H));
        glBindSampler(0, sampler_);
        overlay_->flush(*store_);
        if (overlay_jobs) passes_->overlay_paint();
    }
    glBindSampler(0, 0);
    glDisable(GL_SCISSOR_TEST);

    if (capture_requested_) {
        gl::read_framebuffer(0, W, H, captured_);
        capture_requested_ = false;
    }
    SDL_GL_SwapWindow(window_);
    return true;
}

void Renderer::resize(uint32_t width, uint32_t height) {
    // A minimised window reports 0 x 0: keep everything as it is, so the
    // offscreen targets never become smaller than the surface they feed.
    if (width == 0 || height == 0) return;
    make_current();
    surface_w_ = width;
    surface_h_ = height;
    store_->set_pool_byte_limit(pool_byte_limit_for(width, height));
    sprites_->update_projection(surface_w_, surface_h_);
    overlay_->update_projection(surface_w_, surface_h_);
    if (passes_) passes_->resize(width, height);
    if (std::pair{width, height} != target_size_) make_trans_offscreen(width, height);
}

}  // namespace vlm_renderer
