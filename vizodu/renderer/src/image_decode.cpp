#include "vizodu/renderer/image_decode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <tiffio.h>
#include <webp/decode.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PIC
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <fmt/format.h>


#include "common/log.h"
#include "common/text.h"
#include "vizodu/renderer/media_lookup.h"

namespace vlm_renderer {

namespace {

constexpr std::string_view kTarget = "vlm_renderer::asset_loader";

thread_local std::string t_tiff_error;

void tiff_error(const char*, const char* fmt_text, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt_text, ap);
    t_tiff_error = buf;
}
void tiff_warning(const char*, const char*, va_list) {}

// libtiff reads through these from a buffer in memory.
struct MemFile {
    std::span<const uint8_t> bytes;
    toff_t pos = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    if (f->pos >= f->bytes.size()) return 0;
    const size_t take = std::min<size_t>(size_t(n), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, take);
    f->pos += take;
    return tsize_t(take);
}
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->bytes.size());
    const int64_t target = base + int64_t(off);
    if (target < 0) return toff_t(-1);
    f->pos = toff_t(target);
    return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

vlm::Status check_size(uint64_t w, uint64_t h, uint64_t max_bytes) {
    if (w == 0 || h == 0) return vlm::fail("image has no pixels");
    if (w * h * 4 > max_bytes)
        return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit of {} bytes", w, h, max_bytes));
    return {};
}

vlm::Result<RgbaImage> decode_stb(std::span<const uint8_t> bytes, uint64_t max_bytes) {
    int w = 0, h = 0, comp = 0;
    if (bytes.size() > size_t(INT32_MAX)) return vlm::fail("file too large");
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
        return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "unrecognised image");
    if (auto ok = check_size(uint64_t(w), uint64_t(h), max_bytes); !ok) return std::unexpected(ok.error());
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
    if (!data) return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "decode error");
    RgbaImage img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.pixels.assign(data, data + size_t(w) * h * 4);
    stbi_image_free(data);
    return img;
}

vlm::Result<RgbaImage> decode_webp(std::span<const uint8_t> bytes, uint64_t max_bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return vlm::fail("invalid WebP data");
    if (auto ok = check_size(uint64_t(w), uint64_t(h), max_bytes); !ok) return std::unexpected(ok.error());
    RgbaImage img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.pixels.resize(size_t(w) * h * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), w * 4))
        return vlm::fail("WebP decode error");
    return img;
}

void install_tiff_handlers() {
    static const bool handlers = [] {
        TIFFSetErrorHandler(tiff_error);
        TIFFSetWarningHandler(tiff_warning);
        return true;
    }();
    (void)handlers;
}

vlm::Result<RgbaImage> decode_tiff(std::span<const uint8_t> bytes, uint64_t max_bytes,
                                   uint32_t max_side = UINT32_MAX) {
    install_tiff_handlers();
    t_tiff_error.clear();
    MemFile file{bytes, 0};
    TIFF* tif = TIFFClientOpen("image", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                               mem_unmap);
    if (!tif) return vlm::fail(t_tiff_error.empty() ? "invalid TIFF data" : t_tiff_error);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w > max_side || h > max_side) {
        TIFFClose(tif);
        return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit", w, h));
    }
    if (auto ok = check_size(w, h, max_bytes); !ok) {
        TIFFClose(tif);
        return std::unexpected(ok.error());
    }
    std::vector<uint32_t> raster(size_t(w) * h);
    const int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return vlm::fail(t_tiff_error.empty() ? "TIFF decode error" : t_tiff_error);
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        img.pixels[i * 4 + 0] = uint8_t(TIFFGetR(p));
        img.pixels[i * 4 + 1] = uint8_t(TIFFGetG(p));
        img.pixels[i * 4 + 2] = uint8_t(TIFFGetB(p));
        img.pixels[i * 4 + 3] = uint8_t(TIFFGetA(p));
    }
    return img;
}

}  // namespace

