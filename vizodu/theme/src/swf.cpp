/*
 * Reads the outer structure of SWF files: the signature, the body after the 8-byte header, the
 * bit-packed stage rectangle and the sequence of tags. A caller obtains the body from read_body,
 * finds the first tag with first_tag_offset and walks on with TagReader. inflate_zlib serves the
 * body and also compressed data inside tags, always with a bound on its output.
 */
#include "vizodu/theme/swf.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

namespace vlm_theme::swf {

// 'F' is an uncompressed file, 'C' a zlib one and 'Z' an LZMA one. All three count as SWF here,
// though read_body opens only the first two.
bool has_signature(Bytes d) {
    return d.size() >= 3 && (d[0] == 'C' || d[0] == 'Z' || d[0] == 'F') && d[1] == 'W' && d[2] == 'S';
}

// With `stop_at_limit` the result is a prefix of at most `max_out` bytes and a longer stream is
// fine; without it a longer stream is an error. A stream that ends properly but early succeeds in
// both modes, so callers needing an exact size must check it.
vlm::Result<std::vector<uint8_t>> inflate_zlib(Bytes data, size_t max_out, bool stop_at_limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return vlm::fail("zlib: cannot start inflation");
    std::vector<uint8_t> out;
    // A bound that is the declared length is reserved whole: only the pages
    // written become resident, and growing by copies would hold the body
    // two and a half times over at its peak.
    out.reserve(stop_at_limit ? max_out : std::min<size_t>(max_out, std::max<size_t>(data.size() * 4, 4096)));
    uint8_t chunk[64 * 1024];
    size_t fed = 0;
    int rc = Z_OK;
    while (true) {
        // Cannot wrap: `out` never grows past `max_out`, because a larger output returns before
        // the insert.
        const size_t room = max_out - out.size();
        if (stop_at_limit && room == 0) break;
        if (zs.avail_in == 0 && fed < data.size()) {
            // zlib counts input in a 32-bit field, so larger data is fed in pieces of at most 1
            // GiB.
            const size_t take = std::min<size_t>(data.size() - fed, 1u << 30);
            zs.next_in = const_cast<Bytef*>(data.data() + fed);
            zs.avail_in = uInt(take);
            fed += take;
        }
        // Never more output per call than allowed (one byte more shows an
        // overflow), so input past the bound is not decoded.
        const size_t want = std::min<size_t>(sizeof chunk, stop_at_limit ? room : room + 1);
        zs.next_out = chunk;
        zs.avail_out = uInt(want);
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = want - zs.avail_out;
        if (produced > room) {
            inflateEnd(&zs);
            return vlm::fail(fmt::format("zlib: data inflates beyond {} bytes", max_out));
        }
        out.insert(out.end(), chunk, chunk + produced);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
        if (rc == Z_STREAM_END) break;
        // No output and no input left means the stream is cut short; without this exit the loop
        // would never end.
        if (rc == Z_BUF_ERROR && produced == 0 && zs.avail_in == 0 && fed >= data.size()) break;
    }
    // Copied before inflateEnd, after which the stream's state is released.
    std::string message = zs.msg ? zs.msg : "";
    inflateEnd(&zs);
    // With a prefix asked for, what follows it is never looked at.
    if (rc == Z_STREAM_END || (stop_at_limit && out.size() == max_out)) return out;
    if (rc == Z_BUF_ERROR || rc == Z_OK) return vlm::fail("zlib: data ends before the stream does");
    return vlm::fail(fmt::format("zlib: {}", message.empty() ? "invalid data" : message));
}

std::optional<Body> read_body(Bytes file, size_t max_inflated) {
    if (file.size() < 8 || !has_signature(file)) return std::nullopt;
    Body body;
    if (file[0] == 'F') {
        body.bytes = file.subspan(8);
        return body;
    }
    if (file[0] != 'C') return std::nullopt;
    auto inflated = inflate_zlib(file.subspan(8), max_inflated);
    if (!inflated) return std::nullopt;
    body.owned = std::move(*inflated);
    // Set after the move, so the view points into the buffer that the Body itself owns. For an
    // uncompressed file it points into the caller's data, which must then outlive the Body.
    body.bytes = body.owned;
    return body;
}

// The top five bits give the width of each of four fields. With 15 bits it is 5 + 60 = 65 bits,
// rounded up to 9 bytes.
size_t rect_bytes(uint8_t first) {
    const size_t nbits = first >> 3;
    return (5 + 4 * nbits + 7) / 8;
}

std::optional<Rect> read_rect(Bytes data) {
    if (data.empty()) return std::nullopt;
    const size_t need = rect_bytes(data[0]);
    if (data.size() < need) return std::nullopt;
    const unsigned nbits = data[0] >> 3;
    size_t bit = 5;
    auto take = [&]() -> int32_t {
        if (nbits == 0) return 0;
        uint32_t v = 0;
        // Bits are taken from the highest of each byte down, and `bit` carries on from one field
        // to the next, so the four calls below must keep their order.
        for (unsigned i = 0; i < nbits; ++i, ++bit) v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
        // Sign-extend the Nbits-bit two's-complement value.
        if (nbits < 32 && (v & (1u << (nbits - 1)))) v |= ~((1u << nbits) - 1);
        return int32_t(v);
    };
    Rect r;
    r.xmin = take();
    r.xmax = take();
    r.ymin = take();
    r.ymax = take();
    return r;
}

std::optional<size_t> first_tag_offset(Bytes body) {
    if (body.empty()) return std::nullopt;
    // The 4 bytes after the rectangle are the frame rate and the frame count.
    const size_t at = rect_bytes(body[0]) + 4;
    if (body.size() < at) return std::nullopt;
    return at;
}

// A header holds the code in its upper ten bits and the length in its lower six: 0x0243 is code 9
// with 3 bytes. A length of 0x3F means that a 32-bit length follows.
std::optional<Tag> TagReader::next() {
    if (pos_ + 2 > data_.size()) return std::nullopt;
    const uint16_t header = u16le(data_.data() + pos_);
    Tag tag;
    tag.code = uint16_t(header >> 6);
    tag.length = header & 0x3F;
    uint64_t start = pos_ + 2;
    if (tag.length == 0x3F) {
        if (pos_ + 6 > data_.size()) {
            pos_ = data_.size();
            return std::nullopt;
        }
        tag.length = u32le(data_.data() + pos_ + 2);
        start = pos_ + 6;
    }
    const uint64_t end = start + tag.length;
    // A tag running past the end is still returned, with `complete` false and no body. The
    // position then lies beyond the data, so the next call returns nothing.
    tag.complete = end <= data_.size();
    if (tag.complete) tag.body = data_.subspan(size_t(start), tag.length);
    pos_ = end;
    return tag;
}

}  // namespace vlm_theme::swf
