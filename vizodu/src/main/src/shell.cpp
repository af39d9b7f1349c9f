/*
 * Runs the cabinet from its first window to its shutdown. run_event_loop calls resumed once to
 * open the window and start what hangs on it, then hands SDL events to window_event and draws a
 * frame whenever LoopControl asks for one. A frame is redraw_main, which paces, updates and
 * presents, followed by end_of_frame, which shuts down or asks for the next. The two windows have
 * a renderer each on one thread, so code that works on the second makes the main one current again
 * afterwards. run_on_close comes before loop.exit, except when the main window could not be
 * created.
 */
#include "vizodu/src/main/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include <asio/thread_pool.hpp>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include "common/log.h"
#include "platform/display.h"
#include "platform/executable.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "vizodu/core/system.h"
#include "vizodu/renderer/debug_overlay.h"
#include "vizodu/renderer/device.h"
#include "vizodu/src/main/log_sink.h"
#include "vizodu/src/main/navigation.h"
#include "vizodu/src/main/pacing.h"
#include "vizodu/src/main/panic_hook.h"
#include "vizodu/src/main/startup.h"

namespace vlm_vizodu {

namespace {

using vlm::log::debug;
using vlm::log::info;
using vlm::log::warn;
using vlm_core::velmora::DisplayRole;
using vlm_core::velmora::DisplayRotation;

// Counts over the whole run; count_slow_frame takes the counter as a parameter, so its rule does
// not depend on this one.
std::atomic<std::uint64_t> g_slow_frames{0};

SDL_Window* raw(const SharedWindow& w) { return w.get(); }

// The window icon: a 256 x 256 picture drawn here, a light "V" on the
// cabinet's dark blue.
void set_window_icon(SDL_Window* window) {
    constexpr int kSize = 256;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_RGBA32);
    if (!icon) {
        warn(kLogTarget, fmt::format("window icon decode error: {}", SDL_GetError()));
        return;
    }
    auto* pixels = static_cast<Uint8*>(icon->pixels);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Rows lie `pitch` bytes apart, which may be more than 256 * 4, so the row offset must
            // not be worked out from the width.
            Uint8* p = pixels + y * icon->pitch + x * 4;
            // Distance to the two strokes of the V.
            float fy = (y - 40) / 176.0f;
            // fy runs from 0 at y = 40 to 1 at y = 216, while the strokes close in from x = 40 and
            // x = 216 and meet at 128. Halfway down, at y = 128, they are at 84 and 172. A pixel
            // less than 18 to the side of either belongs to the V.
            float left = 40 + fy * 88, right = 216 - fy * 88;
            bool stroke = fy >= 0 && fy <= 1 && (std::fabs(x - left) < 18 || std::fabs(x - right) < 18);
            p[0] = stroke ? 255 : 16;
            p[1] = stroke ? 220 : 20;
            p[2] = stroke ? 120 : 32;
            p[3] = 255;
        }
    SDL_SetWindowIcon(window, icon);
    // SDL keeps its own copy of the icon, so the surface is ours to free.
    SDL_FreeSurface(icon);
}

// 0 stands for no window: SDL does not give that number to a real one.
std::uint32_t window_id(const SharedWindow& w) { return w ? SDL_GetWindowID(w.get()) : 0; }

// Pauses or resumes the main and the backglass videos.
void set_videos_paused(App& app, bool paused) {
    // The manager can exist without a player, so both are tested.
    if (app.video && app.video->player) app.video->player->set_paused(paused);
    if (app.backglass_video) app.backglass_video->set_paused(paused);
}

// Asked when the main window regains the focus: an open layer has paused the videos, and they must
// not start again beneath it.
bool any_modal_open(const App& app) {
    return app.settings_open || app.about_open || app.system_picker_open || app.letter_picker_open ||
           app.sidebar_open || app.exit_confirm_open;
}

// The selected entry's game key: its file stem, or its name without one.
std::optional<std::string> selected_key(const App& app) {
    if (!app.wheel || !app.wheel->has_selection()) return std::nullopt;
    // start_asset_loader names the wheel's items by the same rule; the two have to change
    // together.
    const auto& item = app.wheel->items[app.wheel->selected];
    return item.rom.empty() ? item.name : item.rom;
}

// ---- stand-ins for the launch and backglass side

