#pragma once
// The list of known systems and the narrowing of the game list: adding a
// system, reading the list again, the game counts, the link filter, the
// search box's suggestions and the name search over every system.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/app/collection/collection_types.h"
#include "desktop/src/db/system_scan.h"

namespace vlm_desktop::app {

struct DesktopApp;

// Appends a system, selects it, makes it current and stores its category.
void push_system_entry(DesktopApp& app, std::string name, std::string category, const std::filesystem::path& db_path);

// Reads `Databases` again in the saved order, counts the games, and keeps
// the selection on its database (none when that database is gone).
void refresh_system_list(DesktopApp& app);

// The games of each system (`system_game_counts`) and of all (`total_games`).
void count_all_games(DesktopApp& app);

// The counts after `change` games were added (or taken away, below zero)
// in the system at `db_path`, without counting a large system's games
// again; counted afresh when that system's count is not known.
void change_game_count(DesktopApp& app, const std::string& db_path, std::int64_t change);
// The counts once the system at `db_path` is known to hold `games`
// (counted by the job that changed it).
void set_game_count(DesktopApp& app, const std::string& db_path, std::uint64_t games);

// A link filter (such as "publisher" = a name) in place of every other
// narrowing of the list.
void apply_field_filter(DesktopApp& app, std::string key, std::optional<std::string> value);

// Takes suggestion `index` of the search box: "Publisher: …", "Genre: …"
// or a plain name.
void apply_search_suggestion(DesktopApp& app, std::size_t index);

}  // namespace vlm_desktop::app
