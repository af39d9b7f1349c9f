/*
 * Decodes pictures to RGBA with 8 bits per channel, using libjpeg, stb_image, libwebp, or a
 * libtiff opened on first use. load_image_rgba finds and reads a file, then lets decode_image
 * choose the decoder by extension; decode_image_data chooses by the leading bytes and also limits
 * the sides and the pixel count. Both end in the same decoder per format, which checks the size in
 * the header before it makes room for the pixels. image_data_size stops at the header. Errors from
 * the C libraries are turned into vlm::fail results, libtiff's by way of a message kept per
 * thread.
 */
#include "vizodu/renderer/image_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <jpeglib.h>
#include <tiffio.h>
#include <webp/decode.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PIC
// JPEG goes through libjpeg-turbo: this stb_image's JPEG reader overruns its
// Huffman tables on a crafted DHT segment.
#define STBI_NO_JPEG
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
#include "platform/shared_library.h"
#include "vizodu/renderer/media_lookup.h"

namespace vlm_renderer {

namespace {

constexpr std::string_view kTarget = "vlm_renderer::asset_loader";

// The libtiff handlers get no pointer to the decode they belong to, so the text is left here for
// decode_tiff to pick up. One per thread keeps decodes running side by side from mixing their
// messages.
thread_local std::string t_tiff_error;

// Keeps only the latest message, cut to 511 characters.
void tiff_error(const char*, const char* fmt_text, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt_text, ap);
    t_tiff_error = buf;
}
// Installed so that warnings are dropped; libtiff's own handler prints them to stderr.
void tiff_warning(const char*, const char*, va_list) {}

// libtiff reads through these from a buffer in memory.
struct MemFile {
    // A view only: the caller's bytes must stay alive until the TIFF handle is closed.
    std::span<const uint8_t> bytes;
    // A seek may leave this beyond the end; reads from there return nothing.
    toff_t pos = 0;
};
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // Also keeps the subtraction below from wrapping when the position lies past the end.
    if (f->pos >= f->bytes.size()) return 0;
    // A read near the end comes back short: with 100 bytes and the position at 90, a request for
    // 20 gives 10.
    const size_t take = std::min<size_t>(size_t(n), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, take);
    f->pos += take;
    return tsize_t(take);
}
// libtiff wants a write function even for a file opened for reading; this one takes no bytes.
tsize_t mem_write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->pos) : int64_t(f->bytes.size());
    // The offset type is unsigned, so a step back arrives as a huge number; the cast makes it
    // negative again. From the end of 100 bytes, -8 gives 92. A target before the start is refused
    // and the position stays where it was.
    const int64_t target = base + int64_t(off);
    if (target < 0) return toff_t(-1);
    f->pos = toff_t(target);
    return f->pos;
}
// Nothing to release: the MemFile belongs to the function that opened the handle.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Zero says that no mapping is available, so libtiff uses mem_read instead.
int mem_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void mem_unmap(thandle_t, tdata_t, toff_t) {}

// The limit is on decoded bytes, four per pixel, and a picture that meets it exactly passes: 1000
// x 1000 needs 4000000.
vlm::Status check_size(uint64_t w, uint64_t h, uint64_t max_bytes) {
    if (w == 0 || h == 0) return vlm::fail("image has no pixels");
    if (w * h * 4 > max_bytes)
        return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit of {} bytes", w, h, max_bytes));
    return {};
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the decoding call. Nothing between that call and the jump
// has a destructor, so the jump skips none.
struct JpegErrors {
    // Must stay the first member: libjpeg holds a pointer to it, which the handlers cast back to
    // JpegErrors.
    jpeg_error_mgr mgr;
    // Filled by setjmp in run_jpeg and valid only while that call is running.
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

// The text is formatted before the jump, while cinfo still holds the details of the error;
// run_jpeg then reads it from errors.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->back, 1);
}

// Drops libjpeg's warnings and trace output. A picture with damage that libjpeg can get past still
// decodes, with no message.
void jpeg_no_message(j_common_ptr, int) {}

// Each scan of a progressive picture makes the decoder go over the whole
// picture again; a small hostile file can hold thousands.
constexpr int kMaxJpegScans = 500;

// Called by libjpeg as its progress monitor while it decodes. Scan 500 is still let through; scan
// 501 takes the same way out as a fatal error, so run_jpeg cleans up as usual.
void jpeg_count_scans(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "JPEG picture has more than %d scans", kMaxJpegScans);
    std::longjmp(errors->back, 1);
}

