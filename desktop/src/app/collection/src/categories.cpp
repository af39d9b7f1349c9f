/*
 * Builds the list of categories a system can be filed under: the built-in ones with their
 * translated labels, then the custom ones. A second function sorts that list by label for display
 * and puts the no-category entry in front.
 */
#include "desktop/src/app/collection/categories.h"

#include <algorithm>

#include "common/text.h"

namespace vlm_desktop::app {

std::vector<SystemCategory> category_entries(const ui::UiTexts& texts, const std::vector<std::string>& custom_categories) {
    std::vector<SystemCategory> list = {
        {"Vizodu", std::string(texts.category_vizodu)},
        {"Computadoras", std::string(texts.category_computers)},
        {"Consolas", std::string(texts.category_consoles)},
        {"Otros", std::string(texts.category_others)},
        {"Pinballs", std::string(texts.category_pinballs)},
        {"Portátiles", std::string(texts.category_portables)},
    };
    // A custom category has no translation, so its name serves as both stored value and label.
    for (const auto& name : custom_categories) list.push_back({name, name});
    return list;
}

std::vector<SystemCategory> build_system_categories(const ui::UiTexts& texts,
                                                    const std::vector<std::string>& custom_categories) {
    std::vector<SystemCategory> list = category_entries(texts, custom_categories);

    std::vector<std::pair<std::string, SystemCategory>> keyed;
    keyed.reserve(list.size());
    // The lowered key is computed before the entry is moved from, since the move happens inside
    // emplace_back.
    for (auto& c : list) keyed.emplace_back(vlm::text::unicode_lower(c.label), std::move(c));
    // std::string compares as unsigned bytes, a prefix first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<SystemCategory> out;
    out.reserve(keyed.size() + 1);
    // Added after the sort, so it stays first whatever its label.
    out.push_back({"", std::string(texts.no_category)});
    for (auto& [_, c] : keyed) out.push_back(std::move(c));
    return out;
}

}  // namespace vlm_desktop::app
