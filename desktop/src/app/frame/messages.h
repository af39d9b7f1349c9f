#pragma once
// The one wording of the database windows' errors in the current language
// (the New database, merge and move windows build their lines here), and
// two small byte helpers.
#include <string>
#include <string_view>

#include "common/error.h"

namespace vlm_desktop::ui {
struct UiTexts;
}

namespace vlm_desktop::app {

// "Error creating database: <detail>".
std::string create_database_error_text(const ui::UiTexts& texts, std::string_view detail);
// "Error creating database: <stem>.sqlite ya existe." (the file name part
// is the same in every language).
std::string database_exists_error_text(const ui::UiTexts& texts, std::string_view stem);
// "Error copying games: <error>".
std::string copy_games_error_text(const ui::UiTexts& texts, const vlm::Error& error);
// "Error deleting from source: <error>".
std::string delete_from_source_error_text(const ui::UiTexts& texts, const vlm::Error& error);

}  // namespace vlm_desktop::app
