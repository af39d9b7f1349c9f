// The text list drawn by OpenGL under Xvfb: 100 games with a selected row
// and three marked ones, in Dark and in Classic. The selected cell shows
// the accent colour; a marked cell the accent at alpha 90 over the panel.
// Each run leaves a picture in the build folder for a look.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = GlPixel;

constexpr int kWidth = 640, kHeight = 440;
constexpr float kListWidth = 600, kListHeight = 370;  // 20 rows of 18.5

struct GlList : ::testing::TestWithParam<std::uint8_t>, GlTestWindow {
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;
    float search_row = 0;  // the search row's height above the list

    void SetUp() override {
        if (const std::string why = open(kWidth, kHeight); !why.empty()) GTEST_SKIP() << why;
        gui.emplace(window);
        for (int i = 0; i < 100; ++i) {
            db::GameListRow row;
            row.id = 1000 + i;
            row.name = "Game " + std::to_string(i);
            row.is_fav = i % 7 == 0;
            app.game_list.push_back(row);
        }
        app.selected_game = 1000 + 3;                          // column 0, row 3
        app.selected_ids = {1000 + 21, 1000 + 22, 1000 + 45};  // column 1 rows 1, 2; column 2 row 5
        app.games_focused = true;
        app.focus_region = 4;
        app.systems.push_back({"Arcade", "Arcade.sqlite", std::nullopt});
    }
    void TearDown() override {
        gui.reset();
        close();
    }
    void draw(std::uint8_t theme) {
        const ThemePalette& p = theme_palette(theme);
        for (int i = 0; i < 3; ++i) {
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(theme, p);
            ImGui::SetNextWindowPos(ImVec2(20, 15));
            ImGui::SetNextWindowSize(ImVec2(kListWidth, search_row + kListHeight));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
            ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(p[PaletteSlot::card_fill]));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
            game_list_view(app, ui_texts(1));
            ImGui::End();
            ImGui::PopStyleColor();
            ImGui::PopStyleVar(2);
            gui->end_frame(1.0 / 60);
            render();
            if (app.list_rect) search_row = app.list_rect->top - 15;
        }
    }
    // The right end of the cell of column c, row t, clear of its text.
    Pixel cell(int c, int t) const {
        return at(20 + (c + 1) * 200 - 4, static_cast<int>(15 + search_row + t * 18.5f + 9));
    }
};

void expect_near(const Pixel& got, const Pixel& want, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

Pixel rgb(Rgba c) { return {c.r, c.g, c.b}; }

TEST_P(GlList, SelectedAndMarkedFills) {
    const std::uint8_t theme = GetParam();
    draw(theme);
    save("game_list_theme" + std::to_string(theme) + ".png");
    const ThemePalette& p = theme_palette(theme);
    const Pixel accent = rgb(p[PaletteSlot::accent]);
    const Pixel panel = rgb(p[PaletteSlot::card_fill]);
    Pixel marked;
    for (int c = 0; c < 3; ++c) marked[c] = (accent[c] * 60 + panel[c] * 195) / 255;

    expect_near(cell(0, 3), accent, 2, "selected cell");
    expect_near(cell(1, 1), marked, 4, "marked cell");
    expect_near(cell(1, 2), marked, 4, "second marked cell");
    expect_near(cell(2, 5), marked, 4, "third marked cell");
    expect_near(cell(0, 4), panel, 2, "plain cell");
    expect_near(cell(2, 19), panel, 2, "last row of the screen");
}

INSTANTIATE_TEST_SUITE_P(Themes, GlList, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}),
                         [](const auto& info) { return info.param == 0 ? "Dark" : "Classic"; });

}  // namespace
}  // namespace vlm_desktop::ui
