// The shell on resume: the main window and what needs it (renderer, asset
// loader, audio, video, gamepads, backglass window), and the pure rules it
// follows.
#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "common/log.h"
#include "platform/pad_devices.h"
#include "vizodu/src/main/shell/builtin_images.h"
#include "vizodu/src/main/frame/intro.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/resume_steps.h"
#include "vizodu/src/main/themes/theme_context.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/shell/startup.h"

namespace vlm_vizodu {

using namespace shell_detail;

namespace shell_detail {

std::uint32_t window_id(const SharedWindow& w) { return w ? SDL_GetWindowID(w.get()) : 0; }

// The selected entry's game key: its file stem, or its name without one.
std::optional<std::string> selected_key(const App& app) {
    if (!app.wheel || !app.wheel->has_selection()) return std::nullopt;
    const auto& item = app.wheel->items[app.wheel->selected];
    return item.rom.empty() ? item.name : item.rom;
}


}  // namespace shell_detail

namespace {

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
            Uint8* p = pixels + y * icon->pitch + x * 4;
            // Distance to the two strokes of the V.
            float fy = (y - 40) / 176.0f;
            float left = 40 + fy * 88, right = 216 - fy * 88;
            bool stroke = fy >= 0 && fy <= 1 && (std::fabs(x - left) < 18 || std::fabs(x - right) < 18);
            p[0] = stroke ? 255 : 16;
            p[1] = stroke ? 220 : 20;
            p[2] = stroke ? 120 : 32;
            p[3] = 255;
        }
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

void start_renderer(App& app) {
    auto renderer = vlm_renderer::Renderer::create(raw(app.window), false);
    if (!renderer) {
        vlm::log::error(kLogTarget, "Renderer init failed", {{"error", renderer.error().chain()}});
        warn("vlm_user", "ERROR CRÍTICO: no se pudo inicializar el renderer de video", {{"error", renderer.error().chain()}});
        return;
    }
    auto& r = **renderer;
    const char* driver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::string driver_text = driver ? driver : "";
    std::string vendor_text = vendor ? vendor : "";
    warn(kLogTarget, "[renderer] GPU seleccionada",
         {{"backend", r.backend_name()}, {"gpu", r.adapter_name()}, {"driver", vendor_text}, {"driver_info", driver_text}});
    auto diag = app.services.swf_diag_path ? *app.services.swf_diag_path : startup::swf_diag_path();
    startup::write_diag(diag, startup::DiagWrite::AppendIfExists,
                        {fmt::format("RENDERER CREADO — backend={} gpu={} driver={}", r.backend_name(),
                                     r.adapter_name(), vendor_text),
                         "desde aquí, crear un renderer offscreen para un reproductor SWF con este renderer activo "
                         "puede ser fatal en Direct3D 12"});
    app.renderer = std::move(*renderer);
    debug(kLogTarget, "Renderer initialized");
}

void start_asset_loader(App& app) {
    auto loader = vlm_renderer::AssetLoader::start(app.base_dir);
    if (!loader) {
        warn(kLogTarget, "[asset] cargador de imágenes no disponible", {{"error", loader.error().chain()}});
        return;
    }
    app.asset_loader = std::move(*loader);
    auto released = app.asset_loader->set_context(app.current_system, app.main_menu_context());
    if (app.renderer) app.renderer->free_textures(released);
    prefetch_wheel(app, app.wheel ? app.wheel->selected : 0, false);
    request_pointer_image(app);
}

// The audio engine is asked for here; its output opens once the first frame
// is on the screen (start_audio_opening) and the engine is made when it has
// opened (take_opened_audio): loading the mixer with its codecs and opening
// the device would otherwise hold back the first frame.
void start_audio(App& app) { app.audio_opening.emplace(); }

void start_video(App& app) {
    auto video = VideoSelection::find_no_video_fallback(app.base_dir, app.window_size[0], app.window_size[1]);
    video.is_main_menu = app.main_menu_context();
    video.is_rotated = principal_rotated(app.config);
    video.virtual_pinball = app.config.cabinet_virtual_pinball;
    // On the main menu the first frame's selection starts the selected
    // system's video at once: the main menu's own would only be started to
    // be dropped (with the intro, for the intro).
    if (video.is_main_menu && app.wheel && app.wheel->selected < app.wheel->items.size())
        video.set_system_without_video(app.current_system);
    else
        video.set_system(app.current_system);
    if (app.is_known_system(app.current_system)) {
        if (auto key = selected_key(app)) {
            debug(kLogTarget, "init_video: prime_game aplicado (dentro de sistema)",
                  {{"first_game", *key}, {"system", app.current_system}});
            video.set_current_game(*key);
        }
    }
    app.video = std::move(video);
}

// The backglass window on its display. The main window's size is kept
// before and put back after, since opening a second window may resize it;
// resizes in between are held back until the backglass window first takes
// the focus, or for two seconds when it never does.
void open_backglass_window(App& app) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (app.window) {
        int pw = 0, ph = 0;
        SDL_GL_GetDrawableSize(app.window.get(), &pw, &ph);
        if (pw > 0 && ph > 0) {
            size = {std::uint32_t(pw), std::uint32_t(ph)};
            warn(kLogTarget, "[backglass] primary_screen_size capturado antes de init", {{"w", pw}, {"h", ph}});
        }
    }
    init_backglass_window(app);
    if (app.backglass_window) {
        app.backglass_waiting_focus = true;
        app.backglass_guard_until = Clock::now() + kBackglassResizeGuard;
    }
    if (size) {
        const auto [w, h] = *size;
        warn(kLogTarget, "[backglass] restaurando dimensiones ventana principal tras init backglass",
             {{"w", w}, {"h", h}});
        if (app.renderer) app.renderer->resize(w, h);
        if (app.theme) app.theme->set_screen_size(w, h);
        if (app.window) {
            int lw = 0, lh = 0;
            SDL_GetWindowSize(app.window.get(), &lw, &lh);
            if (lw > 0 && lh > 0) app.window_size = {std::uint32_t(lw), std::uint32_t(lh)};
        }
    }
    reclaim_focus(app);
    if (app.window) SDL_RaiseWindow(app.window.get());
}

}  // namespace

