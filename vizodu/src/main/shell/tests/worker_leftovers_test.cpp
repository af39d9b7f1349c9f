// Every cabinet made by a test starts four pad workers, and dropping the
// cabinet lets them end on their own a moment later, logging as they go.
// Each test therefore waits for the workers of the one before to be gone,
// so that no test's log capture holds another test's lines, in any order.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/wait.h"

namespace {

int live_pad_workers() {
    int count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "joystick-worker";
    }
    return count;
}

class PadWorkersGone : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        vlm::testing::wait_until([] { return live_pad_workers() == 0; });
    }
};

const bool kPadWorkersGoneInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PadWorkersGone);
    return true;
}();

}  // namespace
