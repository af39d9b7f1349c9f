/*
 * Guards the progress and report data shared during an import, and manages the database files that
 * an import creates. Access to the shared state goes through its mutex, either briefly in the
 * report functions or for longer through ImportLock. On disk, an unfinished database has a hidden
 * name from importing_path until move_into_place renames it. ImportGuard deletes a file that was
 * not committed, and remove_import_leftovers finds abandoned ones by that name.
 */
#include "desktop/src/import/import_state.h"

#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/log.h"
#include "common/path.h"

namespace vlm_desktop::db {

SharedImportState make_import_state() { return std::make_shared<ImportState>(); }

void count_import_games(ImportState& state, std::uint64_t added, std::uint64_t already_there) {
    std::lock_guard lock(state.mutex);
    state.report.added += added;
    state.report.already_there += already_there;
}

void note_system_not_imported(ImportState& state, std::string name) {
    std::lock_guard lock(state.mutex);
    state.report.not_imported.push_back(std::move(name));
}

// Returns a copy made under the lock, so the caller can read it while the import goes on.
ImportReport import_report(ImportState& state) {
    std::lock_guard lock(state.mutex);
    return state.report;
}

// The mutex is taken in the initialiser list, before `poisoned` is read or cleared.
ImportLock::ImportLock(ImportState& state) : state_(state), lock_(state.mutex) {
    if (state_.poisoned) {
        vlm::log::error("vlm_desktop::app", "Import mutex poisoned — recuperando estado");
        state_.poisoned = false;
    }
}

ImportLock::~ImportLock() {
    // Left by an error thrown while held: the next holder takes it over.
    if (std::uncaught_exceptions() > exceptions_) state_.poisoned = true;
}

// Tells whether the main file was there, not whether it could be deleted. Symlinks and directories
// are left alone.
bool remove_database_files(const std::filesystem::path& path) {
    bool had_file = false;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path file = path;
        file += suffix;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) continue;
        if (!*suffix) had_file = true;
        std::filesystem::remove(file, ec);  // a failure leaves the file
    }
    return had_file;
}

namespace {

constexpr std::string_view kImportingSuffix = ".importing";

}  // namespace

// "Databases/a.db" gives "Databases/.a.db.importing". Staying in the same folder lets the later
// rename work without copying.
std::filesystem::path importing_path(const std::filesystem::path& db_path) {
    return db_path.parent_path() / ("." + db_path.filename().string() + std::string(kImportingSuffix));
}

bool move_into_place(const std::filesystem::path& importing, const std::filesystem::path& db_path,
                     std::string& error) {
    std::error_code ec;
    // Needed because rename replaces an existing file on POSIX systems. Only the main file is
    // moved, so nothing may still be waiting in its "-wal".
    if (std::filesystem::exists(std::filesystem::symlink_status(db_path, ec))) {
        error = "File exists";
        return false;
    }
    std::filesystem::rename(importing, db_path, ec);
    if (ec) error = ec.message();
    return !ec;
}

bool sync_to_disk(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    // Read before close, which may change errno.
    if (!synced) error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return synced;
}

// Must not run during an import, whose working file matches the same pattern. A missing folder
// sets `ec` and gives 0.
int remove_import_leftovers(const std::filesystem::path& data_folder) {
    std::error_code ec;
    int removed = 0;
    for (std::filesystem::directory_iterator it(vlm::data_folder_child(data_folder, "Databases"), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with('.') || !name.ends_with(kImportingSuffix)) continue;
        if (remove_database_files(it->path())) {
            ++removed;
            vlm::log::warn("vlm_desktop::db", fmt::format("[import] restos de una importación interrumpida eliminados: {}",
                                                          it->path().string()));
        }
    }
    return removed;
}

ImportGuard::~ImportGuard() {
    if (committed) return;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return;
    vlm::log::warn("vlm_desktop::db", fmt::format("[import] limpiando archivo parcial: {}", path_.string()));
    remove_database_files(path_);
}

}  // namespace vlm_desktop::db
