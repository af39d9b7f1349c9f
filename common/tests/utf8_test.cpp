/*
 * Checks that the UTF-8 functions agree with each other on which bytes are malformed. One table
 * feeds validation, repair and conversion to code points, so a row fails if any of them judges its
 * bytes differently. The other tests move a bad byte along a long ASCII run, decode only the first
 * character of a text, and send code points at the edges of the encoding through encode and back.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;
// No byte can sit at offset npos, so it can stand for "nothing invalid" next to real offsets.
constexpr std::size_t kValid = std::string_view::npos;

struct Case {
    const char* what;
    std::string_view bytes;
    // Where the bad sequence begins, not where it breaks: "cut short by ascii" goes wrong at the z
    // at offset 3, yet expects 0.
    std::size_t invalid_at;  // kValid when the whole text is well formed
    // Holds one U+FFFD per bad byte, not per sequence: the three bytes of a surrogate become three
    // replacements, nine bytes in all.
    std::string_view lossy;
};

// Each malformed form sits behind a valid prefix so that the offset and the
// repair of what follows are both checked.
const Case kCases[] = {
    {"empty", ""sv, kValid, ""sv},
    {"ascii with NUL", "a\0b"sv, kValid, "a\0b"sv},
    {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"sv, kValid, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"sv},
    {"limits", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"sv, kValid,
     "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"sv},
    {"overlong two", "a\xC0\xAF"sv, 1, "a\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"overlong C1", "a\xC1\xBF"sv, 1, "a\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"overlong three", "a\xE0\x9F\xBF"sv, 1, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"overlong four", "a\xF0\x8F\xBF\xBF"sv, 1, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"first surrogate", "ab\xED\xA0\x80"sv, 2, "ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"last surrogate", "ab\xED\xBF\xBF"sv, 2, "ab\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"above U+10FFFF", "\xF4\x90\x80\x80"sv, 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"F5 lead", "\xF5\x80\x80\x80"sv, 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"five-byte lead", "x\xF8\x88\x80\x80\x80"sv, 1,
     "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"stray continuation", "\xC3\xA9\x80z"sv, 2, "\xC3\xA9\xEF\xBF\xBDz"sv},
    {"cut short at end", "ok\xE2\x82"sv, 2, "ok\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"cut short by ascii", "\xF0\x9F\x8Ez"sv, 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"sv},
    {"invalid latin-1 byte", "caf\xE9!"sv, 3, "caf\xEF\xBF\xBD!"sv},
};

TEST(Utf8, ValidatesAndRepairsTable) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        auto bad = vlm::utf8::first_invalid(c.bytes);
        EXPECT_EQ(bad.value_or(kValid), c.invalid_at);
        EXPECT_EQ(vlm::utf8::valid(c.bytes), c.invalid_at == kValid);
        EXPECT_EQ(vlm::utf8::lossy(c.bytes), c.lossy);
        // Repaired text must itself be valid, so that repairing it again changes nothing.
        EXPECT_TRUE(vlm::utf8::valid(vlm::utf8::lossy(c.bytes)));
        std::string from_chars;
        // Encoding the characters again has to give the same bytes as lossy, which ties to_u32 and
        // append to the same repair rule.
        for (const char32_t cp : vlm::utf8::to_u32(c.bytes)) vlm::utf8::append(from_chars, cp);
        EXPECT_EQ(from_chars, c.lossy);  // one character per repaired byte
    }
}

// Long ASCII runs are passed over a word at a time: a bad byte, or a good
// character, at any offset in or after such a run is still seen.
TEST(Utf8, FindsTheFirstInvalidByteAtAnyOffsetInLongAsciiText) {
    // With eight-byte words, these offsets cover every position in five words, and at least eight
    // ASCII bytes still follow the bad one.
    for (std::size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        std::string text(48, 'a');
        // 0xE9 opens a three-byte sequence, but an "a" follows instead of a continuation byte, so
        // the fault is reported at the lead byte itself.
        text[at] = '\xE9';
        EXPECT_EQ(vlm::utf8::first_invalid(text), at);
        text.replace(at, 1, "\xC3\xA9");
        EXPECT_EQ(vlm::utf8::first_invalid(text), std::nullopt);
        // The two-byte é has made the text 49 bytes long, so the stray continuation lands at
        // offset 49 and must be found there, beyond the valid character.
        text += '\x80';
        EXPECT_EQ(vlm::utf8::first_invalid(text), text.size() - 1);
    }
}

TEST(Utf8, DecodesFirstCharacterOnly) {
    struct D {
        std::string_view bytes;
        std::optional<char32_t> cp;
        // Compared only when a character is expected; the 0 in the other rows is a filler.
        std::size_t length;
    };
    const D cases[] = {
        {""sv, std::nullopt, 0},
        {"A\xC3\xA9"sv, U'A', 1},
        {"\xC3\xA9x"sv, U'\u00E9', 2},
        {"\xE2\x82\xAC\xE2"sv, U'\u20AC', 3},  // what follows does not matter
        {"\xF0\x9F\x8E\xAE"sv, U'\U0001F3AE', 4},
        {"\xF4\x8F\xBF\xBF"sv, U'\U0010FFFF', 4},
        {"\xE2\x82"sv, std::nullopt, 0},
        {"\xC0\x80"sv, std::nullopt, 0},
        {"\xED\xB0\x80"sv, std::nullopt, 0},
        {"\xF4\x90\x80\x80"sv, std::nullopt, 0},
        {"\x80"sv, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
        auto d = vlm::utf8::decode(c.bytes);
        // Must be an ASSERT: the lines below dereference c.cp whenever d holds a value, which is
        // valid only if both agree.
        ASSERT_EQ(d.has_value(), c.cp.has_value());
        if (d) {
            EXPECT_EQ(d->value, *c.cp);
            EXPECT_EQ(d->length, c.length);
        }
    }
}

TEST(Utf8, EncodeRoundTripsThroughDecode) {
    // The values sit on both sides of each change in encoded length (U+007F and U+0080, U+07FF and
    // U+0800, up to U+10000) and of the surrogate range. U+0000 must encode to one NUL byte, since
    // an empty string would not decode.
    for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFD',
                        U'\U00010000', U'\U0010FFFF'}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(cp));
        std::string s = vlm::utf8::encode(cp);
        auto d = vlm::utf8::decode(s);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->value, cp);
        EXPECT_EQ(d->length, s.size());
    }
    // Surrogates are written in their three-byte form, which reads back as malformed.
    EXPECT_EQ(vlm::utf8::encode(0xD800), "\xED\xA0\x80");
    EXPECT_FALSE(vlm::utf8::valid(vlm::utf8::encode(0xD800)));
}

}  // namespace
