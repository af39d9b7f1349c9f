#pragma once
// What the list jobs did, for the tests and benchmarks to wait on and to
// count: the warm-up read going on, and the whole reads of a list.
#include <cstdint>
#include <mutex>

#include "desktop/src/app/collection/src/list_job_cache.h"
#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app {

// True while the warm-up read of the current system's list goes on.
inline bool list_cache_warming(const DesktopApp& app) {
    return app.list_job_cache && app.list_job_cache->warming.load() > 0;
}

// How many times the list jobs have read the current rows' list whole from
// its file (a mended row is no such read). Waits for a running job.
inline std::uint64_t list_rows_read_whole(const DesktopApp& app) {
    if (!app.list_job_cache) return 0;
    const std::lock_guard held(app.list_job_cache->lock);
    return app.list_job_cache->whole_reads;
}

}  // namespace vlm_desktop::app
