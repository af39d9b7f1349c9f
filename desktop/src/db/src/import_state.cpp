/*
 * Creates the shared import state, clears its poisoned mark once the mutex is held, and deletes a
 * partial database when its guard ends uncommitted.
 */
#include "desktop/src/db/import_state.h"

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

ImportGuard::~ImportGuard() {
    if (committed) return;
    std::error_code ec;
    // When the main file is absent or cannot be checked, its side files are left alone too.
    if (!std::filesystem::exists(path_, ec)) return;
    vlm::log::warn("vlm_desktop::db", fmt::format("[import] limpiando archivo parcial: {}", path_.string()));
    std::filesystem::remove(path_, ec);
    // SQLite's side files of the partial database; a failure leaves them.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        std::filesystem::path side = path_;
        side += suffix;
        std::filesystem::remove(side, ec);
    }
}

}  // namespace vlm_desktop::db
