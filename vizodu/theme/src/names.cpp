/*
 * Maps the animation, rest and start side names of a theme to numeric codes. Each parse function
 * hands its own table to lookup, which lower-cases and trims the name, compares it with the
 * entries in turn and returns a fallback when none matches. Unknown names are therefore never an
 * error.
 */
#include "vizodu/theme/names.h"

#include <string>

#include "common/text.h"
#include "common/utf8.h"

namespace vlm_theme {

namespace {

// `text` must be lower case and without outer spaces, since lookup normalises only the name it is
// given.
struct Name {
    std::string_view text;
    uint8_t code;
};

// Several names share a code, among them spelling variants: "blur" and "blurr" both give 27.
constexpr Name kAnim[] = {
    {"none", 0},           {"ease", 1},
    {"easein", 2},         {"easeout", 3},
    {"linear", 4},         {"fade", 5},
    {"flag", 5},           {"wave", 5},
    {"fade y", 5},         {"stripes", 5},
    {"stripes 2", 5},      {"stripes 3", 5},
    {"bounce", 6},         {"elastic", 7},
    {"elastic bounce", 7}, {"elaastic bounce", 7},
    {"grow", 8},           {"grow blur", 8},
    {"grow x", 9},         {"grow y", 10},
    {"pump", 11},          {"spin", 11},
    {"grow bounce", 11},   {"tv", 12},
    {"zoom in", 13},       {"tv zoom in", 13},
    {"pixelate zoom in", 13}, {"zoom out", 14},
    {"tv zoom out", 14},   {"pixelate zoom out", 14},
    {"rain", 15},          {"rain float", 15},
    {"slide", 16},         {"sweep right", 16},
    {"sweet right", 16},   {"swipe right", 16},
    {"sweep left", 17},    {"swipe left", 17},
    {"strobe", 18},        {"flicker", 18},
    {"flip", 19},          {"bounce random", 20},
    {"bounce around 3d", 20}, {"pendulum", 21},
    {"chase", 22},         {"grow center shrink", 23},
    {"arc grow", 24},      {"arc shrink", 25},
    {"scroll", 26},        {"pixelate", 27},
    {"pixellate", 27},     {"blur", 27},
    {"blurr", 27},
};

// Codes count separately in each table: "spin" is 2 here and 11 in kAnim.
constexpr Name kRest[] = {
    {"shake", 1},       {"spin", 2},        {"rotate", 2},       {"spin slow", 3},  {"spin fast", 4},
    {"hover", 5},       {"hover horizontal", 6}, {"hover vertical", 7}, {"top", 7}, {"float", 8},
    {"rain float", 8},  {"grow", 9},        {"pulse", 9},        {"elastic", 9},    {"pulse fast", 10},
    {"rock", 11},       {"rock fast", 12},  {"squeeze", 13},     {"chase", 14},
};

constexpr Name kStart[] = {
    {"top", 1}, {"bottom", 2}, {"botom", 2}, {"left", 3}, {"right", 4}, {"center", 5}, {"centre", 5},
};

template <size_t N>
uint8_t lookup(std::string_view name, const Name (&table)[N], uint8_t fallback) {
    // `key` is a view into `lower`, so the lowered copy has to be a named local. " Fade Y "
    // becomes "fade y" and gives 5 from kAnim; inner spaces are kept, so two spaces between the
    // words would not match.
    const std::string lower = vlm::text::ascii_lower(name);
    const std::string_view key = trim_unicode(lower);
    for (const Name& n : table)
        if (n.text.size() == key.size() && n.text == key) return n.code;
    return fallback;
}

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

// Returns a view into the same characters, empty if the text is all spaces. Trimming stops at the
// first invalid sequence on either side and leaves it in place.
std::string_view trim_unicode(std::string_view s) {
    while (!s.empty()) {
        auto cp = vlm::utf8::decode(s);
        if (!cp || !is_unicode_space(cp->value)) break;
        s.remove_prefix(cp->length);
    }
    // From the end: step back over one character at a time.
    while (!s.empty()) {
        // Continuation bytes are stepped over to reach the lead byte, at most four bytes in all.
        // For a trailing no-break space, C2 A0, `start` moves from A0 to C2.
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (uint8_t(s[start]) & 0xC0) == 0x80) --start;
        auto cp = vlm::utf8::decode(s.substr(start));
        // The decoded character must end exactly at the end of the text, otherwise stray
        // continuation bytes would be cut along with it.
        if (!cp || start + cp->length != s.size() || !is_unicode_space(cp->value)) break;
        s.remove_suffix(cp->length);
    }
    return s;
}

// An unknown or empty name gives 1, the code of "ease"; only an explicit "none" gives 0. The two
// parsers below fall back to 0.
AnimType parse_anim_type(std::string_view name) { return lookup(name, kAnim, 1); }
RestType parse_rest_type(std::string_view name) { return lookup(name, kRest, 0); }
StartSide parse_start_side(std::string_view name) { return lookup(name, kStart, 0); }

}  // namespace vlm_theme
