// The orderly exit of the desktop manager.
#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include "common/log.h"
#include "common/path.h"
#include "desktop/src/app/collection/rlui_sync.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/config/hook_scripts.h"
#include "desktop/src/config/monitors.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/play_history.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExitTarget = "vlm_desktop";
constexpr std::string_view kJoystickTarget = "vlm_desktop::joystick";

// An existing database file opened for writing; nothing is created.
std::optional<db::Connection> open_existing(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto conn = db::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
    if (!conn) return std::nullopt;
    return std::move(*conn);
}

void end_process(std::optional<ChildProcess>& slot) {
    auto process = std::move(slot);
    slot.reset();
    if (!process) return;
    process->kill();
    (void)process->wait();
}

}  // namespace

std::optional<std::uint32_t> credited_minutes(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (seconds < 1) return std::nullopt;
    return static_cast<std::uint32_t>(std::max<std::int64_t>(seconds / 60, 1));
}

void sweep_databases(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        const auto dot = name.rfind('.');
        if (name == ".." || dot == std::string::npos) continue;
        const std::string ext = name.substr(dot + 1);
        if (ext != "sqlite" && ext != "db") continue;
        // The checkpoint empties the write-ahead log when nobody else holds
        // it; the log files themselves stay, since another program (the
        // cabinet) may have the database open and still need them.
        if (auto conn = open_existing(path)) {
            (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE);");
            conn->close();
        }
    }
}

std::optional<db::SystemDb> open_existing_system_db(const fs::path& path) {
    auto conn = open_existing(path);
    if (!conn) return std::nullopt;
    return db::SystemDb(std::move(*conn));
}

void stop_pad_workers(DesktopApp& app, std::chrono::milliseconds bound) {
    std::vector<vlm::Thread> threads;
    for (auto& slot : app.joystick_workers) {
        if (!slot) continue;
        auto worker = std::move(*slot);
        slot.reset();
        worker.control.close();
        threads.push_back(std::move(worker.thread));
    }
    const auto deadline = Clock::now() + bound;
    for (auto& thread : threads) {
        if (!thread.joinable()) continue;
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (thread.join_for(left))
            vlm::log::info(kJoystickTarget, "[joystick] hilo terminó correctamente");
        else
            vlm::log::warn(kJoystickTarget, "[joystick] timeout esperando al hilo — se abandona (detach)");
    }
    for (auto& tx : app.pad_binding_tx) tx.reset();
    for (auto& rx : app.pad_status_rx) rx.reset();
}

void DesktopApp::on_exit(const FrameClock& clock) {
    if (std::exchange(exit_done, true)) return;
    DesktopApp& app = *this;
    // 1. Pad workers, a list export still being made (nothing of it is
    // saved), and the Download Center's downloads and reads.
    stop_pad_workers(app);
    stop_list_export(app, std::chrono::milliseconds(2000));
    // A write to many games ends after its batch, what it wrote kept.
    stop_games_write(app);
    // RocketLauncherUI's lists still being written get a moment to finish;
    // one that does not keeps its old file.
    finish_rlui_sync(app, std::chrono::milliseconds(500));
    if (!ui::stop_emulator_jobs(emulators_window, std::chrono::seconds(3)))
        vlm::log::warn(kExitTarget, fmt::format("[exit] {} tareas de descarga siguen en curso — no se esperan más",
                                                ui::emulator_jobs_running()));

    // 4. Display orientations recorded at start-up.
    if (services.displays) config::restore_monitor_orientations(*services.displays, monitor_orientations);

    // 5. Close script, not waited for.
    std::optional<fs::path> folder;
    if (!program_dir.empty()) folder = program_dir;
    config::run_close_script(config, folder);

    // 6. A changed note.
    if (notes_dirty && db && db->is_open() && selected_game && detail && detail->id == *selected_game)
        (void)db::update_memo_text(*db, *selected_game, notes_buffer);
    notes_dirty = false;

    // 7. Play minutes of a game still running.
    auto started = std::exchange(launch_started_at, std::nullopt);
    auto game = std::exchange(launched_game_id, std::nullopt);
    auto path = std::exchange(launched_db_path, std::nullopt);
    if (started && game && path) {
        const auto elapsed = clock.now() - *started;
        if (auto minutes = credited_minutes(elapsed)) {
            vlm::log::info(kExitTarget, fmt::format("[session-exit] game_id={} secs={} mins_acreditados={}", *game,
                                                std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(),
                                                *minutes));
            if (auto system = open_existing_system_db(*path)) (void)db::add_play_minutes(*system, *game, *minutes);
        }
    }

    // 8. View state and a changed configuration.
    if (services.save_view_state) services.save_view_state(app);
    if (config_dirty && services.save_config_if_dirty) services.save_config_if_dirty(app);
    // The state writes queued until now reach vlm_state.db.
    if (!flush_state_writes(std::chrono::milliseconds(800)))
        vlm::log::warn(kExitTarget, "[exit] vlm_state.db: escrituras pendientes no terminadas");
    close_state_connections();

    // 10. Child processes.
    end_process(launched_process);
    end_process(watched_process);

    // 11. The current database, checkpointed as it closes.
    if (db) db->close();
    db.reset();

    // 12. Every database beside the program.
    if (!program_dir.empty()) sweep_databases(vlm::data_folder_child(program_dir, "Databases"));

    // 13. A confirmed shut-down, last, once everything is saved.
    if (std::exchange(power_off_at_exit, false) && services.power) {
        vlm::log::warn(kExitTarget, "[exit] apagando el equipo (salida confirmada)");
        if (auto started = services.power->power_off(); !started)
            vlm::log::warn(kExitTarget, fmt::format("[exit] no se pudo apagar el equipo: {}", started.error().chain()));
    }
}

}  // namespace vlm_desktop::app
