// Edit mode's keys against a table of frames: what starts, cancels and
// saves an edit, which presses the rest of the frame still sees.
#include <SDL.h>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using testing::RecordingGui;

// One key press queued for the frame. ctrl becomes KMOD_LCTRL when the press is pushed, so {"S",
// true} is Ctrl+S and {"S"} is a bare S.
struct Press {
    const char* key;
    bool ctrl = false;
};

// The defaults describe a frame that ends outside edit mode with nothing saved, opened or asked,
// so a row names just the fields that differ. An empty left means the frame took every press.
struct Outcome {
    bool editing = false, multi = false, buffer_from_detail = false;
    int single_saves = 0, multi_saves = 0;
    bool scraper_settings = false;
    bool asked = false;  // the multi-edit's question, before any save
    std::vector<std::string> left;  // presses still in the input
};

// setup runs after the test has installed one system and the counting save services, so a row can
// undo that start.
struct Case {
    const char* name;
    std::function<void(DesktopApp&)> setup;
    std::vector<Press> presses;
    Outcome want;
};

TEST(EditKeys, StartCancelAndSave) {
    // The detail's id, selected_game and selected_ids all say 7, so F2 finds one selected game
    // with a loaded detail to fill the form from.
    auto one_detail = [](DesktopApp& a) {
        db::GameDetail d;
        d.id = 7;
        d.name = "Galaxy Raiders";
        d.year = "1983";
        a.detail = d;
        a.selected_game = 7;
        a.selected_ids = {7};
    };
    // Sets both flags because the loop checks them against the same expected value. "typed" marks
    // the user's text: a save must still find it, a cancelled edit must lose it.
    auto editing = [](DesktopApp& a) {
        a.select_guard = a.detail_editing = true;
        a.edit_form.name = "typed";
    };
    // Escape cancels yet stays in the input, and it beats a Ctrl+S of the same frame: no save
    // runs, though the S is taken. F2 with nothing to edit is taken too, but with no systems or
    // with a window open it is left alone.
    const Case cases[] = {
        {"F2, two selected: multi-edit, empty", [](DesktopApp& a) { a.selected_ids = {1, 2}; }, {{"F2"}},
         {.editing = true, .multi = true, .left = {}}},
        {"F2, one with detail: its fields", one_detail, {{"F2"}}, {.editing = true, .buffer_from_detail = true, .left = {}}},
        {"F2, no detail", [](DesktopApp& a) { a.selected_ids = {1}; }, {{"F2"}}, {.left = {}}},
        {"F2 while editing", editing, {{"F2"}}, {.editing = true, .left = {}}},
        {"Escape while editing", editing, {{"Escape"}}, {.left = {"Escape"}}},
        {"Ctrl+S while editing", editing, {{"S", true}}, {.editing = true, .single_saves = 1, .left = {}}},
        {"Ctrl+S in a multi-edit",
         [&](DesktopApp& a) {
             editing(a);
             a.multi_edit_mode = true;
         },
         {{"S", true}}, {.editing = true, .multi = true, .multi_saves = 1, .left = {}}},
        {"Ctrl+S in a multi-edit of two games",
         [&](DesktopApp& a) {
             editing(a);
             a.multi_edit_mode = true;
             // With two ids selected the question comes first, so multi_saves stays 0; the row
             // above has no ids and saves at once.
             a.selected_ids = {1, 2};
         },
         {{"S", true}}, {.editing = true, .multi = true, .asked = true, .left = {}}},
        {"Escape and Ctrl+S together", editing, {{"Escape"}, {"S", true}}, {.left = {"Escape"}}},
        {"Ctrl+S outside edit mode", [](DesktopApp& a) { a.scraper_settings_tab = 3; }, {{"S", true}},
         {.scraper_settings = true, .left = {}}},
        {"S alone", editing, {{"S"}}, {.editing = true, .left = {"S"}}},
        {"no systems", [](DesktopApp& a) { a.systems.clear(); a.selected_ids = {1, 2}; }, {{"F2"}},
         {.left = {"F2"}}},
        {"a window open", [](DesktopApp& a) { a.show_about = true; a.selected_ids = {1, 2}; }, {{"F2"}},
         {.left = {"F2"}}},
    };
    for (const auto& c : cases) {
        DesktopApp app;
        app.systems = {{"Arcade", "Arcade.sqlite", std::nullopt}};
        int single = 0, multi = 0;
        app.services.save_game_edits = [&](DesktopApp& a) {
            // The stub counts and leaves the editor open, which is why the Ctrl+S rows still
            // expect editing.
            ++single;
            EXPECT_EQ(a.edit_form.name, "typed");
        };
        app.services.save_multi_edit = [&](DesktopApp&) { ++multi; };
        c.setup(app);
        ui::FrameInput input;
        for (const auto& p : c.presses) push_key(input, p.key, true, false, {}, p.ctrl ? KMOD_LCTRL : 0);
        RecordingGui gui;
        edit_mode_keys(app, input, gui);

        EXPECT_EQ(app.select_guard, c.want.editing) << c.name;
        EXPECT_EQ(app.detail_editing, c.want.editing) << c.name << ": the detail panel's editor agrees";
        EXPECT_EQ(app.multi_edit_mode, c.want.multi) << c.name;
        EXPECT_EQ(single, c.want.single_saves) << c.name;
        EXPECT_EQ(multi, c.want.multi_saves) << c.name;
        EXPECT_EQ(app.show_scraper_settings, c.want.scraper_settings) << c.name;
        EXPECT_EQ(app.show_multi_edit_question, c.want.asked) << c.name;
        if (c.want.scraper_settings) {
            // The row starts on tab 3, so 0 shows that the shortcut sets the tab instead of
            // keeping the last one.
            EXPECT_EQ(app.scraper_settings_tab, 0) << c.name;
        }
        if (c.want.buffer_from_detail) {
            EXPECT_EQ(app.edit_form.name, "Galaxy Raiders") << c.name;
            EXPECT_EQ(app.edit_form.year, "1983") << c.name;
        } else if (!c.want.editing) {
            EXPECT_EQ(app.edit_form, db::GameEditForm{}) << c.name;
        }
        std::vector<std::string> left;
        for (const auto& e : input.events())
            if (e.kind == ui::InputEvent::Kind::Key && e.pressed) left.push_back(e.key);
        EXPECT_EQ(left, c.want.left) << c.name;
    }
}

}  // namespace
}  // namespace vlm_desktop::app
