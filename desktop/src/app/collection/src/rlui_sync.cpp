/*
 * Keeps RocketLauncherUI's Databases folder in step with the systems here: one XML game list per
 * system, plus Systems.xml with the system names. The sync functions resolve the folder, gather
 * names and database paths, and queue them on a worker thread that holds at most one waiting job
 * per target file. mutex_ guards the queue and the stopping_ and writing_ flags, while changed_
 * announces both new work and the end of a job. At exit the worker is first given time to finish
 * and then stopped.
 */
#include "desktop/src/app/collection/rlui_sync.h"

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/system_file_name.h"

namespace vlm_desktop::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRluiSyncTarget = "vlm_desktop::app";

void warn(std::string message) { vlm::log::warn(kRluiSyncTarget, message); }

}  // namespace

// Checks that the program's root folder exists, but not the Databases folder below it: the two
// writers create that themselves. An empty result means the sync is skipped, with the reason
// already logged.
std::optional<fs::path> rlui_databases_dir(std::string_view rl_path, const std::optional<fs::path>& exe_folder) {
    if (rl_path.empty()) {
        warn("[rlui-sync] rl_path vacío: sincronización de RocketLauncherUI omitida");
        return std::nullopt;
    }
    std::string path(rl_path);
    // With forward slashes the path also splits into folders on systems where a backslash is an
    // ordinary character of a file name.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    const fs::path program = config::exe_dir(path, exe_folder);
    const fs::path root = program.parent_path();
    std::error_code ec;
    if (root.empty()) {
        warn("[rlui-sync] No se pudo determinar raíz de RL");
        return std::nullopt;
    }
    // The error_code form does not throw; a root that cannot be examined counts as missing.
    if (!fs::is_directory(root, ec)) {
        warn(fmt::format("[rlui-sync] No existe la carpeta de RocketLauncher: {}", root.string()));
        return std::nullopt;
    }
    return root / "RocketLauncherUI" / "Databases";
}

// Returns true only once the finished file is committed. stop may be null; otherwise it is polled
// at each row, so another thread can end a long export between two games.
bool export_rlui_database(std::string_view system_name, const fs::path& db_path, const fs::path& databases_dir,
                          const std::atomic<bool>* stop) {
    // request() builds its queue key from the same stem, so the key and the file written here
    // agree.
    const auto stem = db::system_file_stem(system_name);
    if (!stem) {
        warn(fmt::format("[rlui-sync] Nombre de sistema no válido como archivo: {}", system_name));
        return false;
    }
    const fs::path folder = databases_dir / *stem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        warn(fmt::format("[rlui-sync] No se pudo crear {}: {}", folder.string(), ec.message()));
        return false;
    }
    // Read only: a missing database is never created here.
    auto conn = db::open_system_db_read_only(db_path.string());
    if (!conn) {
        warn(fmt::format("[rlui-sync] No se pudo abrir BD '{}': {}", db_path.string(), conn.error().chain()));
        return false;
    }
    const fs::path file = folder / (*stem + ".xml");
    auto writer = vlm::AtomicFileWriter::open(file);
    if (!writer) {
        warn(fmt::format("[rlui-sync] No se pudo escribir {}: {}", file.string(), writer.error().to_string()));
        return false;
    }
    // One game's element at a time through a small piece of text; the
    // writer buffers and writes it on.
    std::string piece(kHyperspinXmlHead);
    std::size_t games = 0;
    // Starts as success and then keeps the result of the latest write. A failed write makes the
    // row callback return false, and the failure is still here for the check before the commit.
    vlm::WriteStatus status = {};
    bool stopped = false;
    (void)db::for_each_export_row(*conn, [&](const db::ExportGameRow& row) {
        // Relaxed order is enough: the flag carries no other data with it, and seeing it one row
        // late does no harm.
        if (stop && stop->load(std::memory_order_relaxed)) {
            stopped = true;
            return false;
        }
        append_hyperspin_game(piece, row);
        ++games;
        // Text goes to the writer from 16,384 bytes on: a piece of 16,383 bytes waits for the next
        // game. Memory use thus depends on the size of a game's element, not on the length of the
        // list.
        if (piece.size() >= 16 * 1024) {
            status = writer->write(piece);
            piece.clear();
        }
        return status.has_value();
    });
    conn->close();
    if (stopped) {
        writer->abandon();
        vlm::log::debug(kRluiSyncTarget, fmt::format("[rlui-sync] escritura de {} interrumpida", file.string()));
        return false;
    }
    // The tail joins whatever is left below the 16 KiB mark. A system without games still gets a
    // file, made of head and tail.
    piece += kHyperspinXmlTail;
    if (status) status = writer->write(piece);
    if (status) status = writer->commit();
    if (!status) {
        warn(fmt::format("[rlui-sync] No se pudo escribir {}: {}", file.string(), status.error().to_string()));
        return false;
    }
    vlm::log::debug(kRluiSyncTarget, fmt::format("[rlui-sync] {} juegos → {}", games, file.string()));
    return true;
}

void write_rlui_systems_xml(std::span<const db::SystemListEntry> systems, const fs::path& databases_dir) {
    std::error_code ec;
    fs::create_directories(databases_dir, ec);
    if (ec) {
        warn(fmt::format("[rlui-sync] No se pudo crear Databases/: {}", ec.message()));
        return;
    }
    std::vector<std::string> names;
    names.reserve(systems.size());
    for (const auto& s : systems) names.push_back(s.name);
    if (auto written = vlm::write_file_atomic(databases_dir / "Systems.xml", rlui_systems_xml(names)); !written) {
        warn(fmt::format("[rlui-sync] No se pudo escribir Systems.xml: {}", written.error().to_string()));
        return;
    }
    vlm::log::debug(kRluiSyncTarget, fmt::format("[rlui-sync] Systems.xml actualizado ({} sistemas)", systems.size()));
}

