/*
 * Turns key names from settings into bindings, SDL keyboard events into key events, and checks
 * which of them match and what navigation they cause. Keyboard tests build a raw SDL event,
 * convert it with key_event_from_sdl and compare it with a parsed name, directly or through the
 * pair and navigation helpers. Pad tests check the button table by itself first, then the path
 * from SDL's queue through a GamepadContext to a list of navigation events. That last path needs
 * SDL's event system running before the context starts and the context gone before SDL quits.
 */
#include "vizodu/core/keys_sdl.h"

#include <gtest/gtest.h>

using namespace vlm_core::keys;

namespace {

// Keeps type and state in agreement, as SDL does for real events. The key code and the scan code
// are given separately because bindings may go by either the key's meaning or its position.
SDL_KeyboardEvent sdl_key(SDL_Keycode key, SDL_Scancode scan, Uint16 mod = 0, bool pressed = true) {
    SDL_KeyboardEvent e{};
    e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    e.keysym.sym = key;
    e.keysym.scancode = scan;
    e.keysym.mod = mod;
    return e;
}

KeyEvent ev(SDL_Keycode key, SDL_Scancode scan, Uint16 mod = 0, bool pressed = true) {
    return key_event_from_sdl(sdl_key(key, scan, mod, pressed));
}

// Stores the text exactly as given, without lower-casing, so the expected values show what the
// parser itself did to the case.
KeyBinding text(std::string t) {
    KeyBinding b;
    b.kind = KeyBinding::Kind::Text;
    b.text = std::move(t);
    return b;
}
KeyBinding logical(NamedKey k) {
    KeyBinding b;
    b.kind = KeyBinding::Kind::Logical;
    b.logical = LogicalKey::of(k);
    return b;
}
KeyBinding physical(KeyCode c) {
    KeyBinding b;
    b.kind = KeyBinding::Kind::Physical;
    b.physical = PhysicalKey::of(c);
    return b;
}

}  // namespace

// No name is rejected: what is not a known key name becomes a text binding in lower case. Known
// names need their exact case, so "ESCAPE" ends up as the text "escape" and not as the Escape key.
// Function keys run from F1 to F20 without leading zeros, and "Num" takes a single digit, so
// "Num10" is plain text. "Char:" keeps the case of what follows, but only when the prefix itself
// is spelled exactly so.
TEST(KeyNames, ParseTable) {
    struct Case {
        std::string_view name;
        KeyBinding expected;
    };
    const std::vector<Case> cases = {
        {"F1", logical(NamedKey::F1)},
        {"F20", logical(NamedKey::F20)},
        {"F0", text("f0")},
        {"F21", text("f21")},
        {"F01", text("f01")},
        {"Enter", logical(NamedKey::Enter)},
        {"Space", logical(NamedKey::Space)},
        {"CapsLock", logical(NamedKey::CapsLock)},
        {"NumLock", logical(NamedKey::NumLock)},
        {"ScrollLock", physical(KeyCode::ScrollLock)},
        {"LShift", physical(KeyCode::ShiftLeft)},
        {"RControl", physical(KeyCode::ControlRight)},
        {"LAlt", physical(KeyCode::AltLeft)},
        {"PrintScreen", physical(KeyCode::PrintScreen)},
        {"Num5", text("5")},
        {"Num0", text("0")},
        {"Num10", text("num10")},
        {"Char:", text("")},
        {"", text("")},
        {"Char:Tab", text("Tab")},
        {"Char:A", text("A")},
        {"char:A", text("char:a")},
        {"escape", text("escape")},
        {"ESCAPE", text("escape")},
        {"f1", text("f1")},
        {"A", text("a")},
        {"Enter ", text("enter ")},
        {"ÉCRAN", text("écran")},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_key_binding(c.name), c.expected) << c.name;
}

