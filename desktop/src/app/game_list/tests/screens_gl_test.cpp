// The game list's other screens drawn by OpenGL under Xvfb: the
// suggestion pop-up under the search field, the all-systems results table
// and the welcome screen with no databases. Each run leaves a picture in
// the build folder for a look.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/app/game_list/welcome_screen.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"

namespace vlm_desktop::ui {
namespace {

// Sets up the state one screen needs in a DesktopApp, draws it with the desktop's ImGui layer into
// a GL window and compares single pixels with the colours of theme 0. The fixture opens the window
// and lists 40 games; a test then changes the app, calls draw() and only afterwards reads pixels
// with at(). The positions to read come from a scan of the picture or from app.list_rect, which is
// looked at after drawing.
constexpr int kScreensGlWidth = 800, kScreensGlHeight = 500;

struct GlScreens : ::testing::Test, GlTestWindow {
    // Optional because it needs the open window, and so that TearDown can destroy it before the
    // window closes.
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;
    const ThemePalette& p = theme_palette(0);

    void SetUp() override {
        // A skip leaves SetUp here, so gui stays empty. TearDown still runs after a skip, which is
        // why it must cope with an empty gui.
        if (const std::string why = open(kScreensGlWidth, kScreensGlHeight); !why.empty()) GTEST_SKIP() << why;
        gui.emplace(window);
        app.focus_region = 4;
        for (int i = 0; i < 40; ++i) {
            db::GameListRow row;
            row.id = i + 1;
            row.name = "Game " + std::to_string(i);
            app.game_list.push_back(row);
        }
    }
    void TearDown() override {
        // The app holds a bare pointer into gui, so it is cleared before gui goes, and gui goes
        // before its window.
        app.frame_gui = nullptr;
        gui.reset();
        close();
    }
    // Draws several frames because ImGui sizes some windows from what it measured in the frame
    // before, so a first frame may not be settled.
    void draw(int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, p);
            app.frame_gui = &*gui;
            app.frame_input = &none;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kScreensGlWidth, kScreensGlHeight));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(p[PaletteSlot::panel_fill]));
            ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
            game_list_view(app, ui_texts(1));
            ImGui::End();
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
            // The pointer refers to this round's local input and must not outlive it.
            app.frame_input = nullptr;
            gui->end_frame(1.0 / 60);
            render();
        }
    }
};

void expect_colour(const GlPixel& got, Rgba want, const std::string& what) {
    EXPECT_NEAR(got[0], want.r, 3) << what;
    EXPECT_NEAR(got[1], want.g, 3) << what;
    EXPECT_NEAR(got[2], want.b, 3) << what;
}

TEST_F(GlScreens, SuggestionPopupUnderTheSearchField) {
    app.systems.push_back({"Arcade", "Arcade.sqlite", std::nullopt});
    app.search_input = "ga";
    app.search_suggestions = {"Galaga", "Galaxian", "Publisher: Namco", "Genre: Shoot 'em up"};
    app.suggestions_open = true;
    app.suggestion_cursor = 1;
    draw();
    save("game_list_suggestions.png");
    // Entry 1 is lit: one 22-point row of the accent between plain entries.
    const int x = 200;
    auto is = [&](int y, Rgba c) {
        const GlPixel px = at(x, y);
        return std::abs(px[0] - c.r) <= 3 && std::abs(px[1] - c.g) <= 3 && std::abs(px[2] - c.b) <= 3;
    };
    // Counts the accent pixels of the whole column, not one unbroken run, so an accent shape
    // elsewhere at x = 200 would spoil the row height.
    int lit_top = -1, lit_rows = 0;
    for (int y = 0; y < kScreensGlHeight; ++y)
        if (is(y, p[PaletteSlot::accent])) {
            if (lit_top < 0) lit_top = y;
            ++lit_rows;
        }
    ASSERT_GE(lit_top, 0) << "no lit entry";
    EXPECT_NEAR(lit_rows, 20, 2) << "one row of 22 inset by 1";
    // With entry 1 starting at T, lit_top is T + 1. Going up 12 gives T - 11, the middle of entry
    // 0; going down 33 gives T + 34, the middle of entry 2.
    EXPECT_TRUE(is(lit_top - 12, p[PaletteSlot::field_fill])) << "entry 0 above";
    EXPECT_TRUE(is(lit_top + 33, p[PaletteSlot::field_fill])) << "entry 2 below";
    expect_colour(at(700, lit_top), p[PaletteSlot::panel_fill], "beside the pop-up");
}

TEST_F(GlScreens, AllSystemsResults) {
    app.systems.push_back({"Arcade", "Arcade.sqlite", std::nullopt});
    app.global_search_mode = true;
    app.search_input = "game";
    const auto path = std::make_shared<const std::filesystem::path>("/nowhere/Arcade.sqlite");
    for (int i = 0; i < 60; ++i)
        app.cross_system_results.push_back({"Game " + std::to_string(i), i % 2 ? "Arcade" : "Pinball Tables",
                                            i % 2 ? "Consolas" : "Pinballs", path, i + 1, i % 7 == 0});
    app.cross_system_selected = 2;
    draw();
    save("game_list_all_systems.png");
    ASSERT_TRUE(app.list_rect);
    const float top = app.list_rect->top;
    expect_colour(at(300, static_cast<int>(top + 9)), p[PaletteSlot::header_fill], "header");
    // The header and the rows are 18 high and the index counts from 0, so row 2 has its middle at
    // 18 + 36 + 9 = 63 below the top.
    expect_colour(at(300, static_cast<int>(top + 18 + 2 * 18 + 9)), p[PaletteSlot::accent], "selected row");
    expect_colour(at(300, static_cast<int>(top + 18 + 9)), p[PaletteSlot::panel_fill], "first row");
}

TEST_F(GlScreens, WelcomeWithNoDatabases) {
    app.game_list.clear();
    draw();
    save("game_list_welcome.png");
    ASSERT_TRUE(app.list_rect);
    const ScreenRect& area = *app.list_rect;
    // Asks the layout function for the buttons around the centre of the drawn area, so the pixels
    // read below follow a change of layout.
    const WelcomeLayout l = welcome_layout((area.left + area.right) / 2, (area.top + area.bottom) / 2, std::nullopt);
    const ScreenRect& first = l.buttons[0];
    expect_colour(at(static_cast<int>(first.left + 6), static_cast<int>(first.top + 6)), p[PaletteSlot::success_fill],
                  "New database");
    const ScreenRect& second = l.buttons[1];
    expect_colour(at(static_cast<int>(second.left + 6), static_cast<int>(second.top + 6)),
                  p[PaletteSlot::button_fill], "Import databases");
}

}  // namespace
}  // namespace vlm_desktop::ui
