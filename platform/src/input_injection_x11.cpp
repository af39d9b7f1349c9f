#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/input_injection.h"
#include "platform/src/x11_connections.h"

namespace vlm::platform {

namespace {

class X11Injector : public InputInjector {
public:
    ~X11Injector() override {
        std::lock_guard lock(mu_);
        // Borrowed key codes are emptied before going.
        for (auto& [id, dpy] : displays_) {
            if (!dpy) continue;
            std::lock_guard borrowed(borrowed_mu_);
            for (auto& [keysym, b] : borrowed_) {
                // A key still down goes up first.
                if (b.held) XTestFakeKeyEvent(dpy, b.code, False, CurrentTime);
                b.held = false;
            }
            give_back_idle(dpy, std::chrono::steady_clock::time_point::max());
            XSync(dpy, False);
            break;
        }
        for (auto& [id, dpy] : displays_) x11::close_own_display(dpy);
    }

    // A keysym the keyboard map lacks ("ñ" on a US map) is typed as X
    // input tools do: for the press it is mapped onto a key code that
    // carries nothing, and that code is emptied again once the key is up.
    // The emptying waits a while after the release (it happens on a later
    // injection, or when the injector ends): a client looks the key's
    // keysym up when it reads the event, which may be after the release.
    InjectStatus key(std::uint32_t keysym, bool pressed) override {
        Display* dpy = display();
        if (!dpy) return {2};
        std::lock_guard lock(borrowed_mu_);
        give_back_idle(dpy, std::chrono::steady_clock::now() - kBorrowedKept);
        KeyCode code = 0;
        if (auto it = borrowed_.find(keysym); it != borrowed_.end()) code = it->second.code;
        else code = XKeysymToKeycode(dpy, keysym);
        if (code == 0) {
            if (!pressed) return {3};
            code = borrow_spare_code(dpy, keysym);
            if (code == 0) return {3};
        }
        if (!XTestFakeKeyEvent(dpy, code, pressed ? True : False, CurrentTime)) return {1};
        if (auto it = borrowed_.find(keysym); it != borrowed_.end()) {
            it->second.held = pressed;
            it->second.released_at = std::chrono::steady_clock::now();
        }
        XSync(dpy, False);
        return {};
    }

    std::uint32_t keycode_of(std::uint32_t keysym) override {
        Display* dpy = display();
        return dpy ? XKeysymToKeycode(dpy, keysym) : 0;
    }

    InjectStatus button(PointerButton b, bool pressed) override {
        Display* dpy = display();
        if (!dpy) return {2};
        if (!XTestFakeButtonEvent(dpy, static_cast<unsigned>(b), pressed ? True : False, CurrentTime)) return {1};
        XFlush(dpy);
        return {};
    }

    InjectStatus move_relative(int dx, int dy) override {
        Display* dpy = display();
        if (!dpy) return {2};
        if (!XTestFakeRelativeMotionEvent(dpy, dx, dy, CurrentTime)) return {1};
        XFlush(dpy);
        return {};
    }

    InjectStatus move_absolute(int x, int y) override {
        Display* dpy = display();
        if (!dpy) return {2};
        if (!XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime)) return {1};
        XFlush(dpy);
        return {};
    }

    std::optional<PointerPosition> pointer_position() override {
        Display* dpy = display();
        if (!dpy) return std::nullopt;
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
            return std::nullopt;
        return PointerPosition{rx, ry};
    }

    VirtualDesktop virtual_desktop() override {
        Display* dpy = display();
        if (!dpy) return {};
        int screen = DefaultScreen(dpy);
        return {0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    }

    std::optional<ForegroundWindow> foreground() override {
        Display* dpy = display();
        if (!dpy) return std::nullopt;
        Window root = DefaultRootWindow(dpy);
        Window active = window_property(dpy, root, atom(dpy, "_NET_ACTIVE_WINDOW"));
        if (active != 0) {
            if (auto pid = pid_of(dpy, active)) return ForegroundWindow{*pid, title_of(dpy, active)};
        }
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == PointerRoot) focus = top_level_under_pointer(dpy, root);
        if (focus == None || focus == root) return std::nullopt;
        // The focus often sits on a child of the window the program made:
        // the nearest ancestor with a process id names the program.
        for (Window w = focus; w != 0 && w != root; w = parent_of(dpy, w)) {
            if (auto pid = pid_of(dpy, w)) return ForegroundWindow{*pid, title_of(dpy, w)};
        }
        return ForegroundWindow{0, title_of(dpy, focus)};
    }

