/*
 * Checks monitor numbering and rotation against a fake display control that keeps modes in memory
 * and records the change calls it gets. Monitors are addressed by number, so the tests list them
 * in a different order from their numbers to catch any mix-up. A start-up sequence is followed
 * through: orientations are recorded, configured rotations applied, and the recorded ones restored
 * at exit. Failures must show up as one warning and leave the main monitor as it was.
 */
#include "desktop/src/config/monitors.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/testing/display_fake.h"

namespace vlm_desktop::config {
namespace {

using vlm::platform::DisplayMode;
using vlm::platform::FakeDisplayControl;
using R = DisplayRotation;

// Listed by the system as right, main, left: numbered main 1, left 2, right 3.
FakeDisplayControl three_monitors() {
    // The main monitor comes first and the others follow from left to right: HDMI-1 is 1, DP-1 at
    // x -1080 is 2, DP-3 at x 1920 is 3. DP-1 already stands in portrait, with orientation 1.
    return FakeDisplayControl({{"DP-3", {1920, 1080, 0}, 1920, 0},
                               {"HDMI-1", {1920, 1080, 0}, 0, 0, true},
                               {"DP-1", {1080, 1920, 1}, -1080, 0}});
}

TEST(Rotation, RequestedModeSwapsWidthAndHeightOnlyWhenTheyDoNotSuit) {
    struct Case {
        DisplayMode current;
        R rotation;
        DisplayMode wanted;
    };
    // The third number is the orientation: Landscape 0, Portrait 1, LandscapeFlipped 2,
    // PortraitFlipped 3. Whether the sides are swapped depends on their lengths and not on the
    // current orientation, so 1080 x 1920 with orientation 0 keeps its size when turned to
    // Portrait. A square mode changes its orientation only.
    const Case cases[] = {
        {{1920, 1080, 0}, R::Portrait, {1080, 1920, 1}},
        {{1080, 1920, 0}, R::Portrait, {1080, 1920, 1}},
        {{1080, 1920, 1}, R::Landscape, {1920, 1080, 0}},
        {{1920, 1080, 1}, R::LandscapeFlipped, {1920, 1080, 2}},
        {{1920, 1080, 0}, R::PortraitFlipped, {1080, 1920, 3}},
        {{1024, 1024, 0}, R::Portrait, {1024, 1024, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rotated_mode(c.current, c.rotation), c.wanted) << enum_name(c.rotation) << " from " << c.current.width;
}

TEST(Rotation, TurnsTheMonitorOfTheNumberAndLogsTheOutcome) {
    auto fake = three_monitors();
    vlm::log::ScopedCapture capture;
    apply_monitor_rotation(fake, 3, R::Portrait);  // the right-hand one, listed first by the system
    ASSERT_EQ(fake.changes.size(), 1u);
    EXPECT_EQ(fake.changes[0], (FakeDisplayControl::Change{"DP-3", {1080, 1920, 1}}));
    EXPECT_TRUE(capture.sink().contains("[rotation] Monitor 3 → Portrait OK (2 pasos)"));
    // The fake has taken over the new mode, so reading it back gives the raw orientation 1.
    // Monitor 2 gives Portrait because it was set up that way, not because of the change.
    EXPECT_EQ(current_display_rotation(fake, 3), 1);
    EXPECT_EQ(read_display_rotation(fake, 2), R::Portrait);
}

TEST(Rotation, UnknownNumbersAndFailuresChangeNothingElseAndNameTheMonitor) {
    struct Case {
        const char* what;
        std::uint32_t monitor;
        std::function<void(FakeDisplayControl&)> prepare;
        std::size_t change_calls;
        std::string log;
    };
    // change_calls separates failures before the system is asked to change anything (0) from a
    // refusal by the system itself (1). An unlisted number and a failed listing give the same
    // message, as in both cases the number cannot be found.
    const Case cases[] = {
        {"number 0", 0, [](FakeDisplayControl&) {}, 0,
         "[rotation] monitor 0 no está en la lista de monitores; no se cambia nada"},
        {"number beyond the list", 4, [](FakeDisplayControl&) {}, 0,
         "[rotation] monitor 4 no está en la lista de monitores; no se cambia nada"},
        {"no monitor list", 1, [](FakeDisplayControl& f) { f.fail_listing = true; }, 0,
         "[rotation] monitor 1 no está en la lista de monitores; no se cambia nada"},
        {"mode unreadable", 2, [](FakeDisplayControl& f) { f.unreadable = {"DP-1"}; }, 0,
         "[rotation] EnumDisplaySettingsW falló para monitor 2"},
        {"change refused", 2, [](FakeDisplayControl& f) { f.change_result = 3; }, 1,
         "[rotation] ChangeDisplaySettingsExW devolvió 3 para monitor 2"},
    };
    for (const auto& c : cases) {
        auto fake = three_monitors();
        c.prepare(fake);
        vlm::log::ScopedCapture capture;
        apply_monitor_rotation(fake, c.monitor, R::LandscapeFlipped);
        EXPECT_EQ(fake.changes.size(), c.change_calls) << c.what;
        // Exactly one event, so a failure is neither silent nor reported twice.
        ASSERT_EQ(capture.sink().events().size(), 1u) << c.what;
        EXPECT_EQ(capture.sink().events()[0].level, vlm::log::Level::Warn) << c.what;
        EXPECT_EQ(capture.sink().events()[0].message, c.log) << c.what;
        EXPECT_EQ(fake.mode_of("HDMI-1"), (DisplayMode{1920, 1080, 0})) << c.what;
    }
}

TEST(Rotation, OrientationReadsThatFailGiveNoneOrLandscape) {
    // With no main monitor and no differing positions, the numbers follow the listing order: A is
    // 1, B is 2, C is 3.
    auto fake = FakeDisplayControl({{"A", {1920, 1080, 2}}, {"B", {1920, 1080, 5}}, {"C", {1920, 1080, 3}}});
    fake.unreadable = {"C"};
    EXPECT_EQ(read_display_rotation(fake, 1), R::LandscapeFlipped);
    EXPECT_EQ(read_display_rotation(fake, 2), std::nullopt);  // no orientation we know
    EXPECT_EQ(read_display_rotation(fake, 3), std::nullopt);
    EXPECT_EQ(read_display_rotation(fake, 9), std::nullopt);
    // Here an unknown or unreadable orientation becomes 0, the landscape value, whereas
    // read_display_rotation above keeps the failure visible as an empty result.
    EXPECT_EQ(current_display_rotation(fake, 2), 0);
    EXPECT_EQ(current_display_rotation(fake, 3), 0);
}

TEST(Rotation, StartupTurnsTheDesktopDisplaysAndTheExitTurnsBackOnlyWhatWasRecorded) {
    auto fake = three_monitors();
    fake.unreadable = {"DP-3"};  // monitor 3 cannot be read while start-up records
    const auto monitors = enumerate_monitors(fake);
    const auto recorded = record_monitor_orientations(fake, monitors);
    // Monitor 3 is left out of the record instead of getting a default, and the later steps rely
    // on that gap.
    EXPECT_EQ(recorded, (MonitorOrientations{{1, R::Landscape}, {2, R::Portrait}}));

    AppConfig config;
    config.desktop_displays[0] = {1, R::PortraitFlipped, true, {}};  // differs from the record: turned
    config.desktop_displays[1] = {2, R::Portrait, true, {}};         // as recorded: left alone
    config.desktop_displays[2] = {3, R::Portrait, true, {}};         // not recorded, not Landscape: turned
    // Monitor 3 becomes readable again, so from here on only the missing record sets it apart.
    fake.unreadable.clear();
    apply_startup_rotations(fake, config, recorded);
    EXPECT_EQ(fake.changes, (std::vector<FakeDisplayControl::Change>{{"HDMI-1", {1080, 1920, 3}},
                                                                      {"DP-3", {1080, 1920, 1}}}));

    // Not recorded and Landscape: nothing to do.
    fake.changes.clear();
    config.desktop_displays[2].rotation = R::Landscape;
    // This record already matches the configuration for monitors 1 and 2. Monitor 3 stands in
    // Portrait by now, yet a configured Landscape without a record does not turn it.
    apply_startup_rotations(fake, config, {{1, R::PortraitFlipped}, {2, R::Portrait}});
    EXPECT_TRUE(fake.changes.empty());

    // The exit restores monitor 1 only: monitor 3's start-up orientation is
    // unknown, so it is not "restored" to a guess.
    restore_monitor_orientations(fake, recorded);
    // Monitor 2 is in the record too but already stands as recorded, so no call is made for it.
    EXPECT_EQ(fake.changes, (std::vector<FakeDisplayControl::Change>{{"HDMI-1", {1920, 1080, 0}}}));
    EXPECT_EQ(fake.mode_of("DP-3"), (DisplayMode{1080, 1920, 1}));
    EXPECT_EQ(fake.mode_of("DP-1"), (DisplayMode{1080, 1920, 1}));
}

}  // namespace
}  // namespace vlm_desktop::config
