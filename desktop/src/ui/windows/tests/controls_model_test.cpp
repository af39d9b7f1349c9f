// The Controls window's rules: key capture, duplicate marks, player swap,
// effective layout, binding texts, double clicks and the profile picker.
#include <gtest/gtest.h>

#include "desktop/src/config/keys.h"
#include "desktop/src/ui/windows/controls_model.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using config::ControlKeys;
using config::PadLayout;

// A modifier wins over a letter pressed before it, and Escape over an earlier F5; otherwise the
// first press in the frame counts. Each case fills a fresh input, so no event carries over to the
// next.
TEST(ControlsKeys, CaptureTakesTheFirstHitInItsOrder) {
    struct Case {
        const char* name;
        std::function<void(FrameInput&)> events;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"left Shift with another key: the modifier wins",
         [](FrameInput& in) {
             push_key(in, "A", true);
             push_key(in, "LShift", true);
         },
         "LShift"},
        {"Escape is assigned", [](FrameInput& in) { push_key(in, "Escape", true); }, "Escape"},
        {"Escape before another key", [](FrameInput& in) {
             push_key(in, "F5", true);
             push_key(in, "Escape", true);
         }, "Escape"},
        {"first key press", [](FrameInput& in) {
             push_key(in, "F5", true);
             push_key(in, "F6", true);
         }, "F5"},
        {"ñ typed without a key name of its own", [](FrameInput& in) {
             // The empty name still pushes a key event, followed by a text event; only the text
             // can supply the result, written with the "Char:" prefix.
             push_key(in, "", true, false, "\u00f1");
         }, "Char:\u00f1"},
        {"two typed characters give nothing", [](FrameInput& in) {
             InputEvent text;
             text.kind = InputEvent::Kind::Text;
             // One text event holding two characters names no single key, so the capture must go
             // on waiting.
             text.text = "ab";
             in.push(text);
         }, std::nullopt},
        {"a release alone gives nothing", [](FrameInput& in) { push_key(in, "A", false); }, std::nullopt},
    };
    for (const auto& c : cases) {
        FrameInput in;
        c.events(in);
        EXPECT_EQ(captured_key(in), c.expected) << c.name;
    }
}

// The optional target is the row waiting for a key, and the page's actions carry a row for Set and
// a row for Clear. The steps share both objects, so each one starts from the state the one before
// left.
TEST(ControlsKeys, SetCancelsOrMovesTheWaitAndCapturedKeysLand) {
    ControlKeys keys = ControlKeys::defaults();
    std::optional<std::string> target;
    // Starting a wait changes no key, hence false; the result is true below, where a key is
    // assigned or cleared.
    EXPECT_FALSE(apply_key_page(keys, target, std::nullopt, {"up", {}}));
    EXPECT_EQ(target, "up");
    apply_key_page(keys, target, std::nullopt, {"up", {}});  // Set on the waiting row cancels
    EXPECT_FALSE(target);
    apply_key_page(keys, target, std::nullopt, {"up", {}});
    apply_key_page(keys, target, std::nullopt, {"down", {}});  // another row: the wait moves
    EXPECT_EQ(target, "down");
    // The key goes to the row the wait moved to. The first row keeps its default, and the wait
    // ends with the capture.
    EXPECT_TRUE(apply_key_page(keys, target, "Char:x", {}));
    EXPECT_EQ(keys.down, "Char:x");
    EXPECT_EQ(keys.up, "ArrowUp");
    EXPECT_FALSE(target);
    // Clear needs no wait: it empties the side panel's key, whose row id is "fav".
    EXPECT_TRUE(apply_key_page(keys, target, std::nullopt, {{}, "fav"}));
    EXPECT_EQ(keys.side_panel, "");
}

TEST(ControlsKeys, DuplicatesAreMarkedWithinAGroupOnly) {
    ControlKeys keys = ControlKeys::defaults();
    EXPECT_FALSE(key_conflict(keys));
    keys.start = keys.select = "Enter";
    EXPECT_EQ(marked_key_rows(keys), (std::set<std::string>{"start", "select"}));
    // The first clash is removed before the next step, so that only the equal keys in different
    // groups are left to judge.
    keys.select = "Num5";
    keys.pinball_left = keys.start;  // across the groups: not marked
    EXPECT_FALSE(key_conflict(keys));
    keys.pinball_right = keys.pinball_left = "";
    keys.up = keys.down = "";  // empty keys never clash
    EXPECT_FALSE(key_conflict(keys));
}