    std::uint32_t own_pid() override { return static_cast<std::uint32_t>(::getpid()); }

private:
    // Xlib connections are not shared between threads: each calling
    // thread opens its own, kept until the injector is destroyed.
    Display* display() {
        std::lock_guard lock(mu_);
        auto id = std::this_thread::get_id();
        auto it = displays_.find(id);
        if (it != displays_.end()) return it->second;
        // A window that vanishes between two of its requests is normal
        // here: the errors of our own connections are ignored.
        Display* dpy = x11::open_own_display();
        if (dpy) {
            int event = 0, error = 0, major = 0, minor = 0;
            if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
                x11::close_own_display(dpy);
                dpy = nullptr;
            }
        }
        displays_[id] = dpy;
        return dpy;
    }

    static Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

    static Window window_property(Display* dpy, Window w, Atom prop) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window out = 0;
        if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return out;
    }

    static std::optional<std::uint32_t> pid_of(Display* dpy, Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<std::uint32_t> out;
        if (XGetWindowProperty(dpy, w, atom(dpy, "_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && count == 1 && format == 32)
            out = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return out;
    }

    static std::string title_of(Display* dpy, Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(dpy, w, atom(dpy, "_NET_WM_NAME"), 0, 1024, False, atom(dpy, "UTF8_STRING"), &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 8) {
            out.assign(reinterpret_cast<char*>(data), count);
        } else {
            char* name = nullptr;
            if (XFetchName(dpy, w, &name) && name) out = name;
            if (name) XFree(name);
        }
        if (data) XFree(data);
        return out;
    }

    static Window parent_of(Display* dpy, Window w) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        return parent;
    }

    static Window top_level_under_pointer(Display* dpy, Window root) {
        Window root_ret = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy, root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return None;
        return child;
    }

    // An unused key code (no keysym in any column) made to carry the
    // keysym; 0 when the map has none to spare. Clients see the change
    // before the key event, as both travel in order through the server.
    KeyCode borrow_spare_code(Display* dpy, std::uint32_t keysym) {
        int min_code = 0, max_code = 0;
        XDisplayKeycodes(dpy, &min_code, &max_code);
        int per_code = 0;
        KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
        if (!map) return 0;
        KeyCode spare = 0;
        // From the top: the low codes are the ones real keys use.
        for (int code = max_code; code >= min_code && spare == 0; --code) {
            const KeySym* row = map + static_cast<std::ptrdiff_t>(code - min_code) * per_code;
            const bool taken = std::any_of(row, row + per_code, [](KeySym k) { return k != NoSymbol; });
            if (!taken) spare = static_cast<KeyCode>(code);
        }
        XFree(map);
        if (spare == 0) return 0;
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(dpy, spare, 2, syms, 1);
        XSync(dpy, False);
        borrowed_[keysym] = Borrowed{spare, true, {}};
        return spare;
    }

    // Empties the borrowed codes whose keys went up before `released_before`.
    void give_back_idle(Display* dpy, std::chrono::steady_clock::time_point released_before) {
        for (auto it = borrowed_.begin(); it != borrowed_.end();) {
            if (it->second.held || it->second.released_at >= released_before) {
                ++it;
                continue;
            }
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy, it->second.code, 2, none, 1);
            it = borrowed_.erase(it);
        }
    }

    static constexpr std::chrono::seconds kBorrowedKept{2};
    struct Borrowed {
        KeyCode code = 0;
        bool held = false;
        std::chrono::steady_clock::time_point released_at;
    };

    std::mutex mu_;
    std::map<std::thread::id, Display*> displays_;
    // Keysyms typed through a borrowed key code, held until their release.
    std::mutex borrowed_mu_;
    std::map<std::uint32_t, Borrowed> borrowed_;
};

}  // namespace

std::unique_ptr<InputInjector> make_x11_input_injector() { return std::make_unique<X11Injector>(); }

}  // namespace vlm::platform
