// The chip button, and the drop-down entries with an empty first choice.
#include <array>
#include <string>

#include "desktop/src/ui/widgets/small_widgets.h"
#include "desktop/src/ui/widgets/tests/headless_context.h"

namespace vlm_desktop::ui {
namespace {

using SmallWidgets = HeadlessWidgets;

TEST_F(SmallWidgets, ChipClicksUnlessDisabled) {
    // The chip sits at (20, 20): hover, press and release on it.
    for (bool disabled : {false, true}) {
        ChipColours colours{{0, 0, 0, 255}, {255, 255, 255, 255}, {9, 9, 9, 255}, {8, 8, 8, 255}, {1, 2, 3, 255}};
        colours.disabled = disabled;
        bool clicked = false;
        for (bool down : {false, true, false})
            frame(ImVec2(30, 30), down, [&] { clicked |= chip_button(colours, "Up", false); });
        EXPECT_EQ(clicked, !disabled) << "disabled=" << disabled;
    }
}

TEST_F(SmallWidgets, ChoiceListOffersTheEmptyTextFirst) {
    const std::array<std::string, 2> texts{"Arcade", "Consoles"};
    // Entries stack from (20, 20): "—" first, then the texts, one line each.
    float line = 0;
    frame(ImVec2(0, 0), false, [&] { line = ImGui::GetTextLineHeightWithSpacing(); });
    struct Case {
        std::vector<std::string> list;
        float y;
        std::string expected;
    };
    const Case cases[] = {
        {{}, 20 + line / 2, ""},                                   // only "—": picking it empties the field
        {{texts.begin(), texts.end()}, 20 + line * 1.5f, "Arcade"},
        {{texts.begin(), texts.end()}, 20 + line * 2.5f, "Consoles"},
    };
    for (const auto& c : cases) {
        std::string choice = "before";
        bool picked = false;
        for (bool down : {false, true, false})
            frame(ImVec2(40, c.y), down, [&] { picked |= choice_list_with_none(choice, c.list); });
        EXPECT_TRUE(picked) << c.expected;
        EXPECT_EQ(choice, c.expected);
    }
}

}  // namespace
}  // namespace vlm_desktop::ui
