// The three-column text list: geometry, scroll rules, names and colours;
// its keys and clicks on the application state; and the view on a
// headless toolkit context driven by scripted frame input.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/game_list/tests/game_rows.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using testing::numbered_games;

auto games(std::size_t n) { return numbered_games(n); }

// The list always shows three columns, so a width of 300 gives 100 each. A height of 185 holds ten
// rows of 18.5; a height of 12 is under one row, yet the count stays at 1 and the row shrinks to
// 12, so a caller can divide by the row count.
TEST(TextList, Geometry) {
    auto g = text_list_geometry(300, 12);
    EXPECT_EQ(g.rows, 1u) << "lower than one row still has one";
    EXPECT_FLOAT_EQ(g.row_height, 12);
    g = text_list_geometry(300, 185);
    EXPECT_EQ(g.rows, 10u);
    EXPECT_FLOAT_EQ(g.row_height, 18.5f) << "rows stretch to fill the height";
    EXPECT_FLOAT_EQ(g.column_width, 100);
}

TEST(TextList, ScrollRules) {
    struct Case {
        const char* name;
        std::size_t top, target, count, expected;
    };
    // With r = 10 the screen holds 30 games, top to top + 29. A target outside that range moves
    // the top to the start of the target's column, held to count - 3r: 34 of 35 would start at 30
    // but stops at 5, and 99 of 100 would start at 90 but stops at 70.
    const Case keyboard[] = {
        {"target on screen", 0, 29, 35, 0},
        {"End on 35 games: count - 3r", 0, 34, 35, 5},
        {"below the screen: its column start", 0, 47, 100, 40},
        {"above the screen", 50, 12, 100, 10},
        {"never past count - 3r", 0, 99, 100, 70},
        {"short list", 7, 3, 20, 0},
    };
    for (const auto& c : keyboard) EXPECT_EQ(keyboard_scroll(c.top, c.target, 10, c.count), c.expected) << c.name;

    struct Wheel {
        const char* name;
        std::size_t top;
        float delta;
        std::size_t count, expected;
    };
    // A negative delta scrolls down. Unlike the keyboard, the wheel stops at a multiple of r: with
    // 35 games count - 3r is 5, whose last multiple of 10 is 0, so nothing moves. With 105 games
    // the limit is 75 but the wheel's stop is 70, so a step down from 75 goes back to 70. Going up
    // just subtracts r, 25 to 15, without aligning to a column.
    const Wheel wheel[] = {
        {"35 games: down stays at 0", 0, -50, 35, 0},
        {"down one column", 0, -50, 100, 10},
        {"down stops at the last multiple of r", 70, -50, 100, 70},
        {"down from a keyboard top past it", 75, -50, 105, 70},
        {"up one column", 25, 50, 100, 15},
        {"up stops at 0", 5, 50, 100, 0},
        {"small deltas do nothing", 30, 8, 100, 30},
    };
    for (const auto& c : wheel) EXPECT_EQ(wheel_scroll(c.top, c.delta, 10, c.count), c.expected) << c.name;
}

// At width 300 eleven characters fit: a longer name keeps ten and takes the ellipsis as the
// eleventh, while a name of exactly eleven is left whole. The accented name has two-byte letters
// within its first ten characters, so a cut by bytes would end earlier.
TEST(TextList, Names) {
    const std::string forty(40, 'x');
    EXPECT_EQ(shortened_name(forty, 300), std::string(10, 'x') + "…");
    EXPECT_EQ(shortened_name(std::string(11, 'x'), 300), std::string(11, 'x'));
    EXPECT_EQ(shortened_name(forty, 120), forty) << "n <= 3: no cut";
    EXPECT_EQ(shortened_name("Pokémon Ñandú Edición Especial Completa", 300), "Pokémon Ña…") << "cut by characters";

    // The second argument asks for the RocketLauncher name. Without one the file name is shown,
    // not the game's own name.
    db::GameListRow row;
    row.name = "Pac-Man";
    row.filename = "pacman";
    EXPECT_EQ(display_name(row, false), "Pac-Man");
    EXPECT_EQ(display_name(row, true), "pacman") << "no RocketLauncher name: the file name";
    row.rl_name = "Pac-Man (Namco)";
    EXPECT_EQ(display_name(row, true), "Pac-Man (Namco)");
}

