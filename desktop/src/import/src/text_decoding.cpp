/*
 * Finds out which encoding a text has from its first bytes or its XML declaration, and converts it
 * to UTF-8 as it arrives in pieces. TextDecoder and Utf8Check each hold back the bytes of a
 * character that a piece cuts and put them before the next piece, so one object serves one input
 * and must get its pieces in order. TextDecoder::finish belongs after the last piece, since it
 * reports what is still held back.
 */
#include "desktop/src/import/src/text_decoding.h"

#include <array>

#include "common/text.h"
#include "common/utf8.h"

namespace vlm_desktop::db::import_detail {

namespace {

// Windows-1252 at 0x80..0x9F; 0 where the code page leaves a byte unused
// (those bytes keep their Latin-1 control character).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The length a UTF-8 sequence starting with `lead` announces; 0 for a
// byte that starts none.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could start just overlong forms, and bytes from 0xF5 up would pass U+10FFFF.
    // They get 0, so cut_character does not wait for more bytes after them.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Where the text's last character starts when the text ends before that
// character does; the text's size when it ends on a whole character.
std::size_t cut_character(std::string_view s) {
    const std::size_t n = s.size();
    // Three bytes back is enough, because a cut sequence of at most four bytes has at most three
    // present. For "a" 0xE2 0x82, the second step finds 0xE2, which wants 3 bytes and has 2, so
    // the cut is at index 1.
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto ch = static_cast<unsigned char>(s[n - back]);
        if ((ch & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t want = utf8_length(ch);
        return want > back ? n - back : n;
    }
    // Reached for empty text or when the bytes looked at are all continuation bytes; the validity
    // check then judges them.
    return n;
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

// The mark is reported and not removed: unless the caller skips `length` bytes, it is decoded as
// U+FEFF at the start of the text.
std::optional<ByteOrderMark> byte_order_mark(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) return ByteOrderMark{TextEncoding::Utf8, 3};
    if (head.starts_with("\xFF\xFE")) return ByteOrderMark{TextEncoding::Utf16Le, 2};
    if (head.starts_with("\xFE\xFF")) return ByteOrderMark{TextEncoding::Utf16Be, 2};
    return std::nullopt;
}

std::optional<std::string> declared_xml_encoding(std::string_view head) {
    std::size_t i = 0;
    while (i < head.size() && is_blank(head[i])) ++i;
    head.remove_prefix(i);
    if (!head.starts_with("<?xml")) return std::nullopt;
    const std::size_t end = head.find("?>");
    // Without "?>" in `head`, `end` is npos and all of `head` is searched, so a declaration that
    // runs past it can still give its encoding.
    std::string_view decl = head.substr(0, end);
    for (std::size_t at = decl.find("encoding"); at != std::string_view::npos; at = decl.find("encoding", at + 1)) {
        std::size_t p = at + 8;
        while (p < decl.size() && is_blank(decl[p])) ++p;
        // This "encoding" is not followed by "=", so the search goes on to the next one.
        if (p >= decl.size() || decl[p] != '=') continue;
        ++p;
        while (p < decl.size() && is_blank(decl[p])) ++p;
        if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) continue;
        const char quote = decl[p];
        const std::size_t close = decl.find(quote, p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(decl.substr(p + 1, close - p - 1));
    }
    return std::nullopt;
}

std::optional<TextEncoding> encoding_named(std::string_view name) {
    const std::string n = vlm::text::ascii_lower(name);
    // ASCII text is already valid UTF-8, so it needs no decoding of its own.
    if (n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii") return TextEncoding::Utf8;
    if (n == "iso-8859-1" || n == "iso8859-1" || n == "latin1" || n == "latin-1" || n == "l1" ||
        n == "windows-1252" || n == "cp1252" || n == "x-cp1252")
        return TextEncoding::Windows1252;
    return std::nullopt;
}

void TextDecoder::decode(std::string_view bytes, std::string& out) {
    switch (encoding_) {
        case TextEncoding::Utf8: {
            // Declared outside the `if` because `bytes` may point into it until the end of this
            // case.
            std::string joined;
            if (!carry_.empty()) {
                joined = carry_ + std::string(bytes);
                bytes = joined;
                carry_.clear();
            }
            const std::size_t whole = cut_character(bytes);
            const std::string_view part = bytes.substr(0, whole);
            // Valid text is appended directly; the replacing conversion runs just for a part that
            // has an error.
            if (vlm::utf8::valid(part))
                out += part;
            else
                out += vlm::utf8::lossy(part);
            // Holds at most three bytes. With 0xE2 0x82 at the end of one piece and 0xAC at the
            // start of the next, the euro sign comes out whole with the second.
            carry_.assign(bytes.substr(whole));
            return;
        }
        case TextEncoding::Windows1252:
            for (char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x80) {
                    out += c;
                } else {
                    // 0x80 maps to U+20AC. 0x81 has 0 in the table and becomes U+0081, and from
                    // 0xA0 up the byte's value is the character's.
                    const char16_t mapped = b <= 0x9F ? kWindows1252High[b - 0x80] : 0;
                    vlm::utf8::append(out, mapped ? mapped : static_cast<char32_t>(b));
                }
            }
            return;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            const bool le = encoding_ == TextEncoding::Utf16Le;
            std::size_t i = 0;
            auto unit_at = [&](const char* p) {
                const auto a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[1]);
                return static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
            };
            auto take = [&](char16_t unit) {
                if (high_surrogate_) {
                    if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        // For 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                        const char32_t cp = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                                            (static_cast<char32_t>(unit) - 0xDC00);
                        vlm::utf8::append(out, cp);
                        high_surrogate_ = 0;
                        return;
                    }
                    // The waiting high surrogate has no partner. It is replaced, and the current
                    // unit is then judged on its own below, so it is not lost.
                    out += vlm::utf8::kReplacement;
                    high_surrogate_ = 0;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF)
                    high_surrogate_ = unit;
                else if (unit >= 0xDC00 && unit <= 0xDFFF)
                    out += vlm::utf8::kReplacement;
                else
                    vlm::utf8::append(out, unit);
            };
            // An odd byte left by the last piece forms a unit with the first byte of this one, and
            // the loop then starts at 1. An empty piece leaves the odd byte waiting.
            if (!carry_.empty() && !bytes.empty()) {
                const char pair[2] = {carry_[0], bytes[0]};
                take(unit_at(pair));
                carry_.clear();
                i = 1;
            }
            for (; i + 1 < bytes.size(); i += 2) take(unit_at(bytes.data() + i));
            if (i < bytes.size()) carry_.assign(1, bytes[i]);
            return;
        }
    }
}

// A cut UTF-8 character gives one U+FFFD however many of its bytes came. UTF-16 can give two, for
// an odd byte and for a high surrogate still waiting. Both fields are then reset, so nothing
// carries over into a later input.
void TextDecoder::finish(std::string& out) {
    if (!carry_.empty()) out += vlm::utf8::kReplacement;
    if (high_surrogate_) out += vlm::utf8::kReplacement;
    carry_.clear();
    high_surrogate_ = 0;
}

void Utf8Check::feed(std::string_view bytes) {
    // A failure is final: later pieces cannot make the input valid again.
    if (!valid_) return;
    std::string joined;
    if (!carry_.empty()) {
        joined = carry_ + std::string(bytes);
        bytes = joined;
    }
    const std::size_t whole = cut_character(bytes);
    if (!vlm::utf8::valid(bytes.substr(0, whole))) valid_ = false;
    // A cut character is no error yet, as the next piece may complete it. If the input ends here,
    // valid_at_end is false while valid is still true.
    carry_.assign(bytes.substr(whole));
}

}  // namespace vlm_desktop::db::import_detail
