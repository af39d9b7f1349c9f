// A controls.json written by the desktop manager reads here with every
// value intact.
#include <gtest/gtest.h>

#include <limits>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/config/controls.h"
#include "vizodu/joystick/controls.h"

namespace dc = vlm_desktop::config;
namespace ct = vlm_joystick::types;

namespace {

// The cabinet() overloads turn the desktop manager's types into the cabinet's, each calling the
// one for the type nested in it. Enums are cast by number, so the comparison at the end holds only
// while both programs number their values alike.
ct::PadInputSource cabinet(const dc::PadInputSource& s) {
    return {static_cast<ct::PadInputKind>(s.kind), s.code};
}

ct::MouseAction cabinet(const dc::MouseAction& m) {
    switch (m.kind) {
    case dc::MouseAction::Kind::None: return ct::MouseAction::none();
    case dc::MouseAction::Kind::Button: return ct::MouseAction::button(static_cast<ct::MouseButton>(m.button));
    case dc::MouseAction::Kind::Move: return ct::MouseAction::move(static_cast<ct::RawDir>(m.dir), m.speed);
    }
    // Reached only when kind holds none of the three values above.
    return {};
}

ct::Joy1ButtonAssignment cabinet(const dc::Joy1ButtonAssignment& a) {
    return {a.disabled, a.keys, cabinet(a.mouse)};
}

ct::JoyPadConfig cabinet(const dc::JoyPadConfig& p) {
    ct::JoyPadConfig out;
    out.enabled = p.enabled;
    out.user_disabled = p.user_disabled;
    out.deadzone = p.deadzone;
    auto slots = ct::assignment_slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Slots are paired by position, so the names at each index must agree; otherwise a south
        // assignment could land in another button's field and the expected value itself would be
        // wrong.
        EXPECT_EQ(slots[i].key, dc::slot_names[i]);
        // The field is a pointer to member, which lets one loop fill every named assignment of the
        // pad.
        out.*slots[i].field = cabinet(p.slots[i]);
    }
    for (const auto& c : p.combos) out.combos.push_back({cabinet(c.input1), cabinet(c.input2), c.key});
    for (const auto& [name, a] : p.di_map) out.di_map.emplace(name, cabinet(a));
    out.layout = static_cast<ct::PadLayout>(p.layout);
    out.player_index = p.player_index;
    out.mouse_move_mode = static_cast<ct::MouseMoveMode>(p.mouse_move_mode);
    return out;
}

ct::JoyPads cabinet(const dc::JoyPads& pads) {
    ct::JoyPads out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = cabinet(pads[i]);
    return out;
}

// Builds a pad with most settings moved to unusual values, so that one lost on the way shows up in
// the comparison. The two parameters tell apart the pads that are built here.
dc::JoyPadConfig busy_pad(float deadzone, std::uint32_t player_index) {
    using K = dc::PadInputSource::Kind;
    dc::JoyPadConfig p;
    p.enabled = true;
    p.user_disabled = true;
    p.deadzone = deadzone;
    // Empty keys between filled ones must keep their positions, and the quote has to be escaped in
    // JSON.
    p.slot(dc::Slot::south).keys = {"Enter", "", "", "Char:\""};
    p.slot(dc::Slot::east).mouse = dc::MouseAction::click(dc::MouseButton::Right);
    p.slot(dc::Slot::west).mouse = dc::MouseAction::move(dc::RawDir::Left, 12);
    p.slot(dc::Slot::north) = dc::Joy1ButtonAssignment::single_key("F5");
    p.slot(dc::Slot::north).disabled = true;
    // Covers a backslash, a two-byte UTF-8 character and a control character, each of which a JSON
    // writer or reader could alter.
    p.slot(dc::Slot::mode).keys = {"a", "Char:\\", "Char:\xC3\xA9", "Tab\t"};
    // The largest 32-bit unsigned value, which a signed 32-bit integer could not hold.
    p.slot(dc::Slot::axis_ry_neg).mouse = dc::MouseAction::move(dc::RawDir::Down, 4294967295u);
    // One combo for each kind from 0 to 7. The code is k % 4, so kind 5 gets code 1, except that
    // kind 3 gets 255, the largest value of its byte.
    for (std::uint8_t k = 0; k < 8; ++k)
        p.combos.push_back({dc::PadInputSource{static_cast<K>(k), static_cast<std::uint8_t>(k == 3 ? 255 : k % 4)},
                            dc::PadInputSource{K::Button, 16}, "Combo" + std::to_string(k)});
    // A combo left at its defaults must also survive as an entry and not be dropped.
    p.combos.push_back({});
    p.di_map["btn2"] = dc::Joy1ButtonAssignment::single_key("B");
    p.di_map["btn10"].mouse = dc::MouseAction::move(dc::RawDir::Right, 0);
    p.di_map["povup"].disabled = true;
    p.di_map["odd \"name\""] = {};
    p.layout = dc::PadLayout::PlayStation;
    p.player_index = player_index;
    p.mouse_move_mode = dc::MouseMoveMode::Absolute;
    return p;
}

}  // namespace

