/*
 * Replaces HTML character references in a text with the characters they stand for, in UTF-8.
 * decode_html_entities does the whole job, numeric references first and named ones after, while
 * decode_named_entities can be called alone for text whose numeric references an XML parser has
 * already read. A reference that is not recognised stays in the text as written.
 */
#include "desktop/src/import/reader_text.h"

#include <cstdint>

#include "common/utf8.h"

namespace vlm_desktop::db {
namespace {

// `ref` is the whole reference with its "&" and ";", matched in this exact letter case.
struct Named {
    std::string_view ref;
    std::string_view text;
};
constexpr Named kNamed[] = {
    {"&amp;", "&"},        {"&lt;", "<"},          {"&gt;", ">"},          {"&apos;", "'"},
    {"&quot;", "\""},      {"&nbsp;", " "},        {"&ndash;", "\u2013"},  {"&mdash;", "\u2014"},
    {"&lsquo;", "\u2018"}, {"&rsquo;", "\u2019"},  {"&ldquo;", "\u201C"},  {"&rdquo;", "\u201D"},
    {"&hellip;", "\u2026"}, {"&trade;", "\u2122"}, {"&reg;", "\u00AE"},    {"&copy;", "\u00A9"},
};

// A numeric reference at `pos` ("&#...;"): its character and its length.
std::optional<std::pair<std::uint32_t, std::size_t>> numeric_ref(std::string_view text, std::size_t pos) {
    if (pos + 2 >= text.size() || text[pos + 1] != '#') return std::nullopt;
    std::size_t start = pos + 2;
    unsigned base = 10;
    if (start < text.size() && (text[start] == 'x' || text[start] == 'X')) {
        base = 16;
        ++start;
    }
    std::size_t semi = text.find(';', start);
    // Refuses "&#;" and "&#x;", so `digits` has a first character to look at below.
    if (semi == std::string_view::npos || semi == start) return std::nullopt;
    std::string_view digits = text.substr(start, semi - start);
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : digits) {
        unsigned d;
        if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
        else if (base == 16 && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
        else if (base == 16 && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
        else return std::nullopt;
        value = value * base + d;
        // Checked after each digit, so `value` stays small enough for the next multiplication and
        // a long run of digits cannot wrap round to a valid character.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // NUL never enters a name; surrogates and values past Unicode are not characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    // The length counts from "&" through ";": for "&#65;" at 0 the semicolon is at 4, which gives
    // 5.
    return std::make_pair(static_cast<std::uint32_t>(value), semi + 1 - pos);
}

// The numeric references decoded in one left-to-right pass; everything
// else is copied as written.
std::string decode_numeric(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (auto num = numeric_ref(text, i)) {
                // The scan goes on after the reference, so what it produced is not read again:
                // "&#38;#65;" ends as "&#65;".
                vlm::utf8::append(out, num->first);
                i += num->second;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

// The order matters: "&amp;#65;" has no numeric reference when those are read, and the "&#65;"
// that the named pass leaves stays as text.
std::string decode_html_entities(std::string_view text) {
    // Lists edited in tools that escape once more hold "&amp;amp;": the
    // named references are read twice, the numeric ones once.
    return decode_named_entities(decode_named_entities(decode_numeric(text)));
}

std::string decode_named_entities(std::string_view text) {
    std::string out(text);
    if (out.find('&') == std::string::npos) return out;
    std::string next;
    // "&amp;" comes first in the table, so one call turns "&amp;lt;" into "&lt;" and then into
    // "<". "&amp;amp;" becomes just "&amp;", because the search for a reference resumes after the
    // text it replaced.
    for (const Named& n : kNamed) {
        std::size_t at = out.find(n.ref);
        if (at == std::string::npos) continue;
        next.clear();
        std::size_t from = 0;
        for (; at != std::string::npos; at = out.find(n.ref, from)) {
            next.append(out, from, at - from);
            next += n.text;
            from = at + n.ref.size();
        }
        next.append(out, from);
        out.swap(next);
    }
    return out;
}

}  // namespace vlm_desktop::db