// Opens the backglass window on the first enabled non-principal display
// with the BackglassMarquee role, hidden, with a renderer of its own.
void init_backglass_window(App& app) {
    const auto& c = app.config;
    struct Display {
        std::uint8_t number;
        bool enabled;
        DisplayRole role;
        std::uint32_t monitor;
    };
    const Display displays[] = {{1, c.cabinet_display1_enabled, c.cabinet_display1_role, c.cabinet_monitor},
                                {2, c.cabinet_display2_enabled, c.cabinet_display2_role, c.cabinet_monitor2},
                                {3, c.cabinet_display3_enabled, c.cabinet_display3_role, c.cabinet_monitor3}};
    // Anything but 2 or 3 makes display 1 the principal one, which is then passed over below.
    std::uint8_t principal = c.cabinet_principal == 2 || c.cabinet_principal == 3 ? c.cabinet_principal : 1;
    for (const auto& d : displays) {
        if (d.number == principal || !d.enabled || d.role != DisplayRole::BackglassMarquee) continue;
        // Monitors are numbered from 1 in the configuration and from 0 in SDL, and 0 means the
        // first. Monitor 2 gives index 1 with two displays connected, and falls back to 0 with
        // one.
        int index = d.monitor > 0 ? static_cast<int>(d.monitor) - 1 : 0;
        if (index >= SDL_GetNumVideoDisplays()) index = 0;
        // SDL reads the OpenGL attributes when a window is created, so they have to be in place
        // before the call below.
        vlm_renderer::Renderer::prepare_window_attributes();
        // Hidden at first: redraw_main shows the window once a frame has been presented in it.
        SDL_Window* w = SDL_CreateWindow("Velmora Vizodu Backglass", SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                                         SDL_WINDOWPOS_CENTERED_DISPLAY(index), 1280, 1024,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
        if (!w) {
            warn(kLogTarget, "[backglass] create_window secundaria falló", {{"error", SDL_GetError()}});
            return;
        }
        app.backglass_window = make_shared_window(w);
        auto renderer = vlm_renderer::Renderer::create(w, true);
        if (!renderer) {
            warn(kLogTarget, "[backglass] Renderer secundario falló", {{"error", renderer.error().chain()}});
        } else {
            app.backglass_renderer = std::move(*renderer);
        }
        // Set even when the renderer failed. The focus handling in window_event waits for this
        // flag, not for a picture, before it pauses or resumes the videos.
        app.backglass_ready = true;
        // The second renderer may have left its own context current, and the calls that follow are
        // meant for the main one.
        if (app.renderer) app.renderer->make_current();
        return;
    }
}

void reset_backglass(App& app) {
    // The order matters: the texture goes while its renderer still exists, and the renderer while
    // its window does.
    if (app.backglass_renderer && app.backglass_texture) app.backglass_renderer->free_texture(*app.backglass_texture);
    app.backglass_texture.reset();
    app.backglass_renderer.reset();
    app.backglass_window.reset();
    app.backglass_video.reset();
    app.backglass_video_path.reset();
    app.backglass_shown = false;
    if (app.renderer) app.renderer->make_current();
}

void update_backglass(App&, const std::string&) {}

void start_renderer(App& app) {
    // On failure app.renderer stays empty and the cabinet goes on without a picture, which is why
    // its users test it first.
    auto renderer = vlm_renderer::Renderer::create(raw(app.window), false);
    if (!renderer) {
        vlm::log::error(kLogTarget, "Renderer init failed", {{"error", renderer.error().chain()}});
        warn("vlm_user", "ERROR CRÍTICO: no se pudo inicializar el renderer de video", {{"error", renderer.error().chain()}});
        return;
    }
    auto& r = **renderer;
    // glGetString can return null, and a std::string must not be built from that, hence the
    // fallbacks to an empty text.
    const char* driver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::string driver_text = driver ? driver : "";
    std::string vendor_text = vendor ? vendor : "";
    warn(kLogTarget, "[renderer] GPU seleccionada",
         {{"backend", r.backend_name()}, {"gpu", r.adapter_name()}, {"driver", vendor_text}, {"driver_info", driver_text}});
    auto diag = app.services.swf_diag_path ? *app.services.swf_diag_path : startup::swf_diag_path();
    // The lines are added only where the file is already there, so its presence switches this
    // record on; it is never created here.
    if (std::filesystem::exists(diag)) {
        std::ofstream out(diag, std::ios::app);
        auto stamp = wall_millis();
        out << fmt::format("[{}ms] RENDERER CREADO — backend={} gpu={} driver={}\n", stamp, r.backend_name(),
                           r.adapter_name(), vendor_text);
        out << fmt::format("[{}ms] desde aquí, crear un renderer offscreen para un reproductor SWF con este "
                           "renderer activo puede ser fatal en Direct3D 12\n",
                           stamp);
    }
    vlm_renderer::FrameStats empty;
    (void)r.present_frame(empty);
    app.renderer = std::move(*renderer);
    app.engine_ready = true;
    debug(kLogTarget, "Renderer initialized");
}

void start_asset_loader(App& app) {
    // Without a runtime there is no loader, and update then skips the whole image step.
    if (!app.services.runtime) return;
    app.asset_loader = std::make_unique<vlm_renderer::AssetLoader>(app.base_dir, *app.services.runtime);
    // Changing the context hands back textures that are no longer wanted. The loader does not free
    // them itself; that is left to the renderer.
    auto released = app.asset_loader->set_context(app.current_system, app.main_menu_context());
    if (app.renderer) app.renderer->free_textures(released);
    if (app.wheel && !app.wheel->items.empty()) {
        std::vector<vlm_renderer::WheelArtName> names;
        for (const auto& item : app.wheel->items)
            names.push_back({item.rom.empty() ? item.name : item.rom, item.name, item.clone_of});
        app.asset_loader->request_wheel_art(app.current_system, names, 0, 3);
    }
}

void start_audio(App& app) {
    // Mode 1 is the one in which configure_audio turns both wheel sounds off; the engine is told
    // of it at creation too.
    auto engine = AudioEngine::create(app.base_dir, app.sound_mode != 1);
    if (!engine) {
        warn(kLogTarget, "Audio init failed", {{"error", engine.error().chain()}});
        return;
    }
    // The volumes are set before the music starts, so that it begins at the configured level.
    configure_audio(*engine, app.sound_mode, app.sound_volume);
    engine->restart_system_music(app.current_system);
    app.audio = std::move(*engine);
    info(kLogTarget, "Audio engine ready");
}

void start_video(App& app) {
    // Built as a local and moved into App at the end, so App never holds a half-configured
    // manager.
    VideoManager video(app.base_dir, app.window_size[0], app.window_size[1]);
    video.main_menu_context = app.main_menu_context();
    video.principal_rotated = principal_rotated(app.config);
    video.backglass_display_present = backglass_display_present(app.config);
    video.virtual_pinball = app.config.cabinet_virtual_pinball;
    video.set_system(app.current_system);
    // A game is chosen in advance only inside a known system; elsewhere the selected entry is not
    // taken for a game.
    if (app.is_known_system(app.current_system)) {
        if (auto key = selected_key(app)) {
            debug(kLogTarget, "init_video: prime_game aplicado (dentro de sistema)",
                  {{"first_game", *key}, {"system", app.current_system}});
            video.set_current_game(*key);
        }
    }
    app.video = std::move(video);
}

// The keyboard: dropped while input is locked; F1 shows or hides the debug
// overlay while the logging sentinel exists; else the wheel's keys.
void handle_key(App& app, const SDL_KeyboardEvent& key) {
    // resumed locks input while the intro plays, yet the keys still pass then, so that
    // handle_wheel_key gets to see them.
    if (app.input_locked && !app.intro_playing) return;
    // Repeats are left out so that holding F1 does not make the overlay flicker. A repeat, a
    // release or an F1 without the sentinel goes on to the wheel like another key.
    if (key.type == SDL_KEYDOWN && !key.repeat && key.keysym.sym == SDLK_F1 &&
        logging::sentinel_present(app.base_dir)) {
        if (app.renderer) app.renderer->debug_overlay_visible = !app.renderer->debug_overlay_visible;
        if (app.wheel) {
            // 0 to 3 are variants that have a name; a higher value means that none has run yet.
            if (app.last_entrance_variant < 4)
                warn(kLogTarget, "[F1] entrance variant actual del wheel",
                     {{"variant", vlm_renderer::wheel_entry_name(app.last_entrance_variant)}});
            else
                warn(kLogTarget, "[F1] todavía no se disparó ninguna entrance variant (entrá a un sistema)");
        }
        return;
    }
    handle_wheel_key(app, key);
}

}  // namespace

