#pragma once
// Puts the process's limiter of GPU error lines back to nothing seen, so
// that a test that counts the lines starts from nothing. Header only.
#include <mutex>

#include "vizodu/renderer/device.h"

namespace vlm_renderer {

struct RepeatLimiterProbe {
    static void clear(RepeatLimiter& limiter) {
        std::lock_guard lock(limiter.mutex_);
        limiter.seen_.clear();
    }
};

inline void forget_uncaptured_errors() { RepeatLimiterProbe::clear(uncaptured_error_limiter()); }

}  // namespace vlm_renderer
