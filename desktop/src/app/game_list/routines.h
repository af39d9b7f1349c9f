#pragma once
// Small routines the game list shares with the rest of the desktop: the
// key a stored key name stands for, a file lookup that tolerates another
// letter case, and the quoting of one field of the text export.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <SDL.h>

namespace vlm_desktop::ui {

// The key a stored name stands for, by exact, case-sensitive match on the
// names key capture writes ("ArrowUp", "Enter", "Num5", "A", "F21",
// "Comma", ...). Side and lock keys ("LShift", "CapsLock") and "Char:"
// names have no key here (the bound-key test handles them).
std::optional<SDL_Keycode> parse_key_name(std::string_view name);

// The entry `name` of `folder` with its letter case as stored: the plain
// join when it exists, else the first entry in listing order whose name
// lower-cases to the same text, else the plain join. A name that is not a
// single safe component (a separator, "..", a NUL, an absolute form)
// finds nothing: an empty path comes back. Each folder's lower-cased listing is kept until the folder
// changes, so repeated misses do not list a large folder again.
std::filesystem::path find_file_ignore_case(const std::filesystem::path& folder, std::string_view name);

// One field of a comma-separated line, bytes that are not UTF-8 replaced:
// quoted (inner quotes doubled) when it holds a comma, a quote or a line
// break. A field a spreadsheet would
// take for a formula (starting with "=", "+", "-", "@", a tab or a
// carriage return) gets an apostrophe in front first.
std::string csv_escape_field(std::string_view field);

}  // namespace vlm_desktop::ui