bool is_jpeg(std::span<const uint8_t> bytes) {
    // The start-of-image marker FF D8 and the first byte of the marker that must follow it.
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Held by the caller of run_jpeg, so the vector and the string live outside the frames a longjmp
// leaves.
struct JpegRun {
    // In: the limits; with header_only, the size is read and nothing decoded.
    uint32_t max_side = UINT32_MAX;
    uint64_t max_bytes = kMaxDecodedBytes;
    bool header_only = false;
    // Out.
    uint32_t width = 0, height = 0;
    // Left empty when only the header is read.
    std::vector<uint8_t> pixels;
    std::string error;
};

// Adobe writes CMYK inverted (0 is full ink); others write it plain.
void cmyk_to_rgba(std::vector<uint8_t>& px, bool inverted) {
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        // All four values are read out first because the result is written over them.
        unsigned c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
        // Brings plain values to the inverted form, where 255 means no ink, so one formula serves
        // both. Plain (0, 255, 255, 0) becomes (255, 0, 0, 255), and the products below give pure
        // red.
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        px[i] = uint8_t(c * k / 255);
        px[i + 1] = uint8_t(m * k / 255);
        px[i + 2] = uint8_t(y * k / 255);
        px[i + 3] = 255;
    }
}

// Returns false with run.error set on failure. Keep objects with destructors out of this function:
// a jump back to setjmp would skip them.
bool run_jpeg(std::span<const uint8_t> bytes, JpegRun& run) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    // Fills the whole manager with defaults, so our own handlers must be set after it.
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_error_exit;
    errors.mgr.emit_message = jpeg_no_message;
    errors.message[0] = '\0';
    // Must come before the first libjpeg call that can fail, since the error handler jumps here.
    // The first pass gets 0 and goes on; an error returns here with 1, and the decoder is freed in
    // this one place.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        run.error = errors.message[0] ? errors.message : "JPEG decode error";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // Set only now because jpeg_create_decompress clears the struct, apart from a few fields such
    // as err.
    progress.progress_monitor = jpeg_count_scans;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    run.width = cinfo.image_width;
    run.height = cinfo.image_height;
    if (run.header_only) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // The product is taken in 64 bits; 65535 x 65535 x 4 would not fit in 32.
    if (run.width > run.max_side || run.height > run.max_side ||
        uint64_t(run.width) * run.height * 4 > run.max_bytes) {
        std::snprintf(errors.message, sizeof errors.message, "image of %u x %u exceeds the decoding limit",
                      run.width, run.height);
        // Uses the error path above, which frees the decoder and copies the message.
        std::longjmp(errors.back, 1);
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg does not convert CMYK to RGB, so such pictures come out as CMYK and are converted
    // afterwards. Both output forms take four bytes per pixel, so the same stride and buffer serve
    // either.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(run.width) * 4;
    run.pixels.resize(stride * run.height);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = run.pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // The Adobe marker tells which of the two ink conventions the file uses.
    if (cmyk) cmyk_to_rgba(run.pixels, cinfo.saw_Adobe_marker);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

std::optional<std::pair<uint32_t, uint32_t>> jpeg_size(std::span<const uint8_t> bytes) {
    JpegRun run;
    run.header_only = true;
    // The error text is dropped: the caller learns only that there is no size.
    if (!run_jpeg(bytes, run)) return std::nullopt;
    return std::pair{run.width, run.height};
}

vlm::Result<RgbaImage> decode_jpeg(std::span<const uint8_t> bytes, uint64_t max_bytes,
                                   uint32_t max_side = UINT32_MAX) {
    JpegRun run;
    run.max_bytes = max_bytes;
    run.max_side = max_side;
    if (!run_jpeg(bytes, run)) return vlm::fail(run.error);
    RgbaImage img;
    img.width = run.width;
    img.height = run.height;
    img.pixels = std::move(run.pixels);
    return img;
}

// stb_image grows its buffer for a PNG's image data to the length a chunk
// declares before reading it: a few hundred bytes could ask for gigabytes.
// A chunk up to the end marker must fit in the data.
bool png_chunks_fit(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Bytes that are not a PNG pass, as this check has nothing to say about them.
    if (bytes.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) return true;
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        // PNG stores lengths with the highest byte first.
        const uint64_t length = uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 |
                                uint64_t(bytes[at + 2]) << 8 | uint64_t(bytes[at + 3]);
        // Tested before the length, as nothing after the end marker matters.
        if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0) return true;
        // The loop condition guarantees at + 8 <= size, so the subtraction cannot wrap.
        if (length > bytes.size() - at - 8) return false;
        // A chunk is its length (4), type (4), data and checksum (4). After the signature, a
        // 13-byte IHDR moves the position from 8 to 33.
        at += 12 + size_t(length);
    }
    return true;
}

