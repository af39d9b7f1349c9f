/*
 * Turns the text of a backglass file into one RGBA picture by picking a background image from the
 * XML and blending the lit lamps over it. Control runs from reading the bytes, through making them
 * valid UTF-8, to the XML walk, which sends the background and each lamp image through the same
 * Base64 and picture decoders. A background that cannot be decoded ends the reading with an error,
 * while a lamp that cannot be used is only left out. Lamps are collected first, then sorted by
 * depth, then drawn, because drawing follows the order it is given. No state is kept between
 * calls; strings taken from the XML are views into the parsed document, so they are copied before
 * it goes.
 */
#include "vizodu/directb2s/directb2s.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/utf8.h"

namespace vlm_directb2s {

namespace {

using vlm::log::Level;

// Fixed at warning level: the caller's ReaderLog changes only the summary events, which go through
// their own lambda in parse_directb2s.
void warn(std::string_view message, std::initializer_list<vlm::log::Field> fields = {}) {
    vlm::log::emit(Level::Warn, kLogTarget, message, fields);
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The length test comes first, as std::equal reads as many bytes as the signature has.
bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() && std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// ---- numbers

// Digits with an optional sign, as a magnitude no larger than `limit`.
std::optional<std::uint64_t> parse_magnitude(std::string_view s, bool& negative, bool allow_minus, std::uint64_t limit) {
    negative = false;
    if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A sign with nothing after it, such as "+", is no number, and neither is empty text.
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + std::uint64_t(c - '0');
        // Testing after each digit keeps v within the limit before the next multiplication, so 64
        // bits cannot overflow however long the text is. With limit 255, "256" goes 2, 25, 256 and
        // is refused at the last digit, while "007" gives 7.
        if (v > limit) return std::nullopt;
    }
    return v;
}

// ---- XML helpers

std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    // Drops a namespace prefix: "b2s:Images" becomes "Images", and a name without a colon stays
    // whole.
    if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return name;
}

// The first element child with this local name, whatever its prefix.
pugi::xml_node first_child(const pugi::xml_node& parent, std::string_view name) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == name) return c;
    return {};
}

// An attribute matched by its exact name (a prefixed one never matches a
// plain name).
std::optional<std::string_view> attribute(const pugi::xml_node& node, const char* name) {
    pugi::xml_attribute a = node.attribute(name);
    // A missing attribute gives none, but one present with no text gives an empty view; callers
    // rely on the difference. The view points into the XML document and is valid only as long as
    // that is.
    if (!a) return std::nullopt;
    return std::string_view(a.value());
}

// The "Value" attribute of the root's first child of that name.
std::optional<std::string_view> root_value(const pugi::xml_node& root, std::string_view name) {
    pugi::xml_node child = first_child(root, name);
    if (!child) return std::nullopt;
    return attribute(child, "Value");
}

// Takes decoded code points, not bytes: several of these, such as U+00A0 and U+3000, take more
// than one byte in UTF-8.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string trim_white_space(std::string_view s) {
    std::u32string chars = vlm::utf8::to_u32(s);
    std::size_t b = 0, e = chars.size();
    while (b < e && is_white_space(chars[b])) ++b;
    while (e > b && is_white_space(chars[e - 1])) --e;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = b; i < e; ++i) vlm::utf8::append(out, chars[i]);
    return out;
}

// The Base64 text of one image element of <Images>: its "Value" attribute
// whenever present, else its leading text trimmed; none when empty.
std::optional<std::string> find_blob(const pugi::xml_node& images, std::string_view tag) {
    // Only the first element with this tag counts; a later one of the same name is not tried, even
    // when the first is empty.
    pugi::xml_node node = first_child(images, tag);
    if (!node) return std::nullopt;
    std::string text;
    // An empty Value attribute still wins over the element's text, so such an element ends as an
    // empty blob. The attribute is taken untrimmed; only element text loses its outer white space.
    if (auto value = attribute(node, "Value")) {
        text = *value;
    } else if (pugi::xml_node first = node.first_child();
               first && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        text = trim_white_space(first.value());
    }
    if (text.empty()) {
        warn("[directb2s] blob vacío para elemento", {{"tag", tag}});
        return std::nullopt;
    }
    return text;
}

