#pragma once
// Action records of the SWF writer, buttons, and the two script movies
// the tests and the demo share: one that follows the selection it is told
// through its external interface, one with a button that a click steers.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "vizodu/theme/testing/swf_writer.h"

namespace vlm_theme::testing::bytecode {

// One action record: its code, and its length and body when the code
// takes one.
Bytes action(uint8_t code, std::span<const uint8_t> body = {});
// The records in order and the End action: a DoAction body.
Bytes action_list(std::initializer_list<Bytes> records);
Bytes joined(std::initializer_list<Bytes> records);

Bytes push_text(std::string_view text);
Bytes push_number(double value);
Bytes push_null();
// Push the name, then GetVariable.
Bytes get_variable(std::string_view name);
// Push the name, then GetMember of the object on the stack.
Bytes get_member(std::string_view name);
// object.method(args...) with the arguments already pushed last first,
// `count` of them, and the object on the stack above them; the result is
// left on the stack.
Bytes call_method(std::string_view method, int count);
// DefineFunction with named parameters; the body's records follow it.
Bytes define_function(std::string_view name, const std::vector<std::string>& params, const Bytes& body);
Bytes goto_frame(uint16_t frame);  // 0-based
Bytes stop();
Bytes frame_label(std::string_view label);  // FrameLabel tag body

// A PlaceObject2 of a character under an instance name.
Bytes place_named(uint16_t depth, uint16_t id, std::string_view name, int32_t tx = 0, int32_t ty = 0);

// A PlaceObject2 body given clip actions (onClipEvent handlers): each
// event's flags (1 load, 2 enterFrame, 4 unload, 0x10 mouseDown, ...) and
// its action list. For movies of version 6 and later (32-bit flags).
Bytes with_clip_actions(Bytes place_body, const std::vector<std::pair<uint32_t, Bytes>>& events);

// A character a button shows in the given states (1 up, 2 over, 4 down,
// 8 hit), at a translation in twips.
struct ButtonPart {
    uint8_t states = 0;
    uint16_t id = 0;
    uint16_t depth = 1;
    int32_t tx = 0, ty = 0;
};
// DefineButton2 with action lists by their state-change conditions (the
// first condition byte: 0x08 a release over the button, a click).
Bytes define_button2(uint16_t id, const std::vector<ButtonPart>& parts,
                     const std::vector<std::pair<uint8_t, Bytes>>& actions);

// A movie that publishes "selectionChanged" through its external
// interface: its panel (a sprite named "face") shows the colour listed for
// the name it is given, `other` for any name not listed, and `start`
// before it is told any; below the panel a bar (a sprite named "bar") is
// 10 px wide for each character of the name. Colours 0xRRGGBBAA; sizes in px.
struct SelectionColour {
    std::string name;
    uint32_t rgba = 0;
};
struct SelectionMovie {
    int stage_w = 320, stage_h = 240;
    int x0 = 20, y0 = 20, x1 = 300, y1 = 180;  // the panel
    uint32_t start = 0x808080FF, other = 0xFFFFFFFF, bar = 0xF0F0F0FF;
    uint32_t background = 0x000000FF;
    std::vector<SelectionColour> colours;
};
SwfMovie selection_movie(const SelectionMovie& layout);

// A movie whose button (x0, y0)-(x1, y1) px shows `up` at rest, `over`
// under the pointer and `down` while pressed; a click on it sends the root
// timeline to its second frame, where a panel of `clicked` covers the
// stage's top strip (0, 0)-(stage_w, 20).
struct ButtonMovie {
    int stage_w = 100, stage_h = 100;
    int x0 = 25, y0 = 25, x1 = 75, y1 = 75;
    uint32_t up = 0xFF0000FF, over = 0xFFFF00FF, down = 0x00FF00FF, clicked = 0x0000FFFF;
    uint32_t background = 0xFFFFFFFF;
};
SwfMovie button_movie(const ButtonMovie& layout);

}  // namespace vlm_theme::testing::bytecode
