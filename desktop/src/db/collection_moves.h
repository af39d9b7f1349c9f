#pragma once
// Moving games between system databases and merging whole systems into a
// new one. Both copy through `copy_games_to_database`, so lookup values are
// re-linked by name in the destination and a source is never written.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

// ---- Moving games.

struct MoveFailure {
    enum class Stage { Copy, Delete };
    Stage stage;
    vlm::Error error;
};

// Copies the games with their RocketLauncher names, play minutes and
// extras into `dest`, then deletes from `source` exactly the ids that were
// copied, and only when every id the source holds was copied. A failed
// copy leaves `dest` as it was; a failed delete leaves the games in both
// databases. Returns the number of games moved.
std::expected<std::uint64_t, MoveFailure> move_games(SystemDb& dest, SystemDb& source,
                                                     const std::vector<std::int64_t>& ids);

// ---- Merging systems.

struct MergeSource {
    std::string name;     // the system's name, for the log and the report
    std::string db_path;  // its database file
};

struct MergeReport {
    std::vector<std::pair<std::string, std::uint64_t>> merged;  // name, games copied
    std::vector<std::pair<std::string, std::string>> failed;    // name, reason
};

// Copies every game of each source into `target`, one source at a time and
// each in a transaction of its own. Sources are opened read-only. A source
// that cannot be opened (a missing file is never created) or copied is
// logged and reported, and
// the next one follows; what earlier sources copied stays.
MergeReport merge_sources_into(SystemDb& target, const std::vector<MergeSource>& sources);

}  // namespace vlm_desktop::db
