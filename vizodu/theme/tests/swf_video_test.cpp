// Pure video movies rebuilt as FLV streams.
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/theme/swf_video.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme {
namespace {

namespace tw = vlm_theme::testing;

// One parsed tag. data_size counts the video header byte and data does not, so data.size() is
// data_size - 1.
struct FlvTag {
    uint32_t data_size, timestamp;
    uint8_t header;
    tw::Bytes data;  // after the video header byte
    uint32_t previous_size;
};

// Reads n bytes, at most 4, most significant first: 0x01 0x02 gives 0x0102. There is no bounds
// check, so at + n must lie within b.
uint32_t be(const tw::Bytes& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

// Walks the whole stream and checks its framing on the way, so the tests need only compare frames.
// The stream must hold at least the 13 opening bytes.
std::vector<FlvTag> tags_of(const tw::Bytes& flv) {
    // The signature, version 1, the video-only flag, a header length of 9, then the zero size that
    // stands before the first tag.
    EXPECT_EQ(tw::Bytes(flv.begin(), flv.begin() + 13), (tw::Bytes{'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0}));
    std::vector<FlvTag> out;
    size_t p = 13;
    while (p + 11 <= flv.size()) {
        EXPECT_EQ(flv[p], 9);
        FlvTag t;
        t.data_size = be(flv, p + 1, 3);
        // The low 24 bits come first and the top 8 bits follow in a byte of their own, so the four
        // bytes are not one plain big-endian number.
        t.timestamp = be(flv, p + 4, 3) | (uint32_t(flv[p + 7]) << 24);
        EXPECT_EQ(be(flv, p + 8, 3), 0u);
        t.header = flv[p + 11];
        // The body starts at p + 11 with the header byte; data takes the rest, up to p + 11 +
        // data_size. This needs a data_size of at least 1.
        t.data.assign(flv.begin() + long(p) + 12, flv.begin() + long(p) + 11 + t.data_size);
        t.previous_size = be(flv, p + 11 + t.data_size, 4);
        EXPECT_EQ(t.previous_size, t.data_size + 11);
        p += 11 + t.data_size + 4;
        out.push_back(std::move(t));
    }
    // Leftover bytes too few for a tag header end the loop quietly and are caught here.
    EXPECT_EQ(p, flv.size());
    return out;
}

// Frames are written in the order given, under the numbers given, so a test can store them out of
// order. No end tag is added, which lets callers append more tags. The attribute, background and
// placement tags must not stop a movie from counting as pure video.
tw::SwfMovie video_movie(uint8_t codec, const std::vector<std::pair<uint16_t, tw::Bytes>>& frames) {
    tw::SwfMovie m;
    m.add(69, tw::Bytes{0, 0, 0, 0}).add(9, tw::set_background_color(0, 0, 0));
    m.add(60, tw::define_video_stream(1, uint16_t(frames.size()), 320, 240, codec));
    for (const auto& [n, data] : frames) {
        m.add(26, tw::place_object2(1, 1));
        m.add(61, tw::video_frame(1, n, data)).show_frame();
    }
    return m;
}

TEST(SwfVideo, FramesSortedTimedAndFramed) {
    const tw::Bytes a{0xA0, 1, 2, 0}, b{0xB0, 1, 2, 2, 9}, c{0xC0, 1, 2, 0, 7, 7};
    // Stored as 2, 0, 1; the stream must come out as 0, 1, 2.
    tw::SwfMovie m = video_movie(3, {{2, c}, {0, a}, {1, b}});
    vlm::log::ScopedCapture capture;
    auto flv = try_extract_swf_video_as_flv(m.cws());
    ASSERT_TRUE(flv);
    // Each frame costs 16 bytes beside its data: an 11-byte tag header, the video header byte and
    // the 4-byte trailing size. Here that is 13 + 48 + 15 = 76.
    EXPECT_EQ(flv->size(), 13 + 3 * 16 + a.size() + b.size() + c.size());
    const auto tags = tags_of(*flv);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].data, a);
    EXPECT_EQ(tags[1].data, b);
    EXPECT_EQ(tags[2].data, c);
    // Time is the frame number times 40 ms, the interval at this movie's rate, and not the order
    // of storage.
    EXPECT_EQ(tags[0].timestamp, 0u);
    EXPECT_EQ(tags[1].timestamp, 40u);
    EXPECT_EQ(tags[2].timestamp, 80u);
    // Screen video keeps the fourth-byte rule: 0x02 set is an inter frame.
    EXPECT_EQ(tags[0].header, 0x13);
    // The high half of the header byte is 1 for a key frame and 2 for an inter frame; the low half
    // is the codec. The fourth byte of b is 2, hence 0x23.
    EXPECT_EQ(tags[1].header, 0x23);
    EXPECT_EQ(tags[2].header, 0x13);
    EXPECT_TRUE(capture.sink().contains("try_extract_swf_video_as_flv: SWF con video embebido detectado"));
    EXPECT_TRUE(capture.sink().contains("try_extract_swf_video_as_flv: FLV construido OK"));
}

TEST(SwfVideo, KeyFramesByCodec) {
    // Sorenson H.263 headers: start code, version, reference, size code,
    // [custom size], picture type.
    tw::BitWriter intra, inter, custom_inter;
    // These 30 bits are common to the three headers; the size code comes next.
    for (tw::BitWriter* w : {&intra, &inter, &custom_inter}) w->bits(1, 17), w->bits(0, 5), w->bits(0, 8);
    intra.bits(2, 3), intra.bits(0, 2), intra.bits(0, 20);
    inter.bits(2, 3), inter.bits(1, 2), inter.bits(0, 20);
    // Size code 1 puts two 16-bit dimensions before the picture type, moving it from bit 33 to bit
    // 65. A reader that did not skip them would take bits of the width for the type.
    custom_inter.bits(1, 3), custom_inter.bits(320, 16), custom_inter.bits(240, 16), custom_inter.bits(1, 2),
        custom_inter.bits(0, 6);
    // The first frame is marked key whatever its bits say. After it, VP6 looks at the top bit of
    // the first byte: 0x80 is inter. Codec 0x14 is cut to its low half, 4, and treated as VP6. A
    // screen video frame too short to have a fourth byte counts as inter.
    struct Case {
        const char* name;
        uint8_t codec;
        tw::Bytes frame0, frame1;
        uint8_t header0, header1;
        bool adjusted;
    } cases[] = {
        {"H.263 intra then inter", 2, intra.bytes(), inter.bytes(), 0x12, 0x22, false},
        {"H.263 custom size inter", 2, intra.bytes(), custom_inter.bytes(), 0x12, 0x22, false},
        {"H.263 intra twice", 2, intra.bytes(), intra.bytes(), 0x12, 0x12, false},
        {"first frame is always key", 2, inter.bytes(), intra.bytes(), 0x12, 0x12, false},
        {"VP6", 4, tw::Bytes{0x00, 1, 2}, tw::Bytes{0x80, 1, 2}, 0x14, 0x24, true},
        {"VP6 alpha", 5, tw::Bytes{0x80, 1}, tw::Bytes{0x00, 1}, 0x15, 0x15, true},
        {"codec nibble of 0x14", 0x14, tw::Bytes{0, 0, 0, 0}, tw::Bytes{0x80}, 0x14, 0x24, true},
        {"short inter frame", 3, tw::Bytes{0, 0, 0, 0}, tw::Bytes{1, 2}, 0x13, 0x23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto flv = try_extract_swf_video_as_flv(video_movie(c.codec, {{0, c.frame0}, {1, c.frame1}}).fws());
        ASSERT_TRUE(flv);
        const auto tags = tags_of(*flv);
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_EQ(tags[0].header, c.header0);
        EXPECT_EQ(tags[1].header, c.header1);
        tw::Bytes expected = c.frame1;
        // VP6 data gains one zero byte in front, which FLV expects for that codec, so 80 01 02
        // becomes 00 80 01 02.
        if (c.adjusted) expected.insert(expected.begin(), 0x00);
        EXPECT_EQ(tags[1].data, expected);
    }
}

TEST(SwfVideo, NotAPureVideoMovie) {
    const tw::Bytes frame{0, 0, 0, 0};
    tw::SwfMovie with_shape = video_movie(2, {{0, frame}});
    // A single drawing tag is enough to disqualify a movie that is otherwise valid video.
    with_shape.add(2, tw::define_shape_rect(5, 0, 20, 0, 20));
    tw::SwfMovie no_stream;
    no_stream.add(61, tw::video_frame(1, 0, frame)).show_frame();
    tw::SwfMovie no_frames;
    // The stream is defined, but its frame tag has 3 bytes, too few for the 16-bit stream id and
    // 16-bit frame number.
    no_frames.add(60, tw::define_video_stream(1, 0, 320, 240, 2)).add(61, tw::Bytes{1, 0, 0});
    tw::Bytes damaged = video_movie(2, {{0, frame}}).cws();
    // Byte 12 lies past the 8-byte file header, inside the compressed data, so the signature still
    // matches and inflation fails.
    damaged[12] ^= 0xFF;
    const tw::Bytes cases[] = {
        with_shape.fws(),
        no_stream.fws(),
        no_frames.fws(),
        video_movie(2, {{0, frame}}).zws(),
        damaged,
        tw::Bytes{'F', 'W', 'S', 10, 8, 0, 0, 0},
        tw::Bytes{'F', 'W', 'S', 10, 8, 0, 0},
        tw::Bytes{'F', 'W', 'S', 10, 8, 0, 0, 0, 0xF8, 0, 0},  // body too short for its RECT
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        vlm::log::ScopedCapture capture;
        EXPECT_FALSE(try_extract_swf_video_as_flv(cases[i])) << i;
        // Refusal is silent: a movie that is not pure video is an ordinary outcome and logs
        // nothing.
        EXPECT_TRUE(capture.sink().events().empty()) << i;
    }
}

TEST(SwfVideo, RateTruncationAndLimits) {
    const tw::Bytes frame{0, 0, 0, 0};
    tw::SwfMovie still = video_movie(2, {{0, frame}, {1, frame}});
    // A rate of 0 cannot be divided by; frames are then one second apart.
    still.frame_rate = 0;
    auto flv = try_extract_swf_video_as_flv(still.fws());
    ASSERT_TRUE(flv);
    EXPECT_EQ(tags_of(*flv)[1].timestamp, 1000u);

    // A long header with no room for its length ends the scan; the frames
    // before it still count.
    tw::Bytes cut = video_movie(2, {{0, frame}}).fws();
    // 0x7F 0x0F is 0x0F7F in little-endian order: code 61, with the low six bits set to announce a
    // 4-byte length. Only one byte follows.
    tw::append(cut, tw::Bytes{0x7F, 0x0F, 1});
    flv = try_extract_swf_video_as_flv(cut);
    ASSERT_TRUE(flv);
    EXPECT_EQ(tags_of(*flv).size(), 1u);

    // Many tiny frames: the stream reserves about what it writes.
    std::vector<std::pair<uint16_t, tw::Bytes>> many;
    for (uint16_t i = 0; i < 20000; ++i) many.push_back({i, frame});
    flv = try_extract_swf_video_as_flv(video_movie(2, many).fws());
    ASSERT_TRUE(flv);
    // The stream needs 13 + 20000 * (16 + 4) = 400,013 bytes, so the 4 MiB limit leaves room for
    // growth but not for a large reserve per frame.
    EXPECT_LT(flv->capacity(), size_t(4) << 20);

    // A frame too large for the 24-bit FLV size field.
    tw::SwfMovie huge;
    huge.add(60, tw::define_video_stream(1, 1, 320, 240, 2));
    // 0xFFFFFF bytes of data would just fit, but the video header byte makes it 0x1000000, one
    // past the field's range.
    huge.add(61, tw::video_frame(1, 0, tw::Bytes(0xFFFFFF, 0))).show_frame();
    EXPECT_FALSE(try_extract_swf_video_as_flv(huge.fws()));
    // A compressed body beyond the bound is unreadable.
    EXPECT_FALSE(try_extract_swf_video_as_flv(video_movie(2, {{0, frame}}).cws(), 20));
}

}  // namespace
}  // namespace vlm_theme
