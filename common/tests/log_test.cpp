/*
 * Tests the log front end through its sink: events without a sink, events captured from another
 * thread, and spdlog records turned into events. The sink is shared by the whole process, so each
 * test puts its own in place for its duration. The last test drives the rate limiter with given
 * times instead of a clock.
 */
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/log_spdlog.h"

#include <spdlog/spdlog.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Log, WithoutSinkEventsAreDropped) {
    // set_sink returns the sink it replaces, which must be put back for later tests.
    auto previous = vlm::log::set_sink(nullptr);
    vlm::log::warn("vlm_core", "nadie escucha");  // must not crash
    vlm::log::set_sink(previous);
}

TEST(Log, CaptureKeepsLevelTargetMessageAndFieldsFromAnyThread) {
    vlm::log::ScopedCapture cap(vlm::log::Level::Info);
    vlm::log::debug("vlm_core", "oculto");
    std::thread t([] { vlm::log::warn("vlm_core::system", "sistema", {{"count", 3}, {"path", "a/b"}}); });
    // Joining first guarantees that the event has arrived before the list is read.
    t.join();
    auto events = cap.sink().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, vlm::log::Level::Warn);
    EXPECT_EQ(events[0].target, "vlm_core::system");
    EXPECT_EQ(events[0].message, "sistema");
    ASSERT_EQ(events[0].fields.size(), 2u);
    EXPECT_EQ(events[0].fields[0].name, "count");
    EXPECT_EQ(events[0].fields[0].value, "3");
    EXPECT_EQ(events[0].fields[1].value, "a/b");
}

}  // namespace

namespace {

TEST(Log, SpdlogRecordsBecomeEventsOfTheLoggersTarget) {
    vlm::log::ScopedCapture cap(vlm::log::Level::Info);
    auto logger = vlm::log::spdlog_logger("vlm_core::spd");
    logger->debug("oculto");
    logger->warn("{} sistemas", 2);
    logger->critical("fin");
    vlm::log::route_spdlog();
    spdlog::info("por defecto");
    auto events = cap.sink().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].level, vlm::log::Level::Warn);
    EXPECT_EQ(events[0].target, "vlm_core::spd");
    EXPECT_EQ(events[0].message, "2 sistemas");
    // critical has no level of its own here and arrives as Error.
    EXPECT_EQ(events[1].level, vlm::log::Level::Error);
    EXPECT_EQ(events[2].target, "spdlog");
    EXPECT_EQ(events[2].message, "por defecto");
}

}  // namespace

// A line let through at most once per period; the next one says how many
// were held back meanwhile.
TEST(Log, RateLimitLetsOneLineThroughPerPeriodAndCountsTheRest) {
    using namespace std::chrono_literals;
    vlm::log::RateLimit limit(10s);
    const auto t0 = vlm::log::RateLimit::Clock::time_point{} + 1h;
    const struct {
        std::chrono::milliseconds at;
        bool allowed;
        std::uint64_t held_back;
    } cases[] = {{0ms, true, 0}, {1ms, false, 0}, {9999ms, false, 0}, {10000ms, true, 2},
                 {10001ms, false, 0}, {25000ms, true, 1}, {40000ms, true, 0}};
    // The cases share one limit, so their order matters: the lines at 1 and 9999 ms are held back,
    // and the one at exactly 10000 ms passes and reports 2. That report resets the count, so 25000
    // ms reports only the line held at 10001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.count());
        std::uint64_t held_back = 99;
        EXPECT_EQ(limit.allow_at(t0 + c.at, held_back), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(held_back, c.held_back);
        }
    }
}
