#pragma once
// Small shared routines of the desktop: file names by the program's own
// rules.
#include <string_view>

namespace vlm_desktop::app {

// True when the file name holds a dot that is not its first character
// and the text after the last dot equals `extension` in any letter case.
bool has_extension(std::string_view file_name, std::string_view extension);

}  // namespace vlm_desktop::app
