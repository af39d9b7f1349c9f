#pragma once
// The tests' stand-in for the platform's service of platform/window_list.h.
#include <cstdint>
#include <vector>

#include "platform/window_list.h"

namespace vlm::platform {

// A list in memory, for tests.
class FakeWindowList : public WindowList {
public:
    Result<std::vector<TopLevelWindow>> top_level_windows() override { return windows; }
    Status raise(std::uint64_t id) override {
        raised.push_back(id);
        return {};
    }
    std::vector<TopLevelWindow> windows;
    std::vector<std::uint64_t> raised;
};

}  // namespace vlm::platform
