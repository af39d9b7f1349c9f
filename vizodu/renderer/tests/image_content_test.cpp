// Pictures decoded by their content, whatever their name, within size limits.
#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "vizodu/renderer/image_decode.h"

namespace vlm_renderer {
namespace {

using namespace testing;

TEST(ImageContent, EveryFormatByItsSignatureWithinLimits) {
    TempDir tmp;
    write_all_formats(tmp.path, "pic", 5, 3);
    for (const char* ext : {"png", "jpg", "gif", "bmp", "webp", "tif"}) {
        SCOPED_TRACE(ext);
        const auto bytes = read_file(tmp.path / (std::string("pic.") + ext));
        auto img = decode_image_data(bytes);
        ASSERT_TRUE(img) << img.error().chain();
        EXPECT_EQ(img->width, 5u);
        EXPECT_EQ(img->height, 3u);
        EXPECT_EQ(img->pixels.size(), 5u * 3 * 4);
        EXPECT_EQ(img->pixels[3], 255);
        // One pixel a side too many, or one pixel too many in all, is refused.
        EXPECT_FALSE(decode_image_data(bytes, {4, 1000}));
        EXPECT_FALSE(decode_image_data(bytes, {100, 14}));
        EXPECT_TRUE(decode_image_data(bytes, {5, 15}));
    }
    EXPECT_FALSE(decode_image_data(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_FALSE(decode_image_data({}));
}

}  // namespace
}  // namespace vlm_renderer