// The flags are, in order, selected, list focused and marked; the last argument is the ROM state,
// where nullopt means unknown and leaves the name in its usual colour. The ROM colour affects the
// name only after the selection has been decided, so it overrides accent_text too.
TEST(TextList, ItemColours) {
    const ThemePalette& p = theme_palette(0);
    auto look = text_item_look(p, true, true, false, std::nullopt);
    EXPECT_EQ(look.fill, p[PaletteSlot::accent]);
    EXPECT_EQ(look.name, p[PaletteSlot::accent_text]);
    EXPECT_EQ(look.icon, p[PaletteSlot::accent_text]);
    look = text_item_look(p, true, false, true, std::nullopt);
    EXPECT_EQ(look.fill, p[PaletteSlot::selection_fill]) << "selected wins over marked";
    EXPECT_EQ(look.icon, p[PaletteSlot::muted_text]);
    EXPECT_EQ(look.name, p[PaletteSlot::text]);
    look = text_item_look(p, false, true, true, std::nullopt);
    ASSERT_TRUE(look.fill);
    EXPECT_EQ(look.fill->a, 60);
    // The scale applies to the alpha as well as the colour: an alpha of 255 times 60/255 gives the
    // 60 checked above.
    EXPECT_EQ(*look.fill, scale_linear(p[PaletteSlot::accent], 60.0 / 255));
    look = text_item_look(p, false, true, false, std::nullopt);
    EXPECT_FALSE(look.fill);
    EXPECT_EQ(look.icon, p[PaletteSlot::progress_fill]);
    EXPECT_EQ(text_item_look(p, true, true, false, false).name, (Rgba{0xFF, 0xB0, 0xB0, 0xFF}))
        << "a missing ROM is red even when selected";
    EXPECT_EQ(text_item_look(p, false, true, false, true).name, (Rgba{0x78, 0xE6, 0x8C, 0xFF}));
    // The light themes take deeper shades.
    EXPECT_EQ(text_item_look(theme_palette(4), false, true, false, true).name, (Rgba{0x14, 0x56, 0x1F, 0xFF}));
    EXPECT_EQ(text_item_look(theme_palette(1), false, true, false, false).name, (Rgba{0x8C, 0x14, 0x14, 0xFF}));
}

// The list's rows and, behind them, a system database holding the same
// games, so that selecting one reads its record as the program does.
struct ListState : ::testing::Test {
    // Declared before app so that it is destroyed after it: the database that app.db holds open
    // lies in this directory.
    db::testing::TempDir dir;
    app::DesktopApp app;
    ListState() {
        app.program_dir = dir.path();
        app.games_focused = true;
        // 35 games are five more than the 30 that three columns of ten show, so the keyboard can
        // scroll to a top of 5 at most.
        fill(35);
    }
    // Replaces the rows and the database together, so that each id in the list has its record. The
    // selection, the marks and the scroll position are left as they were; a test that refills must
    // reset those it relies on.
    void fill(std::size_t n) {
        app.game_list = games(n);
        const std::string path = dir.file("Arcade.sqlite");
        // The old connection has to be closed before its file is removed and a new database is
        // made at the same path; otherwise the inserts below could meet the ids of the previous
        // fill.
        app.db.reset();
        std::filesystem::remove(path);
        auto opened = db::open_system_db(path);
        ASSERT_TRUE(opened) << opened.error().to_string();
        // The name goes into the SQL text unescaped, so the generated names must not hold a single
        // quote.
        for (const auto& row : app.game_list)
            db::testing::exec(opened->conn(), "INSERT INTO games (id, name) VALUES (" + std::to_string(row.id) +
                                                  ", '" + row.name + "')");
        app.db = std::move(*opened);
        app.current_db_path = path;
    }
    // Puts all presses into one frame's input and passes it to the handler once, in the order
    // given. The result tells whether the handler took a key. Ten rows match the 185-high list of
    // the view tests.
    bool keys(std::initializer_list<std::pair<const char*, std::uint16_t>> presses, std::size_t rows = 10) {
        FrameInput in;
        for (auto [name, mods] : presses) push_key(in, name, true, false, {}, mods);
        return text_list_keys(app, in, rows);
    }
    std::int64_t id(std::size_t i) const { return app.game_list.id(i); }
};

