/*
 * Counts the processors this process may run on from its affinity mask, or else the hardware's,
 * giving at least 1.
 */
#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vlm::platform {

unsigned usable_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0) return unsigned(count);
    }
    return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace vlm::platform