RluiSyncWorker::~RluiSyncWorker() { stop(); }

// Jobs are built before the lock is taken, so the worker is held up just for the queueing. After
// stop() a request is dropped without a word.
void RluiSyncWorker::request(std::vector<SystemList> lists, std::optional<std::vector<std::string>> system_names,
                             const fs::path& databases_dir) {
    std::vector<Pending> jobs;
    for (auto& list : lists) jobs.push_back({std::move(list), {}, databases_dir});
    if (system_names) jobs.push_back({std::nullopt, std::move(*system_names), databases_dir});
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            for (auto& job : jobs) {
                // A name that gives no file keeps its own key; it is refused,
                // with its warning, where it is written.
                fs::path key = job.databases_dir / "Systems.xml";
                if (job.list) {
                    const auto stem = db::system_file_stem(job.list->name);
                    key = stem ? job.databases_dir / *stem / (*stem + ".xml")
                               : job.databases_dir / ("?" + job.list->name);
                }
                // A waiting job for the same file is replaced: two syncs of one system before the
                // worker gets to it lead to one write, with the later data.
                pending_.insert_or_assign(std::move(key), std::move(job));
            }
            // The thread starts with the first request. It is spawned under the lock, so run()
            // cannot look at the queue until this function lets go of it.
            if (!thread_.joinable()) {
                auto started = vlm::Thread::spawn("rlui-sync", [this] { run(); });
                if (started) thread_ = std::move(*started);
            }
            if (thread_.joinable()) {
                changed_.notify_all();
                return;
            }
            // The jobs were moved into pending_, so they are taken back from there. Left in the
            // queue with no thread to empty it, they would keep wait_idle() waiting for its whole
            // timeout.
            jobs.clear();
            for (auto& [key, job] : pending_) jobs.push_back(std::move(job));
            pending_.clear();
            warn("[rlui-sync] No se pudo iniciar el hilo: se escribe ahora");
        } else {
            return;
        }
    }
    for (const auto& job : jobs) write(job);
}

// A job holds either a game list or the system names. cancel_ reaches the list export alone; a
// Systems.xml write runs to its end.
void RluiSyncWorker::write(const Pending& job) {
    if (job.list) {
        (void)export_rlui_database(job.list->name, job.list->db_path, job.databases_dir, &cancel_);
        return;
    }
    std::vector<db::SystemListEntry> systems;
    for (const auto& name : job.system_names) systems.push_back({name, {}, std::nullopt});
    write_rlui_systems_xml(systems, job.databases_dir);
}

void RluiSyncWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (stopping_) break;
        // Lists before Systems.xml: the systems file names what is written.
        auto next = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.list) {
                next = it;
                break;
            }
        // The job leaves the queue before it is written, so a request for the same file made
        // meanwhile queues a fresh job.
        Pending job = std::move(next->second);
        pending_.erase(next);
        // Set before the lock is released: otherwise wait_idle() could see an empty queue and
        // report idle while the file is still being written.
        writing_ = true;
        lock.unlock();
        write(job);
        lock.lock();
        writing_ = false;
        changed_.notify_all();
    }
    writing_ = false;
    changed_.notify_all();
}

bool RluiSyncWorker::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !writing_ && pending_.empty(); });
}

// Drops the waiting jobs and interrupts a running export. The lock is released before the join
// because run() needs it to finish. The joinable() test lets the destructor call this again after
// finish_rlui_sync().
void RluiSyncWorker::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
        cancel_.store(true);
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

namespace {

RluiSyncWorker& sync_worker(DesktopApp& app) {
    if (!app.rlui_sync) app.rlui_sync = std::make_shared<RluiSyncWorker>();
    return *app.rlui_sync;
}

std::vector<std::string> system_names(const DesktopApp& app) {
    std::vector<std::string> names;
    names.reserve(app.systems.size());
    for (const auto& s : app.systems) names.push_back(s.name);
    return names;
}

}  // namespace

void sync_rocketlauncher_ui(DesktopApp& app, const std::optional<fs::path>& exe_folder) {
    if (!app.selected_system || *app.selected_system >= app.systems.size() || app.current_db_path.empty()) return;
    const auto dir = rlui_databases_dir(app.config.rl_path, exe_folder);
    if (!dir) return;
    sync_worker(app).request({{app.systems[*app.selected_system].name, app.current_db_path}}, system_names(app), *dir);
}

// Systems without a database get no list of their own, yet their names still go into Systems.xml.
void sync_rocketlauncher_ui_all(DesktopApp& app, const std::optional<fs::path>& exe_folder) {
    const auto dir = rlui_databases_dir(app.config.rl_path, exe_folder);
    if (!dir) return;
    std::vector<RluiSyncWorker::SystemList> lists;
    for (const auto& s : app.systems)
        if (!s.db_path.empty()) lists.push_back({s.name, s.db_path});
    sync_worker(app).request(std::move(lists), system_names(app), *dir);
}

// The wait has to come before stop(), which empties the queue: the other way round, lists still
// waiting would never be written.
void finish_rlui_sync(DesktopApp& app, std::chrono::milliseconds budget) {
    if (!app.rlui_sync) return;
    if (!app.rlui_sync->wait_idle(budget))
        warn("[rlui-sync] Salida: la lista de RocketLauncherUI en curso queda como estaba");
    app.rlui_sync->stop();
}

}  // namespace vlm_desktop::app
