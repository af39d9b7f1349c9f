#include "desktop/src/import/import_state.h"

#include <system_error>

#include "common/log.h"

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

ImportReport import_report(ImportState& state) {
    std::lock_guard lock(state.mutex);
    return state.report;
}

ImportLock::ImportLock(ImportState& state) : state_(state), lock_(state.mutex) {
    if (state_.poisoned) {
        vlm::log::error("vlm_desktop::app", "Import mutex poisoned — recuperando estado");
        state_.poisoned = false;
    }
}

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

ImportGuard::~ImportGuard() {
    if (committed) return;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path_, ec))) return;
    vlm::log::warn("vlm_desktop::db", fmt::format("[import] limpiando archivo parcial: {}", path_.string()));
    remove_database_files(path_);
}

}  // namespace vlm_desktop::db
