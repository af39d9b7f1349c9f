/*
 * Moves control settings between the working configuration, the profiles kept in memory and
 * controls.json. The name in edited_profile says which profile the working controls belong to,
 * with an empty name for the global one. Selecting overwrites the working controls, so an action
 * that must keep the edits stores them first. Storing updates the profile in memory and then
 * writes the whole document. Closing, toggling and deleting end by making the next frame choose
 * the current system's profile again.
 */
#include "desktop/src/app/settings/control_profiles.h"

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

namespace {

// controls.json: the global profile at the top, every named profile.
vlm::Status save_profiles(const DesktopApp& app) {
    // An unknown program folder is passed on as no folder rather than as an empty path.
    std::optional<std::filesystem::path> folder;
    if (!app.program_dir.empty()) folder = app.program_dir;
    return config::save_controls(folder, controls_document(app));  // a failure is logged there too
}


// Marks the configuration as changed so that the autosave tries again, and puts the error into the
// status line. A successful write leaves both alone.
void report_failed_write(DesktopApp& app, const vlm::Status& st) {
    if (st) return;
    app.config_dirty = true;
    app.set_status(ui::fill_placeholders(ui::ui_texts(static_cast<std::int64_t>(app.config.language)).config_save_failed,
                                         {{"err", st.error().to_string()}}));
}

}  // namespace

void choose_profile_again(DesktopApp& app) {
    // No system is named so: the next frame makes its choice again.
    app.active_profile_system.assign(1, '\0');
}

config::ControlsConfig controls_document(const DesktopApp& app) {
    // While the Controls window edits the global profile its edits are the
    // global profile's; otherwise the working controls may be a system's
    // profile and the stored global one goes to the top.
    config::ControlsConfig controls = app.show_controls && app.edited_profile.empty()
                                          ? config::controls_from_app_config(app.config)
                                          : config::controls_from_profile(app.default_profile);
    // Combos without a key are left out of the written copy only; the working configuration keeps
    // a row the user has not finished.
    std::erase_if(controls.joy1.combos, [](const config::Joy1Combo& combo) { return combo.key.empty(); });
    // Named profiles are written as last stored, so edits to one reach the file only after
    // store_control_profile has put them into the map.
    controls.profiles = app.control_profiles;
    return controls;
}

void select_control_profile(DesktopApp& app, const std::string& name) {
    if (name.empty()) {
        config::apply_profile_to_config(app.default_profile, app.config);
    } else if (auto it = app.control_profiles.find(name); it != app.control_profiles.end()) {
        config::apply_profile_to_config(it->second.profile, app.config);
    } else {
        // The entry goes into the map before the save, because the document is built from that
        // map.
        app.control_profiles[name] = config::ControlProfileEntry{true, app.default_profile};
        (void)save_profiles(app);
        config::apply_profile_to_config(app.default_profile, app.config);
    }
    // Must change together with the working controls, since the next store writes them under this
    // name.
    app.edited_profile = name;
}

vlm::Status store_control_profile(DesktopApp& app) {
    config::ControlProfile profile = config::profile_from_config(app.config);
    if (app.edited_profile.empty()) {
        app.default_profile = std::move(profile);
    } else {
        auto it = app.control_profiles.find(app.edited_profile);
        // Looked up before the assignment below, whose operator[] would create a missing entry and
        // lose the difference between a deleted profile and a switched-off one.
        const bool enabled = it == app.control_profiles.end() || it->second.enabled;
        app.control_profiles[app.edited_profile] = config::ControlProfileEntry{enabled, std::move(profile)};
    }
    return save_profiles(app);
}

void open_controls_window(DesktopApp& app) {
    std::string system;
    // With no selection, or an index past the end of the list, the name stays empty and the global
    // profile is opened.
    if (app.selected_system && *app.selected_system < app.systems.size())
        system = app.systems[*app.selected_system].name;
    const auto entry = app.control_profiles.find(system);
    // Passes only the name of an existing profile or an empty one, so opening the window never
    // takes the branch that creates a profile.
    select_control_profile(app, entry != app.control_profiles.end() && entry->second.enabled ? system : std::string());
    app.show_controls = true;
}

void close_controls(DesktopApp& app) {
    // Stored before edited_profile or the working controls can change; the next frame may load
    // another profile over them.
    report_failed_write(app, store_control_profile(app));
    app.show_controls = app.show_binding_editor = app.show_combo_editor = app.show_profile_picker = false;
    // The window may have left another profile in the working controls
    // (the global one, or another system's): the next frame applies the
    // current system's profile again.
    choose_profile_again(app);
}