vlm::Result<RgbaImage> decode_image(std::span<const uint8_t> bytes, std::string_view ext, uint64_t max_bytes) {
    static constexpr std::string_view kStb[] = {"png", "jpg", "jpeg", "jpe", "jfif", "gif", "bmp", "dib", "tga",
                                                "psd", "hdr", "pnm", "ppm", "pgm"};
    for (std::string_view e : kStb)
        if (ext == e) return decode_stb(bytes, max_bytes);
    if (ext == "webp") return decode_webp(bytes, max_bytes);
    if (ext == "tif" || ext == "tiff") return decode_tiff(bytes, max_bytes);
    if (ext.empty()) return vlm::fail("the file name has no extension");
    return vlm::fail(fmt::format("unsupported image format \"{}\"", ext));
}

namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> image_data_size(std::span<const uint8_t> bytes) {
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        int w = 0, h = 0;
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
        return std::pair{uint32_t(w), uint32_t(h)};
    }
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
        install_tiff_handlers();
        MemFile file{bytes, 0};
        TIFF* tif = TIFFClientOpen("image", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                                   mem_unmap);
        if (!tif) return std::nullopt;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFClose(tif);
        return std::pair{w, h};
    }
    int w = 0, h = 0, comp = 0;
    if (bytes.size() > size_t(INT32_MAX)) return std::nullopt;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp)) return std::nullopt;
    return std::pair{uint32_t(w), uint32_t(h)};
}

vlm::Result<RgbaImage> decode_image_data(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    // Sizes are checked from the header before any pixel is decoded.
    auto within = [&](uint64_t w, uint64_t h) -> vlm::Status {
        if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels)
            return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit", w, h));
        return {};
    };
    const uint64_t max_bytes = limits.max_pixels * 4;
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        int w = 0, h = 0;
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return vlm::fail("invalid WebP data");
        if (auto ok = within(uint64_t(w), uint64_t(h)); !ok) return std::unexpected(ok.error());
        return decode_webp(bytes, max_bytes);
    }
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
        return decode_tiff(bytes, max_bytes, limits.max_side);
    }
    int w = 0, h = 0, comp = 0;
    if (bytes.size() > size_t(INT32_MAX)) return vlm::fail("file too large");
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
        return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "unrecognised image format");
    if (auto ok = within(uint64_t(w), uint64_t(h)); !ok) return std::unexpected(ok.error());
    return decode_stb(bytes, max_bytes);
}

vlm::Result<RgbaImage> load_image_rgba(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path actual = path;
    if (!fs::exists(path, ec)) {
        std::optional<fs::path> found;
        if (path.has_parent_path() && path.has_filename()) {
            const std::string lower = vlm::text::ascii_lower(path.filename().string());
            vlm::log::debug(kTarget, "[asset] path no existe — escaneando directorio para match case-insensitive",
                            {{"dir", path.parent_path().string()}, {"file", lower}});
            fs::directory_iterator it(path.parent_path(), ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                if (vlm::text::ascii_lower(it->path().filename().string()) == lower) {
                    found = it->path();
                    vlm::log::debug(kTarget, "[asset] match case-insensitive encontrado",
                                    {{"resolved", found->string()}});
                    break;
                }
            }
        }
        if (!found) {
            std::error_code ec2;
            const bool dir_exists = path.has_parent_path() && fs::exists(path.parent_path(), ec2);
            vlm::log::warn(kTarget, "[asset] FALLO — archivo no encontrado (ni directo ni case-insensitive)",
                           {{"path", path.string()}, {"dir_exists", dir_exists}});
            return vlm::fail(fmt::format("file not found: {}", path.string()));
        }
        actual = *found;
    }

    auto failed = [&](const std::string& error) -> vlm::Result<RgbaImage> {
        vlm::log::warn(kTarget, "[asset] FALLO — error al abrir imagen", {{"path", actual.string()}, {"error", error}});
        return vlm::fail(error);
    };
    const std::string name = actual.filename().string();
    const size_t dot = name.rfind('.');
    const std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : vlm::text::ascii_lower(name.substr(dot + 1));
    std::ifstream in(actual, std::ios::binary);
    if (!in) return failed(fmt::format("cannot open {}", actual.string()));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return failed("read error");
    auto img = decode_image(bytes, ext);
    if (!img) return failed(img.error().to_string());
    vlm::log::debug(kTarget, "[asset] OK — imagen cargada", {{"path", actual.string()}, {"w", img->width}, {"h", img->height}});
    return img;
}

}  // namespace vlm_renderer