// ---- pure rules

MonitorChoice choose_monitor(const VelmoraConfig& c, int monitor_count) {
    MonitorChoice choice;
    std::uint32_t number = c.cabinet_principal == 2 ? c.cabinet_monitor2
                           : c.cabinet_principal == 3 ? c.cabinet_monitor3
                                                      : c.cabinet_monitor;
    std::int64_t index;
    // Cabinet monitors count from 1 and 0 means not set, in which case vlm_monitor is used as an
    // index without the subtraction. The 64-bit type keeps large unsigned numbers from wrapping.
    if (number != 0) {
        choice.configured_monitor = number;
        index = static_cast<std::int64_t>(number) - 1;
    } else {
        index = c.vlm_monitor;
    }
    // Number 2 gives index 1 when there are two monitors. With a single one it gives no index but
    // a missing_index of 1, which resumed reports before it uses display 0. Index 0 is never
    // reported missing, even when no monitor was counted.
    if (index < monitor_count) {
        choice.index = static_cast<int>(index);
    } else if (index != 0) {
        choice.missing_index = static_cast<int>(std::min<std::int64_t>(index, INT32_MAX));
    }
    return choice;
}

// Tells whether a display other than the principal one is enabled with the BackglassMarquee role.
// A principal outside 1 to 3 excludes none, so all three are asked.
bool backglass_display_present(const VelmoraConfig& c) {
    auto wants = [](bool enabled, DisplayRole role) { return enabled && role == DisplayRole::BackglassMarquee; };
    bool d1 = wants(c.cabinet_display1_enabled, c.cabinet_display1_role);
    bool d2 = wants(c.cabinet_display2_enabled, c.cabinet_display2_role);
    bool d3 = wants(c.cabinet_display3_enabled, c.cabinet_display3_role);
    switch (c.cabinet_principal) {
        case 1: return d2 || d3;
        case 2: return d1 || d3;
        case 3: return d1 || d2;
        default: return d1 || d2 || d3;
    }
}

// The same test as needs_rotation in resumed: a virtual pinball cabinet is never turned, whatever
// its display says.
bool principal_rotated(const VelmoraConfig& c) {
    return !c.cabinet_virtual_pinball && vlm_core::velmora::main_display(c).rotation != DisplayRotation::Landscape;
}

