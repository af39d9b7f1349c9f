// The Desktop and Cabinet pages' display rules over 0 to 3 monitors.
#include <gtest/gtest.h>

#include "desktop/src/ui/windows/display_pages.h"

namespace vlm_desktop::ui {
namespace {

using config::DisplayRole;
using config::DisplayRotation;
using vlm::platform::Monitor;

constexpr auto BM = DisplayRole::BackglassMarquee;
constexpr auto DMD = DisplayRole::DMD;

// Gives the first n entries, so n must not exceed three. B has a negative x because it lies left
// of the primary.
MonitorList monitors(std::size_t n) {
    // Listing order: the primary first, then left to right.
    const MonitorList all = {
        {1, 0, 0, 1920, 1080, true, "A"},
        {2, -1280, 0, 1280, 1024, false, "B"},
        {3, 1920, 0, 1024, 768, false, "C"},
    };
    return MonitorList(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

// Monitor 0 means "not chosen yet", which leaves every display open for fill_default_monitors().
// All start enabled, so a display found off was turned off by the rule under test.
DisplaySet all_on(std::uint8_t principal, DisplayRole r1, DisplayRole r2, DisplayRole r3) {
    DisplaySet s;
    s.principal = principal;
    s.displays[0] = {0, DisplayRotation::Landscape, true, r1};
    s.displays[1] = {0, DisplayRotation::Landscape, true, r2};
    s.displays[2] = {0, DisplayRotation::Landscape, true, r3};
    return s;
}

TEST(DisplayPages, CountRulesAndDefaultMonitorsForZeroToThreeMonitors) {
    struct Case {
        std::size_t n;
        std::uint8_t principal_before;
        std::uint8_t principal;
        std::array<bool, 3> enabled;
        std::array<DisplayRole, 3> roles;
        std::array<std::uint32_t, 3> monitors;
    };
    // Display 2 takes the leftmost secondary (B), display 3 the next one.
    const Case cases[] = {
        {0, 3, 1, {false, false, false}, {BM, BM, DMD}, {1, 1, 1}},
        {1, 2, 1, {false, false, false}, {BM, BM, DMD}, {1, 1, 1}},
        {2, 3, 1, {true, true, false}, {DMD, DMD, DMD}, {1, 2, 1}},
        {2, 2, 2, {true, true, false}, {DMD, DMD, DMD}, {1, 2, 1}},
        {3, 3, 3, {true, true, true}, {DMD, DMD, DMD}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Every role starts as DMD, which differs from the defaults for displays 1 and 2, so a
        // reset of the roles can be told from roles left alone.
        DisplaySet s = all_on(c.principal_before, DMD, DMD, DMD);
        apply_count_rules(s, c.n);
        fill_default_monitors(s, monitors(c.n));
        SCOPED_TRACE(::testing::Message() << c.n << " monitors");
        EXPECT_EQ(s.principal, c.principal);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.displays[i].enabled, c.enabled[i]) << i;
            EXPECT_EQ(s.displays[i].role, c.roles[i]) << i;
            EXPECT_EQ(s.displays[i].monitor, c.monitors[i]) << i;
        }
    }
}

TEST(DisplayPages, DefaultsKeepChosenMonitorsAndSortSecondariesByLeftEdge) {
    DisplaySet s;
    s.displays[1].monitor = 7;  // not listed: stays
    MonitorList list = {{1, 100, 0, 800, 600, false, "x"},
                        {2, 0, 0, 800, 600, true, "p"},
                        {3, 50, 0, 800, 600, false, "y"}};
    // By left edge the secondaries are 3 (x = 50) and 1 (x = 100). Display 2 keeps its 7, yet
    // display 3 still takes the second place, monitor 1: a kept choice does not move the others
    // up.
    fill_default_monitors(s, list);
    EXPECT_EQ(s.displays[0].monitor, 2u);  // the primary, not the first listed
    EXPECT_EQ(s.displays[1].monitor, 7u);
    EXPECT_EQ(s.displays[2].monitor, 1u);  // second from the left among the secondaries
}

TEST(DisplayPages, RoleChoiceAndBalancingKeepOneOfEachOnTheSecondaries) {
    // Main 1, DMD for display 2: display 3 becomes Backglass/Marquee at once.
    DisplaySet s = all_on(1, BM, BM, BM);
    // choose_role() counts displays from 1 and the array from 0: display 2 is displays[1], and its
    // partner here is displays[2].
    choose_role(s, 2, DMD);
    EXPECT_EQ(s.displays[2].role, BM);
    EXPECT_EQ(s.displays[1].role, DMD);
    // Main 2: display 1's partner is 3.
    s = all_on(2, BM, BM, BM);
    // Display 1 has this role already, but choosing it still turns the partner to the other role.
    choose_role(s, 1, BM);
    EXPECT_EQ(s.displays[2].role, DMD);

    // Three monitors, main 1, both secondaries Backglass: display 3 turns DMD.
    s = all_on(1, BM, BM, BM);
    // The first of the pair keeps its role and the second gives way.
    balance_roles(s, 3);
    EXPECT_EQ(s.displays[1].role, BM);
    EXPECT_EQ(s.displays[2].role, DMD);
    // Two monitors: display 3 is out of the pair, nothing to balance.
    s = all_on(1, DMD, DMD, DMD);
    balance_roles(s, 2);
    EXPECT_EQ(s.displays[1].role, DMD);
    // Main 3 with three monitors: displays 1 and 2 are the pair.
    s = all_on(3, DMD, DMD, BM);
    // The pair is now displays[0] and displays[1], both DMD, so display 2 changes; the main
    // display's own role plays no part.
    balance_roles(s, 3);
    EXPECT_EQ(s.displays[0].role, DMD);
    EXPECT_EQ(s.displays[1].role, BM);
    // Fewer than two: untouched.
    s = all_on(1, DMD, DMD, DMD);
    balance_roles(s, 1);
    EXPECT_EQ(s.displays[2].role, DMD);
}

TEST(DisplayPages, DuplicateMonitorCheck) {
    struct Case {
        std::array<std::uint32_t, 3> m;
        bool third;
        bool duplicate;
    };
    // Zero is an unset monitor and never clashes, not even with another zero. Display 3 counts
    // only with the third flag: 1,2,1 is a duplicate with it and fine without.
    const Case cases[] = {
        {{1, 2, 3}, true, false}, {{1, 1, 3}, true, true},  {{1, 2, 1}, true, true},
        {{1, 2, 1}, false, false}, {{1, 2, 2}, true, true}, {{1, 2, 2}, false, false},
        {{0, 0, 0}, true, false}, {{0, 2, 2}, true, true},  {{1, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        DisplaySet s;
        for (int i = 0; i < 3; ++i) s.displays[i].monitor = c.m[i];
        EXPECT_EQ(has_duplicate_monitor(s, c.third), c.duplicate)
            << c.m[0] << "," << c.m[1] << "," << c.m[2] << " third=" << c.third;
    }
    // With nothing to apply the button is idle even if two displays share a monitor; the duplicate
    // matters only once there is a change.
    EXPECT_EQ(apply_look(false, true), ApplyLook::Idle);
    EXPECT_EQ(apply_look(true, true), ApplyLook::Duplicate);
    EXPECT_EQ(apply_look(true, false), ApplyLook::Usable);
}

TEST(DisplayPages, BoxTextsAndArrowStepsStopAtTheEnds) {
    const MonitorList list = monitors(3);
    // The star marks the primary monitor. A number that is not listed has no size to show and
    // appears alone.
    EXPECT_EQ(monitor_box_text(1, list), "1 \u2014 1920x1080 \u2605");
    EXPECT_EQ(monitor_box_text(3, list), "3 \u2014 1024x768");
    EXPECT_EQ(monitor_box_text(9, list), "9");
    EXPECT_EQ(step_monitor(1, list, -1), 1u);
    EXPECT_EQ(step_monitor(1, list, +1), 2u);
    EXPECT_EQ(step_monitor(3, list, +1), 3u);
    // An unlisted monitor has no neighbours in the list, so a step leaves it unchanged.
    EXPECT_EQ(step_monitor(9, list, -1), 9u);
    // The steps run from Landscape to PortraitFlipped and stop there without wrapping round;
    // LandscapeFlipped follows Portrait.
    EXPECT_EQ(step_rotation(DisplayRotation::Landscape, -1), DisplayRotation::Landscape);
    EXPECT_EQ(step_rotation(DisplayRotation::PortraitFlipped, +1), DisplayRotation::PortraitFlipped);
    EXPECT_EQ(step_rotation(DisplayRotation::Portrait, +1), DisplayRotation::LandscapeFlipped);
}

TEST(DisplayPages, ApplyTurnsOnlyUsedAvailableListedAndChangedDisplays) {
    // Stands in for the system's answer: every monitor is at Landscape except 3, which cannot be
    // read.
    auto current = [](std::uint32_t m) -> std::optional<DisplayRotation> {
        if (m == 3) return std::nullopt;  // unreadable: taken as Landscape
        return DisplayRotation::Landscape;
    };
    struct Case {
        const char* name;
        std::size_t n;
        std::array<std::uint32_t, 3> monitor;
        std::array<bool, 3> enabled;
        std::array<DisplayRotation, 3> rotation;
        std::vector<RotationChange> expected;
        std::vector<int> unlisted;
    };
    constexpr auto L = DisplayRotation::Landscape, P = DisplayRotation::Portrait;
    // Display 1 is the main one throughout, so it is turned even where its enabled flag is false,
    // while a disabled secondary is skipped. In the last case display 2 asks for monitor 9 and is
    // reported as unlisted; display 3 has no monitor chosen and is passed over without a report.
    const Case cases[] = {
        {"unchanged", 3, {1, 2, 3}, {true, true, true}, {L, L, L}, {}, {}},
        {"unreadable monitor turned from Landscape", 3, {1, 2, 3}, {true, true, true}, {L, L, P}, {{3, 3, P}}, {}},
        {"changed main and secondary", 3, {1, 2, 3}, {false, true, false}, {P, P, P}, {{1, 1, P}, {2, 2, P}}, {}},
        {"disabled secondary left alone", 3, {1, 2, 3}, {false, false, false}, {L, P, P}, {}, {}},
        {"display 3 needs three monitors", 2, {1, 2, 2}, {true, true, true}, {L, L, P}, {}, {}},
        {"one monitor: nothing is available", 1, {1, 1, 1}, {true, true, true}, {P, P, P}, {}, {}},
        {"unlisted monitor is not the default display", 3, {1, 9, 0}, {true, true, true}, {L, P, P}, {}, {2}},
    };
    for (const auto& c : cases) {
        DisplaySet s;
        s.principal = 1;
        for (int i = 0; i < 3; ++i) s.displays[i] = {c.monitor[i], c.rotation[i], c.enabled[i], BM};
        // A new list for each case, so that displays reported by one case cannot show up in the
        // next.
        std::vector<int> unlisted;
        EXPECT_EQ(rotations_to_apply(s, monitors(c.n), current, &unlisted), c.expected) << c.name;
        EXPECT_EQ(unlisted, c.unlisted) << c.name;
    }
}

TEST(DisplayPages, FileRecordHoldsOnlyAppliedDisplayValues) {
    config::AppConfig opened;
    opened.desktop_displays[0].monitor = 1;
    opened.cabinet_displays[1].rotation = DisplayRotation::Portrait;
    SettingsMemory memory;
    // The opening values are what the file falls back on for a page that was never applied.
    memory.opening = opened;

    config::AppConfig edited = opened;
    edited.kiosk_mode = true;
    edited.desktop_displays[0].monitor = 2;                          // not applied
    edited.cabinet_displays[1].rotation = DisplayRotation::Landscape;  // applied below
    // Taken after the edits above, so the applied set holds the new Landscape rotation.
    DisplaySet cabinet = display_set(edited, DisplayPage::Cabinet);
    // Slot 1 is the Cabinet page. The Desktop slot stays empty, so its monitor goes back from the
    // edited 2 to the opening 1, while kiosk mode, not a display value, passes straight through.
    memory.applied[1] = cabinet;

    const auto file = config_without_unapplied_displays(edited, memory);
    EXPECT_TRUE(file.kiosk_mode);
    EXPECT_EQ(file.desktop_displays[0].monitor, 1u);
    EXPECT_EQ(file.cabinet_displays[1].rotation, DisplayRotation::Landscape);
}

}  // namespace
}  // namespace vlm_desktop::ui
