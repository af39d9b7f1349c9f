#pragma once
// The desktop's pad workers: one thread per pad slot 0..3 that reads the
// pad in its slot, injects the keys, mouse buttons and pointer moves its
// binding set asks for, and reports what it sees. The main window talks to
// a worker through channels only: binding sets in (capacity 4), statuses
// out (capacity 8), and the control channel (capacity 1) whose message or
// closing ends the worker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/config/enums.h"
#include "desktop/src/joystick/pad_bindings.h"
#include "platform/input_injection.h"
#include "vizodu/joystick/pad_backend.h"
#include "vizodu/joystick/worker.h"

namespace vlm_desktop::joystick {

enum class PadBrand : std::uint8_t { Unknown, Xbox, PlayStation, Switch };
// 0x045E Xbox, 0x054C PlayStation, 0x057E Switch.
PadBrand pad_brand(std::uint16_t vendor_id);

// What a worker sees of its pad, sent whenever its inputs or its driver change.
struct PadStatus {
    std::string device_name;                // the pad in this worker's slot ("" when none)
    std::array<std::string, 4> slot_names;  // the pads of slots 0..3
    std::set<std::uint8_t> xinput_buttons;  // gamepad buttons 0..16
    std::map<std::uint8_t, float> xinput_axes;  // gamepad axes 0..5 beyond the dead zone
    std::set<std::uint8_t> raw_buttons;     // joystick buttons 0..31
    std::set<config::RawDir> raw_dirs, pov_dirs, stick2_dirs, stick3_dirs;
    bool has_stick2 = false, has_stick3 = false, has_pov = false;
    bool connected = false;
    std::uint8_t driver = 0;  // 0 none, 1 game controller (XInput), 2 joystick (DirectInput)
    PadBrand brand = PadBrand::Unknown;
    bool operator==(const PadStatus&) const = default;
};

// Only its arrival or the channel's closing matters.
struct WorkerControl {};

inline constexpr std::size_t kBindingChannelCapacity = 4;
inline constexpr std::size_t kStatusChannelCapacity = 8;
inline constexpr std::size_t kControlChannelCapacity = 1;

// The ends a worker thread receives.
struct WorkerEnds {
    vlm::Receiver<PadBindingSet> bindings;
    vlm::Receiver<WorkerControl> control;
    vlm::Sender<PadStatus> status;
    PadBindingSet first;
};

// Where a worker reads its pad and sends its input.
struct WorkerDevices {
    std::unique_ptr<vlm_joystick::worker::PadBackend> backend;
    std::shared_ptr<vlm::platform::SharedInjector> injector;
};

// The status of a worker's state, with the names of the four slots.
PadStatus pad_status(const vlm_joystick::worker::WorkerState& state,
                     const std::array<std::string, 4>& slot_names);

// The worker's thread body: a pass every 8 ms until the control channel
// brings a message or closes; then every key and button it holds is
// released. Keys are logged at debug level, without window titles. When a
// set turns `enabled` off, whatever the pad holds is released at once.
void joystick_thread_main(WorkerEnds ends, WorkerDevices devices);

// Starts a worker thread over the given ends; an error when the thread
// cannot be made. Tests pass a fake that keeps the ends.
using WorkerStarter = std::function<vlm::Result<vlm::Thread>(WorkerEnds)>;

// Threads named "joystick-worker" with a 2 MiB stack, reading SDL's pads
// and injecting through the process's X11 injector.
WorkerStarter thread_worker_starter();

// One pad slot's worker: its thread and its control sender. The sender
// is declared last so it goes first: a dropped worker is told to end
// before its thread is joined.
struct JoystickWorker {
    vlm::Thread thread;
    vlm::Sender<WorkerControl> control;
};

}  // namespace vlm_desktop::joystick
