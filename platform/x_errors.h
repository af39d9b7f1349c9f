#pragma once
// The process's one Xlib error handler.
//
// Xlib's own handler prints the error and ends the process, and X reports
// errors long after the request that caused them. A window that vanishes
// between two requests (a game closing its window while a pad worker reads
// the foreground window's properties) is normal, so the handler of this
// process never ends it: an error on one of our own connections (those the
// platform layer opens, see `src/x11_connections.h`) is only noted for the
// code that asked, and an error on any other connection (SDL's, the GL
// driver's) is written to the log, at most once a second.
//
// The handler is installed once at start-up, before any other X use: the
// platform library does it before `main` in every program and test that
// uses its X code. SDL puts a handler of its own in front of it when it
// opens its video (one that resets the display modes on the first error,
// then calls the one it found), so both programs call
// `install_x_error_handler()` once more after `SDL_Init(SDL_INIT_VIDEO)`;
// SDL gives ours back when it closes its video. No code sets or restores
// the handler around a call.
#include <atomic>
#include <cstdint>

namespace vlm::platform {

// Makes this process's handler the one in force. Safe from any thread and
// without a display.
void install_x_error_handler();

// What the handler has seen so far (the tests read it).
struct XErrorTally {
    std::atomic<std::uint64_t> own{0};    // on our own connections, ignored
    std::atomic<std::uint64_t> other{0};  // on other connections, logged
};
extern XErrorTally g_x_error_tally;

}  // namespace vlm::platform
