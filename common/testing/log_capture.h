#pragma once
// The tests' capture of the log: a sink that keeps every event, and a
// guard that installs one for its lifetime.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace vlm::log {

// A sink that keeps every event, for tests.
class CaptureSink : public Sink {
public:
    explicit CaptureSink(Level min = Level::Trace) : min_(min) {}
    bool enabled(Level level, std::string_view) const override { return level >= min_; }
    void write(const Event& event) override;
    std::vector<Event> events() const;
    // True when some event's message contains the text.
    bool contains(std::string_view text) const;
    void clear();

private:
    Level min_;
    mutable std::mutex mu_;
    std::vector<Event> events_;
};

// Installs a CaptureSink for the lifetime of the guard, restoring the
// previous sink afterwards.
class ScopedCapture {
public:
    explicit ScopedCapture(Level min = Level::Trace);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;
    CaptureSink& sink() { return *capture_; }

private:
    std::shared_ptr<CaptureSink> capture_;
    std::shared_ptr<Sink> previous_;
};

}  // namespace vlm::log
