// The push buttons drawn by OpenGL under Xvfb in Dark (self-painted, with
// the gloss band over the upper part) and in Classic (the toolkit's
// button in the theme's colours). Each run leaves a picture in the build
// folder for a look.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/widgets/tests/gl_test_window.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = GlPixel;
constexpr int kWidth = 420, kHeight = 80;

struct GlButtons : ::testing::TestWithParam<std::uint8_t>, GlTestWindow {
    void SetUp() override {
        if (const std::string why = open(kWidth, kHeight); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override { close(); }
    // A primary, a disabled primary and a danger button, 120 wide, at
    // x = 10, 140, 270 and y = 20.
    void draw(std::uint8_t theme) {
        store_context_theme(theme, theme_palette(theme));
        for (int i = 0; i < 2; ++i) {
            ImGui_ImplOpenGL3_NewFrame();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
            ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(10, 20));
            primary_button("Save", 120, true);
            ImGui::SetCursorScreenPos(ImVec2(140, 20));
            primary_button("Later", 120, false);
            ImGui::SetCursorScreenPos(ImVec2(270, 20));
            danger_button("Delete", 120);
            ImGui::End();
            ImGui::PopStyleColor();
            ImGui::Render();
            render();
        }
        save("push_buttons_theme" + std::to_string(theme) + ".png");
    }
};

void expect_near(const Pixel& got, const Pixel& want, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

Pixel over_black(Rgba stored) {
    const Rgba c = straight_alpha(stored);
    return {c.r * c.a / 255, c.g * c.a / 255, c.b * c.a / 255};
}

TEST_P(GlButtons, FillsFollowTheTheme) {
    const std::uint8_t theme = GetParam();
    draw(theme);
    const ThemePalette& p = theme_palette(theme);
    // Low in the button (below the gloss band) and clear of the label.
    const int y = 20 + 14, left = 10 + 6;
    expect_near(at(left, y), over_black(p[PaletteSlot::button_fill]), 3, "primary fill");
    expect_near(at(270 + 6, y), over_black(p[PaletteSlot::danger]), 3, "danger fill");
    if (theme == 0) {
        expect_near(at(140 + 6, y), over_black(dim(p[PaletteSlot::button_fill], 0.45f)), 3, "disabled fill");
        // The gloss band: white at 12 of 255 over the fill.
        const Pixel fill = over_black(p[PaletteSlot::button_fill]);
        Pixel glossed;
        for (int c = 0; c < 3; ++c) glossed[c] = fill[c] + (255 - fill[c]) * 12 / 255;
        expect_near(at(left, 20 + 5), glossed, 3, "gloss band");
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GlButtons, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}),
                         [](const auto& info) { return info.param == 0 ? "Dark" : "Classic"; });

}  // namespace
}  // namespace vlm_desktop::ui
