#pragma once
// A hidden SDL window with OpenGL 3.3 and the main window's toolkit host,
// for tests that draw a hosted window under Xvfb, read its pixels back and
// leave a PNG beside the build for a look.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/texts/glyphs.h"
#include "desktop/src/ui/toolbar/theme_palette.h"
#include "desktop/src/ui/windows/imgui_frame_gui.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::app::testing {

struct HostedWindowScreen : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    std::optional<ui::ImGuiFrameGui> gui;
    int width = 800, height = 600;  // the window's, read back
    float gui_width = 1280, gui_height = 720;  // the toolkit's screen
    std::vector<std::uint8_t> pixels;

    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("hosted window", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) GTEST_SKIP() << "no OpenGL 3.3: " << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        for (auto candidate : ui::ui_font_candidates()) {
            const std::string path(candidate);
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), 11 * 1.4f, nullptr,
                                                         ui::ui_glyph_ranges().data());
                break;
            }
        }
        ImGui_ImplOpenGL3_Init("#version 330 core");
        gui.emplace(window, gui_width, gui_height);
    }
    void TearDown() override {
        gui.reset();
        if (context) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    // Draws the toolkit's last frame over black.
    void render() {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // Keeps the pixels of what was drawn last and writes them as `png`.
    void read_back(const char* png) {
        glFinish();
        pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, width, height, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/" + png, width, height, pixels);
    }
    // Hosts `host` with `body` in the Dark theme for four frames over black
    // (and the modal backdrop when asked), keeps the last frame's pixels
    // and writes them as `png`.
    void draw_hosted(const ui::HostedWindow& host, const std::function<void()>& body, const char* png,
                     bool backdrop = false) {
        for (int i = 0; i < 4; ++i) {
            ui::FrameInput none;
            gui->observe(none);
            gui->begin_frame(none);
            gui->store_theme(0, ui::theme_palette(0));
            if (backdrop) gui->modal_backdrop();
            gui->host_window(host, body);
            gui->end_frame(1.0 / 60);
            render();
        }
        read_back(png);
    }
};

}  // namespace vlm_desktop::app::testing
