#include "desktop/src/ui/widgets/text_field.h"

#include <imgui_internal.h>

#include "desktop/src/ui/widgets/tests/headless_context.h"

namespace vlm_desktop::ui {
namespace {

// Where a click (or a press dragged to another point) leaves the caret and
// the selection of a field holding `text`, in positions of the text.
struct Caret {
    int cursor, select_start, select_end;
};
Caret after_press(HeadlessWidgets& t, std::string text, ImVec2 press, ImVec2 release) {
    auto draw = [&] {
        ImGui::SetNextItemWidth(300);
        text_field("##field", &text);
    };
    // A field left, and time for the press not to be a double click.
    ImGui::ClearActiveID();
    for (int i = 0; i < 30; ++i) t.frame(ImVec2(700, 500), false, draw);
    t.frame(press, false, draw);
    t.frame(press, true, draw);
    t.frame(release, true, draw);
    t.frame(release, false, draw);
    const ImGuiInputTextState& s = GImGui->InputTextState;
    EXPECT_EQ(GImGui->ActiveId, s.ID) << "the field took the click";
    return {s.Stb.cursor, s.Stb.select_start, s.Stb.select_end};
}

// The field's text starts 4 points in from its left edge at x = 20; the
// text ends well before x = 200.
TEST_F(HeadlessWidgets, AClickInARightToLeftFieldPlacesTheCaretByTheDrawnLetters) {
    const std::string hebrew = "\u05D0\u05D1\u05D2";  // alef bet gimel, drawn gimel bet alef
    // Left of the drawn text is after its last letter, right of it before
    // its first.
    Caret c = after_press(*this, hebrew, ImVec2(22, 26), ImVec2(22, 26));
    EXPECT_EQ(c.cursor, 3);
    EXPECT_EQ(c.select_start, c.select_end);
    c = after_press(*this, hebrew, ImVec2(200, 26), ImVec2(200, 26));
    EXPECT_EQ(c.cursor, 0);
    // A drag from the right end to the left end selects the whole text.
    c = after_press(*this, hebrew, ImVec2(200, 26), ImVec2(22, 26));
    EXPECT_EQ(c.cursor, 3);
    EXPECT_EQ(c.select_start, 0);
    EXPECT_EQ(c.select_end, 3);
    // A right-to-left text longer than the field shows its start, at the
    // right end, until it is edited.
    std::string long_hebrew;
    for (int i = 0; i < 80; ++i) long_hebrew += hebrew;
    c = after_press(*this, long_hebrew, ImVec2(316, 26), ImVec2(316, 26));
    EXPECT_LE(c.cursor, 1);
    // A left-to-right text is the toolkit's own: the left is its start.
    c = after_press(*this, "abc", ImVec2(22, 26), ImVec2(22, 26));
    EXPECT_EQ(c.cursor, 0);
    c = after_press(*this, "abc", ImVec2(200, 26), ImVec2(200, 26));
    EXPECT_EQ(c.cursor, 3);
}

}  // namespace
}  // namespace vlm_desktop::ui