void configure_audio(AudioEngine& engine, std::uint8_t sound_mode, float sound_volume) {
    // NaN is handled first because std::clamp would let it through, every comparison with it being
    // false. A volume of 1.5 becomes 1 and -0.2 becomes 0.
    engine.master_volume = std::clamp(std::isnan(sound_volume) ? 0.0f : sound_volume, 0.0f, 1.0f);
    engine.apply_music_volume();
    engine.music_volume = 0.8f;
    engine.apply_music_volume();
    engine.effects_volume = 1.0f;
    engine.click_interval_ms = 80;
    // Mode 0 has both sounds, 1 neither, 2 the click alone and 3 the random wheel sounds alone.
    engine.random_wheel_sounds = sound_mode == 0 || sound_mode == 3;
    engine.wheel_click_enabled = sound_mode == 0 || sound_mode == 2;
}

Rect backglass_rect(float sw, float sh, float iw, float ih, bool stretch) {
    if (stretch) return {0, 0, sw, sh};
    // The smaller ratio makes the whole picture fit. A 1920 x 1080 image on a 1280 x 1024 surface
    // has ratios of 0.667 and 0.948, so it is drawn 1280 x 720 at x = 0, y = 152.
    float a = sw / iw, b = sh / ih;
    // 0 / 0 gives NaN when a surface side and the matching image side are both zero; the other
    // ratio is used then.
    float s = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    float w = iw * s, h = ih * s;
    return {(sw - w) / 2, (sh - h) / 2, w, h};
}

SlowFrameReport count_slow_frame(std::atomic<std::uint64_t>& counter, std::uint64_t frame_ms) {
    SlowFrameReport report;
    // A frame of exactly 100 ms is not slow, and such frames leave the counter alone.
    if (frame_ms <= 100) return report;
    std::uint64_t before = counter.fetch_add(1);
    report.total_slow = before + 1;
    // fetch_add returns the value before the addition, so this holds for the 1st, 31st, 61st and
    // so on, which thins out the log. A frame over 500 ms is flagged each time.
    report.slow = before % 30 == 0;
    report.very_slow = frame_ms > 500;
    return report;
}

// ---- handlers

void resumed(App& app, LoopControl& loop) {
    const auto& c = app.config;

    // Monitor.
    int count = std::max(SDL_GetNumVideoDisplays(), 0);
    auto choice = choose_monitor(c, count);
    if (choice.configured_monitor)
        debug(kLogTarget, "Usando monitor de velmora.json (Cabinet)",
              {{"cabinet_principal", unsigned(c.cabinet_principal)}, {"effective_monitor", *choice.configured_monitor}});
    if (choice.missing_index)
        warn(kLogTarget, "Monitor no encontrado — usando monitor principal", {{"idx", *choice.missing_index}});
    int display = choice.index.value_or(0);

    // Rotation of the principal display.
    auto principal = vlm_core::velmora::main_display(c);
    bool needs_rotation = !c.cabinet_virtual_pinball && principal.rotation != DisplayRotation::Landscape;
    warn(kLogTarget, "SCREEN_ROTATION_CONFIG",
         {{"cabinet_rotation", vlm_core::velmora::display_rotation_name(principal.rotation)},
          {"needs_rotation", needs_rotation}});
    // The display is turned before the window is made, so that a desktop-sized fullscreen window
    // is created on the turned screen.
    if (needs_rotation) {
        auto control = vlm::platform::make_x11_display_control();
        auto before = vlm_core::velmora::apply_display_rotation(*control, principal.monitor, principal.rotation);
        if (before) {
            // run_on_close puts this orientation back; 4 in the field means there is nothing to
            // restore.
            app.saved_orientation = static_cast<std::uint8_t>(*before);
            info(kLogTarget, "Rotación de monitor aplicada",
                 {{"rotation", vlm_core::velmora::display_rotation_name(principal.rotation)},
                  {"original", vlm_core::velmora::display_rotation_name(*before)}});
        } else {
            warn(kLogTarget, "No se pudo aplicar rotación de monitor", {{"error", before.error().chain()}});
        }
    }

    // Main window.
    vlm_renderer::Renderer::prepare_window_attributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    int position = SDL_WINDOWPOS_CENTERED;
    if (app.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        // The chosen display counts in fullscreen, where the position carries it; a window is
        // centred without regard to it.
        position = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display));
    } else {
        flags |= SDL_WINDOW_MAXIMIZED;
    }
    // Keeps a size from the configuration between 1 and 16384 and inside int: 0 becomes 1, and
    // 20000 becomes 16384.
    int w = static_cast<int>(std::clamp<std::uint32_t>(app.window_size[0], 1, 16384));
    int h = static_cast<int>(std::clamp<std::uint32_t>(app.window_size[1], 1, 16384));
    SDL_Window* window = SDL_CreateWindow(std::string(startup::kWindowTitle).c_str(), position, position, w, h, flags);
    if (!window) {
        // run_event_loop leaves before drawing a frame and returns this text as its error.
        loop.failure = fmt::format("create_window failed — no display available: {}", SDL_GetError());
        loop.exit = true;
        return;
    }
    app.window = make_shared_window(window);
    set_window_icon(window);
    if (app.fullscreen) SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);

    // Logical size.
    int lw = 0, lh = 0;
    // The window system may have given another size than the one asked for. It has to be read
    // before start_video, which passes window_size on.
    SDL_GetWindowSize(window, &lw, &lh);
    if (lw > 0 && lh > 0) {
        app.window_size = {static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)};
        debug(kLogTarget, "Ventana detectada", {{"logical", fmt::format("{}x{}", lw, lh)}});
    }

    // The order matters: the renderer needs the window, and the wheel's position is restored
    // before the loader, the audio and the video read the current system and its entries.
    start_renderer(app);
    restore_wheel_position(app);
    start_asset_loader(app);
    start_audio(app);
    start_video(app);

    // CRT parameters.
    if (app.renderer) {
        app.renderer->crt.crt_active = app.crt_enabled;
        app.renderer->crt.flat_mode = app.crt_scanline_only;
    }

    // Gamepad library.
    if (auto pads = vlm_core::keys::GamepadContext::start()) {
        app.gamepad_nav = std::move(*pads);
    } else {
        // Not fatal: gamepad_nav stays empty, and the loop and update test it before use.
        warn(kLogTarget, "gamepad init falló", {{"error", pads.error().chain()}});
    }

    // Backglass window when another display asks for it.
    if (backglass_display_present(app.config)) {
        // Set before the second window is made, because its creation can send size changes to the
        // main one. window_event ignores those until the second window has had the focus.
        app.backglass_waiting_focus = true;
        init_backglass_window(app);
        // The new window may have come in front, so the main one is raised again.
        SDL_RaiseWindow(window);
    }
    after_navigation(app);

    // View settings from the configuration.
    app.attract_enabled = c.vlm_attract_mode_enabled;
    app.attract_next_system = c.vlm_attract_next_system;
    app.attract_random_system = c.vlm_attract_random_system;
    app.attract_random_time = c.vlm_attract_random_time;
    app.show_game_info = c.vlm_show_game_info;
    app.show_game_count = c.vlm_show_game_count;
    app.transitions_enabled = c.vlm_transitions_enabled;
    app.remember_position = c.vlm_remember_position;
    app.video_mode = c.vlm_video_mode;
    app.attract_timeout_secs = static_cast<float>(c.vlm_attract_timeout_secs);
    app.attract_timeout_current = app.attract_timeout_secs;
    // A name other than these two, a misspelt one included, gives the normal view, 0.
    app.wheel_view = c.vlm_wheel_view == "vertical" ? 1 : c.vlm_wheel_view == "horizontal" ? 2 : 0;

    if (app.start_script_ran) SDL_RaiseWindow(window);

    // Frame clock and input.
    app.last_frame_at = Clock::now();
    app.input_locked = app.intro_playing;
    // The first frame has to be asked for here: end_of_frame asks for the next one, but it runs
    // only after a frame has been drawn.
    loop.redraw_main = true;
}

