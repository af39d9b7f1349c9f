// Wrapping, ellipsis and fitting rules of the frame's panels.
#include <gtest/gtest.h>

#include "vizodu/src/main/frame/frame_text.h"

namespace vlm_vizodu {
namespace {

TEST(FrameText, WrapAndEllipsisTable) {
    struct Case {
        const char* text;
        float font, width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // 9 characters a line; spaces at 5 and 11 are both 3 from the
        // middle (8): the lower one splits.
        {"Metal Slugs Ultr", 20, 100, {"Metal", "Slugs Ul…"}},
        {"Pac-Man", 20, 100, {"Pac-Man"}},
        {"Supercalifragilistic", 20, 100, {"Supercal…"}},
        // A very narrow width still holds four characters.
        {"Abcdefgh", 20, 1, {"Abc…"}},
        {"Ab cd", 20, -5, {"Ab", "cd"}},
        // Characters, not bytes.
        {"Ñandú Ñandú Ñandú", 10, 50, {"Ñandú", "Ñandú Ña…"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrap_label_lines(c.text, c.font, c.width), c.lines) << c.text;

    EXPECT_EQ(truncate_with_ellipsis(2, "Galaxian"), "Galaxian");
    EXPECT_EQ(truncate_with_ellipsis(5, "Galaxian"), "Gala…");
    EXPECT_EQ(truncate_with_ellipsis(5, "Dig D"), "Dig D");
    EXPECT_EQ(truncate_with_ellipsis(4, "áéíóú"), "áéí…");
}

TEST(FrameText, InfoImageIsFittedAndNeverEnlarged) {
    const auto small = fit_info_size(7, 200, 100, 1920, 1080);
    EXPECT_FLOAT_EQ(small.w, 200);
    EXPECT_FLOAT_EQ(small.h, 100);
    const auto large = fit_info_size(7, 2000, 1000, 1920, 1080);
    EXPECT_NEAR(large.w, 2000 * 0.3456f, 1e-2);
    EXPECT_NEAR(large.h, 1000 * 0.3456f, 1e-2);
    EXPECT_EQ(large.texture, 7u);
}

}  // namespace
}  // namespace vlm_vizodu
