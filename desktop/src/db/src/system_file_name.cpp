#include "desktop/src/db/system_file_name.h"

namespace vlm_desktop::db {

std::optional<std::string> system_file_stem(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
                out += '_';
                break;
            default:
                out += c;
        }
    }
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = out.size();
    while (b < e && space(out[b])) ++b;
    while (e > b && space(out[e - 1])) --e;
    out = out.substr(b, e - b);
    if (out.empty() || out == "." || out == "..") return std::nullopt;
    return out;
}

}  // namespace vlm_desktop::db