void update(App& app, float dt) {
    ++app.frame_count;
    tick_wheel(app, dt);
    // Pad navigation belongs to the wheel, which is not here yet: the
    // events are drained so none pile up.
    if (app.gamepad_nav) (void)vlm_core::keys::poll_gamepad_nav(*app.gamepad_nav);
    // The pad workers' reports are not read: emptying the queues keeps
    // them from filling.
    for (auto& reports : app.pad_reports)
        if (reports)
            while (reports->try_recv()) {
            }
    // Loaded images become textures; failed ones are not asked for again.
    if (app.asset_loader) {
        // The queue is emptied even without a renderer; the images are then dropped.
        auto responses = app.asset_loader->poll_responses();
        if (app.renderer) {
            for (auto& r : responses) {
                if (r.width == 0 || r.height == 0 || r.pixels.empty()) {
                    app.asset_loader->mark_failed(r.key);
                    continue;
                }
                auto id = app.renderer->upload_rgba(r.pixels, r.width, r.height);
                // The loader may have let go of this key while the image was on its way. Nobody
                // would own the new texture then, so it is freed at once.
                if (!app.asset_loader->contains(r.key)) {
                    app.renderer->free_texture(id);
                    continue;
                }
                // mark_ready returns the texture that the key held before, which would otherwise
                // stay in video memory with no owner.
                if (auto old = app.asset_loader->mark_ready(r.key, id)) app.renderer->free_texture(*old);
            }
        }
    }
    // The ripple clock; the frame tick takes this over.
    if (app.renderer) app.renderer->ripple_time = vlm_renderer::advance_ripple_clock(app.renderer->ripple_time, dt);
    // The running transition moves on with the frame time and is dropped
    // once it has reached its end.
    if (app.transition) {
        app.transition->advance(dt);
        // Kind and progress are copied out before the transition can be dropped below. In the
        // statistics a progress of 1 also stands for no transition running.
        app.frame_stats.transition_kind = static_cast<std::uint32_t>(app.transition->kind);
        app.frame_stats.transition_progress = app.transition->progress;
        if (app.transition->progress >= 1.0f) {
            app.transition.reset();
            app.frame_stats.transition_progress = 1.0f;
            vlm::log::info("vlm_renderer::transition", "[transition] completada");
        }
    } else {
        app.frame_stats.transition_progress = 1.0f;
    }
}

