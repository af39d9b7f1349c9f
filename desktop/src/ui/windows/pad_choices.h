#pragma once
// What the controls window offers for a pad: the inputs of its layout
// with their labels, and the binding an input has now.
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/config/pad.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::ui {

struct PadInputChoice {
    config::PadInputSource input;
    std::string label;
    bool operator==(const PadInputChoice&) const = default;
};

// Xbox, PlayStation and Switch (and Auto, as Xbox): 13 buttons named for
// the layout, the cross, and the sticks' half-axes (25 choices). Custom:
// buttons #1 to #32, the main stick, then the hat and the second and
// third sticks when the pad has them (36 to 48 choices).
std::vector<PadInputChoice> pad_input_choices(config::PadLayout layout, const UiTexts& texts, bool has_pov,
                                              bool has_stick2, bool has_stick3);

// A copy of the input's binding on the pad; the empty binding when it has none.
config::Joy1ButtonAssignment binding_for_input(const config::JoyPadConfig& pad, config::PadInputSource input);

// The binding editor's OK: the input's fixed field (a button or a stick's
// half-axis) takes `binding`; a raw input's di_map entry is set, or
// removed when the binding is empty or disabled. An input with no
// place (an axis beyond the four sticks' ones) changes nothing.
void set_binding_for_input(config::JoyPadConfig& pad, config::PadInputSource input,
                           const config::Joy1ButtonAssignment& binding);

}  // namespace vlm_desktop::ui
