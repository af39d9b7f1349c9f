#pragma once
// The tests' stand-in for the platform's service of platform/single_instance.h.
#include <utility>

#include "platform/single_instance.h"

namespace vlm::platform {

// Scripted answers, for tests.
class FakeInstanceGuard : public InstanceGuard {
public:
    explicit FakeInstanceGuard(Result<InstanceClaim> answer = InstanceClaim::First) : answer(std::move(answer)) {}
    Result<InstanceClaim> claim() override { ++claims; return answer; }
    bool take_raise_request() override {
        if (pending_raises == 0) return false;
        --pending_raises;
        return true;
    }
    Result<InstanceClaim> answer;
    int claims = 0;
    int pending_raises = 0;
};

}  // namespace vlm::platform
