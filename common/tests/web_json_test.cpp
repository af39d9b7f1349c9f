/*
 * Feeds web_json::parse texts that lie just inside or just past each bound, plus one that is not
 * JSON. A row with an empty error must be read; any other must fail with a message containing the
 * given words.
 */
#include "common/web_json.h"

#include <gtest/gtest.h>

namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Arrays and objects in turn: [{"a": [{"a": ... }]}].
std::string mixed(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        // Closers go in at the front so that they mirror the openers: mixed(3) gives [{"a": [1]}].
        open += i % 2 ? "{\"a\": " : "[";
        close.insert(0, i % 2 ? "}" : "]");
    }
    return open + "1" + close;
}

TEST(WebJson, BoundsOfAnAnswer) {
    vlm::web_json::Bounds small;
    small.max_text = 64;
    // Containers count and keys do not: [1, 2, 3, 4] makes five values, while the "members count"
    // row makes six.
    small.max_values = 5;
    // Five million levels take 10,000,000 bytes, under the default 10 MiB cap, so it is the depth
    // bound that must stop them.
    const struct {
        const char* what;
        std::string text;
        vlm::web_json::Bounds bounds;
        std::string error;  // empty: read
    } cases[] = {
        {"an answer", R"({"data": {"games": [{"id": 1}]}})", {}, ""},
        {"64 levels", nested(64), {}, ""},
        {"65 levels", nested(65), {}, "JSON answer nested deeper than 64 levels"},
        {"arrays and objects, 64 levels", mixed(64), {}, ""},
        {"arrays and objects, 65 levels", mixed(65), {}, "nested deeper than 64 levels"},
        {"five million levels", nested(5'000'000), {}, "JSON answer nested deeper than 64 levels"},
        {"five values", "[1, 2, 3, 4]", small, ""},
        {"six values", "[1, 2, 3, 4, 5]", small, "JSON answer holds more than 5 values"},
        {"members count", R"({"a": 1, "b": [2, 3], "c": 4})", small, "JSON answer holds more than 5 values"},
        {"text over the cap", "\"" + std::string(64, 'x') + "\"", small, "JSON answer longer than 64 bytes"},
        {"not JSON", "<html>", {}, "parse error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = vlm::web_json::parse(c.text, c.bounds);
        if (c.error.empty()) {
            EXPECT_TRUE(got) << got.error();
        } else {
            ASSERT_FALSE(got);
            EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        }
    }
}

}  // namespace
