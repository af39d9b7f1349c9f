#pragma once
// UTF-8 decoding and encoding. Decoding is strict: overlong forms,
// surrogates (U+D800..U+DFFF), values above U+10FFFF, stray continuation
// bytes and sequences cut short are all malformed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::utf8 {

// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes the character takes, 1..4
};

// The character at the start of `s`; nothing when `s` is empty or starts
// with a malformed sequence.
std::optional<CodePoint> decode(std::string_view s);

// Offset of the first byte that starts a malformed sequence, or nothing
// when the whole text is valid.
std::optional<std::size_t> first_invalid(std::string_view s);

// True when every byte belongs to a well-formed character.
inline bool valid(std::string_view s) { return !first_invalid(s); }

// Appends the encoding of `cp`. Surrogates are encoded as they are (three
// bytes); callers that must not write them check beforehand.
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

// The text with every byte that starts no well-formed character replaced
// by U+FFFD; valid text comes back unchanged.
std::string lossy(std::string_view s);

// The characters of `s`, with U+FFFD for each byte that starts no
// well-formed character.
std::u32string to_u32(std::string_view s);

}  // namespace vlm::utf8
