// The Controls window's ways out and its editors' key captures and OK, as
// the main frame runs them: every close path writes controls.json, a
// capture takes the side keys from the keyboard state and its press
// (Escape too) never closes the editor, and OK writes the binding where
// its input belongs.
#include "desktop/src/app/settings/controls_hosting.h"

#include <set>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/config/capture.h"
#include "desktop/src/config/controls.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using ui::FrameInput;
using ControlsHostingKind = config::PadInputSource::Kind;

// Side keys the test holds down and pressed since the last question.
struct FakeSideKeys {
    // The transparent comparator lets find take the string_view a poll is asked with, without
    // building a std::string first.
    std::set<std::string, std::less<>> pressed;
    // The returned callable keeps a pointer to this object, so the FakeSideKeys must outlive it.
    // Each inserted name is answered with true once: after inserting "LShift" the first question
    // gives true and the second gives false.
    ui::SideKeyPoll poll() {
        return [this](std::string_view name) {
            auto it = pressed.find(name);
            if (it == pressed.end()) return false;
            pressed.erase(it);  // asking takes the press
            return true;
        };
    }
};

class ControlsHosting : public ::testing::Test {
protected:
    // Leaves the window open with an edit that exists only in memory. Nothing writes controls.json
    // here, so a file found later comes from the close path a test ran.
    void SetUp() override {
        auto dir = vlm::TempDir::create("controls-hosting");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        app_.program_dir = dir_.path();
        app_.show_controls = true;
        app_.config.keys = config::ControlKeys::defaults();
        app_.config.keys.up = "W";  // an edit not stored yet
    }
    // The top-level keys controls.json holds now, read back.
    std::optional<config::ControlKeys> written() const {
        // A missing file and a failed parse both give nullopt, so a returned value shows that the
        // file was written and parses again.
        auto text = vlm::read_file(dir_.path() / "controls.json");
        if (!text) return std::nullopt;
        auto parsed = config::parse_controls(*text);
        if (!parsed) return std::nullopt;
        return parsed->keys;
    }
    static FrameInput press(std::string_view key) {
        FrameInput in;
        push_key(in, key, true);
        return in;
    }
    // Declared before app_, so the folder is removed only after the application state that refers
    // to it is gone.
    vlm::TempDir dir_;
    DesktopApp app_;
    FakeSideKeys side_;
};

TEST_F(ControlsHosting, EveryClosePathStoresTheProfile) {
    struct Case {
        const char* name;
        std::function<void(DesktopApp&, ui::SideKeyPoll)> close;
    };
    // The first four cases go through controls_early_close, three with a key event and one with
    // the poll alone. The last two call the closing functions directly and ignore the poll.
    const Case cases[] = {
        {"Escape",
         [](DesktopApp& a, ui::SideKeyPoll poll) {
             FrameInput in = press("Escape");
             EXPECT_TRUE(controls_early_close(a, in, poll));
             EXPECT_FALSE(in.has_key_press("Escape")) << "the press is consumed";
         }},
        {"exit key F1",
         [](DesktopApp& a, ui::SideKeyPoll poll) {
             a.config.keys.exit = "F1";
             FrameInput in = press("F1");
             EXPECT_TRUE(controls_early_close(a, in, poll));
         }},
        {"Escape with exit key F1",
         [](DesktopApp& a, ui::SideKeyPoll poll) {
             // With another exit key set, Escape still closes the window, so a user can leave
             // whatever key is configured.
             a.config.keys.exit = "F1";
             FrameInput in = press("Escape");
             EXPECT_TRUE(controls_early_close(a, in, poll));
         }},
        {"exit key LShift from the keyboard state",
         [this](DesktopApp& a, ui::SideKeyPoll poll) {
             a.config.keys.exit = "LShift";
             // The input frame stays empty in this case: the press reaches the close only through
             // the poll.
             side_.pressed.insert("LShift");
             FrameInput in;
             EXPECT_TRUE(controls_early_close(a, in, poll));
         }},
        {"title bar close", [](DesktopApp& a, ui::SideKeyPoll) { controls_close_button(a); }},
        {"close all", [](DesktopApp& a, ui::SideKeyPoll) { close_all_windows(a); }},
    };
    for (const auto& c : cases) {
        // Without this a file left by the case before could satisfy the check below. Removing a
        // file that does not exist is no error, which the first pass relies on.
        std::filesystem::remove(dir_.path() / "controls.json");
        app_.show_controls = true;
        app_.config.keys.exit = "Escape";
        // The value differs per case, such as "Up by Escape" and then "Up by exit key F1", so an
        // old value in the profile or the file cannot pass for this one.
        app_.config.keys.up = std::string("Up by ") + c.name;
        c.close(app_, side_.poll());
        EXPECT_FALSE(app_.show_controls) << c.name;
        const auto keys = written();
        ASSERT_TRUE(keys) << c.name;
        EXPECT_EQ(keys->up, std::string("Up by ") + c.name);
        EXPECT_EQ(app_.default_profile.keys.up, std::string("Up by ") + c.name) << "the profile holds the edit";
    }
}

