/*
 * Turns text into floats, fixed-size number lists, integers, flags, aspect codes and colours,
 * keeping no state between calls. The number parsers report bad text as an empty optional, while
 * the flag, aspect and colour parsers give a fallback value instead. parse_number underlies the
 * pair and list parsers: it checks the syntax itself before converting through double, so what it
 * accepts is set here and not by the library.
 */
#include "vizodu/theme/values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/text.h"
#include "vizodu/theme/names.h"

namespace vlm_theme {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Order of magnitude of a syntactically valid decimal that the double
// reader found out of range: positive means overflow, else underflow.
bool overflows(std::string_view s) {
    size_t i = 0;
    // Ends as the count of integer digits from the first nonzero one, or minus the zeros right
    // after the point, plus the exponent. 0.001e5 gives -2 + 5 = 3, 1e400 gives 401 and 1e-400
    // gives -399.
    int64_t magnitude = 0;
    bool seen_nonzero = false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        if (s[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++magnitude;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) {
            if (seen_nonzero) continue;
            if (s[i] != '0') seen_nonzero = true;
            else --magnitude;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        int64_t e = 0;
        // The cap keeps a very long exponent from overflowing int64_t. The loop does not test for
        // digits, so the caller must have checked the syntax first.
        for (; i < s.size(); ++i) e = std::min<int64_t>(e * 10 + (s[i] - '0'), int64_t(1) << 40);
        magnitude += negative ? -e : e;
    }
    return magnitude > 0;
}

}  // namespace

// Takes one sign off here, since from_chars refuses a leading plus; a second sign then fails the
// digit check. The sign goes back on at the end, so "-0" keeps its negative zero.
std::optional<float> parse_number(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::string lower = vlm::text::ascii_lower(s);
    if (lower == "inf" || lower == "infinity")
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (lower == "nan") return negative ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();

    // digits [. digits] [e [sign] digits], at least one digit in the mantissa
    size_t i = 0, mantissa_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    double d = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    float f = 0;
    // A number too large or small for double is still a number: 1e400 becomes infinity and 1e-400
    // becomes zero.
    if (ec == std::errc::result_out_of_range || end != s.data() + s.size()) {
        f = overflows(s) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (std::fabs(d) > double(std::numeric_limits<float>::max())) {
        // Rounds up to infinity only past the last representable float.
        f = std::fabs(d) >= 0x1.ffffffp127 ? std::numeric_limits<float>::infinity()
                                           : std::numeric_limits<float>::max();
    } else {
        // Reached only when d lies within the float range, because converting a double beyond it
        // is undefined.
        f = float(d);
    }
    return negative ? -f : f;
}

// Removes inner spaces as well, so "1 2" reads as 12. A single number fills both halves, "3"
// giving (3, 3), and anything after a second comma is ignored. "1," fails because its second half
// is empty.
std::optional<std::pair<float, float>> parse_pair(std::string_view s) {
    std::string text;
    for (char c : trim_unicode(s))
        if (c != ' ') text += c;
    if (text.empty()) return std::nullopt;
    const std::string_view v = text;
    const size_t comma = v.find(',');
    const std::string_view first = v.substr(0, comma);
    std::string_view second = first;
    if (comma != std::string_view::npos) {
        second = v.substr(comma + 1);
        second = second.substr(0, second.find(','));
    }
    auto a = parse_number(first);
    auto b = parse_number(second);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

// Items that are not numbers are skipped, and only the remaining count must equal N: "1,x,2" is a
// valid list of two.
template <size_t N>
std::optional<std::array<float, N>> parse_number_list(std::string_view s) {
    std::vector<float> numbers;
    std::string_view rest = trim_unicode(s);
    while (true) {
        const size_t comma = rest.find(',');
        if (auto n = parse_number(trim_unicode(rest.substr(0, comma)))) numbers.push_back(*n);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (numbers.size() != N) return std::nullopt;
    std::array<float, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = numbers[i];
    return out;
}

// The template body lives in this source file, so each size used elsewhere needs an instantiation
// here or the link fails.
template std::optional<std::array<float, 2>> parse_number_list<2>(std::string_view);
template std::optional<std::array<float, 4>> parse_number_list<4>(std::string_view);

std::optional<uint32_t> parse_unsigned(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value past 32 bits, such as 4294967296, is refused rather than wrapped.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

namespace {
std::string prepared(std::string_view s) { return vlm::text::ascii_lower(trim_unicode(s)); }

// A run of hexadecimal digits whose value fits in 32 bits.
std::optional<uint32_t> hex_u32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}
}  // namespace

// Any other word is false, including "on", which parse_flag_or_default does accept.
bool parse_theme_flag(std::string_view s) {
    const std::string v = prepared(s);
    return v == "1" || v == "yes" || v == "true";
}

// Zero is kept for unrecognised text, so an explicit "no" (1) can be told from a missing or
// unknown value.
uint8_t parse_force_aspect(std::string_view s) {
    const std::string v = prepared(s);
    if (v == "0" || v == "no" || v == "none" || v == "false") return 1;
    if (v == "h" || v == "horizontal") return 2;
    if (v == "v" || v == "vertical") return 3;
    if (v == "1" || v == "yes" || v == "true" || v == "both") return 4;
    return 0;
}

uint32_t parse_theme_colour(std::string_view s) {
    std::string_view v = trim_unicode(s);
    if (v.empty()) return 0;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        std::string_view rest = trim_unicode(v.substr(2));
        // The length is taken before a plus sign is dropped, so the sign counts as a digit. Fewer
        // than seven characters get a top byte of FF: 0xFF8000 becomes FFFF8000, while 0x80FF8000
        // stays as written. Bad digits count as zero.
        const size_t length = rest.size();
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        const uint32_t value = hex_u32(rest).value_or(0);
        return length < 7 ? value | 0xFF000000u : value;
    }
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    // parse_unsigned would strip a second plus sign, so the test on v[0] rejects "++5". A decimal
    // always gets the top byte FF: 255 becomes FF0000FF.
    if (auto n = parse_unsigned(v); n && (v.empty() || v[0] != '+')) return *n | 0xFF000000u;
    return 0xFF000000u;
}

bool parse_flag_or_default(std::string_view s, bool fallback) {
    const std::string v = prepared(s);
    if (v == "0" || v == "no" || v == "off" || v == "false") return false;
    if (v == "1" || v == "on" || v == "yes" || v == "true") return true;
    return fallback;
}

}  // namespace vlm_theme
