#pragma once
// The genre list as every genre picker shows it, and adding genres by name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::db {

struct GenreEntry {
    std::int64_t id = 0;
    std::string display_name;  // "Parent - Genre" when the parent has a name
    std::optional<std::int64_t> parent_id;
    bool operator==(const GenreEntry&) const = default;
};

// Genres with a positive sort order first (ascending), then the others by
// label ignoring ASCII case. Never fails: an empty or partial list instead.
std::vector<GenreEntry> list_genres(SystemDb& db);

// Adds each trimmed name unless a genre of the same name (ASCII case
// ignored) exists. Each insert stands on its own.
vlm::Status add_genre(SystemDb& db, const std::vector<std::string>& names);

// Renames the default genres of one language to those of another: a genre
// whose name equals an entry of `from` (Unicode lower case on both sides)
// takes the entry at the same position of `to`, unless another genre
// already bears that text (ASCII case ignored). Returns how many changed.
vlm::Result<std::size_t> rename_default_genres(SystemDb& db, const std::vector<std::string>& from,
                                               const std::vector<std::string>& to);

}  // namespace vlm_desktop::db