TEST_F(ControlsHosting, StaysOpenWhileACaptureAChildWindowOrAClashHoldsIt) {
    struct Case {
        const char* name;
        std::function<void(DesktopApp&)> hold;
    };
    // The first four hold the window through an open capture or child window. The last puts the
    // same key on two actions, which counts as a clash.
    const Case cases[] = {
        {"a key row waits", [](DesktopApp& a) { a.controls_window.capture_target = "up"; }},
        {"binding editor", [](DesktopApp& a) { a.show_binding_editor = true; }},
        {"combo editor", [](DesktopApp& a) { a.show_combo_editor = true; }},
        {"profile picker", [](DesktopApp& a) { a.show_profile_picker = true; }},
        {"keys clash", [](DesktopApp& a) { a.config.keys.select = a.config.keys.up; }},
    };
    for (const auto& c : cases) {
        // A new application per case keeps one hold from staying set during the next.
        DesktopApp app;
        app.program_dir = dir_.path();
        app.show_controls = true;
        app.config.keys = config::ControlKeys::defaults();
        c.hold(app);
        FrameInput in = press("Escape");
        EXPECT_FALSE(controls_early_close(app, in, side_.poll())) << c.name;
        // A close that is refused must leave the press in the frame, or the window that holds it
        // would miss its own Escape.
        EXPECT_TRUE(in.has_key_press("Escape")) << c.name << ": left to the window that holds it";
        EXPECT_TRUE(app.show_controls) << c.name;
    }
    // The close button does nothing while keys clash, and closes once they don't.
    app_.config.keys.select = app_.config.keys.up;
    controls_close_button(app_);
    EXPECT_TRUE(app_.show_controls);
    // A refused close writes no file either, so the clashing keys stay in memory only.
    EXPECT_FALSE(written());
    // Moves Select to a key of its own, which ends the clash; the same call that did nothing above
    // now closes and stores.
    app_.config.keys.select = "Num5";
    controls_close_button(app_);
    EXPECT_FALSE(app_.show_controls);
    EXPECT_TRUE(written());
}

TEST_F(ControlsHosting, EditorCapturesTakeSideKeysFromTheKeyboardState) {
    // Builds a text event that carries no key name, as for a character typed on a key the capture
    // has no name for.
    auto text = [](std::string_view t) {
        ui::InputEvent e;
        e.kind = ui::InputEvent::Kind::Text;
        e.text = std::string(t);
        return e;
    };
    // One capture in one of the two editors. No expected key means that the capture must still be
    // waiting afterwards.
    struct Case {
        const char* name;
        bool combo;
        std::vector<std::string> side;  // held and pressed since the last question
        std::function<void(FrameInput&)> input;
        std::optional<std::string> expected;
    };
    // The rows fix the order of choice: a polled side key wins over a key event, a key name wins
    // over the text it types, and text counts only as a single character, stored as "Char:" and
    // that character. The combo editor does not take CapsLock, neither from the poll nor from an
    // event, while the binding editor does.
    const Case cases[] = {
        {"LShift", false, {"LShift"}, [](FrameInput&) {}, "LShift"},
        {"side key before a press", false, {"RAlt"}, [](FrameInput& in) { push_key(in, "A", true); }, "RAlt"},
        {"typed ñ without a key name", false, {}, [&](FrameInput& in) { in.push(text("ñ")); }, "Char:ñ"},
        {"A beats its text", false, {}, [](FrameInput& in) { push_key(in, "A", true, false, "a"); }, "A"},
        {"two characters", false, {}, [&](FrameInput& in) { in.push(text("ab")); }, std::nullopt},
        {"CapsLock in the binding editor", false, {"CapsLock"}, [](FrameInput&) {}, "CapsLock"},
        {"CapsLock in the combo editor", true, {"CapsLock"},
         [](FrameInput& in) { push_key(in, "CapsLock", true); }, std::nullopt},
        {"Pause in the combo editor", true, {"Pause"}, [](FrameInput&) {}, "Pause"},
        {"Escape in the combo editor", true, {}, [](FrameInput& in) { push_key(in, "Escape", true); }, "Escape"},
    };
    for (const auto& c : cases) {
        DesktopApp app;
        // Pad 2 is not the default position of a list, so a write to the wrong pad shows up in the
        // checks on joy_pads[2].
        app.controls_window.pad = 2;
        app.show_controls = true;
        FakeSideKeys side;
        side.pressed.insert(c.side.begin(), c.side.end());
        FrameInput in;
        c.input(in);
        if (c.combo) {
            app.show_combo_editor = true;
            app.config.joy_pads[2].combos = {ui::new_combo(), ui::new_combo()};
            // The second of two combos waits, so the key must land at index 1 and not simply in
            // the first entry.
            app.controls_window.combo_capture = 1;
            // False means the editor stays open, also in the row where the captured key is Escape
            // itself.
            EXPECT_FALSE(combo_editor_early_close(app, in, side.poll())) << c.name;
            // The capture is still set exactly when the row expects no key.
            EXPECT_EQ(app.controls_window.combo_capture.has_value(), !c.expected) << c.name;
            EXPECT_EQ(app.config.joy_pads[2].combos[1].key, c.expected.value_or("")) << c.name;
            // A combo's key goes straight into the configuration, so a capture marks it changed.
            // The binding editor below works on a draft and must not.
            EXPECT_EQ(app.config_dirty, c.expected.has_value()) << c.name;
            EXPECT_TRUE(app.show_combo_editor) << c.name;
        } else {
            app.show_binding_editor = true;
            app.controls_window.binding_capture = 3;
            EXPECT_FALSE(binding_editor_early_close(app, in, side.poll())) << c.name;
            EXPECT_EQ(app.controls_window.binding_capture.has_value(), !c.expected) << c.name;
            EXPECT_EQ(app.controls_window.binding_draft.keys[3], c.expected.value_or("")) << c.name;
            EXPECT_FALSE(app.config_dirty) << c.name << ": only the draft changes";
        }
        if (c.expected) {
            EXPECT_TRUE(in.events().empty()) << c.name << ": the press is consumed";
        }
    }
}

