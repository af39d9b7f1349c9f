#pragma once
// Putting a discovered list into a stored order.
#include <algorithm>
#include <string>
#include <vector>

namespace vlm {

// Reorders `list` (elements with a `name` member) so that the names listed
// in `order` come first, in that order; names in `order` that are not in
// the list are passed over, and the remaining elements follow in their
// current order. An empty order leaves the list as it is.
template <class T>
void apply_systems_order(std::vector<T>& list, const std::vector<std::string>& order) {
    if (order.empty()) return;
    std::vector<T> ordered;
    ordered.reserve(list.size());
    for (const auto& name : order) {
        auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.name == name; });
        if (it == list.end()) continue;
        ordered.push_back(std::move(*it));
        list.erase(it);
    }
    for (auto& e : list) ordered.push_back(std::move(e));
    list = std::move(ordered);
}

}  // namespace vlm
