/*
 * Decodes, checks, repairs and writes UTF-8. Decoding one sequence at the front of a view is the
 * base: the scan for the first bad byte and both conversions call it and move on by the length it
 * reports. Where it finds no valid sequence, the conversions put in one replacement and go on one
 * byte later, so they get through any input.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vlm::utf8 {

// Reads only the first sequence and ignores what follows. The lead byte gives the length and the
// top bits, and each further byte adds six: C3 A9 starts with 3, and 3 << 6 | 0x29 gives 0xE9.
std::optional<CodePoint> decode(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) return CodePoint{b0, 1};
    std::size_t len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (s.size() < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest value each length may carry; anything less is overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF would decode to 0x2F, which is below 0x80 and so too small for two bytes. Surrogates
    // and values above 0x10FFFF are refused as well.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return CodePoint{cp, len};
}

std::optional<std::size_t> first_invalid(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // Plain ASCII, the bulk of most texts, eight bytes at a time.
        while (s.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // A set top bit in any of the eight bytes ends the fast run, whatever the machine's
            // byte order. The single steps below then find the exact place.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto c = decode(s.substr(i));
        if (!c) return i;
        i += c->length;
    }
    return std::nullopt;
}

// Does not check the value, so the caller must pass a valid code point. 0x20AC takes the
// three-byte branch and becomes E2 82 AC.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode(char32_t cp) {
    std::string out;
    append(out, cp);
    return out;
}

std::string lossy(std::string_view s) {
    auto bad = first_invalid(s);
    if (!bad) return std::string(s);
    std::string out(s.substr(0, *bad));
    out.reserve(s.size() + 8);
    std::size_t i = *bad;
    // Bad bytes are replaced one at a time: E2 82 41 gives two replacements and then A, because
    // the cut-off sequence fails at both of its bytes.
    while (i < s.size()) {
        if (auto c = decode(s.substr(i))) {
            out.append(s.substr(i, c->length));
            i += c->length;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    // Enough for any input, since each element uses up at least one byte.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (auto c = decode(s.substr(i))) {
            out.push_back(c->value);
            i += c->length;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
        }
    }
    return out;
}

}  // namespace vlm::utf8
