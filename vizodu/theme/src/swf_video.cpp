/*
 * Repackages a Flash movie that holds nothing but an embedded video as an FLV file, without
 * re-encoding. One pass over the tags collects the stream's description and its frame payloads,
 * and any tag outside a short list of harmless ones rules the movie out. The frames are then
 * sorted by number and written as FLV tags with evenly spaced timestamps, with is_key_frame
 * supplying the frame type that FLV wants and SWF does not store. The payloads are views into the
 * inflated body, which has to stay alive until the FLV is written.
 */
#include "vizodu/theme/swf_video.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"

namespace vlm_theme {

namespace {

constexpr std::string_view kSwfVideoTarget = "vlm_theme";

struct Frame {
    uint16_t number;
    swf::Bytes data;
};

void put_u24(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void put_u32be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    put_u24(out, v);
}

// Key frame of one payload as the FLV header byte must say.
bool is_key_frame(uint8_t codec, swf::Bytes data, size_t index) {
    if (index == 0) return true;  // a stream starts with a key frame
    switch (codec & 0x0F) {
        case 2: {
            // Sorenson H.263: 17-bit start code, 5-bit version, 8-bit
            // temporal reference, 3-bit picture size (0 and 1: a custom
            // size follows in 8 or 16 bits per side), then the 2-bit
            // picture type, 0 for an intra picture.
            auto bits = [&](size_t at, unsigned count) -> std::optional<unsigned> {
                if ((at + count + 7) / 8 > data.size()) return std::nullopt;
                unsigned v = 0;
                for (size_t i = at; i < at + count; ++i) v = (v << 1) | ((data[i / 8] >> (7 - i % 8)) & 1u);
                return v;
            };
            const auto size_code = bits(30, 3);
            if (!size_code) return false;
            // The picture size code ends at bit 33. Code 0 adds two 8-bit sides and code 1 two
            // 16-bit ones, so the type sits at bit 49, 65 or 33.
            const size_t at = 33 + (*size_code == 0 ? 16 : *size_code == 1 ? 32 : 0);
            const auto type = bits(at, 2);
            return type && *type == 0;
        }
        case 4:
        case 5:
            // VP6: the first frame byte's top bit is set on inter frames.
            return !data.empty() && (data[0] & 0x80) == 0;
        default:
            return data.size() >= 4 && (data[3] & 0x02) == 0;
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> try_extract_swf_video_as_flv(std::span<const uint8_t> movie, size_t max_inflated) {
    // Accepts plain (F) and zlib-compressed (C) movies; the LZMA form, which starts with Z, is
    // turned down.
    if (movie.size() < 8 || (movie[0] != 'F' && movie[0] != 'C')) return std::nullopt;
    auto body_holder = swf::read_body(movie, max_inflated);
    if (!body_holder || body_holder->bytes.empty()) return std::nullopt;
    const swf::Bytes body = body_holder->bytes;

    // The stage rectangle takes 5 + 4n bits, n being the top five bits of its first byte. That sum
    // is odd, so this division always rounds down and r is one less than the rectangle's byte
    // length: n = 15 gives 65 bits, 9 bytes and r = 8. The frame rate is therefore at r + 1, the
    // frame count at r + 3 and the first tag at r + 5.
    const size_t r = (4 * size_t(body[0] >> 3) + 5) / 8;
    if (body.size() < r + 5) return std::nullopt;
    // The rate is 8.8 fixed point: 0x1E00 is 30 frames per second.
    const double fps = double(swf::u16le(body.data() + r + 1)) / 256.0;

    struct Stream {
        uint16_t width, height;
        uint8_t codec;
    };
    std::optional<Stream> stream;
    std::vector<Frame> frames;
    size_t non_video_tags = 0;
    swf::TagReader tags(body, r + 5);
    while (auto tag = tags.next()) {
        if (tag->code == 0) break;
        const swf::Bytes b = tag->body;
        switch (tag->code) {
            case 60:
                if (b.size() >= 10) stream = Stream{swf::u16le(b.data() + 4), swf::u16le(b.data() + 6), b[9]};
                break;
            case 61:
                if (b.size() >= 4) frames.push_back({swf::u16le(b.data() + 2), b.subspan(4)});
                break;
            // Frame ends, background colour, placing and removing, file attributes, metadata and
            // scene labels can go along with a pure video. Anything else, such as a shape or a
            // script, would be lost in an FLV and so disqualifies the movie.
            case 1: case 9: case 26: case 28: case 69: case 77: case 86: break;
            default: ++non_video_tags;
        }
    }
    if (!stream || frames.empty() || non_video_tags != 0) return std::nullopt;
    vlm::log::warn(kSwfVideoTarget, "try_extract_swf_video_as_flv: SWF con video embebido detectado",
                   {{"frames", frames.size()}, {"fps", fps}, {"width", stream->width}, {"height", stream->height},
                    {"codec", unsigned(stream->codec)}, {"non_video_tags", non_video_tags}});

    // Stable, so frames with equal numbers keep their file order.
    std::stable_sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.number < b.number; });
    // Whole milliseconds per frame, rounded down: 30 fps gives 33. Rates below 1, including 0,
    // count as 1, which avoids a division by zero.
    const double ms = std::floor(1000.0 / std::max(fps, 1.0));
    const uint32_t duration = uint32_t(std::clamp(ms, 0.0, 4294967295.0));
    const uint8_t codec = stream->codec & 0x0F;
    // VP6 packets carry a size-adjustment byte that the SWF form lacks.
    const bool vp6 = codec == 4 || codec == 5;

    std::vector<uint8_t> flv;
    flv.reserve(std::min(frames.size() * size_t(25000), body.size() + frames.size() * 16 + 13));
    // Version 1, the video-only flag, a header length of 9, and then the zero size that FLV
    // expects before its first tag.
    const uint8_t header[] = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    flv.insert(flv.end(), std::begin(header), std::end(header));
    for (size_t i = 0; i < frames.size(); ++i) {
        const swf::Bytes data = frames[i].data;
        const uint64_t payload = uint64_t(data.size()) + (vp6 ? 1 : 0);
        if (payload + 1 > 0xFFFFFF) return std::nullopt;  // does not fit the 24-bit size
        // Time follows the position in the sorted list, not the stored frame number, so gaps in
        // the numbering leave no pause. At 33 ms the frame at index 30 gets 990.
        const uint32_t t = uint32_t(uint64_t(duration) * i);
        flv.push_back(9);
        put_u24(flv, uint32_t(payload + 1));
        put_u24(flv, t & 0xFFFFFF);
        // FLV keeps the low 24 bits of the timestamp first and the top 8 bits in this extra byte.
        flv.push_back(uint8_t(t >> 24));
        put_u24(flv, 0);
        flv.push_back(uint8_t(((is_key_frame(stream->codec, data, i) ? 1 : 2) << 4) | codec));
        if (vp6) flv.push_back(0);
        flv.insert(flv.end(), data.begin(), data.end());
        // Size of the tag just written: 11 header bytes, the type and codec byte, and the payload.
        put_u32be(flv, uint32_t(payload + 12));
    }
    vlm::log::warn(kSwfVideoTarget, "try_extract_swf_video_as_flv: FLV construido OK", {{"flv_size", flv.size()}});
    return flv;
}

}  // namespace vlm_theme