TEST_F(ListState, KeysMoveSelectAndScroll) {
    struct Case {
        const char* name;
        std::optional<std::size_t> from;
        const char* key;
        std::uint16_t mods;
        std::size_t to, top;
    };
    // Each case starts from top 0 with ten rows. Page down adds 3r: 2 + 30 = 32, whose column
    // start 30 is held to 5. Left from 4 would be -6 and is held to 0. A key that can't move the
    // selection, such as up at 0, still counts as taken.
    const Case cases[] = {
        {"down from nothing selected: index 0 + 1", std::nullopt, "ArrowDown", 0, 1, 0},
        {"up stops at 0", 0u, "ArrowUp", 0, 0, 0},
        {"right: one column on", 3u, "ArrowRight", 0, 13, 0},
        {"left: one column back, not below 0", 4u, "ArrowLeft", 0, 0, 0},
        {"page down: one screen", 2u, "PageDown", 0, 32, 5},
        {"page up", 32u, "PageUp", 0, 2, 0},
        {"End: last game, top count - 3r", 0u, "End", 0, 34, 5},
        {"Home", 20u, "Home", 0, 0, 0},
    };
    for (const auto& c : cases) {
        app.selected_game = c.from ? std::optional(id(*c.from)) : std::nullopt;
        app.game_list_top_row = 0;
        EXPECT_TRUE(keys({{c.key, c.mods}})) << c.name;
        EXPECT_EQ(app.selected_game, id(c.to)) << c.name;
        EXPECT_EQ(app.game_list_top_row, c.top) << c.name;
        EXPECT_TRUE(app.selected_ids.empty()) << c.name;
    }
    app.selected_game = id(5);
    FrameInput in;
    push_key(in, "ArrowDown", true, false, {}, KMOD_LCTRL);
    EXPECT_FALSE(text_list_keys(app, in, 10));
    EXPECT_TRUE(in.has_key_press("ArrowDown")) << "a press with Ctrl is left for others";
}

// A configured key replaces the default, while a name that is no key falls back to it. So S moves
// 5 to 6, ArrowUp moves back to 5, and ArrowDown does nothing.
TEST_F(ListState, ConfiguredKeysAndTheirFallback) {
    app.config.keys.down = "S";
    app.config.keys.up = "not a key";
    app.selected_game = id(5);
    keys({{"S", 0}});
    EXPECT_EQ(app.selected_game, id(6));
    keys({{"ArrowUp", 0}});
    EXPECT_EQ(app.selected_game, id(5));
    keys({{"ArrowDown", 0}});
    EXPECT_EQ(app.selected_game, id(5)) << "ArrowDown is no longer the down key";
}

// With Shift the range runs from the selected game to the target, both included, and the selection
// moves to the target: Home from 12 marks 0 to 12, 13 games. The marks are cleared between steps
// so that each count is that of one range.
TEST_F(ListState, ShiftRangesAndCtrlA) {
    keys({{"End", KMOD_LSHIFT}});
    EXPECT_EQ(app.selected_ids.size(), 35u) << "Shift+End with nothing selected marks first to last";
    EXPECT_EQ(app.selected_game, id(34));
    EXPECT_EQ(app.game_list_top_row, 5u);

    app.selected_ids.clear();
    app.selected_game = id(12);
    keys({{"Home", KMOD_LSHIFT}});
    EXPECT_EQ(app.selected_ids.size(), 13u);
    EXPECT_EQ(app.selected_game, id(0));

    app.selected_ids.clear();
    keys({{"A", KMOD_LCTRL}});
    EXPECT_EQ(app.selected_ids.size(), 35u);
}

