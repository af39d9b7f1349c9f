#pragma once
// The asset loader's cache key and the messages between the loader and its
// workers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vlm_renderer {

enum class AssetKind : uint8_t { WheelArt = 0, Artwork = 1, Pointer = 2, SpecialArt = 3, StaticVideoImage = 4 };

struct AssetKey {
    std::string system;
    std::string name;
    std::string parent_name;
    std::string display_name;  // helps the file lookup only; not part of equality
    AssetKind kind = AssetKind::WheelArt;
    uint8_t slot = 0;          // artwork 1-5; ignored for the other kinds

    static AssetKey wheel_art(std::string system, std::string name, std::string display_name,
                              std::string parent_name);
    static AssetKey artwork(std::string system, std::string name, uint8_t slot);
    static AssetKey pointer(std::string system);
    static AssetKey special_art(std::string system, std::string name);
    static AssetKey static_video_image(std::string system, std::string name);

    bool operator==(const AssetKey& o) const {
        return kind == o.kind && system == o.system && name == o.name && parent_name == o.parent_name &&
               (kind != AssetKind::Artwork || slot == o.slot);
    }

private:
    AssetKey() = default;
};

struct AssetKeyHash {
    size_t operator()(const AssetKey& k) const;
};

struct AssetRequest {
    AssetKey key;
    std::filesystem::path path;
    uint32_t generation = 0;
};

// A failed load has no pixels and width and height 0.
struct AssetResponse {
    AssetKey key;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t generation = 0;
};

}  // namespace vlm_renderer
