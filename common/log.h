#pragma once
// Structured logging: an event has a level, a target (the emitting module,
// such as "vlm_core::database"), a message and named fields. Events go to
// one process-wide sink; without a sink they are dropped. Each program
// installs its own sink (file format, filters); tests install a capture
// (common/testing/log_capture.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vlm::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);  // "TRACE" … "ERROR"

struct Field {
    std::string name;
    std::string value;
    template <class T>
    Field(std::string n, const T& v) : name(std::move(n)), value(fmt::format("{}", v)) {}
};

struct Event {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Called from any thread; implementations serialise themselves.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(const Event& event) = 0;
};

// Installs the process-wide sink (null removes it); returns the previous one.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> sink();

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { emit(Level::Trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { emit(Level::Debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { emit(Level::Info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { emit(Level::Warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { emit(Level::Error, t, m, f); }

// A line that can repeat (one per missing picture, say), let through at
// most once per `period`: the lines held back meanwhile are counted, and
// the next line let through says how many. For one thread (its owner's).
class RateLimit {
public:
    using Clock = std::chrono::steady_clock;
    explicit RateLimit(Clock::duration period) : period_(period) {}
    // True when the line is to be written now; `held_back` is then the
    // number of lines held back since the last one written.
    bool allow(std::uint64_t& held_back) { return allow_at(Clock::now(), held_back); }
    bool allow_at(Clock::time_point now, std::uint64_t& held_back);

private:
    Clock::duration period_;
    bool written_ = false;
    Clock::time_point last_{};
    std::uint64_t held_back_ = 0;
};

}  // namespace vlm::log
