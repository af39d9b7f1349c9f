// The controls window's pad inputs per layout and the binding lookup.
#include <functional>

#include <gtest/gtest.h>

#include "desktop/src/ui/windows/pad_choices.h"

namespace vlm_desktop::ui {
namespace {

using config::PadInputSource;
using Kind = PadInputSource::Kind;
using config::PadLayout;

std::string label_of(const std::vector<PadInputChoice>& list, PadInputSource in) {
    for (const auto& c : list)
        if (c.input == in) return c.label;
    return "<none>";
}

TEST(PadInputChoices, Layouts) {
    const UiTexts& en = ui_texts(1);
    const auto xbox = pad_input_choices(PadLayout::Xbox, en, true, true, true);
    // 17 buttons and 8 stick halves. The halves start at entry 17, two per axis with the negative
    // one first, so the positive half of axis 3 is 17 + 2 * 3 + 1 = 24.
    ASSERT_EQ(xbox.size(), 25u);
    // Equal although all three flags differ: they have no effect on these layouts, and Auto offers
    // the same inputs and labels as Xbox.
    EXPECT_EQ(pad_input_choices(PadLayout::Auto, en, false, false, false), xbox);
    // List position and button number differ here: the D-pad runs from Left at entry 13 to Down at
    // entry 16, while their buttons are 15 and 14.
    EXPECT_EQ(xbox[13], (PadInputChoice{{Kind::Button, 15}, "Left"}));
    EXPECT_EQ(xbox[16], (PadInputChoice{{Kind::Button, 14}, "Down"}));
    EXPECT_EQ(xbox[17], (PadInputChoice{{Kind::AxisNeg, 0}, "Left Stick ←"}));
    EXPECT_EQ(xbox[19], (PadInputChoice{{Kind::AxisNeg, 1}, "Left Stick ↑"}));
    EXPECT_EQ(xbox[24], (PadInputChoice{{Kind::AxisPos, 3}, "Right Stick ↓"}));

    const auto ps = pad_input_choices(PadLayout::PlayStation, en, false, false, false);
    EXPECT_EQ(label_of(ps, {Kind::Button, 0}), "✕ Cross");
    EXPECT_EQ(label_of(ps, {Kind::Button, 10}), "PS");
    const auto sw = pad_input_choices(PadLayout::Switch, en, false, false, false);
    EXPECT_EQ(label_of(sw, {Kind::Button, 0}), "B");
    EXPECT_EQ(label_of(sw, {Kind::Button, 8}), "− Minus");
    EXPECT_EQ(label_of(sw, {Kind::Button, 11}), "L-Stick");

    const auto bare = pad_input_choices(PadLayout::Custom, en, false, false, false);
    // 32 raw buttons and 4 directions. Labels count from 1 and inputs from 0, so button 31 reads
    // "#32".
    ASSERT_EQ(bare.size(), 36u);
    EXPECT_EQ(bare.front(), (PadInputChoice{{Kind::RawButton, 0}, "#1"}));
    EXPECT_EQ(bare[31], (PadInputChoice{{Kind::RawButton, 31}, "#32"}));
    EXPECT_EQ(bare[32], (PadInputChoice{{Kind::RawDir, 2}, "Left"}));
    const auto full = pad_input_choices(PadLayout::Custom, en, true, true, true);
    // Each flag adds a group of four directions after the first 36 entries: 36 + 3 * 4 = 48. A
    // group opens with Left, direction 2, and closes with Down, direction 1.
    ASSERT_EQ(full.size(), 48u);
    EXPECT_EQ(full[36], (PadInputChoice{{Kind::RawPovDir, 2}, "POV ←"}));
    EXPECT_EQ(full[47], (PadInputChoice{{Kind::RawStick3Dir, 1}, "Stick 3 ↓"}));
    // With only the second flag set, its group moves up to entry 36: absent groups leave no gap,
    // so a fixed index does not identify an input.
    EXPECT_EQ(pad_input_choices(PadLayout::Custom, en, false, true, false)[36].label, "Stick 2 ←");
    EXPECT_EQ(label_of(pad_input_choices(PadLayout::Xbox, ui_texts(0), false, false, false), {Kind::Button, 13}),
              "Arriba");
}

TEST(PadInputChoices, BindingForInput) {
    config::JoyPadConfig pad;
    pad.slot(config::Slot::axis_ly_neg) = config::Joy1ButtonAssignment::single_key("ArrowUp");
    pad.slot(config::Slot::dpad_right) = config::Joy1ButtonAssignment::single_key("ArrowRight");
    // Button 40 lies past the 32 that the Custom list offers; the lookup builds its key from the
    // number and is not bound by that list.
    pad.di_map["btn40"] = config::Joy1ButtonAssignment::single_key("F5");
    pad.di_map["povleft"] = config::Joy1ButtonAssignment::single_key("Z");
    EXPECT_EQ(binding_for_input(pad, {Kind::AxisNeg, 1}).keys[0], "ArrowUp");
    EXPECT_EQ(binding_for_input(pad, {Kind::Button, 16}).keys[0], "ArrowRight");
    EXPECT_EQ(binding_for_input(pad, {Kind::RawButton, 40}).keys[0], "F5");
    EXPECT_EQ(binding_for_input(pad, {Kind::RawPovDir, 2}).keys[0], "Z");
    // Inputs without a binding, and numbers past the standard buttons and the two sticks, give an
    // empty assignment instead of failing.
    EXPECT_EQ(binding_for_input(pad, {Kind::RawButton, 41}), config::Joy1ButtonAssignment{});
    EXPECT_EQ(binding_for_input(pad, {Kind::Button, 17}), config::Joy1ButtonAssignment{});
    EXPECT_EQ(binding_for_input(pad, {Kind::AxisPos, 4}), config::Joy1ButtonAssignment{});
}

TEST(PadInputChoices, BindingEditorWritesBack) {
    using config::Joy1ButtonAssignment;
    const auto f5 = Joy1ButtonAssignment::single_key("F5");
    Joy1ButtonAssignment disabled;
    disabled.disabled = true;
    struct Case {
        const char* name;
        PadInputSource input;
        Joy1ButtonAssignment binding;
        std::function<bool(config::JoyPadConfig)> check;
    };
    // Raw inputs are kept in the map only while they have a usable binding, so an empty or
    // disabled one erases the entry, and the disabled flag with it. A fixed slot always exists and
    // can keep that flag. Axis 6 has no slot, so writing to it must leave the configuration
    // unchanged.
    const Case cases[] = {
        {"fixed field", {Kind::Button, 9}, f5,
         [&](config::JoyPadConfig p) { return p.slot(config::Slot::start) == f5; }},
        {"stick half-axis", {Kind::AxisNeg, 2}, f5,
         [&](config::JoyPadConfig p) { return p.slot(config::Slot::axis_rx_neg) == f5; }},
        {"raw input added", {Kind::RawButton, 3}, f5,
         [&](config::JoyPadConfig p) { return p.di_map.at("btn3") == f5; }},
        {"raw input emptied: removed", {Kind::RawPovDir, 2}, {},
         [](config::JoyPadConfig p) { return !p.di_map.contains("povleft"); }},
        {"raw input disabled: removed", {Kind::RawPovDir, 2}, disabled,
         [](config::JoyPadConfig p) { return !p.di_map.contains("povleft"); }},
        {"disabled face button: kept with its flag", {Kind::Button, 0}, disabled,
         [&](config::JoyPadConfig p) { return p.slot(config::Slot::south) == disabled; }},
        {"axis beyond the sticks: kept as it was", {Kind::AxisPos, 6}, f5,
         [](config::JoyPadConfig p) { return p.di_map.size() == 1 && p.slot(config::Slot::start).is_empty(); }},
    };
    for (const auto& c : cases) {
        config::JoyPadConfig pad;
        // Each case starts with one raw binding: the removal cases need an entry to erase, and the
        // axis case expects to find exactly this one left.
        pad.di_map["povleft"] = Joy1ButtonAssignment::single_key("Z");
        set_binding_for_input(pad, c.input, c.binding);
        EXPECT_TRUE(c.check(pad)) << c.name;
    }
}

}  // namespace
}  // namespace vlm_desktop::ui
