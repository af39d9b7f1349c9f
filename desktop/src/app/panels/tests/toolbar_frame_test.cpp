// The toolbar inside the real frame on a headless Dear ImGui context with
// scripted input: Enter on a focused element, the toolbar locked behind a
// dialog, the success box's lifetime with a fake clock and the pointer
// holding it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "desktop/src/app/testing/recording_gui.h"
#include "desktop/src/app/panels/main_window_panels.h"
#include "desktop/src/app/panels/tests/panel_fixture.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

using namespace std::chrono_literals;

struct ToolbarFrame : ::testing::Test {
    ImGuiContext* context = ImGui::CreateContext();
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;
    app::testing::FakeClock clock;
    PanelEnv env;
    testing::FramePanels panels;

    ToolbarFrame() {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        gui.emplace(nullptr, 1280, 800);
        app.systems.push_back({});
        env.clock = &clock;
        panels.install(app, env);
    }
    ~ToolbarFrame() override {
        gui.reset();
        ImGui::DestroyContext(context);
    }
    void frame(FrameInput input = {}) {
        gui->observe(input);
        app.raw_input_hook(input);
        env.gui = &*gui;
        env.input = &input;
        app.update(input, *gui, clock);
        env.input = nullptr;
        gui->end_frame(1.0 / 60);
    }
    static FrameInput key(std::string_view name) {
        FrameInput in;
        push_key(in, name, true);
        return in;
    }
    static FrameInput enter() { return key("Enter"); }
    void click(float x, float y) {
        for (auto& in : testing::click_inputs(x, y)) frame(std::move(in));
    }
    static FrameInput pointer(float x, float y) {
        FrameInput in;
        push_pointer_move(in, x, y);
        return in;
    }
};

TEST_F(ToolbarFrame, EnterActsOnTheFocusedElementUnlessADialogLocksTheToolbar) {
    frame();
    const bool categories = app.config.show_categories;
    app.focus_region = kFocusShowCategories;
    frame(enter());
    EXPECT_NE(app.config.show_categories, categories);
    EXPECT_TRUE(app.config_dirty) << "marked in the same frame";
    EXPECT_TRUE(app.scroll_to_system);

    app.focus_region = kFocusRecent;
    app.show_about = true;  // a dialog is open
    frame(enter());
    EXPECT_EQ(app.list_view, app::ListView::All);
    app.show_about = false;
    frame(enter());
    EXPECT_EQ(app.list_view, app::ListView::Recent);

    app.focus_region = kFocusSideArtLeft;
    app.config.kiosk_mode = true;  // the side-art switches show in kiosk mode
    const bool left = app.config.side_art_left;
    frame(enter());
    EXPECT_NE(app.config.side_art_left, left);
}

TEST_F(ToolbarFrame, SuccessBoxGoesAfterFiveSecondsUnlessThePointerRestsOnIt) {
    frame(pointer(100, 100));
    app.set_success("Exported 120 games", clock.now());
    frame();
    clock.advance(4900ms);
    (void)gui->take_repaint();  // the frames that laid the box out asked for the next ones
    frame();
    ASSERT_TRUE(app.success_message);
    EXPECT_EQ(gui->take_repaint(), 100ms);
    clock.advance(100ms);
    frame();
    EXPECT_FALSE(app.success_message);

    // Stored while the pointer rests where the box appears: it stays.
    const float x = 1280 / 2.0f - 300 + 40, y = 800 - 94 + 10;
    frame(pointer(x, y));
    app.set_success("Exported 120 games", clock.now());
    frame(pointer(x, y));
    clock.advance(60s);
    frame();
    (void)gui->take_repaint();
    frame();
    EXPECT_TRUE(app.success_message);
    EXPECT_EQ(gui->take_repaint(), 200ms);
    frame(pointer(100, 100));  // away: the 5 s have passed
    EXPECT_FALSE(app.success_message);
}

// The success and problem boxes end with a "[x]" button wide enough for
// its whole label (a fixed 18 or 20 points cut it to "[:").
TEST_F(ToolbarFrame, MessageBoxesCloseButtonsShowTheirWholeLabel) {
    frame(pointer(100, 100));
    app.set_success("Exported 120 games", clock.now());
    app.status_message = "The file could not be saved";
    frame();
    frame();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::CalcTextSize("[x]").x + style.FramePadding.x * 2;
    struct Box {
        const char* window;
        std::string head;
        float gap;
    } boxes[] = {{"##success_box", "[ok]", 4}, {"##status_box", "", 0}};
    for (const Box& box : boxes) {
        ImGuiWindow* window = ImGui::FindWindowByName(box.window);
        ASSERT_NE(window, nullptr) << box.window;
        const std::string text = box.head.empty() ? "! " + app.status_message : *app.success_message;
        float before = ImGui::CalcTextSize(text.c_str()).x + 8;
        if (!box.head.empty()) before += ImGui::CalcTextSize(box.head.c_str()).x + box.gap;
        const float content = window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x;
        EXPECT_GE(content + 0.5f, before + button) << box.window << ": the close button is cut";
    }
}

TEST_F(ToolbarFrame, GenrePickerKeysMoveByPagesAndStopAtTheEnds) {
    for (std::int64_t id = 1; id <= 8; ++id) app.genre_list.push_back({id * 10, "Genre " + std::to_string(id), {}});
    app.genre_assign_targets = std::vector<std::int64_t>{1};
    app.genre_assign_choice = app.genre_assign_current = 30;  // item 3 of 9
    frame();
    frame();
    frame();
    // The drop-down is the dialog's first control; it opens on a click.
    const ScreenRect box{(1280 - 320) / 2.0f, (800 - 190) / 2.0f, 0, 0};
    click(box.left + 100, box.top + ImGui::GetFrameHeight() + 8 + ImGui::GetFrameHeight() / 2);
    frame(key("PageDown"));
    frame(enter());
    EXPECT_EQ(app.genre_assign_choice, 80) << "Page Down from item 3 stops on item 8, the last";
    ASSERT_TRUE(app.genre_assign_targets);

    click(box.left + 100, box.top + ImGui::GetFrameHeight() + 8 + ImGui::GetFrameHeight() / 2);
    frame(key("PageUp"));
    frame(enter());
    EXPECT_FALSE(app.genre_assign_choice) << "Page Up from item 8 reaches item 0, no genre";

    click(box.left + 100, box.top + ImGui::GetFrameHeight() + 8 + ImGui::GetFrameHeight() / 2);
    frame(key("End"));
    frame(key("ArrowDown"));
    frame(enter());
    EXPECT_EQ(app.genre_assign_choice, 80) << "End then Down stays on the last item";

    // Escape closes without writing anything.
    frame(key("Escape"));
    EXPECT_FALSE(app.genre_assign_targets);
}

}  // namespace
}  // namespace vlm_desktop::ui
