/*
 * Switches between named control profiles and the unnamed default, and writes edits back. The
 * working controls live in app.config; selecting copies a profile into them, storing copies them
 * out to the profile named by edited_profile, where an empty name means the default. Selecting
 * overwrites the working controls, so edits worth keeping have to be stored first.
 */
#include "desktop/src/app/control_profiles.h"

namespace vlm_desktop::app {

namespace {

// controls.json: the working controls at the top, every named profile.
void save_profiles(const DesktopApp& app) {
    std::optional<std::filesystem::path> folder;
    if (!app.program_dir.empty()) folder = app.program_dir;
    auto controls = config::controls_from_app_config(app.config);
    controls.profiles = app.control_profiles;
    (void)config::save_controls(folder, controls);  // a failure is logged there; memory keeps the edits
}

}  // namespace

void select_control_profile(DesktopApp& app, const std::string& name) {
    if (name.empty()) {
        config::apply_profile_to_config(app.default_profile, app.config);
    } else if (auto it = app.control_profiles.find(name); it != app.control_profiles.end()) {
        config::apply_profile_to_config(it->second.profile, app.config);
    } else {
        // An unknown name is not an error: it becomes a new, enabled profile that starts as a copy
        // of the default.
        app.control_profiles[name] = config::ControlProfileEntry{true, app.default_profile};
        save_profiles(app);
        config::apply_profile_to_config(app.default_profile, app.config);
    }
    app.edited_profile = name;
}

void store_control_profile(DesktopApp& app) {
    config::ControlProfile profile = config::profile_from_config(app.config);
    if (app.edited_profile.empty()) {
        app.default_profile = std::move(profile);
    } else {
        auto it = app.control_profiles.find(app.edited_profile);
        // Storing keeps a profile's on/off state; one no longer in the map comes back enabled.
        const bool enabled = it == app.control_profiles.end() || it->second.enabled;
        app.control_profiles[app.edited_profile] = config::ControlProfileEntry{enabled, std::move(profile)};
    }
    save_profiles(app);
}

}  // namespace vlm_desktop::app