// ---- pure rules

MonitorChoice choose_monitor(const VelmoraConfig& c, int monitor_count) {
    MonitorChoice choice;
    std::uint32_t number = c.cabinet_principal == 2 ? c.cabinet_monitor2
                           : c.cabinet_principal == 3 ? c.cabinet_monitor3
                                                      : c.cabinet_monitor;
    std::int64_t index;
    if (number != 0) {
        choice.configured_monitor = number;
        index = static_cast<std::int64_t>(number) - 1;
    } else {
        index = c.vlm_monitor;
    }
    if (index < monitor_count) {
        choice.index = static_cast<int>(index);
    } else if (index != 0) {
        choice.missing_index = static_cast<int>(std::min<std::int64_t>(index, INT32_MAX));
    }
    return choice;
}

bool backglass_display_present(const VelmoraConfig& c) { return choose_backglass_display(c).has_value(); }

bool principal_rotated(const VelmoraConfig& c) {
    return !c.cabinet_virtual_pinball && vlm_core::velmora::main_display(c).rotation != DisplayRotation::Landscape;
}

void configure_audio(AudioEngine& engine, std::uint8_t sound_mode, float sound_volume) {
    engine.master_volume = std::clamp(std::isnan(sound_volume) ? 0.0f : sound_volume, 0.0f, 1.0f);
    engine.apply_music_volume();
    engine.music_volume = 0.8f;
    engine.apply_music_volume();
    engine.effects_volume = 1.0f;
    engine.click_interval_ms = 80;
    engine.random_wheel_enabled = sound_mode == 0 || sound_mode == 3;
    engine.wheel_click_enabled = sound_mode == 0 || sound_mode == 2;
    if (sound_mode == 1) engine.set_music_enabled(false);
}

// ---- handlers

void start_pads(App& app) {
    // The pad workers list nothing until SDL's pad subsystem is up.
    if (app.services.make_pad_backend) {
        if (auto pads = vlm::platform::init_pad_devices(); !pads)
            vlm::log::error("vlm_joystick::worker", pads.error().chain());
    }
    if (auto pads = vlm_core::keys::GamepadContext::start()) {
        app.gamepad_nav = std::move(*pads);
    } else {
        app.gamepad_nav.reset();
    }
}

void start_audio_opening(App& app) {
    if (app.audio_opening && !app.audio_opening->started()) app.audio_opening->start();
}

void take_opened_audio(App& app) {
    if (!app.audio_opening) return;
    auto opened = app.audio_opening->take();
    if (!opened) return;
    app.audio_opening.reset();
    if (!*opened) {
        warn(kLogTarget, "Audio init failed", {{"error", opened->error().chain()}});
        return;
    }
    AudioEngine engine(app.base_dir, app.sound_mode != 1, std::move(**opened));
    configure_audio(engine, app.sound_mode, app.sound_volume);
    engine.restart_system_music(app.current_system);
    app.audio = std::move(engine);
    info(kLogTarget, "Audio engine ready");
}

std::uint8_t rotate_main_display(const VelmoraConfig& config, vlm::platform::DisplayControl* displays) {
    const auto rotation = vlm_core::velmora::startup_rotation(config);
    const auto principal = vlm_core::velmora::main_display(config);
    warn(kLogTarget, "SCREEN_ROTATION_CONFIG",
         {{"cabinet_rotation", vlm_core::velmora::display_rotation_name(principal.rotation)},
          {"needs_rotation", rotation.has_value()}});
    if (rotation && !displays) {
        warn(kLogTarget, "No se pudo aplicar rotación de monitor", {{"error", "no display control"}});
    } else if (rotation) {
        auto before = vlm_core::velmora::apply_display_rotation(*displays, rotation->monitor, rotation->rotation);
        if (before) {
            info(kLogTarget, "Rotación de monitor aplicada",
                 {{"rotation", vlm_core::velmora::display_rotation_name(rotation->rotation)},
                  {"original", vlm_core::velmora::display_rotation_name(*before)}});
            return static_cast<std::uint8_t>(*before);
        }
        warn(kLogTarget, "No se pudo aplicar rotación de monitor", {{"error", before.error().chain()}});
    }
    return 4;
}

