#pragma once
// Small text helpers shared by the core units.
#include <string>
#include <string_view>

namespace vlm_core::detail {

// Number of code points of valid UTF-8 text.
std::u32string utf8_to_u32(std::string_view s);

}  // namespace vlm_core::detail
