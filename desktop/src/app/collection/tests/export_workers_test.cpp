// The exports' worker threads: results handed over in position order,
// errors in their place, and an early stop that starts nothing more.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "desktop/src/app/collection/export_workers.h"

namespace vlm_desktop::app {
namespace {

// Results come in position order whatever order the threads finish in;
// a position whose work throws gets the error's result, and the others
// are still worked on.
TEST(OrderedWorkers, ResultsInOrderAndErrorsInTheirPlace) {
    std::atomic<int> calls{0};
    constexpr std::size_t kPositions = 200;
    OrderedWorkers<std::string> workers(
        kPositions, 4,
        [&](std::size_t p) {
            ++calls;
            if (p % 37 == 5) throw std::runtime_error("no " + std::to_string(p));
            std::string s;
            for (std::size_t i = 0; i < (kPositions - p) * 500; ++i) s += static_cast<char>('a' + i % 26);
            return std::to_string(p) + ":" + std::to_string(s.size());
        },
        [](const char* what) { return std::string(what); });
    for (std::size_t p = 0; p < kPositions; ++p) {
        const std::string want =
            p % 37 == 5 ? "no " + std::to_string(p) : std::to_string(p) + ":" + std::to_string((kPositions - p) * 500);
        ASSERT_EQ(workers.take(p), want);
    }
    EXPECT_EQ(calls.load(), static_cast<int>(kPositions));
}

TEST(OrderedWorkers, StoppingEarlyWaitsOnlyForWhatIsUnderWay) {
    std::atomic<int> calls{0};
    {
        OrderedWorkers<int> workers(
            1000, 2, [&](std::size_t p) { return ++calls, static_cast<int>(p); }, [](const char*) { return -1; });
        EXPECT_EQ(workers.take(0), 0);
    }
    EXPECT_LT(calls.load(), 1000) << "positions past the window are never started";
}

}  // namespace
}  // namespace vlm_desktop::app
