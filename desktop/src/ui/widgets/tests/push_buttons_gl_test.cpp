// The push buttons drawn by OpenGL under Xvfb in Dark (self-painted, with
// the gloss band over the upper part) and in Classic (the toolkit's
// button in the theme's colours). Each run leaves a picture in the build
// folder for a look.
#include <array>
#include <string>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/widgets/push_buttons.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = std::array<int, 3>;
constexpr int kWidth = 420, kHeight = 80;

struct GlButtons : ::testing::TestWithParam<std::uint8_t> {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("buttons", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60;
        ImGui_ImplOpenGL3_Init("#version 330 core");
    }
    void TearDown() override {
        if (context) {
            forget_context_theme();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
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
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glFinish();
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, kWidth, kHeight, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/push_buttons_theme" +
                                                std::to_string(theme) + ".png",
                                            kWidth, kHeight, pixels);
    }
    Pixel at(int x, int y) const {
        std::array<unsigned char, 4> px{};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return {px[0], px[1], px[2]};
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
