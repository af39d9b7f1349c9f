// The process entry of the cabinet front end.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

#include <asio/thread_pool.hpp>
#include <fmt/format.h>

#include "common/fs.h"
#include "common/install_journal.h"
#include "common/log.h"
#include "platform/display.h"
#include "platform/executable.h"
#include "platform/frame_capture.h"
#include "platform/heap.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/processors.h"
#include "platform/single_instance.h"
#include "platform/x_errors.h"
#include "vizodu/core/system.h"
#include "vizodu/core/velmora.h"
#include "vizodu/joystick/sdl_pad_backend.h"
#include "vizodu/renderer/text.h"
#include "vizodu/renderer/asset_loader.h"
#include "vizodu/renderer/renderer.h"
#include "vizodu/src/main/shell/builtin_images.h"
#include "vizodu/src/main/shell/log_sink.h"
#include "vizodu/src/main/shell/panic_hook.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/shell/startup.h"

namespace vlm_vizodu {

namespace {

int fail_with(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// A start-up failure that ends the program once the log exists: logged,
// reported on standard error and shown in the error box.
int fail_start(const std::string& error, const std::string& box_text) {
    // A start that never reaches its first frame still clears what killed
    // processes left in the temporary folder; a running cabinet does it
    // after its first present.
    (void)vlm::remove_stale_process_temp_dirs();
    vlm::log::error(kLogTarget, error);
    fail_with(error);
    vlm::platform::show_error_box(box_text, startup::kLoopFailureCaption);
    return 1;
}

}  // namespace

int user_main() {
    using namespace vlm::platform;
    using vlm::log::debug;
    using vlm::log::info;
    using vlm::log::warn;

    vlm::platform::tune_heap(kStartupHugeHeap);
    auto automation_settings = automation_settings_from_environment();
    if (!automation_settings) return fail_with(automation_settings.error().chain());

    // Executable folder, single instance and operating system: before the log.
    const std::filesystem::path exe_dir = executable_folder();
    LocalInstanceGuard instance{std::string(startup::kInstanceName)};
    std::optional<std::string> instance_error;
    if (auto claim = instance.claim(); !claim) {
        instance_error = claim.error().chain();
    } else if (*claim == InstanceClaim::AnotherRunning) {
        return 0;
    }
    if (!running_os_supported()) {
        auto message = unsupported_os_message(startup::kWindowTitle, user_locale_language());
        show_error_box(message.text, message.caption);
        return 0;
    }

    // Logging, panic hook and the start-up diagnostics.
    logging::setup_logging(exe_dir);
    panic::install_panic_hook();
    startup::log_startup_diagnostics(startup::swf_diag_path());
    if (instance_error)
        warn(kLogTarget, "[instance] no se pudo comprobar la instancia única — se sigue sin ella",
             {{"error", *instance_error}});
    else if (instance.socket_error())
        warn(kLogTarget, "[instance] socket de instancia única no disponible — otra copia no podrá traer esta ventana",
             {{"error", *instance.socket_error()}});

    // An update that was stopped half way is finished or rolled back
    // before anything of the installation is read.
    if (auto earlier = vlm::install::finish_interrupted_update(exe_dir); !earlier.message.empty())
        warn(kLogTarget, earlier.message);

    // Configuration, RocketLauncher, systems, language.
    auto config = vlm_core::velmora::VelmoraConfig::load_or_create(exe_dir);
    debug(kLogTarget, "velmora.json cargado", {{"start_system", config.vlm_start_system}});
    auto rl_path = startup::rocketlauncher_path(vlm_core::velmora::resolve_rl_path(config), exe_dir);
    info(kLogTarget, "rl_path resuelto", {{"path", rl_path.string()}});
    std::vector<vlm_core::system::SystemEntry> systems;
    if (auto found = vlm_core::system::discover_systems(exe_dir)) {
        systems = std::move(*found);
    } else {
        warn(kLogTarget, "discover_systems falló — sin sistemas", {{"error", found.error().chain()}});
    }
    info(kLogTarget, "Systems discovered", {{"count", systems.size()}});
    warn("vlm_user", "Sistemas encontrados", {{"sistemas", systems.size()}});
    auto language = startup::choose_language(config.language, user_locale_language());
    info(kLogTarget, "Idioma detectado",
         {{"lang", startup::language_name(language.language)},
          {"source", language.from_config ? "velmora.json" : "system"}});

    // Start script, never waited for. It is let go of (a thread of its own
    // waits for its end) once the window system is open, below.
    bool start_script_ran = false;
    std::optional<vlm::Process> start_script;
    if (auto script = startup::choose_start_script(config)) {
        start_script_ran = true;
        if (auto process = startup::launch_script(script->script, script->args, exe_dir)) {
            info(kLogTarget, "on_start_script lanzado", {{"script", script->script}, {"args", script->args}});
            start_script = std::move(process);
        } else {
            info(kLogTarget, "on_start_script: spawn completado (sin Child handle)",
                 {{"script", script->script}, {"args", script->args}});
        }
    }

    // Window loop. Opened while this is still the only thread: X's input
    // method reads the locale's compose table a character at a time, and
    // once a process has other threads every such read takes a lock, which
    // made this step a third slower. The start script's waiting thread is
    // such a thread, so it comes after.
    const bool video_up = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (start_script) start_script->detach();
    if (!video_up) {
        auto error = fmt::format("no se pudo crear el bucle de eventos: {}", SDL_GetError());
        return fail_start(error, startup::loop_failure_text(error));
    }
    // SDL's video has put its own X error handler in front of ours.
    vlm::platform::install_x_error_handler();

    // Task runtime: a worker per processor the cabinet may run on (the
    // asset loader has its own threads). Made, with the App, by the thread
    // that builds the App while the window opens: starting a thread per
    // processor is a millisecond and more on a many-core machine, and
    // threads beyond the allowed processors only slowed the window's
    // opening (the GL driver is loaded then) by waiting for a turn.
    std::unique_ptr<asio::thread_pool> runtime;
    std::optional<std::string> runtime_error;

    int code = 0;
    Automation automation;
    automation.settings = *automation_settings;
    if (const char* delay = std::getenv("VLM_FRAME_DELAY_MS")) {
        const std::string_view text(delay);
        unsigned ms = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
        if (ec != std::errc() || end != text.data() + text.size() || ms > 10'000)
            return fail_with(fmt::format("VLM_FRAME_DELAY_MS must be a whole number of milliseconds up to 10000, not \"{}\"", text));
        automation.frame_delay = std::chrono::milliseconds(ms);
    }
    {
        AppServices services;
        services.displays = vlm::platform::make_x11_display_control();
        services.windows = vlm::platform::make_x11_window_list();
        // No frame waits for a database write (a busy or slow disk).
        services.writer = std::make_shared<vlm_core::database::Writer>();
        // Pads: SDL's pad subsystem starts once the first frame is out
        // (`start_pads`); without it the cabinet runs on keyboard alone.
        services.make_pad_backend = [](std::size_t pad) { return vlm_joystick::worker::make_sdl_pad_backend(pad); };

        // The App (state database, pad workers, the seed SWF player) is built
        // on a worker while this thread has the window system open the main
        // window, the longest wait of the start-up; the start-up wheel is
        // read, its art decoded and its name labels rasterised then too,
        // like the built-in pictures.
        const auto window_config = config;
        const auto displays = services.displays;
        const auto surface = main_window_size(config, {config.vlm_width, config.vlm_height}, config.vlm_fullscreen);
        auto build = [&]() -> std::optional<App> {
            try {
                runtime = std::make_unique<asio::thread_pool>(vlm::platform::usable_processors());
            } catch (const std::exception& e) {
                runtime_error = fmt::format("no se pudo crear el runtime de tareas: {}", e.what());
                return std::nullopt;
            }
            prefetch_builtin_images();
            services.runtime = runtime.get();
            auto app = App::create(exe_dir, rl_path, std::move(systems), std::move(config), language.language,
                                   std::move(services));
            prepare_resume(app);
            prerender_startup_labels(app, surface);
            // Labels of a system entered later are made off the frame.
            app.wheel_labels.rasterise_in_background(
                [](const std::string& text, float size, std::uint32_t outline, std::uint32_t top,
                   std::uint32_t bottom) { return vlm_renderer::render_text_gradient(text, size, outline, top, bottom); });
            open_startup_theme_reader(app);
            (void)vlm_renderer::open_gl_loader_libraries();
            return app;
        };
        std::future<std::optional<App>> made;
        try {
            made = std::async(std::launch::async, build);
        } catch (const std::system_error&) {
            made = std::async(std::launch::deferred, build);  // no thread to spare: built after the window
        }
        auto window = open_main_window(window_config, {window_config.vlm_width, window_config.vlm_height},
                                       window_config.vlm_fullscreen, displays.get());
        auto built = made.get();
        if (!built) {
            if (window) window->window.reset();  // closed before the window system is
            SDL_Quit();
            return fail_start(*runtime_error, startup::loop_failure_text(*runtime_error));
        }
        App& app = *built;
        app.start_script_ran = start_script_ran;

        vlm::Status status = {};
        if (window) {
            adopt_main_window(app, std::move(*window));
            status = run_event_loop(app, automation, &instance);
        } else {
            status = vlm::fail(window.error());
        }
        if (!status) {
            if (!automation.first_present) (void)vlm::remove_stale_process_temp_dirs();
            std::string error = status.error().chain();
            vlm::log::error(kLogTarget, "el bucle de eventos terminó con error", {{"error", error}});
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            show_error_box(startup::loop_failure_text(error), startup::kLoopFailureCaption);
            code = 1;
        }
        if (std::getenv("VLM_REPORT_FIRST_FRAME") && automation.first_present) {
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          automation.first_present->time_since_epoch())
                          .count();
            std::fprintf(stderr, "first_present_monotonic_ns=%lld\n", static_cast<long long>(ns));
        }
        if (automation.settings.screenshot && code == 0) {
            auto written = automation.last_frame.empty()
                               ? vlm::Status(vlm::fail("no frame was drawn"))
                               : write_png_rgba(*automation.settings.screenshot, static_cast<int>(automation.width),
                                                static_cast<int>(automation.height), automation.last_frame);
            if (!written) code = fail_with(written.error().chain());
        }
    }  // the App goes here, windows and renderers with it
    SDL_Quit();
    runtime->stop();
    runtime->join();
    return code;
}

}  // namespace vlm_vizodu