config::JoyPadConfig default_extra_pad(std::size_t index, const config::ControlKeys& keys) {
    using config::Slot;
    config::JoyPadConfig pad;
    pad.player_index = static_cast<std::uint32_t>(index);
    // Several slots share a key on purpose: south and start both send the start key, and the D-pad
    // and the left stick send the same directions.
    auto bind = [&](Slot slot, const std::string& key) {
        pad.slot(slot) = config::Joy1ButtonAssignment::single_key(key);
    };
    bind(Slot::south, keys.start);
    bind(Slot::start, keys.start);
    bind(Slot::east, keys.exit);
    bind(Slot::select, keys.select);
    bind(Slot::lb, keys.pinball_left);
    bind(Slot::rb, keys.pinball_right);
    bind(Slot::dpad_up, keys.up);
    bind(Slot::axis_ly_neg, keys.up);
    bind(Slot::dpad_down, keys.down);
    bind(Slot::axis_ly_pos, keys.down);
    bind(Slot::dpad_left, keys.left);
    bind(Slot::axis_lx_neg, keys.left);
    bind(Slot::dpad_right, keys.right);
    bind(Slot::axis_lx_pos, keys.right);
    static constexpr std::string_view kNames[15] = {"up",   "down", "left", "right", "btn0",  "btn1",  "btn2", "btn3",
                                                    "btn4", "btn5", "btn8", "btn9",  "btn10", "btn11", "btn12"};
    // One row per extra pad, its columns matching kNames. For index 2 the second row applies, so
    // "btn0", the fifth name, gets "Insert". There are no entries for btn6 and btn7.
    static constexpr std::string_view kKeys[3][15] = {
        {"Q", "A", "U", "I", "S", "D", "F", "G", "H", "J", "Num3", "Num2", "K", "L", "Escape"},
        {"W", "E", "R", "T", "Insert", "Home", "PageUp", "Delete", "End", "PageDown", "Num7", "Num6", "O", "P",
         "Escape"},
        {"Numpad8", "Numpad2", "Numpad4", "Numpad6", "Numpad0", "NumpadDecimal", "Enter", "NumpadAdd",
         "NumpadSubtract", "NumpadMultiply", "Num9", "Num8", "NumpadDivide", "Y", "Escape"},
    };
    // Guards the row lookup: index 0 would wrap around in index - 1. Outside 1 to 3 the pad keeps
    // its slot bindings and gets no di_map keys.
    if (index >= 1 && index <= 3)
        for (std::size_t i = 0; i < 15; ++i)
            pad.di_map[std::string(kNames[i])] = config::Joy1ButtonAssignment::single_key(std::string(kKeys[index - 1][i]));
    return pad;
}

void restore_controls_defaults(DesktopApp& app, std::uint8_t page, std::size_t pad) {
    config::AppEnvironment env;
    if (!app.program_dir.empty()) env.exe_folder = app.program_dir;
    const config::ControlProfile defaults = config::profile_from_config(config::default_app_config(env));
    if (page == 0) {
        app.config.keys = defaults.keys;
    } else if (pad == 0) {
        // The first pad is held twice, in joy_pads[0] and in joy1, so both are reset or they would
        // disagree.
        app.config.joy_pads[0] = defaults.joy_pads[0];
        app.config.joy1 = app.config.joy_pads[0];
    } else if (pad < 4) {
        // Built from the working keys, not the default ones, so a key the user has remapped
        // carries over to the restored pad. A pad number of 4 or more changes nothing.
        app.config.joy_pads[pad] = default_extra_pad(pad, app.config.keys);
    }
    report_failed_write(app, store_control_profile(app));
    app.config_dirty = true;
    vlm::log::debug("vlm_desktop::ui::windows",
                    fmt::format("[controls/restore] perfil restaurado a defaults (sistema='{}')", app.edited_profile));
}

void toggle_control_profile(DesktopApp& app, const std::string& name) {
    // The edits go into the edited profile before the choice is made again.
    (void)store_control_profile(app);
    // Storing has just kept the enabled flag as it was, so this flips it exactly once, even for
    // the profile being edited.
    if (auto it = app.control_profiles.find(name); it != app.control_profiles.end())
        it->second.enabled = !it->second.enabled;
    (void)save_profiles(app);
    choose_profile_again(app);
}

void delete_control_profile(DesktopApp& app, const std::string& name) {
    // Edits to another profile are kept. Those of the deleted profile go with it, as storing them
    // would serve nothing.
    if (app.edited_profile != name) (void)store_control_profile(app);
    app.control_profiles.erase(name);
    // The deleted profile was in the working controls, so the global one takes its place. If its
    // name stayed in edited_profile, the next store would bring the profile back.
    if (app.edited_profile == name) {
        config::apply_profile_to_config(app.default_profile, app.config);
        app.edited_profile.clear();
    }
    (void)save_profiles(app);
    choose_profile_again(app);
}

void switch_control_profile(DesktopApp& app, const std::string& name) {
    // A click on the profile already being edited neither writes nor reloads anything.
    if (name == app.edited_profile) return;
    (void)store_control_profile(app);
    // A name without a profile gets a copy of the global one. Coming from the global profile, that
    // copy includes the edits stored just above.
    select_control_profile(app, name);
}

}  // namespace vlm_desktop::app