// What stb_image gets wrong in a PNM header (P5, P6): it reads the numbers
// into an int with no bound, which a long run of digits overflows, and it
// converts the channels of a 16-bit picture (largest value past 255) as if
// they were 8-bit, reading past its own buffer. Such a picture is refused
// before stb reads it; none when the bytes are no PNM or are fine.
std::optional<std::string_view> pnm_header_fault(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return std::nullopt;
    auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    size_t i = 2;
    uint64_t value = 0;
    // The three numbers are the width, the height and the largest sample value.
    for (int number = 0; number < 3; ++number) {
        // White space and comments, as stb skips them.
        while (true) {
            while (i < bytes.size() && space(bytes[i])) ++i;
            // After a comment the loop goes round again for the white space behind it; anything
            // else ends the skipping.
            if (i >= bytes.size() || bytes[i] != '#') break;
            while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        }
        // Reset for each number, so after the loop it holds the third. A number that is missing
        // counts as 0 and is left for stb to judge.
        value = 0;
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
            value = value * 10 + (bytes[i] - '0');
            // Checked after each digit, so the value stays far below what 64 bits hold however
            // many digits follow.
            if (value > uint64_t(INT32_MAX)) return "PNM header number out of range";
        }
    }
    // "P6 2 2 65535" stops here, while "P6 2 2 255" goes on to stb.
    if (value > 255) return "16-bit PNM pictures are not supported";
    return std::nullopt;
}

// TGA has no signature: stb_image takes bytes that match no other format for
// a TGA, and fills whatever the header promises but the data lacks with
// zeros, so a few dozen bytes could stand for a picture of millions of
// pixels. Even run-length coded, a TGA needs two bytes for every 128 pixels.
bool short_tga(std::span<const uint8_t> bytes, uint64_t w, uint64_t h) {
    auto is = [&](int (*test)(stbi__context*)) {
        // Each test gets a fresh context, so it reads from the first byte.
        stbi__context s;
        stbi__start_mem(&s, bytes.data(), int(bytes.size()));
        return test(&s) != 0;
    };
    if (is(stbi__png_test) || is(stbi__bmp_test) || is(stbi__gif_test) || is(stbi__psd_test) ||
        is(stbi__pnm_test) || is(stbi__hdr_test) || !is(stbi__tga_test))
        return false;
    // 18 bytes of header, then the packets rounded up. A 1000 x 1000 picture needs 7813 packets of
    // two bytes, so anything under 15644 bytes is refused.
    return bytes.size() < 18 + (w * h + 127) / 128 * 2;
}

// The checks stand before the stb calls they protect, and that order must be kept. JPEG data is
// sent to libjpeg whatever the file's extension said, since stb is built without its JPEG reader.
vlm::Result<RgbaImage> decode_stb(std::span<const uint8_t> bytes, uint64_t max_bytes) {
    if (is_jpeg(bytes)) return decode_jpeg(bytes, max_bytes);
    if (!png_chunks_fit(bytes)) return vlm::fail("PNG chunk runs past the end of the data");
    if (auto fault = pnm_header_fault(bytes)) return vlm::fail(std::string(*fault));
    int w = 0, h = 0, comp = 0;
    // stb takes the length as an int.
    if (bytes.size() > size_t(INT32_MAX)) return vlm::fail("file too large");
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
        return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "unrecognised image");
    if (auto ok = check_size(uint64_t(w), uint64_t(h), max_bytes); !ok) return std::unexpected(ok.error());
    if (short_tga(bytes, uint64_t(w), uint64_t(h))) return vlm::fail("TGA data shorter than its picture");
    // The 4 makes stb deliver RGBA whatever the file holds; comp still reports the file's own
    // channel count, so it must not be used to size the copy.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp, 4);
    if (!data) return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "decode error");
    RgbaImage img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    // stb's buffer is its own allocation, so the pixels are copied out before it is freed.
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
    // The decoder writes straight into this buffer, so it must have its full size first; the size
    // passed along lets libwebp refuse one that is too small.
    img.pixels.resize(size_t(w) * h * 4);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), img.pixels.data(), img.pixels.size(), w * 4))
        return vlm::fail("WebP decode error");
    return img;
}

// The TIFF decoder, with the libraries behind it, is opened with the first
// TIFF picture rather than linked: few collections hold any.
#define VLM_TIFF_FUNCTIONS(X)                                                                                 \
    X(TIFFSetErrorHandler) X(TIFFSetWarningHandler) X(TIFFClientOpen) X(TIFFGetField) X(TIFFClose)            \
    X(TIFFReadRGBAImageOriented)

