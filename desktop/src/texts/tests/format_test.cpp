/*
 * Runs fill_placeholders over a table of texts, arguments and expected results. The cases cover
 * named and positional placeholders, missing values, braces that open no placeholder, and values
 * that look like placeholders themselves.
 */
#include "desktop/src/texts/format.h"

#include <gtest/gtest.h>

namespace vlm_desktop::ui {
namespace {

TEST(FillPlaceholders, ReplacesEachPlaceholderOnceAsPlainText) {
    struct Case {
        std::string_view text;
        // The braces in the table initialise this member directly, so each list's backing array
        // lives as long as `cases`. A list copied from a temporary one would be left pointing at a
        // dead array.
        std::initializer_list<TextArg> args;
        std::string_view expected;
    } cases[] = {
        {"Game {0} of {1}", {{"0", "3"}, {"1", "10"}}, "Game 3 of 10"},
        {"{name} / {name}", {{"name", "Pac"}}, "Pac / Pac"},                       // repeated
        {"{found}/{total}", {{"total", "9"}, {"found", "4"}}, "4/9"},            // adjacent, any order
        {"{a}{b}{a}", {{"a", "x"}, {"b", "y"}}, "xyx"},
        {"{count} games", {{"count", "{count}"}}, "{count} games"},              // a value holding a placeholder
        {"{name}: {err}", {{"name", "{err}"}, {"err", "disk"}}, "{err}: disk"},
        {"Could not delete: {err}", {}, "Could not delete: {err}"},              // missing value
        {"{name} and {other}", {{"name", "A"}}, "A and {other}"},
        {"no placeholders", {{"name", "A"}}, "no placeholders"},
        {"{} — {}", {{"", "Combos"}, {"", "3"}}, "Combos — 3"},                  // positional, in order
        {"Field {} of {x}", {{"x", "2"}, {"", "1"}}, "Field 1 of 2"},
        {"{}{}{}", {{"", "a"}}, "a{}{}"},
        {"{ name } {na-me} {", {{"name", "X"}}, "{ name } {na-me} {"},           // not placeholders
        {"{{name}}", {{"name", "X"}}, "{X}"},
        {"Año {year} — ¿{name}?", {{"year", "1981"}, {"name", "Galaga"}}, "Año 1981 — ¿Galaga?"},
        {"", {{"a", "b"}}, ""},
    };
    // The text is printed on failure, since one loop runs all the cases.
    for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
}

}  // namespace
}  // namespace vlm_desktop::ui
