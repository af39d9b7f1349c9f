/*
 * Checks the device code that needs no GPU: how a surface format, present mode and size are chosen
 * from what is offered, and how errors and lost devices are turned into flags and log lines. The
 * choices are tested as tables of input and result. The flag tests call the error handlers
 * directly, then read the process-wide flags and the captured log. The repeat limiter gets its
 * times as arguments, so ten-second windows are tested without waiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/renderer/device.h"
#include "vizodu/renderer/testing/device_probe.h"

using namespace vlm_renderer;
using SF = SurfaceFormat;
using PM = PresentMode;

// The order offered decides, not quality: sRGB formats are passed over and the first other one
// wins, so Rgb10a2Unorm beats the Rgba8Unorm listed after it. If all are sRGB the first is taken,
// and an empty offer gives no format.
TEST(SurfaceChoice, FirstPlainFormatElseFirstListed) {
    struct Case {
        std::vector<SF> offered;
        std::optional<SF> chosen;
    } cases[] = {
        {{SF::Bgra8UnormSrgb, SF::Bgra8Unorm}, SF::Bgra8Unorm},
        {{SF::Rgba8UnormSrgb, SF::Bgra8UnormSrgb}, SF::Rgba8UnormSrgb},
        {{SF::Bc7RgbaUnormSrgb, SF::Astc4x4UnormSrgb, SF::Rgba16Float}, SF::Rgba16Float},
        {{SF::Rgb10a2Unorm, SF::Rgba8Unorm}, SF::Rgb10a2Unorm},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_surface_format(c.offered), c.chosen);
}

TEST(SurfaceChoice, PresentModePreferenceAndSwapInterval) {
    struct Case {
        std::vector<PM> offered;
        PM chosen;
        // In SDL's terms 0 swaps at once, 1 waits for the vertical retrace and -1 is adaptive
        // sync. Drivers may refuse -1, so 1 follows it.
        std::vector<int> intervals;
    } cases[] = {
        {{PM::Fifo, PM::Mailbox, PM::Immediate}, PM::Immediate, {0}},
        {{PM::Fifo, PM::Mailbox}, PM::Mailbox, {-1, 1}},
        {{PM::Fifo}, PM::AutoVsync, {-1, 1}},
        {{}, PM::AutoVsync, {-1, 1}},
    };
    for (const Case& c : cases) {
        PM m = choose_present_mode(c.offered);
        EXPECT_EQ(m, c.chosen);
        auto iv = swap_intervals_for(m);
        EXPECT_EQ(std::vector<int>(iv.begin(), iv.end()), c.intervals);
    }
}

// Each side is raised to 1 on its own, so 640 x 0 becomes 640 x 1 and keeps its width.
TEST(SurfaceChoice, ZeroSizedWindowGivesAtLeastOnePixel) {
    EXPECT_EQ(surface_size_for(0, 0).width, 1u);
    EXPECT_EQ(surface_size_for(0, 0).height, 1u);
    EXPECT_EQ(surface_size_for(640, 0).width, 640u);
    EXPECT_EQ(surface_size_for(640, 0).height, 1u);
}

// The device flags and the error lines' limiter are the process's: each
// case starts from none set and no text seen, whatever ran before it.
class DeviceFlags : public ::testing::Test {
protected:
    void SetUp() override {
        DEVICE_LOST = false;
        DEVICE_LOST_BACKGLASS = false;
        OOM_PURGE_PENDING = false;
        // Without this, a text logged by an earlier case could still be held back, and the log
        // line a test looks for would not appear.
        forget_uncaptured_errors();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DeviceFlags, UncapturedErrorsScheduleThePurgeOnlyForMemoryMarkers) {
    struct Case {
        GpuErrorKind kind;
        const char* text;
        bool purge;
    } cases[] = {
        {GpuErrorKind::Validation, "Present failed: DXGI_ERROR_DEVICE_REMOVED", true},
        {GpuErrorKind::Internal, "vkAllocate: VK_ERROR_OUT_OF_DEVICE_MEMORY", true},
        {GpuErrorKind::Validation, "Not enough memory left", true},
        {GpuErrorKind::Validation, "Buffer binding out of range", false},
        {GpuErrorKind::Validation, "OUT OF MEMORY", false},  // markers are case-sensitive
        // A plain out-of-memory error always counts, whatever its text.
        {GpuErrorKind::OutOfMemory, "", true},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that a line logged for one row cannot satisfy the check
        // of the next.
        vlm::log::ScopedCapture cap;
        // A row that schedules the purge leaves the flag set, which would make a following row
        // that expects false fail.
        OOM_PURGE_PENDING = false;
        on_uncaptured_error(c.kind, c.text);
        EXPECT_EQ(OOM_PURGE_PENDING.load(), c.purge) << c.text;
        EXPECT_TRUE(cap.sink().contains(c.purge ? "OOM detectado — bind_group_cache será purgado en próximo frame"
                                                : "error de validación no capturado — posible precursor de crash"));
    }
}

TEST(RepeatLimiter, TheSameTextOncePerWindowWithTheCountHeldBack) {
    RepeatLimiter limiter(std::chrono::seconds(10));
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    using std::chrono::milliseconds;
    // An admitted text returns how many repeats were held back before it, 0 the first time. A
    // held-back one returns an empty optional, which is what EXPECT_FALSE tests below; a contained
    // 0 would not pass there.
    EXPECT_EQ(limiter.admit("GL error 0x0502", t0), 0u);
    EXPECT_EQ(limiter.admit("GL error 0x0501", t0), 0u);  // another text has its own window
    // The last repeat falls at 599 x 16 = 9584 ms, still inside the window, so 599 are held back.
    for (int frame = 1; frame < 600; ++frame)             // ten seconds of frames at 60 Hz
        EXPECT_FALSE(limiter.admit("GL error 0x0502", t0 + milliseconds(frame * 16)));
    // Exactly ten seconds is already outside the window. This call reports the 599, resets the
    // count and opens a new window.
    EXPECT_EQ(limiter.admit("GL error 0x0502", t0 + milliseconds(10000)), 599u);
    EXPECT_FALSE(limiter.admit("GL error 0x0502", t0 + milliseconds(10001)));
    // Only the repeat at 10001 ms was held since the last admitted line, hence 1.
    EXPECT_EQ(limiter.admit("GL error 0x0502", t0 + milliseconds(30000)), 1u);
}

TEST_F(DeviceFlags, AnErrorEveryFrameIsLoggedOnce) {
    vlm::log::ScopedCapture cap;
    // The text never changes, so the shared limiter lets the first call through and holds back the
    // other 99.
    for (int i = 0; i < 100; ++i) on_uncaptured_error(GpuErrorKind::Validation, "GL error 0x0502 (every frame)");
    std::size_t lines = 0;
    for (const auto& e : cap.sink().events())
        if (e.message.find("error de validación no capturado") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(DeviceFlags, BackglassDeviceLossLeavesTheMainFlagAlone) {
    vlm::log::ScopedCapture cap;
    // The first argument says whether the lost device is the backglass one, and so which flag is
    // set.
    on_device_lost(true, "Destroyed", "gone");
    EXPECT_TRUE(DEVICE_LOST_BACKGLASS.load());
    EXPECT_FALSE(DEVICE_LOST.load());
    EXPECT_TRUE(cap.sink().contains("Device lost — marcando DEVICE_LOST_BACKGLASS para reinicio del contexto GPU"));
    on_device_lost(false, "Unknown", "gone");
    EXPECT_TRUE(DEVICE_LOST.load());
    auto events = cap.sink().events();
    ASSERT_EQ(events.size(), 2u);
    // The trailing "para" matters: "marcando DEVICE_LOST" alone would also match the backglass
    // message, whose flag name begins the same way.
    EXPECT_NE(events[1].message.find("marcando DEVICE_LOST para"), std::string::npos);
    EXPECT_EQ(events[1].level, vlm::log::Level::Error);
}
