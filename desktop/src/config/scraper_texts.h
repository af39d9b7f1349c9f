#pragma once
// The scraper's progress and media-kind texts in the interface language.
#include <array>
#include <string>

#include "desktop/src/config/app_config.h"

namespace vlm_desktop::config {

// The 21 texts of ScraperTexts in their fixed order, for code that walks them.
inline constexpr std::array<std::string ScraperTexts::*, 21> scraper_text_fields{
    &ScraperTexts::source_not_found, &ScraperTexts::source_error,  &ScraperTexts::querying_tgdb,
    &ScraperTexts::querying_igdb,    &ScraperTexts::downloading,   &ScraperTexts::scraping,
    &ScraperTexts::not_found,        &ScraperTexts::error,         &ScraperTexts::complete,
    &ScraperTexts::insufficient_disk, &ScraperTexts::no_games,     &ScraperTexts::starting,
    &ScraperTexts::media_folder_error, &ScraperTexts::kind_artwork, &ScraperTexts::kind_wheel,
    &ScraperTexts::kind_image,       &ScraperTexts::kind_video,    &ScraperTexts::kind_backglass_image,
    &ScraperTexts::kind_backglass_video, &ScraperTexts::kind_pointer, &ScraperTexts::kind_theme,
};

// The texts a scrape shows in `language`: the interface wording, which
// may differ from the record's English defaults (the English row reads
// "Not found, trying next source…" without the game's name, for one).
// The placeholders are the same in every language.
ScraperTexts scraper_texts_for_language(UiLanguage language);

}  // namespace vlm_desktop::config
