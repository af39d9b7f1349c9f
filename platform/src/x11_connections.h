#pragma once
// The platform layer's own X connections. Errors on them reach the
// process's one handler (platform/x_errors.h), which ignores them; a caller
// that needs to know whether its requests failed asks an `XErrorWatch`.
#include <X11/Xlib.h>

namespace vlm::platform::x11 {

// XOpenDisplay (nullptr: $DISPLAY) with the connection marked as ours.
Display* open_own_display(const char* name = nullptr);
// Waits for the server's answers (their errors still count as ours), then
// closes the connection.
void close_own_display(Display* dpy);

// The first error the server reports, on one of our connections, for the
// requests made after construction.
class XErrorWatch {
public:
    explicit XErrorWatch(Display* dpy);
    // Waits for the answers to every request made so far; 0 when none of
    // them failed since construction, else the X error code.
    int sync();

private:
    Display* dpy_;
    unsigned long first_serial_;
};

}  // namespace vlm::platform::x11
