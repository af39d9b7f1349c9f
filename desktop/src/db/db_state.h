#pragma once
// Counts of a system database and its per-system settings (`app_state`).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

struct DbStats {
    std::optional<std::string> min_year;
    std::optional<std::string> max_year;
    std::int64_t game_count = 0;
    std::int64_t publisher_count = 0;
    std::int64_t genre_count = 0;
    bool operator==(const DbStats&) const = default;
};

// Never fails: counts that cannot be read are 0, years absent.
DbStats get_db_stats(SystemDb& db);

// Absent when the key has no row or on any failure.
std::optional<std::string> get_app_state(SystemDb& db, std::string_view key);
// A value the key already holds is not written again: no write lock is
// taken, and the file's data (and its data version, which tells other
// handles to read it again) stays as it was.
vlm::Status set_app_state(SystemDb& db, std::string_view key, std::string_view value);

}  // namespace vlm_desktop::db