TEST_F(ControlsHosting, EscapeCapturedKeepsTheEditorOpenAndClosesItWhenIdle) {
    // Copied before any capture, to show at the end that closing on Escape left the pads as they
    // were.
    const config::JoyPads pads_before = app_.config.joy_pads;
    app_.show_binding_editor = true;
    app_.controls_window.binding_capture = 0;
    FrameInput in = press("Escape");
    EXPECT_FALSE(binding_editor_early_close(app_, in, side_.poll()));
    EXPECT_EQ(app_.controls_window.binding_draft.keys[0], "Escape");
    EXPECT_TRUE(app_.show_binding_editor);
    EXPECT_FALSE(in.has_key_press("Escape")) << "nothing later sees the captured press";
    // Ctrl+Escape is no Escape capture: the next key press with a name is.
    app_.controls_window.binding_capture = 1;
    // The modifier is not part of what gets stored: the slot receives plain "Escape", and the
    // press still counts as a capture and not as a close.
    FrameInput ctrl;
    push_key(ctrl, "Escape", true, false, {}, KMOD_LCTRL);
    EXPECT_FALSE(binding_editor_early_close(app_, ctrl, side_.poll()));
    EXPECT_EQ(app_.controls_window.binding_draft.keys[1], "Escape");
    // Idle: Escape closes without writing anything.
    FrameInput next = press("Escape");
    // Both earlier captures have ended, so nothing is waiting and the same key now closes the
    // editor.
    EXPECT_TRUE(binding_editor_early_close(app_, next, side_.poll()));
    EXPECT_FALSE(app_.show_binding_editor);
    EXPECT_FALSE(app_.config_dirty);
    EXPECT_EQ(app_.config.joy_pads, pads_before);
    // A slot number past the four keys ends the capture and stores nothing.
    app_.controls_window.binding_capture = 7;
    FrameInput b = press("B");
    binding_editor_early_close(app_, b, side_.poll());
    EXPECT_FALSE(app_.controls_window.binding_capture);
    for (const auto& key : app_.controls_window.binding_draft.keys) EXPECT_NE(key, "B");
}

