/*
 * Lists, reads and turns monitors through XRandR, and tells whether a window manager runs. The
 * display control opens its X connection on the first call that needs it and keeps it until it is
 * destroyed. Each call fetches the screen resources anew and finds an output's CRTC by the
 * output's name, so nothing about the monitors is remembered between calls. The window manager
 * test uses a short-lived connection of its own.
 */
#include "platform/display.h"

#include "platform/src/x11_connections.h"
#include "platform/src/x11_root_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <mutex>
#include <optional>

#include <fmt/format.h>

namespace vlm::platform {

namespace {

// The low four bits hold the rotation, and reflection bits above them are dropped: 18 (reflected,
// turned by 90) becomes 2 and gives 1. Bits that are not exactly one rotation come back as they
// are.
int rotation_to_orientation(Rotation r) {
    switch (r & 0xF) {
        case RR_Rotate_0: return 0;
        case RR_Rotate_90: return 1;
        case RR_Rotate_180: return 2;
        case RR_Rotate_270: return 3;
        default: return static_cast<int>(r & 0xF);
    }
}

// Any other number means unturned, so the odd values that rotation_to_orientation can pass through
// do not survive a round trip.
Rotation orientation_to_rotation(int o) {
    switch (o) {
        case 1: return RR_Rotate_90;
        case 2: return RR_Rotate_180;
        case 3: return RR_Rotate_270;
        default: return RR_Rotate_0;
    }
}

class X11DisplayControl : public DisplayControl {
public:
    // The connection is made when first needed: most start-ups turn no
    // display, and a connection costs the X server's round trips.
    X11DisplayControl() = default;
    ~X11DisplayControl() override {
        x11::close_own_display(dpy_);
    }

    Result<std::vector<MonitorRecord>> monitor_records() override {
        if (!connected()) return fail("no X display");
        Resources res(dpy_);
        if (!res.get()) return fail("XRandR screen resources unavailable");
        const RROutput primary = XRRGetOutputPrimary(dpy_, DefaultRootWindow(dpy_));
        std::vector<MonitorRecord> records;
        for (int i = 0; i < res.get()->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(dpy_, res.get(), res.get()->outputs[i]);
            if (!info) continue;
            // A connected output without a CRTC is switched off and shows nothing, so it is left
            // out.
            if (info->connection == RR_Connected && info->crtc != None) {
                MonitorRecord r;
                r.output.assign(info->name, static_cast<size_t>(info->nameLen));
                r.primary = res.get()->outputs[i] == primary;
                // A CRTC that cannot be read still lists the monitor, at 0,0 with no size.
                if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy_, res.get(), info->crtc)) {
                    r.x = ci->x;
                    r.y = ci->y;
                    r.width = static_cast<int>(ci->width);
                    r.height = static_cast<int>(ci->height);
                    XRRFreeCrtcInfo(ci);
                }
                records.push_back(std::move(r));
            }
            XRRFreeOutputInfo(info);
        }
        return records;
    }

