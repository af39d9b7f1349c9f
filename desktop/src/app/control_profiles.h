#pragma once
// The control profiles: the global one and one per system name. The
// working configuration holds the profile being edited; select loads a
// profile into it, store puts it back and writes controls.json.
#include <string>

#include "desktop/src/app/desktop_app.h"

namespace vlm_desktop::app {

// Loads the global profile (empty name), an existing named profile
// (whatever its enabled flag), or creates the named profile from the
// global one (enabled, written to controls.json at once) and loads it.
// Never stores the working configuration first: callers that switch
// profiles store before.
void select_control_profile(DesktopApp& app, const std::string& name);

// Puts the working configuration's controls into the profile being
// edited (a named one keeps its enabled flag; one that was deleted comes
// back enabled) and writes controls.json.
void store_control_profile(DesktopApp& app);

}  // namespace vlm_desktop::app
