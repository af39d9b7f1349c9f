// The chip button.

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

}  // namespace
}  // namespace vlm_desktop::ui
