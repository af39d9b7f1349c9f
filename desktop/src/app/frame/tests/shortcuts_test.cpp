// The main window's shortcuts: when they are off, what each one changes,
// and the preview pop-up's size watch.
#include <SDL.h>

#include <functional>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::app {
namespace {

using testing::RecordingGui;

// Builds the input of one frame from key names and SDL modifier bits. The presses carry no text,
// so a test about typed characters has to call push_key itself.
ui::FrameInput keys(std::initializer_list<std::pair<std::string_view, std::uint16_t>> presses) {
    ui::FrameInput in;
    for (const auto& [name, mods] : presses) push_key(in, name, true, false, {}, mods);
    return in;
}
ui::FrameInput ctrl(std::string_view name) { return keys({{name, KMOD_LCTRL}}); }
ui::FrameInput key(std::string_view name) { return keys({{name, 0}}); }

// Starts with two scanned systems, a list of two games and the focus on the games. No database is
// open yet; a test that needs one calls open_system.
struct Shortcuts : ::testing::Test {
    testing::ProgramFolder folder;
    DesktopApp& app = folder.app;
    RecordingGui gui;

    Shortcuts() {
        folder.add_system("Arcade", {"Pac", "Dig"});
        folder.add_system("Pinball", {"Tilt"});
        folder.scan();
        app.game_list = {db::GameListRow{}, db::GameListRow{}};
        // The rows are made by hand, so their ids are known to be 1 and 2 whatever the databases
        // hold.
        app.game_list.change(0).id = 1;
        app.game_list.change(1).id = 2;
        app.games_focused = true;
    }
    // Runs one frame of shortcuts. Passing false for windows_closed_at_start plays a frame that
    // began with a window still open.
    void press(ui::FrameInput input, bool windows_closed_at_start = true) {
        ShortcutFrame frame;
        frame.windows_closed_at_start = windows_closed_at_start;
        shortcut_keys(app, input, gui, frame);
        // shortcut_keys takes spent keys out of the input. What is left is kept here so that a
        // test can tell a spent key from one passed on.
        last_input = std::move(input);
    }
    ui::FrameInput last_input;
};

TEST_F(Shortcuts, NothingReactsWhileAWindowEditModeAGameOrTheExitQuestionHoldsTheWindow) {
    // One example of each kind of state that turns the shortcuts off. ModalGuard goes through the
    // hosted windows one by one.
    const std::pair<const char*, std::function<void(DesktopApp&)>> gates[] = {
        {"hosted window", [](DesktopApp& a) { a.show_notes = true; }},
        {"edit mode", [](DesktopApp& a) { a.select_guard = true; }},
        {"game running", [](DesktopApp& a) { a.game_running = true; }},
        {"exit question", [](DesktopApp& a) { a.exit_dialog_open = true; }},
    };
    for (const auto& [name, gate] : gates) {
        DesktopApp fresh;
        // With systems present, a key that does nothing is held back by the gate and not by an
        // empty system list.
        fresh.systems = app.systems;
        gate(fresh);
        // Three keys in one frame, each with its own trace: F1 would open About, Ctrl+P the
        // settings, and F11 would switch kiosk mode.
        ui::FrameInput in = key("F1");
        push_key(in, "P", true, false, {}, KMOD_LCTRL);
        push_key(in, "F11", true);
        ShortcutFrame frame;
        shortcut_keys(fresh, in, gui, frame);
        EXPECT_FALSE(fresh.show_about) << name;
        EXPECT_FALSE(fresh.show_settings) << name;
        EXPECT_FALSE(fresh.config.kiosk_mode) << name;
        EXPECT_TRUE(in.has_key_press("F1")) << name << ": the keys stay for whoever holds the window";
    }
}

TEST_F(Shortcuts, CtrlASelectsEverythingOfTheFocusedListAndLeavesTheKeyForATextField) {
    press(ctrl("A"));
    // These are the ids of the rows, not their positions, which would be 0 and 1.
    EXPECT_EQ(app.selected_ids, (std::set<std::int64_t>{1, 2}));
    EXPECT_TRUE(app.selected_systems.empty());
    EXPECT_TRUE(last_input.has_key_press("A"));

    app.systems_focused = true;
    app.games_focused = false;
    press(ctrl("A"));
    // The second press finds both systems selected already. Adding them again without a check
    // would give four entries.
    press(ctrl("A"));
    EXPECT_EQ(app.selected_systems.size(), 2u) << "each system once";
}

TEST_F(Shortcuts, WindowKeysOpenTheirWindows) {
    struct Case {
        const char* name;
        ui::FrameInput input;
        std::function<bool(const DesktopApp&)> opened;
    };
    // Not const, because shortcut_keys removes the spent key from the input of each case.
    Case cases[] = {
        {"F1", key("F1"), [](const DesktopApp& a) { return a.show_about; }},
        {"Ctrl+P", ctrl("P"), [](const DesktopApp& a) { return a.show_settings; }},
        {"Ctrl+T", ctrl("T"), [](const DesktopApp& a) { return a.show_statistics; }},
        {"Ctrl+J", ctrl("J"), [](const DesktopApp& a) { return a.show_controls; }},
        {"Ctrl+D", ctrl("D"), [](const DesktopApp& a) { return a.show_emulators; }},
        {"Ctrl+N", ctrl("N"), [](const DesktopApp& a) { return a.show_new_database; }},
        {"Ctrl+I", ctrl("I"), [](const DesktopApp& a) { return a.show_import_databases; }},
        {"Ctrl+M", ctrl("M"), [](const DesktopApp& a) { return a.show_mame_import; }},
        {"Ctrl+R", ctrl("R"), [](const DesktopApp& a) { return a.show_folder_import; }},
        {"Ctrl+K", ctrl("K"), [](const DesktopApp& a) { return a.show_custom_categories; }},
    };
    for (auto& c : cases) {
        // A new application each time, as the window opened by one case would block the key of the
        // next. It has no systems either, so these keys must work before any database exists.
        DesktopApp fresh;
        ShortcutFrame frame;
        shortcut_keys(fresh, c.input, gui, frame);
        EXPECT_TRUE(c.opened(fresh)) << c.name;
        EXPECT_TRUE(c.input.empty()) << c.name << ": the key goes no further";
    }
    // A plain letter is not a shortcut.
    DesktopApp fresh;
    // The same letter as Ctrl+N above, now without the modifier.
    ui::FrameInput plain = key("N");
    ShortcutFrame frame;
    shortcut_keys(fresh, plain, gui, frame);
    EXPECT_FALSE(fresh.show_new_database);
}

TEST_F(Shortcuts, ImportWindowsWaitForARunningImport) {
    {
        // The lock lives only in this block. It has to be released before the presses below, whose
        // outcome depends on the status it guards.
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportRunning{"Iniciando importación...", 0};
    }
    for (auto name : {"I", "M", "R"}) press(ctrl(name));
    EXPECT_FALSE(app.show_import_databases || app.show_mame_import || app.show_folder_import);
    {
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportIdle{};
    }
    press(ctrl("I"));
    EXPECT_TRUE(app.show_import_databases);
    // An open import window is itself a modal state and would swallow the next shortcut, so each
    // one is closed before the next key is tried.
    app.show_import_databases = false;
    press(ctrl("M"));
    EXPECT_TRUE(app.show_mame_import);
    app.show_mame_import = false;
    press(ctrl("R"));
    EXPECT_TRUE(app.show_folder_import);
}

TEST_F(Shortcuts, CtrlFFocusesTheSearchFieldOnlyWithSystems) {
    press(ctrl("F"));
    EXPECT_TRUE(app.focus_search_field);
    EXPECT_EQ(app.focus_region, 0);

    DesktopApp empty;
    // Any region other than 0 will do: it makes an unwanted move to the search field's region
    // visible.
    empty.focus_region = 4;
    ui::FrameInput in = ctrl("F");
    ShortcutFrame frame;
    shortcut_keys(empty, in, gui, frame);
    EXPECT_FALSE(empty.focus_search_field);
    EXPECT_EQ(empty.focus_region, 4);
}

TEST_F(Shortcuts, PlusFollowsTheFocus) {
    // Game list focused, no database open: nothing.
    press(key("Plus"));
    EXPECT_FALSE(app.show_add_game);
    EXPECT_FALSE(app.show_new_database);
    // With the database open: a new game.
    ASSERT_TRUE(open_system(app, 0));
    // The focus has not been touched since the first press; the open database is what makes Plus
    // act now.
    press(key("Plus"));
    EXPECT_TRUE(app.show_add_game);
    // The system list focused: a new database.
    app.show_add_game = false;
    // games_focused is not cleared here, and Plus still goes to the system list. The add-game
    // window had to be closed first, since it would hold the key back.
    app.systems_focused = true;
    press(key("Plus"));
    EXPECT_TRUE(app.show_new_database);
    EXPECT_FALSE(app.show_add_game);
    EXPECT_FALSE(last_input.has_key_press("Plus")) << "the key that opened a window is spent";
    // Typed into a text field it is only a character.
    app.show_new_database = false;
    // Stands for a text field that is taking input. The system list keeps its focus, so without
    // this the press would open the window again.
    gui.text_entry = true;
    press(key("Plus"));
    EXPECT_FALSE(app.show_new_database);
}

TEST_F(Shortcuts, DeleteAimsAtTheFocusedListOnly) {
    // A game is selected while the system list has the focus and no system is chosen. This is the
    // case where a careless fall-back would aim at the wrong thing.
    app.selected_game = 2;
    app.systems_focused = true;
    app.games_focused = false;
    press(key("Delete"));
    EXPECT_FALSE(app.delete_system_target);
    EXPECT_FALSE(app.delete_game_target) << "no fall-back to the selected game";

    app.selected_system = 1;
    press(key("Delete"));
    // The system is aimed at by the path of its database, taken from the entry at index 1.
    EXPECT_EQ(app.delete_system_target, app.systems[1].db_path.string());

    // A pending delete question is modal and would stop the presses that follow.
    app.delete_system_target.reset();
    // games_focused is still false from above, so neither list is marked as focused for the rest
    // of this test. Delete then goes to the selected game.
    app.systems_focused = false;
    press(keys({{"Delete", KMOD_LSHIFT}}));
    EXPECT_FALSE(app.delete_game_target) << "only a plain Delete";
    gui.focused_widget = true;
    press(key("Delete"));
    EXPECT_FALSE(app.delete_game_target) << "a focused widget keeps its Delete";
    gui.focused_widget = false;
    press(key("Delete"));
    EXPECT_EQ(app.delete_game_target, 2);

    // Marked games: the question about all of them, with their count.
    app.delete_game_target.reset();
    // Marked games take precedence over the single selected game, which is still 2. The one-game
    // target stays empty and the other question opens instead.
    app.selected_ids = {2, 3, 4};
    press(key("Delete"));
    EXPECT_FALSE(app.delete_game_target);
    EXPECT_TRUE(app.show_delete_selected_games);
}

TEST_F(Shortcuts, CtrlDigitPicksADetailTabOnlyWithADetail) {
    press(ctrl("Num3"));
    EXPECT_EQ(app.detail_tab, 0);
    app.detail = db::GameDetail{};
    press(ctrl("Num3"));
    // Tabs count from 0 and keys from 1, so Num3 gives tab 2.
    EXPECT_EQ(app.detail_tab, 2);
    EXPECT_FALSE(last_input.has_key_press("Num3"));
    press(key("Num5"));
    EXPECT_EQ(app.detail_tab, 2) << "without Ctrl a digit is no tab key";
}

// Escape closes windows and leaves fields as well, so as an exit key it needs three things
// together: kiosk mode, no focused widget and no window open when the frame began. The presses
// below fail one condition at a time before the last one meets them all.
TEST_F(Shortcuts, EscapeAsExitKeyCountsOnlyInKioskMode) {
    app.config.keys.exit = "Escape";
    press(key("Escape"));
    EXPECT_FALSE(app.exit_dialog_open);
    app.config.kiosk_mode = true;
    gui.focused_widget = true;
    press(key("Escape"));
    EXPECT_FALSE(app.exit_dialog_open) << "a focused field or button keeps Escape";
    gui.focused_widget = false;
    press(key("Escape"), /*windows_closed_at_start=*/false);
    EXPECT_FALSE(app.exit_dialog_open) << "the Escape that closed a window this frame";
    press(key("Escape"));
    EXPECT_TRUE(app.exit_dialog_open);
    EXPECT_FALSE(last_input.has_key_press("Escape")) << "the press that opened the question is spent";

    // Any other exit key works outside kiosk mode, and is spent with its text.
    DesktopApp plain;
    plain.config.keys.exit = "Char:q";
    ui::FrameInput in;
    push_key(in, "Char:q", true, false, "q");
    ShortcutFrame frame;
    shortcut_keys(plain, in, gui, frame);
    EXPECT_TRUE(plain.exit_dialog_open);
    // Empty means that the typed "q" is gone along with the key press, so it cannot end up in a
    // text field later in the frame.
    EXPECT_TRUE(in.empty());
}

TEST_F(Shortcuts, F11TwiceReturnsToTheSameKioskStateAndMarksTheConfigurationEachTime) {
    press(key("F11"));
    EXPECT_TRUE(app.config.kiosk_mode);
    EXPECT_TRUE(app.config_dirty);
    EXPECT_TRUE(gui.called("fullscreen"));
    EXPECT_FALSE(gui.called("maximise"));

    // Cleared so that the check below proves the second press marks the configuration again.
    app.config_dirty = false;
    gui.next_frame();
    press(key("F11"));
    EXPECT_FALSE(app.config.kiosk_mode);
    EXPECT_TRUE(app.config_dirty);
    // Windowed, maximised and with its icon, all in this frame.
    EXPECT_LT(gui.index_of("windowed"), gui.index_of("maximise"));
    EXPECT_TRUE(gui.called("icon"));
}

TEST_F(Shortcuts, FavouriteAndSelectKeys) {
    // A plain digit can be the select key without clashing with the detail tabs, which need Ctrl.
    app.config.keys.select = "Num5";
    press(key("Num5"));
    EXPECT_TRUE(app.systems_focused);
    EXPECT_FALSE(app.games_focused);
    // The same key moves the focus back, so each press swaps the two lists.
    press(key("Num5"));
    EXPECT_FALSE(app.systems_focused);
    EXPECT_TRUE(app.games_focused);
    gui.focused_widget = true;
    press(key("Num5"));
    EXPECT_TRUE(app.games_focused) << "a focused widget keeps the key";
}

TEST_F(Shortcuts, ThePreviewPopUpClosesOnAResizeOverTwoPointsAKeyOrLostFocus) {
    // A resize is measured against an earlier size, so one frame has to pass before the pop-up
    // opens.
    press({});  // notes the size
    app.preview_popup_target = 1;
    gui.screen.right += 1;
    press({});
    EXPECT_TRUE(app.preview_popup_open()) << "one point is no resize";
    // The edge is now 3 points from the last frame and 4 from the first, over the limit of two by
    // either measure.
    gui.screen.right += 3;
    press({});
    EXPECT_FALSE(app.preview_popup_open());

    // The pop-up counts as open through this field as well as through the target set earlier. It
    // is set again before the lost-focus check because the arrow key has closed the pop-up.
    app.preview_popup_state = 2;
    press(key("Escape"));
    EXPECT_TRUE(app.preview_popup_open()) << "Escape is the pop-up's own";
    press(key("ArrowDown"));
    EXPECT_FALSE(app.preview_popup_open());

    app.preview_popup_state = 2;
    gui.active = false;
    press({});
    EXPECT_FALSE(app.preview_popup_open());
}

}  // namespace
}  // namespace vlm_desktop::app
