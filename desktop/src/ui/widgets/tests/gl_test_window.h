#pragma once
// A hidden SDL window with an OpenGL 3.3 context and a toolkit context on
// its renderer, for tests that draw under Xvfb, read pixels back and leave
// a picture for a look.
#include <array>
#include <string>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "desktop/src/ui/widgets/widgets.h"
#include "platform/frame_capture.h"

namespace vlm_desktop::ui {

using GlPixel = std::array<int, 3>;

struct GlTestWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* context = nullptr;
    int width = 0, height = 0;

    // Empty on success, else why there is no window.
    std::string open(int w, int h) {
        width = w;
        height = h;
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("no display: ") + SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gl = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!gl) return std::string("no OpenGL 3.3: ") + SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
        io.DeltaTime = 1.0f / 60;
        ImGui_ImplOpenGL3_Init("#version 330 core");
        return {};
    }
    void close() {
        if (context) {
            forget_context_theme();
            ImGui_ImplOpenGL3_Shutdown();
            ImGui::DestroyContext(context);
            context = nullptr;
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        gl = nullptr;
        window = nullptr;
        SDL_Quit();
    }
    // Draws the toolkit's last frame over black.
    void render() const {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
    }
    GlPixel at(int x, int y) const {
        std::array<unsigned char, 4> px{};
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return {px[0], px[1], px[2]};
    }
    // The picture as `name` in the build folder.
    void save(const std::string& name) const {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        vlm::platform::flip_rows(pixels, width, height, 4);
        (void)vlm::platform::write_png_rgba(std::string(VLM_BINARY_DIR) + "/" + name, width, height, pixels);
    }
};

}  // namespace vlm_desktop::ui
