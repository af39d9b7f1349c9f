// The shell's orderly exit.
#include <csignal>
#include <thread>

#include "common/log.h"
#include "common/process.h"
#include "vizodu/src/main/launch/launch.h"
#include "vizodu/src/main/menus/settings_save.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/shell/startup.h"

namespace vlm_vizodu {

using namespace shell_detail;

namespace {

constexpr auto kJoystickJoin = std::chrono::milliseconds(200);
constexpr auto kRocketLauncherEnd = std::chrono::seconds(5);
constexpr auto kCloseScriptLimit = std::chrono::seconds(5);
constexpr auto kCloseScriptPoll = std::chrono::milliseconds(100);
constexpr auto kCloseScriptGrace = std::chrono::milliseconds(200);

// The wheel shows a system's own list (or the Main Menu's systems), so its
// index is a position worth coming back to. Search, favourites and recent
// lists are not.
bool real_system_wheel(const App& app) {
    if (app.global_search_mode || app.prefixed_names || app.saved_wheel_context) return false;
    return app.current_system == kMainMenu || app.is_known_system(app.current_system);
}

// Runs the close script and waits for it at most five seconds.
void run_close_script(App& app) {
    const auto script = startup::choose_close_script(app.config);
    if (!script) return;
    auto process = startup::launch_script(script->script, script->args, app.base_dir);
    if (!process) {
        warn(kLogTarget, "on_close_script no se pudo lanzar", {{"script", script->script}});
        return;
    }
    vlm::log::info(kLogTarget, "on_close_script lanzado", {{"script", script->script}, {"args", script->args}});
    const auto deadline = Clock::now() + kCloseScriptLimit;
    while (!process->try_wait()) {
        if (Clock::now() >= deadline) {
            process->signal(SIGTERM);
            if (!process->wait_for(kCloseScriptGrace)) process->kill();
            warn(kLogTarget, "on_close_script tardó más de 5 s — terminado forzosamente");
            break;
        }
        std::this_thread::sleep_for(kCloseScriptPoll);
    }
    // A script that was ended is reaped in the background, never waited for.
    process->detach();
}

}  // namespace

void run_on_close(App& app, bool power_off) {
    warn("vlm_user", "=== Cerrando Velmora Vizodu ===");
    for (auto& worker : app.joystick_workers) {
        if (worker) worker->stop(kJoystickJoin);
        worker.reset();
    }
    // Nothing a pad pressed stays down once the cabinet has gone.
    if (app.injector) app.injector->release_all();

    // RocketLauncher is asked to end, then made to; one that still will not
    // end is left to itself rather than holding the exit.
    if (auto child = std::exchange(app.rocketlauncher_child, std::nullopt)) {
        vlm::log::info(kLogTarget, "Cerrando RocketLauncher huérfano al salir");
        if (!end_child(*child, kRocketLauncherEnd)) {
            warn(kLogTarget, "RocketLauncher no terminó en 5 s — se deja en ejecución", {{"pid", child->pid()}});
            child->detach();
        }
    }
    app.game_running = false;
    (void)credit_play_minutes(app, Clock::now(), CreditMoment::Exit);

    reset_backglass(app);

    if (app.state_db) {
        (void)app.state_db->set(vlm_core::database::kKeyLastSystem, app.current_system);
        if (app.remember_position && app.wheel && real_system_wheel(app))
            (void)app.state_db->set(std::string(vlm_core::database::kKeyWheelIdxPrefix) + app.current_system,
                                    std::to_string(app.wheel->selected));
        (void)app.state_db->set(vlm_core::database::kKeyWheelView, wheel_view_text(app.wheel_view));
    }
    // The last writes get their last try before the databases close.
    finish_writes(app);
    if (app.state_db) {
        StateDb::close_with_checkpoint(std::move(*app.state_db));
        app.state_db.reset();
    }
    // The kept game database is closed with a truncating checkpoint, so no
    // -wal or -shm stays beside it.
    if (app.current_db) {
        GameDb::checkpoint_truncate(std::move(*app.current_db));
        app.current_db.reset();
    }
    if (app.saved_orientation != 4 && app.services.displays) {
        vlm_core::velmora::restore_display_rotation(*app.services.displays, app.config,
                                                    static_cast<DisplayRotation>(app.saved_orientation));
    }
    app.saved_orientation = 4;

    run_close_script(app);

    // Only an exit the user confirmed powers the computer off.
    const auto& c = app.config;
    if (power_off && (c.cabinet_shutdown_on_exit || c.vlm_exit_action_shutdown)) {
        vlm::log::info(kLogTarget, "Apagando el equipo",
                       {{"cabinet_shutdown", c.cabinet_shutdown_on_exit}, {"hs_shutdown", c.vlm_exit_action_shutdown}});
        if (!app.services.power) app.services.power = std::make_shared<vlm::platform::SystemPowerControl>(app.base_dir);
        if (auto done = app.services.power->power_off(); !done)
            warn(kLogTarget, "No se pudo apagar el equipo", {{"error", done.error().chain()}});
    }
    warn(kLogTarget, "[sesion] FIN LIMPIO — run_on_close completado", {{"frame", app.frame_count}});
}

}  // namespace vlm_vizodu
