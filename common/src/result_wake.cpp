/*
 * Lets result_ready call one process-wide callback, set beforehand from any thread; with none set,
 * nothing happens.
 */
#include "common/result_wake.h"

#include <atomic>

namespace vlm {

namespace {
std::atomic<ResultWake> g_wake{nullptr};
}  // namespace

void set_result_wake(ResultWake wake) { g_wake.store(wake, std::memory_order_release); }

void result_ready() {
    if (ResultWake wake = g_wake.load(std::memory_order_acquire)) wake();
}

}  // namespace vlm
