// The pad devices' conversions and message texts.
#include "vizodu/joystick/pad_devices.h"

#include <algorithm>

#include <fmt/format.h>

namespace vlm_joystick::worker {

namespace {

// The two triggers named here are plain bits of the button word. The analog triggers are handled
// apart in convert_xinput and come out as LeftTrigger2 and RightTrigger2.
constexpr std::pair<std::uint16_t, GamepadButton> kButtonTable[] = {
    {0x1000, GamepadButton::South},       {0x2000, GamepadButton::East},       {0x4000, GamepadButton::West},
    {0x8000, GamepadButton::North},       {0x0100, GamepadButton::LeftTrigger}, {0x0200, GamepadButton::RightTrigger},
    {0x0020, GamepadButton::Select},      {0x0010, GamepadButton::Start},      {0x0400, GamepadButton::Mode},
    {0x0040, GamepadButton::LeftThumb},   {0x0080, GamepadButton::RightThumb}, {0x0001, GamepadButton::DPadUp},
    {0x0002, GamepadButton::DPadDown},    {0x0004, GamepadButton::DPadLeft},   {0x0008, GamepadButton::DPadRight},
};

// Maps a raw stick value to -1..1. The clamp is needed at the low end, since -32768 / 32767 is
// slightly below -1.
float thumb(std::int16_t raw) { return std::min(std::max(static_cast<float>(raw) / 32767.0f, -1.0f), 1.0f); }

// Strips white space at both ends: "  Pad " has its first kept character at 2 and its last at 4,
// so 3 characters are copied. Text that is empty or all white space must return early, because
// substr would throw when given npos as its start.
std::string trimmed(std::string_view s) {
    const auto* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// Formats names for the log, as ["A", "B"]; an empty list gives [].
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
    return out + "]";
}


}  // namespace

// Converts one controller reading into the set of pressed buttons and the map of deflected axes.
// An axis inside the dead zone is left out of the map rather than stored as 0, so a reader must
// take a missing axis as being at rest.
XInputReading convert_xinput(const ControllerRaw& raw, float deadzone) {
    XInputReading r;
    for (auto [bit, button] : kButtonTable)
        if (raw.buttons & bit) r.buttons.insert(button);
    // Both Y values change sign here, so a positive raw ly gives a negative LeftStickY. The X
    // values keep theirs.
    const std::pair<PadAxis, float> sticks[] = {{PadAxis::LeftStickX, thumb(raw.lx)},
                                                 {PadAxis::LeftStickY, -thumb(raw.ly)},
                                                 {PadAxis::RightStickX, thumb(raw.rx)},
                                                 {PadAxis::RightStickY, -thumb(raw.ry)}};
    for (auto [axis, v] : sticks)
        if (std::abs(v) > deadzone) r.axes[axis] = v;
    // The triggers have a floor of 0.06 even when the dead zone is 0. A raw 15 gives about 0.059
    // and is ignored, while 16 gives about 0.063 and counts.
    const float threshold = std::max(deadzone, 0.06f);
    const float lt = static_cast<float>(raw.lt) / 255.0f, rt = static_cast<float>(raw.rt) / 255.0f;
    // A trigger past the threshold is reported twice, as an axis with its value and as a pressed
    // button, so that bindings of either form can see it.
    if (lt > threshold) {
        r.axes[PadAxis::LeftZ] = lt;
        r.buttons.insert(GamepadButton::LeftTrigger2);
    }
    if (rt > threshold) {
        r.axes[PadAxis::RightZ] = rt;
        r.buttons.insert(GamepadButton::RightTrigger2);
    }
    return r;
}

// Builds the DirectInput-style state from a raw joystick reading. The axes argument gives, for
// each of the six fields, the index of the raw axis that feeds it; axis_fields works it out from
// the device's objects.
DiPadState convert_joystick(const JoystickRaw& raw, const AxisFields& axes) {
    DiPadState s;
    // The order of these pointers must agree with the field numbers used in axis_fields, where 3
    // is y2 and 4 is x3.
    std::int32_t* fields[] = {&s.x, &s.y, &s.x2, &s.y2, &s.x3, &s.y3};
    for (std::size_t i = 0; i < 6; ++i) {
        // Raw values are shifted from signed to unsigned: -32768 becomes 0, 0 becomes 32768 and
        // 32767 becomes 65535. A field with no axis (-1), or with an index past the reading, rests
        // at the centre value 32768 instead of at 0, which would look like full deflection.
        const int axis = axes[i];
        *fields[i] = axis >= 0 && static_cast<std::size_t>(axis) < raw.axes.size()
                         ? static_cast<std::int32_t>(raw.axes[static_cast<std::size_t>(axis)]) + 32768
                         : 32768;
    }
    // This value means centred. It stays when there is no hat, when the hat reads 0 and when the
    // bits form no direction, such as up and down together (0x5).
    s.pov = 0xFFFFFFFFu;
    if (!raw.hats.empty()) {
        // SDL's hat bits: up 1, right 2, down 4, left 8.
        static constexpr std::pair<std::uint8_t, std::uint32_t> kHat[] = {
            {0x1, 0},     {0x3, 4500},  {0x2, 9000},  {0x6, 13500},
            {0x4, 18000}, {0xC, 22500}, {0x8, 27000}, {0x9, 31500},
        };
        // Angles are in hundredths of a degree, clockwise from up: right and down, 0x6, gives
        // 13500. Only the first hat is read.
        for (auto [bits, pov] : kHat)
            if (raw.hats[0] == bits) s.pov = pov;
    }
    // Pressed is 0x80, the high bit of the byte, as in DirectInput. Buttons beyond the size of the
    // state array are dropped.
    for (std::size_t i = 0; i < raw.buttons.size() && i < s.buttons.size(); ++i) s.buttons[i] = raw.buttons[i] ? 0x80 : 0;
    return s;
}


// The brand follows from the USB vendor id alone; the product id plays no part.
PadBrand brand_of_vendor(std::uint16_t vid) {
    switch (vid) {
    case 0x057E: return PadBrand::Switch;
    case 0x054C: return PadBrand::PlayStation;
    case 0x045E: return PadBrand::Xbox;
    default: return PadBrand::Unknown;
    }
}

// The enumerator's value is the index, so the names must stay in the order of PadBrand's values.
std::string_view to_name(PadBrand brand) {
    static constexpr std::string_view kNames[] = {"Unknown", "Xbox", "PlayStation", "Switch"};
    return kNames[static_cast<std::size_t>(brand)];
}

namespace {

// A joystick with the vendor and product ids of a game controller is the
// same pad seen twice: it takes no slot of its own.
bool is_controller_twin(std::span<const PadDeviceInfo> devices, const PadDeviceInfo& d) {
    // A controller is never a twin, so two controllers with equal ids both keep their chance of a
    // slot.
    if (d.game_controller) return false;
    for (const auto& c : devices)
        if (c.game_controller && c.vid == d.vid && c.pid == d.pid) return true;
    return false;
}

}  // namespace

// Fills up to four slots in two passes that share the counter k: first the controllers, then the
// joysticks that are no twin of one. For a list of joystick A and controller B, B takes slot 0
// with device 1 and A takes slot 1 with device 0. The stored device is a position in this list, so
// a slot table is valid only together with the list it was made from.
SlotTable assign_slots(std::span<const PadDeviceInfo> devices) {
    SlotTable slots{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < devices.size() && k < 4; ++i)
        if (devices[i].game_controller) {
            // The slot's index equals its position k. For a controller this is also the user
            // number that read_xinput looks up.
            slots[k] = {DeviceKind::XInput, static_cast<std::uint32_t>(k), static_cast<int>(i)};
            ++k;
        }
    for (std::size_t i = 0; i < devices.size() && k < 4; ++i)
        if (!devices[i].game_controller && !is_controller_twin(devices, devices[i])) {
            slots[k] = {DeviceKind::DirectInput, static_cast<std::uint32_t>(k), static_cast<int>(i)};
            ++k;
        }
    return slots;
}

std::string slot_text(const LogicalSlot& slot) {
    switch (slot.kind) {
    case DeviceKind::XInput: return fmt::format("Some((XInput, {}))", slot.index);
    case DeviceKind::DirectInput: return fmt::format("Some((DirectInput, {}))", slot.index);
    default: return "None";
    }
}

// Builds the discovery log: one summary line, then the joysticks left out as twins, then the
// joysticks that got a slot. The slots must come from the same device list. The backend compares
// the whole result with the previous one to decide whether to log, so anything added here that
// varies from call to call would bring the listing back at every discovery.
std::vector<std::string> discovery_lines(std::span<const PadDeviceInfo> devices, const SlotTable& slots) {
    std::string present = "[", listed = "[";
    // This reports the slots that hold a controller, not the devices found: a fifth controller
    // shows up only in the second list.
    for (std::size_t u = 0; u < 4; ++u)
        present += fmt::format("{}{}", u ? ", " : "", slots[u].kind == DeviceKind::XInput);
    for (std::size_t i = 0; i < devices.size(); ++i)
        listed += fmt::format("{}({}, {}, {}, \"{}\")", i ? ", " : "", devices[i].vid, devices[i].pid,
                              devices[i].game_controller, trimmed(devices[i].name));
    std::vector<std::string> lines{
        fmt::format("[enumerate_logical_slots] xinput_present={}] hid_presentes={}]", present, listed)};
    for (const auto& d : devices)
        if (is_controller_twin(devices, d))
            lines.push_back(fmt::format("[enumerate_logical_slots] '{}' VID/PID ({}, {}) excluido (es XInput)",
                                        trimmed(d.name), d.vid, d.pid));
    for (std::size_t k = 0; k < 4; ++k)
        if (slots[k].kind == DeviceKind::DirectInput) {
            const auto& d = devices[static_cast<std::size_t>(slots[k].device)];
            lines.push_back(fmt::format("[enumerate_logical_slots] '{}' VID/PID ({}, {}) -> slot lógico {}",
                                        trimmed(d.name), d.vid, d.pid, k));
        }
    return lines;
}

// A slot without a device keeps an empty name, and so does a device whose name is only white
// space.
std::array<std::string, 4> slot_names(std::span<const PadDeviceInfo> devices, const SlotTable& slots) {
    std::array<std::string, 4> names;
    for (std::size_t k = 0; k < 4; ++k)
        if (slots[k].device >= 0) names[k] = trimmed(devices[static_cast<std::size_t>(slots[k].device)].name);
    return names;
}

// Summarises the slot names and the names of the devices behind them. Twins are not filtered out,
// so a pad that is seen twice can appear in both lists. Devices without a name are skipped.
std::string names_summary(std::span<const PadDeviceInfo> devices, const std::array<std::string, 4>& names) {
    std::vector<std::string> xi, di;
    for (const auto& d : devices) {
        auto name = trimmed(d.name);
        if (!name.empty()) (d.game_controller ? xi : di).push_back(std::move(name));
    }
    return fmt::format("slots=[J1='{}', J2='{}', J3='{}', J4='{}'] hid_xi={} hid_di={}", names[0], names[1], names[2],
                       names[3], quoted_list(xi), quoted_list(di));
}

namespace {

// The Linux input layer's codes this survey knows by kind.
enum : std::uint16_t {
    kAbsX = 0x00, kAbsY = 0x01, kAbsZ = 0x02, kAbsRx = 0x03, kAbsRy = 0x04, kAbsRz = 0x05, kAbsThrottle = 0x06,
    kAbsRudder = 0x07, kAbsWheel = 0x08, kAbsGas = 0x09, kAbsBrake = 0x0A,
};

// Ties an input code to the object GUID, the HID usage and the name that a described axis gets.
struct AxisKind {
    std::uint16_t code;
    ObjectGuid guid;
    std::uint16_t usage_page, usage;
    std::string_view name;
};
// Generic desktop X … Rz; the simulation controls as sliders.
constexpr AxisKind kAxisKinds[] = {
    {kAbsX, ObjectGuid::X, 0x01, 0x30, "X Axis"},
    {kAbsY, ObjectGuid::Y, 0x01, 0x31, "Y Axis"},
    {kAbsZ, ObjectGuid::Z, 0x01, 0x32, "Z Axis"},
    {kAbsRx, ObjectGuid::Rx, 0x01, 0x33, "X Rotation"},
    {kAbsRy, ObjectGuid::Ry, 0x01, 0x34, "Y Rotation"},
    {kAbsRz, ObjectGuid::Rz, 0x01, 0x35, "Z Rotation"},
    {kAbsThrottle, ObjectGuid::Slider, 0x02, 0xBB, "Throttle"},
    {kAbsRudder, ObjectGuid::Slider, 0x02, 0xBA, "Rudder"},
    {kAbsWheel, ObjectGuid::Slider, 0x02, 0xC8, "Wheel"},
    {kAbsGas, ObjectGuid::Slider, 0x02, 0xC4, "Accelerator"},
    {kAbsBrake, ObjectGuid::Slider, 0x02, 0xC5, "Brake"},
};

// Button names by the input layer's codes: the joystick and gamepad ranges.
constexpr std::string_view kJoystickButtons[] = {"Trigger", "Thumb", "Thumb 2", "Top", "Top 2", "Pinkie",
                                                 "Base", "Base 2", "Base 3", "Base 4", "Base 5", "Base 6",
                                                 "", "", "", "Dead"};
// The table has 15 entries, for codes 0x130 to 0x13E, and the upper bound in button_name has to
// match it.
constexpr std::string_view kGamepadButtons[] = {"South", "East", "C", "North", "West", "Z", "TL", "TR",
                                                "TL2", "TR2", "Select", "Start", "Mode", "Thumb L", "Thumb R"};

// Names a button by its code where a name is known: index 2 with code 0x122 gives "Button 2 (Thumb
// 2)". A code outside both ranges, or one whose entry is empty such as 0x12C, is shown in hex
// instead; without a code only the index remains.
std::string button_name(std::size_t index, std::optional<std::uint16_t> code) {
    std::string_view known;
    if (code && *code >= 0x120 && *code < 0x130) known = kJoystickButtons[*code - 0x120];
    if (code && *code >= 0x130 && *code < 0x13F) known = kGamepadButtons[*code - 0x130];
    if (!known.empty()) return fmt::format("Button {} ({})", index, known);
    if (code) return fmt::format("Button {} (0x{:03X})", index, *code);
    return fmt::format("Button {}", index);
}

}  // namespace

std::string_view to_name(ObjectGuid guid) {
    static constexpr std::string_view kNames[] = {"X", "Y", "Z", "Rx", "Ry", "Rz", "Slider", "Button", "POV", "?"};
    return kNames[static_cast<std::size_t>(guid)];
}

// Works out which raw axis feeds each state field. Axes X, Y, Rx and Ry in that order give {0, 1,
// -1, -1, 2, 3}, so the right-hand pair lands in x3 and y3 and not in x2 and y2.
AxisFields axis_fields(std::span<const PadObject> objects) {
    AxisFields fields{-1, -1, -1, -1, -1, -1};
    int axis = 0;
    bool named = false;
    for (const auto& o : objects) {
        if (o.kind != PadObject::Kind::Axis) continue;
        if (o.code) {
            // One axis with a code is enough to drop the plain order, even if the code feeds no
            // field, as with a throttle. Fields that nobody claims then stay at -1 and read as
            // centred.
            named = true;
            // By field: x X, y Y, x2 Z, y2 Rz, x3 Rx, y3 Ry.
            static constexpr std::pair<std::uint16_t, std::size_t> kField[] = {
                {kAbsX, 0}, {kAbsY, 1}, {kAbsZ, 2}, {kAbsRz, 3}, {kAbsRx, 4}, {kAbsRy, 5}};
            // The first axis with a given code keeps the field; a later duplicate does not replace
            // it.
            for (auto [code, field] : kField)
                if (*o.code == code && fields[field] < 0) fields[field] = axis;
        }
        // Counts every axis, coded or not, because the number has to match the position in the raw
        // reading.
        ++axis;
    }
    return named ? fields : kAxesInOrder;
}

// Describes the device's objects in the manner of DirectInput, laid out as axes, then hats, then
// buttons. Axes and hats take 4 bytes each and buttons 1. With 6 axes and 1 hat, the third button
// is at 24 + 4 + 2 = 30.
std::vector<DeviceObject> describe_objects(std::span<const PadObject> objects) {
    // Totals are taken in a pass of their own, because the offsets of hats and buttons depend on
    // them and the objects may come in any order.
    std::size_t axes = 0, hats = 0;
    for (const auto& o : objects) {
        axes += o.kind == PadObject::Kind::Axis;
        hats += o.kind == PadObject::Kind::Hat;
    }
    std::vector<DeviceObject> out;
    std::uint32_t axis = 0, hat = 0, button = 0;
    for (const auto& o : objects) {
        DeviceObject d;
        switch (o.kind) {
        case PadObject::Kind::Axis: {
            d.offset = axis * 4;
            // The low byte tells the kind and the bits from 8 up hold the number within that kind,
            // so axis 2 gives 0x202. survey_object reads the kind back from the low byte.
            d.type = 0x02u | (axis << 8);
            const AxisKind* kind = nullptr;
            for (const auto& k : kAxisKinds)
                if (o.code && *o.code == k.code) kind = &k;
            if (kind) {
                d.guid = kind->guid;
                d.usage_page = kind->usage_page;
                d.usage = kind->usage;
                d.name = std::string(kind->name);
            } else {
                // An axis that is not in the table keeps the default GUID and usages of
                // DeviceObject and is named by its code or, failing that, its number.
                d.name = o.code ? fmt::format("Axis 0x{:02X}", *o.code) : fmt::format("Axis {}", axis);
            }
            ++axis;
            break;
        }
        case PadObject::Kind::Hat:
            d.guid = ObjectGuid::Pov;
            d.offset = static_cast<std::uint32_t>(axes * 4) + hat * 4;
            d.type = 0x10u | (hat << 8);
            d.usage_page = 0x01;
            d.usage = 0x39;
            d.name = "Hat Switch";
            ++hat;
            break;
        case PadObject::Kind::Button:
            d.guid = ObjectGuid::Button;
            d.offset = static_cast<std::uint32_t>(axes * 4 + hats * 4) + button;
            d.type = 0x04u | (button << 8);
            d.usage_page = 0x09;
            // Button usages count from 1, while the index in the name counts from 0.
            d.usage = static_cast<std::uint16_t>(button + 1);
            d.name = button_name(button, o.code);
            ++button;
            break;
        }
        out.push_back(std::move(d));
    }
    return out;
}

// Adds one object to the running survey: it raises the counter of its kind, notes which extra axes
// exist and appends a log line. The number in the line is the counter before it was raised, so
// numbering starts at 0 for each kind. An object with none of the kind bits is logged as "?" with
// number 0 and counted nowhere.
void survey_object(const DeviceObject& object, ObjectSurvey& survey) {
    std::string_view kind = "?";
    std::uint32_t index = 0;
    if (object.type & 0x03u) {
        kind = "AXIS";
        index = survey.axis_count++;
        survey.has_z |= object.guid == ObjectGuid::Z;
        survey.has_rz |= object.guid == ObjectGuid::Rz;
        survey.has_rx |= object.guid == ObjectGuid::Rx;
        survey.has_ry |= object.guid == ObjectGuid::Ry;
    } else if (object.type & 0x0Cu) {
        kind = "BUTTON";
        index = survey.button_count++;
    } else if (object.type & 0x10u) {
        kind = "POV";
        index = survey.pov_count++;
    }
    survey.lines.push_back(fmt::format(
        "{} #{} → guid={} dw_ofs_nativo={} usage_page=0x{:02X} usage=0x{:02X} dwType=0x{:08X} nombre_driver='{}'", kind,
        index, to_name(object.guid), object.offset, object.usage_page, object.usage, object.type, object.name));
}

ObjectSurvey survey_objects(std::span<const DeviceObject> objects) {
    ObjectSurvey survey;
    for (const auto& o : objects) survey_object(o, survey);
    return survey;
}

// The POV capability comes from the hat count passed in, not from the survey's own pov_count.
DiCaps survey_caps(const ObjectSurvey& survey, int hats) { return DiCaps{survey.has_stick2(), survey.has_stick3(), hats > 0}; }

// The totals in the first line come from the caller and the object lines from the survey. The line
// on extra axes appears only if the survey reports a second or third stick.
std::vector<std::string> survey_lines(const std::string& pad_name, int axes, int buttons, int hats,
                                      const ObjectSurvey& survey) {
    std::vector<std::string> lines;
    // A joystick of SDL: type 4 (joystick), no subtype, attached.
    lines.push_back(fmt::format(
        "[dinput8] '{}' capacidades — ejes={} botones={} povs={} dw_dev_type=0x{:08X} (tipo={}, subtipo={}) "
        "dw_flags=0x{:08X}",
        pad_name, axes, buttons, hats, 0x14, 0x14, 0, 1));
    for (const auto& line : survey.lines) lines.push_back(fmt::format("[dinput8] '{}' objeto nativo — {}", pad_name, line));
    if (survey.has_stick2() || survey.has_stick3())
        lines.push_back(fmt::format(
            "[dinput8] '{}' ejes extra detectados por GUID — Z={} Rz={} Rx={} Ry={} → has_stick2={} has_stick3={}",
            pad_name, survey.has_z, survey.has_rz, survey.has_rx, survey.has_ry, survey.has_stick2(),
            survey.has_stick3()));
    return lines;
}

}  // namespace vlm_joystick::worker