// The function list is expanded here to declare the members and again in load_tiff to bind them,
// so a new function is added to the list alone.
struct TiffApi {
    VLM_TIFF_FUNCTIONS(VLM_LIBRARY_FUNCTION)
};

// Loaded once, with our message handlers installed.
const vlm::Result<TiffApi>& load_tiff() {
    // The first call loads the library, and the language makes other threads wait for it. A
    // failure is kept as well: the library is not tried again while the process runs.
    static const auto api = [] {
        auto loaded = vlm::platform::load_library_api<TiffApi>(
            VLM_TIFF_SONAME, [](auto& bind, TiffApi& api) { VLM_TIFF_FUNCTIONS(VLM_LIBRARY_BIND) });
        if (loaded) {
            loaded->TIFFSetErrorHandler(tiff_error);
            loaded->TIFFSetWarningHandler(tiff_warning);
        }
        return loaded;
    }();
    return api;
}

// Called only once load_tiff has succeeded.
const TiffApi& tiff() { return *load_tiff(); }

vlm::Result<RgbaImage> decode_tiff(std::span<const uint8_t> bytes, uint64_t max_bytes,
                                   uint32_t max_side = UINT32_MAX) {
    if (const auto& loaded = load_tiff(); !loaded)
        return vlm::fail(vlm::Error("TIFF decoder unavailable", loaded.error()));
    // Otherwise a message from an earlier decode on this thread could be reported for this one.
    t_tiff_error.clear();
    MemFile file{bytes, 0};
    // In the mode, r opens for reading and m turns memory mapping off. The handle keeps a pointer
    // to file, so it must be closed before this function returns.
    TIFF* tif = tiff().TIFFClientOpen("image", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                               mem_unmap);
    if (!tif) return vlm::fail(t_tiff_error.empty() ? "invalid TIFF data" : t_tiff_error);
    uint32_t w = 0, h = 0;
    // A missing tag leaves the 0 set above, which check_size then refuses.
    tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (w > max_side || h > max_side) {
        tiff().TIFFClose(tif);
        return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit", w, h));
    }
    if (auto ok = check_size(w, h, max_bytes); !ok) {
        tiff().TIFFClose(tif);
        return std::unexpected(ok.error());
    }
    // One 32-bit value per pixel. This and the RGBA copy below exist together, so the peak is
    // twice the decoded size.
    std::vector<uint32_t> raster(size_t(w) * h);
    // The orientation asks for the top row first. The final 0 tells libtiff to carry on past read
    // errors, so a partly damaged picture may still come back.
    const int ok = tiff().TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    tiff().TIFFClose(tif);
    if (!ok) return vlm::fail(t_tiff_error.empty() ? "TIFF decode error" : t_tiff_error);
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        // libtiff packs the channels into an integer; its macros take them out by value, so the
        // result does not depend on the machine's byte order.
        const uint32_t p = raster[i];
        img.pixels[i * 4 + 0] = uint8_t(TIFFGetR(p));
        img.pixels[i * 4 + 1] = uint8_t(TIFFGetG(p));
        img.pixels[i * 4 + 2] = uint8_t(TIFFGetB(p));
        img.pixels[i * 4 + 3] = uint8_t(TIFFGetA(p));
    }
    return img;
}

}  // namespace

// The extension is compared as it stands, so it must be in lower case and without its dot. Only
// the decoded size is limited here, not the length of a side.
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
    // The length is tested first, so short data never matches and is never read past its end.
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

// Reads no pixels and gives no reason on failure. The leading bytes alone decide the format, with
// stb trying whatever the first three tests did not claim.
std::optional<std::pair<uint32_t, uint32_t>> image_data_size(std::span<const uint8_t> bytes) {
    // RIFF also wraps other kinds of file, such as WAV, so the name at byte 8 is needed too.
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        int w = 0, h = 0;
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
        return std::pair{uint32_t(w), uint32_t(h)};
    }
    // The little-endian and big-endian TIFF marks. The length 4 is given because they contain a
    // zero byte: without it "MM\0*" would shrink to "MM" and match far too much.
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
        if (!load_tiff()) return std::nullopt;
        MemFile file{bytes, 0};
        TIFF* tif = tiff().TIFFClientOpen("image", "rm", &file, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                                   mem_unmap);
        if (!tif) return std::nullopt;
        uint32_t w = 0, h = 0;
        tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        tiff().TIFFClose(tif);
        return std::pair{w, h};
    }
    if (is_jpeg(bytes)) return jpeg_size(bytes);
    int w = 0, h = 0, comp = 0;
    // The PNM check must come before stb reads the header here as well.
    if (bytes.size() > size_t(INT32_MAX) || pnm_header_fault(bytes)) return std::nullopt;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp)) return std::nullopt;
    return std::pair{uint32_t(w), uint32_t(h)};
}

