#pragma once
// Waiting in a test for what another thread or process does. A test waits
// for the event it means, never for a guessed time, and gives it a limit
// that a machine busy with other work (a loaded CI runner, the whole suite
// at once, sanitizers) stays well inside; a quiet machine never comes near
// it, so the limit costs nothing when all is well. Header only: any test
// program may include it.
#include <chrono>
#include <thread>

namespace vlm::testing {

// How long a test waits for something bound to happen.
inline constexpr std::chrono::seconds kEventLimit{30};

// Asks `done` until it holds or `limit` has passed; whether it held. It is
// asked once more at the limit, so a thread held off the processor until
// then still counts.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit = kEventLimit,
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace vlm::testing
