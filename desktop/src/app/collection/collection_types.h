#pragma once
// Records of the collection-wide state the application keeps: rows of the
// cross-system lists, what the central panel shows and how, a system's
// media views and the list loader's answer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/db/games.h"

namespace vlm_desktop::app {

struct DesktopApp;

// The players the selection drives, replaced in tests; a missing member
// uses the application's own player.
struct MediaHooks {
    std::function<void(DesktopApp&, const std::filesystem::path&, bool audio)> load_preview;
    std::function<void(DesktopApp&)> stop_preview;
    std::function<void(DesktopApp&, const std::filesystem::path&)> start_backglass_video;
};

// One row of a cross-system list: the global favourites and recent views
// and the all-systems search results.
struct FavoriteEntry {
    std::string game_name;
    std::string system_name;
    std::string category;  // of the listed system with this database; empty when none
    std::shared_ptr<const std::filesystem::path> db_path;
    std::int64_t game_id = 0;
    bool is_fav = false;
    bool has_file = false;  // the game has a file name
};

// The answer of the search over every system: the rows listed and how many
// games match in all (more than the rows where a system had more matches
// than it lists, kSearchHitsPerSystem in list_jobs.h).
struct AllSystemsHits {
    std::vector<FavoriteEntry> rows;
    std::uint64_t matched = 0;
};

// What the central panel lists.
enum class ListView { All, Favorites, Category, Recent, GlobalFavorites };

// How the central panel shows it: the table or one artwork slot.
enum class MediaView { List, Artwork1, Artwork2, Artwork3, Artwork4, Wheel };

// The stored text of a view ("List", "Artwork1" … "Wheel").
std::string_view media_view_text(MediaView view);
// The view a stored text names; any other text gives List.
MediaView media_view_from_text(std::string_view text);

// A system's five media views (Artwork1 to Artwork4, Wheel): names and
// switches, stored as JSON under the system database's "media_config".
struct SystemMediaConfig {
    std::array<std::string, 5> names{"Artwork1", "Artwork2", "Artwork3", "Artwork4", "Wheel"};
    std::array<bool, 5> enabled{true, true, true, true, true};
    bool operator==(const SystemMediaConfig&) const = default;
};

// The answer of a list loader: the rows of one query with their names
// lower-cased (same order) and the database's game count, tagged with the
// generation of the reload that started it.
struct ListLoadResult {
    std::uint64_t generation = 0;
    std::vector<db::GameListRow> rows;
    std::vector<std::string> names;
    std::uint64_t total = 0;
    // The first rows only: the whole list follows on the same channel.
    bool more_to_come = false;
};

}  // namespace vlm_desktop::app
