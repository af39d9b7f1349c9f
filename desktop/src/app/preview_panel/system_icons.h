#pragma once
// The systems browser's icons: what a system's icon lookup came to, and
// the bounded cache of those outcomes by system name (oldest looked-up
// name out first), so the disk is searched once per system and a missing
// or broken icon is not read again every frame.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::ui {

struct SystemIcon {
    enum class State : std::uint8_t { texture, missing, unreadable };
    State state = State::missing;
    std::uint64_t texture = 0;  // with State::texture: the toolkit's texture
    bool operator==(const SystemIcon&) const = default;
};

inline constexpr std::size_t kSystemIconCacheLimit = 256;

using SystemIconCache = std::map<std::string, SystemIcon, std::less<>>;

// Makes a texture of decoded RGBA pixels; none when it could not be made.
using IconTextureMaker =
    std::function<std::optional<std::uint64_t>(int width, int height, const std::vector<std::uint8_t>& rgba)>;
using IconTextureReleaser = std::function<void(std::uint64_t texture)>;

// The icon file read and decoded into a texture: missing when `path` is
// empty or names no file, unreadable when it cannot be read, decoded or
// made into a texture.
SystemIcon load_system_icon(const std::filesystem::path& path, const IconTextureMaker& make);

// The cached icon of `name`; on a miss `load` runs once and its outcome
// is stored. Storing into a cache of `limit` entries or more first drops
// the name at the front of `order` (its texture released). A hit leaves
// the order alone.
const SystemIcon& cached_system_icon(SystemIconCache& cache, std::deque<std::string>& order, std::size_t limit,
                                     std::string_view name, const std::function<SystemIcon()>& load,
                                     const IconTextureReleaser& release);

}  // namespace vlm_desktop::ui
