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

// Whether the system list shows a database of this stem: the scan passes
// over stems starting with "_" and one starting with "." is a hidden file,
// so every path that names a new database refuses them before writing.
bool is_listed_file_stem(std::string_view stem);

// The refusal of a name whose stem the list would not show.
inline constexpr std::string_view kHiddenSystemName =
    "Nombre de sistema no válido: no puede empezar con _ ni . ni con \" * / : < > ? \\ |";

// The nine characters  " * / : < > ? \ |  become "_", white space is
// trimmed from both ends. Nothing for a name that is then empty, "." or
// "..", or that holds a control character.
std::optional<std::string> system_file_stem(std::string_view system_name);

}  // namespace vlm_desktop::db
