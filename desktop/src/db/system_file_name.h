#pragma once
// The file name a system's name gives, for every file written per system
// (game lists, exports, reports): one that always stays in its folder.
#include <optional>
#include <string>
#include <string_view>

namespace vlm_desktop::db {

// The system name with each of  " * / : < > ? \ |  replaced by "_".
std::string sanitize_system_name(std::string_view name);

// Whether a sanitized name can name a file of its own: not empty, not "."
// or "..", no control character.
bool is_usable_file_stem(std::string_view sanitized);

// The nine characters  " * / : < > ? \ |  become "_", white space is
// trimmed from both ends. Nothing for a name that is then empty, "." or
// "..", or that holds a control character.
std::optional<std::string> system_file_stem(std::string_view system_name);

}  // namespace vlm_desktop::db
