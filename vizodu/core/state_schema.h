#pragma once
// The file format of the shared state database vlm_state.db, in one place
// for both programs: connection settings, tables and indexes, the column
// additions that bring an older file up to date and the move of the old
// "last_system" key. Each program opens its own connections and runs these
// steps on them.
#include <string_view>

#include "common/error.h"

struct sqlite3;

namespace vlm_core::database {

inline constexpr int kStateBusyTimeoutMs = 5000;

// The five pragmas, then app_state, favorites, play_history and the three
// play_history indexes, every CREATE with IF NOT EXISTS. The first failing
// statement ends the batch and is returned.
vlm::Status create_state_schema(sqlite3* db);

// The column additions of older files (favorites.game_id, favorites.db_path,
// favorites.added_at, play_history.rom_name), then the key move. Each step
// is tried on its own and its failure dropped: on a current file every
// addition fails with a duplicate-column error. `added_at` is added empty
// and stamped with the time of the migration in one transaction, so a
// table that already holds rows gains it too.
void migrate_state_schema(sqlite3* db);

}  // namespace vlm_core::database