void render_frame(App& app) {
    if (!app.renderer) return;
    // frame_dt is in seconds: 0.016 shows as 16 ms.
    app.frame_stats.frame_ms = app.frame_dt * 1000.0f;
    app.frame_stats.system = app.current_system;
    // The empty cabinet screen.
    app.renderer->clear_color = {16.0 / 255.0, 20.0 / 255.0, 32.0 / 255.0};
    auto presented = app.renderer->present_frame(app.frame_stats);
    // A failed present is logged and the loop goes on; a lost device is noticed through
    // DEVICE_LOST at the start of the next redraw_main.
    if (!presented) warn(kLogTarget, "Present error", {{"error", presented.error().chain()}});
}

void run_on_close(App& app) {
    // The workers stop before the injector releases its keys; one still running could press a key
    // again after that.
    for (auto& worker : app.joystick_workers) {
        if (worker) worker->stop(std::chrono::milliseconds(200));
        worker.reset();
    }
    // Nothing a pad pressed stays down once the cabinet has gone.
    if (app.injector) app.injector->release_all();
    if (app.rocketlauncher_child && app.rocketlauncher_child->running()) {
        app.rocketlauncher_child->kill();
        // Waiting after the kill collects the ended child, so that no zombie process is left.
        app.rocketlauncher_child->wait();
    }
    app.rocketlauncher_child.reset();
    reset_backglass(app);
    // 4 is outside the stored orientations and means the display was not turned. It is set again
    // afterwards, so a second call would not restore twice.
    if (app.saved_orientation != 4) {
        auto control = vlm::platform::make_x11_display_control();
        vlm_core::velmora::restore_display_rotation(*control, app.config,
                                                    static_cast<DisplayRotation>(app.saved_orientation));
        app.saved_orientation = 4;
    }
    if (app.state_db) {
        (void)app.state_db->set(vlm_core::database::kKeyLastSystem, app.current_system);
        // The last system has to be written before this, as the database is moved away here and
        // the emptied holder is cleared next.
        StateDb::close_with_checkpoint(std::move(*app.state_db));
        app.state_db.reset();
    }
    const auto& c = app.config;
    // The cabinet's script takes the place of the general one: that one runs only if the first is
    // off or empty, not if the first fails to start. A started script is detached, so it can
    // outlive the cabinet.
    if (c.cabinet_on_close_script_enabled && !c.cabinet_on_close_script.empty()) {
        if (auto p = startup::launch_script(c.cabinet_on_close_script, c.cabinet_on_close_script_args)) p->detach();
    } else if (c.on_close_script_enabled && !c.on_close_script.empty()) {
        if (auto p = startup::launch_script(c.on_close_script, c.on_close_script_args)) p->detach();
    }
}

void redraw_main(App& app, LoopControl& loop) {
    // Device check.
    if (vlm_renderer::DEVICE_LOST.load()) {
        vlm::log::error(kLogTarget, "[OpenGL] DEVICE_LOST confirmado en RedrawRequested — salida limpia");
        run_on_close(app);
        loop.exit = true;
        return;
    }
    // Frame time and pacing.
    auto now = Clock::now();
    float dt = pacing::frame_dt(app.last_frame_at, now);
    // The clock is noted before the sleep below, so the time slept counts towards the next frame's
    // dt.
    app.last_frame_at = now;
    app.frame_dt = dt;
    if (auto micros = pacing::sleep_micros(dt)) std::this_thread::sleep_for(std::chrono::microseconds(micros));
    app.elapsed_secs += dt;
    // Measured from after the sleep, so that pacing is never mistaken for a slow frame.
    auto t0 = Clock::now();

    update(app, dt);
    render_frame(app);

    // Backglass frame.
    if (app.backglass_window && app.backglass_renderer) {
        // A second owner keeps the window alive to the end of this block.
        SharedWindow keep = app.backglass_window;
        auto& bg = *app.backglass_renderer;
        bg.make_current();
        auto [sw, sh] = bg.surface_size();
        // Black over the whole surface first; where a fitted picture leaves borders, they show
        // this.
        bg.draw_quad(0, 0, float(sw), float(sh), 0, 0, 0, 1);
        if (app.backglass_texture) {
            if (auto size = bg.textures().texture_size(*app.backglass_texture)) {
                Rect r = backglass_rect(float(sw), float(sh), float(size->first), float(size->second),
                                        app.backglass_stretch);
                vlm_renderer::Sprite s{};
                s.x = r.x;
                s.y = r.y;
                s.w = r.w;
                s.h = r.h;
                s.texture = *app.backglass_texture;
                bg.draw_sprite(s);
            }
        }
        vlm_renderer::FrameStats empty;
        auto presented = bg.present_frame(empty);
        if (!presented) {
            warn(kLogTarget, "[backglass] present error", {{"error", presented.error().chain()}});
        } else if (!app.backglass_shown) {
            // The window appears only after a present that worked. If it failed, the flag stays
            // off and the next frame tries again.
            app.backglass_shown = true;
            warn(kLogTarget, "[backglass] primer present OK — haciendo ventana visible",
                 {{"has_tex", app.backglass_texture.has_value()}});
            SDL_ShowWindow(keep.get());
        }
        if (app.renderer) app.renderer->make_current();
    }

    // Slow frames.
    auto frame_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    auto slow = count_slow_frame(g_slow_frames, frame_ms);
    if (slow.slow)
        warn(kLogTarget, "[frame] LENTO — posible presión en GPU/CPU (>100ms)",
             {{"frame_ms", frame_ms}, {"frame", app.frame_count}, {"total_slow", slow.total_slow},
              {"system", app.current_system}});
    if (slow.very_slow)
        warn(kLogTarget, "[frame] MUY LENTO >500ms — riesgo de GPU TDR", {{"frame_ms", frame_ms}, {"frame", app.frame_count}});
}

