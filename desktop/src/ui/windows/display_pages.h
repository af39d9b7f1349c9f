#pragma once
// The rules of the Preferences window's Desktop and Cabinet pages over one
// set of three displays: what the monitor count allows, the monitors a new
// display gets, the roles of the two secondary displays, the check that
// keeps two displays off one monitor, and which orientations an apply
// changes. Pure: the pages draw them, the tests drive them with monitor
// lists of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/config/app_config.h"
#include "platform/display.h"

namespace vlm_desktop::ui {

enum class DisplayPage : std::uint8_t { Desktop, Cabinet };

using MonitorList = std::vector<vlm::platform::Monitor>;

// One page's thirteen fields: the main display (1..3) and the three displays.
struct DisplaySet {
    std::uint8_t principal = 1;
    std::array<config::DisplaySlot, 3> displays{};
    bool operator==(const DisplaySet&) const = default;
};

DisplaySet display_set(const config::AppConfig& c, DisplayPage page);
void store_display_set(config::AppConfig& c, DisplayPage page, const DisplaySet& set);

// Fewer than two monitors: display 1 is the main one, all three are off,
// roles Backglass/Marquee, Backglass/Marquee, DMD. Two: display 3 off and
// DMD, a main display 3 becomes 1.
void apply_count_rules(DisplaySet& set, std::size_t monitor_count);

// Monitor fields still 0 get the primary monitor (display 1), the first
// secondary from the left (display 2) and the second one, else another
// monitor, else the primary (display 3). An empty list counts as monitor 1.
void fill_default_monitors(DisplaySet& set, const MonitorList& monitors);

// "Main" checked on display `n` (1..3).
void make_main(DisplaySet& set, int n);

// A role chosen for display `n`: the other secondary display takes the
// other role.
void choose_role(DisplaySet& set, int n, config::DisplayRole role);

// With two or more monitors: when the two secondary displays (display 3
// only with three monitors) share a role, the higher-numbered one takes
// the other.
void balance_roles(DisplaySet& set, std::size_t monitor_count);

// Two displays on one monitor; display 3 counts only when it is available.
bool has_duplicate_monitor(const DisplaySet& set, bool third_available);

// A display can be used with this many monitors: 1 and 2 need two, 3 needs three.
bool display_available(int n, std::size_t monitor_count);

// The main display is always in use; the others when enabled.
bool display_in_use(const DisplaySet& set, int n);

// "2 — 1920x1080 ★" (the star for the primary monitor).
std::string monitor_entry_text(const vlm::platform::Monitor& m);
// The closed box: the listed monitor's entry, else the bare number.
std::string monitor_box_text(std::uint32_t number, const MonitorList& monitors);

// An arrow key over a box: one step through the list or the four
// rotations, no wrap-around; an unlisted number does not move.
std::uint32_t step_monitor(std::uint32_t number, const MonitorList& monitors, int step);
config::DisplayRotation step_rotation(config::DisplayRotation rotation, int step);

// The apply button.
enum class ApplyLook : std::uint8_t {
    Idle,       // nothing to apply: disabled look
    Usable,     // accent look
    Duplicate,  // error look, not usable, the error line shown
};
ApplyLook apply_look(bool pending, bool duplicate);

// One orientation an apply sets.
struct RotationChange {
    int display = 0;
    std::uint32_t monitor = 0;
    config::DisplayRotation rotation = config::DisplayRotation::Landscape;
    bool operator==(const RotationChange&) const = default;
};

// What the Desktop page's apply turns: displays in number order that are
// in use and available, whose monitor is listed and whose current
// orientation (none: unreadable, taken as Landscape) differs. `unlisted`
// receives the displays whose monitor number is not listed; they are left
// alone, never sent to a default monitor.
std::vector<RotationChange> rotations_to_apply(
    const DisplaySet& set, const MonitorList& monitors,
    const std::function<std::optional<config::DisplayRotation>(std::uint32_t)>& current,
    std::vector<int>* unlisted = nullptr);

// What the Preferences window keeps while it is open: the record at
// opening, the record its change detection wrote last, and per page the
// display values last applied (or found when the page was first drawn).
struct SettingsMemory {
    std::optional<config::AppConfig> opening;
    std::optional<config::AppConfig> last_written;
    std::array<std::optional<DisplaySet>, 2> applied;
    bool center_next_open = true;
};

// The window's snapshots taken again from `current`, the record the file
// now holds (after a restore of the defaults or another program's change):
// nothing older is written back when the window applies or closes.
void take_settings_snapshots_again(SettingsMemory& memory, const config::AppConfig& current);

// The display values in force for a page: its applied snapshot, else the
// values at opening, else the current ones.
DisplaySet applied_display_set(const config::AppConfig& current, const SettingsMemory& memory, DisplayPage page);

// The record as the file may hold it while the window is open: both
// pages' display fields as applied, everything else as edited.
config::AppConfig config_without_unapplied_displays(const config::AppConfig& c, const SettingsMemory& memory);

}  // namespace vlm_desktop::ui
