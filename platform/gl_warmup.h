#pragma once
// Loading the OpenGL driver is the longest step of opening the main window:
// a software driver brings in a compiler of a hundred megabytes whose
// loading and relocation take tens of milliseconds. `GlDriverWarmup` loads
// the driver on a thread of its own, through a display connection of its
// own, while the main thread starts the window system; the window's context
// then finds the driver in memory.
#include <memory>

namespace vlm::platform {

class GlDriverWarmup {
public:
    // Starts the loading when the window system will be X11 (SDL_VIDEODRIVER
    // unset or "x11", DISPLAY set) and a thread is to be had; else does
    // nothing. Never fails: without it the window simply loads the driver.
    static GlDriverWarmup start();
    GlDriverWarmup();
    GlDriverWarmup(GlDriverWarmup&&) noexcept;
    GlDriverWarmup& operator=(GlDriverWarmup&&) noexcept;
    // Waits for the loading and closes the connection: to be destroyed once
    // the main window is open, so that the driver stays in memory.
    ~GlDriverWarmup();

    // Waits for the loading; true when a driver answered.
    bool wait();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vlm::platform
