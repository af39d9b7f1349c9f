// The text list drawn by OpenGL under Xvfb: 100 games with a selected row
// and three marked ones, in Dark and in Classic. The selected cell shows
// the accent colour; a marked cell the accent at alpha 90 over the panel.
// Each run leaves a picture in the build folder for a look.
#include <array>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/game_list/text_list.h"
#include "desktop/src/ui/widgets/widgets.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = std::array<int, 3>;

constexpr int kWidth = 640, kHeight = 400;
// The width gives three columns of 200, which cell() relies on, and 370 / 18.5 gives the 20 rows.
constexpr float kListWidth = 600, kListHeight = 370;  // 20 rows of 18.5

// Each test gets its own window, GL context, ImGui context and list of games, and the theme number
// is the parameter.
struct GlList : ::testing::TestWithParam<std::uint8_t> {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    std::optional<ImGuiFrameGui> gui;
    app::DesktopApp app;

    void SetUp() override {
        // A skip returns from SetUp but TearDown still runs, so the handles start as null and are
        // tested there.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        // SDL reads these attributes when it creates the window and context, so they must be set
        // first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("game list", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        // Without an ini file, no window layout saved by an earlier run can move the list.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window);
        for (int i = 0; i < 100; ++i) {
            db::GameListRow row;
            row.id = 1000 + i;
            row.name = "Game " + std::to_string(i);
            row.is_fav = i % 7 == 0;
            app.game_list.push_back(row);
        }
        // Games fill the columns from top to bottom, 20 to each: game 45 is 2 * 20 + 5, so column
        // 2, row 5.
        app.selected_game = 1000 + 3;                  // column 0, row 3
        app.selected_ids = {1000 + 21, 1000 + 22, 1000 + 45};  // column 1 rows 1, 2; column 2 row 5
        app.games_focused = true;
    }
    void TearDown() override {
        // The order matters: the OpenGL backend frees its objects while both the ImGui and GL
        // contexts still exist, and the window goes after its GL context.
        gui.reset();
        if (context) {
            forget_context_theme();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    void draw(std::uint8_t theme) {
        const ThemePalette& p = theme_palette(theme);
        // ImGui takes some sizes from the frame before, so the pixels are read after the third
        // one.
        for (int i = 0; i < 3; ++i) {
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(theme, p);
            ImGui::SetNextWindowPos(ImVec2(20, 15));
            ImGui::SetNextWindowSize(ImVec2(kListWidth, kListHeight));
            // With no padding or border the cells start right at the window's corner, as cell()
            // assumes.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
            ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imgui(p[PaletteSlot::card_fill]));
            ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
            game_list_view(app, ui_texts(1));
            ImGui::End();
            ImGui::PopStyleColor();
            ImGui::PopStyleVar(2);
            gui->end_frame(1.0 / 60);
            glViewport(0, 0, kWidth, kHeight);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glFinish();
    }
    Pixel at(int x, int y) const {
        // OpenGL counts rows from the bottom, so y = 0 at the top reads row 399.
        std::array<unsigned char, 4> px{};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return {px[0], px[1], px[2]};
    }
    // The right end of the cell of column c, row t, clear of its text.
    Pixel cell(int c, int t) const {
        // 20 and 15 are the window position set in draw(), and 9 is about half a row. Cell (1, 1)
        // reads x = 416 and y = 42.
        return at(20 + (c + 1) * 200 - 4, static_cast<int>(15 + t * 18.5f + 9));
    }
    void save(const std::string& name) const {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // glReadPixels gives the bottom row first, while the picture file starts at the top.
        vlm::platform::flip_rows(pixels, kWidth, kHeight, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/" + name, kWidth, kHeight, pixels);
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
    // Alpha 90 of 255 leaves 165 for the panel. An accent channel of 200 over a panel of 50 gives
    // (18000 + 8250) / 255 = 102.
    for (int c = 0; c < 3; ++c) marked[c] = (accent[c] * 90 + panel[c] * 165) / 255;

    expect_near(cell(0, 3), accent, 2, "selected cell");
    // Blended cells get a wider tolerance than plain fills, as blending adds rounding of its own.
    expect_near(cell(1, 1), marked, 4, "marked cell");
    expect_near(cell(1, 2), marked, 4, "second marked cell");
    expect_near(cell(2, 5), marked, 4, "third marked cell");
    // This cell lies right under the selected one, so a fill that spilled over its row would show
    // here.
    expect_near(cell(0, 4), panel, 2, "plain cell");
    // Game 59, neither selected nor marked, in the bottom right cell.
    expect_near(cell(2, 19), panel, 2, "last row of the screen");
}

INSTANTIATE_TEST_SUITE_P(Themes, GlList, ::testing::Values(std::uint8_t{0}, std::uint8_t{1}),
                         [](const auto& info) { return info.param == 0 ? "Dark" : "Classic"; });

}  // namespace
}  // namespace vlm_desktop::ui
