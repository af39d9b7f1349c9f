/*
 * Rules for the desktop and cabinet display pages, worked out on a DisplaySet: the number of the
 * main display plus three slots with monitor, role, rotation and an enabled flag. A set is copied
 * out of the configuration, adjusted to the connected monitors and stored back. Display numbers
 * run from 1 to 3, and monitor 0 means not chosen yet. The last functions use SettingsMemory to
 * tell applied display settings from edited ones, so that a configuration can be built without the
 * pending edits.
 */
#include "desktop/src/ui/windows/display_pages.h"

#include <algorithm>

#include <fmt/format.h>

namespace vlm_desktop::ui {

using config::DisplayRole;
using config::DisplayRotation;

namespace {

// Turns the display number into an array index without a range check, so callers must pass 1 to 3.
config::DisplaySlot& slot(DisplaySet& set, int n) { return set.displays[static_cast<std::size_t>(n - 1)]; }
const config::DisplaySlot& slot(const DisplaySet& set, int n) { return set.displays[static_cast<std::size_t>(n - 1)]; }

DisplayRole other_role(DisplayRole r) {
    return r == DisplayRole::BackglassMarquee ? DisplayRole::DMD : DisplayRole::BackglassMarquee;
}

// The pointer refers into `monitors` and lasts only as long as that list is unchanged.
const vlm::platform::Monitor* find_monitor(const MonitorList& monitors, std::uint32_t number) {
    for (const auto& m : monitors)
        if (m.number == number) return &m;
    return nullptr;
}

}  // namespace

DisplaySet display_set(const config::AppConfig& c, DisplayPage page) {
    if (page == DisplayPage::Desktop) return {c.desktop_principal, c.desktop_displays};
    return {c.cabinet_principal, c.cabinet_displays};
}

void store_display_set(config::AppConfig& c, DisplayPage page, const DisplaySet& set) {
    if (page == DisplayPage::Desktop) {
        c.desktop_principal = set.principal;
        c.desktop_displays = set.displays;
    } else {
        c.cabinet_principal = set.principal;
        c.cabinet_displays = set.displays;
    }
}

// Fits the set to what is connected. Below two monitors everything returns to display 1 alone;
// with two, the third slot is switched off and cannot stay main. With three or more, nothing is
// touched.
void apply_count_rules(DisplaySet& set, std::size_t monitor_count) {
    if (monitor_count < 2) {
        set.principal = 1;
        for (auto& d : set.displays) d.enabled = false;
        set.displays[0].role = DisplayRole::BackglassMarquee;
        set.displays[1].role = DisplayRole::BackglassMarquee;
        set.displays[2].role = DisplayRole::DMD;
    } else if (monitor_count == 2) {
        set.displays[2].enabled = false;
        set.displays[2].role = DisplayRole::DMD;
        if (set.principal == 3) set.principal = 1;
    }
}

// Fills only slots whose monitor is 0. With primary 1 at x = 0, monitor 2 at x = 1920 and monitor
// 3 at x = -1920, the others sort from left to right and the defaults are 1, 3, 2.
void fill_default_monitors(DisplaySet& set, const MonitorList& monitors) {
    std::uint32_t primary = 1;
    if (!monitors.empty()) {
        auto it = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.primary; });
        primary = it != monitors.end() ? it->number : monitors.front().number;
    }
    MonitorList secondary;
    for (const auto& m : monitors)
        if (!m.primary) secondary.push_back(m);
    std::stable_sort(secondary.begin(), secondary.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    const std::uint32_t d2 = secondary.empty() ? primary : secondary[0].number;
    std::uint32_t d3 = primary;
    if (secondary.size() >= 2) {
        d3 = secondary[1].number;
    } else {
        MonitorList by_x = monitors;
        std::stable_sort(by_x.begin(), by_x.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        // With a primary and one other monitor this search finds nothing, so slot 3 falls back to
        // the primary.
        for (const auto& m : by_x)
            if (m.number != primary && m.number != d2) {
                d3 = m.number;
                break;
            }
    }
    const std::uint32_t defaults[3] = {primary, d2, d3};
    for (std::size_t i = 0; i < 3; ++i)
        if (set.displays[i].monitor == 0) set.displays[i].monitor = defaults[i];
}

void make_main(DisplaySet& set, int n) {
    if (n >= 1 && n <= 3) set.principal = static_cast<std::uint8_t>(n);
}

// Keeps the two secondary displays on different roles. With main 1, giving display 2 the DMD role
// turns display 3 to BackglassMarquee; the main display's role stays as it is.
void choose_role(DisplaySet& set, int n, DisplayRole role) {
    if (n < 1 || n > 3) return;
    slot(set, n).role = role;
    const int main = set.principal;
    int other = 0;
    switch (n) {
        case 1: other = main == 2 ? 3 : 2; break;
        case 2: other = main == 1 ? 3 : 1; break;
        default: other = main == 1 ? 2 : 1; break;
    }
    slot(set, other).role = other_role(role);
}

// When both secondary displays share a role, the lower-numbered one keeps it and the other is
// switched.
void balance_roles(DisplaySet& set, std::size_t monitor_count) {
    if (monitor_count < 2) return;
    std::vector<int> secondary;
    for (int n = 1; n <= 3; ++n) {
        if (n == set.principal) continue;
        if (n == 3 && monitor_count == 2) continue;
        secondary.push_back(n);
    }
    if (secondary.size() == 2 && slot(set, secondary[0]).role == slot(set, secondary[1]).role)
        slot(set, secondary[1]).role = other_role(slot(set, secondary[0]).role);
}

// Unset monitors do not clash with each other. An unavailable third slot is treated as unset, so
// its stored monitor raises no conflict.
bool has_duplicate_monitor(const DisplaySet& set, bool third_available) {
    const std::uint32_t m1 = set.displays[0].monitor, m2 = set.displays[1].monitor;
    const std::uint32_t m3 = third_available ? set.displays[2].monitor : 0;
    return (m1 != 0 && (m1 == m2 || m1 == m3)) || (m2 == m3 && m2 != 0);
}

bool display_available(int n, std::size_t monitor_count) { return n == 3 ? monitor_count >= 3 : monitor_count >= 2; }

bool display_in_use(const DisplaySet& set, int n) { return n == set.principal || slot(set, n).enabled; }

std::string monitor_entry_text(const vlm::platform::Monitor& m) {
    return fmt::format("{} \u2014 {}x{}{}", m.number, m.width, m.height, m.primary ? " \u2605" : "");
}

// A stored monitor that is not connected still shows its bare number.
std::string monitor_box_text(std::uint32_t number, const MonitorList& monitors) {
    if (const auto* m = find_monitor(monitors, number)) return monitor_entry_text(*m);
    return std::to_string(number);
}

// Steps by position in the list, not by number, and stops at both ends. An unlisted number is
// returned unchanged.
std::uint32_t step_monitor(std::uint32_t number, const MonitorList& monitors, int step) {
    auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.number == number; });
    if (it == monitors.end()) return number;
    const auto index = static_cast<std::ptrdiff_t>(it - monitors.begin()) + step;
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(monitors.size())) return number;
    return monitors[static_cast<std::size_t>(index)].number;
}

