#pragma once
// The current system's list follows its database when another program
// changes it (the desktop deletes, adds or edits games): at a settled
// wheel the kept handle's data version and the file's identity are looked
// at, and a change has the list read again on the task runtime; the new
// list keeps the selected game, or the same place when it is gone.
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// Tick stage: puts a list read again on the wheel, then looks for a change.
void watch_list_changes(App& app, Clock::time_point now);

}  // namespace vlm_vizodu
