/*
 * Turns JSON text, pulled token by token from a Reader, into the joystick configuration types.
 * read_joy_pads is the outermost step and hands each pad to deserialize_joy_pad_config, which
 * routes members by name to the smaller readers for slots, combos, mouse actions and pad inputs.
 * Each reader consumes its own value in document order and returns either the finished value or an
 * error. The first error travels straight up, so a caller does not receive a partly filled object.
 * Names become enumerators by their position in a name table, so table order and enumerator order
 * have to stay in step.
 */
#include "vizodu/joystick/types_json.h"

#include <optional>
#include <vector>

namespace vlm_joystick::types {

namespace json = vlm::json;
using json::Status;

namespace {

std::unexpected<json::Error> fail_at(const Reader& r, std::string message) {
    return std::unexpected(r.error(std::move(message)));
}

// The position reported by read_unit_variant is cast straight to E. enum_names<E>() therefore has
// to list the names in enumerator order, counting from zero without gaps; inserting an enumerator
// without its name at the same place would shift the ones after it.
template <class E>
JsonResult<E> read_enum(Reader& r) {
    auto i = r.read_unit_variant(enum_names<E>());
    if (!i) return std::unexpected(i.error());
    return static_cast<E>(*i);
}

// Linear search that returns the position of the first equal name, or nullopt when there is none.
// Callers cast or compare that position, so the order of the table passed in carries meaning.
std::optional<std::size_t> index_of(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

JsonResult<std::array<std::string, 4>> read_key_texts(Reader& r) {
    constexpr std::string_view kExpected = "an array of length 4";
    if (auto st = r.begin_array(kExpected); !st) return std::unexpected(st.error());
    std::array<std::string, 4> keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        // A short array fails with the number of elements actually found: two strings followed by
        // the closing bracket stop here with i = 2.
        if (!*more) return fail_at(r, json::invalid_length_message(i, kExpected));
        auto s = r.read_string("a string");
        if (!s) return std::unexpected(s.error());
        keys[i] = std::move(*s);
    }
    // The loop stops after the fourth string without asking for another element, so the end of the
    // array still has to be consumed here.
    if (auto st = r.end_array(); !st) return std::unexpected(st.error());
    return keys;
}

// Accepts the payload in two shapes: an array holding dir and then speed, or an object whose
// members may come in any order. Both need both values, and another JSON type is refused with the
// struct variant name in the message.
JsonResult<MouseAction> read_move_payload(Reader& r) {
    constexpr std::string_view kStruct = "struct variant MouseAction::Move";
    constexpr std::string_view kArrayLength = "struct variant MouseAction::Move with 2 elements";
    auto kind = r.peek();
    if (kind == json::Peek::array) {
        if (auto st = r.begin_array(kStruct); !st) return std::unexpected(st.error());
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        // The lengths passed here and below are the counts of elements read so far, 0 before dir
        // and 1 before speed.
        if (!*more) return fail_at(r, json::invalid_length_message(0, kArrayLength));
        auto dir = read_raw_dir(r);
        if (!dir) return std::unexpected(dir.error());
        more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return fail_at(r, json::invalid_length_message(1, kArrayLength));
        auto speed = r.read_u32();
        if (!speed) return std::unexpected(speed.error());
        if (auto st = r.end_array(); !st) return std::unexpected(st.error());
        return MouseAction::move(*dir, *speed);
    }
    if (kind != json::Peek::object) return std::unexpected(r.invalid_type(kStruct));

    if (auto st = r.begin_object(kStruct); !st) return std::unexpected(st.error());
    // The optionals record whether a member was seen. A plain value could not tell a missing speed
    // from a speed of 0, nor a repeated dir from a first one.
    std::optional<RawDir> dir;
    std::optional<std::uint32_t> speed;
    while (true) {
        auto key = r.next_member();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        const std::string& name = **key;
        if (name == "dir") {
            // A repeat is refused before its value is read, so the first value is not silently
            // replaced.
            if (dir) return std::unexpected(r.key_error(json::duplicate_field_message(name)));
            auto v = read_raw_dir(r);
            if (!v) return std::unexpected(v.error());
            dir = *v;
        } else if (name == "speed") {
            if (speed) return std::unexpected(r.key_error(json::duplicate_field_message(name)));
            auto v = r.read_u32();
            if (!v) return std::unexpected(v.error());
            speed = *v;
        } else if (auto skipped = r.skip_value(); !skipped) {
            // Members with other names are tolerated, but their values must still be consumed, or
            // the next next_member call would start in the middle of one.
            return std::unexpected(skipped.error());
        }
    }
    // These checks wait until the object has ended because member order is free. When both members
    // are missing, dir is the one reported.
    if (!dir) return fail_at(r, json::missing_field_message("dir"));
    if (!speed) return fail_at(r, json::missing_field_message("speed"));
    return MouseAction::move(*dir, *speed);
}

// The field table maps member names to lambdas that write into combo by reference, so combo has to
// stay in place until read_record is done with the table.
JsonResult<Joy1Combo> read_combo(Reader& r) {
    Joy1Combo combo;
    const json::Field fields[] = {
        {"input1", [&](Reader& r) { return read_into(r, combo.input1, read_pad_input_source); }},
        {"input2", [&](Reader& r) { return read_into(r, combo.input2, read_pad_input_source); }},
        {"key", [&](Reader& r) { return read_into(r, combo.key, [](Reader& r) { return r.read_string("a string"); }); }},
    };
    if (auto st = json::read_record(r, "Joy1Combo", fields); !st) return std::unexpected(st.error());
    return combo;
}

// Map values go through the same reader as the fixed button slots, so a change to the assignment
// format affects both.
JsonResult<std::map<std::string, Joy1ButtonAssignment>> read_di_map(Reader& r) {
    return read_text_keyed_map<std::map<std::string, Joy1ButtonAssignment>>(r, read_button_assignment);
}

}  // namespace

JsonResult<GamepadButton> read_gamepad_button(Reader& r) { return read_enum<GamepadButton>(r); }
JsonResult<PadAxis> read_pad_axis(Reader& r) { return read_enum<PadAxis>(r); }
JsonResult<RawDir> read_raw_dir(Reader& r) { return read_enum<RawDir>(r); }
JsonResult<MouseButton> read_mouse_button(Reader& r) { return read_enum<MouseButton>(r); }
JsonResult<PadLayout> read_pad_layout(Reader& r) { return read_enum<PadLayout>(r); }
JsonResult<MouseMoveMode> read_mouse_move_mode(Reader& r) { return read_enum<MouseMoveMode>(r); }

// The variant name selects the kind, and the kind decides how the payload is read. Whatever its
// type, the payload ends up in one byte, so RawButton with 5 gives payload 5, while a direction
// stores its enumerator number.
JsonResult<PadInputSource> read_pad_input_source(Reader& r) {
    auto v = r.begin_variant();
    if (!v) return std::unexpected(v.error());
    auto kind = index_of(input_kind_names(), v->name);
    // The name is checked before the form, so an unknown name is reported as unknown even when it
    // has no payload. A known name without a payload is then refused, because each kind needs one.
    if (!kind) return fail_at(r, json::unknown_variant_message(v->name, input_kind_names()));
    if (!v->object_form) return fail_at(r, json::invalid_type_message("unit variant", "newtype variant"));

    PadInputSource source;
    // This cast relies on input_kind_names() following the order of PadInputKind.
    source.kind = static_cast<PadInputKind>(*kind);
    switch (source.kind) {
    case PadInputKind::Button: {
        auto b = read_gamepad_button(r);
        if (!b) return std::unexpected(b.error());
        source.payload = static_cast<std::uint8_t>(*b);
        break;
    }
    case PadInputKind::AxisPos:
    case PadInputKind::AxisNeg: {
        auto a = read_pad_axis(r);
        if (!a) return std::unexpected(a.error());
        source.payload = static_cast<std::uint8_t>(*a);
        break;
    }
    case PadInputKind::RawButton: {
        auto n = r.read_u8();
        if (!n) return std::unexpected(n.error());
        source.payload = *n;
        break;
    }
    // The remaining kinds all carry a direction. A new kind with another payload needs its own
    // case, or it would be parsed as a direction here.
    default: {
        auto d = read_raw_dir(r);
        if (!d) return std::unexpected(d.error());
        source.payload = static_cast<std::uint8_t>(*d);
        break;
    }
    }
    if (auto st = r.end_variant(*v); !st) return std::unexpected(st.error());
    return source;
}

JsonResult<MouseAction> read_mouse_action(Reader& r) {
    // The positions are tested as plain numbers below: 0 is None, 1 is Button and the rest is
    // Move. Reordering this list changes what those tests mean.
    static constexpr std::string_view kKinds[] = {"None", "Button", "Move"};
    auto v = r.begin_variant();
    if (!v) return std::unexpected(v.error());
    auto kind = index_of(kKinds, v->name);
    if (!kind) return fail_at(r, json::unknown_variant_message(v->name, kKinds));
    // Only None may stand as a bare name; the other two fail with a message naming the payload
    // form they need.
    if (!v->object_form) {
        if (*kind == 0) return MouseAction::none();
        return fail_at(r, json::invalid_type_message("unit variant", *kind == 1 ? "newtype variant" : "struct variant"));
    }
    MouseAction action;
    if (*kind == 0) {
        // None may also be written with a null payload. The action then keeps its
        // default-constructed value, so this path depends on that default meaning no action.
        if (auto st = r.read_null("unit"); !st) return std::unexpected(st.error());
    } else if (*kind == 1) {
        auto b = read_mouse_button(r);
        if (!b) return std::unexpected(b.error());
        action = MouseAction::button(*b);
    } else {
        auto m = read_move_payload(r);
        if (!m) return std::unexpected(m.error());
        action = *m;
    }
    if (auto st = r.end_variant(*v); !st) return std::unexpected(st.error());
    return action;
}

// The lambdas fill a in place, and it is returned only when read_record accepts the whole record.
JsonResult<Joy1ButtonAssignment> read_button_assignment(Reader& r) {
    Joy1ButtonAssignment a;
    const json::Field fields[] = {
        {"disabled", [&](Reader& r) { return r.read_bool_into(a.disabled); }},
        {"keys", [&](Reader& r) { return read_into(r, a.keys, read_key_texts); }},
        {"mouse", [&](Reader& r) { return read_into(r, a.mouse, read_mouse_action); }},
    };
    if (auto st = json::read_record(r, "Joy1ButtonAssignment", fields); !st) return std::unexpected(st.error());
    return a;
}

// Accepts any number of combos, keeps their order and gives an empty vector for an empty array.
// The loop runs until next_element reports the end, so there is no end_array call as in the
// fixed-length readers.
JsonResult<std::vector<Joy1Combo>> read_combos(Reader& r) {
    if (auto st = r.begin_array("a sequence"); !st) return std::unexpected(st.error());
    std::vector<Joy1Combo> combos;
    while (true) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto c = read_combo(r);
        if (!c) return std::unexpected(c.error());
        combos.push_back(std::move(*c));
    }
    return combos;
}

