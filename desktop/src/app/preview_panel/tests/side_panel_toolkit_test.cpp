// The side panel on a toolkit context without a window: a 300 x 600 panel
// over three system databases. The pointer and keys are scripted; what the
// frame asks of the GUI is recorded.
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <imgui.h>

#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/app/preview_panel/side_panel.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/file_pickers.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "platform/file_dialog.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/file_dialog_fake.h"

namespace vlm_desktop::ui {
namespace {

namespace fs = std::filesystem;

// Panel 300 x 600: preview 225 high, buttons at 229, browser at 263, the
// list's first row at 287.
constexpr float kRow0 = 287 + 11;
float row_y(int i) { return kRow0 + 22.0f * static_cast<float>(i); }

struct SidePanelToolkit : ::testing::Test, HeadlessGuiContext {
    db::testing::TempDir dir;
    app::DesktopApp app;
    app::testing::RecordingGui recorder;
    SidePanelTextures textures;

    void SetUp() override {
        app.program_dir = dir.path();
        fs::create_directories(dir.path() / "Databases");
        for (const char* name : {"Atari", "Amiga", "NES"}) {
            const fs::path p = dir.path() / "Databases" / (std::string(name) + ".sqlite");
            ASSERT_TRUE(db::open_system_db(p.string()));
            app.systems.push_back({name, p, std::nullopt});
        }
        app.config.show_categories = false;
        textures.make_icon = textures.make_image = [](int, int, const std::vector<std::uint8_t>&) {
            return std::optional<std::uint64_t>(1);
        };
    }
    void frame(FrameInput input = {}) {
        recorder.next_frame();
        gui->observe(input);
        gui->begin_frame(input);
        app.frame_input = &input;
        app.frame_gui = &recorder;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 600));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollWithMouse);
        preview_side_panel(app, ui_texts(kUiLanguageEnglish), textures);
        ImGui::End();
        ImGui::PopStyleVar();
        app.frame_input = nullptr;
        app.frame_gui = nullptr;
        gui->end_frame(1.0 / 60);
    }
    static FrameInput at(float x, float y) {
        FrameInput in;
        push_pointer_move(in, x, y);
        return in;
    }
    void press(float x, float y, int button, bool down) {
        FrameInput in;
        push_pointer_button(in, button, down, x, y);
        frame(std::move(in));
    }
    void click(float x, float y, int button = 1) {
        frame(at(x, y));
        press(x, y, button, true);
        press(x, y, button, false);
    }
    void key(std::string_view name) {
        FrameInput in;
        push_key(in, name, true);
        push_key(in, name, false);
        frame(std::move(in));
    }
};

TEST_F(SidePanelToolkit, ClickSelectsRightClickOpensMenuThatClosesWhenItsSystemGoes) {
    frame();
    click(100, row_y(1));
    EXPECT_EQ(app.selected_system, 1u);
    EXPECT_TRUE(app.systems_focused) << "a press in the panel gives the list the keys";
    EXPECT_EQ(app.current_db_path, app.systems[1].db_path.string());

    click(100, row_y(2), 3);
    EXPECT_EQ(app.selected_system, 2u) << "a right click selects the row";
    ASSERT_TRUE(app.system_menu);
    EXPECT_EQ(app.system_menu->first, 2u);
    EXPECT_FLOAT_EQ(app.system_menu->second.y, row_y(2));

    app.systems.pop_back();
    frame();
    EXPECT_FALSE(app.system_menu) << "its system is gone";

    app.detail_editing = true;
    click(100, row_y(0), 3);
    EXPECT_FALSE(app.system_menu) << "no menu while editing";
}

// A system whose database cannot be opened leaves the open one highlighted
// over its own games, with the reason in the status line.
TEST_F(SidePanelToolkit, ASystemThatCannotBeOpenedLeavesTheOpenOneHighlighted) {
    {
        auto amiga = db::Connection::open(app.systems[1].db_path.string(), db::OpenFlags::read_write_create);
        ASSERT_TRUE(amiga);
        db::testing::exec(*amiga, "INSERT INTO games (name) VALUES ('Lemmings')");
    }
    std::ofstream(app.systems[2].db_path, std::ios::binary | std::ios::trunc) << "not a database at all, not at all";
    frame();
    click(100, row_y(1));
    ASSERT_EQ(app.current_db_path, app.systems[1].db_path.string());
    app::poll_list_loader(app, std::chrono::seconds(10));
    ASSERT_EQ(app.game_list.size(), 1u);
    click(100, row_y(2));
    EXPECT_EQ(app.selected_system, 1u) << "the highlight went to a system whose games are not shown";
    EXPECT_EQ(app.current_db_path, app.systems[1].db_path.string());
    EXPECT_EQ(app.game_list.size(), 1u);
    EXPECT_NE(app.status_message.find("NES"), std::string::npos) << app.status_message;
}

using SystemActionsToolkit = SidePanelToolkit;

