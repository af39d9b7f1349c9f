/*
 * Reads and writes the gamepad part of the configuration as JSON: input sources, mouse actions,
 * button assignments, combos and whole pads. Readers fill a local value and assign it to the
 * output only after everything parsed, so a failed read leaves the caller's value as it was;
 * add_pad_fields is the exception, since its fields write straight into the pad it is given. Each
 * writer produces the form its reader accepts. Pad members take their keys from one shared list,
 * walked in the same order on both sides.
 */
#include <fmt/format.h>

#include "desktop/src/config/pad.h"
#include "desktop/src/config/src/json_map.h"

namespace vlm_desktop::config {

namespace json = vlm::json;

namespace {

std::unexpected<json::Error> pad_fail(json::Error e) { return std::unexpected(std::move(e)); }

// PadInputSource keeps a single byte whose meaning depends on its kind. This reads the enum of
// type E and stores its number there; on an error the byte is unchanged.
template <class E>
json::Status read_enum_code(json::Reader& r, std::uint8_t& code) {
    E e{};
    if (auto st = read_enum(r, e); !st) return st;
    code = static_cast<std::uint8_t>(e);
    return {};
}

// Pad member keys, plain and with the pad-1 prefix.
constexpr std::size_t pad_member_count = 33;
// The list is three leading keys, one for each slot name, then five trailing keys, so 33 leaves
// room for 25 slots. Adding a slot or member means raising the count, or the filling below runs
// past the array. Both lists are built on the first call and live until the program ends, so
// references to them stay valid.
const std::array<std::string, pad_member_count>& pad_keys(bool joy1) {
    static const auto make = [](std::string_view prefix) {
        std::array<std::string, pad_member_count> keys;
        std::size_t i = 0;
        for (const char* k : {"enabled", "user_disabled", "deadzone"}) keys[i++] = fmt::format("{}{}", prefix, k);
        for (const auto s : slot_names) keys[i++] = fmt::format("{}{}", prefix, s);
        for (const char* k : {"combos", "di_map", "layout", "player_index", "mouse_move_mode"})
            keys[i++] = fmt::format("{}{}", prefix, k);
        return keys;
    };
    static const auto plain = make("");
    static const auto prefixed = make("joy1_");
    return joy1 ? prefixed : plain;
}

}  // namespace

// Compares only the fields that belong to the kind. Two None actions are equal even if their
// button or speed differ.
bool MouseAction::operator==(const MouseAction& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::None: return true;
        case Kind::Button: return button == o.button;
        case Kind::Move: return dir == o.dir && speed == o.speed;
    }
    return false;
}

// The disabled flag does not count: a disabled assignment without keys and mouse action is still
// empty.
bool Joy1ButtonAssignment::is_empty() const {
    for (const auto& k : keys)
        if (!k.empty()) return false;
    return mouse.kind == MouseAction::Kind::None;
}

// The key goes into the first of the four places; the rest keep their defaults.
Joy1ButtonAssignment Joy1ButtonAssignment::single_key(std::string key) {
    Joy1ButtonAssignment a;
    a.keys[0] = std::move(key);
    return a;
}

// ---------------------------------------------------------------------------
// Readers

json::Status read_pad_input_source(json::Reader& r, PadInputSource& out) {
    auto v = r.begin_variant();
    if (!v) return pad_fail(v.error());
    // The size of the name table means not found, as no valid index can equal it.
    std::size_t kind = std::size(pad_input_kind_names);
    for (std::size_t i = 0; i < std::size(pad_input_kind_names); ++i)
        if (pad_input_kind_names[i] == v->name) kind = i;
    if (kind == std::size(pad_input_kind_names))
        return pad_fail(r.error(json::unknown_variant_message(v->name, pad_input_kind_names)));
    // Every kind carries a payload: a bare name is never a source.
    if (!v->object_form) return pad_fail(r.error(json::invalid_type_message("unit variant", "newtype variant")));
    PadInputSource s;
    // The index is cast directly, so pad_input_kind_names must list the kinds in the order of the
    // enum.
    s.kind = static_cast<PadInputSource::Kind>(kind);
    json::Status st;
    // The kind decides how the payload is read. RawButton is a plain number that has to fit a
    // byte, while the others are enum names converted to their number.
    switch (s.kind) {
        case PadInputSource::Kind::Button: st = read_enum_code<PadButton>(r, s.code); break;
        case PadInputSource::Kind::AxisPos:
        case PadInputSource::Kind::AxisNeg: st = read_enum_code<PadAxis>(r, s.code); break;
        case PadInputSource::Kind::RawButton: st = r.read_u8_into(s.code); break;
        default: st = read_enum_code<RawDir>(r, s.code); break;
    }
    if (!st) return st;
    // The variant has to be closed properly before the result is accepted.
    if (auto end = r.end_variant(*v); !end) return end;
    out = s;
    return {};
}

