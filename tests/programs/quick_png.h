#pragma once
// Writes a grab of the screen as a PNG fast: the rows unfiltered, zlib at
// its fastest level. The program tests keep a picture of nearly every grab
// they take for people to look at (many a second while a test waits for a
// change), and the general writer's better compression cost them more
// processor time than the programs they test. Header only.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace vlm_programs_test {

namespace quick_png_detail {

inline void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.append(type, 4);
    out += data;
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start))));
}

}  // namespace quick_png_detail

// `rgba`: `height` rows of `width` RGBA pixels. False when it could not be
// written whole.
inline bool write_quick_png(const std::filesystem::path& path, int width, int height,
                            const std::vector<std::uint8_t>& rgba) {
    using namespace quick_png_detail;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (width <= 0 || height <= 0 || rgba.size() != stride * static_cast<std::size_t>(height)) return false;
    // Each row starts with its filter type, 0 (none).
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(height) * (stride + 1), 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(&rows[static_cast<std::size_t>(y) * (stride + 1) + 1], &rgba[static_cast<std::size_t>(y) * stride],
                    stride);
    uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    packed.resize(packed_size);
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace vlm_programs_test
