#include "desktop/src/app/frame/text_routines.h"

#include <algorithm>
#include <system_error>

#include "common/text.h"
#include "common/utf8.h"

namespace vlm_desktop::app {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::vector<std::string> split_lines_owned(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool has_extension(std::string_view name, std::string_view extension) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return vlm::text::ascii_iequals(name.substr(dot + 1), extension);
}

std::vector<std::string> files_with_extension(const std::filesystem::path& folder, std::string_view extension) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (has_extension(name, extension)) out.push_back(it->path().string());
    }
    return out;
}

std::vector<std::string> scraper_name_words(std::string_view lowered_name) {
    std::vector<std::string> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && word != "a" && word != "an" && word != "of" && word != "the" && word != "and")
            out.push_back(word);
        word.clear();
    };
    for (char32_t c : vlm::utf8::to_u32(lowered_name)) {
        if (is_unicode_space(c))
            flush();
        else
            vlm::utf8::append(word, c);
    }
    flush();
    return out;
}

std::vector<std::string> emulator_extensions(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '|' && text[i] != ',' && text[i] != ' ') continue;
        std::string_view piece = trim(text.substr(start, i - start));
        while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
        if (!piece.empty()) out.push_back(vlm::text::unicode_lower(piece));
        start = i + 1;
    }
    return out;
}

std::vector<std::string> nonempty_trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& line : split_lines_owned(text))
        if (auto t = trim(line); !t.empty()) out.emplace_back(t);
    return out;
}

std::size_t count_xml_game_lines(std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : split_lines_owned(text))
        if (trim(line).starts_with("<game ")) ++n;
    return n;
}

std::vector<std::string> names_not_in_set(const std::vector<std::string>& list, const std::set<std::string>& set) {
    std::vector<std::string> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](const std::string& s) { return !set.contains(s); });
    return out;
}

std::u16string str_to_utf16(std::string_view text) {
    std::u16string out;
    for (char32_t c : vlm::utf8::to_u32(text)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string str_to_wide_nul(std::string_view text) {
    std::u16string out = str_to_utf16(text);
    out.push_back(u'\0');
    return out;
}

}  // namespace vlm_desktop::app
