#pragma once
// The pad workers: one thread per pad (0 to 3) that reads its pad through
// a PadBackend about every 8 ms, turns changes of the pad's inputs into
// key and mouse-button presses and releases, moves the pointer, and
// releases everything it holds when it stops.
//
// The application talks to a worker only through channels: binding sets
// in (capacity 4), reports out (capacity 8) and the stop signal held by
// the JoystickWorker handle (capacity 1).
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/channel.h"
#include "common/error.h"
#include "common/log.h"
#include "common/thread.h"
#include "platform/input_injection.h"
#include "vizodu/joystick/pad_backend.h"
#include "vizodu/joystick/types.h"

namespace vlm_joystick::worker {

using types::MouseButton;
using types::MouseMoveMode;
using types::PadBinding;
using types::PadBindingSet;
using types::PadInputSource;
using types::RawDir;

inline constexpr std::string_view kLogTarget = "vlm_joystick::worker";
inline constexpr std::string_view kLogTargetDinput = "vlm_joystick::worker::dinput8";
inline constexpr std::string_view kLogTargetInjection = "vlm_joystick::worker::wininput";

using Clock = std::chrono::steady_clock;
using InputSet = std::unordered_set<PadInputSource>;
using KeySet = std::unordered_set<std::string>;

// ---- Pad state reading ----

// The five input sets of one joystick read.
struct DiRawState {
    std::unordered_set<std::uint8_t> btns;
    std::unordered_set<RawDir> dirs, pov_dirs, dirs2, dirs3;
    bool operator==(const DiRawState&) const = default;
};

// An open joystick device with its read state.
struct DiDevice {
    std::string name;
    std::int64_t device = -1;
    std::unique_ptr<DiDeviceHandle> handle;
    DiCaps caps;
    // Rest values of x, y, x2, y2, x3, y3, taken at the first good read.
    std::array<std::optional<std::int32_t>, 6> baselines;
    DiRawState last_raw;
    Clock::time_point last_change = Clock::now();
    bool read_failure_logged = false;
    // Reads failed in a row; from the third on the pad reads as released.
    int failed_reads = 0;
};

// Reads that may fail in a row before a pad's inputs count as released.
inline constexpr int kFailedReadsBeforeRelease = 3;

// A raw axis value against its rest value: each half of the range scaled
// to 0..1 on its own, then the dead zone (a value exactly at it stays).
float normalize_axis(std::int32_t raw, std::int32_t baseline, float deadzone);
// The directions of a hat value; 0xFFFFFFFF is centred.
std::unordered_set<RawDir> decode_pov(std::uint32_t pov);
// Polls and reads the device (one re-acquire retry on failure).
DiRawState read_dinput_state(DiDevice& device, float deadzone);
// The cycle's active inputs. A trigger axis beyond the dead zone adds its
// trigger button to `xinput_buttons` too.
InputSet build_active_set(DeviceKind kind, std::unordered_set<types::GamepadButton>& xinput_buttons,
                          const std::unordered_map<types::PadAxis, float>& analog_values, const DiRawState& raw,
                          float deadzone);

// ---- Binding evaluation ----

struct Evaluation {
    KeySet combo_keys;
    KeySet binding_keys;
    KeySet desired_keys;
    std::unordered_set<MouseButton> mouse_buttons;
};

// The first binding in list order whose input is `input`, or null.
const PadBinding* first_matching_binding(const PadBindingSet& set, PadInputSource input);
Evaluation evaluate_bindings(const InputSet& active, const PadBindingSet& set);

// ---- Output ----

// Where a worker's key and mouse events go: the process's shared injector
// under this worker's holder identity.
struct PadOutput {
    std::shared_ptr<vlm::platform::SharedInjector> injector;
    std::uint64_t holder = 0;
    // The level of the per-key lines (KEY-DOWN, KEY-UP, MOUSE-DOWN,
    // MOUSE-UP, send_key), and whether send_key names the foreground
    // window's title.
    vlm::log::Level key_log_level = vlm::log::Level::Warn;
    bool log_foreground_title = true;
};

// Presses or releases the key a key-name text names, and writes the
// "send_key" diagnostic line. An unmapped name is logged and ignored.
void send_key_from_ui(PadOutput& out, std::string_view name, bool pressed);

// Where an absolute move lands: the pointer moved by (dx, dy), held
// inside the virtual desktop.
vlm::platform::PointerPosition absolute_target(vlm::platform::PointerPosition pointer, int dx, int dy,
                                               vlm::platform::VirtualDesktop desktop);

// ---- The worker ----

// What a worker tells the application in each cycle whose inputs or
// device kind changed.
struct PadReport {
    InputSet active;
    DeviceKind kind = DeviceKind::None;
    std::string pad_name;
};

struct StopSignal {};

struct WorkerState {
    std::string tag;
    PadBindingSet set;
    std::optional<std::pair<std::size_t, std::size_t>> last_mouse_counts;
    Clock::time_point discovery_timer;
    SlotInfo slot;
    std::string pad_name;
    bool had_slot = false;
    std::optional<DiDevice> device;
    std::unordered_map<types::PadAxis, float> analog_values;
    std::unordered_set<types::GamepadButton> xinput_buttons;
    InputSet last_active;
    DeviceKind last_kind = DeviceKind::None;
    KeySet held_keys;
    std::unordered_set<MouseButton> held_mouse_buttons;
    std::unordered_map<PadInputSource, Clock::time_point> mouse_hold_start;
    float remainder_x = 0.0f, remainder_y = 0.0f;
    Clock::time_point move_log_timer;
};

// One pad's worker without its thread: the loop calls `cycle` every 8 ms;
// tests call the stages directly.
class PadWorker {
public:
    PadWorker(PadBindingSet set, std::unique_ptr<PadBackend> backend, PadOutput output,
              Clock::time_point now = Clock::now());

