#pragma once
// The pad devices' conversions, free of any device API: the XInput state
// into a reading, a joystick's state into the 60-byte record, the slot
// table over a device list, the pad's brand, and the text of the
// discovery, names and device survey messages.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pad_devices.h"
#include "vizodu/joystick/pad_backend.h"

namespace vlm_joystick::worker {

using vlm::platform::ControllerRaw;
using vlm::platform::JoystickRaw;
using vlm::platform::PadDeviceInfo;
using vlm::platform::PadObject;

// A raw XInput state after the dead zone; triggers pass at the larger of
// the dead zone and 0.06.
XInputReading convert_xinput(const ControllerRaw& raw, float deadzone);

// The joystick axis (SDL's index) that fills each axis field of the state
// record, x, y, x2, y2, x3, y3; -1 for none.
using AxisFields = std::array<int, 6>;
inline constexpr AxisFields kAxesInOrder{0, 1, 2, 3, 4, 5};

// The axes by their fields into x, y, x2, y2, x3, y3 (0..65535; a field
// without an axis rests at the centre), hat 0 into the POV and buttons
// 0..31 into the button bytes.
DiPadState convert_joystick(const JoystickRaw& raw, const AxisFields& fields = kAxesInOrder);

// The fields of a joystick's axes by their kind: X into x, Y into y, Z
// into x2 and Rz into y2 (the second stick), Rx into x3 and Ry into y3
// (the third). Axes the device does not name keep their order.
AxisFields axis_fields(std::span<const vlm::platform::PadObject> objects);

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

// The type of an object, as DirectInput names it.
enum class ObjectGuid : std::uint8_t { X, Y, Z, Rx, Ry, Rz, Slider, Button, Pov, Unknown };
std::string_view to_name(ObjectGuid guid);  // "X" … "Slider", "Button", "POV", "?"

// One object of an opened joystick as its survey reads it.
struct DeviceObject {
    ObjectGuid guid = ObjectGuid::Unknown;
    std::uint32_t offset = 0;  // in the device's own report: 4 bytes an axis or hat, 1 a button
    std::uint32_t type = 0;    // type bits: 0x02 absolute axis, 0x04 push button, 0x10 POV; instance << 8
    std::uint16_t usage_page = 0, usage = 0;
    std::string name;
};

// The objects of a joystick from what the input layer calls them: the six
// axes of the two sticks' kinds by their codes, throttle, rudder, wheel,
// accelerator and brake as sliders, hats as POVs and buttons by their
// code; an axis the device does not name, or names with a code of no
// such kind, has an unknown type and no usage.
std::vector<DeviceObject> describe_objects(std::span<const vlm::platform::PadObject> objects);

// The survey of a joystick's objects: one line per object, the counts of
// axes, buttons and POV hats, and the extra axes found by type.
struct ObjectSurvey {
    std::vector<std::string> lines;
    std::uint32_t axis_count = 0, button_count = 0, pov_count = 0;
    bool has_z = false, has_rz = false, has_rx = false, has_ry = false;
    bool has_stick2() const { return has_z || has_rz; }
    bool has_stick3() const { return has_rx || has_ry; }
};
// Adds one object: classified by its type bits, counted, and described in
// its line "AXIS #0 → guid=X dw_ofs_nativo=0 usage_page=0x01 …".
void survey_object(const DeviceObject& object, ObjectSurvey& survey);
ObjectSurvey survey_objects(std::span<const DeviceObject> objects);

// The capabilities of a surveyed joystick: the second and third sticks
// from the axes' types, the POV from the hat count.
DiCaps survey_caps(const ObjectSurvey& survey, int hats);

// The survey's log lines for an opened joystick: capabilities, one line an
// object, and the extra axes when the pad has a second or third stick.
std::vector<std::string> survey_lines(const std::string& pad_name, int axes, int buttons, int hats,
                                      const ObjectSurvey& survey);

}  // namespace vlm_joystick::worker
