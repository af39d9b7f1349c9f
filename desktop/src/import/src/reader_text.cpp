#include "desktop/src/import/reader_text.h"

#include <cstdint>

#include "common/utf8.h"

namespace vlm_desktop::db {
namespace {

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
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // NUL never enters a name; surrogates and values past Unicode are not characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return std::make_pair(static_cast<std::uint32_t>(value), semi + 1 - pos);
}

const Named* named_ref(std::string_view text, std::size_t pos) {
    for (const auto& n : kNamed) {
        if (text.compare(pos, n.ref.size(), n.ref) == 0) return &n;
    }
    return nullptr;
}

// Replaces the named references of the table, and numeric ones when asked;
// anything else after '&' is kept as written.
std::string decode_entities(std::string_view text, bool numeric) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (auto num = numeric ? numeric_ref(text, i) : std::nullopt) {
                vlm::utf8::append(out, num->first);
                i += num->second;
                continue;
            }
            if (const Named* n = named_ref(text, i)) {
                out += n->text;
                i += n->ref.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

std::string decode_html_entities(std::string_view text) { return decode_entities(text, true); }

std::string decode_named_entities(std::string_view text) { return decode_entities(text, false); }

std::optional<std::string_view> xml_attr_value(std::string_view element, std::string_view name) {
    const std::string marker = std::string(name) + "=\"";
    for (std::size_t pos = element.find(marker); pos != std::string_view::npos;
         pos = element.find(marker, pos + 1)) {
        if (pos > 0) {
            char before = element[pos - 1];
            if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
        }
        std::size_t start = pos + marker.size();
        std::size_t end = element.find('"', start);
        if (end == std::string_view::npos) return std::nullopt;
        return element.substr(start, end - start);
    }
    return std::nullopt;
}

std::optional<std::string_view> xml_child_text(std::string_view block, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t o = block.find(open);
    std::size_t c = block.find(close);
    if (o == std::string_view::npos || c == std::string_view::npos) return std::nullopt;
    std::size_t start = o + open.size();
    if (c < start) return std::nullopt;
    return block.substr(start, c - start);
}

}  // namespace vlm_desktop::db
