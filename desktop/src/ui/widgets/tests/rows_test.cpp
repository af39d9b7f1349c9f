// Menu entries, list rows, popup rows and grid rows: their colours for
// each state and their sizes and clicks on a headless toolkit context.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/widgets/rows.h"
#include "desktop/src/ui/widgets/tests/headless_context.h"

namespace vlm_desktop::ui {
namespace {

TEST(RowColours, ListRow) {
    // The expected colours below are palette 0's, so a change to that theme has to be repeated
    // here.
    const ThemePalette& p = theme_palette(0);
    struct Case {
        const char* name;
        bool selected, focused, hovered;
        Rgba fill, outline;
        float width;
        Rgba text;  // the page's text on the grey fill, white on the blue ones
    };
    const Rgba white{255, 255, 255, 255}, text{215, 220, 235, 255};
    // Hovered and selected rows share outline and text, so only the fill shows which state won:
    // with both set it must be 30, 100, 185 and not the hovered 40, 118, 202. Focus keeps the
    // plain row's fill and text and changes the outline alone.
    const Case cases[] = {
        {"plain", false, false, false, {30, 33, 46, 255}, {44, 48, 66, 255}, 1, text},
        {"hovered", false, false, true, {40, 118, 202, 255}, {18, 70, 145, 255}, 1, white},
        {"selected wins over hovered", true, false, true, {30, 100, 185, 255}, {18, 70, 145, 255}, 1, white},
        {"focused: 2-point accent outline", false, true, false, {30, 33, 46, 255}, {75, 155, 245, 255}, 2, text},
    };
    for (const auto& c : cases) {
        const ListRowLook look = list_row_look(p, c.selected, c.focused, c.hovered);
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.outline, c.outline) << c.name;
        EXPECT_EQ(look.outline_width, c.width) << c.name;
        EXPECT_EQ(look.text, c.text) << c.name;
    }
}

TEST(RowColours, PopupRow) {
    // The five colours differ only in red, so the red byte alone tells which one was picked: fill
    // 2 with text 5 means the second and the fifth.
    const ToolbarButtonColours c{{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}, {4, 0, 0, 255}, {5, 0, 0, 255}};
    struct Case {
        const char* name;
        ToolbarButtonFlags flags;
        bool hovered;
        std::uint8_t fill, text;
    };
    // Hover beats the current value (fill 2, not 3), and the current value falls back to the
    // normal fill 1 once the third flag is set.
    const Case cases[] = {
        {"normal", {}, false, 1, 4},
        {"hovered", {}, true, 2, 5},
        {"keyboard highlight", {true, false, true, false}, false, 2, 5},
        {"current value", {false, true, false, false}, false, 3, 4},
        {"current value hidden in keyboard mode", {false, true, true, false}, false, 1, 4},
        {"current value hovered", {false, true, false, false}, true, 2, 5},
    };
    for (const auto& k : cases) {
        const RowColours r = toolbar_button_colours(c, k.flags, k.hovered);
        EXPECT_EQ(r.fill.r, k.fill) << k.name;
        EXPECT_EQ(r.text.r, k.text) << k.name;
    }
}

TEST_F(HeadlessWidgets, MenuEntryTakesAtLeast185PointsAndSensesClicksOnlyWhenEnabled) {
    const ThemePalette& p = theme_palette(0);
    WidgetResponse r;
    // The pointer at -1, -1 touches no widget, so this frame only measures. The child is 100 wide,
    // less than the minimum, so the entry has to overflow it rather than shrink.
    frame(ImVec2(-1, -1), false, [&] {
        ImGui::BeginChild("narrow", ImVec2(100, 200));
        r = wide_menu_button("+", "New game", "Ctrl+N", true, p);
        ImGui::EndChild();
    });
    EXPECT_EQ((r.max.x - r.min.x), kMenuEntryMinWidth);
    EXPECT_EQ(r.height(), kMenuEntryHeight);
    frame(ImVec2(-1, -1), false, [&] { r = wide_menu_button("+", "New game", "", true, p); });
    EXPECT_GT((r.max.x - r.min.x), 700) << "the available width when wider";

    EXPECT_TRUE(any_click(click(ImVec2(60, 30), [&] { return wide_menu_button("+", "New", "", true, p); })));
    // Place and label match the click above; only the enabled argument differs, so it alone must
    // stop the click.
    EXPECT_FALSE(any_click(click(ImVec2(60, 30), [&] { return wide_menu_button("+", "New", "", false, p); })));
}

TEST_F(HeadlessWidgets, PopupRowIsExactlyWidthBy20) {
    WidgetResponse r;
    frame(ImVec2(-1, -1), false, [&] { r = toolbar_button("Classic", 140, 12, {}, {}); });
    EXPECT_EQ((r.max.x - r.min.x), 140);
    EXPECT_EQ(r.height(), 20);
    EXPECT_TRUE(any_click(click(ImVec2(30, 25), [&] { return toolbar_button("Classic", 140, 12, {}, {}); })));
}

TEST_F(HeadlessWidgets, ListRowIs24HighAndClicks) {
    const ThemePalette& p = theme_palette(0);
    WidgetResponse r;
    frame(ImVec2(-1, -1), false, [&] { r = list_row_button("Arcade", true, false, p); });
    EXPECT_EQ(r.height(), 24);
    EXPECT_GT((r.max.x - r.min.x), 0);
    EXPECT_TRUE(any_click(click(ImVec2(25, 30), [&] { return list_row_button("Arcade", false, false, p); })));
}

TEST_F(HeadlessWidgets, LabelValueRowReportsOnlyClicksOnALinkValue) {
    // The returned lambda runs after this call has ended, so it holds copies of both arguments;
    // references to the parameters would dangle.
    auto row = [](const std::string& value, bool link) {
        return [value, link] {
            WidgetResponse r;
            // EndTable may only follow a BeginTable that returned true. Otherwise the response
            // keeps its default.
            if (ImGui::BeginTable("grid", 2)) {
                ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, 100);
                ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthFixed, 300);
                r.clicked = label_value_row("Web", value, link);
                ImGui::EndTable();
            }
            return r;
        };
    };
    // The label column takes the first 100 points from x = 20, so x = 140 falls in the value
    // column.
    const ImVec2 value_cell(140, 26);
    EXPECT_TRUE(any_click(click(value_cell, row("https://example.org/a-long-address", true))));
    EXPECT_FALSE(any_click(click(value_cell, row("https://example.org/a-long-address", false))));
    EXPECT_FALSE(any_click(click(value_cell, row("", true)))) << "an empty value shows a dash, never a link";
}

}  // namespace
}  // namespace vlm_desktop::ui