// Text bindings compare what the key typed, including case. "A" parses to "a", so it matches the
// plain key but not the one with Shift or Caps Lock, while "Char:A" needs the capital. "escape"
// and "f1" are texts of several letters that no such key types, so they match nothing here.
// Releases match just like presses; a caller that cares has to check that itself.
TEST(KeyNames, MatchingAgainstSdlEvents) {
    struct Case {
        std::string_view name;
        KeyEvent event;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"Enter", ev(SDLK_RETURN, SDL_SCANCODE_RETURN), true},
        {"Enter", ev(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER), true},
        {"Enter", ev(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false), true},
        {"escape", ev(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), false},
        {"f1", ev(SDLK_F1, SDL_SCANCODE_F1), false},
        {"LShift", ev(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT), true},
        {"LShift", ev(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false), true},
        {"LShift", ev(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT), false},
        {"Num5", ev(SDLK_5, SDL_SCANCODE_5), true},
        {"Num5", ev(SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NUM), true},
        {"Num5", ev(SDLK_6, SDL_SCANCODE_6), false},
        {"A", ev(SDLK_a, SDL_SCANCODE_A), true},
        {"A", ev(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT), false},
        {"A", ev(SDLK_a, SDL_SCANCODE_A, KMOD_CAPS), false},
        {"Char:A", ev(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT), true},
        {"Char:A", ev(SDLK_a, SDL_SCANCODE_A), false},
        {"Char:Tab", ev(SDLK_TAB, SDL_SCANCODE_TAB), false},
        {"Tab", ev(SDLK_TAB, SDL_SCANCODE_TAB), true},
        {"Space", ev(SDLK_SPACE, SDL_SCANCODE_SPACE), true},
        {"Char: ", ev(SDLK_SPACE, SDL_SCANCODE_SPACE), true},
        {"Char:", ev(SDLK_RETURN, SDL_SCANCODE_RETURN), false},
        {"Char:%", key_event_from_sdl(sdl_key(SDLK_5, SDL_SCANCODE_5, KMOD_LSHIFT), std::string("%")), true},
        // A key-position binding never matches an unknown position.
        {"Pause", ev(SDLK_PAUSE, SDL_SCANCODE_PAUSE), true},
        {"Pause", ev(SDLK_PAUSE, SDL_SCANCODE_UNKNOWN), false},
    };
    // The name is parsed anew for each row, so a failure can come from the parser as well as from
    // the matching; the parse table above tells them apart.
    for (const auto& c : cases)
        EXPECT_EQ(key_binding_matches(parse_key_binding(c.name), c.event), c.matches) << c.name;

    // An empty text binding matches only an event that typed zero bytes.
    KeyEvent typed_nothing = ev(SDLK_F2, SDL_SCANCODE_F2);
    typed_nothing.text = std::string();
    EXPECT_TRUE(key_binding_matches(parse_key_binding("Char:"), typed_nothing));
}

