/*
 * Supplies the code behind reading saved state keys, listing and rotating monitors, and answering
 * a request to launch a script. open_state_keys chooses between a database reader and one that
 * finds nothing, so its caller gets an object in both cases. Monitor numbers start at 1 and index
 * a list of output names that DisplayMonitors keeps between calls.
 */
#include "desktop/src/app/services.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::app {
namespace {

// Owns its connection and prepares the query again for each lookup. A failed prepare or bind gives
// the caller the same empty answer as an absent key.
class SqliteStateKeys : public StateKeys {
public:
    explicit SqliteStateKeys(db::Connection conn) : conn_(std::move(conn)) {}
    std::optional<std::string> get(std::string_view key) override {
        auto stmt = conn_.prepare("SELECT value FROM app_state WHERE key = ?1");
        if (!stmt || !stmt->bind(1, key)) return std::nullopt;
        auto row = stmt->step();
        // Three cases end here: the step failed, no row has the key, or the stored value is NULL.
        if (!row || !*row || stmt->is_null(0)) return std::nullopt;
        auto value = stmt->text(0);
        return value ? std::optional(std::move(*value)) : std::nullopt;
    }

private:
    db::Connection conn_;
};

class NoStateKeys : public StateKeys {
public:
    std::optional<std::string> get(std::string_view) override { return std::nullopt; }
};

class DisplayMonitors : public Monitors {
public:
    explicit DisplayMonitors(vlm::platform::DisplayControl& displays) : displays_(displays) {}

    std::vector<MonitorInfo> enumerate_monitors() override {
        std::vector<MonitorInfo> out;
        auto names = displays_.outputs();
        if (!names) return out;
        // Replaced only after a successful query, so a failed one returns an empty list but leaves
        // the earlier numbering usable.
        names_ = *names;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            MonitorInfo m;
            m.number = static_cast<std::uint32_t>(i + 1);
            m.primary = i == 0;
            // An output whose mode cannot be read is still listed, which keeps the numbers in step
            // with names_.
            if (auto mode = displays_.current_mode(names_[i])) {
                m.width = mode->width;
                m.height = mode->height;
            }
            out.push_back(m);
        }
        return out;
    }

    int monitor_orientation(std::uint32_t number) override {
        auto name = output(number);
        if (!name) return 0;
        auto mode = displays_.current_mode(*name);
        return mode && mode->orientation >= 0 && mode->orientation <= 3 ? mode->orientation : 0;
    }

    void apply_monitor_rotation(std::uint32_t number, int orientation) override {
        auto name = output(number);
        auto mode = name ? displays_.current_mode(*name) : vlm::Result<vlm::platform::DisplayMode>(vlm::fail(""));
        if (!mode) {
            vlm::log::warn("vlm_desktop::app", fmt::format("[rotation] EnumDisplaySettingsW falló para monitor {}", number));
            return;
        }
        vlm::platform::DisplayMode wanted = *mode;
        // A quarter turn swaps width and height.
        if ((mode->orientation % 2) != (orientation % 2)) std::swap(wanted.width, wanted.height);
        wanted.orientation = orientation;
        if (int status = displays_.change_mode(*name, wanted); status != 0)
            vlm::log::warn("vlm_desktop::app",
                           fmt::format("[rotation] ChangeDisplaySettingsExW devolvió {} para monitor {}", status, number));
    }

private:
    std::optional<std::string> output(std::uint32_t number) {
        // Called for its effect on names_, so a lookup by number works before anyone has listed
        // the monitors.
        if (names_.empty()) enumerate_monitors();
        // With two outputs, 1 and 2 pass; 0 must be refused because number - 1 would wrap around.
        if (number == 0 || number > names_.size()) return std::nullopt;
        return names_[number - 1];
    }

    vlm::platform::DisplayControl& displays_;
    std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<StateKeys> open_state_keys(const std::filesystem::path& state_db) {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be checked counts as absent.
    if (!std::filesystem::exists(state_db, ec)) return std::make_unique<NoStateKeys>();
    auto conn = db::Connection::open(state_db.string(), db::OpenFlags::read_only);
    if (!conn) return std::make_unique<NoStateKeys>();
    return std::make_unique<SqliteStateKeys>(std::move(*conn));
}

std::unique_ptr<Monitors> monitors_over(vlm::platform::DisplayControl& displays) {
    return std::make_unique<DisplayMonitors>(displays);
}

std::optional<vlm::Process> hook_script_unavailable(const std::string& script) {
    vlm::log::warn("vlm_desktop::app",
                   fmt::format("launch_script({}): {}", script, "user scripts are not supported by this build yet"));
    return std::nullopt;
}

}  // namespace vlm_desktop::app
