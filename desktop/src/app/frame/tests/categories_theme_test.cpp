/*
 * Checks two pieces of interface data that need no running frame: the list of system categories
 * and the visual style of each theme. The category tests build the list for a language and a set
 * of custom names, then compare the order of its keys and some labels. The theme tests apply a
 * theme to a plain ImGuiStyle and read the fields back, so no ImGui context is created here. They
 * also check that nothing from an earlier theme, or from applying the same theme before, shows
 * through.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "desktop/src/app/collection/categories.h"
#include "desktop/src/app/frame/theme.h"

namespace vlm_desktop::app {
namespace {

using config::UiTheme;

// Reduces the list to its keys, in list order, so that a test can compare the whole sorting at
// once.
std::vector<std::string> keys(const std::vector<SystemCategory>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.key);
    return out;
}

// Keys stay the same in each language while labels are translated, and the sorting follows the
// labels. "Otros" is fourth of the English entries, but its German label "Andere" brings it to
// index 1, right behind the empty key.
TEST(SystemCategories, BuiltInsSortedByLabelBehindTheNoCategoryChoice) {
    auto english = build_system_categories(ui::ui_texts(ui::kUiLanguageEnglish), {});
    ASSERT_EQ(english.size(), 7u);
    EXPECT_EQ(english[0], (SystemCategory{"", "— No category"}));
    EXPECT_EQ(keys(english), (std::vector<std::string>{"", "Computadoras", "Consolas", "Otros", "Pinballs",
                                                        "Portátiles", "Vizodu"}));
    auto german = build_system_categories(ui::ui_texts(3), {});
    EXPECT_EQ(german[1], (SystemCategory{"Otros", "Andere"}));
    auto spanish = build_system_categories(ui::ui_texts(ui::kUiLanguageSpanish), {});
    EXPECT_EQ(spanish[0].label, "— Sin categoría");
}

TEST(SystemCategories, CustomOnesSortByTheirLowerCaseLabelAndKeepTheirText) {
    // "Arcade" is given twice and appears twice, so duplicates are kept. Without lower-casing,
    // "Éclair" would come before "ébano", as the capital has the smaller code; lower-cased, the
    // second letters b and c decide.
    auto list = build_system_categories(ui::ui_texts(ui::kUiLanguageEnglish),
                                        {"vizodu", "Éclair", "ébano", "Arcade", "Arcade"});
    // A built-in stays ahead of a custom entry with the same label; an
    // accented capital sorts by its lower-case form.
    EXPECT_EQ(keys(list), (std::vector<std::string>{"", "Arcade", "Arcade", "Computadoras", "Consolas", "Otros",
                                                     "Pinballs", "Portátiles", "Vizodu", "vizodu", "ébano",
                                                     "Éclair"}));
    EXPECT_EQ(list[9], (SystemCategory{"vizodu", "vizodu"}));
}

// Compares the colours byte for byte and a chosen set of sizes. A theme that starts to change
// another style field needs that field added here, or the test below won't notice it.
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
    auto same = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
    return std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0 && a.FrameRounding == b.FrameRounding &&
           a.WindowRounding == b.WindowRounding && a.PopupRounding == b.PopupRounding &&
           a.ScrollbarSize == b.ScrollbarSize && same(a.WindowPadding, b.WindowPadding) &&
           same(a.ItemSpacing, b.ItemSpacing) && same(a.FramePadding, b.FramePadding);
}

TEST(InterfaceTheme, Retro80sToSynthwaveChangesRoundingAndSpacing) {
    ImGuiStyle style;
    apply_theme_visuals(style, UiTheme::Retro80s);
    EXPECT_EQ(style.FrameRounding, 0);
    EXPECT_EQ(style.WindowRounding, 0);
    EXPECT_EQ(style.PopupRounding, 0);
    EXPECT_EQ(style.WindowPadding.x, 8);
    EXPECT_EQ(style.ItemSpacing.y, 2);
    EXPECT_EQ(style.FramePadding.x, 4);

    // Applied over the Retro80s result on purpose: a field that Synthwave failed to set would keep
    // the old value and show up here.
    apply_theme_visuals(style, UiTheme::Synthwave);
    EXPECT_EQ(style.FrameRounding, 4);
    EXPECT_EQ(style.WindowRounding, 6);
    EXPECT_EQ(style.PopupRounding, 6);
    EXPECT_EQ(style.WindowPadding.x, 14);
    EXPECT_EQ(style.ItemSpacing.x, 6);
    EXPECT_EQ(style.ItemSpacing.y, 5);
    EXPECT_EQ(style.FramePadding.x, 10);
    EXPECT_EQ(style.ScrollbarSize, 8);
}

TEST(InterfaceTheme, EachThemeIsAPureFunctionOfTheStyleWithItsOwnTextColour) {
    struct Case {
        UiTheme theme;
        Rgba text;
        bool dark;
    } cases[] = {{UiTheme::Dark, {215, 220, 235}, true},          {UiTheme::Classic, {0, 0, 0}, false},
                 {UiTheme::Retro80s, {0, 230, 80}, true},         {UiTheme::Synthwave, {220, 180, 255}, true},
                 {UiTheme::CatppuccinLatte, {55, 58, 84}, false}, {UiTheme::CatppuccinFrappe, {198, 208, 245}, true}};
    for (const auto& c : cases) {
        // The second style gets the theme twice. If a theme scaled or added to the present values
        // instead of setting them, the two styles would differ.
        ImGuiStyle once, twice;
        apply_theme_visuals(once, c.theme);
        apply_theme_visuals(twice, c.theme);
        apply_theme_visuals(twice, c.theme);
        EXPECT_TRUE(same_style(once, twice)) << static_cast<int>(c.theme);
        // Colours are stored as floats from 0 to 1. Adding 0.5 before the cast rounds to the
        // nearest byte, so a 215 that comes back as 214.99 isn't cut to 214. Alpha is filled in as
        // 255 and so isn't tested.
        const ImVec4 text = once.Colors[ImGuiCol_Text];
        EXPECT_EQ((Rgba{static_cast<std::uint8_t>(text.x * 255 + 0.5f), static_cast<std::uint8_t>(text.y * 255 + 0.5f),
                        static_cast<std::uint8_t>(text.z * 255 + 0.5f), 255}),
                  c.text);
        auto v = theme_visuals(c.theme);
        EXPECT_EQ(v.dark, c.dark);
        EXPECT_EQ(v.inactive.fg_stroke, c.text);  // resting widgets draw in the text colour
    }
}

}  // namespace
}  // namespace vlm_desktop::app
