/*
 * Checks which header style each theme number gets and where the accent line beside a header's
 * text starts and ends.
 */
#include <gtest/gtest.h>

#include "desktop/src/ui/widgets/section_header.h"

using namespace vlm_desktop::ui;

TEST(SectionHeader, StylePerTheme) {
    EXPECT_EQ(section_header_style(std::nullopt), HeaderStyle::AccentBar);  // nothing stored counts as Dark
    EXPECT_EQ(section_header_style(0), HeaderStyle::AccentBar);
    for (std::uint8_t theme = 1; theme <= 5; ++theme) EXPECT_EQ(section_header_style(theme), HeaderStyle::Rule);
}

TEST(SectionHeader, AccentLineOnlyWhenTheRowHasRoomLeft) {
    // Starts at 100 + 8 + 50 + 8 = 166 and ends 4 short of 400.
    EXPECT_EQ(accent_header_line(100, 400, 50), (std::pair<float, float>{166, 396}));
    EXPECT_EQ(accent_header_line(100, 400, 280), std::nullopt);  // 100+8+280+8 = 396: no length left
    EXPECT_EQ(accent_header_line(0, 100, 300), std::nullopt);    // text wider than the row
}
