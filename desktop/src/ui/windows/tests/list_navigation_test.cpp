// Popup-list keyboard navigation: the moves of each key from the stored
// highlight or the current row, which presses are taken, and the
// highlight kept per list between frames.
#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/ui/windows/list_navigation.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

// Turns scripted key presses into list moves and checks the row each one leads to.
// take_navigation_keys removes the presses it accepts from the frame's input and reports them as
// flags; navigate_list works out the new highlight from those flags, the stored row, the current
// row and the row count. list_key_navigation does both and keeps the highlight between calls, so
// the steps of the last test build on each other and must keep their order.
NavigationKeys keys(std::initializer_list<const char*> names) {
    FrameInput in;
    for (const char* n : names) push_key(in, n, true);
    return take_navigation_keys(in);
}

TEST(ListNavigation, Moves) {
    struct Case {
        const char* name;
        std::optional<unsigned> stored;
        unsigned count, current;
        NavigationKeys k;
        std::optional<unsigned> highlight;
        bool moved;
    };
    // A move starts from the stored row, or from the current row when none is stored. `moved`
    // compares the result with the stored value, so a first key that lands on row 0 counts
    // although the row looks the same. Keys are flags, not counts, so two presses move one row.
    // Paging goes by ten within the list: 25 - 10 = 15, while 5 + 10 stops at 7. With no rows,
    // count - 1 would wrap round in unsigned arithmetic; the result must be row 0.
    const Case cases[] = {
        {"no key, nothing stored", std::nullopt, 8, 3, {}, std::nullopt, false},
        {"no key keeps the stored row", 4u, 8, 3, {}, 4u, false},
        {"down from the current row", std::nullopt, 8, 3, keys({"ArrowDown"}), 4u, true},
        {"down from the stored row", 6u, 8, 3, keys({"ArrowDown"}), 7u, true},
        {"down at the end stays, not moved", 7u, 8, 3, keys({"ArrowDown"}), 7u, false},
        {"two presses move one row", 2u, 8, 0, keys({"ArrowDown", "ArrowDown"}), 3u, true},
        {"up stops at 0", 0u, 8, 0, keys({"ArrowUp"}), 0u, false},
        {"first key on row 0 counts as a move", std::nullopt, 8, 0, keys({"ArrowUp"}), 0u, true},
        {"page down to the last row", 5u, 8, 0, keys({"PageDown"}), 7u, true},
        {"page up below 10 goes to 0", 7u, 8, 0, keys({"PageUp"}), 0u, true},
        {"page up by ten", 25u, 30, 0, keys({"PageUp"}), 15u, true},
        {"home", 5u, 8, 0, keys({"Home"}), 0u, true},
        {"end", 1u, 8, 0, keys({"End"}), 7u, true},
        {"end wins over down and home", 1u, 8, 0, keys({"End", "ArrowDown", "Home"}), 7u, true},
        {"empty list: a key still sets row 0", std::nullopt, 0, 0, keys({"ArrowDown"}), 0u, true},
    };
    for (const auto& c : cases) {
        const auto r = navigate_list(c.stored, c.count, c.current, c.k);
        EXPECT_EQ(r.highlight, c.highlight) << c.name;
        EXPECT_EQ(r.moved, c.moved) << c.name;
        EXPECT_FALSE(r.enter) << c.name;
    }
    const auto r = navigate_list(3u, 8, 0, keys({"Enter"}));
    EXPECT_TRUE(r.enter);
    EXPECT_EQ(r.highlight, 3u) << "Enter does not move";
}

TEST(ListNavigation, ShiftAndAltCountCtrlLeavesThePress) {
    FrameInput in;
    push_key(in, "ArrowDown", true, false, {}, KMOD_LSHIFT);
    push_key(in, "ArrowUp", true, false, {}, KMOD_LCTRL);
    push_key(in, "Enter", true, false, {}, KMOD_LALT);
    // A release is no press: `down` below comes from the Shift press alone.
    push_key(in, "ArrowDown", false);
    const NavigationKeys k = take_navigation_keys(in);
    EXPECT_TRUE(k.down);
    EXPECT_FALSE(k.up);
    EXPECT_TRUE(k.enter);
    EXPECT_TRUE(in.has_key_press("ArrowUp")) << "the Ctrl press stays for others";
    EXPECT_FALSE(in.has_key_press("ArrowDown"));
}

TEST(ListNavigation, HighlightIsKeptPerListAndContext) {
    ImGuiContext* context = ImGui::CreateContext();
    // One call is one frame of an 8-row list. A stored row is read only if the list was shown
    // before: list 5 with state 2 goes from current row 6 up to 5, where the stored row 5 would
    // have given 4.
    auto step = [](unsigned shown, unsigned state, std::initializer_list<const char*> names, unsigned current) {
        FrameInput in;
        for (const char* n : names) push_key(in, n, true);
        return list_key_navigation(in, shown, state, 8, current);
    };
    EXPECT_FALSE(step(1, 2, {}, 3).highlight);
    EXPECT_EQ(step(1, 2, {"ArrowDown"}, 3).highlight, 4u);
    auto r = step(1, 2, {}, 0);
    // No key and a different current row: the highlight must not fall back to row 0.
    EXPECT_EQ(r.highlight, 4u) << "stays in keyboard mode";
    EXPECT_FALSE(r.moved);
    EXPECT_EQ(step(1, 2, {"ArrowDown"}, 0).highlight, 5u) << "from the stored row, not the current one";
    EXPECT_EQ(step(3, 4, {"ArrowDown"}, 0).highlight, 1u) << "another list starts from its current row";
    // A state stored before the list was ever shown is not read.
    EXPECT_EQ(step(5, 2, {"ArrowUp"}, 6).highlight, 5u);
    forget_list_navigation();
    // Down from current row 0 gives 1, which shows that the earlier highlight is gone.
    EXPECT_EQ(step(1, 2, {"ArrowDown"}, 0).highlight, 1u);
    // Clears the kept highlights before the context goes, so that no row is carried into a later
    // test.
    forget_list_navigation();
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vlm_desktop::ui
