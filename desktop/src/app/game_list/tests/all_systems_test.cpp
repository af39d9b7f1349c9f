// The all-systems tables: geometry, cutting, keys, the progress dots and
// the progress line's repaint on a headless toolkit context.
#include "desktop/src/app/game_list/all_systems.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/src/app/game_list/text_list.h"
#include "desktop/src/ui/windows/tests/headless_gui.h"
#include "desktop/src/ui/windows/testing/input_events.h"

namespace vlm_desktop::ui {
namespace {

// Ids start at 1, one above the row's index, and the last field is true for rows 0, 5, 10 and so
// on.
std::vector<app::FavoriteEntry> results(std::size_t n) {
    std::vector<app::FavoriteEntry> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({"Game " + std::to_string(i), "Arcade", "Consolas",
                        std::make_shared<const std::filesystem::path>("/nowhere/Arcade.sqlite"),
                        static_cast<std::int64_t>(i + 1), i % 5 == 0});
    return rows;
}

TEST(AllSystemsTable, Geometry) {
    // 21 rows take 378 of the 382 pixels, and the 4 left over show the top of a 22nd. The highest
    // top row is 100 - 21 = 79, so a request for 95 comes back as 79; with 10 rows everything fits
    // and the top is 0.
    const AllSystemsRows rows = all_systems_rows(400, 100, 0);
    EXPECT_EQ(rows.full_rows, 21u) << "floor(382 / 18)";
    EXPECT_EQ(rows.end - rows.first, 22u) << "a 22nd row is drawn, cut off";
    EXPECT_EQ(all_systems_rows(400, 100, 95).top, 79u) << "clamped to count - v";
    EXPECT_EQ(all_systems_rows(400, 10, 5).top, 0u);
    EXPECT_EQ(all_systems_rows(400, 10, 0).end, 10u);
    EXPECT_EQ(all_systems_rows(10, 10, 3).full_rows, 0u);

    const AllSystemsColumns cols = all_systems_columns(800);
    EXPECT_FLOAT_EQ(cols.system_x, 400);
    EXPECT_FLOAT_EQ(cols.category_x, 616);
    EXPECT_EQ(cols.name_limit, 54u);
    EXPECT_EQ(cols.system_limit, 29u);
    EXPECT_EQ(cols.category_limit, 25u);
    // The ellipsis counts towards the limit: 53 letters and the sign make 54 characters.
    EXPECT_EQ(all_systems_cell_text(std::string(60, 'n'), 54), std::string(53, 'n') + "…");
    EXPECT_EQ(all_systems_cell_text("Pinballs", 3), "Pinballs") << "no cut at a limit of 3 or less";
}

TEST(AllSystemsTable, DotsChangeEvery400Ms) {
    // The times lie on both sides of each step, and 1200 shows the cycle starting again after
    // three steps.
    const std::pair<std::uint64_t, std::string_view> cases[] = {
        {0, "."}, {399, "."}, {400, ".."}, {799, ".."}, {800, "..."}, {1200, "."},
    };
    for (const auto& [ms, dots] : cases) EXPECT_EQ(searching_dots(ms), dots) << ms;
}

TEST(AllSystemsTable, SearchKeysSelectAndScroll) {
    app::DesktopApp app;
    app.cross_system_results = results(100);
    struct Case {
        const char* key;
        std::optional<std::size_t> from;
        // PageDown moves by the 21 full rows passed in: 10 + 21 = 31, and the top becomes 31 - 21
        // + 1 = 11 so that the row is the last full one. PageUp from 10 stops at 0. With no
        // selection, ArrowDown counts from row 0 and lands on 1.
        std::size_t top_before, selected, top_after;
    } cases[] = {
        {"End", std::nullopt, 0, 99, 79},
        {"Home", 99, 79, 0, 0},
        {"ArrowDown", std::nullopt, 0, 1, 0},
        {"ArrowUp", 0, 0, 0, 0},
        {"PageDown", 10, 0, 31, 11},
        {"PageUp", 10, 5, 0, 0},
        {"ArrowDown", 99, 79, 99, 79},
    };
    for (const auto& c : cases) {
        app.cross_system_selected = c.from;
        app.game_list_top_row = c.top_before;
        // Put back for each case, so that its disappearance is due to this key press.
        app.global_detail = db::GameDetail{};
        FrameInput in;
        push_key(in, c.key, true);
        EXPECT_TRUE(all_systems_search_keys(app, in, 21)) << c.key;
        EXPECT_EQ(app.cross_system_selected, c.selected) << c.key;
        EXPECT_EQ(app.cross_system_pending_load, c.selected) << c.key;
        EXPECT_FALSE(app.global_detail) << c.key << ": the old detail goes";
        EXPECT_EQ(app.game_list_top_row, c.top_after) << c.key;
        EXPECT_FALSE(in.has_key_press(c.key)) << c.key;
    }
    app.cross_system_results.clear();
    FrameInput in;
    push_key(in, "End", true);
    EXPECT_FALSE(all_systems_search_keys(app, in, 21)) << "nothing to select";
}

TEST(AllSystemsTable, ProgressLineRepaintsWithoutInput) {
    HeadlessGuiContext ctx;
    app::DesktopApp app;
    // The sending end stays in scope until the test ends, so the channel is not closed while the
    // screen is drawn.
    auto [tx, rx] = vlm::unbounded_channel<app::AllSystemsHits>();
    app.global_search_rx = std::move(rx);
    app.frame_gui = &*ctx.gui;
    FrameInput none;
    ctx.gui->observe(none);
    ctx.gui->begin_frame(none);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    all_systems_search_screen(app, ui_texts(1), ImVec2(0, 0), ImVec2(600, 400));
    ImGui::End();
    ctx.gui->end_frame(1.0 / 60);
    const auto repaint = ctx.gui->take_repaint();
    ASSERT_TRUE(repaint) << "the dots move on by themselves";
    // The bound is the step of the dots; a later repaint would miss a change.
    EXPECT_LE(repaint->count(), 400);
    // The application holds a plain pointer to the GUI owned by ctx, so it is taken back before
    // the teardown.
    app.frame_gui = nullptr;
}

}  // namespace
}  // namespace vlm_desktop::ui
