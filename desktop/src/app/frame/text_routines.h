#pragma once
// Small shared routines of the desktop: picking lines, words and file
// names by the program's own rules, and UTF-16 forms of texts.
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::app {

// Lines split at line feeds, every trailing carriage return removed; no
// empty last line after a final line feed.
std::vector<std::string> split_lines_owned(std::string_view text);

// True when the file name holds a dot that is not its first character
// and the text after the last dot equals `extension` in any letter case.
bool has_extension(std::string_view file_name, std::string_view extension);

// Full paths of a folder's entries whose names pass has_extension, in the
// listing's order; unreadable entries are skipped.
std::vector<std::string> files_with_extension(const std::filesystem::path& folder, std::string_view extension);

// The words of a lower-case name at Unicode white space, without "a",
// "an", "of", "the" and "and".
std::vector<std::string> scraper_name_words(std::string_view lowered_name);

// "7z|zip", ".ZIP .7z, rar": trimmed, leading dots removed, lower case,
// empty pieces skipped.
std::vector<std::string> emulator_extensions(std::string_view text);

// The trimmed, non-empty lines.
std::vector<std::string> nonempty_trimmed_lines(std::string_view text);

// Lines that, trimmed, start with "<game ".
std::size_t count_xml_game_lines(std::string_view text);

// Texts of `list` not in `set`, in order.
std::vector<std::string> names_not_in_set(const std::vector<std::string>& list, const std::set<std::string>& set);

// UTF-16 code units; the _nul form ends with one zero unit.
std::u16string str_to_utf16(std::string_view text);
std::u16string str_to_wide_nul(std::string_view text);

}  // namespace vlm_desktop::app
