#pragma once
// Keeping RocketLauncherUI's Databases folder in step with the system
// databases: one HyperSpin game list per system and Systems.xml. Nothing
// is ever written outside RocketLauncherUI/Databases: system names pass
// the file-name routine, and an empty rl_path or a RocketLauncher folder
// that does not exist skips the sync with a warning. Files are replaced
// atomically; system databases are only read.
//
// The desktop's own changes hand the sync to a worker of their own
// (`RluiSyncWorker`): a list is streamed from its database to its file,
// so neither the frame nor memory grows with the system's size, and the
// changes made while a list is being written give one more write, not
// one each.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/thread.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// <RocketLauncher folder>/RocketLauncherUI/Databases, the RocketLauncher
// folder being the one holding `rl_path` ("\" separates as "/"; relative
// paths lie in the program's folder). Nothing, with a warning, when
// rl_path is empty or that folder does not exist.
std::optional<std::filesystem::path> rlui_databases_dir(std::string_view rl_path,
                                                        const std::optional<std::filesystem::path>& exe_folder);

// Rewrites one system's game list from its database, row by row. A set
// `stop` ends the write at the next row, the old file kept; false then.
bool export_rlui_database(std::string_view system_name, const std::filesystem::path& db_path,
                          const std::filesystem::path& databases_dir, const std::atomic<bool>* stop = nullptr);

// Rewrites Systems.xml for the systems in list order.
void write_rlui_systems_xml(std::span<const db::SystemListEntry> systems, const std::filesystem::path& databases_dir);

// The thread that writes RocketLauncherUI's files. Requests wait in a
// queue keyed by the file they make: a request for a file already waiting
// replaces it, and one for the file being written waits for that write to
// end, so a burst of changes is written once more, whole.
class RluiSyncWorker {
public:
    RluiSyncWorker() = default;
    RluiSyncWorker(const RluiSyncWorker&) = delete;
    RluiSyncWorker& operator=(const RluiSyncWorker&) = delete;
    // Stops at once (see `stop`).
    ~RluiSyncWorker();

    struct SystemList {
        std::string name;
        std::filesystem::path db_path;
    };
    // Queues the lists of `lists` and, when `system_names` is given,
    // Systems.xml, all under `databases_dir`. The thread starts with the
    // first request; when it cannot start, the request is written here.
    void request(std::vector<SystemList> lists, std::optional<std::vector<std::string>> system_names,
                 const std::filesystem::path& databases_dir);

    // Waits until nothing waits nor is written, up to `timeout`; whether so.
    bool wait_idle(std::chrono::milliseconds timeout) const;
    // Drops what waits, ends a write in progress at its next row (its file
    // stays as it was) and joins the thread.
    void stop();

private:
    struct Pending {
        std::optional<SystemList> list;  // none: Systems.xml
        std::vector<std::string> system_names;
        std::filesystem::path databases_dir;
    };
    void run();
    void write(const Pending& job);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::filesystem::path, Pending> pending_;  // by the file written
    bool writing_ = false, stopping_ = false;
    std::atomic<bool> cancel_{false};
    vlm::Thread thread_;
};

// The selected system's list and Systems.xml, handed to the application's
// sync worker (made on first use); the frame does not wait for them.
void sync_rocketlauncher_ui(DesktopApp& app, const std::optional<std::filesystem::path>& exe_folder);
// Every system's list and Systems.xml, the same way.
void sync_rocketlauncher_ui_all(DesktopApp& app, const std::optional<std::filesystem::path>& exe_folder);

// At exit: waits up to `budget` for the files being written, then stops the
// worker (a list not finished keeps its old file).
void finish_rlui_sync(DesktopApp& app, std::chrono::milliseconds budget);

}  // namespace vlm_desktop::app