    Result<DisplayMode> current_mode(const std::string& output) override {
        if (!connected()) return fail("no X display");
        Resources res(dpy_);
        if (!res.get()) return fail("XRandR screen resources unavailable");
        auto crtc = crtc_of(res.get(), output);
        if (!crtc) return fail("unknown output " + output);
        XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy_, res.get(), *crtc);
        if (!ci) return fail("no CRTC information for " + output);
        // The CRTC's size is the size after turning: a 1920x1080 panel turned by 90 degrees reads
        // as 1080x1920.
        DisplayMode mode{static_cast<int>(ci->width), static_cast<int>(ci->height), rotation_to_orientation(ci->rotation)};
        XRRFreeCrtcInfo(ci);
        return mode;
    }

    // Changes the rotation only: the CRTC keeps its position, mode and outputs, and mode.width and
    // mode.height, given as they are after turning, merely size the screen. Returns 0 when done,
    // -1 when the display or output cannot be used, otherwise the RandR status or what the error
    // watch reports.
    int change_mode(const std::string& output, const DisplayMode& mode) override {
        if (!connected()) return -1;
        Resources res(dpy_);
        if (!res.get()) return -1;
        auto crtc = crtc_of(res.get(), output);
        if (!crtc) return -1;
        XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy_, res.get(), *crtc);
        if (!ci) return -1;

        // The screen must hold the turned output before the CRTC changes.
        const Window root = DefaultRootWindow(dpy_);
        const int screen = DefaultScreen(dpy_);
        // The screen grows but never shrinks here: a 1920x1080 screen whose output at 0,0 turns to
        // 1080x1920 becomes 1920x1920.
        const int need_w = std::max(DisplayWidth(dpy_, screen), ci->x + mode.width);
        const int need_h = std::max(DisplayHeight(dpy_, screen), ci->y + mode.height);
        // X reports a refused request later, as an error: the watch waits for it.
        x11::XErrorWatch trap(dpy_);
        if (need_w != DisplayWidth(dpy_, screen) || need_h != DisplayHeight(dpy_, screen)) {
            // The size in millimetres grows with the pixels to keep the resolution: 1920 pixels on
            // 508 mm are 96 dpi, so 2560 pixels are set as 677 mm. The max avoids dividing by zero
            // when the server reports no physical size.
            const double dpi_w = 25.4 * DisplayWidth(dpy_, screen) / std::max(1, DisplayWidthMM(dpy_, screen));
            const double dpi_h = 25.4 * DisplayHeight(dpy_, screen) / std::max(1, DisplayHeightMM(dpy_, screen));
            XRRSetScreenSize(dpy_, root, need_w, need_h, static_cast<int>(25.4 * need_w / dpi_w),
                             static_cast<int>(25.4 * need_h / dpi_h));
        }
        Status st = XRRSetCrtcConfig(dpy_, res.get(), *crtc, CurrentTime, ci->x, ci->y, ci->mode,
                                     orientation_to_rotation(mode.orientation), ci->outputs, ci->noutput);
        // Freed only now, because the request above reads its position, mode and outputs.
        XRRFreeCrtcInfo(ci);
        // Waited for even when the status already tells of a failure, so that late errors still
        // land in this watch.
        const int x_error = trap.sync();
        if (st != RRSetConfigSuccess) return static_cast<int>(st);
        return x_error;
    }

private:
    // A connection now and then refused by a busy server is tried again.
    static Display* open_display() {
        // Without DISPLAY there is nothing to retry, so this returns at once; otherwise three
        // failed tries sleep 60 ms in total.
        if (!std::getenv("DISPLAY")) return nullptr;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (Display* dpy = x11::open_own_display()) return dpy;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nullptr;
    }
    // A failed attempt is not remembered: the next call tries to connect again.
    bool connected() {
        if (!dpy_) dpy_ = open_display();
        return dpy_ != nullptr;
    }

    // Owns the screen resources for one call, so that each early return frees them. get() is null
    // when the server gave none.
    class Resources {
    public:
        // The "Current" request returns what the server already knows; the plain one may probe the
        // outputs, which can be slow.
        explicit Resources(Display* dpy) : res_(XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy))) {}
        ~Resources() {
            if (res_) XRRFreeScreenResources(res_);
        }
        XRRScreenResources* get() const { return res_; }

    private:
        XRRScreenResources* res_;
    };

    // Nothing is returned for an output that is switched off, just as for an unknown name. The
    // loop ends through its condition, after the output's info has been freed.
    std::optional<RRCrtc> crtc_of(XRRScreenResources* res, const std::string& output) {
        std::optional<RRCrtc> found;
        for (int i = 0; i < res->noutput && !found; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(dpy_, res, res->outputs[i]);
            if (!info) continue;
            if (std::string(info->name, static_cast<size_t>(info->nameLen)) == output && info->crtc != None)
                found = info->crtc;
            XRRFreeOutputInfo(info);
        }
        return found;
    }

    Display* dpy_ = nullptr;
};

}  // namespace

std::unique_ptr<DisplayControl> make_x11_display_control() { return std::make_unique<X11DisplayControl>(); }

// Window managers that follow EWMH put this property on the root window, naming a window of their
// own. No display, no property or an X error all count as no window manager.
bool window_manager_running() {
    if (!std::getenv("DISPLAY")) return false;
    Display* dpy = x11::open_own_display();
    if (!dpy) return false;
    x11::XErrorWatch trap(dpy);
    const auto check = x11::root_window_list(dpy, "_NET_SUPPORTING_WM_CHECK", 1);
    bool running = !check.empty() && check.front() != None;
    if (trap.sync() != 0) running = false;
    x11::close_own_display(dpy);
    return running;
}

}  // namespace vlm::platform
