/*
 * Loads, completes and saves the keyboard and pad bindings in controls.json. Loading parses the
 * text into a ControlsConfig, or falls back to the caller's migrated settings when there is no
 * usable file, and both paths end in finish_loaded, which fills empty keys, seeds pad slots from
 * them and cleans up the raw bindings. The readers and writers of keys, pads and profiles come in
 * pairs and must agree on member names and on the profile flag, or a saved file will not load
 * back.
 */
#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "desktop/src/config/capture.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/config/src/config_file.h"
#include "desktop/src/config/src/json_map.h"

namespace vlm_desktop::config {

namespace json = vlm::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view log_target_in_controls = "vlm_desktop::app";

std::unexpected<json::Error> fail_controls(json::Error e) { return std::unexpected(std::move(e)); }

// Adds one field for each of the 12 keys. In a profile, index 5 goes by "key_fav" instead of its
// usual name. The flag is also passed as the field's third value, where read_profile_entry puts
// json::required.
void add_key_fields(std::vector<json::Field>& fields, ControlKeys& keys, bool profile) {
    static constexpr std::string_view fav = "key_fav";
    for (std::size_t i = 0; i < 12; ++i) {
        const std::string_view name = (profile && i == 5) ? fav : control_key_names[i];
        std::string& target = keys.*control_key_members[i];
        // The lambda refers to the string inside keys, so keys must stay alive and in place until
        // the fields have been read.
        fields.push_back({name, [&target](json::Reader& r) { return r.read_string_into(target); }, profile});
    }
}

// Must use the same names as add_key_fields, including the "key_fav" exception at index 5.
void write_keys(json::Writer& w, const ControlKeys& keys, bool profile) {
    for (std::size_t i = 0; i < 12; ++i) {
        w.member((profile && i == 5) ? std::string_view("key_fav") : control_key_names[i], keys.*control_key_members[i]);
    }
}

json::Status read_profile_entry(json::Reader& r, ControlProfileEntry& out) {
    // Reads into a local, so out is untouched when the record fails.
    ControlProfileEntry e;
    const json::Field fields[] = {
        {"enabled", [&](json::Reader& r) { return r.read_bool_into(e.enabled); }, json::required},
        {"profile", [&](json::Reader& r) { return read_control_profile(r, e.profile); }, json::required},
    };
    if (auto st = json::read_record(r, "ControlProfileEntry", fields); !st) return st;
    out = std::move(e);
    return {};
}

// Raw bindings every unconfigured pad 2, 3 and 4 receives.
struct RawDefault {
    std::string_view binding;
    // Indexed by pad index minus one: for "btn0", joy_pads[1] gets "S" and joy_pads[3] gets
    // "Numpad0".
    std::string_view key[3];  // pads 2, 3, 4
};
constexpr RawDefault raw_defaults[] = {
    {"up", {"Q", "W", "Numpad8"}},          {"down", {"A", "E", "Numpad2"}},
    {"left", {"U", "R", "Numpad4"}},        {"right", {"I", "T", "Numpad6"}},
    {"btn0", {"S", "Insert", "Numpad0"}},   {"btn1", {"D", "Home", "NumpadDecimal"}},
    {"btn2", {"F", "PageUp", "Enter"}},     {"btn3", {"G", "Delete", "NumpadAdd"}},
    {"btn4", {"H", "End", "NumpadSubtract"}}, {"btn5", {"J", "PageDown", "NumpadMultiply"}},
    {"btn8", {"Num3", "Num7", "Num9"}},     {"btn9", {"Num2", "Num6", "Num8"}},
    {"btn10", {"K", "O", "NumpadDivide"}},  {"btn11", {"L", "P", "Y"}},
    {"btn12", {"Escape", "Escape", "Escape"}},
};

// Slots seeded from the key names, with the key that seeds each.
struct SeedRow {
    Slot slot;
    std::string ControlKeys::*key;
};
// A key may seed several slots: up fills both dpad_up and axis_ly_neg, as the negative vertical
// direction is up, and start fills both south and start.
constexpr SeedRow seed_rows[] = {
    {Slot::dpad_up, &ControlKeys::up},          {Slot::dpad_down, &ControlKeys::down},
    {Slot::dpad_left, &ControlKeys::left},      {Slot::dpad_right, &ControlKeys::right},
    {Slot::axis_lx_pos, &ControlKeys::right},   {Slot::axis_lx_neg, &ControlKeys::left},
    {Slot::axis_ly_pos, &ControlKeys::down},    {Slot::axis_ly_neg, &ControlKeys::up},
    {Slot::south, &ControlKeys::start},         {Slot::east, &ControlKeys::exit},
    {Slot::select, &ControlKeys::select},       {Slot::start, &ControlKeys::start},
    {Slot::lb, &ControlKeys::pinball_left},     {Slot::rb, &ControlKeys::pinball_right},
};

}  // namespace

