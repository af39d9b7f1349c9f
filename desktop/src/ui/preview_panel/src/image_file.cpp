/*
 * Decodes image bytes into pixels of four bytes each. A path is first read whole into memory and
 * then goes through the same decoder as a plain buffer, so each failure comes back as a value: a
 * read error for the file, a decode error for its content.
 */
#include "desktop/src/ui/preview_panel/image_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include <stb_image.h>

namespace vlm_desktop::ui {

ImageFileResult decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return ImageDecodeError{"empty file"};
    // stb takes the length as an int; a larger size would not survive the cast below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return ImageDecodeError{"file too large"};
    int w = 0, h = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds; `channels` only receives the file's own
    // count.
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        return ImageDecodeError{why ? why : "unknown image format"};
    }
    // Widening `w` first keeps the product out of int arithmetic. The copy must come before the
    // free.
    DecodedImage image{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
    stbi_image_free(pixels);
    return image;
}

ImageFileResult read_image_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return ImageReadError{"is a directory"};
    // Cleared so that a failed open cannot report the reason of some earlier call.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ImageReadError{errno ? std::strerror(errno) : "cannot open"};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return ImageReadError{"read error"};
    return decode_image_bytes(bytes);
}

}  // namespace vlm_desktop::ui