// Gives a lamp only when it belongs to the backglass, is lit at start, is visible and has a full
// position, size and image. Each failed test yields none, so one faulty lamp never stops the
// document. The cheap attribute tests come before the Base64 decoding, which spares that work for
// lamps that will not be drawn.
std::optional<B2sBulb> bulb_from_element(const pugi::xml_node& node) {
    if (local_name(node) != "Bulb") return std::nullopt;
    auto parent = attribute(node, "Parent");
    if (!parent || *parent != "Backglass") return std::nullopt;
    auto initial = attribute(node, "InitialState");
    auto visible = attribute(node, "Visible");
    // The two defaults differ: a missing or unreadable InitialState counts as off, a missing or
    // unreadable Visible as shown. Beyond that, any InitialState from 1 to 255 counts as lit, but
    // Visible must be exactly 1.
    std::uint8_t initial_value = initial ? parse_u8(*initial).value_or(0) : 0;
    std::uint8_t visible_value = visible ? parse_u8(*visible).value_or(1) : 1;
    if (initial_value == 0 || visible_value != 1) return std::nullopt;
    auto lx = attribute(node, "LocX"), ly = attribute(node, "LocY");
    auto w = attribute(node, "Width"), h = attribute(node, "Height");
    if (!lx || !ly || !w || !h) return std::nullopt;
    auto loc_x = parse_i32(*lx), loc_y = parse_i32(*ly);
    auto width = parse_u32(*w), height = parse_u32(*h);
    if (!loc_x || !loc_y || !width || !height) return std::nullopt;
    B2sBulb bulb;
    bulb.loc_x = *loc_x;
    bulb.loc_y = *loc_y;
    bulb.width = *width;
    bulb.height = *height;
    // A missing or unreadable depth puts the lamp at 0 instead of dropping it, unlike a bad
    // position or size.
    if (auto z = attribute(node, "ZOrder")) bulb.z_order = parse_i32(*z).value_or(0);
    auto image = attribute(node, "Image");
    if (!image || image->empty()) return std::nullopt;
    auto bytes = decode_base64_blob(*image);
    if (!bytes) {
        warn("[directb2s] bulb Image base64 inválido", {{"error", bytes.error().chain()}});
        return std::nullopt;
    }
    bulb.image_data = std::move(*bytes);
    return bulb;
}

// ---- Base64

constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte to its 6-bit value. Values end at 63, so the 0xFF marker cannot clash with one.
// The padding sign is marked invalid too, which is how the decoder notices it in a wrong place.
constexpr std::array<std::uint8_t, 256> make_base64_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) t[std::uint8_t(alphabet[i])] = i;
    return t;
}
constexpr auto kBase64 = make_base64_table();

