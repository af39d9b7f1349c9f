// A joystick's objects from what the input layer reports of it.
#include <linux/input-event-codes.h>

#include <algorithm>

#include "platform/pad_devices.h"

namespace vlm::platform {

namespace {

// The hat codes form a run of four X/Y pairs among the absolute axes, so they must be kept out of
// the axis list.
bool is_hat(std::uint16_t code) { return code >= ABS_HAT0X && code <= ABS_HAT3Y; }

}  // namespace

std::vector<PadObject> objects_of(const PadDescription& d) {
    std::vector<PadObject> out;
    auto has_abs = [&](std::uint16_t code) {
        return std::find(d.abs_codes.begin(), d.abs_codes.end(), code) != d.abs_codes.end();
    };
    // Sorted copies without duplicates: an object's place in the result follows from its code, not
    // from the order in which the codes were given.
    std::vector<std::uint16_t> abs = d.abs_codes, keys = d.key_codes;
    std::sort(abs.begin(), abs.end());
    abs.erase(std::unique(abs.begin(), abs.end()), abs.end());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (std::uint16_t code : abs)
        if (!is_hat(code) && code < ABS_CNT) out.push_back({PadObject::Kind::Axis, code});
    // Each hat is an X/Y pair with an even step of 2 between pairs. Either half is enough to
    // report it, always under the X code: ABS_HAT1Y alone gives a hat with ABS_HAT1X.
    for (std::uint16_t hat = ABS_HAT0X; hat <= ABS_HAT3X; hat += 2)
        if (has_abs(hat) || has_abs(std::uint16_t(hat + 1))) out.push_back({PadObject::Kind::Hat, hat});
    // Codes from BTN_JOYSTICK up come first and the lower ones after them, so keys {30,
    // BTN_JOYSTICK} give BTN_JOYSTICK, then 30.
    for (std::uint16_t code : keys)
        if (code >= BTN_JOYSTICK && code < KEY_CNT) out.push_back({PadObject::Kind::Button, code});
    for (std::uint16_t code : keys)
        if (code < BTN_JOYSTICK) out.push_back({PadObject::Kind::Button, code});
    return out;
}

std::vector<PadObject> device_objects(const PadDevice& device) {
    const int axes = device.axis_count(), hats = device.hat_count(), buttons = device.button_count();
    if (auto description = device.description()) {
        auto objects = objects_of(*description);
        auto count = [&](PadObject::Kind kind) {
            return int(std::count_if(objects.begin(), objects.end(), [&](const PadObject& o) { return o.kind == kind; }));
        };
        // The codes are used only when all three counts agree with the device's own. With 6 axes
        // described and 5 counted, positions could not be matched, so the objects below carry no
        // codes.
        if (count(PadObject::Kind::Axis) == axes && count(PadObject::Kind::Hat) == hats &&
            count(PadObject::Kind::Button) == buttons)
            return objects;
    }
    // Hats and buttons are known by kind from the counts; the axes are not.
    std::vector<PadObject> out;
    for (int i = 0; i < axes; ++i) out.push_back({PadObject::Kind::Axis, std::nullopt});
    for (int i = 0; i < hats; ++i) out.push_back({PadObject::Kind::Hat, std::nullopt});
    for (int i = 0; i < buttons; ++i) out.push_back({PadObject::Kind::Button, std::nullopt});
    return out;
}

}  // namespace vlm::platform
