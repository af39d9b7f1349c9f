#include "desktop/src/config/update_check.h"

#include <chrono>

#include <gtest/gtest.h>

#include "common/channel.h"

namespace vlm_desktop::config {
namespace {

TEST(ParseVersion, Cases) {
    struct Case {
        const char* text;
        std::optional<Version> want;
    };
    const Case cases[] = {
        {"1.0.2", Version{1, 0, 2}},      {"1.0", Version{1, 0, 0}},     {"1", std::nullopt},
        {"+1.2.3", Version{1, 2, 3}},     {"1.2.3.4", std::nullopt},     {"1..3", std::nullopt},
        {"v1.2.3", std::nullopt},         {"1.2.3 ", std::nullopt},      {"1.2.-3", std::nullopt},
        {"4294967295.0.1", Version{4294967295u, 0, 1}},                  {"4294967296.0.1", std::nullopt},
        {"1.2.", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
    EXPECT_EQ(is_newer_version("1.0.10", "1.0.2"), true);
    EXPECT_EQ(is_newer_version("1.0.2", "1.0.2"), false);
    EXPECT_EQ(is_newer_version("2.0", "1.9.9"), true);
    EXPECT_EQ(is_newer_version("1.0.2.0", "1.0.2"), std::nullopt);
}

TEST(UpdateCheckThread, RunsTheJobDetachedAndClosesTheChannelAfterIt) {
    auto [tx, rx] = vlm::unbounded_channel<int>();
    spawn_update_check_thread([tx = std::move(tx)]() mutable { tx.send(7); });
    auto got = rx.recv_for(std::chrono::seconds(10));
    ASSERT_EQ(got.status(), vlm::RecvStatus::value);
    EXPECT_EQ(got.value(), 7);
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(10)).status(), vlm::RecvStatus::disconnected);
}

}  // namespace
}  // namespace vlm_desktop::config