// Decodes four symbols at a time into up to three bytes and refuses any text that is not the one
// canonical spelling of its data. "TWE=" has the values 19, 22 and 4, which make the bits 0x4D6100
// and the bytes 0x4D 0x61. Empty text passes and gives no bytes.
vlm::Result<std::vector<std::uint8_t>> decode_base64_canonical(std::string_view s) {
    if (s.size() % 4 != 0) return vlm::fail(fmt::format("invalid input length {}", s.size()));
    std::vector<std::uint8_t> out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t g = 0; g < s.size(); g += 4) {
        const bool last = g + 4 == s.size();
        std::size_t pad = 0;
        if (last) {
            // Padding is counted in the last group only, and two signs at most. Any other "=", as
            // in "A===" or in an earlier group, reaches the table lookup and is reported as
            // invalid padding.
            if (s[g + 3] == '=') pad = s[g + 2] == '=' ? 2 : 1;
        }
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t at = g + i;
            if (i >= 4 - pad) continue;
            const auto c = static_cast<unsigned char>(s[at]);
            const std::uint8_t v = kBase64[c];
            if (v == kInvalid) {
                if (c == '=') return vlm::fail(fmt::format("invalid padding at offset {}", at));
                return vlm::fail(fmt::format("invalid byte 0x{:02X} at offset {}", c, at));
            }
            // The four symbols land at bits 18, 12, 6 and 0, so the first output byte is the top
            // one of the 24.
            bits |= std::uint32_t(v) << (18 - 6 * i);
        }
        // Bits of the last symbol that carry no data must be zero.
        if (pad == 2 && (bits & 0xFFFF) != 0)
            return vlm::fail(fmt::format("invalid last symbol at offset {}", g + 1));
        // With one padding sign three symbols carry 18 bits, of which 16 are data. "TWF=" leaves
        // 0x40 in the low byte and is refused, where "TWE=" leaves zero.
        if (pad == 1 && (bits & 0xFF) != 0)
            return vlm::fail(fmt::format("invalid last symbol at offset {}", g + 2));
        out.push_back(std::uint8_t(bits >> 16));
        if (pad < 2) out.push_back(std::uint8_t(bits >> 8));
        if (pad < 1) out.push_back(std::uint8_t(bits));
    }
    return out;
}

// ---- reading the file

B2sResult<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(DirectB2sError(DirectB2sError::Kind::Io, fmt::format("{}: {}", path.string(), std::strerror(errno))));
    std::error_code ec;
    // On some systems a directory opens as a stream without error, so it is tested for separately
    // to give a clear message.
    if (std::filesystem::is_directory(path, ec))
        return std::unexpected(DirectB2sError(DirectB2sError::Kind::Io, fmt::format("{}: Is a directory", path.string())));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(DirectB2sError(DirectB2sError::Kind::Io, fmt::format("{}: read failed", path.string())));
    return bytes;
}

}  // namespace

std::string DirectB2sError::text() const {
    switch (kind_) {
        case Kind::Io: return "i/o: " + detail_;
        case Kind::Xml: return "xml: " + detail_;
        case Kind::Base64: return "base64: " + detail_;
        case Kind::ImageDecode: return "image decode: " + detail_;
        case Kind::NotDirectB2s: return "not a directb2s file (root element missing or wrong)";
        case Kind::NoPreviewImage: return "no preview image found in <Images>";
    }
    // Each named kind has returned above. The fuzz target treats an empty error text as a failure,
    // so a new kind needs its own case.
    return {};
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
    bool negative = false;
    auto v = parse_magnitude(s, negative, false, std::numeric_limits<std::uint32_t>::max());
    if (!v) return std::nullopt;
    return std::uint32_t(*v);
}

