// Action records, buttons and the script movies.
#include "vizodu/theme/testing/swf_actions.h"

#include <cstring>

namespace vlm_theme::testing::bytecode {

namespace {

// Strings in these records end with a zero byte and carry no length, so the text itself must not
// contain one.
Bytes text_z(std::string_view s) {
    Bytes d(s.begin(), s.end());
    d.push_back(0);
    return d;
}

}  // namespace

// Codes from 0x80 up carry a 16-bit length and a body, so the body must stay below 65536 bytes.
// For lower codes the body argument is ignored.
Bytes action(uint8_t code, std::span<const uint8_t> body) {
    Bytes out{code};
    if (code >= 0x80) {
        put_u16(out, uint16_t(body.size()));
        append(out, body);
    }
    return out;
}

Bytes joined(std::initializer_list<Bytes> records) {
    Bytes out;
    for (const auto& r : records) append(out, r);
    return out;
}

// The zero byte ends a list that stands alone in a tag or button. Function bodies use joined()
// instead, because their size is stored.
Bytes action_list(std::initializer_list<Bytes> records) {
    Bytes out = joined(records);
    out.push_back(0);
    return out;
}

Bytes push_text(std::string_view text) {
    // The leading byte is the type of the pushed value: 0 for a string here, 6 for a double and 2
    // for null below.
    Bytes d{0};
    append(d, text_z(text));
    return action(0x96, d);
}

Bytes push_number(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Bytes d{6};
    // The format stores a double with its high word first: 1.0 is pushed as 3FF00000, then
    // 00000000.
    put_u32(d, uint32_t(bits >> 32));
    put_u32(d, uint32_t(bits));
    return action(0x96, d);
}

Bytes push_null() { return action(0x96, Bytes{2}); }

Bytes get_variable(std::string_view name) { return joined({push_text(name), action(0x1C)}); }
// Expects the object on the stack already; the name goes on top and both are replaced by the
// member's value.
Bytes get_member(std::string_view name) { return joined({push_text(name), action(0x4E)}); }

// Arguments are pushed last to first, then the object. The swap (0x4D) turns object, count into
// count, object, and the method name goes on top. The call leaves its result on the stack, so
// callers that don't need it follow with a pop (0x17).
Bytes call_method(std::string_view method, int count) {
    // The count goes below the object: the caller pushed the object last.
    return joined({push_number(count), action(0x4D), push_text(method), action(0x52)});
}

Bytes define_function(std::string_view name, const std::vector<std::string>& params, const Bytes& body) {
    Bytes d = text_z(name);
    put_u16(d, uint16_t(params.size()));
    for (const auto& p : params) append(d, text_z(p));
    // The body's size is stored inside the record, but its bytes follow after it and are not part
    // of the record's own length.
    put_u16(d, uint16_t(body.size()));
    Bytes out = action(0x9B, d);
    append(out, body);
    return out;
}

// Frames count from zero, so goto_frame(1) shows the second frame.
Bytes goto_frame(uint16_t frame) {
    Bytes d;
    put_u16(d, frame);
    return action(0x81, d);
}

Bytes stop() { return action(0x07); }

// Adds event handlers to a placement body, which must not be empty because its first byte holds
// the flags. After a reserved zero comes the union of all event flags (1 and 4 give 5), then
// flags, size and code for each event, and a 32-bit zero to end the list.
Bytes with_clip_actions(Bytes place_body, const std::vector<std::pair<uint32_t, Bytes>>& events) {
    place_body[0] |= 0x80;
    put_u16(place_body, 0);
    uint32_t all = 0;
    for (const auto& e : events) all |= e.first;
    put_u32(place_body, all);
    for (const auto& [flags, code] : events) {
        put_u32(place_body, flags);
        put_u32(place_body, uint32_t(code.size()));
        append(place_body, code);
    }
    put_u32(place_body, 0);
    return place_body;
}
Bytes frame_label(std::string_view label) { return text_z(label); }

// The name precedes clip actions in the format, so with_clip_actions must be applied to this
// result and not the other way round.
Bytes place_named(uint16_t depth, uint16_t id, std::string_view name, int32_t tx, int32_t ty) {
    Bytes out = place_object2(depth, id, tx, ty);
    out[0] |= 0x20;  // HasName, after the matrix
    append(out, text_z(name));
    return out;
}

Bytes define_button2(uint16_t id, const std::vector<ButtonPart>& parts,
                     const std::vector<std::pair<uint8_t, Bytes>>& actions) {
    Bytes out;
    put_u16(out, id);
    out.push_back(0);  // not a menu
    Bytes records;
    for (const auto& p : parts) {
        // The low four bits say where the shape shows: 1 up, 2 over, 4 down, 8 the hit area. The
        // mask keeps the other flag bits clear.
        records.push_back(p.states & 0x0F);
        put_u16(records, p.id);
        put_u16(records, p.depth);
        BitWriter m;
        m.bits(0, 1);
        m.bits(0, 1);
        // Both offsets use 24 signed bits, so they must lie between -8388608 and 8388607 twips.
        m.bits(24, 5);
        m.sbits(p.tx, 24);
        m.sbits(p.ty, 24);
        append(records, m.bytes());
        records.push_back(0);  // identity colour transform (no add, no multiply)
    }
    records.push_back(0);
    // The offset counts from its own first byte to the first action: two bytes for itself plus the
    // records with their closing zero. Zero means there are no actions.
    put_u16(out, actions.empty() ? 0 : uint16_t(2 + records.size()));
    append(out, records);
    for (size_t i = 0; i < actions.size(); ++i) {
        const Bytes& list = actions[i].second;
        const bool last = i + 1 == actions.size();
        // The distance to the next entry covers this size field, two condition bytes and the list.
        // Zero marks the last entry.
        put_u16(out, last ? 0 : uint16_t(4 + list.size()));
        out.push_back(actions[i].first);
        out.push_back(0);
        append(out, list);
    }
    return out;
}

SwfMovie selection_movie(const SelectionMovie& layout) {
    SwfMovie m;
    // ExternalInterface, which the script registers with, needs at least version 8.
    m.version = 8;
    m.frame_size = stage(layout.stage_w, layout.stage_h);
    m.add(9, set_background_color(uint8_t(layout.background >> 24), uint8_t(layout.background >> 16),
                                  uint8_t(layout.background >> 8)));
    // Coordinates in the movie are in twips, 20 to a pixel.
    const int32_t x0 = layout.x0 * 20, y0 = layout.y0 * 20, x1 = layout.x1 * 20, y1 = layout.y1 * 20;
    // Panels: 10 the start, 11 any other name, 12 on for the names listed.
    m.add(2, define_shape_rect(10, x0, x1, y0, y1, layout.start));
    m.add(2, define_shape_rect(11, x0, x1, y0, y1, layout.other));
    // Ids run up from 12, so eight names take 12 to 19, just below the bar's shape 20.
    for (size_t i = 0; i < layout.colours.size(); ++i)
        m.add(2, define_shape_rect(uint16_t(12 + i), x0, x1, y0, y1, layout.colours[i].rgba));
    // The face: frame 1 the start (where it stops), then "other", then a
    // frame for each name, labelled with it.
    Bytes face;
    append(face, tag(26, place_object2(1, 10)));
    append(face, tag(12, action_list({stop()})));
    append(face, tag(1, {}));
    auto show = [&](uint16_t id, std::string_view label) {
        // Clears depth 1 (low byte first) before the next panel, as a plain placement does not
        // replace what is already there.
        append(face, tag(28, Bytes{1, 0}));
        append(face, tag(26, place_object2(1, id)));
        append(face, tag(43, frame_label(label)));
        append(face, tag(1, {}));
    };
    show(11, "other");
    for (size_t i = 0; i < layout.colours.size(); ++i) show(uint16_t(12 + i), layout.colours[i].name);
    // The frame count is the start, "other" and one for each name: three names make five frames.
    m.add(39, define_sprite(100, uint16_t(2 + layout.colours.size()), face));
    // The bar: 10 x 12 px, scaled by the script.
    m.add(2, define_shape_rect(20, 0, 200, 0, 240, layout.bar));
    Bytes bar;
    append(bar, tag(26, place_object2(1, 20)));
    append(bar, tag(1, {}));
    m.add(39, define_sprite(101, 1, bar));
    // The script finds both sprites by these instance names, so they must match its text. The bar
    // sits 200 twips, or 10 pixels, below the panel. It is scaled by 100 percent for each letter,
    // so a five-letter name makes it 50 pixels wide.
    m.add(26, place_named(1, 100, "face"));
    m.add(26, place_named(2, 101, "bar", x0, y1 + 200));
    // selectionChanged(name): face.gotoAndStop("other");
    // face.gotoAndStop(name); bar._xscale = name.length * 100;
    const Bytes body = joined({
        push_text("other"), get_variable("face"), call_method("gotoAndStop", 1), action(0x17),
        get_variable("name"), get_variable("face"), call_method("gotoAndStop", 1), action(0x17),
        get_variable("bar"), push_text("_xscale"), get_variable("name"), get_member("length"), push_number(100),
        action(0x0C), action(0x4F),
    });
    // flash.external.ExternalInterface.addCallback("selectionChanged", null, f)
    m.add(12, action_list({
                  define_function("", {"name"}, body),
                  push_null(),
                  push_text("selectionChanged"),
                  get_variable("flash"),
                  get_member("external"),
                  get_member("ExternalInterface"),
                  call_method("addCallback", 3),
                  action(0x17),
              }));
    // The script tag comes before this frame is shown, so the callback is registered in the first
    // frame.
    m.show_frame().end();
    return m;
}

SwfMovie button_movie(const ButtonMovie& layout) {
    SwfMovie m;
    m.version = 8;
    m.frame_size = stage(layout.stage_w, layout.stage_h);
    m.add(9, set_background_color(uint8_t(layout.background >> 24), uint8_t(layout.background >> 16),
                                  uint8_t(layout.background >> 8)));
    // The button's shapes start at the origin and only the placement moves them to x0, y0; adding
    // the position here too would shift them twice.
    const int32_t w = (layout.x1 - layout.x0) * 20, h = (layout.y1 - layout.y0) * 20;
    m.add(2, define_shape_rect(1, 0, w, 0, h, layout.up));
    m.add(2, define_shape_rect(2, 0, w, 0, h, layout.over));
    m.add(2, define_shape_rect(3, 0, w, 0, h, layout.down));
    // Shape 4 is a band across the whole stage, 20 pixels high, that appears only in the second
    // frame.
    m.add(2, define_shape_rect(4, 0, layout.stage_w * 20, 0, 400, layout.clicked));
    // A click: gotoAndStop(2) on the timeline the button is on.
    m.add(34, define_button2(5, {{1, 1, 1}, {2, 2, 1}, {4, 3, 1}, {8, 1, 2}}, {{0x08, action_list({goto_frame(1), stop()})}}));
    m.add(26, place_object2(2, 5, layout.x0 * 20, layout.y0 * 20));
    // Holds the movie on its first frame; otherwise playback would reach the clicked frame without
    // a click.
    m.add(12, action_list({stop()}));
    m.show_frame();
    // The button stays on the display list from the first frame, so only the band is added, at
    // depth 1 beneath it.
    m.add(26, place_object2(1, 4));
    m.show_frame().end();
    return m;
}

}  // namespace vlm_theme::testing::bytecode
