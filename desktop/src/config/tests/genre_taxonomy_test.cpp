/*
 * Checks the genre lists that genre_taxonomy returns for language numbers 0 to 5. The lists are
 * collected once and then compared with one another, because the position, not the text, links a
 * genre across languages. Spot values pin the order and the exact spelling.
 */
#include "desktop/src/config/genre_taxonomy.h"

#include <set>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vlm_desktop::config {
namespace {

// The root locale keeps the result independent of the machine's language, and ICU also lowers
// accented letters such as À, which a byte-wise tolower would miss.
std::string lower(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

TEST(GenreTaxonomy, SixLanguagesOfNinetyEight) {
    std::vector<std::vector<std::string>> all;
    for (std::uint8_t lang = 0; lang < 6; ++lang) {
        all.push_back(genre_taxonomy(lang));
        ASSERT_EQ(all.back().size(), 98u);
        // No two entries of one language are equal ignoring case.
        std::set<std::string> seen;
        for (const auto& g : all.back()) EXPECT_TRUE(seen.insert(lower(g)).second) << g;
    }
    // These four positions carry the same text in each language, so list 0 serves as the
    // reference.
    for (std::size_t pos : {15u, 16u, 21u, 25u}) {
        for (int lang = 1; lang < 6; ++lang) EXPECT_EQ(all[lang][pos], all[0][pos]) << pos;
    }
    EXPECT_EQ(all[0][15], "Vizodu");
    EXPECT_EQ(all[0][14], "Plataformas");
    EXPECT_EQ(all[1][14], "Platform");
    EXPECT_EQ(all[3][30], "Marinesimulatoin");
    EXPECT_EQ(all[4][47], "Bac à Sable");
    EXPECT_EQ(all[5][97], "Surf");
    EXPECT_EQ(all[1][71], "Sports");
    // A text never stands at two positions in different languages.
    for (std::size_t a = 0; a < 98; ++a) {
        for (std::size_t b = 0; b < 98; ++b) {
            if (a == b) continue;
            for (int la = 0; la < 6; ++la) {
                for (int lb = 0; lb < 6; ++lb) EXPECT_NE(all[la][a], all[lb][b]) << a << " " << b;
            }
        }
    }
    // A language number beyond the six falls back to list 0.
    EXPECT_EQ(genre_taxonomy(9), all[0]);
}

}  // namespace
}  // namespace vlm_desktop::config
