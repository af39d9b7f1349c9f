#pragma once
// The desktop's interface texts in its six languages: one record per
// language with one named member per text, so code that asks for a text
// the catalogue lacks does not compile.
//
// The catalogue's source is the table under table/: one VLM_UI_TEXT row per
// text with its key, its field number (-1 when the text has none) and the
// text in Spanish, English, Portuguese, German, French and Italian. Each
// window's texts sit in a file of their own, listed in table/all.inc.
// Format texts keep named placeholders ("{name}", "{count}") or "{}"; fill
// them with fill_placeholders (format.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vlm_desktop::ui {

// Language numbers, as stored in velmora.json's "language".
inline constexpr std::size_t kUiLanguageCount = 6;
inline constexpr std::int64_t kUiLanguageSpanish = 0;
inline constexpr std::int64_t kUiLanguageEnglish = 1;

struct UiTexts {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) std::string_view key;
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
};

// A translation, or the English text when the translation is empty.
constexpr std::string_view translated_or_english(std::string_view text, std::string_view english) {
    return text.empty() ? english : text;
}

// The record of `language` (0 Spanish, 1 English, 2 Portuguese, 3 German,
// 4 French, 5 Italian). Any other number, as a hand-edited configuration
// may hold, gives the English record. Every text is a string literal, so
// `.data()` is NUL-terminated.
const UiTexts& ui_texts(std::int64_t language);

// The media-kind names by number, counted from "None" (0) up to "Gameplay
// video" (9).
inline constexpr std::string_view UiTexts::*kMediaKindNames[] = {
    &UiTexts::kind_none,    &UiTexts::kind_box_front,        &UiTexts::kind_box_back,
    &UiTexts::kind_support, &UiTexts::kind_marquee,          &UiTexts::kind_transparent_logo,
    &UiTexts::kind_opaque_logo, &UiTexts::kind_logo,         &UiTexts::kind_gameplay_image,
    &UiTexts::kind_gameplay_video,
};

// One row of the catalogue: the key as written in the table, the field
// number (-1 when the text has none), the record member and the row's six
// texts as written (the records put English in place of an empty one).
struct UiTextEntry {
    std::string_view key;
    int field;
    std::string_view UiTexts::*member;
    std::array<std::string_view, kUiLanguageCount> written;
};
std::span<const UiTextEntry> ui_text_entries();

}  // namespace vlm_desktop::ui
