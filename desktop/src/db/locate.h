#pragma once
// Turning a system's listed database path into an open database. A system
// may still be listed with the Access file it was built from; its
// converted SQLite file in `Databases` is used in its place.
#include <filesystem>
#include <optional>
#include <string>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

// A database in a folder that takes no writes is opened for reading only
// (`SystemDb::accepts_writes` says so), so that its games are still shown.
// `exe_folder` is the folder of the running executable (nothing when it
// cannot be found).
vlm::Result<SystemDb> resolve_system_db_path(const std::string& path,
                                             const std::optional<std::filesystem::path>& exe_folder);

// The message for an Access path whose converted file is missing.
extern const char* const kMdbNotConvertedMessage;

}  // namespace vlm_desktop::db
