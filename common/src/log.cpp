/*
 * Hands log events to one process-wide sink and limits how often a message may repeat. emit copies
 * the shared pointer under g_mu and writes after the lock is released, so a slow sink does not
 * hold up set_sink.
 */
#include "common/log.h"

#include <utility>

#include <atomic>

namespace vlm::log {
namespace {
std::mutex g_mu;
std::shared_ptr<Sink> g_sink;
}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "?";
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> s) {
    std::lock_guard lock(g_mu);
    std::swap(g_sink, s);
    return s;
}

std::shared_ptr<Sink> sink() {
    std::lock_guard lock(g_mu);
    return g_sink;
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
    auto s = sink();
    if (!s || !s->enabled(level, target)) return;
    s->write(Event{level, std::string(target), std::string(message), std::vector<Field>(fields)});
}

// With a period of 1 s, calls at 0, 0.4 and 1.0 s give true, false, true, the last with held_back
// 1. A refusal leaves held_back unset.
bool RateLimit::allow_at(Clock::time_point now, std::uint64_t& held_back) {
    if (written_ && now - last_ < period_) {
        ++held_back_;
        return false;
    }
    written_ = true;
    last_ = now;
    held_back = std::exchange(held_back_, 0);
    return true;
}

}  // namespace vlm::log
