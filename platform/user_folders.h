#pragma once
// The current user's own folders.
#include <filesystem>
#include <optional>

namespace vlm::platform {

// Where the user's programs keep what they can make again (caches):
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; none without
// a home folder.
std::optional<std::filesystem::path> user_cache_folder();

}  // namespace vlm::platform
