#pragma once
// What the wheel's tests and benchmarks read of its label cache that the
// frame does not need: the pictures made ahead and not taken yet, the
// labels asked of the worker, and whether the worker has made every one.
// Header only.
#include <cstddef>

#include "vizodu/src/main/wheel/wheel_draw.h"

namespace vlm_vizodu {

struct LabelCacheProbe {
    static std::size_t prerendered_count(const LabelCache& c) { return c.prerendered_.size(); }
    // How many labels the worker was asked for (each once).
    static std::size_t asked_count(const LabelCache& c) { return c.asked_total_; }
    // Takes what the worker has made, as a frame does; true when nothing
    // asked for is still to come.
    static bool all_made(LabelCache& c) {
        c.collect_made();
        return c.asked_.empty();
    }
};

}  // namespace vlm_vizodu
