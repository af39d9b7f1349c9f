#pragma once
// Import jobs: the start sequence of an import window's Import button,
// the job frame that runs one importer on its own thread and stores its
// end in the shared import record, and the steps the main window takes
// each frame with that record (progress line, consuming a result,
// closing an error, cancelling).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/import_state.h"
#include "desktop/src/import/mame_import.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm::platform {
class DiskSpace;
}

namespace vlm_desktop::app {

// The free space an import needs on the program's drive.
inline constexpr std::uint64_t kImportMinFreeMb = 200;

enum class ListImportSource { PinballX, HyperSpin, LaunchBox, AttractMode };

// An importer of a list of files: (paths, category, state, data folder).
using ListImporter = std::function<db::ImportResult(const std::vector<std::string>&, const std::string&,
                                                    const db::SharedImportState&, const std::filesystem::path&)>;
ListImporter list_importer(ListImportSource source);

// The value a finished job stores: `Done` with the paths joined by line
// feeds, or `Failed` with the error's outermost message; a job stopped
// by the cancel flag fails with `cancelled_text`.
db::ImportStatus import_job_result(const db::ImportResult& result, bool cancel_requested,
                                   const std::string& cancelled_text);

// Stores the end of a job that makes one database: `Done` with its path
// or `Failed` as above.
void store_job_end(db::ImportState& state, const vlm::Result<std::string>& result, const std::string& cancelled_text);

// The job frame of the list sources: runs the importer on this thread
// and stores its end.
void run_import_job(const ListImporter& importer, const std::vector<std::string>& paths, const std::string& category,
                    const db::SharedImportState& state, const std::filesystem::path& data_folder,
                    const std::string& cancelled_text);

// Starts `body` on a detached thread; false when the thread cannot be
// created (the reason in `error`).
using ThreadSpawner = std::function<bool(std::function<void()> body, std::string& error)>;
bool spawn_detached_thread(std::function<void()> body, std::string& error);

struct ImportStartContext {
    const vlm::platform::DiskSpace* disks = nullptr;  // none: the system's
    ThreadSpawner spawn;                              // none: spawn_detached_thread
};

// The start sequence around any import body: refused with a status
// message while an import is `Running`, then the free-space check (a
// notice in the status line, no job, the record untouched), `Running`
// with "Iniciando importación...", the cancel flag cleared, and the
// thread. A thread that cannot be created leaves `Failed` with a clear
// text, never `Running`. True when the job started.
bool start_import_job(DesktopApp& app, std::function<void(const db::SharedImportState&)> body,
                      const ImportStartContext& context = {});

// The Import buttons of the four list sources.
bool start_list_import(DesktopApp& app, ListImportSource source, const std::vector<std::string>& paths,
                       const std::string& category, const ImportStartContext& context = {});
inline bool start_import_pinballx(DesktopApp& app, const std::vector<std::string>& paths, const std::string& category) {
    return start_list_import(app, ListImportSource::PinballX, paths, category);
}
inline bool start_import_hyperspin(DesktopApp& app, const std::vector<std::string>& paths, const std::string& category) {
    return start_list_import(app, ListImportSource::HyperSpin, paths, category);
}
inline bool start_import_launchbox(DesktopApp& app, const std::vector<std::string>& paths, const std::string& category) {
    return start_list_import(app, ListImportSource::LaunchBox, paths, category);
}
inline bool start_import_attract_mode(DesktopApp& app, const std::vector<std::string>& paths,
                                      const std::string& category) {
    return start_list_import(app, ListImportSource::AttractMode, paths, category);
}
// The start of an import that makes one database: `import` runs on the
// job's thread with the record and the data folder; its path or error
// becomes `Done` or `Failed`.
using SingleDbImport =
    std::function<vlm::Result<std::string>(const db::SharedImportState&, const std::filesystem::path&)>;
bool start_single_db_import(DesktopApp& app, SingleDbImport import, const ImportStartContext& context = {});

// The EmulationStation import window's start.
bool start_import_emulationstation(DesktopApp& app, const std::string& gamelist_path, const std::string& system_name,
                                   const std::string& category, const ImportStartContext& context = {});

// The MAME import window's start: `mame_path` is the configured MAME, or
// the one `db::find_mame` finds.
bool start_import_mame(DesktopApp& app, const std::string& mame_path, const db::MameImportOptions& options,
                       const ImportStartContext& context = {});

// True while the scrape that follows an import runs: its window shows in
// place of the import's.
bool import_scrape_phase_on(const DesktopApp& app);

// The line the import dialog shows for a progress message.
std::string import_progress_line(std::string_view message, const ui::UiTexts& texts);

// The text the import dialog shows for an importer's error: the
// catalogue's text in the user's language when the error is one the
// catalogue words (with the paths and reasons it names), else the error
// as it is (a database's or the system's own message).
std::string import_error_line(std::string_view error, const ui::UiTexts& texts);

// What the main window says after an import: the games added and those
// already there (a success), and the systems left out, when there are
// any (a warning in the status line).
std::string import_done_line(const db::ImportReport& report, const ui::UiTexts& texts);
std::optional<std::string> import_left_out_line(const db::ImportReport& report, const ui::UiTexts& texts);

// The database paths of a `Done` text: split at line feeds, trimmed,
// empty pieces dropped.
std::vector<std::filesystem::path> done_paths(std::string_view text);

// What the main window's frame uses around a finished import.
struct ImportFrameServices {
    // Rebuilds the system list and the game counts from the `Databases`
    // folder; none: the application's own rescan.
    std::function<void(DesktopApp&)> rescan;
    // Makes a database current; none: the application's `open_system`.
    std::function<void(DesktopApp&, const std::filesystem::path&)> load_database;
    // Writes the RocketLauncherUI databases again; none: nothing.
    std::function<void(DesktopApp&)> sync_rocketlauncher_ui;
    // Starts the metadata-only scrape of the imported databases; none:
    // no scrape.
    std::function<void(DesktopApp&, std::vector<std::filesystem::path>)> start_scrape;
    // True while the import-and-scrape batch runs.
    bool scrape_running = false;
};

enum class ImportFrameEvent { None, Done, Failed };

// One frame's look at the record: `is_importing_cached`; a `Done` is
// consumed (rescan, selection of the first path's system, `Idle`, load,
// RocketLauncherUI, scrape); a new `Failed` rescans the list once
// without selecting, so databases finished before it show, and stays
// for the error dialog.
ImportFrameEvent import_frame_step(DesktopApp& app, const ImportFrameServices& services = {});

// The error dialog's Close: `Failed` becomes `Idle`.
void close_import_error(DesktopApp& app);
// The status window's Cancel: the running job stops at its next step.
void request_import_cancel(DesktopApp& app);

// The application's own rescan: system list in the saved order, counts.
void rescan_systems(DesktopApp& app);

}  // namespace vlm_desktop::app
