/*
 * Builds error texts for database and game operations by joining a text from UiTexts with the
 * cause, either after a space or in its err placeholder.
 */
#include "desktop/src/app/frame/messages.h"

#include <fmt/format.h>

#include "desktop/src/texts/format.h"
#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

std::string create_database_error_text(const ui::UiTexts& texts, std::string_view detail) {
    return fmt::format("{} {}", texts.error_creating_database, detail);
}

std::string database_exists_error_text(const ui::UiTexts& texts, std::string_view stem) {
    // For the stem "Arcade" the detail is "Arcade.sqlite ya existe.", placed after the general
    // creation error.
    return create_database_error_text(texts, fmt::format("{}.sqlite ya existe.", stem));
}

std::string copy_games_error_text(const ui::UiTexts& texts, const vlm::Error& error) {
    return ui::fill_placeholders(texts.error_copying_games, {{"err", error.to_string()}});
}

std::string delete_from_source_error_text(const ui::UiTexts& texts, const vlm::Error& error) {
    return ui::fill_placeholders(texts.error_deleting_from_source, {{"err", error.to_string()}});
}

}  // namespace vlm_desktop::app