ControlKeys ControlKeys::defaults() {
    // The values are positional and all strings, so reordering the members of ControlKeys would
    // reassign keys without a compile error.
    return {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Enter", "Num1",
            "Escape",  "Num5",      "LShift",    "RShift",     "LControl", "RControl"};
}

// ---------------------------------------------------------------------------
// Reading

json::Status read_control_profile(json::Reader& r, ControlProfile& out) {
    // The fields write into p, which reaches out only once the whole record has been read.
    ControlProfile p;
    std::vector<json::Field> fields;
    add_key_fields(fields, p.keys, true);
    add_pad_fields(fields, p.joy1, "joy1_", false, 29);
    fields.push_back({"joy_pads", [&p](json::Reader& r) { return read_joy_pads(r, p.joy_pads); }});
    if (auto st = json::read_record(r, "ControlProfile", fields); !st) return st;
    out = std::move(p);
    return {};
}

json::Status read_profile_map(json::Reader& r, ProfileMap& out) {
    return detail::read_name_map(r, out, read_profile_entry);
}

json::Result<ProfileMap> parse_profile_map(std::string_view text) {
    json::Reader r(text);
    ProfileMap map;
    if (auto st = read_profile_map(r, map); !st) return fail_controls(st.error());
    // A map that reads well is still rejected if finish reports an error.
    if (auto st = r.finish(); !st) return fail_controls(st.error());
    return map;
}

json::Result<ControlsConfig> parse_controls(std::string_view text) {
    json::Reader r(text);
    ControlsConfig c;
    std::vector<json::Field> fields;
    add_key_fields(fields, c.keys, false);
    add_pad_fields(fields, c.joy1, "joy1_", true);
    fields.push_back({"joy_pads", [&c](json::Reader& r) { return read_joy_pads(r, c.joy_pads); }});
    // Profiles go through the same reader as parse_profile_map, so entries have one form here and
    // in control_profiles.json.
    fields.push_back({"profiles", [&c](json::Reader& r) { return read_profile_map(r, c.profiles); }});
    if (auto st = json::read_record(r, "ControlsConfig", fields); !st) return fail_controls(st.error());
    if (auto st = r.finish(); !st) return fail_controls(st.error());
    return c;
}

// ---------------------------------------------------------------------------
// Writing

void write_control_profile_members(json::Writer& w, const ControlProfile& p) {
    write_keys(w, p.keys, true);
    write_pad_members(w, p.joy1, "joy1_", false);
    write_joy_pads(w, p.joy_pads);
}

std::string serialize_controls(const ControlsConfig& c) {
    json::Writer w;
    w.begin_object();
    write_keys(w, c.keys, false);
    write_pad_members(w, c.joy1, "joy1_", true);
    write_joy_pads(w, c.joy_pads);
    w.key("profiles");
    w.begin_object();
    for (const auto& [name, entry] : c.profiles) {
        w.key(name);
        w.begin_object();
        w.member("enabled", entry.enabled);
        w.key("profile");
        w.begin_object();
        write_control_profile_members(w, entry.profile);
        w.end_object();
        w.end_object();
    }
    w.end_object();
    w.end_object();
    return w.take();
}

// ---------------------------------------------------------------------------
// Seeding and clean-up

void seed_assignment(Joy1ButtonAssignment& a, std::string_view key) {
    // Without a key name the slot stays as it is, rather than being bound to an empty key.
    if (key.empty()) return;
    // A slot the user switched off stays off; only an empty one is filled.
    if (a.disabled || !a.is_empty()) return;
    a = Joy1ButtonAssignment::single_key(std::string(key));
}

// Replaces only empty names. It has to run before seeding, which skips empty keys and would leave
// their slots unfilled.
void fill_default_keys(ControlsConfig& c) {
    const ControlKeys defaults = ControlKeys::defaults();
    for (const auto member : control_key_members) {
        if ((c.keys.*member).empty()) c.keys.*member = defaults.*member;
    }
}

void seed_joy1_from_keys(ControlKeys& keys, JoyPadConfig& joy1, JoyPads& pads) {
    for (const auto& row : seed_rows) seed_assignment(joy1.slot(row.slot), keys.*row.key);
    seed_assignment(joy1.slot(Slot::mode), "Escape");
    const std::pair<std::string_view, const std::string*> dirs[] = {
        {"up", &keys.up}, {"down", &keys.down}, {"left", &keys.left}, {"right", &keys.right}};
    for (const auto& [name, key] : dirs) {
        if (key->empty()) continue;
        // try_emplace keeps an entry that is already there, so a user's own binding for "up" wins
        // over the key.
        joy1.di_map.try_emplace(std::string(name), Joy1ButtonAssignment::single_key(*key));
    }
    // joy1 is the source for the first pad: whatever pads[0] held is overwritten, so this copy
    // must come after all seeding of joy1.
    pads[0] = joy1;
}

