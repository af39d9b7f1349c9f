#pragma once
// The top-level windows of the desktop with the process that owns each, so
// that the cabinet can tell when another program's window has appeared. On
// X11 the owner is the window's _NET_WM_PID property.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/error.h"

struct SDL_Window;

namespace vlm::platform {

struct TopLevelWindow {
    std::uint64_t id = 0;
    std::uint32_t pid = 0;  // 0 when the window names no process
    bool visible = false;   // mapped and viewable
};

class WindowList {
public:
    virtual ~WindowList() = default;
    // The top-level windows in the window system's order.
    virtual Result<std::vector<TopLevelWindow>> top_level_windows() = 0;
    // Puts a top-level window over the others.
    virtual Status raise(std::uint64_t id) {
        (void)id;
        return fail("windows cannot be raised here");
    }
};

// The windows of the X display named by $DISPLAY; without one every call fails.
std::unique_ptr<WindowList> make_x11_window_list();

// The X window of an SDL window; 0 when it has none (another video driver).
std::uint64_t x11_window_of(SDL_Window* window);

}  // namespace vlm::platform
