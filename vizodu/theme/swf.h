#pragma once
// Reading the SWF container: signature, body (inflated when compressed),
// frame-size rectangle and the tag walk. Every offset and length taken from
// the data is checked before use; inflation is bounded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"

namespace vlm_theme::swf {

using Bytes = std::span<const uint8_t>;

// Largest body a compressed movie may inflate to; more counts as an
// unreadable body.
inline constexpr size_t kMaxInflatedBody = size_t(256) << 20;

// At least three bytes, the first 'F', 'C' or 'Z', then "WS".
bool has_signature(Bytes data);

// Inflates a zlib stream (with its header). The stream must end within
// the data unless `stop_at_limit` is set, in which case inflation stops
// once `max_out` bytes are out and that prefix is the result. Without it,
// output beyond `max_out` is an error.
vlm::Result<std::vector<uint8_t>> inflate_zlib(Bytes data, size_t max_out, bool stop_at_limit = false);

// The movie body: the bytes after the 8-byte header, inflated for "CWS".
// Points into the file for "FWS".
struct Body {
    std::vector<uint8_t> owned;
    Bytes bytes;
};

// The body of an "FWS" or "CWS" movie; nothing for "ZWS", any other
// signature, fewer than 8 bytes or a compressed body that does not
// inflate completely within `max_inflated` bytes.
std::optional<Body> read_body(Bytes file, size_t max_inflated = kMaxInflatedBody);

// A RECT: signed Nbits-bit values in twips.
struct Rect {
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int64_t width() const { return int64_t(xmax) - xmin; }
    int64_t height() const { return int64_t(ymax) - ymin; }
};

// Bytes a RECT takes, from its first byte: ceil((5 + 4 * Nbits) / 8).
size_t rect_bytes(uint8_t first);

// The RECT at the start of `data`, or nothing when the data is too short.
std::optional<Rect> read_rect(Bytes data);

// Little-endian reads; callers check the bounds first.
inline uint16_t u16le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Tag {
    uint16_t code = 0;
    uint32_t length = 0;  // as declared
    Bytes body;           // the body when it lies within the data, else empty
    bool complete = false;
};

// Walks the tags from `start`. next() gives nothing once fewer than two
// bytes remain, a long header does not fit, or the previous tag claimed
// more bytes than remain. The End tag is returned like any other.
class TagReader {
public:
    TagReader(Bytes body, size_t start) : data_(body), pos_(start) {}
    std::optional<Tag> next();

private:
    Bytes data_;
    uint64_t pos_;
};

// Offset of the first tag of a body (RECT, frame rate, frame count), or
// nothing when the body cannot hold them.
std::optional<size_t> first_tag_offset(Bytes body);

}  // namespace vlm_theme::swf
