#pragma once
// The tests' stand-in for the platform's service of platform/open.h.
#include <string>
#include <vector>

#include "platform/open.h"

namespace vlm::platform {

// Records what it was asked to open, for tests.
class FakeOpener : public Opener {
public:
    Status open(const std::string& target) override {
        opened.push_back(target);
        if (!failure.empty()) return fail(failure);
        return {};
    }
    std::vector<std::string> opened;
    std::string failure;  // non-empty: every open fails with this text
};

}  // namespace vlm::platform
