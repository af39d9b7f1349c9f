// The catalogue as a whole: complete in every language, placeholders that
// agree across languages and safe language selection.
#include "desktop/src/texts/ui_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "common/utf8.h"
#include "desktop/src/texts/format.h"

namespace vlm_desktop::ui {
namespace {

// The placeholders of a text ("{name}", "" for "{}"), sorted.
std::vector<std::string> sorted_placeholders(std::string_view text) {
    // The cast matters: isalnum is undefined for a negative char, which a UTF-8 byte can be.
    const auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> names;
    // The search resumes one past the brace, so "{{name}}" yields "name" once, from the inner
    // brace.
    for (std::size_t pos = text.find('{'); pos != std::string_view::npos; pos = text.find('{', pos + 1)) {
        std::size_t end = pos + 1;
        while (end < text.size() && name_char(text[end])) ++end;
        // For "{name}" at 0, `end` is 5 and the name is the 4 characters from 1.
        if (end < text.size() && text[end] == '}') names.emplace_back(text.substr(pos + 1, end - pos - 1));
    }
    // Sorting lets a translation reorder its placeholders. Repeats are kept, so one used twice in
    // English must appear twice in the translation.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(UiTextsTable, EveryKeyHasATextInEveryLanguage) {
    // With an empty table the loop below would pass without checking anything.
    ASSERT_FALSE(ui_text_entries().empty());
    std::set<std::string_view> keys;
    std::set<int> fields;
    for (const UiTextEntry& e : ui_text_entries()) {
        EXPECT_TRUE(keys.insert(e.key).second) << "duplicate key " << e.key;
        // Rows without a field number share -1, so they are left out of the uniqueness check.
        if (e.field >= 0) {
            EXPECT_TRUE(fields.insert(e.field).second) << "field " << e.field << " twice, at " << e.key;
        }
        for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) {
            // The row's own text is checked because the record would hide an empty translation
            // behind the English one.
            EXPECT_FALSE(e.written[lang].empty()) << e.key << " has no text in language " << lang;
            const std::string_view text = ui_texts(lang).*e.member;
            EXPECT_EQ(text, e.written[lang]) << e.key;
            EXPECT_TRUE(vlm::utf8::valid(text)) << e.key << " in language " << lang;
            // Reads one past the view, which is in bounds because the texts are string literals
            // with their closing NUL.
            EXPECT_EQ(text.data()[text.size()], '\0') << e.key;
        }
    }
}

// A Spanish text copied into the English column shows Spanish in an
// English window; its letters give it away.
TEST(UiTextsTable, EnglishTextsHoldNoSpanishLetters) {
    for (const UiTextEntry& e : ui_text_entries()) {
        const std::string_view english = e.written[kUiLanguageEnglish];
        // The marks are strings, not chars, because each takes more than one byte in UTF-8. "é" is
        // not in the list, so an English text may hold it.
        for (std::string_view mark : {"á", "í", "ó", "ú", "ñ", "¿", "¡", "º", "Á", "Í", "Ó", "Ú", "Ñ"}) {
            EXPECT_EQ(english.find(mark), std::string_view::npos) << e.key << ": " << english;
        }
    }
}

TEST(UiTextsTable, TranslationsKeepTheEnglishPlaceholders) {
    for (const UiTextEntry& e : ui_text_entries()) {
        const auto english = sorted_placeholders(ui_texts(kUiLanguageEnglish).*e.member);
        for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) {
            EXPECT_EQ(sorted_placeholders(ui_texts(lang).*e.member), english)
                << e.key << " in language " << lang << ": " << ui_texts(lang).*e.member;
        }
    }
}

TEST(UiTextsTable, LanguageNumbersOutsideTheTableSelectEnglish) {
    const UiTexts& english = ui_texts(kUiLanguageEnglish);
    // 6 is the first number past the table. The two limits would expose a language narrowed to a
    // smaller type before its range check.
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{6}, std::int64_t{7}, std::int64_t{255},
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        // Comparing addresses shows that the English record itself is returned, not one with equal
        // texts.
        EXPECT_EQ(&ui_texts(bad), &english) << bad;
    }
    // Two known words pin the record order: 0 is Spanish and 3 is German.
    EXPECT_EQ(ui_texts(0).cancel, "Cancelar");
    EXPECT_EQ(ui_texts(3).cancel, "Abbrechen");
    for (std::int64_t a = 0; a < 6; ++a) {
        for (std::int64_t b = a + 1; b < 6; ++b) EXPECT_NE(&ui_texts(a), &ui_texts(b));
    }
}

// A row without a translation shows English rather than nothing.
static_assert(translated_or_english("", "Close") == "Close");
static_assert(translated_or_english("Cerrar", "Close") == "Cerrar");

// Texts whose last character the controls window replaces by the pad's
// number must end in that digit in every language.
TEST(UiTextsTable, PadNumberedTextsEndInTheirDigit) {
    for (std::size_t lang = 0; lang < kUiLanguageCount; ++lang) {
        // Looking at the last byte is enough, since '1' is a single byte in UTF-8.
        EXPECT_EQ(ui_texts(lang).enable_joystick_1.back(), '1') << lang;
    }
}

TEST(UiTextsTable, MediaKindNamesCountFromNone) {
    const UiTexts& en = ui_texts(kUiLanguageEnglish);
    const char* expected[] = {"None", "Box Front", "Box Back", "Support", "Marquee", "Transparent logo",
                              "Opaque logo", "Logo", "Gameplay image", "Gameplay video"};
    // A fatal check, because the loop indexes both arrays up to the size of `expected` and would
    // read past a shorter kMediaKindNames.
    ASSERT_EQ(std::size(kMediaKindNames), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(en.*kMediaKindNames[i], expected[i]) << i;
}

}  // namespace
}  // namespace vlm_desktop::ui