DisplayRotation step_rotation(DisplayRotation rotation, int step) {
    const int v = static_cast<int>(rotation) + step;
    if (v < 0 || v > 3) return rotation;
    return static_cast<DisplayRotation>(v);
}

ApplyLook apply_look(bool pending, bool duplicate) {
    if (!pending) return ApplyLook::Idle;
    return duplicate ? ApplyLook::Duplicate : ApplyLook::Usable;
}

// Lists the displays whose wanted rotation differs from the present one. Slots that are unset,
// unused or unavailable are skipped, and those whose monitor is not connected are reported through
// `unlisted` when it is given.
std::vector<RotationChange> rotations_to_apply(
    const DisplaySet& set, const MonitorList& monitors,
    const std::function<std::optional<DisplayRotation>(std::uint32_t)>& current, std::vector<int>* unlisted) {
    std::vector<RotationChange> out;
    for (int n = 1; n <= 3; ++n) {
        const auto& d = slot(set, n);
        if (d.monitor == 0 || !display_in_use(set, n) || !display_available(n, monitors.size())) continue;
        if (!find_monitor(monitors, d.monitor)) {
            if (unlisted) unlisted->push_back(n);
            continue;
        }
        const auto now = current ? current(d.monitor) : std::nullopt;
        // An unknown present rotation counts as Landscape, so a wish for Landscape then produces
        // no change.
        if (now.value_or(DisplayRotation::Landscape) == d.rotation) continue;
        out.push_back({n, d.monitor, d.rotation});
    }
    return out;
}

// The per-page snapshots are dropped in either case, but `opening` and `last_written` are renewed
// only if an opening snapshot already exists.
void take_settings_snapshots_again(SettingsMemory& memory, const config::AppConfig& current) {
    memory.applied = {};
    if (!memory.opening) return;
    memory.opening = current;
    memory.last_written = current;
}

// The newest knowledge wins: the page's applied snapshot, then the settings at opening, then the
// current ones. The page value is used as an index into `applied`.
DisplaySet applied_display_set(const config::AppConfig& current, const SettingsMemory& memory, DisplayPage page) {
    const auto& snapshot = memory.applied[static_cast<std::size_t>(page)];
    if (snapshot) return *snapshot;
    if (memory.opening) return display_set(*memory.opening, page);
    return display_set(current, page);
}

// Only the display sets are put back to their applied state; other edits in `c` are kept.
config::AppConfig config_without_unapplied_displays(const config::AppConfig& c, const SettingsMemory& memory) {
    config::AppConfig out = c;
    for (DisplayPage page : {DisplayPage::Desktop, DisplayPage::Cabinet})
        store_display_set(out, page, applied_display_set(c, memory, page));
    return out;
}

}  // namespace vlm_desktop::ui
