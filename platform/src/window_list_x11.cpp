#include "platform/window_list.h"

#include "platform/src/x11_connections.h"
#include "platform/src/x11_root_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

namespace vlm::platform {

namespace {

// Windows can vanish between the listing and the questions about them:
// the errors of our own connection are ignored (platform/x_errors.h), and
// such a window reads as not visible, naming no process.
std::mutex g_mu;

class X11WindowList final : public WindowList {
public:
    ~X11WindowList() override {
        x11::close_own_display(display_);
    }

    Result<std::vector<TopLevelWindow>> top_level_windows() override {
        std::lock_guard lock(g_mu);
        if (!display_) display_ = x11::open_own_display();
        if (!display_) return fail("no X display");
        std::vector<TopLevelWindow> out;
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
        // The window manager's client list names the programs' own windows;
        // without a window manager they are the root's children.
        std::vector<Window> windows = client_list();
        if (windows.empty()) {
            Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display_, root, &root, &parent, &children, &count) && children)
                windows.assign(children, children + count);
            if (children) XFree(children);
        }
        for (Window id : windows) {
            TopLevelWindow w;
            w.id = id;
            XWindowAttributes attrs{};
            w.visible = XGetWindowAttributes(display_, id, &attrs) && attrs.map_state == IsViewable;
            w.pid = pid_of(id, pid_atom);
            out.push_back(w);
        }
        return out;
    }

    // (Xlib names a type Status too.)
    std::expected<void, Error> raise(std::uint64_t id) override {
        std::lock_guard lock(g_mu);
        if (!display_) display_ = x11::open_own_display();
        if (!display_) return fail("no X display");
        const Window w = static_cast<Window>(id);
        // A window manager restacks the frames it made: it is asked to make
        // the window active, as a pager asks (source 2), which it honours
        // whatever has the focus. Without one the window itself is raised.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XRaiseWindow(display_, w);
        XFlush(display_);
        return {};
    }

private:
    std::vector<Window> client_list() { return x11::root_window_list(display_, "_NET_CLIENT_LIST", 4096); }

    std::uint32_t pid_of(Window w, Atom pid_atom) {
        if (pid_atom == None) return 0;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::uint32_t pid = 0;
        if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && type == XA_CARDINAL && format == 32 && items == 1)
            pid = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    Display* display_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowList> make_x11_window_list() { return std::make_unique<X11WindowList>(); }

std::uint64_t x11_window_of(SDL_Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<std::uint64_t>(info.info.x11.window);
}

}  // namespace vlm::platform
