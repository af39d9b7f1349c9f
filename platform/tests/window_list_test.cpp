/*
 * Opens a hidden SDL window, lists the desktop's windows through the X11 window list, then shows
 * the window and polls until the list reports it as visible under this process's id. It needs a
 * running X display and is skipped without one.
 */
#include "platform/window_list.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/testing/wait.h"

namespace vlm::platform {
namespace {

bool has_window(const std::vector<TopLevelWindow>& windows, std::uint32_t pid, bool visible) {
    for (const auto& w : windows)
        if (w.pid == pid && w.visible == visible) return true;
    return false;
}

// A window of this process is listed with its process id once it is shown.
TEST(X11WindowList, ListsThisProcessesWindowByItsPid) {
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    SDL_Window* w = SDL_CreateWindow("window list test", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    auto list = make_x11_window_list();
    const auto pid = static_cast<std::uint32_t>(getpid());
    auto hidden = list->top_level_windows();
    ASSERT_TRUE(hidden.has_value()) << hidden.error().chain();
    // Passes whether the hidden window is left out of the list or listed as not visible.
    EXPECT_FALSE(has_window(*hidden, pid, true));

    SDL_ShowWindow(w);
    const bool seen = vlm::testing::wait_until(
        [&] {
            // Showing a window is asynchronous, so each poll handles SDL's pending events before
            // it reads the list again.
            SDL_PumpEvents();
            auto shown = list->top_level_windows();
            return shown.has_value() && has_window(*shown, pid, true);
        },
        vlm::testing::kEventLimit, std::chrono::milliseconds(10));
    EXPECT_TRUE(seen);
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace vlm::platform