std::optional<std::uint8_t> parse_u8(std::string_view s) {
    bool negative = false;
    auto v = parse_magnitude(s, negative, false, 255);
    if (!v) return std::nullopt;
    return std::uint8_t(*v);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    bool negative = false;
    // The magnitude may reach 2147483648, one more than the largest positive value, so that
    // "-2147483648" is accepted. The same digits without the minus pass here and are refused by
    // the range test below.
    auto v = parse_magnitude(s, negative, true, std::uint64_t(std::numeric_limits<std::int32_t>::max()) + 1);
    if (!v) return std::nullopt;
    // The sign is applied in 64 bits, where negating 2147483648 cannot overflow.
    const std::int64_t signed_value = negative ? -std::int64_t(*v) : std::int64_t(*v);
    if (signed_value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return std::int32_t(signed_value);
}

vlm::Result<std::vector<std::uint8_t>> decode_base64_blob(std::string_view text) {
    // A comma is not a Base64 symbol, so cutting there cannot lose image data:
    // "data:image/png;base64,TWE=" leaves "TWE=".
    if (auto comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    // Text on a single line is decoded in place, without a copy. Only CR and LF are forgiven; a
    // space or tab inside the text is refused by the decoder as an invalid byte.
    if (text.find_first_of("\r\n") == std::string_view::npos) return decode_base64_canonical(text);
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') joined.push_back(c);
    return decode_base64_canonical(joined);
}

std::optional<std::vector<std::uint8_t>> rebuild_png(std::span<const std::uint8_t> bytes) {
    const std::uint64_t len = bytes.size();
    // 20 bytes are the 8-byte signature plus the smallest possible chunk: length, type and CRC of
    // 4 bytes each, with no data.
    if (len < 20 || !has_png_signature(bytes)) return std::nullopt;
    std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
    out.reserve(bytes.size());
    std::uint64_t p = 8;
    bool ihdr = false;
    // Needs the 8 bytes of length and type to be present before they are read; a shorter tail ends
    // the walk.
    while (p + 8 <= len) {
        const std::uint64_t n = (std::uint64_t(bytes[p]) << 24) | (std::uint64_t(bytes[p + 1]) << 16) |
                                (std::uint64_t(bytes[p + 2]) << 8) | std::uint64_t(bytes[p + 3]);
        // End of the chunk: 12 bytes of framing plus its data. A 13-byte IHDR at position 8 ends
        // at 33. The sum is 64-bit, so a stored length near 4 GiB cannot wrap round and pass the
        // bounds test.
        const std::uint64_t e = p + 12 + n;
        // A chunk reaching past the input is dropped and ends the walk, but the chunks already
        // copied are kept, so a cut-off file may still give a picture.
        if (e > len) {
            warn("[directb2s] rebuild_png: chunk truncado", {{"pos", p}, {"data_len", n}, {"blob_len", len}});
            break;
        }
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + p + 4), 4);
        if (type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND" || type == "tRNS") {
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(p), bytes.begin() + std::ptrdiff_t(e));
            if (type == "IHDR") ihdr = true;
            // The first IEND ends the output, and whatever follows it in the input is left out.
            if (type == "IEND") {
                if (ihdr) return out;
                warn("[directb2s] rebuild_png: IHDR no encontrado — abortando");
                return std::nullopt;
            }
        } else {
            warn("[directb2s] rebuild_png: descartando chunk", {{"chunk", vlm::utf8::lossy(type)}, {"data_len", n}});
        }
        p = e;
    }
    if (!ihdr) {
        warn("[directb2s] rebuild_png: IHDR no encontrado — abortando");
        return std::nullopt;
    }
    // Reached when the input ran out before a whole IEND chunk. These 12 bytes are the only ones
    // not copied from the input, which gives the size bound the fuzz target checks.
    static constexpr std::uint8_t kIend[] = {0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    out.insert(out.end(), std::begin(kIend), std::end(kIend));
    return out;
}

vlm::Result<vlm_renderer::RgbaImage> decode_b2s_png(std::span<const std::uint8_t> bytes) {
    auto first = vlm_renderer::decode_image_data(bytes);
    if (first) return first;
    // The repair works on PNG chunks only, so for other formats the first error is the answer.
    if (!has_png_signature(bytes)) return first;
    warn("[directb2s] PNG fast-path falló, reconstruyendo PNG limpio", {{"error", first.error().chain()}});
    if (auto rebuilt = rebuild_png(bytes)) {
        warn("[directb2s] PNG reconstruido, reintentando decode",
             {{"original", bytes.size()}, {"rebuilt", rebuilt->size()}});
        // One retry only. CRCs were copied unchanged, so the filter helps against chunks the
        // decoder dislikes, not against damage inside a kept one.
        return vlm_renderer::decode_image_data(*rebuilt);
    }
    warn("[directb2s] rebuild_png falló — PNG truncado o sin signature");
    return vlm_renderer::decode_image_data(bytes);
}

