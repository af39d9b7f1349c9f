/*
 * Checks keyboard and pad input as the bindings see it. Key names are mapped to display texts in
 * two languages and SDL key codes to stored names. KeyFrame is then fed made-up SDL events and
 * asked whether a bound key counts as pressed. For pads, binding names are parsed into an input
 * source, and a source is tested against a state with a threshold. The order of begin_frame, feed
 * and question matters in the KeyFrame test, as the later answers depend on the earlier calls.
 */
#include <cmath>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

#include "desktop/src/config/capture.h"
#include "desktop/src/config/keys.h"

using namespace vlm_desktop::config;

namespace {

SDL_Event key_event(SDL_Keycode key, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Copies at most one byte less than the buffer holds, so the last byte stays zero from the
    // initialisation above and the text is always terminated.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

}  // namespace

TEST(KeyNames, DisplayNames) {
    const vlm_desktop::ui::UiTexts& spanish = vlm_desktop::ui::ui_texts(vlm_desktop::ui::kUiLanguageSpanish);
    const vlm_desktop::ui::UiTexts& english = vlm_desktop::ui::ui_texts(vlm_desktop::ui::kUiLanguageEnglish);
    // Columns are stored name, Spanish text and English text. A Char: name shows just what follows
    // the prefix, and a name without an entry, including one in the wrong case such as lshift, is
    // shown unchanged.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Char:é", "é", "é"},     {"Char:", "", ""},                       {"LShift", "Shift Izq", "Left Shift"},
        {"RControl", "Ctrl Der", "Right Ctrl"},  {"CapsLock", "Bloq Mayús", "Caps Lock"},
        {"Pause", "Pause/Break", "Pause/Break"}, {"Quote", "'", "'"},         {"Pipe", "|", "|"},
        {"Backslash", "\\", "\\"}, {"Backtick", "`", "`"},                  {"lshift", "lshift", "lshift"},
        {"ArrowUp", "ArrowUp", "ArrowUp"},       {"", "", ""},                {"Numpad8", "Numpad8", "Numpad8"},
    };
    for (const auto& [name, es, en] : cases) {
        EXPECT_EQ(key_display_name(name, spanish), es) << name;
        EXPECT_EQ(key_display_name(name, english), en) << name;
    }
}