vlm::Result<RgbaImage> decode_image_data(std::span<const uint8_t> bytes, const DecodeLimits& limits) {
    // Sizes are checked from the header before any pixel is decoded.
    auto within = [&](uint64_t w, uint64_t h) -> vlm::Status {
        // Each side and the area are limited separately, so a very long thin picture can fail on
        // max_side with few pixels.
        if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels)
            return vlm::fail(fmt::format("image of {} x {} exceeds the decoding limit", w, h));
        return {};
    };
    // The decoders count bytes, at four per pixel.
    const uint64_t max_bytes = limits.max_pixels * 4;
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        int w = 0, h = 0;
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return vlm::fail("invalid WebP data");
        // decode_webp takes no limit on the sides, so they are checked here; the JPEG and TIFF
        // decoders are handed max_side instead.
        if (auto ok = within(uint64_t(w), uint64_t(h)); !ok) return std::unexpected(ok.error());
        return decode_webp(bytes, max_bytes);
    }
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
        return decode_tiff(bytes, max_bytes, limits.max_side);
    }
    if (is_jpeg(bytes)) return decode_jpeg(bytes, max_bytes, limits.max_side);
    int w = 0, h = 0, comp = 0;
    if (bytes.size() > size_t(INT32_MAX)) return vlm::fail("file too large");
    // decode_stb makes this check too, but stbi_info_from_memory below would read the header
    // before that.
    if (auto fault = pnm_header_fault(bytes)) return vlm::fail(std::string(*fault));
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &comp))
        return vlm::fail(stbi_failure_reason() ? stbi_failure_reason() : "unrecognised image format");
    if (auto ok = within(uint64_t(w), uint64_t(h)); !ok) return std::unexpected(ok.error());
    return decode_stb(bytes, max_bytes);
}

vlm::Result<RgbaImage> load_image_rgba(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path actual = path;
    // With an error code, exists does not throw; a path that cannot be examined is treated as
    // missing and searched for.
    if (!fs::exists(path, ec)) {
        std::optional<fs::path> found;
        // A bare file name has no parent directory to search, so it fails straight away.
        if (path.has_parent_path() && path.has_filename()) {
            // Only ASCII letters are folded, on both sides of the comparison; accented letters
            // must match exactly.
            const std::string lower = vlm::text::ascii_lower(path.filename().string());
            vlm::log::debug(kTarget, "[asset] path no existe — escaneando directorio para match case-insensitive",
                            {{"dir", path.parent_path().string()}, {"file", lower}});
            fs::directory_iterator it(path.parent_path(), ec), end;
            // If the directory cannot be opened, ec is set and the loop does not run. Where
            // several names differ only in case, the first one listed wins.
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
            // Looked up only to tell in the log whether the directory or just the file is missing.
            std::error_code ec2;
            const bool dir_exists = path.has_parent_path() && fs::exists(path.parent_path(), ec2);
            // A missing picture is routine (optional media); the frame
            // says it, rate-limited.
            vlm::log::info(kTarget, "[asset] FALLO — archivo no encontrado (ni directo ni case-insensitive)",
                           {{"path", path.string()}, {"dir_exists", dir_exists}});
            return vlm::fail(fmt::format("file not found: {}", path.string()));
        }
        actual = *found;
    }

    // From here on the file was found, so a failure is logged as a warning, with the path really
    // used.
    auto failed = [&](const std::string& error) -> vlm::Result<RgbaImage> {
        vlm::log::warn(kTarget, "[asset] FALLO — error al abrir imagen", {{"path", actual.string()}, {"error", error}});
        return vlm::fail(error);
    };
    const std::string name = actual.filename().string();
    const size_t dot = name.rfind('.');
    // Taken from the name found on disk: "Foto.PNG" gives "png". A name whose only dot comes
    // first, such as ".png", has no extension, and decode_image then reports that.
    const std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : vlm::text::ascii_lower(name.substr(dot + 1));
    std::ifstream in(actual, std::ios::binary);
    if (!in) return failed(fmt::format("cannot open {}", actual.string()));
    // The extra parentheses keep the line from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal; bad() is set only by a real read failure.
    if (in.bad()) return failed("read error");
    auto img = decode_image(bytes, ext);
    if (!img) return failed(img.error().to_string());
    vlm::log::debug(kTarget, "[asset] OK — imagen cargada", {{"path", actual.string()}, {"w", img->width}, {"h", img->height}});
    return img;
}

}  // namespace vlm_renderer
