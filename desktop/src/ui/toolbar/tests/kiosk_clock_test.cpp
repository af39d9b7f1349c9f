// The kiosk clock's texts at a fixed time in two interface languages.
#include <gtest/gtest.h>

#include "desktop/src/ui/toolbar/kiosk_clock.h"

namespace vlm_desktop::ui {
namespace {

TEST(KioskClock, ShortDateAndTimeFollowTheInterfaceLanguage) {
    // 2026-12-17 21:05:42 UTC.
    const auto at = std::chrono::system_clock::time_point{} + std::chrono::seconds(1797541542);
    const ClockTexts english = kiosk_clock_texts(at, 1, true, true, "UTC");
    EXPECT_EQ(english.date, "12/17/26");
    EXPECT_EQ(english.time, "9:05\u202fPM");  // no seconds
    const ClockTexts spanish = kiosk_clock_texts(at, 0, true, true, "UTC");
    EXPECT_EQ(spanish.date, "17/12/26");
    EXPECT_EQ(spanish.time, "21:05");
    // Only what is asked for.
    EXPECT_EQ(kiosk_clock_texts(at, 0, false, true, "UTC"), (ClockTexts{"", "21:05"}));
    EXPECT_EQ(kiosk_clock_texts(at, 0, false, false, "UTC"), ClockTexts{});
}

}  // namespace
}  // namespace vlm_desktop::ui
