#pragma once
// Path texts by Windows' rules and by POSIX ones, without the file system:
// RocketLauncher's settings and the settings windows hold paths such as
// "C:\RL\RocketLauncher.exe", "\\?\C:\Games" or "ROMs\Atari" whichever
// system the program runs on. A text with a drive, a share or any
// backslash is read the Windows way (both separators count) and written
// back with "\"; any other text is a POSIX path written with "/".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::launcher {

struct PathParts {
    std::string prefix;     // "C:", "\\server\share", "\\?\C:"; empty when none
    bool rooted = false;    // a root separator follows the prefix
    std::vector<std::string> names;  // the remaining components, as written
    bool windows = false;   // read the Windows way
};

PathParts split_path_text(std::string_view path);

// Absolute: a POSIX root, or a Windows prefix followed by a root ("C:\x",
// "\\server\share\x"); "\x" and "C:x" are not.
bool is_absolute_path_text(std::string_view path);

// The folder part ("C:\RL" of "C:\RL\RocketLauncher.exe"); none when the
// text has no component left to drop.
std::optional<std::string> parent_path_text(std::string_view path);

// `base` joined with `tail`: an absolute tail replaces the base, as a
// path join does; the base's separator style is kept.
std::string join_path_text(std::string_view base, std::string_view tail);

// Drops "." components, lets ".." remove the component before it (the root
// and the drive included) and drops a ".." with nothing before it; the
// file system is not consulted. "a\.\b\..\c" -> "a\c", "C:\..\x" -> "C:x".
std::string lexically_normalize_path(std::string_view path);

// "\\?\UNC\server\share" -> "\\server\share"; "\\?\C:\x" -> "C:\x".
std::string strip_verbatim_prefix(std::string_view path);

// `target` relative to the folder `base` ("tools\ffmpeg.exe", "..\x.exe",
// "."); the stripped target unchanged when the two start differently (other
// drive, one relative and one absolute). Windows results use "\".
std::string make_relative_path(std::string_view base, std::string_view target);

}  // namespace vlm_desktop::launcher
