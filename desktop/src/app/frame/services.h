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
#include "desktop/src/config/monitors.h"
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

using MonitorInfo = config::MonitorInfo;

struct StartupServices {
    std::optional<std::filesystem::path> program_dir;  // none: unknown
    const vlm::platform::CredentialProtector* credentials = nullptr;
    StateKeys* state = nullptr;    // none: no state keys
    vlm::platform::DisplayControl* displays = nullptr;  // none: no monitors
    // Starts a user script without waiting; nothing when it cannot start.
    std::function<std::optional<vlm::Process>(const std::string& script)> run_hook_script;
    // Starts the intro video; false when there is none to play.
    std::function<bool()> start_intro;
};

// The desktop's user scripts: `launch_script` from the program's folder.
std::function<std::optional<vlm::Process>(const std::string& script)> hook_script_runner(
    std::optional<std::filesystem::path> program_dir);

}  // namespace vlm_desktop::app
