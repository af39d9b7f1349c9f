#pragma once
// What a pad worker needs of the pad devices: the kind of device serving
// each logical slot, a gamepad reading of a game-controller slot, and an
// open joystick device that fills the 60-byte state record. One backend
// object serves one worker and is used only on that worker's thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "vizodu/joystick/types.h"

namespace vlm_joystick::worker {

using types::GamepadButton;
using types::PadAxis;

// The kind of device in a slot; the numbers are the worker's `last_kind`.
enum class DeviceKind : std::uint8_t { None = 0, XInput = 1, DirectInput = 2 };

// One logical slot as the last discovery found it.
struct SlotInfo {
    DeviceKind kind = DeviceKind::None;
    std::uint32_t xinput_user = 0;  // XInput slots: the user index read
    std::string name;               // the pad's display name
    std::int64_t device = -1;       // the backend's id of the device serving the slot
    std::uint16_t vid = 0, pid = 0; // the device's vendor and product ids (0: none)
};

// A game controller's state after the dead zone: the buttons held and the
// axis values beyond the dead zone.
struct XInputReading {
    std::unordered_set<GamepadButton> buttons;
    std::unordered_map<PadAxis, float> axes;
};

// The state record of one joystick read: three sticks in 0..65535, the
// first hat in hundredths of a degree clockwise from up (0xFFFFFFFF
// centred) and 32 button bytes, pressed when bit 7 is set.
struct DiPadState {
    std::int32_t x = 0, y = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    std::uint32_t pov = 0;
    std::array<std::uint8_t, 32> buttons{};
};
static_assert(sizeof(DiPadState) == 60);

// HRESULT-style status of a device call: negative is a failure.
using DeviceResult = std::int32_t;

struct DiCaps {
    bool has_stick2 = false;  // a Z or Rz axis
    bool has_stick3 = false;  // an Rx or Ry axis
    bool has_pov = false;     // at least one hat
};

// An open joystick device. Destroying it unacquires and releases it.
class DiDeviceHandle {
public:
    virtual ~DiDeviceHandle() = default;
    virtual DiCaps caps() const = 0;
    virtual void poll() = 0;
    // Fills `state`; a negative result is a failure.
    virtual DeviceResult get_state(DiPadState& state) = 0;
    virtual DeviceResult acquire() = 0;
};

class PadBackend {
public:
    virtual ~PadBackend() = default;
    // Each cycle: which game-controller user indices answer.
    virtual void query_presence() {}
    // At most once a second: enumerate the devices into logical slots.
    virtual void discover() {}
    // The slot `pad_index` (0..3) as of the last discovery.
    virtual SlotInfo slot(std::size_t pad_index) = 0;
    // Reads a game-controller slot; nothing when the read fails.
    virtual std::optional<XInputReading> read_xinput(std::uint32_t user, float deadzone) = 0;
    // Opens the joystick device of a slot; null when it cannot be opened.
    virtual std::unique_ptr<DiDeviceHandle> open_dinput(const SlotInfo& slot) = 0;
    // The kind of the worker's own slot changed since the last cycle; the
    // pad's bindings are those of player `player_index` (0-based).
    virtual void kind_changed(std::uint32_t player_index) { (void)player_index; }
};

// A backend that finds no device: every slot is empty. Stands in until
// the pad devices are read.
class NoPadBackend : public PadBackend {
public:
    SlotInfo slot(std::size_t) override { return {}; }
    std::optional<XInputReading> read_xinput(std::uint32_t, float) override { return std::nullopt; }
    std::unique_ptr<DiDeviceHandle> open_dinput(const SlotInfo&) override { return nullptr; }
};

}  // namespace vlm_joystick::worker