// The lock stops whatever would move the selection, and with it the marking by Shift+End. Ctrl+A
// moves nothing, so it still works.
TEST_F(ListState, LaunchLockKeepsTheSelection) {
    app.launch_lock = true;
    app.selected_game = id(3);
    keys({{"ArrowDown", 0}, {"End", KMOD_LSHIFT}});
    EXPECT_EQ(app.selected_game, id(3));
    EXPECT_TRUE(app.selected_ids.empty());
    keys({{"A", KMOD_LCTRL}});
    EXPECT_EQ(app.selected_ids.size(), 35u) << "Ctrl+A still marks";
}

TEST_F(ListState, Clicks) {
    // Both calls share one PendingListAction, and the state is checked only after the second, so
    // the checks hold whichever of the two makes a change.
    auto click = [&](std::size_t index, ItemClick c) {
        PendingListAction pending;
        text_list_click(app, index, c, pending);
        text_list_finish(app, pending);
    };
    // The braces fill ItemClick by position: the first flag is the left button, the second the
    // right, the fourth Ctrl and the fifth Shift. The point at the end is where a menu opens.
    const ItemClick plain{true, false, false, false, false, {}};
    const ItemClick ctrl{true, false, false, true, false, {}};
    const ItemClick shift{true, false, false, false, true, {}};
    const ItemClick right{false, true, false, false, false, {40, 50}};

    click(4, plain);
    EXPECT_EQ(app.selected_game, id(4));
    click(7, ctrl);
    EXPECT_EQ(app.selected_ids, (std::set{id(4), id(7)})) << "Ctrl marks the game and the selected one";
    click(7, ctrl);
    EXPECT_EQ(app.selected_ids, (std::set{id(4)})) << "a marked game is unmarked";
    EXPECT_EQ(app.selected_game, id(4)) << "the selection stays";

    app.selected_ids.clear();
    click(9, shift);
    EXPECT_EQ(app.selected_ids.size(), 6u) << "from the selected game to the clicked one";
    // The next result also shows that a Shift click, unlike Shift+End, leaves the selection where
    // it was: had it moved to 9, this click would mark 4 to 9 instead of 4 alone.
    app.selected_ids.clear();
    click(4, shift);
    EXPECT_EQ(app.selected_ids, (std::set{id(4)})) << "shift on the selected game";
    app.selected_ids.clear();
    app.selected_game.reset();
    click(6, shift);
    EXPECT_EQ(app.selected_ids, (std::set{id(6)})) << "shift with nothing selected";

    // A right click on a marked game opens the menu for the whole selection. On an unmarked one it
    // drops the marks, selects that game, opens its own menu and forgets a deletion waiting for an
    // answer.
    app.selected_game = id(1);
    app.selected_ids = {id(6), id(8)};
    click(8, right);
    EXPECT_EQ(app.selection_menu, (Point{40, 50}));
    EXPECT_FALSE(app.game_menu);
    EXPECT_EQ(app.selected_game, id(1)) << "the selection menu leaves the selection";
    app.delete_game_target = id(3);
    click(10, right);
    EXPECT_TRUE(app.selected_ids.empty());
    EXPECT_FALSE(app.selection_menu);
    EXPECT_EQ(app.selected_game, id(10));
    ASSERT_TRUE(app.game_menu);
    EXPECT_EQ(app.game_menu->first, id(10));
    EXPECT_FALSE(app.delete_game_target);
}

// While the details are being edited a click must not change the selected game under the editor;
// the wish is parked in pending_select instead.
TEST_F(ListState, EditorActive) {
    app.detail_editing = true;
    app.selected_game = id(2);
    PendingListAction pending;
    text_list_click(app, 5, {true, false, true, false, false, {}}, pending);
    text_list_finish(app, pending);
    EXPECT_EQ(app.selected_game, id(2));
    EXPECT_EQ(app.pending_select, id(5)) << "a click while editing is kept for later";
    PendingListAction right;
    text_list_click(app, 7, {false, true, false, false, false, {}}, right);
    EXPECT_FALSE(app.game_menu) << "no menu while editing";
}

