/*
 * Turns the text of controls.json into a ControlsConfig and decides what the cabinet gets when
 * that text cannot be used. Loading runs in a fixed order: read the bytes, check that they are
 * UTF-8, parse, refill empty root keys, log. A failure at any of the first three steps ends the
 * load with the built-in record. Parsing is a set of nested field tables, in which each JSON key
 * is paired with a handler that writes one member of a local record. The functions share no state
 * beyond the Reader handed down through the handlers.
 */
#include "vizodu/joystick/controls.h"

#include <string>
#include <vector>

#include "common/error.h"
#include "common/fs.h"
#include "common/log.h"
#include "common/utf8.h"
#include "vizodu/joystick/types_json.h"

namespace vlm_joystick::controls {

namespace json = vlm::json;
using json::Reader;
using json::Status;
using types::JoyPads;
using types::read_into;

namespace {

// Gives a string read the Status-returning, write-to-target shape that the handlers in the field
// tables need.
Status read_text(Reader& r, std::string& out) {
    return read_into(r, out, [](Reader& r) { return r.read_string("a string"); });
}

Status read_pads(Reader& r, JoyPads& out) { return read_into(r, out, types::read_joy_pads); }

// The handlers capture `p` by reference, so the table may only be used while this call is running.
// The quoted keys are the file's format: renaming one stops existing files from filling that
// member. A profile has key_fav where the root record has key_side_panel.
json::Result<ControlProfile> read_profile(Reader& r) {
    ControlProfile p;
    const json::Field fields[] = {
        {"key_up", [&](Reader& r) { return read_text(r, p.key_up); }},
        {"key_down", [&](Reader& r) { return read_text(r, p.key_down); }},
        {"key_left", [&](Reader& r) { return read_text(r, p.key_left); }},
        {"key_right", [&](Reader& r) { return read_text(r, p.key_right); }},
        {"key_start", [&](Reader& r) { return read_text(r, p.key_start); }},
        {"key_fav", [&](Reader& r) { return read_text(r, p.key_fav); }},
        {"key_exit", [&](Reader& r) { return read_text(r, p.key_exit); }},
        {"key_select", [&](Reader& r) { return read_text(r, p.key_select); }},
        {"key_pinball_left", [&](Reader& r) { return read_text(r, p.key_pinball_left); }},
        {"key_pinball_right", [&](Reader& r) { return read_text(r, p.key_pinball_right); }},
        {"key_pinball_prev_letter", [&](Reader& r) { return read_text(r, p.key_pinball_prev_letter); }},
        {"key_pinball_next_letter", [&](Reader& r) { return read_text(r, p.key_pinball_next_letter); }},
        {"joy_pads", [&](Reader& r) { return read_pads(r, p.joy_pads); }},
    };
    if (auto st = json::read_record(r, "ControlProfile", fields); !st) return std::unexpected(st.error());
    return p;
}

json::Result<ControlProfileEntry> read_entry(Reader& r) {
    ControlProfileEntry e;
    const json::Field fields[] = {
        {"enabled", [&](Reader& r) { return r.read_bool_into(e.enabled); }},
        {"profile", [&](Reader& r) { return read_into(r, e.profile, read_profile); }},
    };
    if (auto st = json::read_record(r, "ControlProfileEntry", fields); !st) return std::unexpected(st.error());
    return e;
}

// Profiles nest through callbacks: the map reader calls read_entry for a value, which calls
// read_profile, which calls read_pads. An error at the bottom comes back up as the failure of the
// whole parse.
Status read_profiles(Reader& r, std::unordered_map<std::string, ControlProfileEntry>& out) {
    // A profile name given twice keeps the later entry.
    return read_into(r, out, [](Reader& r) {
        return types::read_text_keyed_map<std::unordered_map<std::string, ControlProfileEntry>>(r, read_entry);
    });
}

}  // namespace

// All or nothing: `c` is returned only after both checks below pass, so one bad field discards the
// fields already read as well.
json::Result<ControlsConfig> parse_controls_config(std::string_view text) {
    Reader r(text);
    ControlsConfig c;
    const json::Field fields[] = {
        {"key_up", [&](Reader& r) { return read_text(r, c.key_up); }},
        {"key_down", [&](Reader& r) { return read_text(r, c.key_down); }},
        {"key_left", [&](Reader& r) { return read_text(r, c.key_left); }},
        {"key_right", [&](Reader& r) { return read_text(r, c.key_right); }},
        {"key_start", [&](Reader& r) { return read_text(r, c.key_start); }},
        {"key_side_panel", [&](Reader& r) { return read_text(r, c.key_side_panel); }},
        {"key_exit", [&](Reader& r) { return read_text(r, c.key_exit); }},
        {"key_select", [&](Reader& r) { return read_text(r, c.key_select); }},
        {"key_pinball_left", [&](Reader& r) { return read_text(r, c.key_pinball_left); }},
        {"key_pinball_right", [&](Reader& r) { return read_text(r, c.key_pinball_right); }},
        {"key_pinball_prev_letter", [&](Reader& r) { return read_text(r, c.key_pinball_prev_letter); }},
        {"key_pinball_next_letter", [&](Reader& r) { return read_text(r, c.key_pinball_next_letter); }},
        {"joy_pads", [&](Reader& r) { return read_pads(r, c.joy_pads); }},
        {"profiles", [&](Reader& r) { return read_profiles(r, c.profiles); }},
    };
    if (auto st = json::read_record(r, "ControlsConfig", fields); !st) return std::unexpected(st.error());
    // The record reader stops at the end of the object, so text such as "{} x" is rejected only
    // here.
    if (auto st = r.finish(); !st) return std::unexpected(st.error());
    return c;
}

void fill_empty_root_keys(ControlsConfig& config) {
    const ControlsConfig defaults;
    // A table of member pointers lets one loop treat the keys alike. With key_up and
    // key_side_panel both empty, key_up gets its default name and key_side_panel stays empty
    // because it is not listed. Keys inside profiles are not touched either.
    std::string ControlsConfig::*const refilled[] = {
        &ControlsConfig::key_up, &ControlsConfig::key_down, &ControlsConfig::key_left,
        &ControlsConfig::key_right, &ControlsConfig::key_start, &ControlsConfig::key_exit,
        &ControlsConfig::key_select,
    };
    for (auto field : refilled)
        if ((config.*field).empty()) config.*field = defaults.*field;
}

ControlsConfig load_controls_config(const std::filesystem::path& base_dir) {
    const std::filesystem::path path = base_dir / kFileName;
    const std::string shown = path.string();

    auto text = vlm::read_file(path);
    if (text) {
        // Replacing the text with an error sends badly encoded files down the same path as
        // unreadable ones, so they log at info level, not warn. A first bad byte at offset 12 is
        // reported as "byte offset 12".
        if (auto bad = vlm::utf8::first_invalid(*text))
            text = vlm::fail("stream did not contain valid UTF-8 (byte offset " + std::to_string(*bad) + ")");
    }
    if (!text) {
        vlm::log::info(kLogTarget, "controls.json no encontrado — usando defaults (no se crea ni se modifica)",
                       {{"path", shown}, {"error", text.error().to_string()}});
        return ControlsConfig::defaults();
    }

    auto config = parse_controls_config(*text);
    if (!config) {
        vlm::log::warn(kLogTarget, "controls.json no pudo parsearse — usando defaults (no se reescribe)",
                       {{"path", shown}, {"error", config.error().to_string()}});
        return ControlsConfig::defaults();
    }
    fill_empty_root_keys(*config);
    vlm::log::info(kLogTarget, "controls.json cargado (solo lectura)",
                   {{"path", shown}, {"perfiles", config->profiles.size()}});
    // The move hands over the strings and the profile map without copying them. It has to follow
    // the log call, which still reads the profile count from `config`.
    return std::move(*config);
}

}  // namespace vlm_joystick::controls
