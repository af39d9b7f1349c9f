// Frame time and the pacing sleep.
#include <gtest/gtest.h>

#include "vizodu/src/main/shell/pacing.h"

using namespace vlm_vizodu::pacing;
using namespace std::chrono;

TEST(Pacing, SleepFillsTheFrameBetween501MicrosAnd8Millis) {
    const struct {
        float dt;
        std::uint64_t sleep;
    } cases[] = {
        {0.002f, 6300},    // the rest of 8.3 ms
        {0.0083f, 0},      // on time
        {0.0085f, 0},      // late
        {0.008f, 0},       // 300 µs left: not worth it
        {0.00779f, 510},   // just above the threshold
        {0.0078f, 0},      // 500 µs left is not slept
        {0.0001f, 8000},   // 8.2 ms capped at 8
        {0.0f, 8000},
        {0.1f, 0},
    };
    for (const auto& c : cases) {
        auto got = sleep_micros(c.dt);
        if (c.sleep == 0) EXPECT_EQ(got, 0u) << c.dt;
        else EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.sleep), 2.0) << c.dt;
    }
}

// The start-up resets the clock just before the first frame, so its step is
// near 0; pacing it would only hold the first picture back by up to 8 ms.
TEST(Pacing, TheFirstFrameIsNotHeldBack) {
    EXPECT_EQ(frame_sleep_micros(0, 0.0001f), 0u);
    EXPECT_EQ(frame_sleep_micros(0, 0.002f), 0u);
    EXPECT_EQ(frame_sleep_micros(1, 0.0001f), 8000u);
    EXPECT_NEAR(static_cast<double>(frame_sleep_micros(120, 0.002f)), 6300.0, 2.0);
    EXPECT_EQ(frame_sleep_micros(1, 0.0085f), 0u);
}

TEST(Pacing, FrameTimeIsCappedAndNeverNegative) {
    auto t = steady_clock::now();
    EXPECT_FLOAT_EQ(frame_dt(t, t + milliseconds(500)), 0.1f);
    EXPECT_FLOAT_EQ(frame_dt(t, t + seconds(3)), 0.1f);
    EXPECT_NEAR(frame_dt(t, t + milliseconds(2)), 0.002f, 1e-6);
    EXPECT_NEAR(frame_dt(t, t + nanoseconds(1500000001)), 0.1f, 1e-6);
    EXPECT_EQ(frame_dt(t + milliseconds(5), t), 0.0f);
}
