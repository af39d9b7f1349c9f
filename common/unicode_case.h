#pragma once
// Full Unicode upper-casing, the counterpart of text::unicode_lower.
#include <string>
#include <string_view>

namespace vlm::text {

// Independent of the user's locale ("ß" becomes "SS"); bytes that start no
// well-formed character become U+FFFD first.
std::string unicode_upper(std::string_view s);

// The simple (one character to one character) case mappings of a code
// point; a character without one comes back unchanged.
char32_t simple_upper(char32_t c);
char32_t simple_lower(char32_t c);

}  // namespace vlm::text
