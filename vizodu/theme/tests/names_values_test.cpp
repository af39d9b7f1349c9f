// Theme words and attribute values: the three name tables, numbers, pairs,
// lists, flags, aspect codes and colours.
#include <gtest/gtest.h>

#include <cmath>

#include "vizodu/theme/names.h"
#include "vizodu/theme/values.h"

namespace vlm_theme {
namespace {

// Each text goes through all three parsers, since one word can mean something in several tables:
// "top" is rest type 7 and start side 1, yet no animation. Unknown text gives 1 for the animation
// but 0 for the other two, so animation 0 comes from an explicit "none". Matching is on the whole
// text after trimming and ASCII lower-casing; a hyphen or a doubled inner space in "zoom in"
// already misses 13 and falls back to 1.
TEST(ThemeNames, EveryTableWithCaseSpacesAndFallbacks) {
    struct Case {
        const char* text;
        int anim, rest, start;
    } cases[] = {
        {"zoom in", 13, 0, 0},        {"ZOOM IN", 13, 0, 0},         {" \t Zoom In\n", 13, 0, 0},
        {"zoom-in", 1, 0, 0},         {"zoom_in", 1, 0, 0},          {"zoomin", 1, 0, 0},
        {"zoom  in", 1, 0, 0},        {"", 1, 0, 0},                 {"none", 0, 0, 0},
        {"elaastic bounce", 7, 0, 0}, {"sweet right", 16, 0, 0},     {"blurr", 27, 0, 0},
        {"pixellate", 27, 0, 0},      {"fade y", 5, 0, 0},           {"stripes 3", 5, 0, 0},
        {"spin", 11, 2, 0},           {"grow", 8, 9, 0},             {"chase", 22, 14, 0},
        {"top", 1, 7, 1},             {"rain float", 15, 8, 0},      {"bounce around 3d", 20, 0, 0},
        {"grow center shrink", 23, 0, 0}, {"scroll", 26, 0, 0},      {"pulse fast", 1, 10, 0},
        {"hover vertical", 1, 7, 0},  {"spin slow", 1, 3, 0},        {"botom", 1, 0, 2},
        {"centre", 1, 0, 5},          {"middle", 1, 0, 0},           {"RIGHT", 1, 0, 4},
        {"\xC3\x89LASTIC", 1, 0, 0},  // É is not lower-cased
        {"\xE2\x80\x83" "left\xC2\xA0", 1, 0, 3},  // Unicode spaces are trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_anim_type(c.text), c.anim);
        EXPECT_EQ(parse_rest_type(c.text), c.rest);
        EXPECT_EQ(parse_start_side(c.text), c.start);
    }
}

// The whole text must be a number: surrounding spaces, a unit, hex or a dangling exponent give no
// value. Size is not an error, though. 1e39 exceeds the largest float (about 3.4e38) and becomes
// infinity, while 1e-50 is too small for a float and becomes 0.
TEST(ThemeValues, StrictNumbers) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"12", 12.0f},  {"-3.5", -3.5f}, {"+.5", 0.5f},  {"5.", 5.0f},     {"1e3", 1000.0f}, {"2.5E-1", 0.25f},
        {"INF", inf},   {"-Infinity", -inf}, {"1e39", inf}, {"-1e400", -inf}, {"1e-50", 0.0f},
        {"", {}},       {".", {}},       {" 1", {}},     {"1 ", {}},       {"1,5", {}},      {"0x10", {}},
        {"1e", {}},     {"1e+", {}},     {"--1", {}},    {"1.2.3", {}},    {"infinit", {}},  {"12px", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_number(c.text), c.value);
    }
    // NaN never equals itself, so it cannot sit in the table above and is checked with isnan.
    auto nan = parse_number("-NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ThemeValues, PairsListsAndUnsigned) {
    using P = std::pair<float, float>;
    // A single number fills both halves, and whatever follows the second comma is ignored, even
    // when it is not a number. An empty or bad half among the first two voids the pair.
    struct PairCase {
        const char* text;
        std::optional<P> value;
    } pairs[] = {
        {"5", P{5, 5}},       {"1, 3", P{1, 3}},   {" 1 , 3 ", P{1, 3}}, {"1,3,7", P{1, 3}},
        {"1,3,x", P{1, 3}},   {"5,", {}},          {",5", {}},           {"2,a", {}},
        {"", {}},             {"   ", {}},         {"1\t,3", {}},  // only U+0020 is removed inside
    };
    for (const PairCase& c : pairs) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_pair(c.text), c.value);
    }
    EXPECT_EQ(parse_number_list<2>(" 1 , 2 "), (std::array<float, 2>{1, 2}));
    // An item that is not a number is skipped, leaving exactly the four wanted.
    EXPECT_EQ(parse_number_list<4>("1,2,x,3,4"), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(parse_number_list<4>("1,2,3"));
    // Unlike parse_pair, a list with too many numbers is refused rather than cut short.
    EXPECT_FALSE(parse_number_list<2>("1,2,3"));

    // One leading plus is accepted. 4294967295 is the largest 32-bit value, and one more gives no
    // value instead of wrapping to 0.
    struct UCase {
        const char* text;
        std::optional<uint32_t> value;
    } unsigned_cases[] = {
        {"12", 12u}, {"+12", 12u}, {"4294967295", 4294967295u}, {"4294967296", {}}, {"-5", {}},
        {"", {}},    {"+", {}},    {"1.0", {}},                  {"++1", {}},
    };
    for (const UCase& c : unsigned_cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_unsigned(c.text), c.value);
    }
}