// The backglass window's redraw: after a lost device it is rebuilt, with
// its content restored for the selected game.
static void redraw_backglass(App& app) {
    if (!app.backglass_window || !vlm_renderer::DEVICE_LOST_BACKGLASS.load()) return;
    warn(kLogTarget, "[backglass] DEVICE_LOST_BACKGLASS — reiniciando");
    reset_backglass(app);
    // reset_backglass leaves this flag alone, so it is cleared here; init_backglass_window sets it
    // again once a new window exists.
    app.backglass_ready = false;
    // Cleared before the rebuild, so a loss that happens while rebuilding is kept for the next
    // round.
    vlm_renderer::DEVICE_LOST_BACKGLASS.exchange(false);
    init_backglass_window(app);
    if (auto key = selected_key(app)) update_backglass(app, *key);
}

// End of a main-window frame: leave, or ask for the next one.
void end_of_frame(App& app, LoopControl& loop) {
    // Set by the exit question or by an automated run. It is read after the frame, so the frame in
    // which it was set is still drawn.
    if (app.exit_requested) {
        run_on_close(app);
        loop.exit = true;
        return;
    }
    // With no window nothing more is asked for, and redraw_main stays off.
    if (!app.window) return;
    if (app.event_loop_active) {
        loop.flow = LoopControl::Flow::Poll;
    } else {
        loop.flow = LoopControl::Flow::WaitUntil;
        // An idle cabinet draws about 20 frames a second at most, which keeps the load down while
        // it is paused.
        loop.wait_until = Clock::now() + std::chrono::milliseconds(50);
    }
    loop.redraw_main = true;
}

void window_event(App& app, LoopControl& loop, const SDL_Event& event) {
    std::uint32_t id = 0;
    // Other event types carry no window that matters here and are dropped. A quit request is given
    // the main window's number, so it passes by the branch for the second window.
    if (event.type == SDL_WINDOWEVENT) id = event.window.windowID;
    else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) id = event.key.windowID;
    else if (event.type == SDL_QUIT) id = window_id(app.window);
    else return;

    // Backglass window.
    if (app.backglass_window && id == window_id(app.backglass_window)) {
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    warn(kLogTarget, "[diag] Focused → ventana BACKGLASS", {{"focused", true}});
                    // Keys are acted on in the main window alone, so the focus is handed straight
                    // back.
                    if (app.window) SDL_RaiseWindow(app.window.get());
                    if (app.backglass_waiting_focus) {
                        warn(kLogTarget, "[backglass] Focused(true) backglass — fin de Resized espurios");
                        app.backglass_waiting_focus = false;
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    warn(kLogTarget, "[diag] Focused → ventana BACKGLASS", {{"focused", false}});
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    int pw = 0, ph = 0;
                    // The renderer and the video work in pixels, which can differ from the
                    // window's logical size on a scaled display.
                    SDL_GL_GetDrawableSize(app.backglass_window.get(), &pw, &ph);
                    if (app.backglass_renderer) app.backglass_renderer->resize(pw, ph);
                    if (app.backglass_video) app.backglass_video->set_output_size(pw, ph);
                    break;
                }
                default: break;
            }
        } else {
            warn(kLogTarget, "[diag] KeyboardInput → ventana BACKGLASS (descartado)",
                 {{"key", SDL_GetKeyName(event.key.keysym.sym)},
                  {"state", event.type == SDL_KEYDOWN ? "Pressed" : "Released"}});
        }
        return;
    }

    if (event.type == SDL_QUIT) {
        run_on_close(app);
        loop.exit = true;
        return;
    }
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        handle_key(app, event.key);
        return;
    }
    if (event.type != SDL_WINDOWEVENT) return;
    bool backglass_configured = backglass_display_present(app.config);
    switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int lw = event.window.data1, lh = event.window.data2;
            if (lw <= 0 || lh <= 0) break;
            // The logical size serves for the pixel size as long as the main window is not there
            // to be asked.
            int pw = lw, ph = lh;
            if (app.window) SDL_GL_GetDrawableSize(app.window.get(), &pw, &ph);
            warn(kLogTarget, "[diag] Resized ventana PRINCIPAL", {{"w", pw}, {"h", ph}});
            if (app.backglass_waiting_focus) {
                warn(kLogTarget, "[backglass] Resized espurio ignorado (esperando Focused backglass)",
                     {{"w", pw}, {"h", ph}});
                // Leaves window_size, the renderer and the theme untouched by a change caused by
                // the second window's creation.
                break;
            }
            // window_size stays logical, while the renderer, theme and video get pixels: at double
            // scale 1280 x 720 is stored and 2560 x 1440 passed on.
            app.window_size = {static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)};
            if (app.renderer) app.renderer->resize(pw, ph);
            if (app.theme) app.theme->set_screen_size(float(pw), float(ph));
            app.last_resize_at = app.elapsed_secs;
            if (app.video) app.video->set_output_size(pw, ph);
            break;
        }
        case SDL_WINDOWEVENT_CLOSE:
            run_on_close(app);
            loop.exit = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            warn(kLogTarget, "[diag] Focused(true) → ventana PRINCIPAL", {{"window_id", id}});
            app.event_loop_active = true;
            warn(kLogTarget, "[launch-guard] Focused(true) principal",
                 {{"press_generation", app.press_generation}, {"guard_generation", app.guard_generation}});
            loop.flow = LoopControl::Flow::Poll;
            drop_released_held_keys(app);
            // Two things hold the videos back: an open layer, which resumes them itself when it
            // closes, and a configured second window that is not ready yet.
            if (!any_modal_open(app) && (!backglass_configured || app.backglass_ready)) {
                debug(kLogTarget, "ventana recuperó el foco — reanudando video y theme");
                set_videos_paused(app, false);
                after_navigation(app);
            } else {
                debug(kLogTarget, "ventana recuperó el foco con modal/sidebar abierto — video permanece pausado");
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            warn(kLogTarget, "[diag] Focused(false) → ventana PRINCIPAL", {{"window_id", id}});
            // While the second window is being made it takes the focus for a moment; pausing for
            // that would stop the videos at start-up.
            if (backglass_configured && !app.backglass_ready) {
                debug(kLogTarget, "ventana perdió el foco durante init backglass — ignorado");
                break;
            }
            app.event_loop_active = false;
            debug(kLogTarget, "ventana perdió el foco — pausando video y theme");
            set_videos_paused(app, true);
            break;
        default: break;
    }
}

