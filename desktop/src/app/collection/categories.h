#pragma once
// The choices of the system-category pickers: the built-in categories
// under their stored Spanish keys, the user's own categories, sorted by
// their shown label, with the no-category choice first.
#include <string>
#include <vector>

#include "desktop/src/texts/ui_texts.h"

namespace vlm_desktop::app {

struct SystemCategory {
    std::string key;    // stored as the system's "category"
    std::string label;  // shown in the picker
    bool operator==(const SystemCategory&) const = default;
};

// Built-ins and `custom_categories` (duplicates kept) stably sorted by
// their Unicode lower-case label compared byte by byte, then the
// no-category choice (empty key) in front.
// The six built-in categories (stored keys, labels of the language), then
// the custom ones (key = label), unsorted.
std::vector<SystemCategory> category_entries(const ui::UiTexts& texts, const std::vector<std::string>& custom_categories);

std::vector<SystemCategory> build_system_categories(const ui::UiTexts& texts,
                                                    const std::vector<std::string>& custom_categories);

}  // namespace vlm_desktop::app