// The view on a headless toolkit context: below the search row the list
// fills a 300 x 185 area at the screen's left edge. Pointer positions are
// given within that area.
struct ListView : ListState, HeadlessGuiContext {
    float list_top = 0;  // the search row's height
    // The search row's height is known only after a frame has been drawn, so the first one runs
    // with list_top at 0 to measure it. Later frames add it to the window height, which leaves the
    // list its 185.
    ListView() {
        app.systems.push_back({"Arcade", app.current_db_path, std::nullopt});
        app.focus_region = 4;  // the list, not the search field, has the keyboard
        frame();
        list_top = app.list_rect ? app.list_rect->top : 0;
    }
    // Runs one whole frame. The toolkit must see the input before the view is drawn, and
    // app.frame_input points at this function's own copy, so it is cleared before returning.
    void frame(FrameInput input = {}) {
        gui->observe(input);
        gui->begin_frame(input);
        app.frame_input = &input;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, list_top + 185));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollWithMouse);
        game_list_view(app, ui_texts(1));
        ImGui::End();
        ImGui::PopStyleVar();
        app.frame_input = nullptr;
        gui->end_frame(1.0 / 60);
    }
    // Turns a position within the list into a screen position by adding the search row's height.
    FrameInput at(float x, float y) const {
        FrameInput in;
        push_pointer_move(in, x, y + list_top);
        return in;
    }
    // Move, press and release each get a frame, so the pointer is already over the cell when the
    // button goes down. From here y is a screen position, hence the subtraction for at(), which
    // adds the height itself. Button 1 is the left one, 3 the right.
    void click(float x, float y, int button = 1) {
        y += list_top;
        frame(at(x, y - list_top));
        FrameInput down;
        push_pointer_button(down, button, true, x, y);
        frame(std::move(down));
        FrameInput up;
        push_pointer_button(up, button, false, x, y);
        frame(std::move(up));
    }
};

TEST_F(ListView, WheelMovesOneColumnOverTheList) {
    fill(100);
    // Draws the new 100 games once with the pointer in place before the wheel turns. One notch
    // then moves the top by a column, 0 to 10.
    frame(at(150, 90));
    FrameInput wheel = at(150, 90);
    push_wheel(wheel, 0, -1);
    frame(std::move(wheel));
    EXPECT_EQ(app.game_list_top_row, 10u);
    // x = 500 lies outside the 300-wide list.
    wheel = at(500, 90);
    push_wheel(wheel, 0, -1);
    frame(std::move(wheel));
    EXPECT_EQ(app.game_list_top_row, 10u) << "not over the list";

    fill(35);
    app.game_list_top_row = 0;
    wheel = at(150, 90);
    push_wheel(wheel, 0, -1);
    frame(std::move(wheel));
    EXPECT_EQ(app.game_list_top_row, 0u);

    // 100 games could scroll to 10, so only the editing flag can hold the top at 0.
    app.detail_editing = true;
    fill(100);
    wheel = at(150, 90);
    push_wheel(wheel, 0, -1);
    frame(std::move(wheel));
    EXPECT_EQ(app.game_list_top_row, 0u) << "no wheel while editing";
}

TEST_F(ListView, ANewGameIsShownWithoutHidingGamesThatFit) {
    // 25 games fit in three columns of ten: the last one added stays in view
    // with the first.
    fill(25);
    app.selected_game = app.game_list.id(24);
    app.reveal_selected_game = true;
    frame();
    EXPECT_EQ(app.game_list_top_row, 0u);
    EXPECT_FALSE(app.reveal_selected_game);
    // Out of view: the list moves to the start of its column.
    fill(100);
    // Index 57 lies beyond the 30 games shown from 0; its column starts at 50, below the limit of
    // 70. The reveal flag has to be set again, as the frame before used it up.
    app.selected_game = app.game_list.id(57);
    app.reveal_selected_game = true;
    frame();
    EXPECT_EQ(app.game_list_top_row, 50u);
}

