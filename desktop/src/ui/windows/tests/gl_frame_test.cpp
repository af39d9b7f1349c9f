// The GUI drawn by OpenGL in a real window (under Xvfb): the theme-0
// background gradient, panels darkened by the backdrop's alpha 160 and a
// hosted window above it left as it is.
#include <array>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "desktop/src/ui/windows/testing/probes.h"

namespace vlm_desktop::ui {
namespace {

using Pixel = std::array<int, 3>;

// Gives each test a hidden window with an OpenGL 3.3 core context, an ImGui context and the gui
// under test. googletest runs TearDown even after a skip in SetUp, so the handles start as null
// and are checked before they are released.
struct GlWindow : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    std::optional<ImGuiFrameGui> gui;
    int width = 800, height = 600;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        // SDL applies these attributes when the window and context are created, so they have to be
        // set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("gl frame", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        // Without an ini file no window position saved by an earlier run can change the pixels.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.2f, 0.3f, 0.4f, 1.0f);
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window);
    }
    void TearDown() override {
        // Teardown goes in reverse order of creation: the gui was built on the window, and the
        // ImGui backend needs both its ImGui context and the OpenGL context while it shuts down.
        gui.reset();
        if (context) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Draws a few frames of `draw` and reads pixels of the last one.
    void frames(const std::function<void()>& draw) {
        // ImGui can need more than one frame to settle the size of a new window, so only the last
        // of the three is read.
        for (int i = 0; i < 3; ++i) {
            FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            draw();
            gui->end_frame(1.0 / 60);
            glViewport(0, 0, width, height);
            glClearColor(9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 180 / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // ImGui only collects draw lists during the frame. They reach the framebuffer here, so
            // the clear has to come before this call.
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        }
        glFinish();
    }
    Pixel at(int x, int y) const {
        std::array<unsigned char, 4> p{};
        // OpenGL counts rows from the bottom, so y is flipped: y = 0 reads row 599 of 600. The
        // buffers are never swapped, so the frame just drawn is still there to read.
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return {p[0], p[1], p[2]};
    }
};

void expect_near(const Pixel& got, const Pixel& want, int tolerance, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

// Each band has a start and end as fractions of the height, then its top and bottom colours. The
// first ends in the colour the second starts with, so there is no seam; they meet at 0.3 * 600 =
// row 180, which the test samples.
const GradientBand kThemeZero[] = {
    {0.0f, 0.3f, {18, 22, 38, 255}, {14, 16, 26, 255}},
    {0.3f, 1.0f, {14, 16, 26, 255}, {10, 11, 18, 255}},
};

TEST_F(GlWindow, BackgroundGradientPanelsUnderTheBackdropAndAWindowAboveIt) {
    frames([&] { gui->paint_background(kThemeZero); });
    expect_near(at(400, 0), {18, 22, 38}, 1, "top edge");
    expect_near(at(400, 180), {14, 16, 26}, 1, "30 % of the height");
    expect_near(at(400, 599), {10, 11, 18}, 1, "bottom edge");

    const PanelStyle style{{20, 23, 36, 215}, {35, 42, 62, 255}};
    frames([&] {
        gui->paint_background(kThemeZero);
        gui->panels(style, false, {});
    });
    const Pixel panel = at(100, 300);
    // The translucent fill lets the gradient through a little.
    EXPECT_GT(panel[2], 26);
    // At mid-height the gradient's blue is about 24. A fill of 36 at alpha 215 gives 36 * 215/255
    // + 24 * 40/255, about 34, between the two limits.
    EXPECT_LT(panel[2], 42);

    HostedWindow about;
    about.id = "about";
    about.title = "About";
    about.box_width = 300;
    about.box_height = 200;
    about.size = SizeRule::Fixed;
    frames([&] {
        gui->paint_background(kThemeZero);
        gui->modal_backdrop();
        gui->host_window(about, [] {});
        // The panels are requested after the backdrop and the window, yet the checks expect them
        // beneath both: layering must not depend on the order of these calls.
        gui->panels(style, true, {});
    });
    // A black backdrop at alpha 160 keeps about 0.373 of each channel, so a blue of 34 becomes 13.
    // The added 0.5 rounds, since the cast truncates.
    const double keep = 1.0 - 160.0 / 255.0;
    expect_near(at(100, 300), {static_cast<int>(panel[0] * keep + 0.5), static_cast<int>(panel[1] * keep + 0.5),
                               static_cast<int>(panel[2] * keep + 0.5)},
                2, "panel under the backdrop");
    // This is the WindowBg colour set in SetUp, 0.2, 0.3 and 0.4 times 255, with no darkening from
    // the backdrop.
    expect_near(at(400, 330), {51, 77, 102}, 2, "window body");
}

// The second window draws the main window's textures: a still picture
// stretched over it, a video frame with its aspect kept on black.
TEST_F(GlWindow, TheBackglassViewportShowsTheMainWindowsTextures) {
    const std::vector<std::uint8_t> red_green = {255, 0, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(gui->upload_texture("still", 2, 1, red_green));
    const std::vector<std::uint8_t> blue(4 * 4 * 4, 0);
    std::vector<std::uint8_t> square = blue;
    // Sets blue and alpha in each four-byte pixel, which makes the whole square opaque blue.
    for (std::size_t i = 0; i < square.size(); i += 4) square[i + 2] = square[i + 3] = 255;
    ASSERT_TRUE(gui->upload_texture("frame", 4, 4, square));

    gui->backglass_viewport(BackglassShow{40, 30, 200, 100, "still", false});
    // A borrowed pointer: the second show reuses the same window, and the pointer must not be used
    // once nullopt has closed it.
    BackglassWindow* viewport = ImGuiFrameGuiProbe::backglass(*gui);
    ASSERT_NE(viewport, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(BackglassWindowProbe::window(*viewport)), "Backglass");
    EXPECT_TRUE(SDL_GetWindowFlags(BackglassWindowProbe::window(*viewport)) & SDL_WINDOW_BORDERLESS);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), window) << "the main window keeps its context";
    expect_near(BackglassWindowProbe::pixel(*viewport, 5, 50), {255, 0, 0}, 8, "left of the still picture");
    expect_near(BackglassWindowProbe::pixel(*viewport, 195, 50), {0, 255, 0}, 8, "right of the still picture");

    gui->backglass_viewport(BackglassShow{40, 30, 200, 100, "frame", true});
    // A square picture in a 200 by 100 window is drawn 100 wide, from x = 50 to 150. So x = 20
    // falls on the black bar, and x = 100 is blue even near the top edge.
    expect_near(BackglassWindowProbe::pixel(*viewport, 20, 50), {0, 0, 0}, 2, "bar beside the video frame");
    expect_near(BackglassWindowProbe::pixel(*viewport, 100, 50), {0, 0, 255}, 8, "video frame");
    expect_near(BackglassWindowProbe::pixel(*viewport, 100, 5), {0, 0, 255}, 8, "full height");

    gui->backglass_viewport(std::nullopt);
    EXPECT_EQ(ImGuiFrameGuiProbe::backglass(*gui), nullptr);
}

}  // namespace
}  // namespace vlm_desktop::ui