TEST_F(ControlsHosting, OkWritesTheBindingWhereItsInputBelongs) {
    const auto f5 = config::Joy1ButtonAssignment::single_key("F5");
    // The same F5 binding with only the flag changed, so its case shows that the flag alone
    // removes the entry.
    auto disabled = f5;
    disabled.disabled = true;
    // One OK press: the edited input, the draft, a check on pad 1 and whether the configuration
    // must be marked changed. Rows that leave out the last field expect a change.
    struct Case {
        std::string name;
        std::optional<config::PadInputSource> input;
        config::Joy1ButtonAssignment draft;
        std::function<bool(const config::JoyPadConfig&)> check;
        bool dirty = true;
    };
    std::vector<Case> cases;
    // For buttons the code is the slot index, checked for 0 to 16. Code 3, for example, must fill
    // slots[3].
    for (std::uint8_t code = 0; code <= 16; ++code)
        cases.push_back({"button " + std::to_string(code), config::PadInputSource{ControlsHostingKind::Button, code}, f5,
                         [code, f5](const config::JoyPadConfig& p) { return p.slots[code] == f5; }});
    // The code picks the axis, 0 to 3 for lx, ly, rx and ry, and the kind picks its sign, so
    // AxisNeg with code 1 belongs in "axis_ly_neg".
    const std::pair<config::PadInputSource, std::string_view> axes[] = {
        {{ControlsHostingKind::AxisPos, 0}, "axis_lx_pos"}, {{ControlsHostingKind::AxisNeg, 1}, "axis_ly_neg"},
        {{ControlsHostingKind::AxisPos, 2}, "axis_rx_pos"}, {{ControlsHostingKind::AxisNeg, 3}, "axis_ry_neg"}};
    for (const auto& [input, field] : axes)
        cases.push_back({std::string(field), input, f5, [field, f5](const config::JoyPadConfig& p) {
                             // Finds the slot by its name instead of a fixed index. A name that is
                             // not in slot_names ends in false, so the case fails and does not
                             // pass unnoticed.
                             for (std::size_t i = 0; i < config::slot_count; ++i)
                                 if (config::slot_names[i] == field) return p.slots[i] == f5;
                             return false;
                         }});
    // Rebuilds the state each case starts from, a default pad with Z on "stick2up", and compares
    // the whole pad with it.
    auto untouched = [](const config::JoyPadConfig& p) {
        config::JoyPadConfig before;
        before.di_map["stick2up"] = config::Joy1ButtonAssignment::single_key("Z");
        return p == before;
    };
    cases.push_back({"axis above 3: nothing written, still changed", config::PadInputSource{ControlsHostingKind::AxisPos, 5}, f5,
                     untouched});
    // Raw inputs are kept in di_map by name. A button gives "btn" and its number, and directions
    // run 0 up, 1 down, 2 left, 3 right behind the prefix of their hat or stick.
    const std::pair<config::PadInputSource, std::string_view> raw[] = {{{ControlsHostingKind::RawButton, 7}, "btn7"},
                                                                        {{ControlsHostingKind::RawDir, 2}, "left"},
                                                                        {{ControlsHostingKind::RawPovDir, 0}, "povup"},
                                                                        {{ControlsHostingKind::RawStick2Dir, 1}, "stick2down"},
                                                                        {{ControlsHostingKind::RawStick3Dir, 3}, "stick3right"}};
    for (const auto& [input, name] : raw)
        cases.push_back({std::string(name), input, f5, [name, f5](const config::JoyPadConfig& p) {
                             auto it = p.di_map.find(std::string(name));
                             return it != p.di_map.end() && it->second == f5;
                         }});
    // Pad 1 starts with Z on "stick2up", so this case and the next prove that an existing entry is
    // erased and not just left unwritten.
    cases.push_back({"disabled raw input removed", config::PadInputSource{ControlsHostingKind::RawStick2Dir, 0}, disabled,
                     [](const config::JoyPadConfig& p) { return !p.di_map.contains("stick2up"); }});
    cases.push_back({"empty stick2up removed", config::PadInputSource{ControlsHostingKind::RawStick2Dir, 0}, {},
                     [](const config::JoyPadConfig& p) { return !p.di_map.contains("stick2up"); }});
    // With no input there is nowhere to write, and this is the one row that expects the changed
    // flag to stay off.
    cases.push_back({"no input: nothing", std::nullopt, f5, untouched, false});
    for (const auto& c : cases) {
        DesktopApp app;
        app.show_binding_editor = true;
        app.controls_window.pad = 1;
        // Left waiting on purpose: OK has to end a pending capture together with the editor.
        app.controls_window.binding_capture = 2;
        app.config.joy_pads = {};
        app.config.joy_pads[1].di_map["stick2up"] = config::Joy1ButtonAssignment::single_key("Z");
        app.controls_window.binding_input = c.input;
        app.controls_window.binding_draft = c.draft;
        apply_binding_editor(app);
        EXPECT_TRUE(c.check(app.config.joy_pads[1])) << c.name;
        // Only the pad chosen in the window may change; pad 0 must still equal a default one.
        EXPECT_EQ(app.config.joy_pads[0], config::JoyPadConfig{}) << c.name << ": another pad";
        EXPECT_EQ(app.config_dirty, c.dirty) << c.name;
        EXPECT_FALSE(app.show_binding_editor) << c.name;
        EXPECT_FALSE(app.controls_window.binding_capture) << c.name;
    }
}

}  // namespace
}  // namespace vlm_desktop::app
