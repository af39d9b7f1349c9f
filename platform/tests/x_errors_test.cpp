// The process's one X error handler: errors on our own connections (a
// window that vanished while it was read) end nothing and are not logged,
// errors on other connections are logged, and SDL's video, opened and
// closed, leaves that so.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/input_injection.h"
#include "platform/testing/x_error_counts.h"
#include "platform/window_list.h"
#include "platform/x_errors.h"
#include "tests/support/private_x_server.h"

// Xlib defines None and Status as macros: it comes after our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using XErrorHandlerX11 = vlm_testing::PrivateXServer;
using vlm::platform::testing::x_error_counts;

// A connection that is not the platform layer's, asking about a window
// that does not exist: one BadWindow error per call.
void foreign_error(Display* dpy) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy, 0x3fffff1, &attrs);
    XSync(dpy, False);
}

std::size_t lines_with(const vlm::log::CaptureSink& sink, std::string_view text) {
    std::size_t n = 0;
    for (const auto& e : sink.events())
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

void set_active_window(Display* dpy, Window w) {
    const unsigned long id = w;
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
}

Window pid_window(Display* dpy, unsigned long pid) {
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 40, 40, 0, 0, 0);
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(dpy, w);
    return w;
}

}  // namespace

TEST_F(XErrorHandlerX11, OtherConnectionsErrorsAreLoggedWhileSdlVideoIsOpenAndAfter) {
    vlm::log::ScopedCapture capture;
    Display* foreign = XOpenDisplay(nullptr);
    ASSERT_NE(foreign, nullptr);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    vlm::platform::install_x_error_handler();
    SDL_Window* window = SDL_CreateWindow("x errors", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);

    const auto before = x_error_counts();
    foreign_error(foreign);
    EXPECT_EQ(x_error_counts().other, before.other + 1);
    EXPECT_EQ(x_error_counts().own, before.own);
    // Logged once a second at most (an earlier test may have just logged).
    const std::string_view line = "[x11] error de X en una conexión ajena";
    std::uint64_t made = 1;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         lines_with(capture.sink(), line) == 0 && std::chrono::steady_clock::now() < until; ++made) {
        std::this_thread::sleep_for(50ms);
        foreign_error(foreign);
    }
    EXPECT_EQ(lines_with(capture.sink(), line), 1u);

    // A burst is logged once a second, not once an error.
    for (int i = 0; i < 20; ++i) foreign_error(foreign);
    made += 20;
    EXPECT_EQ(x_error_counts().other, before.other + made);
    EXPECT_LT(lines_with(capture.sink(), line), 4u);

    // SDL gives back the handler it found when it closes its video.
    if (context) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    foreign_error(foreign);
    EXPECT_EQ(x_error_counts().other, before.other + made + 1);
    XCloseDisplay(foreign);
}

// What ended the process before: SDL's video opened and closed, then the
// foreground window read while it vanishes.
TEST_F(XErrorHandlerX11, WindowsThatVanishWhileTheyAreReadEndNothing) {
    vlm::log::ScopedCapture capture;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    vlm::platform::install_x_error_handler();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    Display* game = XOpenDisplay(nullptr);
    ASSERT_NE(game, nullptr);
    auto injector = vlm::platform::make_x11_input_injector();
    auto windows = vlm::platform::make_x11_window_list();
    const auto before = x_error_counts();

    // An active window that is gone: a BadWindow on our own connection.
    Window gone = pid_window(game, 4321);
    XDestroyWindow(game, gone);
    set_active_window(game, gone);
    XSync(game, False);
    EXPECT_FALSE(injector->foreground());
    EXPECT_GT(x_error_counts().own, before.own);

    // A game opening and closing its window while two threads read it.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    auto reader = [&](auto read) {
        return std::jthread([&, read] {
            while (!done) {
                read();
                ++reads;
            }
        });
    };
    {
        auto foreground = reader([&] { (void)injector->foreground(); });
        auto listing = reader([&] { (void)windows->top_level_windows(); });
        for (int i = 0; i < 300; ++i) {
            Window w = pid_window(game, 1000 + i);
            set_active_window(game, w);
            XSetInputFocus(game, w, RevertToPointerRoot, CurrentTime);
            XFlush(game);
            XDestroyWindow(game, w);
            XSync(game, False);
        }
        done = true;
    }
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(x_error_counts().other, before.other);
    EXPECT_EQ(lines_with(capture.sink(), "[x11]"), 0u);
    XCloseDisplay(game);
}
