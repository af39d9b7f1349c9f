#pragma once
// Text shown in messages and logs.
#include <string>
#include <string_view>

namespace vlm::text {

// The debug form of a text: in double quotes, with quotation marks and
// backslashes escaped, \n \r \t \0 as such and other control characters
// as \u{hex}. Bytes of 0x80 and above are kept as they are.
std::string debug_quote(std::string_view s);

// ASCII A-Z mapped onto a-z; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// Equal ignoring the case of the ASCII letters only.
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping, independent of the user's locale (one
// character may become several). Bytes that start no well-formed character
// become U+FFFD first, so every text lower-cases the same way twice.
std::string unicode_lower(std::string_view s);

}  // namespace vlm::text
