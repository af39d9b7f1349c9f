/*
 * Checks that apply_systems_order moves the entries named in a stored order to the front and
 * leaves the others behind them in their previous order.
 */
#include "common/order.h"

#include <gtest/gtest.h>

namespace {

struct Named {
    std::string name;
};

std::vector<std::string> names_after(std::vector<std::string> order) {
    std::vector<Named> list{{"A"}, {"B"}, {"C"}};
    vlm::apply_systems_order(list, order);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

TEST(SystemsOrder, StoredNamesFirstThenTheRest) {
    // X matches no entry and is passed over, and a repeated name places its entry once.
    const struct {
        std::vector<std::string> order;
        std::vector<std::string> expected;
    } cases[] = {
        {{"B", "X", "A"}, {"B", "A", "C"}},
        {{"A", "A"}, {"A", "B", "C"}},
        {{"C"}, {"C", "A", "B"}},
        {{"b"}, {"A", "B", "C"}},  // names match byte for byte
        {{}, {"A", "B", "C"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_after(c.order), c.expected);
}

}  // namespace
