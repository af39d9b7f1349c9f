#pragma once
// Waiting in a test for the database writer's thread. Header only.
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "common/testing/wait.h"
#include "vizodu/core/database_writer.h"

namespace vlm_core::testing {

// Collects outcomes until `count` have come in or `limit` has passed; what
// came in, in order.
inline std::vector<database::WriteOutcome> outcomes_of(database::Writer& writer, std::size_t count,
                                             std::chrono::milliseconds limit = vlm::testing::kEventLimit) {
    std::vector<database::WriteOutcome> got;
    vlm::testing::wait_until(
        [&] {
            for (auto& o : writer.collect()) got.push_back(std::move(o));
            return got.size() >= count;
        },
        limit);
    return got;
}

// Waits until every write handed over before this call has come to an end:
// the writer runs writes in turn, so a write of its own that notes it ran
// runs after all of them. Its outcome is collected like any other.
inline bool writes_done(database::Writer& writer, std::chrono::milliseconds limit = vlm::testing::kEventLimit) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    writer.submit("test: the writes before are done", [ran]() -> vlm::Status {
        ran->store(true);
        return {};
    });
    return vlm::testing::wait_until([&] { return ran->load(); }, limit);
}

}  // namespace vlm_core::testing
