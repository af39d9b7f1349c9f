// The game list's two menus drawn by OpenGL under Xvfb over the text list:
// the game menu with its scrape row disabled (a scrape runs) and the
// selection menu. The delete rows carry the danger fill. Leaves a picture
// in the build folder for a look.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/game_list/game_menus.h"
#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

constexpr int kGameMenusGlWidth = 640, kGameMenusGlHeight = 360;

struct GlGameMenus : ::testing::Test, GlTestWindow {
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;

    void SetUp() override {
        if (const std::string why = open(kGameMenusGlWidth, kGameMenusGlHeight); !why.empty()) GTEST_SKIP() << why;
        gui.emplace(window);
        for (int i = 0; i < 40; ++i) {
            db::GameListRow row;
            row.id = 1 + i;
            row.name = "Game " + std::to_string(i);
            app.game_list.push_back(row);
        }
        app.systems.push_back({"Arcade", "Arcade.sqlite", std::nullopt});
        app.selected_ids = {3, 4, 5};
        app.scrape_running = true;
        app.game_menu = std::pair{std::int64_t{1}, Point{40, 60}};
        app.selection_menu = Point{330, 60};
    }
    void TearDown() override {
        gui.reset();
        close();
    }
    // Three frames; with `press` they move the pointer there, press the
    // left button and release it.
    void draw(std::optional<Point> press = std::nullopt) {
        const ThemePalette& p = theme_palette(0);
        for (int i = 0; i < 3; ++i) {
            FrameInput none;
            if (i == 0 && press) push_pointer_move(none, press->x, press->y);
            if (i > 0 && press) push_pointer_button(none, 1, i == 1, press->x, press->y);
            app.frame_input = &none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, p);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kGameMenusGlWidth, kGameMenusGlHeight));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            game_list_view(app, ui_texts(1));
            ImGui::End();
            ImGui::PopStyleVar();
            gui->end_frame(1.0 / 60);
            app.frame_input = nullptr;
            render();
        }
    }
};

TEST_F(GlGameMenus, BothMenusOpen) {
    draw();
    save("game_list_menus.png");
    ASSERT_TRUE(app.game_menu) << "drawing alone closes nothing";
    ASSERT_TRUE(app.selection_menu);
    const Rgba danger = theme_palette(0)[PaletteSlot::menu_danger_fill];
    // Both menus end with their delete row: look for its fill near the
    // bottom of each menu, away from the label.
    auto has_danger_row = [&](int x, int from_y, int to_y) {
        for (int y = from_y; y < to_y; ++y) {
            const GlPixel px = at(x, y);
            if (std::abs(px[0] - danger.r) <= 4 && std::abs(px[1] - danger.g) <= 4 && std::abs(px[2] - danger.b) <= 4)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has_danger_row(40 + 160, 60 + 120, 60 + 180)) << "game menu";
    EXPECT_TRUE(has_danger_row(330 + 205, 60 + 140, 60 + 230)) << "selection menu";
}

// A press keeps a menu open while it lands within the menu's close area
// (as wide as the menu and 184 high from the game menu's corner, 10 wider
// than the menu and 230 high from the selection menu's), past the drawn
// rows, and closes it just outside.
TEST_F(GlGameMenus, APressClosesAMenuOnlyOutsideItsCloseArea) {
    struct Case {
        const char* what;
        Point press;
        bool game_open, selection_open;
    };
    const Case cases[] = {
        {"inside the game menu's area, low", {40 + 100, 60 + 182}, true, false},
        {"below the game menu's area", {40 + 100, 60 + 186}, false, false},
        {"inside the selection menu's area, right and low", {330 + kSelectionMenuWidth + 7, 60 + 227}, false, true},
        {"right of the selection menu's area", {330 + kSelectionMenuWidth + 12, 60 + 100}, false, false},
    };
    for (const Case& c : cases) {
        app.game_menu = std::pair{std::int64_t{1}, Point{40, 60}};
        app.selection_menu = Point{330, 60};
        draw(c.press);
        EXPECT_EQ(app.game_menu.has_value(), c.game_open) << c.what;
        EXPECT_EQ(app.selection_menu.has_value(), c.selection_open) << c.what;
    }
}

}  // namespace
}  // namespace vlm_desktop::ui
