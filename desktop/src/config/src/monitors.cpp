/*
 * Reads and changes the rotation of monitors that are addressed by number. A number is resolved to
 * its output name through a fresh enumeration, and the mode of that output is read, adjusted and
 * written back. For a session, record_monitor_orientations takes a snapshot first,
 * apply_startup_rotations compares the settings with it, and restore_monitor_orientations uses it
 * to turn the screens back. Failures are logged or give an empty result, so one monitor does not
 * stop the others.
 */
#include "desktop/src/config/monitors.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"

namespace vlm_desktop::config {
namespace {

constexpr std::string_view kTarget = "vlm_desktop::app";

// Number 0 stands for no monitor and gives nothing without enumerating. The list is read again on
// each call, so a monitor that has since been unplugged is not found.
std::optional<std::string> output_of(vlm::platform::DisplayControl& displays, std::uint32_t number) {
    if (number == 0) return std::nullopt;
    for (auto& m : enumerate_monitors(displays))
        if (m.number == number) return std::move(m.output);
    return std::nullopt;
}

bool is_portrait(DisplayRotation r) {
    return r == DisplayRotation::Portrait || r == DisplayRotation::PortraitFlipped;
}

}  // namespace

std::optional<DisplayRotation> read_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number) {
    auto output = output_of(displays, number);
    if (!output) return std::nullopt;
    auto mode = displays.current_mode(*output);
    // The range check comes before the cast, so a value outside the four rotations does not become
    // a DisplayRotation.
    if (!mode || mode->orientation < 0 || mode->orientation > 3) return std::nullopt;
    return static_cast<DisplayRotation>(mode->orientation);
}

// Reports Landscape when the rotation cannot be read; callers that must tell the two apart need
// read_display_rotation.
std::uint8_t current_display_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number) {
    return static_cast<std::uint8_t>(read_display_rotation(displays, number).value_or(DisplayRotation::Landscape));
}

vlm::platform::DisplayMode rotated_mode(vlm::platform::DisplayMode mode, DisplayRotation rotation) {
    // Swaps the sides only if the shape does not fit yet, so applying the same rotation twice is
    // harmless. 1920x1080 turned to Portrait becomes 1080x1920, and a second call leaves it there;
    // a square mode is never swapped. Windows expects the size to match the orientation and may
    // refuse the mode otherwise.
    const bool swap = is_portrait(rotation) ? mode.width > mode.height : mode.width < mode.height;
    if (swap) std::swap(mode.width, mode.height);
    mode.orientation = static_cast<int>(rotation);
    return mode;
}

void apply_monitor_rotation(vlm::platform::DisplayControl& displays, std::uint32_t number, DisplayRotation rotation) {
    // An unknown number must not fall back to some other display: a stale
    // setting would turn the main screen.
    auto output = output_of(displays, number);
    if (!output) {
        vlm::log::warn(kTarget, fmt::format("[rotation] monitor {} no está en la lista de monitores; no se cambia nada",
                                            number));
        return;
    }
    auto mode = displays.current_mode(*output);
    if (!mode) {
        vlm::log::warn(kTarget, fmt::format("[rotation] EnumDisplaySettingsW falló para monitor {}", number),
                       {{"output", *output}, {"error", mode.error().chain()}});
        return;
    }
    // Starts from the current mode so that its other settings carry over. Status 0 means success;
    // any other value is logged and not retried.
    if (const int status = displays.change_mode(*output, rotated_mode(*mode, rotation)); status != 0) {
        vlm::log::warn(kTarget, fmt::format("[rotation] ChangeDisplaySettingsExW devolvió {} para monitor {}", status,
                                            number),
                       {{"output", *output}});
        return;
    }
    vlm::log::info(kTarget, fmt::format("[rotation] Monitor {} → {} OK (2 pasos)", number, enum_name(rotation)),
                   {{"output", *output}});
}

// Call this before any rotation is applied, or the snapshot holds the changed state. Monitors
// whose mode cannot be read or is out of range are left out.
MonitorOrientations record_monitor_orientations(vlm::platform::DisplayControl& displays,
                                                const std::vector<MonitorInfo>& monitors) {
    MonitorOrientations recorded;
    for (const auto& m : monitors) {
        auto mode = displays.current_mode(m.output);
        if (mode && mode->orientation >= 0 && mode->orientation <= 3)
            recorded[m.number] = static_cast<DisplayRotation>(mode->orientation);
    }
    return recorded;
}

void apply_startup_rotations(vlm::platform::DisplayControl& displays, const AppConfig& config,
                             const MonitorOrientations& recorded) {
    for (const auto& slot : config.desktop_displays) {
        if (slot.monitor == 0) continue;
        auto known = recorded.find(slot.monitor);
        // Without a recorded value the monitor is taken to be in Landscape. A slot set to
        // Landscape is then skipped, while one set to Portrait is applied; with Portrait recorded,
        // a Landscape slot does turn the screen.
        const bool differs = known != recorded.end() ? known->second != slot.rotation
                                                     : slot.rotation != DisplayRotation::Landscape;
        if (differs) apply_monitor_rotation(displays, slot.monitor, slot.rotation);
    }
}

// Compares with the live rotation, so screens already in place are not switched again. A monitor
// that is gone reads as Landscape: if Portrait was recorded, apply_monitor_rotation is called,
// logs that the number is unknown and changes nothing.
void restore_monitor_orientations(vlm::platform::DisplayControl& displays, const MonitorOrientations& recorded) {
    for (const auto& [number, rotation] : recorded)
        if (current_display_rotation(displays, number) != static_cast<std::uint8_t>(rotation))
            apply_monitor_rotation(displays, number, rotation);
}

}  // namespace vlm_desktop::config
