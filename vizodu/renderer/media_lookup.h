#pragma once
// Finding images and theme archives in the Media tree, whatever the ASCII
// case of the folder and file names. Names that come from game data or the
// database (system, game and parent names) never lead outside the base
// folder: a name that is absolute, holds a separator where one component is
// expected, or is "..", yields no candidate.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vizodu/renderer/asset_key.h"

namespace vlm_renderer {

// Folder path -> its entries as (ASCII-lower-cased name, full path), in
// listing order. A folder that cannot be listed is stored empty.
using DirCache = std::unordered_map<std::string, std::vector<std::pair<std::string, std::filesystem::path>>>;

// The three name forms of the wheel lookup.
std::string safe_name(std::string_view name);  // '/' and '\' -> '-'
std::string file_stem(std::string_view name);
std::string base_name(std::string_view name);  // after the last '/' or '\'

// One file name in one folder through `cache`: the exact name first, then
// the folder's cached listing.
std::optional<std::filesystem::path> find_file_cached(DirCache& cache, const std::filesystem::path& folder, std::string_view file_name);
// The same without a cache (lists the folder on every call).
std::optional<std::filesystem::path> resolve_case_insensitive(const std::filesystem::path& folder, std::string_view file_name);

// The file to load for a key: the first existing candidate, else a default
// path that may not exist. An empty path when the key's names would lead
// outside `base_dir` (the load then fails).
std::filesystem::path resolve_asset_path(const std::filesystem::path& base_dir, DirCache& cache, const AssetKey& key);

// Theme archives to try, in order.
std::vector<std::filesystem::path> resolve_theme_candidates(const std::filesystem::path& base_dir, std::string_view system,
                                               std::string_view primary, std::string_view secondary,
                                               bool is_main_menu);

}  // namespace vlm_renderer
