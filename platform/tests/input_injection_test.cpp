#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/wait.h"
#include "platform/input_injection.h"
#include "platform/testing/input_injection_fake.h"
#include "tests/support/private_x_server.h"

// Xlib defines None and Status as macros: it comes after our headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vlm::platform;

TEST(InputInjection, VirtualKeysAndCharactersBecomeKeysyms) {
    const std::pair<std::uint16_t, std::uint32_t> keys[] = {
        {0x41, XK_a}, {0x5A, XK_z}, {0x30, XK_0}, {0x69, XK_KP_9}, {0x7B, XK_F12}, {0x0D, XK_Return},
        {0x26, XK_Up}, {0x22, XK_Next}, {0xA3, XK_Control_R}, {0xA5, XK_Alt_R}, {0x6F, XK_KP_Divide},
        {0xBA, XK_semicolon}, {0x07, 0}, {0xFF, 0},
    };
    for (auto [vk, keysym] : keys) EXPECT_EQ(keysym_for_virtual_key(vk), keysym) << vk;
    const std::pair<char32_t, std::uint32_t> chars[] = {
        {U'a', XK_a}, {U'A', XK_A}, {U'\r', XK_Return}, {U'\u00e9', XK_eacute}, {U'\u20ac', 0x010020AC},
    };
    for (auto [c, keysym] : chars) EXPECT_EQ(keysym_for_char(c), keysym) << static_cast<std::uint32_t>(c);
}

TEST(InputInjection, SharedInjectorCountsHoldersOfButtonsAndReleasesAll) {
    auto system = std::make_shared<FakeInputInjector>();
    auto shared = std::make_shared<SharedInjector>(system);
    auto a = shared->new_holder(), b = shared->new_holder();
    EXPECT_NE(a, b);
    EXPECT_TRUE(shared->button(a, PointerButton::Left, true).injected);
    EXPECT_FALSE(shared->button(b, PointerButton::Left, true).injected);
    EXPECT_FALSE(shared->button(a, PointerButton::Left, true).injected);  // a repeat counts once
    EXPECT_FALSE(shared->button(a, PointerButton::Left, false).injected);
    EXPECT_FALSE(shared->button(a, PointerButton::Left, false).injected);  // not a holder any more
    EXPECT_TRUE(shared->key(a, XK_Up, true).injected);
    EXPECT_EQ(system->events(), (std::vector<std::string>{"button 1 down", "key 0xff52 down"}));
    system->clear();
    shared.reset();  // the process ends: everything still held goes up
    EXPECT_EQ(system->events(), (std::vector<std::string>{"key 0xff52 up", "button 1 up"}));
}

TEST(InputInjection, X11InjectorWithoutADisplayFailsHonestly) {
    auto display = std::getenv("DISPLAY") ? std::string(std::getenv("DISPLAY")) : std::string();
    ::setenv("DISPLAY", ":987654", 1);
    {
        auto injector = make_x11_input_injector();
        EXPECT_EQ(injector->key(XK_a, true).error, 2);
        EXPECT_EQ(injector->button(PointerButton::Left, true).error, 2);
        EXPECT_FALSE(injector->foreground());
        EXPECT_FALSE(injector->pointer_position());
    }
    if (display.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", display.c_str(), 1);
}

namespace {

using namespace std::chrono_literals;

// A window of our own with the keyboard focus, reading back as keysyms
// the keys injected into it. Like the toolkits, it asks to hear of changes
// to the keyboard map (an XKB client that does not is told nothing).
struct FocusedWindow {
    Display* dpy = XOpenDisplay(nullptr);
    Window window = 0;

    FocusedWindow() {
        if (!dpy) return;
        XkbSelectEvents(dpy, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(dpy, window, KeyPressMask | KeyReleaseMask);
        XMapWindow(dpy, window);
        XSync(dpy, False);
        XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
        XSync(dpy, False);
    }
    ~FocusedWindow() {
        if (dpy) XCloseDisplay(dpy);
    }
    // "down 0xf1", "up 0xf1", ...: at least `expected` of them (waited for,
    // as long as a busy server takes), then until 500 ms pass with nothing
    // new.
    std::vector<std::string> read_keys(std::size_t expected = 0) {
        std::vector<std::string> out;
        const auto limit = std::chrono::steady_clock::now() + vlm::testing::kEventLimit;
        auto quiet_since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - quiet_since < 500ms ||
               (out.size() < expected && std::chrono::steady_clock::now() < limit)) {
            if (!XPending(dpy)) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent e;
            XNextEvent(dpy, &e);
            quiet_since = std::chrono::steady_clock::now();
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
            if (e.type != KeyPress && e.type != KeyRelease) continue;
            KeySym sym = NoSymbol;
            char text[8];
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            char line[32];
            std::snprintf(line, sizeof line, "%s 0x%lx", e.type == KeyPress ? "down" : "up", sym);
            out.emplace_back(line);
        }
        return out;
    }
};

using InputInjectionX11 = vlm_testing::PrivateXServer;

// A character the keyboard map lacks is typed on a borrowed key code, and
// the map is as it was once the key is up.
TEST_F(InputInjectionX11, ACharacterMissingFromTheKeyboardMapIsTypedAndTheMapRestored) {
    FocusedWindow window;
    ASSERT_TRUE(window.dpy);
    ASSERT_EQ(XKeysymToKeycode(window.dpy, XK_ntilde), 0) << "the test needs a map without ñ";
    auto injector = make_x11_input_injector();
    for (std::uint32_t sym : {std::uint32_t(XK_a), keysym_for_char(U'\u00f1'), std::uint32_t(XK_b)}) {
        EXPECT_TRUE(injector->key(sym, true).ok()) << sym;
        EXPECT_TRUE(injector->key(sym, false).ok()) << sym;
    }
    // Read once all of it has happened, as a busy client would.
    EXPECT_EQ(window.read_keys(6),
              (std::vector<std::string>{"down 0x61", "up 0x61", "down 0xf1", "up 0xf1", "down 0x62", "up 0x62"}));
    // Typed again, it takes the same borrowed code.
    EXPECT_TRUE(injector->key(XK_ntilde, true).ok());
    EXPECT_TRUE(injector->key(XK_ntilde, false).ok());
    EXPECT_EQ(window.read_keys(2), (std::vector<std::string>{"down 0xf1", "up 0xf1"}));
    injector.reset();
    (void)window.read_keys();  // takes in the map's change
    EXPECT_EQ(XKeysymToKeycode(window.dpy, XK_ntilde), 0);
    // A release with no press before it has nothing to let go.
    EXPECT_EQ(make_x11_input_injector()->key(XK_ntilde, false).error, 3);
}

}  // namespace
