#pragma once
// The lists the wheel shows besides the Main Menu and a system's games:
// the recently played games (built at once from the play history), the
// favourites and the results of a search (asked for here, built in the
// background by the wheel task). Main thread only.
#include "vizodu/src/main/shell/app.h"

namespace vlm_vizodu {

// Replaces the wheel with the recent games of all systems, newest first,
// one entry per (system, game); with no history only the no-results notice.
void build_recent_wheel(App& app);
// Asks for the favourites of the current system, or of all systems: the
// sidebar closes, the busy notice shows and the task starts two frames on.
void request_favorites_wheel(App& app, bool all_systems);
// The on-screen keyboard's search key: a text of spaces closes the
// keyboard, fewer than three characters are refused with a notice, else
// the search in this system (or all systems) is asked for.
void apply_search(App& app);

// Frees the rendered sidebar and keyboard texts.
void release_text_textures(App& app);
// Keeps where a list was opened from (system, selection, filter) for the
// way back, replacing what was kept before.
void save_pre_search_state(App& app);
// The wheel becomes a list of several systems' entries: the Main Menu's
// context with an empty filter, the wheel's and the theme's pictures let
// go of and a placeholder theme in place. The caller installs the list.
void switch_to_all_systems_list(App& app);

}  // namespace vlm_vizodu
