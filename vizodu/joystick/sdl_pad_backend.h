#pragma once
// The pad devices of SDL behind a pad worker: game controllers serve the
// XInput slots, the other joysticks the DirectInput slots.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/pad_devices.h"
#include "vizodu/joystick/pad_backend.h"

namespace vlm_joystick::worker {

using PadClock = std::function<std::chrono::steady_clock::time_point()>;

// The backend of the worker of pad `pad_index` (0..3). `now` is the clock
// that paces retries of a device that failed to open.
std::unique_ptr<PadBackend> make_sdl_pad_backend(std::size_t pad_index, PadClock now = {});

// An opened joystick as the worker reads it: its objects surveyed and
// logged under the pad's name, its second and third sticks and POV from
// what the survey found, and its axes read into the fields of their kind.
std::unique_ptr<DiDeviceHandle> open_joystick(const std::string& name, std::unique_ptr<vlm::platform::PadDevice> device);

}  // namespace vlm_joystick::worker
