// The shell's orderly exit.
#include "common/log.h"
#include "common/process.h"
#include "vizodu/src/main/src/shell_internal.h"
#include "vizodu/src/main/startup.h"

namespace vlm_vizodu {

using namespace shell_detail;

// Winds the App down in a fixed order: pad input and the launched child first, then the display
// and the databases, then the close script and the power-off. The last two thus start after both
// databases are closed. Most members are emptied once dealt with, so a second call would skip
// those steps but start the script again.
void run_on_close(App& app, bool power_off) {
    for (auto& worker : app.joystick_workers) {
        // The workers go before release_all, since one still running could press a key after the
        // release.
        if (worker) worker->stop(std::chrono::milliseconds(200));
        worker.reset();
    }
    // Nothing a pad pressed stays down once the cabinet has gone.
    if (app.injector) app.injector->release_all();
    if (app.rocketlauncher_child && app.rocketlauncher_child->running()) {
        app.rocketlauncher_child->kill();
        app.rocketlauncher_child->wait();
    }
    app.rocketlauncher_child.reset();
    reset_backglass(app);
    // 4 marks that no rotation is waiting to be restored, and it is set again afterwards.
    if (app.saved_orientation != 4 && app.services.displays) {
        vlm_core::velmora::restore_display_rotation(*app.services.displays, app.config,
                                                    static_cast<DisplayRotation>(app.saved_orientation));
        app.saved_orientation = 4;
    }
    // The kept game database is closed with a truncating checkpoint, so no
    // -wal or -shm stays beside it.
    if (app.current_db) {
        GameDb::checkpoint_truncate(std::move(*app.current_db));
        app.current_db.reset();
    }
    // The last system is written first because the close moves the database out of the optional.
    if (app.state_db) {
        (void)app.state_db->set(vlm_core::database::kKeyLastSystem, app.current_system);
        StateDb::close_with_checkpoint(std::move(*app.state_db));
        app.state_db.reset();
    }
    const auto& c = app.config;
    // The shared script runs just when the cabinet's is disabled or empty, not when the cabinet's
    // fails to start.
    if (c.cabinet_on_close_script_enabled && !c.cabinet_on_close_script.empty()) {
        if (auto p = startup::launch_script(c.cabinet_on_close_script, c.cabinet_on_close_script_args, app.base_dir)) p->detach();
    } else if (c.on_close_script_enabled && !c.on_close_script.empty()) {
        if (auto p = startup::launch_script(c.on_close_script, c.on_close_script_args, app.base_dir)) p->detach();
    }
    if (power_off && (c.cabinet_shutdown_on_exit || c.vlm_exit_action_shutdown)) {
        warn(kLogTarget, "Apagando el equipo (salida confirmada)");
        if (app.services.power_off) {
            app.services.power_off();
        } else {
            vlm::ProcessOptions options;
            options.argv = {"systemctl", "poweroff"};
            if (auto p = vlm::Process::spawn(options)) p->detach();
            else warn(kLogTarget, "No se pudo apagar el equipo", {{"error", p.error().chain()}});
        }
    }
}

}  // namespace vlm_vizodu
