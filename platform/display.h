#pragma once
// The system's monitors as far as rotation needs them: the monitor list,
// each monitor's current size and orientation, and a change of orientation
// that lasts for this session only. A monitor is named by the system's own
// output name (on X11 the RandR output name, such as "HDMI-1").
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

class DisplayControl {
public:
    virtual ~DisplayControl() = default;
    // Output names in the system's monitor order: the primary monitor
    // first, then the others as the system lists them.
    virtual Result<std::vector<std::string>> outputs() = 0;
    virtual Result<DisplayMode> current_mode(const std::string& output) = 0;
    // Sets size and orientation of the named output, not stored beyond
    // this session. 0 on success, else the system's non-zero status.
    virtual int change_mode(const std::string& output, const DisplayMode& mode) = 0;
};

// XRandR on the display named by $DISPLAY. Without an X display every
// call fails.
std::unique_ptr<DisplayControl> make_x11_display_control();

}  // namespace vlm::platform
