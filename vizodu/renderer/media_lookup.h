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

namespace fs = std::filesystem;

// Folder path -> its entries as (ASCII-lower-cased name, full path), in
// listing order. A folder that cannot be listed is stored empty.
using DirCache = std::unordered_map<std::string, std::vector<std::pair<std::string, fs::path>>>;

// True when the name can be joined as one path component without leaving
// its folder: not empty, not "." or "..", no '/', '\' or NUL.
bool is_safe_component(std::string_view name);

// The three name forms of the wheel lookup.
std::string safe_name(std::string_view name);  // '/' and '\' -> '-'
std::string file_stem(std::string_view name);
std::string base_name(std::string_view name);  // after the last '/' or '\'

// Joins components one by one, each matched against the folder listing
// without regard to ASCII case (first same-length match in listing order,
// else the component unchanged). None when a component is unsafe.
std::optional<fs::path> join_case_insensitive(const fs::path& base, std::initializer_list<std::string_view> parts);

// One file name in one folder through `cache`: the exact name first, then
// the folder's cached listing.
std::optional<fs::path> find_file_cached(DirCache& cache, const fs::path& folder, std::string_view file_name);
// The same without a cache (lists the folder on every call).
std::optional<fs::path> resolve_case_insensitive(const fs::path& folder, std::string_view file_name);

// The file to load for a key: the first existing candidate, else a default
// path that may not exist. An empty path when the key's names would lead
// outside `base_dir` (the load then fails).
fs::path resolve_asset_path(const fs::path& base_dir, DirCache& cache, const AssetKey& key);

// Theme archives to try, in order.
std::vector<fs::path> resolve_theme_candidates(const fs::path& base_dir, std::string_view system,
                                               std::string_view primary, std::string_view secondary,
                                               bool is_main_menu);

}  // namespace vlm_renderer