// Expects the background to hold w x h x 4 bytes; the clipping below relies on it. Later lamps
// cover earlier ones, so the caller sorts them first. Each picture is decoded in its turn and
// released before the next, which keeps a single lamp image in memory at a time.
std::uint32_t composite_bulbs(std::vector<std::uint8_t>& background, std::uint32_t w, std::uint32_t h,
                              std::span<const B2sBulb> bulbs) {
    std::uint32_t composited = 0;
    for (const B2sBulb& bulb : bulbs) {
        // Counted before decoding, so a lamp whose picture fails is included in the result.
        ++composited;
        auto image = decode_b2s_png(bulb.image_data);
        if (!image) {
            warn("[directb2s] fallo al decodificar imagen de bulb", {{"error", image.error().chain()}});
            continue;
        }
        // The picture is cropped to the lamp's size, never scaled: a 100 x 50 lamp with an 80 x 60
        // picture draws 80 x 50 pixels.
        const std::uint32_t cols = std::min(bulb.width, image->width);
        const std::uint32_t rows = std::min(bulb.height, image->height);
        // Placement in 64-bit arithmetic: a 32-bit sum could overflow.
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::int64_t y = std::int64_t(bulb.loc_y) + r;
            if (y < 0 || y >= std::int64_t(h)) continue;
            const std::int64_t x0 = std::max<std::int64_t>(bulb.loc_x, 0);
            // Clips the row to the background. With loc_x -5, 20 columns and width 100, x runs
            // from 0 to 14 and the first source column is 5. A lamp wholly outside leaves x1 at or
            // below x0, and nothing is drawn.
            const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(bulb.loc_x) + cols, w);
            for (std::int64_t x = x0; x < x1; ++x) {
                const std::uint64_t c = std::uint64_t(x - bulb.loc_x);
                // The row step is the picture's full width, not the cropped number of columns;
                // using cols here would skew a cropped lamp.
                const std::uint8_t* s = image->pixels.data() + (std::uint64_t(r) * image->width + c) * 4;
                std::uint8_t* d = background.data() + (std::uint64_t(y) * w + std::uint64_t(x)) * 4;
                const std::uint32_t a = s[3];
                if (a == 0) continue;
                if (a == 255) {
                    std::memcpy(d, s, 4);
                    continue;
                }
                const std::uint32_t n = 255 - a;
                // Integer blend, rounded down: a lamp value of 200 with alpha 128 over 100 gives
                // (200 * 128 + 100 * 127) / 255 = 150. The sum is formed in 32 bits before the
                // division, so it does not overflow the byte.
                for (int k = 0; k < 3; ++k) d[k] = std::uint8_t((s[k] * a + d[k] * n) / 255);
                // An opaque background stays opaque: alpha 128 over 255 gives 128 + 127 = 255.
                d[3] = std::uint8_t(std::min<std::uint32_t>(255, a + (d[3] * n) / 255));
            }
        }
    }
    return composited;
}

