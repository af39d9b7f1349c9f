#pragma once
// The desktop's displays: the numbered monitor list, the orientation of a
// monitor chosen by its number, and the three moments the desktop turns
// its displays: start-up (after recording how every monitor stands), a
// settings save, and the exit (back to what start-up recorded).
//
// Monitor numbers are places in the shared monitor list (primary first,
// then left to right, top to bottom), so the same number names the same
// display in both programs. A number that is 0 or not in the list changes
// nothing. Rotation lasts for this session; failures are logged and never
// reach the caller.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "desktop/src/config/app_config.h"
#include "desktop/src/config/enums.h"
#include "platform/display.h"

namespace vlm_desktop::config {

using MonitorInfo = vlm::platform::Monitor;

// Monitor number to the orientation it had when it was recorded.
using MonitorOrientations = std::map<std::uint32_t, DisplayRotation>;

// The numbered monitor list; empty when there is none or it cannot be read.
using vlm::platform::enumerate_monitors;

// The orientation of monitor `number`; none when the monitor is not listed,
// its mode cannot be read, or the system reports an orientation beyond the
// four known ones.
std::optional<DisplayRotation> read_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number);

// The same as a code 0..3, Landscape (0) when it cannot be read.
std::uint8_t current_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number);

// The mode to ask for: the orientation changed, width and height exchanged
// when they do not suit it (landscape wider than high, portrait the other
// way; a square mode stays as it is).
vlm::platform::DisplayMode rotated_mode(vlm::platform::DisplayMode current, DisplayRotation rotation);

// Turns monitor `number` to `rotation`. Logs the outcome.
void apply_monitor_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number, DisplayRotation rotation);

// How every listed monitor stands now. A monitor whose orientation cannot
// be read is left out, so the exit never turns it to a guess.
MonitorOrientations record_monitor_orientations(vlm::platform::DisplayControl& displays,
                                                const std::vector<MonitorInfo>& monitors);

// Start-up: each desktop display with a monitor number is turned when its
// configured orientation differs from the recorded one; a monitor not in
// the record is turned only to an orientation other than Landscape.
void apply_startup_rotations(vlm::platform::DisplayControl& displays, const AppConfig& config,
                             const MonitorOrientations& recorded);

// Exit: every recorded monitor that no longer stands as recorded is turned
// back.
void restore_monitor_orientations(vlm::platform::DisplayControl& displays, const MonitorOrientations& recorded);

}  // namespace vlm_desktop::config
