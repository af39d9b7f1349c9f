// vlm_vizodu: the cabinet front end. For now it opens the cabinet window
// with an OpenGL 3.3 core context and clears it every frame.
#include <cstdio>
#include <string>

#include <SDL.h>
#include <epoxy/gl.h>

#include "common/log.h"
#include "platform/frame_capture.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/os_version.h"
#include "platform/single_instance.h"

namespace {

constexpr const char* kWindowTitle = "Velmora Vizodu";
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr Uint32 kFrameMs = 16;
// Background of an empty cabinet screen, in 8-bit channels.
constexpr int kClearRgb[3] = {16, 20, 32};

int fail_with(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

int run() {
    using namespace vlm::platform;

    auto automation = automation_settings_from_environment();
    if (!automation) return fail_with(automation.error().chain());

    LocalInstanceGuard instance("VLMVizodu_SingleInstance_Mutex");
    auto claim = instance.claim();
    if (!claim) {
        std::fprintf(stderr, "single instance: %s\n", claim.error().chain().c_str());
    } else if (*claim == InstanceClaim::AnotherRunning) {
        return 0;
    }

    if (!running_os_supported()) {
        auto message = unsupported_os_message(kWindowTitle, user_locale_language());
        show_error_box(message.text, message.caption);
        return 0;
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail_with(SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    SDL_Window* window = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return fail_with(error);
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return fail_with(error);
    }
    SDL_GL_MakeCurrent(window, context);
    SDL_GL_SetSwapInterval(1);

    AutomatedRun automated(*automation);
    bool running = true;
    while (running) {
        Uint32 frame_start = SDL_GetTicks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
                running = false;
        }
        if (instance.take_raise_request()) {
            SDL_RestoreWindow(window);
            SDL_RaiseWindow(window);
        }

        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(kClearRgb[0] / 255.0f, kClearRgb[1] / 255.0f, kClearRgb[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        automated.frame_drawn(w, h);
        SDL_GL_SwapWindow(window);
        if (automated.should_exit()) running = false;

        Uint32 spent = SDL_GetTicks() - frame_start;
        if (running && spent < kFrameMs) SDL_Delay(kFrameMs - spent);
    }

    int code = 0;
    if (auto written = automated.finish(); !written) code = fail_with(written.error().chain());
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return code;
}

}  // namespace

int main(int, char**) { return run(); }
