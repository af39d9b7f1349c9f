#pragma once
// The main window's wording of a few database errors in the current
// language, and two small byte helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm_desktop::ui {
struct UiTexts;
}

namespace vlm_desktop::app {

// "Error creating database: <error>".
std::string create_database_error_text(const ui::UiTexts& texts, const vlm::Error& error);
// "Error copying games: <error>" in the language of index `language`.
std::string copy_games_error_text(std::int64_t language, const vlm::Error& error);
// "Error deleting from source: <error>" in the language of index `language`.
std::string delete_from_source_error_text(std::int64_t language, const vlm::Error& error);

// The bytes as text when they are valid UTF-8.
std::optional<std::string> utf8_or_none(std::string_view bytes);
std::vector<std::uint8_t> copy_bytes_to_vec(std::string_view bytes);

}  // namespace vlm_desktop::app
