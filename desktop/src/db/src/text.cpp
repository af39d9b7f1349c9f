#include "desktop/src/db/text.h"

#include <charconv>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/text.h"

namespace vlm_desktop::db {
namespace {

// Decodes the code point at `i`, moving `i` past it.
UChar32 next_char(std::string_view s, std::size_t& i) {
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(pos);
    return c < 0 ? 0xFFFD : c;
}

// The ASCII characters with the White_Space property.
bool ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

}  // namespace

// ASCII bytes are judged on their own: long lists are mostly ASCII, and
// only the characters at either end are looked at.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto b = static_cast<unsigned char>(text[begin]);
        if (b < 0x80) {
            if (!ascii_space(b)) break;
            ++begin;
            continue;
        }
        std::size_t i = begin;
        if (!u_isUWhiteSpace(next_char(text, i))) break;
        begin = i;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const auto b = static_cast<unsigned char>(text[end - 1]);
        if (b < 0x80) {
            if (!ascii_space(b)) break;
            --end;
            continue;
        }
        // A sequence read backwards: a valid one is the one read forwards
        // (no invalid sequence before it can take its lead byte), an
        // invalid one is never white space.
        UChar32 c;
        auto pos = static_cast<int32_t>(end);
        U8_PREV(text.data(), static_cast<int32_t>(begin), pos, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = static_cast<std::size_t>(pos);
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> optional_text(std::string_view text) {
    auto t = trim(text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string to_lower(std::string_view text) { return vlm::text::unicode_lower(text); }

std::vector<char32_t> to_chars(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) out.push_back(static_cast<char32_t>(next_char(text, i)));
    return out;
}

template <class T>
static std::optional<T> parse_int(std::string_view text) {
    auto t = trim(text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    T value{};
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> parse_i32(std::string_view text) { return parse_int<std::int32_t>(text); }
std::optional<std::int64_t> parse_i64(std::string_view text) { return parse_int<std::int64_t>(text); }

PlayersRange parse_players(std::string_view text) {
    PlayersRange r;
    std::size_t dash = text.find('-');
    r.from = parse_i32(text.substr(0, dash));
    std::optional<std::int32_t> second;
    if (dash != std::string_view::npos) {
        std::string_view rest = text.substr(dash + 1);
        second = parse_i32(rest.substr(0, rest.find('-')));
    }
    r.to = second ? second : r.from;
    return r;
}

std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char ch : text) {
        if (ch == '|' || ch == '%' || ch == '_') out += '|';
        out += ch;
    }
    return out;
}

}  // namespace vlm_desktop::db