TEST(KeyNames, SdlKeysHaveTheStoredNames) {
    // The digit row and the keypad share one name, so a binding to Num5 answers to both keys. A
    // key without a stored name gives an empty string.
    const std::pair<SDL_Keycode, const char*> cases[] = {
        {SDLK_UP, "ArrowUp"}, {SDLK_a, "A"},          {SDLK_5, "Num5"},     {SDLK_KP_5, "Num5"},
        {SDLK_F24, "F24"},    {SDLK_RETURN, "Enter"}, {SDLK_LSHIFT, "LShift"}, {SDLK_RCTRL, "RControl"},
        {SDLK_COMMA, "Comma"}, {SDLK_CAPSLOCK, "CapsLock"}, {SDLK_VOLUMEUP, ""},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(key_name_for_sdl(key), name) << name;
}

TEST(KeyFrameTest, PressesTextsAndSideKeys) {
    KeyFrame f;
    // Starts a frame, so the presses and texts fed next belong to it. Both text events remain
    // known within the frame: ñ is found although x came first.
    f.begin_frame();
    f.feed(key_event(SDLK_ESCAPE, true));
    f.feed(key_event(SDLK_F21, true));
    f.feed(text_event("x"));
    f.feed(text_event("ñ"));
    EXPECT_TRUE(f.is_bound_key_down("Escape"));
    EXPECT_FALSE(f.is_bound_key_down("Enter"));
    EXPECT_FALSE(f.is_bound_key_down("F21"));  // not a key the bindings test
    EXPECT_TRUE(f.is_bound_key_down("Char:ñ"));
    // An empty character or an empty name matches nothing, so an unset binding cannot fire.
    EXPECT_FALSE(f.is_bound_key_down("Char:"));
    EXPECT_FALSE(f.is_bound_key_down(""));
    EXPECT_FALSE(f.is_bound_key_down("escape"));

    // A held key counts again only on its auto-repeat event.
    f.begin_frame();
    // begin_frame dropped the first press, and the key still being held does not renew it.
    EXPECT_FALSE(f.is_bound_key_down("Escape"));
    f.feed(key_event(SDLK_ESCAPE, true, true));
    EXPECT_TRUE(f.is_bound_key_down("Escape"));
    f.feed(key_event(SDLK_ESCAPE, false));
    f.begin_frame();
    EXPECT_FALSE(f.is_bound_key_down("Escape"));

    // Side keys: held and pressed since the last question about them.
    f.feed(key_event(SDLK_LSHIFT, true));
    // This question uses up the press. The next one is false although the key is still down, until
    // a release and a new press are fed.
    EXPECT_TRUE(f.is_bound_key_down("LShift"));
    f.begin_frame();
    EXPECT_FALSE(f.is_bound_key_down("LShift"));  // still held, no new press
    EXPECT_FALSE(f.is_bound_key_down("RShift"));
    f.feed(key_event(SDLK_LSHIFT, false));
    f.feed(key_event(SDLK_LSHIFT, true));
    EXPECT_TRUE(f.is_bound_key_down("LShift"));
    f.feed(key_event(SDLK_LSHIFT, false));
    // The key is up again and its last press has already been answered for.
    EXPECT_FALSE(f.is_bound_key_down("LShift"));
}

TEST(PadCapture, BindingNames) {
    using K = PadInputSource::Kind;
    // The number after btn may have a plus sign, must use up the rest of the name and must fit 0
    // to 255. Directions are coded up 0, down 1, left 2, right 3, so povright gives code 3. Names
    // are case-sensitive, and the stick forms here go up to stick3.
    const std::pair<const char*, std::optional<PadInputSource>> cases[] = {
        {"btn0", PadInputSource{K::RawButton, 0}},     {"btn+12", PadInputSource{K::RawButton, 12}},
        {"btn255", PadInputSource{K::RawButton, 255}}, {"btn256", std::nullopt},
        {"btn", std::nullopt},                         {"btn1x", std::nullopt},
        {"up", PadInputSource{K::RawDir, 0}},          {"povright", PadInputSource{K::RawPovDir, 3}},
        {"stick2left", PadInputSource{K::RawStick2Dir, 2}}, {"stick3down", PadInputSource{K::RawStick3Dir, 1}},
        {"Up", std::nullopt},                          {"stick4up", std::nullopt},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(parse_binding_name(name), want) << name;
}

TEST(PadCapture, Thresholds) {
    using K = PadInputSource::Kind;
    PadInputState s;
    s.axes[0] = 0.3f;
    s.axes[1] = -0.5f;
    s.axes[2] = std::nanf("");
    s.raw_buttons.insert(4);
    s.hat_dirs.insert(RawDir::Left);
    s.buttons.insert(PadButton::Start);
    struct Case {
        PadInputSource in;
        float threshold;
        bool active;
    };
    // The comparison is strict and signed: axis 1 at -0.5 passes 0.3 for AxisNeg but not for
    // AxisPos. Raw buttons and named buttons are separate sets, so holding raw button 4 does not
    // make Button 4 active. Likewise a hat direction does not answer for RawDir.
    const Case cases[] = {
        {{K::AxisPos, 0}, 0.3f, false},  // equal is not beyond
        {{K::AxisNeg, 1}, 0.3f, true},   {{K::AxisPos, 1}, 0.3f, false},
        {{K::AxisPos, 3}, 0.0f, false},  {{K::AxisNeg, 3}, 0.0f, false},  // missing axis is 0
        {{K::AxisPos, 2}, 0.0f, false},  {{K::AxisNeg, 2}, 0.0f, false},  // NaN never counts
        {{K::RawButton, 4}, 0.3f, true}, {{K::Button, 4}, 0.3f, false},
        {{K::Button, static_cast<std::uint8_t>(PadButton::Start)}, 0.3f, true},
        {{K::RawPovDir, 2}, 0.3f, true}, {{K::RawDir, 2}, 0.3f, false},
    };
    for (const auto& c : cases) {
        // The casts make the message readable, since a scoped enum has no stream output and an
        // 8-bit code would be printed as a character.
        EXPECT_EQ(pad_input_exceeds_threshold(s, c.in, c.threshold), c.active)
            << static_cast<int>(c.in.kind) << "/" << static_cast<int>(c.in.code);
    }
}
