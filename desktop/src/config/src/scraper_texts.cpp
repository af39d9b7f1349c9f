/*
 * Builds the scraper's text record for one language out of the interface texts. Two tables of
 * member pointers run side by side: ui_fields gives the source and scraper_text_fields the target
 * at the same position. Reordering one without the other still compiles but puts texts under the
 * wrong member.
 */
#include "desktop/src/config/scraper_texts.h"

#include <cstdint>
#include <string_view>

#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::config {
namespace {

// The interface texts behind each text of the record, in the record's order.
constexpr std::array<std::string_view ui::UiTexts::*, 21> ui_fields{
    &ui::UiTexts::scraper_source_not_found,   &ui::UiTexts::scraper_source_error,
    &ui::UiTexts::scraper_querying_tgdb,      &ui::UiTexts::scraper_querying_igdb,
    &ui::UiTexts::scraper_downloading,        &ui::UiTexts::scraper_scraping,
    &ui::UiTexts::scraper_not_found,          &ui::UiTexts::scraper_error,
    &ui::UiTexts::scraper_complete,           &ui::UiTexts::scraper_insufficient_disk,
    &ui::UiTexts::scraper_no_games,           &ui::UiTexts::scraper_starting,
    &ui::UiTexts::scraper_media_folder_error, &ui::UiTexts::scraper_kind_artwork,
    &ui::UiTexts::scraper_kind_wheel,         &ui::UiTexts::scraper_kind_image,
    &ui::UiTexts::scraper_kind_video,         &ui::UiTexts::scraper_kind_backglass_image,
    &ui::UiTexts::scraper_kind_backglass_video, &ui::UiTexts::scraper_kind_pointer,
    &ui::UiTexts::scraper_kind_theme,
};

}  // namespace

ScraperTexts scraper_texts_for_language(UiLanguage language) {
    const ui::UiTexts& texts = ui::ui_texts(static_cast<std::int64_t>(language));
    ScraperTexts out;
    // The bound comes from ui_fields, so scraper_text_fields needs at least as many entries. Each
    // text is copied into a string that the record owns.
    for (std::size_t i = 0; i < ui_fields.size(); ++i) out.*scraper_text_fields[i] = std::string(texts.*ui_fields[i]);
    return out;
}

}  // namespace vlm_desktop::config
