#pragma once
// An image file read and decoded into 8-bit RGBA, with the two ways it can
// fail told apart: the file could not be read, or its bytes are no image.
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vlm_desktop::ui {

struct DecodedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
struct ImageReadError {
    std::string reason;
};
struct ImageDecodeError {
    std::string reason;
};
using ImageFileResult = std::variant<DecodedImage, ImageReadError, ImageDecodeError>;

// PNG, JPEG and the other formats the decoder knows, from the content.
ImageFileResult read_image_file(const std::filesystem::path& path);
// The same for bytes held in memory (embedded pictures).
ImageFileResult decode_image_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace vlm_desktop::ui
