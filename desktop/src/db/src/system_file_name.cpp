/*
 * Builds a file stem from a system name by first replacing reserved characters, then refusing what
 * still cannot name a file. Replacement never refuses and the checks never alter, so the checks
 * expect replaced text.
 */
#include "desktop/src/db/system_file_name.h"

namespace vlm_desktop::db {

std::string sanitize_system_name(std::string_view name) {
    std::string out(name);
    for (char& ch : out) {
        switch (ch) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                ch = '_';
                break;
            default:
                break;
        }
    }
    return out;
}

bool is_usable_file_stem(std::string_view sanitized) {
    // Unsigned, so that UTF-8 bytes from 0x80 up cannot turn negative and pass for control
    // characters.
    for (unsigned char ch : sanitized)
        if (ch < 0x20 || ch == 0x7F) return false;
    return !sanitized.empty() && sanitized != "." && sanitized != "..";
}

bool is_listed_file_stem(std::string_view stem) {
    // The usable check comes first because front() needs a non-empty view.
    return is_usable_file_stem(stem) && stem.front() != '_' && stem.front() != '.';
}

std::optional<std::string> system_file_stem(std::string_view name) {
    const std::string clean = sanitize_system_name(name);
    // Control characters refuse the name before trimming could drop them.
    for (unsigned char ch : clean)
        if (ch < 0x20 || ch == 0x7F) return std::nullopt;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = clean.size();
    while (b < e && space(clean[b])) ++b;
    while (e > b && space(clean[e - 1])) --e;
    // " a:b " gives "a_b"; "   " gives an empty stem, refused below.
    std::string out = clean.substr(b, e - b);
    if (!is_usable_file_stem(out)) return std::nullopt;
    return out;
}

}  // namespace vlm_desktop::db