TEST_F(ListView, ClicksPickTheCellUnderThePointerAndFocusTheList) {
    // The focus starts on the systems list, so the checks after the click prove that it moved.
    app.games_focused = false;
    app.systems_focused = true;
    frame();
    // Row 3 of column 1: index 13.
    click(150, 3 * 18.5f + 9);
    EXPECT_EQ(app.selected_game, id(13));
    EXPECT_TRUE(app.games_focused);
    EXPECT_FALSE(app.systems_focused);
    EXPECT_EQ(app.focus_region, 4);
    // Column 2, row 0 is index 2 * 10 + 0 = 20.
    click(250, 9, 3);
    ASSERT_TRUE(app.game_menu);
    EXPECT_EQ(app.game_menu->first, id(20));
    EXPECT_EQ(app.selected_game, id(20));
    click(700, 500);
    EXPECT_FALSE(app.game_menu) << "a press outside the menu closes it";
}

TEST_F(ListView, KeysReachTheListOnlyWhenNothingBlocksThem) {
    app.selected_game = id(0);
    FrameInput in;
    push_key(in, "ArrowDown", true);
    frame(std::move(in));
    EXPECT_EQ(app.selected_game, id(1));

    // The same press that moved the selection from 0 to 1 must now leave it at 1.
    app.show_settings = true;  // a modal window
    in = FrameInput{};
    push_key(in, "ArrowDown", true);
    frame(std::move(in));
    EXPECT_EQ(app.selected_game, id(1));
}

// During a scrape the view removes these keys from the input even though the list has no focus.
// Once the exit confirmation is open, Enter and Escape stay for it to read, while Q is still
// removed.
TEST_F(ListView, GuardLeavesEnterAndEscapeToTheExitConfirmation) {
    app.scrape_running = true;
    app.games_focused = false;
    FrameInput in;
    push_key(in, "Enter", true);
    push_key(in, "Escape", true);
    push_key(in, "Q", true, false, "q");
    // The frame is driven by hand because frame() works on its own copy, and here the input must
    // be examined after the view has run.
    gui->observe(in);
    gui->begin_frame(in);
    app.frame_input = &in;
    game_list_view(app, ui_texts(1));
    EXPECT_FALSE(in.has_key_press("Enter"));
    EXPECT_FALSE(in.has_key_press("Escape"));
    EXPECT_FALSE(in.has_key_press("Q"));

    FrameInput second;
    push_key(second, "Enter", true);
    push_key(second, "Escape", true);
    push_key(second, "Q", true, false, "q");
    app.exit_dialog_open = true;
    // The second input goes to the view within the same toolkit frame; only app.frame_input
    // changes.
    app.frame_input = &second;
    game_list_view(app, ui_texts(1));
    EXPECT_TRUE(second.has_key_press("Enter"));
    EXPECT_TRUE(second.has_key_press("Escape"));
    EXPECT_FALSE(second.has_key_press("Q"));
    app.frame_input = nullptr;
    gui->end_frame(1.0 / 60);
}

// One Escape both clears the marks and closes their menu. The press is left in the input, so code
// that reads it after the list still sees it.
TEST_F(ListView, EscapeClearsTheMarksAndStaysInTheInput) {
    app.selected_ids = {id(1), id(2)};
    app.selection_menu = Point{10, 10};
    FrameInput in;
    push_key(in, "Escape", true);
    gui->observe(in);
    gui->begin_frame(in);
    app.frame_input = &in;
    game_list_view(app, ui_texts(1));
    EXPECT_TRUE(app.selected_ids.empty());
    EXPECT_FALSE(app.selection_menu);
    EXPECT_TRUE(in.has_key_press("Escape"));
    app.frame_input = nullptr;
    gui->end_frame(1.0 / 60);
}

}  // namespace
}  // namespace vlm_desktop::ui
