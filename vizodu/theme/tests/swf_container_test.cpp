// The SWF container: bounded inflation, bodies, RECTs and the tag walk.
#include <gtest/gtest.h>

#include "vizodu/theme/swf.h"
#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme::swf {
namespace {

namespace tw = vlm_theme::testing;

TEST(SwfInflate, WholeStreamPrefixOrRefusal) {
    const tw::Bytes data(100000, 7);
    const tw::Bytes packed = tw::zlib_compress(data);
    auto all = inflate_zlib(packed, data.size());
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, data);
    // One byte over the bound is refused, unless a prefix is asked for.
    EXPECT_FALSE(inflate_zlib(packed, data.size() - 1));
    auto prefix = inflate_zlib(packed, 10, true);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->size(), 10u);
    // A stream cut short or damaged does not inflate.
    EXPECT_FALSE(inflate_zlib(std::span(packed).first(packed.size() / 2), data.size()));
    tw::Bytes damaged = packed;
    damaged[0] = 0x00;
    EXPECT_FALSE(inflate_zlib(damaged, data.size()));
    EXPECT_FALSE(inflate_zlib({}, 10));
}

TEST(SwfBody, ContainersAndCaps) {
    tw::SwfMovie movie;
    movie.show_frame().end();
    const tw::Bytes body = movie.body();

    const tw::Bytes fws_file = movie.fws();  // the body points into it
    auto fws = read_body(fws_file);
    ASSERT_TRUE(fws);
    EXPECT_TRUE(std::equal(fws->bytes.begin(), fws->bytes.end(), body.begin(), body.end()));
    auto cws = read_body(movie.cws());
    ASSERT_TRUE(cws);
    EXPECT_TRUE(std::equal(cws->bytes.begin(), cws->bytes.end(), body.begin(), body.end()));
    // LZMA movies are left to the player; a cap below the body refuses it.
    EXPECT_FALSE(read_body(movie.zws()));
    EXPECT_FALSE(read_body(movie.cws(), body.size() - 1));

    tw::Bytes damaged = movie.cws();
    damaged.resize(damaged.size() - 3);
    EXPECT_FALSE(read_body(damaged));
    EXPECT_FALSE(read_body(tw::Bytes{'F', 'W', 'S', 10, 0, 0, 0}));
    EXPECT_FALSE(read_body(tw::Bytes{'G', 'W', 'S', 10, 0, 0, 0, 0, 1, 2}));
    EXPECT_TRUE(has_signature(tw::Bytes{'Z', 'W', 'S'}));
    EXPECT_FALSE(has_signature(tw::Bytes{'F', 'W'}));
}

TEST(SwfRect, SignedValuesAndSizes) {
    struct Case {
        int32_t xmin, xmax, ymin, ymax;
        std::optional<unsigned> nbits;
    } cases[] = {
        {0, 20480, 0, 15360, {}}, {-20, 40, -1, 1, {}}, {0, 0, 0, 0, 0u}, {-1000000, 1000000, 5, 6, 31u},
    };
    for (const Case& c : cases) {
        const tw::Bytes bytes = tw::rect(c.xmin, c.xmax, c.ymin, c.ymax, c.nbits);
        EXPECT_EQ(rect_bytes(bytes[0]), bytes.size());
        auto r = read_rect(bytes);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->xmin, c.xmin);
        EXPECT_EQ(r->xmax, c.xmax);
        EXPECT_EQ(r->ymin, c.ymin);
        EXPECT_EQ(r->ymax, c.ymax);
        EXPECT_FALSE(read_rect(std::span(bytes).first(bytes.size() - 1)));
    }
    EXPECT_FALSE(read_rect({}));
}

TEST(SwfTags, ShortLongTruncatedAndOverlong) {
    tw::Bytes data;
    tw::append(data, tw::tag(9, tw::Bytes{1, 2, 3}));
    tw::append(data, tw::tag(77, tw::Bytes{4}, true));
    tw::append(data, tw::tag_header(20, 0xFFFFFFF0u));  // claims far more than remains
    tw::append(data, tw::tag(1, {}));
    TagReader tags(data, 0);
    auto a = tags.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 9);
    EXPECT_EQ(a->body.size(), 3u);
    auto b = tags.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->code, 77);
    EXPECT_EQ(b->length, 1u);
    EXPECT_EQ(b->body[0], 4);
    auto c = tags.next();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->code, 20);
    EXPECT_FALSE(c->complete);
    EXPECT_TRUE(c->body.empty());
    EXPECT_FALSE(tags.next());  // the walk ends: the length ran past the data

    // A long header whose length does not fit ends the walk.
    const tw::Bytes cut{0x3F, 0x00, 0x01, 0x02};
    TagReader short_long(cut, 0);
    EXPECT_FALSE(short_long.next());
    // One byte left is not a header.
    const tw::Bytes one{0x00};
    TagReader single(one, 0);
    EXPECT_FALSE(single.next());
}

}  // namespace
}  // namespace vlm_theme::swf