TEST(ControlsJoystick, PlayerSwapKeepsAPermutation) {
    config::JoyPads pads;
    // Starts with each pad as its own player, so the swap has a known permutation to keep.
    for (std::uint32_t i = 0; i < 4; ++i) pads[i].player_index = i;
    // Pad index 2 takes player 0 and its former holder gets the 2 that became free, so no number
    // is lost or doubled. The same choice again changes nothing and gives false.
    EXPECT_TRUE(choose_player(pads, 2, 0));  // pad 3 chooses Player 1
    EXPECT_EQ(pads[2].player_index, 0u);
    EXPECT_EQ(pads[0].player_index, 2u);    // pad 1 gets Player 3
    EXPECT_FALSE(choose_player(pads, 2, 0));
}

TEST(ControlsJoystick, EffectiveLayoutTextsAndCounts) {
    struct Case {
        PadLayout layout;
        std::optional<PadLayout> detected;
        PadBackendKind backend;
        PadLayout expected;
    };
    // A chosen layout beats the detected one, as the Switch row shows. Auto takes the detected
    // layout first and falls back on the backend: Xbox for XInput, Custom for DirectInput.
    const Case cases[] = {
        {PadLayout::Auto, std::nullopt, PadBackendKind::DirectInput, PadLayout::Custom},
        {PadLayout::Auto, std::nullopt, PadBackendKind::XInput, PadLayout::Xbox},
        {PadLayout::Auto, PadLayout::PlayStation, PadBackendKind::DirectInput, PadLayout::PlayStation},
        {PadLayout::Switch, PadLayout::Xbox, PadBackendKind::XInput, PadLayout::Switch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effective_layout(c.layout, c.detected, c.backend), c.expected) << static_cast<int>(c.expected);

    const ui::UiTexts& en = ui::ui_texts(ui::kUiLanguageEnglish);
    config::Joy1ButtonAssignment b;
    EXPECT_EQ(binding_text(b, en), "\u2014");
    b.mouse = config::MouseAction::click(config::MouseButton::Left);
    // A mouse click alone leaves the dash, since the text is built from the keys.
    EXPECT_EQ(binding_text(b, en), "\u2014");
    // The empty fourth slot adds neither a name nor a trailing arrow.
    b.keys = {"A", "LShift", "C", ""};
    EXPECT_EQ(binding_text(b, en), "A \u2192 Left Shift \u2192 C");
    // The keys are still set here, so this shows that the disabled text takes their place.
    b.disabled = true;
    EXPECT_EQ(binding_text(b, en), en.binding_disabled);

    config::JoyPadConfig pad;
    // Two rows, but only the one with F1 counts.
    pad.combos = {{{}, {}, "F1"}, {{}, {}, ""}};
    EXPECT_EQ(combos_with_key(pad), 1u);
}

TEST(ControlsJoystick, SecondClickWithin400msOnTheSameInput) {
    using namespace std::chrono_literals;
    const auto t0 = InputDoubleClick::Clock::time_point{} + 10s;
    const config::PadInputSource a{config::PadInputSource::Kind::Button, 1}, b{config::PadInputSource::Kind::Button, 2};
    InputDoubleClick clicks;
    EXPECT_FALSE(clicks.click(a, t0));
    EXPECT_TRUE(clicks.click(a, t0 + 300ms));
    // Only 100 ms after the last click, yet false: a completed pair is forgotten, and this click
    // starts a new one. The next comes 900 - 400 = 500 ms after it, too late to close the pair.
    EXPECT_FALSE(clicks.click(a, t0 + 400ms));  // the pair was used up
    EXPECT_FALSE(clicks.click(a, t0 + 900ms));  // 500 ms later
    // Just 100 ms after the click on the other input, so time alone would allow it; the change of
    // input starts a new pair, which the next line completes.
    EXPECT_FALSE(clicks.click(b, t0 + 1000ms));  // another input
    EXPECT_TRUE(clicks.click(b, t0 + 1100ms));
}

TEST(ControlsPicker, FilterIgnoresCaseSortsByBytesAndMarksProfiles) {
    config::ProfileMap profiles;
    profiles["snes"].enabled = true;
    const std::vector<std::string> systems = {"snes", "Sega", "SNES", "MAME", "atari"};
    // MAME and atari contain no "s" in either case and drop out. By bytes "N" comes before "e" and
    // capitals before small letters, which gives SNES, Sega, snes. The profile mark needs the
    // exact name, so SNES stays unmarked.
    const auto entries = profile_picker_entries(systems, "S", profiles);
    EXPECT_EQ(entries, (std::vector<PickerEntry>{{"SNES", false}, {"Sega", false}, {"snes", true}}));
    EXPECT_EQ(profile_picker_entries(systems, "", profiles).size(), 5u);
}

TEST(ControlsProfiles, NamesFitWithAnEllipsisAndTheListStopsAt64) {
    // Ten units a byte, "…" (three bytes) thirty.
    auto measure = [](std::string_view text) { return static_cast<float>(text.size() * 10); };
    EXPECT_EQ(fit_with_ellipsis("Nintendo", 104, measure), "Nintendo");
    // The full name measures 130. Seven letters and the ellipsis take 70 + 30 = 100 of the 104; an
    // eighth letter would make 110.
    EXPECT_EQ(fit_with_ellipsis("Nintendo 64DD", 104, measure), "Nintend\u2026");
    // Each letter is two bytes, so 20 units: three and the ellipsis make 90, four would make 110.
    // Seven bytes would fit by width but would split the fourth letter.
    EXPECT_EQ(fit_with_ellipsis("\u00c9\u00e9\u00e9\u00e9\u00e9\u00e9", 104, measure), "\u00c9\u00e9\u00e9\u2026")
        << "whole characters only";
    // Even one letter needs 10 + 30 = 40, more than 35, so the ellipsis stands alone.
    EXPECT_EQ(fit_with_ellipsis("ABCDEFGHIJKL", 35, measure), "\u2026");
    config::ProfileMap profiles;
    // Indexing creates the profile, so 63 exist after the loop; the one added below is the 64th
    // and fills the list.
    for (int i = 0; i < 63; ++i) profiles["system " + std::to_string(i)];
    EXPECT_TRUE(can_add_profile(profiles));
    profiles["one more"];
    EXPECT_FALSE(can_add_profile(profiles));
}

TEST(ControlsCombos, TrailingEmptyRowUpToEightAndKeysForGoneRowsDropped) {
    config::JoyPadConfig pad;
    ensure_trailing_combo(pad);
    ASSERT_EQ(pad.combos.size(), 1u);
    EXPECT_EQ(pad.combos[0], new_combo());
    ensure_trailing_combo(pad);  // the empty row is there already
    EXPECT_EQ(pad.combos.size(), 1u);
    EXPECT_TRUE(add_combo(pad));  // a second empty row on request
    EXPECT_EQ(pad.combos.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(assign_combo_key(pad, i, "F" + std::to_string(i)));
    // Two rows have keys already, so six passes reach eight rows. The other four find no room for
    // an empty row and only set the last row's key again.
    for (int i = 0; i < 10; ++i) {
        ensure_trailing_combo(pad);
        assign_combo_key(pad, pad.combos.size() - 1, "K");
    }
    EXPECT_EQ(pad.combos.size(), kMaxCombos);
    EXPECT_FALSE(add_combo(pad));
    // Index 8 is one past the last row; the call must refuse it and leave the eight rows as they
    // are.
    EXPECT_FALSE(assign_combo_key(pad, 8, "Escape")) << "the row was removed";
    EXPECT_EQ(combos_with_key(pad), 8u);
}

TEST(ControlsMouseAction, DirectionsOfferMoveAndTheSpeedSurvivesOnlyWhileMoving) {
    using Kind = config::PadInputSource::Kind;
    using config::RawDir;
    // The pairs sit at the edges: button 12 gives nothing and 13 is Up. On the vertical axes the
    // positive side is Down, so the negative side of axis 3 is Up.
    const std::pair<config::PadInputSource, std::optional<RawDir>> cases[] = {
        {{Kind::Button, 0}, std::nullopt},        {{Kind::Button, 12}, std::nullopt},
        {{Kind::Button, 13}, RawDir::Up},          {{Kind::Button, 16}, RawDir::Right},
        {{Kind::AxisPos, 0}, RawDir::Right},       {{Kind::AxisNeg, 0}, RawDir::Left},
        {{Kind::AxisPos, 1}, RawDir::Down},        {{Kind::AxisNeg, 3}, RawDir::Up},
        {{Kind::AxisPos, 4}, std::nullopt},        {{Kind::RawButton, 2}, std::nullopt},
        {{Kind::RawDir, 1}, RawDir::Down},         {{Kind::RawPovDir, 2}, RawDir::Left},
        {{Kind::RawStick3Dir, 4}, std::nullopt},
    };
    for (const auto& [input, dir] : cases)
        EXPECT_EQ(input_direction(input), dir) << static_cast<int>(input.kind) << "/" << int(input.code);

    using config::MouseAction;
    // Ticking Move replaces the right click outright: an action is either a click or a move, so
    // unticking later gives none and not the old click.
    const MouseAction ticked = toggle_move(MouseAction::click(config::MouseButton::Right), RawDir::Left, true);
    EXPECT_EQ(ticked, MouseAction::move(RawDir::Left, 6)) << "a new Move starts at 6";
    EXPECT_EQ(shown_move_speed(MouseAction::move(RawDir::Up, 12)), 12u);
    // The 12 goes with the move, as none() carries no speed; this is why the next tick starts at 6
    // again.
    EXPECT_EQ(toggle_move(MouseAction::move(RawDir::Up, 12), RawDir::Up, false), MouseAction::none());
    EXPECT_EQ(toggle_move(MouseAction::none(), RawDir::Up, true), MouseAction::move(RawDir::Up, 6))
        << "unticked and ticked again: back to 6";
}

}  // namespace
}  // namespace vlm_desktop::ui
