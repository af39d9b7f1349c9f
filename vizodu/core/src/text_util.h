#pragma once
// Small text helpers shared by the core units.
#include <string>
#include <string_view>

namespace vlm_core::detail {

// Full Unicode lower-case mapping (one character may become several).
// Invalid UTF-8 is lower-cased byte-wise for ASCII and kept otherwise.
std::string unicode_lower(std::string_view s);

// Number of code points of valid UTF-8 text.
std::u32string utf8_to_u32(std::string_view s);

}  // namespace vlm_core::detail
