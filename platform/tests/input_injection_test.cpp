#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>

#include "platform/input_injection.h"
#include "platform/input_injection_fake.h"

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
