#pragma once
// What start-up reaches outside the application state: the program's
// folder, the shared state keys, the monitors, user scripts and the intro
// video. The program passes the real ones; tests pass fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "platform/display.h"

namespace vlm::platform {
class CredentialProtector;
}

namespace vlm_desktop::app {

using ChildProcess = vlm::Process;

// The state keys of `Databases/vlm_state.db`, as start-up reads them.
class StateKeys {
public:
    virtual ~StateKeys() = default;
    // Nothing when the key is missing or cannot be read.
    virtual std::optional<std::string> get(std::string_view key) = 0;
};

// Reads `app_state` of the state database read-only; a missing file or
// table reads as no keys.
std::unique_ptr<StateKeys> open_state_keys(const std::filesystem::path& state_db);

struct MonitorInfo {
    std::uint32_t number = 0;  // 1-based
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
    bool operator==(const MonitorInfo&) const = default;
};

// The monitors as display rotation and window placement see them.
class Monitors {
public:
    virtual ~Monitors() = default;
    virtual std::vector<MonitorInfo> enumerate_monitors() = 0;
    // 0 to 3; 0 when it cannot be read.
    virtual int monitor_orientation(std::uint32_t number) = 0;
    // Failures are logged and otherwise ignored.
    virtual void apply_monitor_rotation(std::uint32_t number, int orientation) = 0;
};

// Monitors over the platform's display control: monitor N is the N-th
// output in the system's order (primary first).
std::unique_ptr<Monitors> monitors_over(vlm::platform::DisplayControl& displays);

struct StartupServices {
    std::optional<std::filesystem::path> program_dir;  // none: unknown
    const vlm::platform::CredentialProtector* credentials = nullptr;
    StateKeys* state = nullptr;    // none: no state keys
    Monitors* monitors = nullptr;  // none: no monitors
    // Starts a user script without waiting; nothing when it cannot start.
    std::function<std::optional<vlm::Process>(const std::string& script)> run_hook_script;
    // Starts the intro video; false when there is none to play.
    std::function<bool()> start_intro;
};

// The script runner used until the desktop's hook scripts exist: starts
// nothing and says so in the log.
std::optional<vlm::Process> hook_script_unavailable(const std::string& script);

}  // namespace vlm_desktop::app
