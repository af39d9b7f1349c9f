/*
 * Turns key names into Windows virtual-key codes and UTF-16 text into UTF-8. A name is tried as a
 * "Char:" form, then as a single letter, then against a fixed table; characters go through a scan
 * function that the caller supplies. us_layout_key_scan answers in the form expected of that
 * function, with the key in the low byte and Shift in the bit above it. Nothing is kept between
 * calls, so the result depends only on the arguments.
 */
#include "vizodu/joystick/key_names.h"

#include <array>

#include "common/utf8.h"

namespace vlm_joystick::worker {

namespace {
struct NamedKey {
    std::string_view name;
    std::uint16_t vk;
};

// Names are matched exactly, case included, so "F1" resolves and "f1" does not. The digit row is
// reached as Num0 to Num9, because a one-character name such as "1" never gets as far as this
// table.
constexpr NamedKey kNamedKeys[] = {
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"Num0", 0x30}, {"Num1", 0x31}, {"Num2", 0x32}, {"Num3", 0x33}, {"Num4", 0x34},
    {"Num5", 0x35}, {"Num6", 0x36}, {"Num7", 0x37}, {"Num8", 0x38}, {"Num9", 0x39},
    {"Numpad0", 0x60}, {"Numpad1", 0x61}, {"Numpad2", 0x62}, {"Numpad3", 0x63}, {"Numpad4", 0x64},
    {"Numpad5", 0x65}, {"Numpad6", 0x66}, {"Numpad7", 0x67}, {"Numpad8", 0x68}, {"Numpad9", 0x69},
    {"Backspace", 0x08}, {"Tab", 0x09}, {"Enter", 0x0D}, {"Pause", 0x13}, {"CapsLock", 0x14},
    {"Escape", 0x1B}, {"Space", 0x20}, {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23},
    {"Home", 0x24}, {"ArrowLeft", 0x25}, {"ArrowUp", 0x26}, {"ArrowRight", 0x27},
    {"ArrowDown", 0x28}, {"PrintScreen", 0x2C}, {"Insert", 0x2D}, {"Delete", 0x2E},
    {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B}, {"NumpadSubtract", 0x6D},
    {"NumpadDecimal", 0x6E}, {"NumpadDivide", 0x6F}, {"NumLock", 0x90}, {"ScrollLock", 0x91},
    {"LShift", 0xA0}, {"RShift", 0xA1}, {"LControl", 0xA2}, {"RControl", 0xA3},
    {"LAlt", 0xA4}, {"RAlt", 0xA5},
};

}  // namespace

std::optional<std::uint16_t> resolve_key_name(std::string_view name, const CharKeyScan& scan) {
    constexpr std::string_view kCharPrefix = "Char:";
    if (name.starts_with(kCharPrefix)) {
        auto first = vlm::utf8::decode(name.substr(kCharPrefix.size()));
        // VkKeyScanW takes one UTF-16 unit: a character beyond it has no
        // key of its own, and cutting it to 16 bits would press another one.
        if (!first || first->value > 0xFFFF || !scan) return std::nullopt;
        // The low byte is the key and the high byte the shift state, which is dropped here: 'A'
        // scanned as 0x141 leaves 0x41, the same key as 'a'. A scan result of 0xFFFF, meaning no
        // key, leaves 0xFF and is refused below.
        std::uint16_t vk = scan(static_cast<char16_t>(first->value)) & 0xFF;
        if (vk == 0 || vk == 0xFF) return std::nullopt;
        return vk;
    }
    if (name.size() == 1) {
        char c = name[0];
        if (c >= 'A' && c <= 'Z') return static_cast<std::uint16_t>(c);
        if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
        return std::nullopt;
    }
    for (const auto& k : kNamedKeys)
        if (k.name == name) return k.vk;
    return std::nullopt;
}

// By the codes in kNamedKeys these are the navigation block, Insert, Delete, NumpadDivide,
// NumLock, RControl and RAlt.
bool is_extended_key(std::uint16_t vk) {
    return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0x6F || vk == 0x90 ||
           vk == 0xA3 || vk == 0xA5;
}

std::uint16_t us_layout_key_scan(char16_t c) {
    constexpr std::uint16_t kShift = 0x100;
    if (c >= u'a' && c <= u'z') return static_cast<std::uint16_t>(c - u'a' + 0x41);
    if (c >= u'A' && c <= u'Z') return static_cast<std::uint16_t>(c - u'A' + 0x41) | kShift;
    if (c >= u'0' && c <= u'9') return static_cast<std::uint16_t>(c);
    struct Punct { char16_t plain, shifted; std::uint16_t vk; };
    static constexpr Punct kPunct[] = {
        {u';', u':', 0xBA}, {u'=', u'+', 0xBB}, {u',', u'<', 0xBC}, {u'-', u'_', 0xBD},
        {u'.', u'>', 0xBE}, {u'/', u'?', 0xBF}, {u'`', u'~', 0xC0}, {u'[', u'{', 0xDB},
        {u'\\', u'|', 0xDC}, {u']', u'}', 0xDD}, {u'\'', u'"', 0xDE},
    };
    for (const auto& p : kPunct) {
        if (c == p.plain) return p.vk;
        if (c == p.shifted) return p.vk | kShift;
    }
    // The position in the string is the digit: '!' stands at 1 and gives 0x31 with Shift, 0x131.
    static constexpr char16_t kShiftedDigits[] = u")!@#$%^&*(";
    for (int d = 0; d < 10; ++d)
        if (c == kShiftedDigits[d]) return static_cast<std::uint16_t>(0x30 + d) | kShift;
    switch (c) {
    case u' ': return 0x20;
    case u'\t': return 0x09;
    case u'\r': return 0x0D;
    case u'\b': return 0x08;
    case u'\x1b': return 0x1B;
    default: return 0xFFFF;
    }
}

std::string utf16_to_string_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment then skips the low half, which would otherwise come out as a
            // replacement character.
            vlm::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            vlm::utf8::append(out, 0xFFFD);
        } else {
            vlm::utf8::append(out, u);
        }
    }
    return out;
}

}  // namespace vlm_joystick::worker
