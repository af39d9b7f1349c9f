#pragma once
// Readers of the controls file's values, one per vocabulary and record.
// Each takes the JSON reader before a value and returns the value or the
// reader's error (reason, line and column). Any error ends the reading of
// the whole file: nothing is skipped, clamped or repaired here.
#include <cstdint>
#include <utility>

#include "common/json.h"
#include "vizodu/joystick/types.h"

namespace vlm_joystick::types {

using vlm::json::Reader;
template <class T>
using JsonResult = vlm::json::Result<T>;

// Reads a value with `reader` and stores it in `out`.
template <class T, class F>
vlm::json::Status read_into(Reader& r, T& out, F&& reader) {
    auto v = reader(r);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

// A JSON object read as a map from member name to the value `reader`
// gives; a name that occurs twice keeps the later value.
template <class Map, class F>
JsonResult<Map> read_text_keyed_map(Reader& r, F&& reader) {
    if (auto st = r.begin_object("a map"); !st) return std::unexpected(st.error());
    Map map;
    while (true) {
        auto key = r.next_member();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        auto value = reader(r);
        if (!value) return std::unexpected(value.error());
        map.insert_or_assign(std::move(**key), std::move(*value));
    }
    return map;
}

JsonResult<GamepadButton> read_gamepad_button(Reader& r);
JsonResult<PadAxis> read_pad_axis(Reader& r);
JsonResult<RawDir> read_raw_dir(Reader& r);
JsonResult<MouseButton> read_mouse_button(Reader& r);
JsonResult<PadLayout> read_pad_layout(Reader& r);
JsonResult<MouseMoveMode> read_mouse_move_mode(Reader& r);
JsonResult<PadInputSource> read_pad_input_source(Reader& r);
JsonResult<MouseAction> read_mouse_action(Reader& r);
JsonResult<Joy1ButtonAssignment> read_button_assignment(Reader& r);
// The list "combos".
JsonResult<std::vector<Joy1Combo>> read_combos(Reader& r);

// One pad record, object or array form.
JsonResult<JoyPadConfig> deserialize_joy_pad_config(Reader& r);
// The "joy_pads" array: exactly four records.
JsonResult<JoyPads> read_joy_pads(Reader& r);

}  // namespace vlm_joystick::types
