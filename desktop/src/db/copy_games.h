#pragma once
// Copying games from one system database into another. The two files
// number their lookup rows independently, so games travel with the names
// of their lookup values and are re-linked to the destination's rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

// One game as read from the source: its own columns and the names of its
// thirteen lookup values (genre, year, publisher, developer, programmer,
// artist, musician, language, rarity, difficulty, cracker, licence,
// parent genre).
struct GameCopyRow {
    std::string name;
    std::optional<std::string> filename, file_to_run, sid_filename, version;
    std::optional<std::string> lookups[13];
    std::optional<std::int64_t> players_from, players_to, players_sim, control, is_adult, is_fav, is_classic,
        rating, review_rating;
    std::optional<std::string> high_score;
    std::optional<std::int64_t> times_played;
    std::optional<std::string> date_last_played, clone_of, comment, memo_text, weblink_url, weblink_name, prequel,
        sequel, related, gemus;
    std::optional<std::int64_t> v_codes[11];  // v_playable ... v_length_type
    std::optional<std::string> v_comment;
};

// Reads the 51 leading columns of a copy-source row. Integer columns take
// only integers (or NULL); a text where a number belongs fails the row.
vlm::Result<GameCopyRow> collect_copy_rows(const Statement& row);

// The lowest id of a lookup row carrying `name`; nothing for an absent or
// empty name, an unknown table or any failure.
std::optional<std::int64_t> find_lookup_id(SystemDb& db, std::string_view table,
                                           const std::optional<std::string>& name);

// Copies the games with the given ids from `source` into `dest` in one
// transaction and returns how many were copied. Lookup values the
// destination lacks are added once (parent genres first, genre parents
// re-linked by name); ids the source does not hold are skipped. The
// destination is unchanged when the copy fails.
vlm::Result<std::uint64_t> copy_games_to_database(SystemDb& dest, SystemDb& source,
                                                  const std::vector<std::int64_t>& ids);

// As `copy_games_to_database`, the copies also taking each game's
// RocketLauncher name, play minutes and extras; returns the source ids
// that were copied.
vlm::Result<std::vector<std::int64_t>> copy_games_with_their_records(SystemDb& dest, SystemDb& source,
                                                                     const std::vector<std::int64_t>& ids);


}  // namespace vlm_desktop::db
