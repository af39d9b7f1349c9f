#pragma once
// The DirectB2S backglass reader: a ".directb2s" file (XML with the
// backglass artwork and its lamps as Base64 images) turned into one RGBA
// picture of the backglass as it looks when the table starts, the
// background with every lamp lit at start drawn over it. Stateless: each
// call reads one file from scratch. Used by the cabinet's backglass window
// and by the desktop's backglass preview.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "vizodu/renderer/image_decode.h"

namespace vlm_directb2s {

inline constexpr std::string_view kLogTarget = "vlm_directb2s";

struct DirectB2sBackglass {
    std::string name;
    std::string table_type;
    std::uint32_t grill_height = 0;
    bool dual_backglass = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4, straight RGBA, rows top first
};

// One lamp kept for drawing; its image is decoded only when it is drawn.
struct B2sBulb {
    std::vector<std::uint8_t> image_data;
    std::int32_t loc_x = 0;
    std::int32_t loc_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t z_order = 0;
};

class DirectB2sError {
public:
    enum class Kind { Io, Xml, Base64, ImageDecode, NotDirectB2s, NoPreviewImage };
    DirectB2sError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind() const { return kind_; }
    // "i/o: …", "xml: …", "base64: …", "image decode: …", or the fixed texts.
    std::string text() const;

private:
    Kind kind_;
    std::string detail_;  // the underlying error's own text (empty for the last two kinds)
};

template <class T>
using B2sResult = std::expected<T, DirectB2sError>;

// Levels of the reader's log events. The cabinet logs every one as a
// warning; the desktop keeps the four summary events ("elemento en
// <Images>", "blobs recolectados", "bulbs en <Illumination>", "bulbs
// compuestos sobre el fondo") at debug level.
struct ReaderLog {
    vlm::log::Level summary = vlm::log::Level::Warn;
};

// Reads the file: a leading UTF-8 byte-order mark is dropped, text that is
// not UTF-8 is converted with replacement characters (and a warning).
B2sResult<DirectB2sBackglass> load_directb2s(const std::filesystem::path& path, ReaderLog log = {});

// Reads a whole document. A document type declaration refuses it.
B2sResult<DirectB2sBackglass> parse_directb2s(std::string_view text, ReaderLog log = {});

// Decodes an embedded image (format from its content) to RGBA. A PNG the
// decoder refuses is filtered by `rebuild_png` and decoded once more.
// Pictures beyond 16384 pixels a side or 64 Mpx are refused from their
// header, before any pixel memory is taken.
vlm::Result<vlm_renderer::RgbaImage> decode_b2s_png(std::span<const std::uint8_t> bytes);

// Keeps only the IHDR, PLTE, IDAT, IEND and tRNS chunks of a PNG (CRCs
// copied as stored), ending with an IEND chunk; none when the input is
// shorter than 20 bytes, lacks the signature or holds no IHDR.
std::optional<std::vector<std::uint8_t>> rebuild_png(std::span<const std::uint8_t> bytes);

// The Base64 text of an image: anything up to the first comma is dropped
// (a data-URL prefix), line breaks are removed, the rest must be canonical
// standard Base64 with its padding.
vlm::Result<std::vector<std::uint8_t>> decode_base64_blob(std::string_view text);

// Plain decimal numbers as the file gives them: an optional "+" ("-" too
// for the signed form), then digits only, within the type's range.
std::optional<std::uint32_t> parse_u32(std::string_view s);
std::optional<std::int32_t> parse_i32(std::string_view s);
std::optional<std::uint8_t> parse_u8(std::string_view s);

// Draws the lamps over the background (w x h RGBA) in the given order;
// returns how many were taken, drawn or not.
std::uint32_t composite_bulbs(std::vector<std::uint8_t>& background, std::uint32_t w, std::uint32_t h,
                              std::span<const B2sBulb> bulbs);

}  // namespace vlm_directb2s
