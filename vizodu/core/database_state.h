#pragma once
// The shared state database vlm_state.db: named state values, the global
// history of launched games (newest 500 kept) and the desktop's global
// favourites. Both programs create the file with the same schema.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "vizodu/core/database_sqlite.h"

namespace vlm_core::database {

class Writer;

inline constexpr std::string_view kStateDbFileName = "vlm_state.db";

// Keys of app_state that the cabinet uses.
inline constexpr std::string_view kKeyLastSystem = "vizodu:last_system";
inline constexpr std::string_view kKeySystemsOrder = "systems_order";
inline constexpr std::string_view kKeyWheelIdxPrefix = "wheel_idx:";
inline constexpr std::string_view kKeyLastGameId = "vl:last_game_id";
inline constexpr std::string_view kKeyWheelView = "wheel_view";
inline constexpr std::string_view kKeyAttractTimeout = "attract_timeout_secs";
inline constexpr std::string_view kKeyModeSingle = "mode_single";
inline constexpr std::string_view kKeyModeSingleSystem = "mode_single_system";

// One launch of the global history.
struct RecentPlayEntry {
    std::int64_t game_id = 0;
    std::string game_name;
    std::string rom_name;
    std::string system_name;
    std::string db_path;
    std::string played_at;  // UTC, "YYYY-MM-DD HH:MM:SS"

    bool operator==(const RecentPlayEntry&) const = default;
};

class StateDb {
public:
    // Opens the file, creating it when missing, brings its schema up to
    // date and moves the old "last_system" key to "vizodu:last_system".
    // An existing file on a read-only or full disk is opened for reading
    // only (see sql::Connection::open_existing); its writes then fail.
    static vlm::Result<StateDb> open(const std::filesystem::path& path);

    // From now on set() and record_play() hand their writes to `writer`,
    // which runs them over a connection of its own, and succeed at once;
    // get() answers a value set until it is written (or for the rest of
    // the session, when its write failed). The reads stay on this handle.
    void write_through(std::shared_ptr<Writer> writer);

    StateDb(StateDb&&) noexcept = default;
    StateDb& operator=(StateDb&&) noexcept = default;
    StateDb(const StateDb&) = delete;
    StateDb& operator=(const StateDb&) = delete;
    ~StateDb() = default;

    // Adds one launch to the history and trims it to the newest 500, in one
    // transaction: on failure the history is unchanged. A database path
    // inside the data folder is stored relative to it, and read back whole.
    vlm::Status record_play(std::int64_t game_id, std::string_view game_name, std::string_view rom_name,
                            std::string_view system_name, std::string_view db_path);
    // Newest first, at most `limit` entries (a negative limit means all).
    // Unreadable rows are left out; a failing step ends the list early.
    vlm::Result<std::vector<RecentPlayEntry>> recent_history(std::int64_t limit) const;
    // The text stored under the key; nothing when absent or on any failure.
    std::optional<std::string> get(std::string_view key) const;
    vlm::Status set(std::string_view key, std::string_view value);

    // The orderly exit: a truncating checkpoint (its failure ignored), then
    // the connection closes; so does the writer's own connection once the
    // writer has finished.
    static void close_with_checkpoint(StateDb db);

private:
    friend struct StateDbProbe;  // the tests' reading of its connection
    struct Deferred;
    explicit StateDb(sql::Connection conn) : conn_(std::move(conn)) {}
    // The folder the database paths of the history are kept relative to.
    std::filesystem::path data_folder() const;
    sql::Connection conn_;
    std::filesystem::path path_;
    std::shared_ptr<Deferred> deferred_;
};

// Where the cabinet keeps the state database: "vlm_state.db" inside the
// data folder's "Databases" child (that child found ignoring ASCII case;
// the file name joined as it is).
std::filesystem::path state_db_path(const std::filesystem::path& data_folder);

}  // namespace vlm_core::database
