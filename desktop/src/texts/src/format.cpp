/*
 * Fills the {name} and {} placeholders of a text in one pass from left to right. Text between
 * placeholders is copied as it stands, and inserted values are not scanned again, so a value
 * holding "{err}" comes out as written.
 */
#include "desktop/src/texts/format.h"

namespace vlm_desktop::ui {
namespace {

// ASCII alone counts, so a byte of an accented letter ends the name.
bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the placeholder starting at `pos` (a '{'), or 0 when the
// brace starts none.
std::size_t placeholder_at(std::string_view text, std::size_t pos) {
    std::size_t end = pos + 1;
    while (end < text.size() && name_char(text[end])) ++end;
    // For "{ab}" at 0, `end` stops at 3 and the length is 4.
    return end < text.size() && text[end] == '}' ? end - pos + 1 : 0;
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
        // Stepping one character past the brace lets "{{name}}" still find its inner placeholder.
        if (len == 0) {
            out.push_back('{');
            pos = brace + 1;
            continue;
        }
        const std::string_view name = text.substr(brace + 1, len - 2);
        const TextArg* found = nullptr;
        if (name.empty()) {
            while (next_positional != args.end() && !next_positional->name.empty()) ++next_positional;
            // Named arguments are passed over here but can still be found by name.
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

}  // namespace vlm_desktop::ui