json::Status read_mouse_action(json::Reader& r, MouseAction& out) {
    // The order must follow MouseAction::Kind, because the index found below is cast to it.
    static constexpr std::string_view names[] = {"None", "Button", "Move"};
    auto v = r.begin_variant();
    if (!v) return pad_fail(v.error());
    std::size_t kind = 3;
    for (std::size_t i = 0; i < 3; ++i)
        if (names[i] == v->name) kind = i;
    if (kind == 3) return pad_fail(r.error(json::unknown_variant_message(v->name, names)));
    MouseAction m;
    m.kind = static_cast<MouseAction::Kind>(kind);
    // A bare string is enough for None alone, since Button and Move need a payload.
    if (!v->object_form) {
        if (m.kind == MouseAction::Kind::Button)
            return pad_fail(r.error(json::invalid_type_message("unit variant", "newtype variant")));
        if (m.kind == MouseAction::Kind::Move)
            return pad_fail(r.error(json::invalid_type_message("unit variant", "struct variant")));
        out = m;
        return {};
    }
    json::Status st;
    switch (m.kind) {
        // None is also accepted in object form, with null as its payload: {"None": null}.
        case MouseAction::Kind::None: st = r.read_null("unit"); break;
        case MouseAction::Kind::Button: st = read_enum(r, m.button); break;
        case MouseAction::Kind::Move: {
            // The lambdas refer to m, so these fields can only be used while it is in scope. Both
            // members are required: a Move without a speed is an error.
            const json::Field fields[] = {
                {"dir", [&](json::Reader& r) { return read_enum(r, m.dir); }, json::required},
                {"speed", [&](json::Reader& r) { return r.read_u32_into(m.speed); }, json::required},
            };
            st = json::read_record(r, "variant MouseAction::Move", fields);
            break;
        }
    }
    if (!st) return st;
    if (auto end = r.end_variant(*v); !end) return end;
    out = m;
    return {};
}

namespace {
// Demands exactly four strings, unlike the combo list, which takes any number. Unused places have
// to be present as empty strings.
json::Status read_key_slots(json::Reader& r, std::array<std::string, 4>& out) {
    static constexpr std::string_view expected = "an array of length 4";
    if (auto st = r.begin_array(expected); !st) return st;
    std::array<std::string, 4> keys;
    for (std::size_t i = 0; i < 4; ++i) {
        auto more = r.next_element();
        if (!more) return pad_fail(more.error());
        // Reports how many elements were there: an array of two strings fails at i = 2 with length
        // 2.
        if (!*more) return pad_fail(r.error(json::invalid_length_message(i, expected)));
        if (auto st = r.read_string_into(keys[i]); !st) return st;
    }
    if (auto st = r.end_array(); !st) return st;
    out = std::move(keys);
    return {};
}
}  // namespace

json::Status read_button_assignment(json::Reader& r, Joy1ButtonAssignment& out) {
    Joy1ButtonAssignment a;
    // None of these members is marked required, so an absent one keeps the default it has in a
    // fresh assignment.
    const json::Field fields[] = {
        {"disabled", [&](json::Reader& r) { return r.read_bool_into(a.disabled); }},
        {"keys", [&](json::Reader& r) { return read_key_slots(r, a.keys); }},
        {"mouse", [&](json::Reader& r) { return read_mouse_action(r, a.mouse); }},
    };
    if (auto st = json::read_record(r, "Joy1ButtonAssignment", fields); !st) return st;
    out = std::move(a);
    return {};
}

