// The pad devices' conversions and message texts.
#include "vizodu/joystick/pad_devices.h"

#include <algorithm>

#include <fmt/format.h>

namespace vlm_joystick::worker {

namespace {

constexpr std::pair<std::uint16_t, GamepadButton> kButtonTable[] = {
    {0x1000, GamepadButton::South},       {0x2000, GamepadButton::East},       {0x4000, GamepadButton::West},
    {0x8000, GamepadButton::North},       {0x0100, GamepadButton::LeftTrigger}, {0x0200, GamepadButton::RightTrigger},
    {0x0020, GamepadButton::Select},      {0x0010, GamepadButton::Start},      {0x0400, GamepadButton::Mode},
    {0x0040, GamepadButton::LeftThumb},   {0x0080, GamepadButton::RightThumb}, {0x0001, GamepadButton::DPadUp},
    {0x0002, GamepadButton::DPadDown},    {0x0004, GamepadButton::DPadLeft},   {0x0008, GamepadButton::DPadRight},
};

float thumb(std::int16_t raw) { return std::min(std::max(static_cast<float>(raw) / 32767.0f, -1.0f), 1.0f); }

std::string trimmed(std::string_view s) {
    const auto* ws = " \t\r\n\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
    return out + "]";
}

// By the field each axis fills: x, y, x2 (Z), y2 (Rz), x3 (Rx), y3 (Ry).
constexpr std::string_view kAxisNames[] = {"X", "Y", "Z", "Rz", "Rx", "Ry"};

}  // namespace

XInputReading convert_xinput(const ControllerRaw& raw, float deadzone) {
    XInputReading r;
    for (auto [bit, button] : kButtonTable)
        if (raw.buttons & bit) r.buttons.insert(button);
    const std::pair<PadAxis, float> sticks[] = {{PadAxis::LeftStickX, thumb(raw.lx)},
                                                 {PadAxis::LeftStickY, -thumb(raw.ly)},
                                                 {PadAxis::RightStickX, thumb(raw.rx)},
                                                 {PadAxis::RightStickY, -thumb(raw.ry)}};
    for (auto [axis, v] : sticks)
        if (std::abs(v) > deadzone) r.axes[axis] = v;
    const float threshold = std::max(deadzone, 0.06f);
    const float lt = static_cast<float>(raw.lt) / 255.0f, rt = static_cast<float>(raw.rt) / 255.0f;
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

DiPadState convert_joystick(const JoystickRaw& raw) {
    DiPadState s;
    std::int32_t* fields[] = {&s.x, &s.y, &s.x2, &s.y2, &s.x3, &s.y3};
    for (std::size_t i = 0; i < 6; ++i)
        *fields[i] = i < raw.axes.size() ? static_cast<std::int32_t>(raw.axes[i]) + 32768 : 32768;
    s.pov = 0xFFFFFFFFu;
    if (!raw.hats.empty()) {
        // SDL's hat bits: up 1, right 2, down 4, left 8.
        static constexpr std::pair<std::uint8_t, std::uint32_t> kHat[] = {
            {0x1, 0},     {0x3, 4500},  {0x2, 9000},  {0x6, 13500},
            {0x4, 18000}, {0xC, 22500}, {0x8, 27000}, {0x9, 31500},
        };
        for (auto [bits, pov] : kHat)
            if (raw.hats[0] == bits) s.pov = pov;
    }
    for (std::size_t i = 0; i < raw.buttons.size() && i < s.buttons.size(); ++i) s.buttons[i] = raw.buttons[i] ? 0x80 : 0;
    return s;
}

DiCaps joystick_caps(int axes, int hats) { return DiCaps{axes > 2, axes > 4, hats > 0}; }

PadBrand brand_of_vendor(std::uint16_t vid) {
    switch (vid) {
    case 0x057E: return PadBrand::Switch;
    case 0x054C: return PadBrand::PlayStation;
    case 0x045E: return PadBrand::Xbox;
    default: return PadBrand::Unknown;
    }
}

std::string_view to_name(PadBrand brand) {
    static constexpr std::string_view kNames[] = {"Unknown", "Xbox", "PlayStation", "Switch"};
    return kNames[static_cast<std::size_t>(brand)];
}

namespace {

// A joystick with the vendor and product ids of a game controller is the
// same pad seen twice: it takes no slot of its own.
bool is_controller_twin(std::span<const PadDeviceInfo> devices, const PadDeviceInfo& d) {
    if (d.game_controller) return false;
    for (const auto& c : devices)
        if (c.game_controller && c.vid == d.vid && c.pid == d.pid) return true;
    return false;
}

}  // namespace

SlotTable assign_slots(std::span<const PadDeviceInfo> devices) {
    SlotTable slots{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < devices.size() && k < 4; ++i)
        if (devices[i].game_controller) {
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

std::vector<std::string> discovery_lines(std::span<const PadDeviceInfo> devices, const SlotTable& slots) {
    std::string present = "[", listed = "[";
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

std::array<std::string, 4> slot_names(std::span<const PadDeviceInfo> devices, const SlotTable& slots) {
    std::array<std::string, 4> names;
    for (std::size_t k = 0; k < 4; ++k)
        if (slots[k].device >= 0) names[k] = trimmed(devices[static_cast<std::size_t>(slots[k].device)].name);
    return names;
}

std::string names_summary(std::span<const PadDeviceInfo> devices, const std::array<std::string, 4>& names) {
    std::vector<std::string> xi, di;
    for (const auto& d : devices) {
        auto name = trimmed(d.name);
        if (!name.empty()) (d.game_controller ? xi : di).push_back(std::move(name));
    }
    return fmt::format("slots=[J1='{}', J2='{}', J3='{}', J4='{}'] hid_xi={} hid_di={}", names[0], names[1], names[2],
                       names[3], quoted_list(xi), quoted_list(di));
}

std::vector<std::string> survey_lines(const std::string& pad_name, int axes, int buttons, int hats) {
    std::vector<std::string> lines;
    // A joystick of SDL: type 4 (joystick), no subtype, attached.
    lines.push_back(fmt::format(
        "[dinput8] '{}' capacidades — ejes={} botones={} povs={} dw_dev_type=0x{:08X} (tipo={}, subtipo={}) "
        "dw_flags=0x{:08X}",
        pad_name, axes, buttons, hats, 0x14, 0x14, 0, 1));
    auto object = [&](std::string_view kind, int index, std::string_view guid, int offset, std::uint32_t type,
                      std::string name) {
        lines.push_back(fmt::format(
            "[dinput8] '{}' objeto nativo — {} #{} → guid={} dw_ofs_nativo={} usage_page=0x{:02X} usage=0x{:02X} "
            "dwType=0x{:08X} nombre_driver='{}'",
            pad_name, kind, index, guid, offset, 0, 0, type, name));
    };
    const int shown_axes = std::min(axes, 6);
    for (int i = 0; i < shown_axes; ++i)
        object("AXIS", i, kAxisNames[i], i * 4, 0x00000002u | (static_cast<std::uint32_t>(i) << 8),
               fmt::format("{} Axis", kAxisNames[i]));
    for (int i = 0; i < std::min(hats, 1); ++i) object("POV", i, "POV", 24, 0x10u | (static_cast<std::uint32_t>(i) << 8), "Hat Switch");
    for (int i = 0; i < std::min(buttons, 32); ++i)
        object("BUTTON", i, "Button", 28 + i, 0x0Cu | (static_cast<std::uint32_t>(i) << 8), fmt::format("Button {}", i));
    const bool z = axes > 2, rz = axes > 3, rx = axes > 4, ry = axes > 5;
    const DiCaps caps = joystick_caps(axes, hats);
    if (caps.has_stick2 || caps.has_stick3)
        lines.push_back(fmt::format(
            "[dinput8] '{}' ejes extra detectados por GUID — Z={} Rz={} Rx={} Ry={} → has_stick2={} has_stick3={}",
            pad_name, z, rz, rx, ry, caps.has_stick2, caps.has_stick3));
    return lines;
}

}  // namespace vlm_joystick::worker
