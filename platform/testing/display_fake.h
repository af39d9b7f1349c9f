/*
 * Holds a set of outputs in memory and answers the listing, mode queries and mode changes from it,
 * so a change that succeeds shows in later queries and in the listed sizes. Public switches make
 * single operations fail, and requested changes are logged for the test to compare.
 */
#pragma once
// A monitor list in memory, for tests of display rotation.
#include <algorithm>
#include <utility>

#include "platform/display.h"

namespace vlm::platform {

class FakeDisplayControl : public DisplayControl {
public:
    struct Output {
        std::string name;
        DisplayMode mode;
        int x = 0, y = 0;
        bool primary = false;
    };
    struct Change {
        std::string output;
        DisplayMode mode;
        bool operator==(const Change&) const = default;
    };

    explicit FakeDisplayControl(std::vector<Output> outputs) : outputs_(std::move(outputs)) {}

    Result<std::vector<MonitorRecord>> monitor_records() override {
        if (fail_listing) return fail("no monitor list");
        std::vector<MonitorRecord> records;
        for (const auto& o : outputs_) records.push_back({o.name, o.x, o.y, o.mode.width, o.mode.height, o.primary});
        return records;
    }
    // fail_current_mode fails the query for every output, while `unreadable` fails it just for the
    // names it holds.
    Result<DisplayMode> current_mode(const std::string& output) override {
        if (fail_current_mode || std::find(unreadable.begin(), unreadable.end(), output) != unreadable.end())
            return fail("no current mode");
        for (const auto& o : outputs_)
            if (o.name == output) return o.mode;
        return fail("unknown output " + output);
    }
    // Logs the request before deciding the outcome, so refused changes and unknown names also land
    // in `changes`. A non-zero change_result is returned with the stored mode untouched.
    int change_mode(const std::string& output, const DisplayMode& mode) override {
        changes.push_back({output, mode});
        if (change_result != 0) return change_result;
        for (auto& o : outputs_)
            if (o.name == output) {
                o.mode = mode;
                return 0;
            }
        return 1;
    }
    // `output` must name one of the constructor's outputs, since the search result is dereferenced
    // directly.
    const DisplayMode& mode_of(const std::string& output) const {
        return std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == output; })->mode;
    }

    std::vector<Change> changes;
    int change_result = 0;
    bool fail_current_mode = false;
    bool fail_listing = false;
    std::vector<std::string> unreadable;  // outputs whose mode cannot be read

private:
    std::vector<Output> outputs_;
};

}  // namespace vlm::platform
