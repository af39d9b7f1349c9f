/*
 * Drives the quoting and letter-case functions of vlm::text with fixed inputs and the exact bytes
 * expected back. The ASCII functions must leave all bytes but the ASCII letters alone, while the
 * Unicode mappings may change the length of the text and turn malformed bytes into U+FFFD. On a
 * mismatch in a table the input is printed too, since many rows are unreadable as raw bytes.
 */
#include "common/text.h"
#include "common/unicode_case.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // The sv suffix carries the length, so the row with a NUL in the middle is compared whole; a
    // view made from a plain literal would end at the NUL.
    const Case cases[] = {
        {""sv, R"("")"sv},
        {R"(say "hi" \ bye)"sv, R"("say \"hi\" \\ bye")"sv},
        {"a\nb\rc\td\0e"sv, R"("a\nb\rc\td\0e")"sv},
        {"\x01\x1f\x7f"sv, R"("\u{1}\u{1f}\u{7f}")"sv},
        {"caf\xC3\xA9 \xFF"sv, "\"caf\xC3\xA9 \xFF\""sv},  // non-ASCII bytes pass through
    };
    for (const auto& c : cases) EXPECT_EQ(vlm::text::debug_quote(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
}

}  // namespace

namespace {

TEST(AsciiCase, OnlyAsciiLettersFold) {
    EXPECT_EQ(vlm::text::ascii_lower("MAME Arcade-1.SQLite"), "mame arcade-1.sqlite");
    EXPECT_EQ(vlm::text::ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // É stays
    EXPECT_EQ(vlm::text::ascii_lower("@[`{"), "@[`{");                          // neighbours of A-Z, a-z
    EXPECT_TRUE(vlm::text::ascii_iequals("Databases", "dataBASES"));
    EXPECT_TRUE(vlm::text::ascii_iequals("", ""));
    EXPECT_FALSE(vlm::text::ascii_iequals("Database", "Databases"));
    EXPECT_FALSE(vlm::text::ascii_iequals("\xC3\xA9", "\xC3\x89"));
    // Like a letter and its other case, these two bytes (0x40 and 0x60) differ only in bit 0x20,
    // so a comparison that merely ignored that bit would wrongly match them.
    EXPECT_FALSE(vlm::text::ascii_iequals("@", "`"));
}

}  // namespace

namespace {

TEST(UnicodeCase, FullMappingWhateverTheInput) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Some literals are split because a hex escape takes every hex digit after it: without the
    // break, the "e" behind \x9F would join the escape.
    const Case cases[] = {
        {"Pac-MAN 2"sv, "pac-man 2"sv},
        {"\xC3\x80\xC3\x89\xC3\x8E Stra\xC3\x9F" "e"sv, "\xC3\xA0\xC3\xA9\xC3\xAE stra\xC3\x9F" "e"sv},  // ÀÉÎ Straße
        {"\xC4\xB0"sv, "i\xCC\x87"sv},                        // İ grows into i + combining dot
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"sv, "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"sv},  // ΣΟΦΙΑ, root locale
        {"A\xFF" "B"sv, "a\xEF\xBF\xBD" "b"sv},                // a stray byte becomes U+FFFD
        {"\xC3"sv, "\xEF\xBF\xBD"sv},                          // cut-off character
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlm::text::unicode_lower(c.in), c.out) << ::testing::PrintToString(std::string(c.in));
    // One character, ß, becomes the two letters SS, which a one-to-one mapping cannot give.
    EXPECT_EQ(vlm::text::unicode_upper("Categor\xC3\xAD" "a stra\xC3\x9F" "e 2"sv), "CATEGOR\xC3\x8D" "A STRASSE 2");
    EXPECT_EQ(vlm::text::unicode_upper("Visual theme:"sv), "VISUAL THEME:");
}

}  // namespace
