#include "desktop/src/import/import_state.h"

#include <system_error>

#include "common/log.h"

namespace vlm_desktop::db {

SharedImportState make_import_state() { return std::make_shared<ImportState>(); }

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
