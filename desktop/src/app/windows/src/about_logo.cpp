/*
 * Turns a PNG compiled into the program into RGBA pixels, or nothing when decoding fails.
 */
#include "desktop/src/app/windows/about_logo.h"

#include <stb_image.h>

namespace vlm_desktop::app {
namespace {

const unsigned char kLogoPng[] = {
#include "desktop/src/app/assets/about_logo_png.inc"
};

}  // namespace

std::optional<RgbaImage> about_logo_rgba() {
    int w = 0, h = 0, channels = 0;
    // The final 4 forces four bytes per pixel whatever `channels` reports, so the copy below takes
    // w * h * 4 bytes.
    stbi_uc* pixels = stbi_load_from_memory(kLogoPng, static_cast<int>(sizeof kLogoPng), &w, &h, &channels, 4);
    if (!pixels) return std::nullopt;
    RgbaImage image;
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace vlm_desktop::app
