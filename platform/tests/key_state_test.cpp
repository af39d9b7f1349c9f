// gtest and our headers first: Xlib defines macros (None, Bool, Status)
// that they name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "common/testing/wait.h"
#include "platform/key_state.h"
#include "tests/support/private_x_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace vlm::platform;

namespace {

// The server applies a faked event between two requests of its own
// choosing: on a busy server the other connection may read the key map a
// moment before the event lands, so the state is waited for.
bool becomes(KeyState& state, SDL_Scancode scan, bool down) {
    return vlm::testing::wait_until([&] { return state.is_down(scan) == down; }, vlm::testing::kEventLimit,
                                    std::chrono::milliseconds(1));
}

}  // namespace

// The keys go to an X server of the test's own: on the one the other tests
// share they reach whatever program has the focus there (a desktop under
// test took the F11 below for its kiosk mode, and saved it).
using X11KeyState = vlm_testing::PrivateXServer;

// A key pressed through XTest on another connection is held for the key
// map, whichever window has the focus, until it is released.
TEST_F(X11KeyState, SeesKeysInjectedByAnotherClient) {
    auto state = make_x11_key_state();
    Display* injector = XOpenDisplay(display_.c_str());
    ASSERT_NE(injector, nullptr);
    for (auto [sym, scan] : {std::pair{XK_Return, SDL_SCANCODE_RETURN}, std::pair{XK_f, SDL_SCANCODE_F},
                             std::pair{XK_F11, SDL_SCANCODE_F11}, std::pair{XK_5, SDL_SCANCODE_5}}) {
        KeyCode code = XKeysymToKeycode(injector, sym);
        ASSERT_NE(code, 0);
        EXPECT_EQ(state->is_down(scan), false);
        XTestFakeKeyEvent(injector, code, True, CurrentTime);
        XSync(injector, False);
        EXPECT_TRUE(becomes(*state, scan, true)) << scan;
        EXPECT_EQ(state->is_down(SDL_SCANCODE_SPACE), false);
        // Read with others in one request: only this one is held.
        const SDL_Scancode asked[] = {SDL_SCANCODE_SPACE, scan, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_Z};
        EXPECT_EQ(state->held_among(asked), std::set<SDL_Scancode>{scan});
        XTestFakeKeyEvent(injector, code, False, CurrentTime);
        XSync(injector, False);
        EXPECT_TRUE(becomes(*state, scan, false)) << scan;
    }
    XCloseDisplay(injector);
    // Keys outside the guard's table have no answer.
    EXPECT_FALSE(state->is_down(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(state->is_down(SDL_SCANCODE_LSHIFT));
}

// Without a display every key reads as up.
TEST(X11KeyStateWithoutDisplay, EveryKeyReadsAsUp) {
    std::optional<std::string> before;
    if (const char* display = std::getenv("DISPLAY")) before = display;
    ::unsetenv("DISPLAY");
    auto state = make_x11_key_state();
    EXPECT_FALSE(state->is_down(SDL_SCANCODE_RETURN));
    if (before) ::setenv("DISPLAY", before->c_str(), 1);
}
