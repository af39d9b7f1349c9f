#pragma once
// Filling the placeholders of interface format texts.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::ui {

// A value for one placeholder: `name` fills every "{name}"; an empty name
// fills the next "{}" (the empty-named values in the order given).
struct TextArg {
    std::string_view name;
    std::string_view value;
};

// The text with its placeholders replaced, in a single left-to-right pass
// that copies each value as plain text: a value that itself holds "{count}"
// is never substituted again. A placeholder is "{" followed by letters,
// digits or "_" and "}"; one without a value stays as written, and so does
// every other brace.
std::string fill_placeholders(std::string_view text, std::initializer_list<TextArg> args);

// The placeholders of a text in order of appearance, by name ("" for "{}").
std::vector<std::string> placeholder_names(std::string_view text);

// The warning sentence a delete confirmation shows beside its warning
// sign, taken from the language's question text ("Delete game "{name}"
// from the database? This action cannot be undone."): "{name}" removed,
// the piece after the first "?", trimmed. When that piece is empty the
// language's plain warning `fallback` is used, so the sign never stands
// alone.
std::string confirmation_warning(std::string_view question, std::string_view fallback);

}  // namespace vlm_desktop::ui