    WorkerState& state() { return state_; }

    // Takes every pending binding set; the last one stays in force.
    void intake(vlm::Receiver<PadBindingSet>& setups);
    // Stages 3 to 8 of a cycle: device, active set, and on a change the
    // evaluation, keys, mouse buttons and report; then the pointer move.
    // Returns whether the cycle counted as changed.
    bool cycle(const vlm::Sender<PadReport>& reports, Clock::time_point now = Clock::now());
    void key_stage(const Evaluation& evaluation);
    void mouse_button_stage(const Evaluation& evaluation);
    void mouse_move_stage(const InputSet& active, Clock::time_point now);
    // Releases every key and mouse button this worker holds.
    void release_everything();

private:
    DiRawState device_stage();

    std::unique_ptr<PadBackend> backend_;
    PadOutput output_;
    WorkerState state_;
};

// The worker thread's body: cycles until a stop signal arrives, then
// releases what it holds. An exception that ends the loop is logged and
// the release still runs.
void joystick_worker_main(PadBindingSet set, vlm::Receiver<PadBindingSet> setups, vlm::Receiver<StopSignal> stop,
                          vlm::Sender<PadReport> reports, std::unique_ptr<PadBackend> backend, PadOutput output);

// The application's handle of one worker. Dropping it signals the stop and
// lets the thread end on its own.
class JoystickWorker {
public:
    JoystickWorker(vlm::Sender<StopSignal> stop, vlm::Thread thread, PadOutput output)
        : stop_(std::move(stop)), thread_(std::move(thread)), output_(std::move(output)) {}
    JoystickWorker(JoystickWorker&&) noexcept = default;
    JoystickWorker& operator=(JoystickWorker&& other) noexcept;
    JoystickWorker(const JoystickWorker&) = delete;
    JoystickWorker& operator=(const JoystickWorker&) = delete;
    ~JoystickWorker() { release(); }

    // Signals the stop and waits up to `timeout` for the thread. A worker
    // that does not end in time is abandoned: the keys and buttons it holds
    // are released for it, and it ends by itself later. Returns whether it
    // ended in time.
    bool stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(200));

private:
    void release();

    vlm::Sender<StopSignal> stop_;
    vlm::Thread thread_;
    PadOutput output_;
};

inline constexpr std::size_t kWorkerStackSize = 2 * 1024 * 1024;

// Starts a worker thread named "joystick-worker" with the pad's set. Its
// keys and buttons go through `injector` under a new holder identity.
vlm::Result<JoystickWorker> spawn_joystick_worker(PadBindingSet set, vlm::Receiver<PadBindingSet> setups,
                                                  vlm::Sender<PadReport> reports, std::unique_ptr<PadBackend> backend,
                                                  std::shared_ptr<vlm::platform::SharedInjector> injector);

}  // namespace vlm_joystick::worker