void normalize_joy_pads(ControlsConfig& c) {
    for (auto& pad : c.joy_pads) {
        // Drops names that parse_binding_name rejects. Doing it before the test below means a pad
        // with nothing but bad names counts as unconfigured.
        std::erase_if(pad.di_map, [](const auto& entry) { return !parse_binding_name(entry.first); });
    }
    // Starts at 1 because pad 0 is a copy of joy1, already seeded.
    for (std::size_t i = 1; i < 4; ++i) {
        JoyPadConfig& pad = c.joy_pads[i];
        // Must be worked out before the raw defaults are added, since they fill di_map and would
        // make every pad look configured. For the same reason, a pad saved with those defaults
        // counts as configured on the next load, and its slots are not seeded again.
        bool configured = !pad.di_map.empty() || !pad.combos.empty();
        for (const auto& a : pad.slots) configured = configured || a.is_configured();
        if (!configured) {
            pad.player_index = static_cast<std::uint32_t>(i);
            for (const auto& row : seed_rows) seed_assignment(pad.slot(row.slot), c.keys.*row.key);
        }
        // Runs for configured pads too, but adds only the names they lack. A pad that maps "btn0"
        // itself keeps that entry and still gets "btn1" and the rest.
        for (const auto& d : raw_defaults) {
            pad.di_map.try_emplace(std::string(d.binding), Joy1ButtonAssignment::single_key(std::string(d.key[i - 1])));
        }
    }
}

// ---------------------------------------------------------------------------
// The file

namespace {

// The order matters: seeding needs the filled keys, and normalizing works on the pads after joy1
// has been copied into the first.
void finish_loaded(ControlsConfig& c) {
    fill_default_keys(c);
    seed_joy1_from_keys(c.keys, c.joy1, c.joy_pads);
    normalize_joy_pads(c);
}

// Builds a config from the caller's settings when controls.json gives none. Profiles in those
// settings are discarded; they come from control_profiles.json alone, and the map stays empty if
// that file cannot be read or parsed.
ControlsConfig migrate(const std::optional<fs::path>& folder, const ControlsConfig& migrated) {
    ControlsConfig c = migrated;
    c.profiles.clear();
    finish_loaded(c);
    if (folder) {
        if (auto text = vlm::read_file(*folder / "control_profiles.json")) {
            if (auto profiles = parse_profile_map(*text)) c.profiles = std::move(*profiles);
        }
    }
    return c;
}

}  // namespace

ControlsConfig load_controls(const std::optional<fs::path>& folder, const ControlsConfig& migrated) {
    // With no folder there is nothing to read, so the result is the completed settings without
    // profiles.
    if (!folder) return migrate(folder, migrated);
    const fs::path path = *folder / controls_file_name;
    auto text = vlm::read_file(path);
    if (!text) {
        vlm::log::info(log_target_in_controls, "[controls] controls.json no encontrado — migrando desde velmora.json");
        return migrate(folder, migrated);
    }
    auto parsed = parse_controls(*text);
    if (!parsed) {
        vlm::log::warn(log_target_in_controls, "[controls] controls.json corrupto — migrando desde velmora.json",
                       {{"error", parsed.error().to_string()}});
        // Keep the user's file before the next save replaces it.
        detail::keep_bad_copy(path, "[controls] no se pudo guardar controls.json.bad", vlm::log::Level::Warn);
        return migrate(folder, migrated);
    }
    ControlsConfig c = std::move(*parsed);
    // Combos without a key are removed before finish_loaded, which would otherwise copy them into
    // the first pad.
    std::erase_if(c.joy1.combos, [](const Joy1Combo& combo) { return combo.key.empty(); });
    finish_loaded(c);
    vlm::log::info(log_target_in_controls, fmt::format("[controls] cargado controls.json ({} perfiles)", c.profiles.size()));
    return c;
}

vlm::Status save_controls(const std::optional<fs::path>& folder, const ControlsConfig& c) {
    // Having no folder counts as success, with nothing written.
    if (!folder) return {};
    // Has to come before the write, which would replace the unreadable file.
    detail::move_unreadable_aside(*folder / controls_file_name, "[controls] no se pudo apartar controls.json ilegible");
    const std::string text = serialize_controls(c);
    vlm::AtomicWriteOptions options;
    options.temp_name = "controls.json.tmp";
    // Only the owner may read or write the file.
    options.mode = 0600;
    auto st = vlm::write_file_atomic(*folder / controls_file_name, text, options);
    if (!st) {
        // The failed step picks the log text, telling a failed rename from any earlier failure;
        // the caller gets the same status either way.
        vlm::log::error(log_target_in_controls, st.error().step == vlm::WriteStep::rename ? fmt::format("save_controls: rename: {}", st.error().to_string())
                                           : fmt::format("save_controls: write tmp: {}", st.error().to_string()));
    }
    return st;
}

}  // namespace vlm_desktop::config