json::Status read_combo_list(json::Reader& r, std::vector<Joy1Combo>& out) {
    if (auto st = r.begin_array("a sequence"); !st) return st;
    std::vector<Joy1Combo> list;
    while (true) {
        auto more = r.next_element();
        if (!more) return pad_fail(more.error());
        if (!*more) break;
        // A fresh combo for each element, so nothing carries over from the one before.
        Joy1Combo c;
        const json::Field fields[] = {
            {"input1", [&](json::Reader& r) { return read_pad_input_source(r, c.input1); }, json::required},
            {"input2", [&](json::Reader& r) { return read_pad_input_source(r, c.input2); }, json::required},
            {"key", [&](json::Reader& r) { return r.read_string_into(c.key); }, json::required},
        };
        if (auto st = json::read_record(r, "Joy1Combo", fields); !st) return st;
        list.push_back(std::move(c));
    }
    // One bad combo rejects the whole list, and out keeps its earlier content.
    out = std::move(list);
    return {};
}

json::Status read_di_map(json::Reader& r, DiMap& out) {
    // Each member name becomes the map key, and its value is read like a slot assignment.
    return detail::read_name_map(r, out, read_button_assignment);
}

void add_pad_fields(std::vector<json::Field>& fields, JoyPadConfig& p, std::string_view prefix,
                    bool with_mouse_move_mode, std::size_t required_upto) {
    // Only whether the prefix is empty matters here: any other prefix selects the keys that begin
    // with "joy1_".
    const auto& keys = pad_keys(!prefix.empty());
    // The caller may already have put its own fields in the list; this marks where the pad's
    // begin.
    const std::size_t first = fields.size();
    std::size_t i = 0;
    // From here on the pushes must follow the order of pad_keys exactly, because i only counts
    // along; a swapped pair would read a member under the wrong key. The lambdas hold a reference
    // to p, so the pad must outlive the field list.
    fields.push_back({keys[i++], [&p](json::Reader& r) { return r.read_bool_into(p.enabled); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return r.read_bool_into(p.user_disabled); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return r.read_f32_into(p.deadzone); }});
    // The slot number is captured by value, as the loop variable no longer exists when the reader
    // runs.
    for (std::size_t s = 0; s < slot_count; ++s)
        fields.push_back({keys[i++], [&p, s](json::Reader& r) { return read_button_assignment(r, p.slots[s]); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return read_combo_list(r, p.combos); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return read_di_map(r, p.di_map); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return read_enum(r, p.layout); }});
    fields.push_back({keys[i++], [&p](json::Reader& r) { return r.read_u32_into(p.player_index); }});
    // This key is the last in the list, so leaving it out does not shift the others.
    if (with_mouse_move_mode)
        fields.push_back({keys[i++], [&p](json::Reader& r) { return read_enum(r, p.mouse_move_mode); }});
    // Marks the first required_upto fields of this pad and leaves the caller's own alone. With
    // first = 5 and required_upto = 3, fields 5, 6 and 7 become required: enabled, user_disabled
    // and deadzone. A value of 0 marks none, and one beyond the end stops at the last field.
    for (std::size_t k = first; k < fields.size() && k - first < required_upto; ++k) fields[k].is_required = true;
}

json::Status read_joy_pad(json::Reader& r, JoyPadConfig& out) {
    // Declared before the fields because their readers write into it.
    JoyPadConfig p;
    std::vector<json::Field> fields;
    add_pad_fields(fields, p, "", true);
    if (auto st = json::read_record(r, "JoyPadConfig", fields); !st) return st;
    out = std::move(p);
    return {};
}

json::Status read_joy_pads(json::Reader& r, JoyPads& out) {
    static constexpr std::string_view expected = "an array of length 4";
    if (auto st = r.begin_array(expected); !st) return st;
    JoyPads pads;
    // All pads must be present, and a shorter array is an error that names the length found. One
    // pad that fails rejects the whole set.
    for (std::size_t i = 0; i < pads.size(); ++i) {
        auto more = r.next_element();
        if (!more) return pad_fail(more.error());
        if (!*more) return pad_fail(r.error(json::invalid_length_message(i, expected)));
        if (auto st = read_joy_pad(r, pads[i]); !st) return st;
    }
    if (auto st = r.end_array(); !st) return st;
    out = std::move(pads);
    return {};
}

// ---------------------------------------------------------------------------
// Writers

