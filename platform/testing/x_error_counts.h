#pragma once
// What the process's X error handler has seen so far, read by the tests.
// Header only.
#include <cstdint>

#include "platform/x_errors.h"

namespace vlm::platform::testing {

struct XErrorCounts {
    std::uint64_t own = 0;    // on our own connections, ignored
    std::uint64_t other = 0;  // on other connections, logged
};

inline XErrorCounts x_error_counts() { return {g_x_error_tally.own.load(), g_x_error_tally.other.load()}; }

}  // namespace vlm::platform::testing
