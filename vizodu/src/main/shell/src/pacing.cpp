/*
 * Measures a frame in seconds and works out the sleep, in microseconds, that stretches a short
 * frame towards the target length.
 */
#include "vizodu/src/main/shell/pacing.h"

#include <algorithm>
#include <cmath>

namespace vlm_vizodu::pacing {

float frame_dt(std::chrono::steady_clock::time_point last, std::chrono::steady_clock::time_point now) {
    if (now < last) return 0.0f;
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
    // Whole seconds and the remainder are converted apart to keep float precision: 1.5 s becomes 1
    // + 0.5, before the cap.
    float dt = static_cast<float>(nanos / 1000000000) + static_cast<float>(nanos % 1000000000) / 1e9f;
    return std::min(dt, kMaxFrameSecs);
}

std::uint64_t sleep_micros(float dt) {
    // Written as a negation so that NaN also returns 0.
    if (!(dt < kTargetFrameSecs)) return 0;
    double rest = (static_cast<double>(kTargetFrameSecs) - static_cast<double>(dt)) * 1000000.0;
    std::uint64_t micros = rest <= 0.0 ? 0 : static_cast<std::uint64_t>(rest);
    if (micros < kMinSleepMicros) return 0;
    return std::min(micros, kMaxSleepMicros);
}

std::uint64_t frame_sleep_micros(std::uint64_t frames_drawn, float dt) {
    return frames_drawn == 0 ? 0 : sleep_micros(dt);
}

}  // namespace vlm_vizodu::pacing
