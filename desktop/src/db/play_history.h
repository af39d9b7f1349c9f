#pragma once
// Play counters, played minutes and the per-system play history.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

// Records one start of a game: a history row (the newest 200 are kept),
// one more on `times_played` and the time in `date_last_played`, all in
// one transaction.
vlm::Status record_play_in_system_db(SystemDb& db, std::int64_t game_id, const std::string& game_name);

// Adds played minutes to a game. A failure is logged as well as returned,
// since the callers have nobody to show it to.
vlm::Status add_play_minutes(SystemDb& db, std::int64_t game_id, std::uint32_t minutes);

struct PlayHistoryEntry {
    std::int64_t game_id = 0;
    std::string game_name;
    std::string played_at;  // empty when not recorded
    std::string db_path;
    bool operator==(const PlayHistoryEntry&) const = default;
};

// The newest `limit` starts, newest first; unreadable rows are skipped.
std::vector<PlayHistoryEntry> read_play_history(SystemDb& db, const std::string& db_path, int limit = 10);

struct TopPlayed {
    std::string name;
    std::uint32_t minutes = 0;
    bool operator==(const TopPlayed&) const = default;
};

// At most 20 games with played minutes, most first.
std::vector<TopPlayed> read_top_played(SystemDb& db);

// Rows of `games`; 0 on any failure.
std::int64_t count_games(SystemDb& db);

}  // namespace vlm_desktop::db