vlm::Status run_event_loop(App& app, Automation& automation, vlm::platform::InstanceGuard* instance) {
    LoopControl loop;
    resumed(app, loop);
    while (!loop.exit) {
        SDL_Event event;
        bool got = false;
        if (loop.flow == LoopControl::Flow::WaitUntil && !loop.redraw_main) {
            // The wait may already be over, and a negative timeout would make SDL wait without
            // limit, hence the 0.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loop.wait_until - Clock::now()).count();
            got = SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(left, 0))) != 0;
        } else if (loop.flow == LoopControl::Flow::WaitUntil) {
            // A redraw was asked for, but not before the wait is over.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loop.wait_until - Clock::now()).count();
            if (left > 0) got = SDL_WaitEventTimeout(&event, static_cast<int>(left)) != 0;
            else got = SDL_PollEvent(&event) != 0;
        } else {
            got = SDL_PollEvent(&event) != 0;
        }
        if (got) {
            auto handle = [&](const SDL_Event& e) {
                // The pads see an event first; one they take does not go on to the windows.
                if (app.gamepad_nav && app.gamepad_nav->feed(e)) return;
                window_event(app, loop, e);
            };
            // All waiting events are handled before a frame is drawn, so it shows the newest
            // state. An exit stops this at once, since the cabinet has been taken down by then.
            handle(event);
            while (!loop.exit && SDL_PollEvent(&event)) handle(event);
            if (loop.exit) break;
            // An event that came before the wait was over must not bring the frame forward, or a
            // moving mouse would undo the 50 ms steps. If the event switched the flow to Poll, as
            // regaining the focus does, the frame follows at once.
            if (loop.flow == LoopControl::Flow::WaitUntil && Clock::now() < loop.wait_until) continue;
        }
        redraw_backglass(app);
        if (instance && instance->take_raise_request() && app.window) {
            warn(kLogTarget, "[instance] otra copia pidió la ventana — restaurando y trayendo al frente");
            // Restoring comes first because a minimised window is not shown by raising it.
            SDL_RestoreWindow(app.window.get());
            SDL_RaiseWindow(app.window.get());
        }
        if (!loop.redraw_main) continue;
        // Cleared before drawing, so that the request end_of_frame makes for the next frame is not
        // lost.
        loop.redraw_main = false;

        // Automated runs keep the last asked frame and count presented ones.
        const auto& want = automation.settings;
        // frames counts those already drawn: with exit_after_frames 3, the frame that starts with
        // frames at 2 is the last.
        bool last_frame = want.exit_after_frames && automation.frames + 1 >= *want.exit_after_frames;
        // The request has to come before the frame it is meant for. Without a frame limit nobody
        // knows which one is last, so each is captured and the newest kept.
        if (want.screenshot && app.renderer && (last_frame || !want.exit_after_frames))
            app.renderer->request_capture();
        redraw_main(app, loop);
        if (loop.exit) break;
        ++automation.frames;
        if (!automation.first_present) automation.first_present = Clock::now();
        if (want.screenshot && app.renderer && !app.renderer->captured_frame().empty()) {
            automation.last_frame = app.renderer->captured_frame();
            auto [sw, sh] = app.renderer->surface_size();
            automation.width = sw;
            automation.height = sh;
        }
        // Leaving through exit_requested makes end_of_frame run the usual shutdown. exit_confirmed
        // stays as it was, as this is not the user's answer.
        if (last_frame) app.exit_requested = true;
        end_of_frame(app, loop);
    }
    // Set in resumed when the main window could not be created; other ways out return success.
    if (loop.failure) return vlm::fail(*loop.failure);
    return {};
}

}  // namespace vlm_vizodu
