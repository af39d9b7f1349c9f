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

void CaptureSink::write(const Event& event) {
    std::lock_guard lock(mu_);
    events_.push_back(event);
}

std::vector<Event> CaptureSink::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

bool CaptureSink::contains(std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& e : events_)
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

void CaptureSink::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

ScopedCapture::ScopedCapture(Level min) : capture_(std::make_shared<CaptureSink>(min)) {
    previous_ = set_sink(capture_);
}

ScopedCapture::~ScopedCapture() { set_sink(previous_); }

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