TEST(DesktopControlsFile, ReadsWithEveryValueIntact) {
    dc::ControlsConfig doc;
    doc.keys.up = "W";
    doc.keys.side_panel = "";
    doc.keys.pinball_left = "Char:<";
    // The expected value takes nothing from joy1. Its deadzone and player index differ from those
    // of joy_pads[0], so a reader that mixed up the two would fail.
    doc.joy1 = busy_pad(0.5f, 1);
    doc.joy_pads[0] = busy_pad(0.15f, 0);
    doc.joy_pads[1] = busy_pad(1.0f, 4294967295u);
    // This value and the maximum below come back equal only if the file keeps enough digits and
    // exponent range for a float.
    doc.joy_pads[2].deadzone = 1e-7f;
    doc.joy_pads[3].deadzone = std::numeric_limits<float>::max();
    doc.joy_pads[3].layout = dc::PadLayout::Custom;

    dc::ControlProfileEntry mame;
    mame.enabled = true;
    mame.profile.keys = dc::ControlKeys::defaults();
    mame.profile.keys.side_panel = "F";  // written as key_fav
    mame.profile.keys.start = "";
    mame.profile.joy_pads[2] = busy_pad(0.25f, 3);
    doc.profiles["MAME"] = mame;
    dc::ControlProfileEntry off;
    off.profile.keys.exit = "Q";
    doc.profiles["Pinball FX"] = off;

    auto dir = vlm::TempDir::create("controls-roundtrip");
    ASSERT_TRUE(dir.has_value());
    ASSERT_TRUE(dc::save_controls(dir->path(), doc).has_value());

    // Capturing starts after the save, so only what the load logs is counted. Exactly one event is
    // allowed: an added warning about a value would fail the test.
    vlm::log::ScopedCapture capture;
    ct::ControlsConfig got = vlm_joystick::controls::load_controls_config(dir->path());
    ASSERT_EQ(capture.sink().events().size(), 1u);
    ASSERT_EQ(capture.sink().events()[0].message, "controls.json cargado (solo lectura)");

    // Keys not set here stay at the cabinet's defaults, so the final comparison also requires both
    // programs to have the same default keys.
    ct::ControlsConfig want;
    want.key_up = "W";
    want.key_side_panel = "";
    want.key_pinball_left = "Char:<";
    want.joy_pads = cabinet(doc.joy_pads);
    auto profile = [](const dc::ControlProfile& p) {
        const auto& k = p.keys;
        // The values are matched to fields by position, and the keys are all text, so two swapped
        // ones would still compile. Keep this order in step with ct::ControlProfile.
        return ct::ControlProfile{k.up, k.down, k.left, k.right, k.start, k.side_panel, k.exit, k.select,
                                  k.pinball_left, k.pinball_right, k.pinball_prev_letter, k.pinball_next_letter,
                                  cabinet(p.joy_pads)};
    };
    for (const auto& [name, entry] : doc.profiles) want.profiles[name] = {entry.enabled, profile(entry.profile)};

    // These narrower checks come before the whole comparison so that a failure points to the value
    // that changed.
    EXPECT_EQ(got.joy_pads[0], want.joy_pads[0]);
    EXPECT_EQ(got.joy_pads[3].deadzone, std::numeric_limits<float>::max());
    EXPECT_EQ(got.joy_pads[2].deadzone, 1e-7f);
    EXPECT_EQ(got.profiles.at("MAME").profile.key_start, "");
    EXPECT_EQ(got.profiles.at("MAME").profile.key_fav, "F");
    EXPECT_EQ(got, want);
}
