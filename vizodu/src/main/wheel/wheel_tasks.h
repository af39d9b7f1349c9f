#pragma once
// The wheels that need long database reads (a search in one system or in
// all of them, the favourites of one system or of all) are built off the
// main thread by one task. The task gets copies of everything it reads and
// answers once over a one-shot channel; it never touches the App.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/channel.h"
#include "vizodu/core/database.h"
#include "vizodu/core/name_index.h"
#include "vizodu/core/system.h"

namespace vlm_vizodu {

struct App;

// What the pending wheel request asks for; 0 is "nothing pending".
enum class WheelTaskKind : std::uint8_t {
    None = 0,
    LocalSearch = 1,
    GlobalSearch = 2,
    GlobalFavorites = 3,
    LocalFavorites = 4,
};

// The task's answer: the wheel's entries for one of three wheels.
struct WheelTaskResult {
    enum class Kind : std::uint8_t { LocalSearch, GlobalSearch, Favorites };
    Kind kind = Kind::LocalSearch;
    std::vector<vlm_core::database::WheelItem> items;
    bool global = false;  // Favorites only: of every system

    bool operator==(const WheelTaskResult&) const = default;
};
// The frame's name for the same answer.
using SearchResult = WheelTaskResult;

struct WheelTaskRequest {
    std::vector<vlm_core::system::SystemEntry> systems;  // in wheel order
    std::string current_system;
    std::optional<std::string> query;  // trimmed; none when nothing is left
    vlm_core::database::WheelFilter filter;  // the wheel's filter, the query as its name condition
    vlm::OneshotSender<WheelTaskResult> reply;
    bool is_main_menu = false;  // "Main Menu" or no known system
    WheelTaskKind kind = WheelTaskKind::LocalSearch;
    // The names kept in memory for the search over all systems; without
    // it every database is opened and searched.
    std::shared_ptr<vlm_core::search::NameIndex> name_index;
};

// Builds the wheel of the request and sends it; a receiver that has gone
// away drops the answer. Every path sends, errors included.
void favourites_search_task(WheelTaskRequest request);

// The on-screen keyboard's text without leading and trailing white space.
std::string trimmed_query(const std::string& text);

// The request of `kind` from the App's state: copies of the systems, the
// current system and the wheel filter with the keyboard's trimmed text as
// its name condition (none when empty).
WheelTaskRequest make_wheel_task_request(const App& app, WheelTaskKind kind, vlm::OneshotSender<WheelTaskResult> reply);

// Starts the task of `kind` on the task runtime (in place without one):
// the earlier receiver in `pending_search_rx` is dropped, so its answer is
// lost, and the new one is kept there. For the frame's launch step, once
// the request's waiting frames have passed.
void launch_wheel_task(App& app, WheelTaskKind kind);

}  // namespace vlm_vizodu
