#pragma once
// The systems browser's list and its reordering as plain values: the
// categories in their stored order, the entries shown for a filter (a
// header per category, the systems under it), the header's count text,
// and what dropping a dragged system or category changes and stores.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/db/system_scan.h"
#include "desktop/src/texts/ui_texts.h"
#include "desktop/src/ui/toolbar/theme_palette.h"

namespace vlm_desktop::app {
struct DesktopApp;
}

namespace vlm_desktop::ui {

inline constexpr float kSystemRowPitch = 22;

// The resting fill of the "+" beside the systems header: white at a tenth
// of full strength, premultiplied, laid over the header bar. Light enough
// to show the button, dark enough that the "+" in the text colour reads.
inline constexpr Rgba kSystemsPlusFill{25, 25, 25, 25};

struct BrowserCategory {
    std::string key, label;
    bool operator==(const BrowserCategory&) const = default;
};

// The six built-in categories (stored keys, labels of the language), then
// the custom ones (key and label alike).
std::vector<BrowserCategory> browser_categories(const UiTexts& texts, const std::vector<std::string>& custom);

// Stable: keys listed in `order` first, in its order; the others after
// them by their lower-cased labels compared byte by byte.
void sort_browser_categories(std::vector<BrowserCategory>& categories, const std::vector<std::string>& order);

// One line of the list: a category header (its key) or a system (its
// index in the system list).
struct DisplayEntry {
    std::optional<std::string> header;
    std::size_t system = 0;
    bool is_header() const { return header.has_value(); }
    bool operator==(const DisplayEntry&) const = default;
};

struct DisplayListInput {
    const std::vector<db::SystemListEntry>* systems = nullptr;
    std::string filter;
    bool show_categories = false;
    std::vector<BrowserCategory> categories;  // sorted
    std::set<std::string> collapsed;
};
// With categories shown, the systems without a category come first; a
// system whose category is no longer listed (a deleted custom category)
// is shown among them rather than hidden.
std::vector<DisplayEntry> build_display_list(const DisplayListInput& input);

// "3 SYSTEMS", "1 SYSTEM".
std::string systems_header_text(std::size_t count, const UiTexts& texts);

// ---- Drag and drop.

// The entry a drop at pointer height `y` lands before.
std::size_t drop_target(float y, float list_top, float scroll, std::size_t entries);

struct SystemDrop {
    std::vector<db::SystemListEntry> systems;
    std::optional<std::size_t> selected;
    // The moved system's new category ("" for none), when it changes.
    std::optional<std::string> new_category;
    bool order_changed = false;  // "systems_order" is stored
};
// Dropping system `dragged` before entry `target` of `entries`. With
// categories hidden a drop only reorders: no header lies above any place,
// and a system keeps its category.
SystemDrop drop_system(const std::vector<db::SystemListEntry>& systems, std::optional<std::size_t> selected,
                       const std::vector<DisplayEntry>& entries, std::size_t dragged, std::size_t target,
                       bool show_categories);

// Dropping category `key` before entry `target`: the new stored order.
std::vector<std::string> drop_category(const std::vector<std::string>& stored_order,
                                       const std::vector<BrowserCategory>& sorted_categories,
                                       const std::vector<DisplayEntry>& entries, std::string_view key,
                                       std::size_t target);

// Carries a system drop into the application: the list, the selection,
// the moved system's category (in memory and in its database) and the
// stored order.
void apply_system_drop(app::DesktopApp& app, std::size_t dragged, std::size_t target,
                       const std::vector<DisplayEntry>& entries);
// Carries a category drop into the application and the state database.
void apply_category_drop(app::DesktopApp& app, std::string_view key, std::size_t target,
                         const std::vector<DisplayEntry>& entries, const std::vector<BrowserCategory>& sorted);

}  // namespace vlm_desktop::ui