B2sResult<DirectB2sBackglass> parse_directb2s(std::string_view text, ReaderLog log) {
    using Kind = DirectB2sError::Kind;
    auto summary = [&](std::string_view message, std::initializer_list<vlm::log::Field> fields) {
        vlm::log::emit(log.summary, kLogTarget, message, fields);
    };

    // The parse_doctype flag keeps declarations as nodes; by default pugixml skips them, and the
    // refusal below would find none. The encoding is fixed to UTF-8, the form load_directb2s hands
    // over.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed)
        return std::unexpected(DirectB2sError(Kind::Xml, fmt::format("{} at offset {}", parsed.description(), parsed.offset)));
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            return std::unexpected(DirectB2sError(Kind::Xml, "document type declarations are not allowed"));
    pugi::xml_node root = doc.document_element();
    if (!root || local_name(root) != "DirectB2SData") return std::unexpected(DirectB2sError(Kind::NotDirectB2s));

    DirectB2sBackglass out;
    // Copied into strings, because the views die with the document when this function returns. A
    // missing name or table type gives empty text, not an error.
    out.name = std::string(root_value(root, "Name").value_or(""));
    out.table_type = std::string(root_value(root, "TableType").value_or(""));
    if (auto v = root_value(root, "GrillHeight")) out.grill_height = parse_u32(*v).value_or(0);
    // Only the exact text "1" counts; "true" or "01" gives false.
    if (auto v = root_value(root, "DualBackglass")) out.dual_backglass = *v == "1";

    pugi::xml_node images = first_child(root, "Images");
    if (!images) {
        warn("[directb2s] <Images> no encontrado");
        return std::unexpected(DirectB2sError(Kind::NoPreviewImage));
    }
    // This loop only logs what the file holds; the choice of picture is made from the three
    // lookups after it.
    for (pugi::xml_node c = images.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        auto value = attribute(c, "Value");
        summary("[directb2s] elemento en <Images>",
                {{"tag", local_name(c)}, {"has_value_attr", value.has_value()}, {"value_len", value ? value->size() : 0}});
    }
    auto off = find_blob(images, "BackglassOffImage");
    auto plain = find_blob(images, "BackglassImage");
    auto on = find_blob(images, "BackglassOnImage");
    summary("[directb2s] blobs recolectados",
            {{"has_off", off.has_value()}, {"has_plain", plain.has_value()}, {"has_on", on.has_value()}});
    // The unlit picture comes first, since the lit lamps are drawn over it; then the plain one,
    // then the lit one. The choice is final: if the chosen blob fails to decode, the others are
    // not tried.
    const std::optional<std::string>& chosen = off ? off : plain ? plain : on;
    if (!chosen) return std::unexpected(DirectB2sError(Kind::NoPreviewImage));

    auto bytes = decode_base64_blob(*chosen);
    if (!bytes) return std::unexpected(DirectB2sError(Kind::Base64, bytes.error().chain()));
    auto background = decode_b2s_png(*bytes);
    if (!background) return std::unexpected(DirectB2sError(Kind::ImageDecode, background.error().chain()));
    // The size comes from the decoded picture, not from the XML, so it matches the pixel buffer
    // that composite_bulbs indexes.
    out.width = background->width;
    out.height = background->height;
    out.pixels = std::move(background->pixels);

    pugi::xml_node illumination = first_child(root, "Illumination");
    // Lamps are optional: without this element the background alone is a complete result.
    if (!illumination) return out;
    std::vector<B2sBulb> bulbs;
    for (pugi::xml_node c = illumination.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (auto bulb = bulb_from_element(c)) bulbs.push_back(std::move(*bulb));
    }
    summary("[directb2s] bulbs en <Illumination>", {{"total", bulbs.size()}});
    // Equal orders keep their file order, so the result is the same every time.
    std::stable_sort(bulbs.begin(), bulbs.end(), [](const B2sBulb& a, const B2sBulb& b) { return a.z_order < b.z_order; });
    // Drawn in place into the result's own pixels, lowest depth first, so the highest order ends
    // on top.
    const std::uint32_t composited = composite_bulbs(out.pixels, out.width, out.height, bulbs);
    summary("[directb2s] bulbs compuestos sobre el fondo", {{"composited", composited}});
    return out;
}

B2sResult<DirectB2sBackglass> load_directb2s(const std::filesystem::path& path, ReaderLog log) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text = *bytes;
    // The mark is removed before the UTF-8 test, so both the direct and the converted path start
    // at the document itself.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (vlm::utf8::valid(text)) return parse_directb2s(text, log);
    warn("[directb2s] XML no es UTF-8 válido, usando conversión lossy");
    // Kept in a named string because the parser receives only a view of it. Base64 text is plain
    // ASCII, so stray bytes in a name, for example, cost only those characters and not the
    // artwork.
    const std::string converted = vlm::utf8::lossy(text);
    return parse_directb2s(converted, log);
}

}  // namespace vlm_directb2s
