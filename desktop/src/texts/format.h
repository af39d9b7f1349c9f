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

}  // namespace vlm_desktop::ui
