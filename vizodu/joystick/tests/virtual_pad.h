#pragma once
// SDL virtual joysticks for the pad tests: attached as game controllers
// (virtual button and axis i are the controller's button and axis i) or as
// plain joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace vlm_joystick::worker {

struct VirtualPad {
    int instance = -1;
    SDL_Joystick* joystick = nullptr;
};

inline VirtualPad attach_virtual_pad(const char* name, bool controller, std::uint16_t vid, int axes = 6,
                                     int buttons = 15, int hats = 0) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_ARCADE_STICK;
    desc.naxes = static_cast<Uint16>(axes);
    desc.nbuttons = static_cast<Uint16>(buttons);
    desc.nhats = static_cast<Uint16>(hats);
    desc.vendor_id = vid;
    desc.product_id = 0x0101;
    desc.name = name;
    if (controller) {
        desc.button_mask = (1u << buttons) - 1;
        desc.axis_mask = (1u << axes) - 1;
    }
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    return {j ? SDL_JoystickInstanceID(j) : -1, j};
}

// Unplugs the pad, as pulling its cable would.
inline void detach_virtual_pad(VirtualPad pad) {
    int index = -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.instance) index = i;
    SDL_JoystickClose(pad.joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_JoystickUpdate();
}

}  // namespace vlm_joystick::worker
