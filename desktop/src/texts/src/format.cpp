#include "desktop/src/texts/format.h"

namespace vlm_desktop::ui {
namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the placeholder starting at `pos` (a '{'), or 0 when the
// brace starts none.
std::size_t placeholder_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < text.size() && name_char(text[end])) ++end;
    return end < text.size() && text[end] == '}' ? end - pos + 1 : 0;
}

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args) {
    std::string out;
    out.reserve(text.size());
    auto next_positional = args.begin();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brace = text.find('{', pos);
        if (brace == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, brace - pos));
        const std::size_t len = placeholder_at(text, brace);
        if (len == 0) {
            out.push_back('{');
            pos = brace + 1;
            continue;
        }
        const std::string_view name = text.substr(brace + 1, len - 2);
        const TextArg* found = nullptr;
        if (name.empty()) {
            while (next_positional != args.end() && !next_positional->name.empty()) ++next_positional;
            if (next_positional != args.end()) found = next_positional++;
        } else {
            for (const TextArg& a : args) {
                if (a.name == name) {
                    found = &a;
                    break;
                }
            }
        }
        out.append(found ? found->value : text.substr(brace, len));
        pos = brace + len;
    }
    return out;
}

std::vector<std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    for (std::size_t pos = text.find('{'); pos != std::string_view::npos; pos = text.find('{', pos + 1)) {
        if (const std::size_t len = placeholder_at(text, pos)) names.emplace_back(text.substr(pos + 1, len - 2));
    }
    return names;
}

std::string confirmation_warning(std::string_view question, std::string_view fallback) {
    std::string plain(question);
    for (std::size_t pos = plain.find("{name}"); pos != std::string::npos; pos = plain.find("{name}", pos)) {
        plain.erase(pos, 6);
    }
    std::string_view rest = plain;
    const std::size_t mark = rest.find('?');
    std::string_view piece;
    if (mark != std::string_view::npos) {
        rest.remove_prefix(mark + 1);
        piece = trim(rest.substr(0, rest.find('?')));
    }
    return std::string(piece.empty() ? trim(fallback) : piece);
}

}  // namespace vlm_desktop::ui
