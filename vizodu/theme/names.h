#pragma once
// Theme words for motions: entrance animation, idle motion at rest and the
// side an element enters from, each turned into a small code.
#include <cstdint>
#include <string_view>

namespace vlm_theme {

using AnimType = uint8_t;   // 0 none, 1 ease (fallback) … 27 pixelate
using RestType = uint8_t;   // 0 none (fallback) … 14 chase
using StartSide = uint8_t;  // 0 none (fallback), 1 top, 2 bottom, 3 left, 4 right, 5 center

// Each lower-cases ASCII letters, trims Unicode white space and compares
// the whole text with its table; unknown names give the fallback.
AnimType parse_anim_type(std::string_view name);
RestType parse_rest_type(std::string_view name);
StartSide parse_start_side(std::string_view name);

// Unicode white space removed from both ends.
std::string_view trim_unicode(std::string_view s);

}  // namespace vlm_theme
