#pragma once
// Reads a list of windows the window manager publishes on the root window
// (such as "_NET_CLIENT_LIST" or "_NET_SUPPORTING_WM_CHECK").
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace vlm::platform::x11 {

// The windows the named root property holds, at most `max_items`; empty
// when the property or its atom is missing or holds something else.
inline std::vector<Window> root_window_list(Display* dpy, const char* property, long max_items) {
    std::vector<Window> out;
    const Atom atom = XInternAtom(dpy, property, True);
    if (atom == None) return out;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, max_items, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32) {
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        out.assign(ids, ids + items);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace vlm::platform::x11
