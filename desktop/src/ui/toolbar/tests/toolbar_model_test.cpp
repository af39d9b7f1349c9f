// The toolbar's and small dialogs' values: list titles, the column
// stepper, menu entries while an import runs, the success box's lifetime,
// fitted images, audit numbers and the genre preselection.
#include <gtest/gtest.h>

#include "desktop/src/ui/toolbar/toolbar_model.h"

namespace vlm_desktop::ui {
namespace {

using namespace std::chrono_literals;
const UiTexts& en = ui_texts(kUiLanguageEnglish);

TEST(ViewTitle, CountsTheShownAgainstTheDatabaseAndTheGlobalViewsByTheirOwnLength) {
    struct Case {
        std::string_view leading;
        bool global;
        std::size_t shown, total;
        std::string_view expected;
    } cases[] = {
        {"All games", false, 120, 120, "All games (120 games)"},
        {"All games", false, 1, 1, "All games (1 game)"},
        {"All games", false, 3, 120, "All games (3 of 120)"},
        {"All games", false, 0, 0, "All games (0 games)"},   // no database open
        {"Shooter", false, 1, 120, "Shooter (1 of 120)"},
        {"🕐 Recent", true, 5, 120, "🕐 Recent (5 games)"},   // whatever the system holds
        {"⭐ Global favorites", true, 1, 0, "⭐ Global favorites (1 game)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_title(c.leading, c.global, c.shown, c.total, en), c.expected) << c.expected;
    EXPECT_EQ(count_text(3, 120, ui_texts(kUiLanguageSpanish)), "3 de 120");
    EXPECT_EQ(count_text(120, 120, ui_texts(kUiLanguageSpanish)), "120 juegos");
}

TEST(ColumnStepper, HoldsTheCountToFiveToEightAndStepsFromTheShownCount) {
    EXPECT_EQ(column_stepper(3), (ColumnStepper{5, true, false, 4, 6}));
    EXPECT_EQ(column_stepper(5), (ColumnStepper{5, true, false, 4, 6}));
    EXPECT_EQ(column_stepper(6), (ColumnStepper{6, false, false, 5, 7}));
    EXPECT_EQ(column_stepper(8), (ColumnStepper{8, false, true, 7, 9}));
    EXPECT_EQ(column_stepper(12), (ColumnStepper{8, false, true, 7, 9}));
}

TEST(MainMenu, ImportEntriesAloneWaitForARunningImport) {
    const auto entries = main_menu_entries();
    ASSERT_EQ(entries.size(), 12u);
    std::vector<std::string_view> disabled;
    for (const auto& e : entries) {
        EXPECT_TRUE(menu_entry_enabled(e, false));
        if (!menu_entry_enabled(e, true)) disabled.push_back(en.*(e.label));
    }
    EXPECT_EQ(disabled, (std::vector<std::string_view>{"Import databases", "Import MAME", "Import ROM folder"}));
    // Separators before Scraper and before About.
    EXPECT_TRUE(entries[6].separator_before && entries[11].separator_before);
    EXPECT_EQ(entries[6].shortcut, "Ctrl+S");
    EXPECT_EQ(entries[11].shortcut, "F1");
}

TEST(MainMenu, SlidesOpenAndClosedInFifteenHundredths) {
    EXPECT_FLOAT_EQ(menu_slide(0, true, 0.075), 0.5f);
    EXPECT_FLOAT_EQ(menu_slide(0.5f, true, 1.0), 1.0f);
    EXPECT_FLOAT_EQ(menu_slide(1, false, 0.03), 0.8f);
    EXPECT_FLOAT_EQ(menu_slide(0.1f, false, 1.0), 0.0f);
}

TEST(SuccessBox, ClosesAfterFiveSecondsUnlessHoveredAndRepaintsWhenDue) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    EXPECT_EQ(success_box_step(false, false, t0, t0), (SuccessBoxStep{false, 5000ms}));
    EXPECT_EQ(success_box_step(false, false, t0, t0 + 3200ms), (SuccessBoxStep{false, 1800ms}));
    EXPECT_EQ(success_box_step(false, false, t0, t0 + 5s), (SuccessBoxStep{true, std::nullopt}));
    // The pointer resting on it holds it however long it has been.
    EXPECT_EQ(success_box_step(false, true, t0, t0 + 60s), (SuccessBoxStep{false, 200ms}));
    // A stored time later than now counts as none passed.
    EXPECT_EQ(success_box_step(false, false, t0 + 10s, t0), (SuccessBoxStep{false, 5000ms}));
    EXPECT_EQ(success_box_step(true, true, t0, t0), (SuccessBoxStep{true, std::nullopt}));
}

void expect_near(const FitRect& got, const FitRect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-3);
    EXPECT_NEAR(got.y, want.y, 1e-3);
    EXPECT_NEAR(got.width, want.width, 1e-3);
    EXPECT_NEAR(got.height, want.height, 1e-3);
}

TEST(FitImage, FitsCentredOrStretchesAndScalesSmallImagesUp) {
    // 1920 x 1080 in 1000 x 1000: s = 0.5208333, 1000 x 562.5 at y 218.75.
    expect_near(fit_image_rect(1920, 1080, 0, 0, 1000, 1000, false), FitRect{0, 218.75f, 1000, 562.5f});
    EXPECT_EQ(fit_image_rect(1920, 1080, 10, 20, 1000, 1000, true), (FitRect{10, 20, 1000, 1000}));
    // Small and tall: touches top and bottom, equal bars left and right.
    expect_near(fit_image_rect(100, 200, 0, 0, 800, 600, false), FitRect{250, 0, 300, 600});
    // No free width: nothing wide is drawn.
    const FitRect none = fit_image_rect(640, 480, 5, 5, 0, 300, false);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

TEST(AuditProgress, PercentFollowsTheQuotientWhileTheBarStopsAtItsEnd) {
    struct Case {
        std::uint64_t done, total;
        std::string_view percent;
        float fill;  // of a 300-wide bar
    } cases[] = {{1, 3, "33%", 100}, {2, 3, "67%", 200}, {6, 5, "120%", 300}, {0, 0, "0%", 0}, {5, 5, "100%", 300}};
    for (const auto& c : cases) {
        const float f = audit_fraction(c.done, c.total);
        EXPECT_EQ(audit_percent_text(f), c.percent) << c.done << "/" << c.total;
        EXPECT_FLOAT_EQ(audit_fill_width(f, 300), c.fill) << c.done << "/" << c.total;
    }
    EXPECT_EQ(audit_label(en, 0, 0), "Game 0 of 0");
    EXPECT_EQ(audit_label(ui_texts(3), 12, 340), "Spiel 12 von 340");
}

TEST(AssignGenre, PreselectsTheChosenGenreAndOffersSaveOnlyForAChange) {
    const std::int64_t ids[] = {7, 3, 9};
    EXPECT_EQ(genre_preselected(std::nullopt, ids), 0u);
    EXPECT_EQ(genre_preselected(3, ids), 2u);
    EXPECT_EQ(genre_preselected(42, ids), 0u);  // not listed: "— No genre —"
    EXPECT_FALSE(genre_choice_changed(std::nullopt, 3));
    EXPECT_FALSE(genre_choice_changed(3, 3));
    EXPECT_TRUE(genre_choice_changed(9, 3));
    EXPECT_TRUE(genre_choice_changed(9, std::nullopt));
}

// The right-hand toggles give way to the left-hand lists in a narrow
// window or a long language: first the side-art toggles' texts, then the
// quick views'.
TEST(ToolbarRightGroup, GivesWayStepByStep) {
    struct Case {
        float room, full;
        int level;
    } cases[] = {
        {600, 500, 0},  // room to spare
        {500, 500, 0},  // just fits
        {480, 500, 1},  // the side-art texts make room
        {440, 500, 1},
        {439, 500, 2},  // the quick views' texts too
        {0, 500, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(toolbar_compaction(c.room, c.full, 60, 200), c.level) << c.room;
    // With a kiosk clock its date goes last.
    EXPECT_EQ(toolbar_compaction(240, 500, 60, 200, 80), 2);
    EXPECT_EQ(toolbar_compaction(239, 500, 60, 200, 80), 3);
    EXPECT_EQ(toolbar_sign("\U0001F5BC Links"), "\U0001F5BC");
    EXPECT_EQ(toolbar_sign("\u2B50 Globale Favoriten"), "\u2B50");
    EXPECT_EQ(toolbar_sign("\u2194"), "\u2194");
}

}  // namespace
}  // namespace vlm_desktop::ui