TEST(KeyNames, PairEitherAndClassify) {
    const KeyEvent up = ev(SDLK_UP, SDL_SCANCODE_UP);
    const KeyEvent down = ev(SDLK_DOWN, SDL_SCANCODE_DOWN);
    const KeyEvent f11 = ev(SDLK_F11, SDL_SCANCODE_F11);
    // Bound to nothing in this test, so it shows the result for a key that is not recognised.
    const KeyEvent x = ev(SDLK_x, SDL_SCANCODE_X);

    EXPECT_EQ(key_event_matches_pair(up, "ArrowUp", "ArrowDown"), -1.0f);
    EXPECT_EQ(key_event_matches_pair(down, "ArrowUp", "ArrowDown"), 1.0f);
    // When both names fit the same key, next wins over previous: the result is 1 and not -1.
    EXPECT_EQ(key_event_matches_pair(up, "ArrowUp", "ArrowUp"), 1.0f);
    EXPECT_EQ(key_event_matches_pair(x, "ArrowUp", "ArrowDown"), std::nullopt);
    EXPECT_TRUE(key_event_matches_either(down, "ArrowUp", "ArrowDown"));
    EXPECT_FALSE(key_event_matches_either(x, "ArrowUp", "ArrowDown"));

    struct Case {
        KeyEvent event;
        std::string_view prev, next, select, back;
        std::optional<NavEvent> expected;
    };
    // The rows with a key in two roles fix the order of the checks. F11 bound to select selects
    // instead of toggling fullscreen, so configured names come before the built-in key. Down bound
    // to both next and back moves on, so next comes before back.
    const std::vector<Case> cases = {
        {down, "ArrowUp", "ArrowDown", "Enter", "Escape", NavEvent::of(NavKind::WheelNext)},
        {up, "ArrowUp", "ArrowDown", "Enter", "Escape", NavEvent::of(NavKind::WheelPrev)},
        {ev(SDLK_RETURN, SDL_SCANCODE_RETURN), "ArrowUp", "ArrowDown", "Enter", "Escape",
         NavEvent::of(NavKind::WheelSelect)},
        {ev(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), "ArrowUp", "ArrowDown", "Enter", "Escape",
         NavEvent::of(NavKind::WheelBack)},
        {f11, "ArrowUp", "ArrowDown", "Enter", "Escape", NavEvent::of(NavKind::ToggleFullscreen)},
        {f11, "ArrowUp", "ArrowDown", "F11", "Escape", NavEvent::of(NavKind::WheelSelect)},
        {down, "ArrowUp", "ArrowDown", "Enter", "ArrowDown", NavEvent::of(NavKind::WheelNext)},
        {x, "ArrowUp", "ArrowDown", "Enter", "Escape", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_nav_key(c.event, c.prev, c.next, c.select, c.back), c.expected);
}

TEST(KeyNames, VirtualPinballSwapsPrevNextToFlipperKeys) {
    // The flag picks one of the two name pairs whole: the arrows when false, the shift keys when
    // true. The other pair stops working, as the last checks of each kind show.
    const auto normal = wheel_prev_next_names(false, "ArrowUp", "ArrowDown", "LShift", "RShift");
    const auto pinball = wheel_prev_next_names(true, "ArrowUp", "ArrowDown", "LShift", "RShift");
    const KeyEvent lshift = ev(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
    const KeyEvent rshift = ev(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
    const KeyEvent down = ev(SDLK_DOWN, SDL_SCANCODE_DOWN);

    EXPECT_EQ(key_event_matches_pair(lshift, pinball.prev, pinball.next), -1.0f);
    EXPECT_EQ(key_event_matches_pair(rshift, pinball.prev, pinball.next), 1.0f);
    EXPECT_EQ(key_event_matches_pair(down, pinball.prev, pinball.next), std::nullopt);
    EXPECT_EQ(key_event_matches_pair(down, normal.prev, normal.next), 1.0f);
    EXPECT_EQ(key_event_matches_pair(rshift, normal.prev, normal.next), std::nullopt);
}

TEST(PadNavigation, MapTable) {
    using K = PadEventKind;
    using B = PadButton;
    struct Case {
        K kind;
        B button;
        std::optional<NavEvent> expected;
    };
    // Releases are reported only for buttons that select or step up and down, and a step's release
    // carries no direction. Left and right act on the press alone, and so does back. A repeated
    // press gives nothing here, so holding South does not select again.
    const std::vector<Case> cases = {
        {K::ButtonPressed, B::South, NavEvent::of(NavKind::WheelSelect)},
        {K::ButtonPressed, B::Start, NavEvent::of(NavKind::WheelSelect)},
        {K::ButtonPressed, B::East, NavEvent::of(NavKind::WheelBack)},
        {K::ButtonPressed, B::Select, NavEvent::of(NavKind::WheelBack)},
        {K::ButtonPressed, B::LeftTrigger, NavEvent::press(-1.0f)},
        {K::ButtonPressed, B::DPadUp, NavEvent::press(-1.0f)},
        {K::ButtonPressed, B::RightTrigger, NavEvent::press(1.0f)},
        {K::ButtonPressed, B::DPadDown, NavEvent::press(1.0f)},
        {K::ButtonPressed, B::DPadLeft, NavEvent::of(NavKind::NavLeft)},
        {K::ButtonPressed, B::DPadRight, NavEvent::of(NavKind::NavRight)},
        {K::ButtonPressed, B::North, std::nullopt},
        {K::ButtonPressed, B::LeftTrigger2, std::nullopt},
        {K::ButtonReleased, B::South, NavEvent::of(NavKind::SelectRelease)},
        {K::ButtonReleased, B::Start, NavEvent::of(NavKind::SelectRelease)},
        {K::ButtonReleased, B::DPadUp, NavEvent::of(NavKind::NavRelease)},
        {K::ButtonReleased, B::RightTrigger, NavEvent::of(NavKind::NavRelease)},
        {K::ButtonReleased, B::East, std::nullopt},
        {K::ButtonReleased, B::DPadLeft, std::nullopt},
        {K::ButtonRepeated, B::South, std::nullopt},
        {K::Connected, B::Unknown, std::nullopt},
        {K::AxisChanged, B::Unknown, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_pad_event(c.kind, c.button), c.expected)
            << static_cast<int>(c.kind) << "/" << static_cast<int>(c.button);
}

TEST(PadNavigation, PollDrainsSdlControllerEventsInOrder) {
    // The event queue has to exist before events can be pushed or polled.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    auto ctx = GamepadContext::start();
    // A machine on which controller support cannot start skips the test instead of failing it.
    if (!ctx) GTEST_SKIP() << ctx.error().to_string();

    // Empties whatever was waiting at the start, so that the exact comparison below sees just the
    // events made here.
    EXPECT_TRUE(poll_gamepad_nav(**ctx).empty());
    auto push_button = [](Uint32 type, Uint8 button, SDL_JoystickID pad) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.type = type;
        e.cbutton.which = pad;
        e.cbutton.button = button;
        e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        return e;
    };
    // The three pad ids stand for different controllers. Presses from all of them end up in one
    // list, so Start on pads 1 and 2 gives two selections.
    SDL_Event a = push_button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_Event a_up = push_button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_Event start1 = push_button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_Event start2 = push_button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START, 2);
    SDL_Event b_up = push_button(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_B, 0);
    SDL_Event y = push_button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_Y, 0);
    SDL_Event shoulder = push_button(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);

    // One event taken by the window loop and handed over, the rest still queued.
    EXPECT_TRUE((*ctx)->feed(a));
    // SDL_PushEvent returns 1 when the event was queued and 0 when it was filtered out; a filtered
    // event would otherwise show up as a puzzling gap in the list.
    for (SDL_Event* e : {&a_up, &start1, &start2, &b_up, &y, &shoulder}) ASSERT_EQ(SDL_PushEvent(e), 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // False tells the window loop that the event was not taken and is still its own to handle.
    EXPECT_FALSE((*ctx)->feed(quit));

    // Seven events give five results: releasing B and pressing Y map to nothing. The event handed
    // over by feed comes first, ahead of those still in the queue.
    const std::vector<NavEvent> expected = {NavEvent::of(NavKind::WheelSelect), NavEvent::of(NavKind::SelectRelease),
                                            NavEvent::of(NavKind::WheelSelect), NavEvent::of(NavKind::WheelSelect),
                                            NavEvent::press(-1.0f)};
    EXPECT_EQ(poll_gamepad_nav(**ctx), expected);
    EXPECT_TRUE(poll_gamepad_nav(**ctx).empty());
    // Destroys the context while SDL is still running, since SDL_Quit shuts down what it relies
    // on.
    ctx->reset();
    SDL_Quit();
}

TEST(PadNavigation, InitErrorCarriesTheLibraryText) {
    const auto e = gamepad_init_error("no udev");
    EXPECT_NE(e.to_string().find("no udev"), std::string::npos);
}
