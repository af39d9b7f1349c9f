/*
 * Checks how key names become virtual-key codes, which codes count as extended keys, and how
 * UTF-16 turns into UTF-8. A plain name resolves without a keyboard layout, while a "Char:" name
 * hands its first character to a scanner given by the caller. The tests pass a US layout, a
 * recording lambda or an empty scanner, so no result depends on the machine's own keyboard.
 */
#include <gtest/gtest.h>

#include "vizodu/joystick/key_names.h"

using namespace vlm_joystick::worker;

TEST(KeyNames, ResolveTable) {
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"a", 0x41}, {"A", 0x41}, {"z", 0x5A},
        {"1", std::nullopt}, {"Num1", 0x31}, {"Numpad1", 0x61},
        {"F1", 0x70}, {"F12", 0x7B}, {"F13", std::nullopt},
        {"Enter", 0x0D}, {"enter", std::nullopt}, {"ArrowUp", 0x26},
        {"NumpadMultiply", 0x6A}, {"NumpadSubtract", 0x6D},
        {"LControl", 0xA2}, {"RAlt", 0xA5},
        {"", std::nullopt}, {";", std::nullopt},
        {"Char:", std::nullopt},
        {"Char:q", 0x51},
        {"Char:;x", 0xBA},        // first character only
        {"Char:\xC3\xA9", std::nullopt},  // no key types it on this layout
        // U+1F600: cut to 16 bits it would be U+F600; it must stay unmapped.
        {"Char:\xF0\x9F\x98\x80", std::nullopt},
        {"Char:\xFF", std::nullopt},
    };
    for (const auto& [name, vk] : cases) EXPECT_EQ(resolve_key_name(name, us_layout_key_scan), vk) << name;
}

// The answer 0x0258 for x gives 0x58, while a low byte of 0xFF (y) or 0 (z) means no key. `seen`
// shows that the emoji is turned down before the scanner is asked.
TEST(KeyNames, CharNamesUseOnlyTheLowByteOfTheLayoutAnswer) {
    std::u16string seen;
    auto scan = [&](char16_t c) -> std::uint16_t {
        seen += c;
        if (c == u'\uF600') return 0x0141;  // would be pressed if cut to 16 bits
        if (c == u'x') return 0x0258;       // shift state in the high byte
        if (c == u'y') return 0x01FF;       // no key
        return 0;
    };
    EXPECT_EQ(resolve_key_name("Char:x", scan), 0x58);
    EXPECT_EQ(resolve_key_name("Char:y", scan), std::nullopt);
    EXPECT_EQ(resolve_key_name("Char:z", scan), std::nullopt);
    EXPECT_EQ(resolve_key_name("Char:\xF0\x9F\x98\x80", scan), std::nullopt);
    EXPECT_EQ(seen, u"xyz");
}

TEST(KeyNames, ExtendedKeys) {
    // The optional is dereferenced unchecked, so a name added here must be one that resolves.
    for (const char* name : {"RControl", "RAlt", "ArrowUp", "Delete", "Insert", "PageUp", "NumLock", "NumpadDivide"})
        EXPECT_TRUE(is_extended_key(*resolve_key_name(name, {}))) << name;
    for (const char* name : {"LControl", "LAlt", "Numpad8", "Enter", "NumpadMultiply"})
        EXPECT_FALSE(is_extended_key(*resolve_key_name(name, {}))) << name;
}

TEST(KeyNames, Utf16Lossy) {
    EXPECT_EQ(utf16_to_string_lossy(u"Pad \u00e9"), "Pad \xC3\xA9");
    EXPECT_EQ(utf16_to_string_lossy(u"\U0001F600"), "\xF0\x9F\x98\x80");
    const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
    // The literal is split because b is a hex digit and would lengthen the \xBD escape.
    EXPECT_EQ(utf16_to_string_lossy(lone_high), "a\xEF\xBF\xBD" "b");
    const char16_t lone_low_end[] = {0xDE00, 0xD83D, 0};
    EXPECT_EQ(utf16_to_string_lossy(lone_low_end), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
