/*
 * Keeps logged events under a mutex, so threads may log while a test reads. The guard relies on
 * set_sink handing back the sink it replaced.
 */
#include "common/testing/log_capture.h"

#include <string>

namespace vlm::log {

void CaptureSink::write(const Event& event) {
    std::lock_guard lock(mu_);
    events_.push_back(event);
}

// Returns a copy, which later writes do not change.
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

}  // namespace vlm::log
