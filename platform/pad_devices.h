#pragma once
// Pad devices through SDL's game-controller and joystick API. SDL's state
// is refreshed by the main thread's event pump; every call here may come
// from any thread and takes SDL's joystick lock.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace vlm::platform {

// Starts SDL's game-controller subsystem with background events allowed,
// so pads keep working while a launched game has the focus. Call once on
// the main thread. Until it has succeeded no device is listed or opened,
// so the threads that read pads may start before it.
Result<void> init_pad_devices();

// One attached device as SDL lists it.
struct PadDeviceInfo {
    std::int32_t instance = -1;  // SDL's instance id, stable while attached
    std::string name;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    bool game_controller = false;
};

// The attached devices in SDL's device order.
std::vector<PadDeviceInfo> list_pad_devices();

// A game controller's state in XInput's raw form: the XInput button word,
// thumbs with up positive, triggers 0..255.
struct ControllerRaw {
    std::uint16_t buttons = 0;
    std::int16_t lx = 0, ly = 0, rx = 0, ry = 0;
    std::uint8_t lt = 0, rt = 0;
};

// A joystick's state as SDL reports it.
struct JoystickRaw {
    std::vector<std::int16_t> axes;
    std::vector<std::uint8_t> hats;  // SDL_HAT_* bits
    std::vector<bool> buttons;
};

// One object of a joystick: an axis, a hat or a button, with the input
// layer's code for it (the ABS_* code of an axis, ABS_HAT<n>X of a hat,
// the BTN_* or KEY_* code of a button); no code when the device's
// description is unknown.
struct PadObject {
    enum class Kind : std::uint8_t { Axis, Hat, Button } kind = Kind::Axis;
    std::optional<std::uint16_t> code;
    bool operator==(const PadObject&) const = default;
};

// What the input layer reports a device has: its absolute axis codes and
// its key codes, in code order.
struct PadDescription {
    std::vector<std::uint16_t> abs_codes;
    std::vector<std::uint16_t> key_codes;
};

// The joystick's objects from its description, numbered as SDL numbers
// them: the axes (every absolute code but the hats'), the hats (one per
// ABS_HAT<n>X/Y pair), then the buttons (BTN_JOYSTICK and above, then the
// codes below it).
std::vector<PadObject> objects_of(const PadDescription& description);

// An open device; closing it happens on destruction.
class PadDevice {
public:
    virtual ~PadDevice() = default;
    virtual const PadDeviceInfo& info() const = 0;
    virtual bool attached() const = 0;
    virtual int axis_count() const = 0;
    virtual int hat_count() const = 0;
    virtual int button_count() const = 0;
    // What the input layer reports of the device; nothing when it cannot
    // be asked (a virtual device, a node that cannot be read).
    virtual std::optional<PadDescription> description() const = 0;
    // Nothing when the device is gone.
    virtual std::optional<ControllerRaw> read_controller() = 0;
    virtual std::optional<JoystickRaw> read_joystick() = 0;
};

// The objects of an open joystick: from its description when it has one
// that agrees with its counts, else axes the device does not name beside
// the hats and buttons it counts.
std::vector<PadObject> device_objects(const PadDevice& device);

// Opens the device with this instance id (as a game controller when
// `as_controller`); the error text says why it could not be opened.
Result<std::unique_ptr<PadDevice>> open_pad_device(std::int32_t instance, bool as_controller);

}  // namespace vlm::platform
