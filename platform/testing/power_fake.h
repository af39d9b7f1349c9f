#pragma once
// The tests' stand-in for the platform's service of platform/power.h.
#include <string>

#include "platform/power.h"

namespace vlm::platform {

// Counts the requests, for tests.
class FakePowerControl : public PowerControl {
public:
    Status power_off() override {
        ++requests;
        if (!failure.empty()) return fail(failure);
        return {};
    }
    int requests = 0;
    std::string failure;  // non-empty: every request fails with this text
};

}  // namespace vlm::platform
