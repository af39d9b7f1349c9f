#pragma once
// The system's monitors: the numbered monitor list both programs share,
// each monitor's current size and orientation, and a change of orientation
// that lasts for this session only. A monitor is named by the system's own
// output name (on X11 the RandR output name, such as "HDMI-1"); a monitor
// number is its place in the ordered list, counted from 1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace vlm::platform {

struct DisplayMode {
    int width = 0;   // current size, as shown (already rotated)
    int height = 0;
    int orientation = 0;  // 0 default, 1 portrait, 2 flipped, 3 portrait flipped; other values as reported
    bool operator==(const DisplayMode&) const = default;
};

// One monitor as the system reports it, before ordering.
struct MonitorRecord {
    std::string output;
    int x = 0, y = 0;  // top-left corner on the virtual screen
    int width = 0, height = 0;
    bool primary = false;
    bool operator==(const MonitorRecord&) const = default;
};

// One monitor of the numbered list.
struct Monitor {
    std::uint32_t number = 0;  // 1-based place in the ordered list
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
    std::string output;
    bool operator==(const Monitor&) const = default;
};

// The monitor order: primary first; then the smaller left edge; then the
// smaller top edge; records equal in all three keep the system's order.
void sort_monitors_by_position(std::vector<MonitorRecord>& records);

// Sorts the records (two or more) and numbers them from 1.
std::vector<Monitor> number_monitors(std::vector<MonitorRecord> records);

class DisplayControl {
public:
    virtual ~DisplayControl() = default;
    // The connected, active monitors in the order the system lists them.
    virtual Result<std::vector<MonitorRecord>> monitor_records() = 0;
    // Output names in monitor-number order (monitor 1 first).
    Result<std::vector<std::string>> outputs();
    virtual Result<DisplayMode> current_mode(const std::string& output) = 0;
    // Sets size and orientation of the named output, not stored beyond
    // this session. 0 on success, else the system's non-zero status.
    virtual int change_mode(const std::string& output, const DisplayMode& mode) = 0;
};

// The numbered monitor list; empty when the system lists no monitor or
// the list cannot be read.
std::vector<Monitor> enumerate_monitors(DisplayControl& displays);

// XRandR on the display named by $DISPLAY. Without an X display every
// call fails.
std::unique_ptr<DisplayControl> make_x11_display_control();

// Whether a window manager looks after the windows of the X display named
// by $DISPLAY (one that announces itself the usual way). Without one, a
// request to maximise a window changes nothing on the screen: the window
// has to be given the monitor's size itself.
bool window_manager_running();

}  // namespace vlm::platform
