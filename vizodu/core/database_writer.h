#pragma once
// The cabinet's database writes, off the main thread. One thread runs the
// writes one at a time, in the order they were handed over. A write that
// finds its database busy (another program holds it) is tried again after
// a short wait, for as long as the session lasts, and keeps its place, so
// the writes after it still follow it; any other failure (a read-only or
// full disk, a refused statement) ends that write. What each write came to
// is collected by the thread that handed it over.
//
// At the exit no more writes are taken: each one still waiting gets one
// more try, within a time limit for them all; those not reached are
// reported as not written.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/thread.h"

namespace vlm_core::database {

struct WriteOutcome {
    std::uint64_t ticket = 0;
    std::string what;  // the write's name, as it was handed over
    bool written = false;
    vlm::Error error;  // why not, when not written
    std::uint32_t busy_tries = 0;  // tries that found the database busy
};

class Writer {
public:
    struct Options {
        std::chrono::milliseconds retry_after{250};  // after a try that found the database busy
        std::string thread_name = "db-writer";
    };

    Writer();
    explicit Writer(Options options);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // finish() with a short limit when it was not called.
    ~Writer();

    // Hands a write over; its ticket names it in the outcome. After
    // finish() the write is not run and its outcome says so at once.
    std::uint64_t submit(std::string what, std::function<vlm::Status()> write);
    // The outcomes that came in since the last call, in order.
    std::vector<WriteOutcome> collect();
    // The exit (see the top of this file); the thread is joined, or left
    // to itself when a try outlasts the limit.
    void finish(std::chrono::milliseconds limit);
    // True once finish() has run and the thread has ended.
    bool finished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    vlm::Thread thread_;
    bool started_thread_ = false;
};

}  // namespace vlm_core::database
