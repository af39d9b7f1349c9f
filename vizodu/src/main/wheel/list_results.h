#pragma once
// The lists built in the background: a search typed on the on-screen
// keyboard (in the current system or in all of them) and the favourites
// wheel. A request only records what is wanted and shows the busy notice;
// the tick starts the task two frames later, then collects its answer
// without waiting and puts the new list on the wheel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// Tick stage: counts a deferred job's frames down and starts its task.
void launch_pending_list_job(App& app);
// Tick stage: the running task's answer, applied to the wheel.
void poll_list_result(App& app);
// Puts an answer on the wheel.
void apply_search_result(App& app, SearchResult result);

}  // namespace vlm_vizodu
