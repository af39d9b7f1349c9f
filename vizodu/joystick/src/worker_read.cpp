// Pad state reading: joystick reads with rest baselines, axis and hat
// decoding, and the cycle's active input set.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/log.h"
#include "vizodu/joystick/worker.h"

namespace vlm_joystick::worker {

using types::GamepadButton;
using types::PadAxis;
using types::PadInputKind;

// Scales the distance from the rest position to -1..1, using a separate range for each side so
// that an off-centre rest still reaches both ends. With baseline 30000, raw 15000 gives -0.5 and
// raw 65535 gives 1.
float normalize_axis(std::int32_t raw, std::int32_t baseline, float deadzone) {
    double d = static_cast<double>(static_cast<std::int64_t>(raw) - baseline);
    double span = d >= 0 ? 65535.0 - baseline : static_cast<double>(baseline);
    // A baseline at the end of the range leaves one side without any span; the minimum of 1 avoids
    // dividing zero by zero there.
    span = std::max(span, 1.0);
    auto v = static_cast<float>(std::clamp(d / span, -1.0, 1.0));
    // Values inside the deadzone become 0, but the rest are not rescaled: with a deadzone of 0.2,
    // 0.5 stays 0.5.
    return std::fabs(v) < deadzone ? 0.0f : v;
}

// The hat angle is in hundredths of a degree, clockwise from up. The sectors share their borders,
// so 9000 gives Right alone and the diagonal 4500 gives both Up and Right.
std::unordered_set<RawDir> decode_pov(std::uint32_t pov) {
    std::unordered_set<RawDir> out;
    // The centred value has to be caught before the modulo, which would turn it into 23295 and so
    // into Left.
    if (pov == 0xFFFFFFFFu) return out;
    std::uint32_t a = pov % 36000;
    if (a <= 4500 || a >= 31500) out.insert(RawDir::Up);
    if (a >= 4500 && a <= 13500) out.insert(RawDir::Right);
    if (a >= 13500 && a <= 22500) out.insert(RawDir::Down);
    if (a >= 22500 && a <= 31500) out.insert(RawDir::Left);
    return out;
}

namespace {

// Indexed by axis number, in the same order as the device's baselines. The strings are formatted
// at run time, so each must keep exactly one placeholder; the compiler does not check it.
constexpr std::string_view kBaselineMessages[6] = {
    "[dinput8] eje X — baseline de reposo capturado: raw={}",
    "[dinput8] eje Y — baseline de reposo capturado: raw={}",
    "[dinput8] eje X2 (Stick 2) — baseline de reposo capturado: raw={}",
    "[dinput8] eje Y2 (Stick 2) — baseline de reposo capturado: raw={}",
    "[dinput8] eje X3 (Stick 3) — baseline de reposo capturado: raw={}",
    "[dinput8] eje Y3 (Stick 3) — baseline de reposo capturado: raw={}",
};

// Directions of one stick (axes `first` and `first + 1` of the record).
std::unordered_set<RawDir> stick_dirs(DiDevice& device, std::size_t first, std::int32_t x, std::int32_t y,
                                      float deadzone) {
    const std::int32_t raw[2] = {x, y};
    for (std::size_t i = 0; i < 2; ++i) {
        auto& baseline = device.baselines[first + i];
        // The first reading of an axis is taken as its rest position and then kept. Both axes are
        // filled before the baselines are dereferenced below.
        if (!baseline) {
            baseline = raw[i];
            vlm::log::warn(kLogTargetDinput, fmt::format(fmt::runtime(kBaselineMessages[first + i]), raw[i]));
        }
    }
    std::unordered_set<RawDir> dirs;
    float vx = normalize_axis(x, *device.baselines[first], deadzone);
    float vy = normalize_axis(y, *device.baselines[first + 1], deadzone);
    // A value zeroed by the deadzone adds no direction. Larger y means down, and a diagonal gives
    // two directions.
    if (vx > 0) dirs.insert(RawDir::Right);
    if (vx < 0) dirs.insert(RawDir::Left);
    if (vy > 0) dirs.insert(RawDir::Down);
    if (vy < 0) dirs.insert(RawDir::Up);
    return dirs;
}

std::string format_numbers(const std::unordered_set<std::uint8_t>& values) {
    std::string out = "{";
    for (auto v : values) {
        if (out.size() > 1) out += ", ";
        out += std::to_string(v);
    }
    return out + "}";
}

}  // namespace

// Reads the device once per call and decodes it into directions and button numbers. While reads
// fail it returns the last good state until the failure limit is reached, so a short dropout does
// not release held inputs.
DiRawState read_dinput_state(DiDevice& device, float deadzone) {
    device.handle->poll();
    DiPadState state{};
    DeviceResult result = device.handle->get_state(state);
    if (result < 0) {
        (void)device.handle->acquire();
        // A negative result means failure. The device is acquired again and read once more, into a
        // cleared state so that nothing from the failed call remains.
        state = DiPadState{};
        result = device.handle->get_state(state);
    }
    if (result < 0) {
        // Logged once per run of failures; the next good read re-arms it.
        if (!device.read_failure_logged) {
            vlm::log::warn(kLogTargetDinput, fmt::format("[dinput8] GetDeviceState falló para '{}' — hresult=0x{:08X}",
                                                         device.name, static_cast<std::uint32_t>(result)));
            device.read_failure_logged = true;
        }
        // A pad that stays unreadable must not keep its inputs pressed
        // until discovery drops it: after a few failed cycles it reads as
        // released.
        if (++device.failed_reads >= kFailedReadsBeforeRelease) {
            // Equality limits the message to one cycle, while the test around it keeps clearing
            // the state for as long as reads fail.
            if (device.failed_reads == kFailedReadsBeforeRelease)
                vlm::log::warn(kLogTargetDinput,
                               fmt::format("[dinput8] '{}' sin lectura durante {} ciclos — entradas liberadas",
                                           device.name, kFailedReadsBeforeRelease));
            device.last_raw = {};
        }
        return device.last_raw;
    }
    device.read_failure_logged = false;
    device.failed_reads = 0;

    DiRawState now;
    now.dirs = stick_dirs(device, 0, state.x, state.y, deadzone);
    if (device.caps.has_pov) now.pov_dirs = decode_pov(state.pov);
    if (device.caps.has_stick2) now.dirs2 = stick_dirs(device, 2, state.x2, state.y2, deadzone);
    if (device.caps.has_stick3) now.dirs3 = stick_dirs(device, 4, state.x3, state.y3, deadzone);
    // The high bit of a button byte means pressed. Only the first 32 buttons are read, so raw
    // button numbers run from 0 to 31.
    for (std::uint8_t n = 0; n < 32; ++n)
        if (state.buttons[n] & 0x80) now.btns.insert(n);

    // Compares decoded states, so axis jitter that changes no direction is not logged.
    if (now != device.last_raw) {
        auto at = Clock::now();
        auto elapsed = at < device.last_change
                           ? 0
                           : std::chrono::duration_cast<std::chrono::milliseconds>(at - device.last_change).count();
        vlm::log::warn(kLogTargetDinput,
                       fmt::format("[dinput8] '{}' RAW x={} y={} x2={} y2={} x3={} y3={} pov={} → dirs={} pov_dirs={} "
                                   "dirs2={} dirs3={} btns={} (estado anterior duró {}ms)",
                                   device.name, state.x, state.y, state.x2, state.y2, state.x3, state.y3, state.pov,
                                   types::format_set(now.dirs), types::format_set(now.pov_dirs),
                                   types::format_set(now.dirs2), types::format_set(now.dirs3), format_numbers(now.btns),
                                   elapsed));
        device.last_change = Clock::now();
    }
    // Has to follow the comparison above, which needs the previous state.
    device.last_raw = now;
    return now;
}

// Gathers the inputs for one device kind and ignores the data of the other. xinput_buttons is also
// an output: a trigger pulled past the deadzone is added to the caller's set.
InputSet build_active_set(DeviceKind kind, std::unordered_set<GamepadButton>& xinput_buttons,
                          const std::unordered_map<PadAxis, float>& analog_values, const DiRawState& raw,
                          float deadzone) {
    InputSet active;
    if (kind == DeviceKind::XInput) {
        for (auto b : xinput_buttons) active.insert(PadInputSource::button(b));
        for (auto [axis, v] : analog_values) {
            // Both comparisons are strict, so a value exactly at the deadzone is inactive on
            // either side.
            if (v > deadzone) {
                active.insert(PadInputSource::axis_pos(axis));
                if (axis == PadAxis::LeftZ || axis == PadAxis::RightZ) {
                    auto trigger = axis == PadAxis::LeftZ ? GamepadButton::LeftTrigger2 : GamepadButton::RightTrigger2;
                    // A trigger counts both as an axis and as a button: LeftZ at 0.6 with deadzone
                    // 0.2 adds its positive axis and LeftTrigger2. The button goes into active
                    // directly because the loop copying the buttons has already run.
                    xinput_buttons.insert(trigger);
                    active.insert(PadInputSource::button(trigger));
                }
            } else if (v < -deadzone) {
                active.insert(PadInputSource::axis_neg(axis));
            }
        }
    } else if (kind == DeviceKind::DirectInput) {
        for (auto n : raw.btns) active.insert(PadInputSource::raw_button(n));
        // The source kind is stored with the direction, so Up on the hat and Up on a stick remain
        // different inputs and can be bound separately.
        for (auto d : raw.dirs) active.insert(PadInputSource::raw_dir(PadInputKind::RawDir, d));
        for (auto d : raw.pov_dirs) active.insert(PadInputSource::raw_dir(PadInputKind::RawPovDir, d));
        for (auto d : raw.dirs2) active.insert(PadInputSource::raw_dir(PadInputKind::RawStick2Dir, d));
        for (auto d : raw.dirs3) active.insert(PadInputSource::raw_dir(PadInputKind::RawStick3Dir, d));
    }
    return active;
}

}  // namespace vlm_joystick::worker
