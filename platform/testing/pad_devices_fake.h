/*
 * Serves pad queries from public fields that a test sets directly and may alter between reads.
 * Nothing ties the axis, hat and button counts to `state`, so a test sets both.
 */
#pragma once
// A pad device for tests: what it reports is set by the test.
#include "platform/pad_devices.h"

namespace vlm::platform {

class FakePadDevice : public PadDevice {
public:
    PadDeviceInfo device_info;
    bool is_attached = true;
    int axes = 0, hats = 0, buttons = 0;
    std::optional<PadDescription> reported;
    JoystickRaw state;

    const PadDeviceInfo& info() const override { return device_info; }
    bool attached() const override { return is_attached; }
    int axis_count() const override { return axes; }
    int hat_count() const override { return hats; }
    int button_count() const override { return buttons; }
    std::optional<PadDescription> description() const override { return reported; }
    // Yields no reading even while attached; input reaches the caller through read_joystick, which
    // stops once is_attached is false.
    std::optional<ControllerRaw> read_controller() override { return std::nullopt; }
    std::optional<JoystickRaw> read_joystick() override {
        if (!is_attached) return std::nullopt;
        return state;
    }
};

}  // namespace vlm::platform
