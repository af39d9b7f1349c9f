/*
 * Orders monitor records and numbers them from 1. Output names and Monitor entries both go through
 * number_monitors, so for the same records a name's place in the list matches its monitor's
 * number.
 */
#include "platform/display.h"

#include <algorithm>

namespace vlm::platform {

// Primary first, then left to right, then top to bottom. The stable sort keeps mirrored monitors,
// which share a position, in the order they came.
void sort_monitors_by_position(std::vector<MonitorRecord>& records) {
    std::stable_sort(records.begin(), records.end(), [](const MonitorRecord& a, const MonitorRecord& b) {
        if (a.primary != b.primary) return a.primary;
        if (a.x != b.x) return a.x < b.x;
        return a.y < b.y;
    });
}

std::vector<Monitor> number_monitors(std::vector<MonitorRecord> records) {
    if (records.size() >= 2) sort_monitors_by_position(records);
    std::vector<Monitor> out;
    out.reserve(records.size());
    for (auto& r : records)
        out.push_back({static_cast<std::uint32_t>(out.size() + 1), r.x, r.y, r.width, r.height, r.primary,
                       std::move(r.output)});
    return out;
}

Result<std::vector<std::string>> DisplayControl::outputs() {
    auto records = monitor_records();
    if (!records) return std::unexpected(std::move(records.error()));
    std::vector<std::string> names;
    for (auto& m : number_monitors(std::move(*records))) names.push_back(std::move(m.output));
    return names;
}

// A failed query looks like having no monitors here; outputs() passes the error on.
std::vector<Monitor> enumerate_monitors(DisplayControl& displays) {
    auto records = displays.monitor_records();
    if (!records) return {};
    return number_monitors(std::move(*records));
}

}  // namespace vlm::platform
