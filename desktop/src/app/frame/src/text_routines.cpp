/*
 * Compares the text after a file name's last dot, ignoring ASCII case: "a.tar.GZ" matches "gz",
 * ".profile" matches nothing.
 */
#include "desktop/src/app/frame/text_routines.h"

#include "common/text.h"

namespace vlm_desktop::app {

bool has_extension(std::string_view name, std::string_view extension) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return vlm::text::ascii_iequals(name.substr(dot + 1), extension);
}

}  // namespace vlm_desktop::app
