/*
 * Loads a picture in two stages, reading and then decoding, so that each stage returns its own
 * error type; an empty file passes the first stage and fails in the second.
 */
#include "desktop/src/app/preview_panel/image_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "vizodu/renderer/image_decode.h"

namespace vlm_desktop::ui {

ImageFileResult decode_image_bytes(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return ImageDecodeError{"empty file"};
    auto decoded = vlm_renderer::decode_image_data(bytes);
    if (!decoded) return ImageDecodeError{decoded.error().message()};
    return DecodedImage{static_cast<int>(decoded->width), static_cast<int>(decoded->height),
                        std::move(decoded->pixels)};
}

ImageFileResult read_image_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Checked before opening, because on some platforms a directory opens as a stream and fails
    // only when read.
    if (std::filesystem::is_directory(path, ec)) return ImageReadError{"is a directory"};
    // Cleared so that an older error is not reported as the reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return ImageReadError{errno ? std::strerror(errno) : "cannot open"};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return ImageReadError{"read error"};
    return decode_image_bytes(bytes);
}

}  // namespace vlm_desktop::ui