TEST(ThemeValues, FlagsAspectAndColours) {
    EXPECT_TRUE(parse_theme_flag("  TRUE "));
    EXPECT_TRUE(parse_theme_flag("yes"));
    EXPECT_TRUE(parse_theme_flag("1"));
    // "on" is not a true word for this parser, although parse_flag_or_default below accepts it.
    EXPECT_FALSE(parse_theme_flag("on"));
    EXPECT_FALSE(parse_theme_flag(""));

    // The digits are read as flags, not as codes: "0" gives code 1 and "1" gives code 4. Code 0 is
    // left for text that is not recognised.
    struct Aspect {
        const char* text;
        int code;
    } aspects[] = {{"0", 1}, {"None", 1}, {"false", 1}, {"h", 2}, {"HORIZONTAL", 2}, {"v", 3},
                   {"vertical", 3}, {"Both", 4}, {"1", 4}, {"yes", 4}, {"x", 0}, {"", 0}};
    for (const Aspect& c : aspects) EXPECT_EQ(parse_force_aspect(c.text), c.code) << c.text;

    // Values are packed as alpha, red, green, blue from the top byte. Six hex digits gain full
    // alpha and eight carry their own, but "0x+FF0000", with seven characters after the prefix,
    // stays at alpha 0. Decimal text is opaque: 16711680 is 0xFF0000, so it gives 0xFFFF0000.
    // Failures differ by form: bad or overlong hex and blank text give 0, fully clear, while bad
    // decimal text gives opaque black.
    struct Colour {
        const char* text;
        uint32_t value;
    } colours[] = {
        {"0xFF0000", 0xFFFF0000u},  {"0x80FF0000", 0x80FF0000u}, {"0x+FF0000", 0x00FF0000u},
        {"0x", 0xFF000000u},        {"0XGGGGGGGG", 0u},          {"0x 00ff00 ", 0xFF00FF00u},
        {"0x1FF0000FF", 0u},        {"16711680", 0xFFFF0000u},   {"+255", 0xFF0000FFu},
        {"red", 0xFF000000u},       {"-5", 0xFF000000u},         {"99999999999", 0xFF000000u},
        {"", 0u},                   {"  \t", 0u},
    };
    for (const Colour& c : colours) EXPECT_EQ(parse_theme_colour(c.text), c.value) << c.text;

    // Running both fallbacks proves that a recognised word wins over the default; with one alone,
    // a parser that just returned the fallback would pass half of these checks.
    for (bool fallback : {false, true}) {
        EXPECT_FALSE(parse_flag_or_default("Off", fallback));
        EXPECT_FALSE(parse_flag_or_default("no", fallback));
        EXPECT_TRUE(parse_flag_or_default(" ON ", fallback));
        EXPECT_TRUE(parse_flag_or_default("true", fallback));
        EXPECT_EQ(parse_flag_or_default("maybe", fallback), fallback);
        EXPECT_EQ(parse_flag_or_default("", fallback), fallback);
    }
}

}  // namespace
}  // namespace vlm_theme
