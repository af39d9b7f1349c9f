#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "common/log.h"
#include "platform/src/x11_connections.h"
#include "platform/x_errors.h"

namespace vlm::platform {

namespace {

constexpr std::string_view kTarget = "vlm_platform::x11";

struct SeenError {
    unsigned long serial = 0;
    int code = 0;
};

// Our connections with their latest errors (a few suffice: a watch asks
// right after its own requests).
struct Connections {
    std::mutex mu;
    std::map<Display*, std::deque<SeenError>> errors;
    // Errors on other connections: one log line a second at most.
    std::chrono::steady_clock::time_point last_logged{};
    std::uint64_t unlogged = 0;
};
constexpr std::size_t kKeptErrors = 16;

// Never destroyed: connections are closed by objects that outlive any
// static of this file (a process-wide injector), and errors can arrive
// while the process ends.
Connections& connections() {
    static Connections& c = *new Connections;
    return c;
}

int on_x_error(Display* dpy, XErrorEvent* event) {
    auto& c = connections();
    std::unique_lock lock(c.mu);
    if (auto it = c.errors.find(dpy); it != c.errors.end()) {
        it->second.push_back({event->serial, event->error_code});
        if (it->second.size() > kKeptErrors) it->second.pop_front();
        ++g_x_error_tally.own;
        return 0;
    }
    ++g_x_error_tally.other;
    const auto now = std::chrono::steady_clock::now();
    if (c.last_logged != std::chrono::steady_clock::time_point{} && now - c.last_logged < std::chrono::seconds(1)) {
        ++c.unlogged;
        return 0;
    }
    c.last_logged = now;
    const std::uint64_t skipped = std::exchange(c.unlogged, 0);
    lock.unlock();
    char text[256] = {};
    XGetErrorText(dpy, event->error_code, text, sizeof text);
    log::warn(kTarget, "[x11] error de X en una conexión ajena — ignorado",
              {{"error", text},
               {"request", static_cast<int>(event->request_code)},
               {"minor", static_cast<int>(event->minor_code)},
               {"resource", fmt::format("0x{:x}", event->resourceid)},
               {"omitidos", skipped}});
    return 0;
}

// Before main, so before any X use of the process.
[[maybe_unused]] const bool g_installed_at_start = (install_x_error_handler(), true);

}  // namespace

void install_x_error_handler() { XSetErrorHandler(on_x_error); }

// Atomics only: constant-initialised before any handler runs, and never
// torn down while the process ends.
XErrorTally g_x_error_tally;

namespace x11 {

Display* open_own_display(const char* name) {
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    auto& c = connections();
    std::lock_guard lock(c.mu);
    c.errors[dpy];
    return dpy;
}

void close_own_display(Display* dpy) {
    if (!dpy) return;
    XSync(dpy, False);
    {
        auto& c = connections();
        std::lock_guard lock(c.mu);
        c.errors.erase(dpy);
    }
    XCloseDisplay(dpy);
}

XErrorWatch::XErrorWatch(Display* dpy) : dpy_(dpy), first_serial_(NextRequest(dpy)) {}

int XErrorWatch::sync() {
    XSync(dpy_, False);
    auto& c = connections();
    std::lock_guard lock(c.mu);
    auto it = c.errors.find(dpy_);
    if (it == c.errors.end()) return 0;
    auto first = std::find_if(it->second.begin(), it->second.end(),
                              [&](const SeenError& e) { return e.serial >= first_serial_; });
    return first == it->second.end() ? 0 : first->code;
}

}  // namespace x11

}  // namespace vlm::platform
