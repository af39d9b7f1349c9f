#pragma once
// The pad workers' side of the frame: what travels to a worker (its pad's
// binding set), what comes back (the pad's status), and the worker thread
// itself. Until the desktop's pad reader exists the worker reads no pad:
// it takes binding sets, reports nothing and ends when its control
// channel closes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/channel.h"
#include "common/error.h"
#include "common/thread.h"
#include "desktop/src/config/app_config.h"

namespace vlm_desktop::joystick {

// One pad input with what it does.
struct PadBinding {
    config::PadInputSource input;
    config::Joy1ButtonAssignment action;
    bool operator==(const PadBinding&) const = default;
};

struct PadBindingSet {
    std::size_t pad = 0;                 // 0 to 3
    std::uint32_t player = 0;            // whose bindings these are
    std::vector<PadBinding> bindings;
    std::vector<config::Joy1Combo> combos;
    std::set<std::string> keys;          // key names the bindings use
    float deadzone = config::JoyPadConfig::default_deadzone;
    bool enabled = false;                // false: the worker injects nothing
    config::MouseMoveMode mouse_move_mode = config::MouseMoveMode::Relative;
    bool operator==(const PadBindingSet&) const = default;
};

struct PadStatus {
    std::size_t pad = 0;
    bool connected = false;
    std::string device_name;
    std::uint64_t report = 0;  // the worker's running count of reports
    bool operator==(const PadStatus&) const = default;
};

// Nothing is sent on a worker's control channel; closing it ends the worker.
struct WorkerControl {};

inline constexpr std::size_t kBindingChannelCapacity = 4;
inline constexpr std::size_t kStatusChannelCapacity = 8;

// The binding set of pad `pad`: the bindings of the player its
// `player_index` names (at most 3), with the pad's own dead zone, enabled
// flag and mouse mode.
PadBindingSet collect_pad_bindings(std::size_t pad, const config::JoyPadConfig& pad_config,
                                   const config::AppConfig& config);

// The ends a worker thread receives.
struct WorkerEnds {
    vlm::Receiver<PadBindingSet> bindings;
    vlm::Receiver<WorkerControl> control;
    vlm::Sender<PadStatus> status;
    PadBindingSet first;
};

// The worker's thread body: keeps the newest binding set until the
// control channel closes.
void joystick_thread_main(WorkerEnds ends);

// Starts a worker thread over the given ends; an error when the thread
// cannot be made. Tests pass a fake that keeps the ends.
using WorkerStarter = std::function<vlm::Result<vlm::Thread>(WorkerEnds)>;

// Threads named "joystick-worker" with a 2 MiB stack running joystick_thread_main.
WorkerStarter thread_worker_starter();

// One pad slot's worker: its thread and its control sender. The sender
// is declared last so it goes first: a dropped worker is told to end
// before its thread is joined.
struct JoystickWorker {
    vlm::Thread thread;
    vlm::Sender<WorkerControl> control;
};

}  // namespace vlm_desktop::joystick
