/*
 * Checks that object_members lists the members of one JSON object in text order, each with a
 * decoded key and the untouched source text of its value.
 */
#include <gtest/gtest.h>

#include "common/json.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

TEST(ObjectMembers, KeysInFileOrderWithRawValues) {
    auto m = vlm::json::object_members(R"( {"b": [1, {"x": null}], "a\u00e9": "s\"t", "b": 2.50} )");
    ASSERT_TRUE(m);
    const Members want = {{"b", R"([1, {"x": null}])"}, {"a\xC3\xA9", R"("s\"t")"}, {"b", "2.50"}};
    EXPECT_EQ(*m, want);
    EXPECT_EQ(vlm::json::object_members("{}"), Members{});
}

TEST(ObjectMembers, NothingForTextThatIsNotOneObject) {
    for (std::string_view text : {"", "[]", "null", "{\"a\": 1", "{\"a\": 1} {}", "{\"a\": 1,}", "{\"a\" 1}"})
        EXPECT_FALSE(vlm::json::object_members(text)) << text;
}

}  // namespace