// The table is built at run time because the button slots come from assignment_slots(), which
// pairs a JSON key with a member pointer. Adding a slot there is enough for it to be read here.
JsonResult<JoyPadConfig> deserialize_joy_pad_config(Reader& r) {
    JoyPadConfig pad;
    std::vector<json::Field> fields;
    // Only a capacity hint: eight members are listed by hand, which leaves room for 25 slots. More
    // slots would merely cause a reallocation.
    fields.reserve(33);
    fields.push_back({"enabled", [&](Reader& r) { return r.read_bool_into(pad.enabled); }});
    fields.push_back({"user_disabled", [&](Reader& r) { return r.read_bool_into(pad.user_disabled); }});
    fields.push_back({"deadzone", [&](Reader& r) { return read_into(r, pad.deadzone, [](Reader& r) { return r.read_f32(); }); }});
    for (const auto& slot : assignment_slots()) {
        // The reference is bound to the member inside pad, not to the loop variable, so the lambda
        // stays valid after this iteration. pad must not be moved while the table is in use.
        Joy1ButtonAssignment& target = pad.*slot.field;
        fields.push_back({slot.key, [&target](Reader& r) { return read_into(r, target, read_button_assignment); }});
    }
    fields.push_back({"combos", [&](Reader& r) { return read_into(r, pad.combos, read_combos); }});
    fields.push_back({"di_map", [&](Reader& r) { return read_into(r, pad.di_map, read_di_map); }});
    fields.push_back({"layout", [&](Reader& r) { return read_into(r, pad.layout, read_pad_layout); }});
    fields.push_back({"player_index", [&](Reader& r) { return r.read_u32_into(pad.player_index); }});
    fields.push_back({"mouse_move_mode", [&](Reader& r) { return read_into(r, pad.mouse_move_mode, read_mouse_move_mode); }});
    if (auto st = json::read_record(r, "JoyPadConfig", fields); !st) return std::unexpected(st.error());
    return pad;
}

// Reads exactly four pads, with the array position deciding the index in JoyPads. A list of two
// fails with length 2 instead of leaving the other pads at their defaults.
JsonResult<JoyPads> read_joy_pads(Reader& r) {
    constexpr std::string_view kExpected = "an array of length 4";
    if (auto st = r.begin_array(kExpected); !st) return std::unexpected(st.error());
    JoyPads pads{};
    for (std::size_t i = 0; i < pads.size(); ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return fail_at(r, json::invalid_length_message(i, kExpected));
        auto pad = deserialize_joy_pad_config(r);
        if (!pad) return std::unexpected(pad.error());
        pads[i] = std::move(*pad);
    }
    if (auto st = r.end_array(); !st) return std::unexpected(st.error());
    return pads;
}

}  // namespace vlm_joystick::types
