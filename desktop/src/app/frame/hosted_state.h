#pragma once
// What the image viewer keeps in the application state between frames.
#include <filesystem>
#include <optional>

namespace vlm_desktop::app {

// The image the viewer's one texture holds.
struct ImageViewerState {
    std::optional<std::filesystem::path> loaded;  // the path decoded last
    bool decoded = false;                         // it gave a texture
    int width = 0, height = 0;
};

}  // namespace vlm_desktop::app