// The menu opened by a right click, its rows clicked with the pointer: the
// row's action runs with the frame's dialogs, a faded row takes no click.
TEST_F(SystemActionsToolkit, RowsClickedInTheOpenMenu) {
    vlm::platform::FakeFileDialogs dialogs;
    DialogFrame dialog_frame;
    dialog_frame.dialogs = &dialogs;
    const DialogFrameScope scope(dialog_frame);
    frame();
    // Opened at the row, the 10-row menu is moved up to end inside the
    // panel: its rows (from x 104) start at 215 and are 28 high with 5-point
    // separators between groups.
    const auto open_menu = [&] {
        click(100, row_y(2), 3);
        ASSERT_TRUE(app.system_menu);
    };
    const float csv = 363 + 14, scrape = 487 + 14, delete_row = 524 + 14;
    open_menu();
    click(150, scrape);
    EXPECT_TRUE(app.system_menu) << "the faded scrape row ignores the click";
    EXPECT_FALSE(app.scrape_target);

    click(150, csv);
    EXPECT_FALSE(app.system_menu);
    // The list is made behind the frames; a later frame asks where to save it.
    ASSERT_TRUE(vlm::testing::wait_until([&] {
        frame();
        return !app.list_export;
    }));
    ASSERT_EQ(dialogs.taken().size(), 1u);
    EXPECT_EQ(dialogs.taken()[0].title, "Save CSV export");

    open_menu();
    click(150, delete_row);
    EXPECT_FALSE(app.system_menu);
    EXPECT_EQ(app.delete_system_target, app.systems[2].db_path.string());
}

TEST_F(SidePanelToolkit, KeysMoveTheSelectionAndEscapeEmptiesTheTicks) {
    frame();
    click(100, row_y(0));
    ASSERT_EQ(app.selected_system, 0u);
    key("ArrowDown");
    EXPECT_EQ(app.selected_system, 1u);
    key("End");
    EXPECT_EQ(app.selected_system, 2u);
    EXPECT_TRUE(recorder.repaint.earliest()) << "a move asks for a repaint";

    app.selected_systems = {app.systems[0].db_path.string(), app.systems[1].db_path.string()};
    app.systems_focused = false;
    key("Escape");
    EXPECT_TRUE(app.selected_systems.empty()) << "even without the keyboard";
}

TEST_F(SidePanelToolkit, DragReordersWithoutTouchingCategoriesWhileTheyAreHidden) {
    app.systems[0].category = "Consolas";
    frame();
    frame(at(100, row_y(0)));
    press(100, row_y(0), 1, true);
    frame(at(100, row_y(0) + 10));
    EXPECT_TRUE(app.system_drag_active);
    frame(at(100, row_y(2) + 8));
    press(100, row_y(2) + 8, 1, false);
    EXPECT_FALSE(app.system_drag);
    ASSERT_EQ(app.systems.size(), 3u);
    EXPECT_EQ(app.systems[2].name, "Atari");
    EXPECT_EQ(app.systems[2].category, std::optional<std::string>("Consolas")) << "a reorder keeps the category";
    EXPECT_EQ(app.config.systems_order, (std::vector<std::string>{"Amiga", "NES", "Atari"}));

    // With a filter no drag starts.
    app.systems_filter = "a";
    frame(at(100, row_y(0)));
    press(100, row_y(0), 1, true);
    frame(at(100, row_y(1) + 5));
    press(100, row_y(1) + 5, 1, false);
    EXPECT_EQ(app.config.systems_order, (std::vector<std::string>{"Amiga", "NES", "Atari"}));
}

TEST_F(SidePanelToolkit, WheelScrollsTheListOnlyAndStaysInRange) {
    for (int i = 0; i < 20; ++i) app.systems.push_back({"Extra " + std::to_string(i), dir.path() / "x.sqlite", {}});
    frame(at(100, row_y(3)));
    FrameInput wheel = at(100, row_y(3));
    push_wheel(wheel, 0, -1);
    frame(std::move(wheel));
    EXPECT_FLOAT_EQ(app.systems_scroll, 50) << "one notch down";
    for (int i = 0; i < 10; ++i) {
        wheel = at(100, row_y(3));
        push_wheel(wheel, 0, -1);
        frame(std::move(wheel));
    }
    // 23 entries, 13 whole rows in a list 291 high: at most 10 rows down.
    EXPECT_FLOAT_EQ(app.systems_scroll, 10 * 22);
    wheel = at(100, 100);  // over the preview
    push_wheel(wheel, 0, 1);
    frame(std::move(wheel));
    EXPECT_FLOAT_EQ(app.systems_scroll, 10 * 22);
}

TEST_F(SidePanelToolkit, NoRepaintWhilePausedOrAfterThePlayerGaveUp) {
    app.preview_player = std::make_unique<video::FfmpegPlayer>(dir.path());
    app.preview_video_path = dir.path() / "missing.mp4";
    app.preview_player->pause();
    frame();
    EXPECT_FALSE(recorder.repaint.earliest()) << "paused";
    app.preview_player->resume();
    app.preview_player->load(*app.preview_video_path, false);  // the file is missing: nothing plays
    frame();
    EXPECT_FALSE(recorder.repaint.earliest()) << "stopped with an error";
    EXPECT_EQ(app.preview_video_size, (std::pair<std::uint32_t, std::uint32_t>{300, 225}));
}

TEST_F(SidePanelToolkit, ButtonsTakeTheFocusAndEnterTriggersTheFocusedOne) {
    frame();
    click(100, row_y(0));
    // Two games in the list and none with a file name: RAND only.
    app.game_list.assign(2, db::GameListRow{});
    app.game_list.change(0).id = 1;
    app.game_list.change(1).id = 2;
    app.focus_region = 0;
    click(280, 245);  // RAND
    EXPECT_EQ(app.focus_region, 6);
    const auto picks = [&] { return app.random_pick_history["Atari"].size(); };
    const std::size_t after_click = picks();
    EXPECT_GE(after_click, 1u) << "the click picked a game";
    key("Enter");
    EXPECT_GT(picks(), after_click) << "Enter on the focused RAND picks again";

    click(100, 245);  // PLAY: disabled, but it takes the focus
    EXPECT_EQ(app.focus_region, 5);
    const std::size_t before_enter = picks();
    key("Enter");
    EXPECT_EQ(picks(), before_enter) << "Enter on a disabled PLAY does nothing";
}

}  // namespace
}  // namespace vlm_desktop::ui