std::array<int, 2> main_window_size(const VelmoraConfig& c, std::array<std::uint32_t, 2> size, bool fullscreen) {
    std::array<int, 2> out{static_cast<int>(std::clamp<std::uint32_t>(size[0], 1, 16384)),
                           static_cast<int>(std::clamp<std::uint32_t>(size[1], 1, 16384))};
    // Full screen is the display's own size, whatever the configured one: a
    // window made larger is centred on it and cut at its edges where no
    // window manager resizes it. A window fits on the display too (F11 out
    // of full screen on a display smaller than the configured size).
    const int display = choose_monitor(c, std::max(SDL_GetNumVideoDisplays(), 0)).index.value_or(0);
    if (SDL_Rect bounds{}; SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        if (fullscreen) out = {bounds.w, bounds.h};
        else out = {std::min(out[0], bounds.w), std::min(out[1], bounds.h)};
    }
    return out;
}

vlm::Result<MainWindow> open_main_window(const VelmoraConfig& c, std::array<std::uint32_t, 2> size, bool fullscreen,
                                         vlm::platform::DisplayControl* displays) {
    MainWindow opened;
    opened.size = size;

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
    opened.saved_orientation = rotate_main_display(c, displays);

    // Main window.
    vlm_renderer::Renderer::prepare_window_attributes();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    const auto [w, h] = main_window_size(c, size, fullscreen);
    if (fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        x = y = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display));
        if (SDL_Rect bounds{}; SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
            x = bounds.x;
            y = bounds.y;
        }
    } else {
        flags |= SDL_WINDOW_MAXIMIZED;
    }
    SDL_Window* window = SDL_CreateWindow(std::string(startup::kWindowTitle).c_str(), x, y, w, h, flags);
    if (!window) return vlm::fail(fmt::format("create_window failed — no display available: {}", SDL_GetError()));
    opened.window = make_shared_window(window);
    // Character keys ("+", "f", …) are told by the text they type.
    SDL_StartTextInput();
    if (fullscreen) SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);

    // Logical size.
    int lw = 0, lh = 0;
    SDL_GetWindowSize(window, &lw, &lh);
    if (lw > 0 && lh > 0) {
        opened.size = {static_cast<std::uint32_t>(lw), static_cast<std::uint32_t>(lh)};
        debug(kLogTarget, "Ventana detectada", {{"logical", fmt::format("{}x{}", lw, lh)}});
    }
    return opened;
}

void set_main_window_icon(App& app) {
    if (app.window) set_window_icon(raw(app.window));
}

void adopt_main_window(App& app, MainWindow opened) {
    app.window = std::move(opened.window);
    app.window_size = opened.size;
    if (opened.saved_orientation != 4) app.saved_orientation = opened.saved_orientation;
}

void prepare_resume(App& app) {
    choose_startup_wheel(app);
    restore_wheel_position(app);
    start_asset_loader(app);
    // The favourites flag is asked again once the window is there; the
    // databases counted here are then only looked at, not opened.
    refresh_any_favorites_flag(app);
    count_selected_system_games(app);
    app.resume_prepared = true;
}

void resumed(App& app, LoopControl& loop) {
    SDL_Window* window = app.window.get();
    if (!window) {
        loop.failure = "no main window";
        loop.exit = true;
        return;
    }

    start_renderer(app);
    if (!app.resume_prepared) {
        choose_startup_wheel(app);
        restore_wheel_position(app);
    }
    // The context's theme (the seed SWF player goes to it) and its SWF build.
    load_theme_with_fallback(app);
    load_system_settings_ini(app);
    attach_swf(app);
    if (!app.resume_prepared) start_asset_loader(app);
    start_audio(app);
    start_video(app);
    try_play_intro(app);

    // CRT effect; the gamepad library follows the first frame.
    apply_crt_settings(app);

    // Backglass window when another display asks for it.
    if (backglass_display_present(app.config)) open_backglass_window(app);

    // The start-up selection's media, then the engine counts as ready.
    refresh_any_favorites_flag(app);
    after_navigation(app);
    app.engine_ready = true;

    restore_view_settings(app);

    // Built-in pictures and the fixed texts of the no-databases and About
    // screens: now when the first frame shows them, else once it is shown.
    app.builtin_images_pending = true;
    load_pending_builtin_images(app, false);

    if (app.start_script_ran) SDL_RaiseWindow(window);

    finish_resume(app);
    loop.redraw_main = true;
}

}  // namespace vlm_vizodu
