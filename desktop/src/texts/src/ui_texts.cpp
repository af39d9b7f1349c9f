/*
 * Builds the text catalogue at compile time by including one row table repeatedly, each time under
 * a different VLM_UI_TEXT. The UiTexts members come from the same table, so the positional
 * initialisers line up with them.
 */
#include "desktop/src/texts/ui_texts.h"

#include <array>

namespace vlm_desktop::ui {
namespace {

// The position of a record is its language number, so the blocks must stay in the order of the
// columns: es, en, pt, de, fr, it.
constexpr std::array<UiTexts, kUiLanguageCount> kRecords = {{
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) translated_or_english(es, en),
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) en,
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) translated_or_english(pt, en),
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) translated_or_english(de, en),
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) translated_or_english(fr, en),
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
    {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) translated_or_english(it, en),
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
    },
}};

constexpr UiTextEntry kEntries[] = {
#define VLM_UI_TEXT(key, field, es, en, pt, de, fr, it) {#key, field, &UiTexts::key, {es, en, pt, de, fr, it}},
#include "desktop/src/texts/table/all.inc"
#undef VLM_UI_TEXT
};

}  // namespace

const UiTexts& ui_texts(std::int64_t language) {
    // The sign is tested before the cast to an unsigned index, where -1 would become a huge
    // number.
    const bool known = language >= 0 && language < static_cast<std::int64_t>(kUiLanguageCount);
    return kRecords[static_cast<std::size_t>(known ? language : kUiLanguageEnglish)];
}

std::span<const UiTextEntry> ui_text_entries() { return kEntries; }

}  // namespace vlm_desktop::ui
