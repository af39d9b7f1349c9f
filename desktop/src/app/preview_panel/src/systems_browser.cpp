/*
 * Builds the rows of the systems browser and works out what a drag and drop does to them. Systems
 * and categories become a flat display list of headers and system rows, and drop_target turns a
 * mouse position into a gap in that list. The drop functions compute a new order from the gap
 * without touching the app; the apply functions then store the result in the app and its saved
 * state. Entries refer to systems by index, so a display list must be rebuilt once the systems
 * have moved.
 */
#include "desktop/src/app/preview_panel/systems_browser.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/windows/database_windows.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::ui {

namespace {

constexpr std::string_view kSystemsBrowserTarget = "vlm_desktop::ui::preview_panel";

// A system without a category and one with an empty name count as the same: uncategorised.
std::string category_of(const db::SystemListEntry& s) { return s.category.value_or(""); }

// The JSON array of texts the state keys hold.
std::string text_array_json(const std::vector<std::string>& texts) { return app::systems_order_json(texts); }

}  // namespace

std::vector<BrowserCategory> browser_categories(const UiTexts& texts, const std::vector<std::string>& custom) {
    std::vector<BrowserCategory> list;
    for (auto& entry : app::category_entries(texts, custom)) list.push_back({std::move(entry.key), std::move(entry.label)});
    return list;
}

// Categories in the stored order come first, in that order, and the others follow by lowercased
// label. With stored order c, a and categories a, b, c, d labelled alike, the result is c, a, b,
// d.
void sort_browser_categories(std::vector<BrowserCategory>& categories, const std::vector<std::string>& order) {
    auto position = [&](const std::string& key) -> std::optional<std::size_t> {
        auto it = std::find(order.begin(), order.end(), key);
        if (it == order.end()) return std::nullopt;
        return static_cast<std::size_t>(it - order.begin());
    };
    std::vector<std::pair<BrowserCategory, std::pair<std::optional<std::size_t>, std::string>>> keyed;
    // The key pairs the stored position with the lowered label, worked out once per category
    // instead of in each comparison.
    for (auto& c : categories) keyed.push_back({c, {position(c.key), vlm::text::unicode_lower(c.label)}});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const auto& [pa, la] = a.second;
        const auto& [pb, lb] = b.second;
        if (pa && pb) return *pa < *pb;
        // One side has a stored position and the other has not: the one that has goes first.
        if (pa || pb) return pa.has_value();
        return la < lb;
    });
    categories.clear();
    for (auto& [c, _] : keyed) categories.push_back(std::move(c));
}

// The filter matches part of the name regardless of case and applies before grouping, so the
// counts of a category follow from the matching systems alone. Without categories the result is
// those systems in list order.
std::vector<DisplayEntry> build_display_list(const DisplayListInput& in) {
    std::vector<DisplayEntry> out;
    if (!in.systems) return out;
    const std::string filter = vlm::text::unicode_lower(in.filter);
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < in.systems->size(); ++i)
        if (filter.empty() || vlm::text::unicode_lower((*in.systems)[i].name).find(filter) != std::string::npos)
            matching.push_back(i);
    if (!in.show_categories) {
        for (auto i : matching) out.push_back({std::nullopt, i});
        return out;
    }
    auto listed = [&](const std::string& key) {
        return std::any_of(in.categories.begin(), in.categories.end(), [&](const auto& c) { return c.key == key; });
    };
    // Systems with no category, or with one that is not in the list, go on top without a header;
    // otherwise an unknown category would make them vanish.
    for (auto i : matching) {
        const std::string key = category_of((*in.systems)[i]);
        if (key.empty() || !listed(key)) out.push_back({std::nullopt, i});
    }
    for (const auto& c : in.categories) {
        std::vector<std::size_t> members;
        for (auto i : matching)
            if (category_of((*in.systems)[i]) == c.key) members.push_back(i);
        // A category with no matching system gets no header, so filtering hides it.
        if (members.empty()) continue;
        // The 0 is a filler: for a header entry the system index means nothing, so test is_header
        // first.
        out.push_back({c.key, 0});
        if (in.collapsed.contains(c.key)) continue;
        for (auto i : members) out.push_back({std::nullopt, i});
    }
    return out;
}

std::string systems_header_text(std::size_t count, const UiTexts& texts) {
    return fmt::format("{} {}", count, count == 1 ? texts.systems_header_one : texts.systems_header_many);
}

// Maps a vertical position to the gap between rows, where 0 is above the first entry and entries
// is below the last. Adding a half rounds to the nearest gap: 1.4 row heights down gives 1, and
// 1.6 gives 2.
std::size_t drop_target(float y, float list_top, float scroll, std::size_t entries) {
    const double t = std::floor((y - list_top + scroll) / kSystemRowPitch + 0.5);
    // Written as a negation so that NaN ends up here as well as negative values, before the cast
    // to an unsigned type.
    if (!(t > 0)) return 0;
    return std::min(static_cast<std::size_t>(t), entries);
}

