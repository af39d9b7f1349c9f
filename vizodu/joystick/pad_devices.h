#pragma once
// The pad devices' conversions, free of any device API: the XInput state
// into a reading, a joystick's state into the 60-byte record, the slot
// table over a device list, the pad's brand, and the text of the
// discovery, names and device survey messages.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pad_devices.h"
#include "vizodu/joystick/pad_backend.h"

namespace vlm_joystick::worker {

using vlm::platform::ControllerRaw;
using vlm::platform::JoystickRaw;
using vlm::platform::PadDeviceInfo;

// A raw XInput state after the dead zone; triggers pass at the larger of
// the dead zone and 0.06.
XInputReading convert_xinput(const ControllerRaw& raw, float deadzone);

// Axes 0..5 into x, y, x2, y2, x3, y3 (0..65535), hat 0 into the POV and
// buttons 0..31 into the button bytes.
DiPadState convert_joystick(const JoystickRaw& raw);
DiCaps joystick_caps(int axes, int hats);

enum class PadBrand : std::uint8_t { Unknown, Xbox, PlayStation, Switch };
PadBrand brand_of_vendor(std::uint16_t vid);
std::string_view to_name(PadBrand brand);

// One slot of the table: its kind, the XInput user or slot position, and
// the device in the listed devices serving it (-1 for none).
struct LogicalSlot {
    DeviceKind kind = DeviceKind::None;
    std::uint32_t index = 0;
    int device = -1;
};
using SlotTable = std::array<LogicalSlot, 4>;

// Game controllers first (at most four, as XInput users in list order),
// then the other joysticks in list order.
SlotTable assign_slots(std::span<const PadDeviceInfo> devices);

// "None", "Some((XInput, 0))".
std::string slot_text(const LogicalSlot& slot);

// The discovery lines: the device list, then one line per joystick slot.
std::vector<std::string> discovery_lines(std::span<const PadDeviceInfo> devices, const SlotTable& slots);

// The pad names of the four slots (device names, trimmed) and the summary
// "slots=[J1='…', …] hid_xi=[…] hid_di=[…]".
std::array<std::string, 4> slot_names(std::span<const PadDeviceInfo> devices, const SlotTable& slots);
std::string names_summary(std::span<const PadDeviceInfo> devices, const std::array<std::string, 4>& names);

// The survey of an opened joystick: capability, object, extra-axis and
// enabled-feature lines.
std::vector<std::string> survey_lines(const std::string& pad_name, int axes, int buttons, int hats);

}  // namespace vlm_joystick::worker
