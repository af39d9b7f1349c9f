/*
 * Checks that the scraper's interface texts are complete and consistent in each listed language.
 * The English record is the reference: every other language must fill the same fields and use the
 * same placeholders, because the program's values are put in by those names. A second test pins
 * exact wordings and separates the English interface texts from the defaults of the record itself.
 */
#include "desktop/src/config/scraper_texts.h"

#include <algorithm>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

namespace vlm_desktop::config {
namespace {

// Returns the {name} marks of a text in sorted order, so a translation may move them around.
// Repeats are kept: a text using {free} twice does not equal one using it once.
std::vector<std::string> placeholders(const std::string& text) {
    static const std::regex brace(R"(\{[a-z]+\})");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), brace); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    std::sort(out.begin(), out.end());
    return out;
}

// Written out by hand, so a new language is tested only once it is added here.
constexpr UiLanguage all_languages[] = {UiLanguage::Spanish, UiLanguage::English, UiLanguage::Portuguese,
                                        UiLanguage::German,  UiLanguage::French,  UiLanguage::Italian};

TEST(ScraperTexts, EveryLanguageHasAllTextsWithTheEnglishPlaceholders) {
    const ScraperTexts english = scraper_texts_for_language(UiLanguage::English);
    for (UiLanguage lang : all_languages) {
        SCOPED_TRACE(std::string(ui_language_code(lang)));
        const ScraperTexts t = scraper_texts_for_language(lang);
        for (std::size_t i = 0; i < scraper_text_fields.size(); ++i) {
            // The table holds pointers to members, so one index reads the same field from both
            // records.
            const std::string& text = t.*scraper_text_fields[i];
            EXPECT_FALSE(text.empty()) << "text " << i;
            EXPECT_EQ(placeholders(text), placeholders(english.*scraper_text_fields[i])) << "text " << i << ": " << text;
        }
        // The megabyte counts stay on one line with their unit.
        EXPECT_NE(t.insufficient_disk.find("{free}\u00a0"), std::string::npos) << t.insufficient_disk;
        EXPECT_NE(t.insufficient_disk.find("{min}\u00a0"), std::string::npos) << t.insufficient_disk;
        // Three sample texts must differ from the English ones, which catches a language that
        // falls back to English. English itself would fail this.
        if (lang != UiLanguage::English) {
            EXPECT_NE(t.source_not_found, english.source_not_found);
            EXPECT_NE(t.no_games, english.no_games);
            EXPECT_NE(t.complete, english.complete);
        }
    }
}

TEST(ScraperTexts, InterfaceWordingDiffersFromTheRecordDefaults) {
    const ScraperTexts en = scraper_texts_for_language(UiLanguage::English);
    EXPECT_EQ(en.source_not_found, "Not found, trying next source\u2026");
    EXPECT_EQ(en.complete, "Scraping complete: {found}/{total} found, {errors} errors");
    EXPECT_EQ(en.insufficient_disk, "Insufficient disk space: {free}\u00a0MB free, minimum {min}\u00a0MB required");
    // A default-made record carries its own wording, so the two must differ as a whole even though
    // single fields, such as kind_theme, agree.
    EXPECT_NE(en, ScraperTexts{});
    EXPECT_EQ(en.kind_theme, ScraperTexts{}.kind_theme);

    const ScraperTexts es = scraper_texts_for_language(UiLanguage::Spanish);
    EXPECT_EQ(es.source_not_found, "No encontrado, probando siguiente fuente\u2026");
    EXPECT_EQ(es.complete, "Scraping completo: {found}/{total} encontrados, {errors} errores");
    EXPECT_EQ(scraper_texts_for_language(UiLanguage::German).kind_pointer, "Zeiger");
}

}  // namespace
}  // namespace vlm_desktop::config