void write_pad_input_source(json::Writer& w, const PadInputSource& s) {
    w.begin_object();
    // The kind is the only key of the object and the code its value, for instance {"RawButton":
    // 7}. The reader refuses a bare name here.
    w.key(pad_input_kind_names[static_cast<std::size_t>(s.kind)]);
    // Must mirror the switch in read_pad_input_source: casting the code to the wrong enum would
    // write a name the reader takes for something else or rejects.
    switch (s.kind) {
        case PadInputSource::Kind::Button: w.value(enum_name(static_cast<PadButton>(s.code))); break;
        case PadInputSource::Kind::AxisPos:
        case PadInputSource::Kind::AxisNeg: w.value(enum_name(static_cast<PadAxis>(s.code))); break;
        case PadInputSource::Kind::RawButton: w.value(s.code); break;
        default: w.value(enum_name(static_cast<RawDir>(s.code))); break;
    }
    w.end_object();
}

void write_mouse_action(json::Writer& w, const MouseAction& m) {
    switch (m.kind) {
        // Written as a bare string, without an object around it.
        case MouseAction::Kind::None: w.value("None"); return;
        case MouseAction::Kind::Button:
            w.begin_object();
            w.member("Button", enum_name(m.button));
            w.end_object();
            return;
        case MouseAction::Kind::Move:
            w.begin_object();
            // Gives two nested objects: the outer one names the kind and the inner one holds dir
            // and speed, which the reader both requires.
            w.key("Move");
            w.begin_object();
            w.member("dir", enum_name(m.dir));
            w.member("speed", m.speed);
            w.end_object();
            w.end_object();
            return;
    }
}

// Writes all members, defaults included, and all four key places even when they are empty, since
// the reader insists on the full length.
void write_button_assignment(json::Writer& w, const Joy1ButtonAssignment& a) {
    w.begin_object();
    w.member("disabled", a.disabled);
    w.key("keys");
    w.begin_array();
    for (const auto& k : a.keys) w.value(k);
    w.end_array();
    w.key("mouse");
    write_mouse_action(w, a.mouse);
    w.end_object();
}

void write_combo_list(json::Writer& w, const std::vector<Joy1Combo>& combos) {
    w.begin_array();
    for (const auto& c : combos) {
        w.begin_object();
        w.key("input1");
        write_pad_input_source(w, c.input1);
        w.key("input2");
        write_pad_input_source(w, c.input2);
        w.member("key", c.key);
        w.end_object();
    }
    w.end_array();
}

// An empty map is written as an empty object.
void write_di_map(json::Writer& w, const DiMap& map) {
    w.begin_object();
    for (const auto& [name, a] : map) {
        w.key(name);
        write_button_assignment(w, a);
    }
    w.end_object();
}

// Writes members only, so the caller must have an object open and close it afterwards; that lets
// the members sit among others of the same object.
void write_pad_members(json::Writer& w, const JoyPadConfig& p, std::string_view prefix, bool with_mouse_move_mode) {
    const auto& keys = pad_keys(!prefix.empty());
    // One counter runs through the shared key list, so the order of the writes below has to stay
    // the one in pad_keys and add_pad_fields.
    std::size_t i = 0;
    w.member(keys[i++], p.enabled);
    w.member(keys[i++], p.user_disabled);
    w.member(keys[i++], p.deadzone);
    // Takes one key per slot; a different number of slots and slot names would shift the keys
    // after them.
    for (const auto& a : p.slots) {
        w.key(keys[i++]);
        write_button_assignment(w, a);
    }
    w.key(keys[i++]);
    write_combo_list(w, p.combos);
    w.key(keys[i++]);
    write_di_map(w, p.di_map);
    w.member(keys[i++], enum_name(p.layout));
    w.member(keys[i++], p.player_index);
    // Pass the same flag here and to add_pad_fields, so that what is written is also what gets
    // read.
    if (with_mouse_move_mode) w.member(keys[i++], enum_name(p.mouse_move_mode));
}

void write_joy_pads(json::Writer& w, const JoyPads& pads) {
    // Writes its own key, unlike the other list writers, so it has to be called inside an open
    // object. read_joy_pads starts at the array, after that key.
    w.key("joy_pads");
    w.begin_array();
    for (const auto& p : pads) {
        w.begin_object();
        write_pad_members(w, p, "", true);
        w.end_object();
    }
    w.end_array();
}

}  // namespace vlm_desktop::config
