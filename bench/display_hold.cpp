/*
 * Keeps one Xlib connection open from construction to destruction.
 */
#include "bench/display_hold.h"

#include <X11/Xlib.h>

namespace vlm_bench {

DisplayHold::DisplayHold() : display_(XOpenDisplay(nullptr)) {}

DisplayHold::~DisplayHold() {
    // Null if XOpenDisplay failed; XCloseDisplay needs a real connection.
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

}  // namespace vlm_bench
