/*
 * Picks the user's cache folder from the environment: an absolute XDG_CACHE_HOME as it stands,
 * else .cache under an absolute HOME, else nullopt.
 */
#include "platform/user_folders.h"

#include <cstdlib>

namespace vlm::platform {

std::optional<std::filesystem::path> user_cache_folder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) return std::nullopt;
    return std::filesystem::path(home) / ".cache";
}

}  // namespace vlm::platform
