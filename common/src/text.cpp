/*
 * Quotes text for messages and changes letter case, either for ASCII letters only or by ICU's
 * Unicode rules. The ASCII functions work byte by byte and leave bytes of 0x80 and above alone.
 * The two Unicode functions share one routine, which takes the ASCII path for plain text and falls
 * back to it when ICU fails, so callers get a string either way.
 */
#include "common/text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <memory>

#include "common/unicode_case.h"
#include "common/utf8.h"

namespace vlm::text {

std::string debug_quote(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// One ICU case mapping of the whole text; the ASCII mapping when ICU fails.
std::string unicode_case(std::string_view s, CaseMapping mapping, std::string (*ascii)(std::string_view)) {
    bool plain = true;
    for (const char ch : s) plain = plain && static_cast<unsigned char>(ch) < 0x80;
    if (plain) return ascii(s);

    // The repaired copy also feeds the ASCII fallback, so malformed bytes come back replaced
    // whichever path is taken.
    const std::string in = utf8::lossy(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) return ascii(in);
    std::string out(in.size() + 8, '\0');
    // On overflow ICU reports the length it needs, and the second round uses exactly that. Ten
    // letters U+0390 are 20 bytes, so the buffer holds 28; in upper case each becomes three code
    // points of two bytes, so 60 are needed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const int32_t n = mapping(map.get(), out.data(), static_cast<int32_t>(out.size()), in.data(),
                                  static_cast<int32_t>(in.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return ascii(in);
}

}  // namespace

std::string unicode_lower(std::string_view s) { return unicode_case(s, ucasemap_utf8ToLower, ascii_lower); }

std::string unicode_upper(std::string_view s) { return unicode_case(s, ucasemap_utf8ToUpper, ascii_upper); }

// One code point in, one out: ß stays ß here, while unicode_upper turns it into SS.
char32_t simple_upper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }
char32_t simple_lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace vlm::text
