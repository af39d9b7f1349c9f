// vlm_desktop: the desktop manager. For now it opens the main window with
// Dear ImGui on OpenGL 3.3 and draws an empty main frame.
#include <cstdio>
#include <string>

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include "platform/frame_capture.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/single_instance.h"

namespace {

constexpr const char* kWindowTitle = "Velmora v1.0.2";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 500;
constexpr Uint32 kFrameMs = 16;

int fail_with(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

// One frame of the main window: a window filling the viewport, empty for now.
void draw_main_frame() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_MenuBar;
    ImGui::Begin("##main", nullptr, flags);
    if (ImGui::BeginMenuBar()) {
        ImGui::TextUnformatted(kWindowTitle);
        ImGui::EndMenuBar();
    }
    ImGui::End();
}

int run() {
    using namespace vlm::platform;

    auto automation = automation_settings_from_environment();
    if (!automation) return fail_with(automation.error().chain());

    LocalInstanceGuard instance("Velmora_SingleInstance_Mutex");
    auto claim = instance.claim();
    if (!claim) {
        std::fprintf(stderr, "single instance: %s\n", claim.error().chain().c_str());
    } else if (*claim == InstanceClaim::AnotherRunning) {
        return 0;
    }

    if (!running_os_supported()) {
        auto message = unsupported_os_message("Velmora", user_locale_language());
        show_error_box(message.text, message.caption);
        return 0;
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail_with(SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    SDL_Window* window =
        SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!window) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return fail_with(error);
    }
    SDL_SetWindowMinimumSize(window, kMinWidth, kMinHeight);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return fail_with(error);
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // window layout is not kept between runs
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    AutomatedRun automated(*automation);
    bool running = true;
    while (running) {
        Uint32 frame_start = SDL_GetTicks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                 event.window.windowID == SDL_GetWindowID(window)))
                running = false;
        }
        if (instance.take_raise_request()) {
            SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
        }

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        draw_main_frame();
        ImGui::Render();

        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        automated.frame_drawn(w, h);
        SDL_GL_SwapWindow(window);
        if (automated.should_exit()) running = false;

        Uint32 spent = SDL_GetTicks() - frame_start;
        if (running && spent < kFrameMs) SDL_Delay(kFrameMs - spent);
    }

    int code = 0;
    if (auto written = automated.finish(); !written) code = fail_with(written.error().chain());
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}

}  // namespace

int main(int, char**) { return run(); }
