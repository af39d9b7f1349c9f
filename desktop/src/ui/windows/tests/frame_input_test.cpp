// The frame's input list: SDL events read in, removal with the text a key
// typed, consuming, close requests and clicks.
#include <gtest/gtest.h>

#include "desktop/src/ui/windows/frame_input.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

SDL_Event key_event(SDL_Keycode key, SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    return e;
}

SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // SDL keeps typed text in a fixed array inside the event. A longer string is cut to fit and
    // still ends with a zero.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

TEST(FrameInput, ReadsSdlEventsWithTheStoredKeyNames) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/home/u/Visual Pinball.XML");  // ours to free, as SDL's are
    const SDL_Event events[] = {key_event(SDLK_TAB, SDL_SCANCODE_TAB, true),
                                key_event(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, true), wheel, close, drop};
    auto input = FrameInput::from_sdl(events);
    ASSERT_EQ(input.events().size(), 5u);
    EXPECT_EQ(input.events()[4].kind, InputEvent::Kind::Drop);
    EXPECT_EQ(input.events()[4].text, "/home/u/Visual Pinball.XML");
    // The path now lives in text. The raw copy's pointer is cleared so that nothing can use or
    // free the SDL string through it later.
    EXPECT_EQ(input.events()[4].raw.drop.file, nullptr);
    EXPECT_EQ(input.events()[0].key, "Tab");
    EXPECT_TRUE(input.events()[1].repeat);
    EXPECT_TRUE(input.has_key_press("Escape")) << "auto-repeats count as presses";
    EXPECT_EQ(input.events()[2].kind, InputEvent::Kind::Wheel);
    EXPECT_FLOAT_EQ(input.events()[2].y, -2);
    EXPECT_TRUE(input.close_requested());
}

TEST(FrameInput, RemovingAKeyPressRemovesTheTextItTypedAndKeepsTheRestInOrder) {
    // SDL reports typed text as a separate event after the key press, and removal has to pair the
    // two. The "a" must go with its own key while "b" stays.
    const SDL_Event events[] = {key_event(SDLK_a, SDL_SCANCODE_A, true), text_event("a"),
                                key_event(SDLK_b, SDL_SCANCODE_B, true), text_event("b"),
                                key_event(SDLK_a, SDL_SCANCODE_A, false)};
    auto input = FrameInput::from_sdl(events);
    std::vector<std::string> removed;
    // A text event has an empty key, so the hook records its text instead. This shows both what
    // was removed and in which order.
    input.set_removal_hook([&](const InputEvent& e) { removed.push_back(e.key.empty() ? e.text : e.key); });
    // The name is read back from the event, so the test does not depend on how letter keys are
    // named.
    const std::string a = input.events()[0].key;
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(input.consume_key_press(a));
    EXPECT_EQ(removed, (std::vector<std::string>{a, "a"}));
    // Five events less the "a" press and its text leave the "b" press, the "b" text and the
    // release of "a".
    ASSERT_EQ(input.events().size(), 3u);
    EXPECT_EQ(input.events()[1].text, "b");
    EXPECT_FALSE(input.events()[2].pressed) << "releases stay";
    EXPECT_FALSE(input.consume_key_press("F5"));
}

TEST(FrameInput, KeyboardAndPointerRemoval) {
    FrameInput input;
    push_key(input, "F5", true, false);
    push_key(input, "Char:x", true, false, "x");
    push_pointer_move(input, 5, 5);
    push_pointer_button(input, 1, true, 5, 5);
    push_wheel(input, 0, 1);
    push_close_request(input);
    // Six pushes make seven events, because "Char:x" adds a text event. The keyboard part is two
    // presses and one text; the pointer part is the move, the button and the wheel. The close
    // request belongs to neither and survives both removals.
    EXPECT_EQ(input.remove_keyboard(), 3u);
    EXPECT_EQ(input.events().size(), 4u) << "typed text went with its key";
    EXPECT_EQ(input.remove_pointer(), 3u);
    EXPECT_TRUE(input.close_requested());
}

// The release alone decides: it counts even when its press came in an earlier frame, while a
// press, a key or a move does not complete a click.
TEST(FrameInput, AClickEndsWithTheButtonsRelease) {
    FrameInput press;
    push_pointer_button(press, 1, true, 0, 0);
    EXPECT_FALSE(press.click_completed());
    FrameInput release;
    push_pointer_button(release, 1, false, 0, 0);
    EXPECT_TRUE(release.click_completed());
    FrameInput keys;
    push_key(keys, "A", true);
    push_pointer_move(keys, 1, 1);
    EXPECT_FALSE(keys.click_completed());
}

TEST(ConsumeKey, ModifiersTapsAndOnePressPerCall) {
    FrameInput input;
    push_key(input, "Home", true, false, {}, KMOD_LSHIFT);
    push_key(input, "Home", true, false, {}, KMOD_LCTRL | KMOD_LSHIFT);
    push_key(input, "Enter", true);
    push_key(input, "Enter", false);  // a pad's tap: pressed and released in one frame
    push_key(input, "Num5", true);
    push_key(input, "Num5", true, true);
    // Modifiers must match exactly for a key to be consumed: Shift+Home goes only to
    // consume_shift_key, and Ctrl+Shift+Home to neither call. has_key_press ignores modifiers, so
    // it still finds the Home that stays.
    EXPECT_FALSE(consume_key(input, "Home")) << "Shift+Home is not a plain Home";
    EXPECT_TRUE(consume_shift_key(input, "Home"));
    EXPECT_FALSE(consume_shift_key(input, "Home")) << "Ctrl+Shift+Home stays";
    EXPECT_TRUE(input.has_key_press("Home"));
    // The release in the same frame does not cancel the press.
    EXPECT_TRUE(consume_key(input, "Enter"));
    // The first press and its auto-repeat are separate events, and each call takes one of them, so
    // the third call finds nothing.
    EXPECT_TRUE(consume_key(input, "Num5"));
    EXPECT_TRUE(consume_key(input, "Num5")) << "two presses, two takes";
    EXPECT_FALSE(consume_key(input, "Num5"));
}

}  // namespace
}  // namespace vlm_desktop::ui