// Here s is an index into systems, while t is a gap in the display list, which also counts
// headers. The result is a changed copy; an s out of range returns it unchanged.
SystemDrop drop_system(const std::vector<db::SystemListEntry>& systems, std::optional<std::size_t> selected,
                       const std::vector<DisplayEntry>& entries, std::size_t s, std::size_t t, bool show_categories) {
    SystemDrop drop{systems, selected, std::nullopt, false};
    if (s >= systems.size()) return drop;
    t = std::min(t, entries.size());
    std::optional<std::string> target_category;  // none: no header above
    std::optional<std::size_t> row_before;
    // The nearest header above the gap decides which category the system lands in.
    for (std::size_t i = t; i-- > 0;) {
        if (entries[i].is_header()) {
            if (!target_category) target_category = *entries[i].header;
            break;
        }
    }
    for (std::size_t i = t; i-- > 0;)
        if (!entries[i].is_header()) {
            row_before = entries[i].system;
            break;
        }
    // d is the index to insert before, counted while the dragged system is still in place. The
    // system just below the gap gives it; at a header or the end, it is the slot after the nearest
    // system above; with neither, the end of the list.
    std::size_t d = systems.size();
    if (t < entries.size() && !entries[t].is_header())
        d = entries[t].system;
    else if (row_before)
        d = *row_before + 1;

    const std::string current = category_of(systems[s]);
    // Inserting before itself or right after itself leaves the position alone, yet the gap may lie
    // under another header, and then the category changes by itself.
    if (d == s || d == s + 1) {
        if (show_categories && target_category && !target_category->empty() && *target_category != current) {
            drop.systems[s].category = *target_category;
            drop.new_category = *target_category;
            drop.order_changed = true;
        }
        return drop;
    }
    if (show_categories) {
        // No header above means the uncategorised part, so the category is removed and
        // new_category carries the empty text.
        const std::string target = target_category.value_or("");
        if (target != current) {
            drop.systems[s].category = target.empty() ? std::nullopt : std::optional<std::string>(target);
            drop.new_category = target;
        }
    }
    db::SystemListEntry moved = drop.systems[s];
    drop.systems.erase(drop.systems.begin() + static_cast<std::ptrdiff_t>(s));
    // Taking the system out shifts later slots down by one. Moving 0 to d = 2 in 0, 1, 2, 3 gives
    // to = 1 and the order 1, 0, 2, 3.
    const std::size_t to = std::min(s < d ? d - 1 : d, drop.systems.size());
    drop.systems.insert(drop.systems.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    // The selection follows its system. In that example a selection of 0 becomes 1, and a
    // selection of 1 becomes 0, as it slid into the freed slot.
    if (selected) {
        std::size_t sel = *selected;
        if (sel == s)
            sel = to;
        else if (sel > s && sel <= to)
            --sel;
        else if (sel < s && sel >= to)
            ++sel;
        drop.selected = sel;
    }
    drop.order_changed = true;
    return drop;
}

std::vector<std::string> drop_category(const std::vector<std::string>& stored_order,
                                       const std::vector<BrowserCategory>& sorted,
                                       const std::vector<DisplayEntry>& entries, std::string_view key,
                                       std::size_t target) {
    // Categories not stored yet are appended in their shown order, so the dragged one can be
    // placed relative to them too.
    std::vector<std::string> order = stored_order;
    for (const auto& c : sorted)
        if (std::find(order.begin(), order.end(), c.key) == order.end()) order.push_back(c.key);
    // The last header above the gap, other than the dragged one, is what the category goes behind;
    // with none it goes to the front. For a, b, c, dropping c below header a gives a, c, b.
    std::optional<std::string> anchor;
    for (std::size_t i = 0; i < entries.size() && i < target; ++i)
        if (entries[i].is_header() && *entries[i].header != key) anchor = *entries[i].header;
    // Removed before the anchor is looked up, so that the position found is valid for the
    // insertion.
    std::erase(order, std::string(key));
    std::size_t at = 0;
    if (anchor) {
        auto it = std::find(order.begin(), order.end(), *anchor);
        at = it == order.end() ? order.size() : static_cast<std::size_t>(it - order.begin()) + 1;
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(at, order.size())), std::string(key));
    return order;
}

void apply_system_drop(app::DesktopApp& app, std::size_t dragged, std::size_t target,
                       const std::vector<DisplayEntry>& entries) {
    SystemDrop drop =
        drop_system(app.systems, app.selected_system, entries, dragged, target, app.config.show_categories);
    // Must run before app.systems is replaced, because dragged is an index into the old order.
    if (drop.new_category) {
        // The moved system's new index: where its path now is.
        for (const auto& s : drop.systems)
            if (s.db_path == app.systems[dragged].db_path) (void)app::store_system_category(s.db_path, *drop.new_category);
    }
    app.systems = std::move(drop.systems);
    app.selected_system = drop.selected;
    // A drop that changed nothing leaves the saved order unwritten.
    if (!drop.order_changed) return;
    app.config.systems_order.clear();
    // The order is saved by name, not by path.
    for (const auto& s : app.systems) app.config.systems_order.push_back(s.name);
    (void)app::write_state_value(app.program_dir, "systems_order", text_array_json(app.config.systems_order));
}

void apply_category_drop(app::DesktopApp& app, std::string_view key, std::size_t target,
                         const std::vector<DisplayEntry>& entries, const std::vector<BrowserCategory>& sorted) {
    // The new order is computed from the old one in full before the assignment replaces it.
    app.config.categories_order = drop_category(app.config.categories_order, sorted, entries, key, target);
    (void)app::write_state_value(app.program_dir, "categories_order", text_array_json(app.config.categories_order));
}

}  // namespace vlm_desktop::ui
