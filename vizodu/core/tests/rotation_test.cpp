/*
 * Runs the rotation functions against a fake display control with two monitors, so no real screen
 * turns. The fake records the mode changes it is asked for and can be told to fail, while a scoped
 * capture collects the log. A successful turn must leave one recorded change, one log event and
 * the earlier rotation as its result; that result is what the restore at exit later takes. The
 * last test goes from choosing the main display, through the start-up turn, to undoing it.
 */
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/testing/display_fake.h"
#include "vizodu/core/velmora.h"

using namespace vlm_core::velmora;
using vlm::platform::DisplayMode;
using vlm::platform::FakeDisplayControl;

namespace {
// HDMI-1 answers to monitor number 1 and also to 0, DP-2 to number 2. Only HDMI-1 takes the given
// starting orientation.
FakeDisplayControl two_monitors(int first_orientation = 0) {
    return FakeDisplayControl({{"HDMI-1", {1920, 1080, first_orientation}}, {"DP-2", {1280, 1024, 0}}});
}
}  // namespace

// Width and height trade places when the target lies across from the current shape: 1920x1080 in
// Landscape becomes 1080x1920 for Portrait, but stays 1920x1080 for LandscapeFlipped.
TEST(DisplayRotation, AppliesBySystemNameAndSwapsSizeOnlyAcrossPortraitAndLandscape) {
    struct Case {
        std::uint32_t monitor;
        DisplayRotation target;
        int start_orientation;
        std::string output;
        // Width, height and orientation expected in the request; the orientations sent are 1 for
        // Portrait, 2 for LandscapeFlipped and 3 for PortraitFlipped.
        DisplayMode sent;
        DisplayRotation prev;
    };
    const std::vector<Case> cases = {
        {0, DisplayRotation::Portrait, 0, "HDMI-1", {1080, 1920, 1}, DisplayRotation::Landscape},
        {1, DisplayRotation::Portrait, 0, "HDMI-1", {1080, 1920, 1}, DisplayRotation::Landscape},
        {1, DisplayRotation::LandscapeFlipped, 0, "HDMI-1", {1920, 1080, 2}, DisplayRotation::Landscape},
        {2, DisplayRotation::PortraitFlipped, 0, "DP-2", {1024, 1280, 3}, DisplayRotation::Landscape},
        // An orientation outside 0..3 reads as Landscape; the swap follows the target.
        {1, DisplayRotation::Portrait, 7, "HDMI-1", {1080, 1920, 1}, DisplayRotation::Landscape},
        {1, DisplayRotation::LandscapeFlipped, 7, "HDMI-1", {1920, 1080, 2}, DisplayRotation::Landscape},
    };
    for (const auto& c : cases) {
        auto fake = two_monitors(c.start_orientation);
        // Made anew for each case and before the call, so that the count of one event below
        // belongs to this turn alone.
        vlm::log::ScopedCapture cap;
        auto prev = apply_display_rotation(fake, c.monitor, c.target);
        ASSERT_TRUE(prev) << prev.error().to_string();
        EXPECT_EQ(*prev, c.prev);
        ASSERT_EQ(fake.changes.size(), 1u);
        EXPECT_EQ(fake.changes[0], (FakeDisplayControl::Change{c.output, c.sent}));
        auto ev = cap.sink().events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].message, "Rotación de monitor aplicada");
        // Field 1 names the new rotation and field 2 the one before it.
        EXPECT_EQ(ev[0].fields.at(1).value, display_rotation_name(c.target));
        EXPECT_EQ(ev[0].fields.at(2).value, display_rotation_name(c.prev));
    }
}

TEST(DisplayRotation, FailuresLeaveDisplaysAlone) {
    {
        auto fake = two_monitors();
        auto r = apply_display_rotation(fake, 3, DisplayRotation::Portrait);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "EnumDisplayDevicesW falló para monitor 3");
        EXPECT_TRUE(fake.changes.empty());  // no fall-back to the primary monitor
    }
    {
        auto fake = two_monitors();
        // Without the current mode there is no size to swap, so the call must stop before it
        // requests a change.
        fake.fail_current_mode = true;
        auto r = apply_display_rotation(fake, 1, DisplayRotation::Portrait);
        EXPECT_EQ(r.error().to_string(), "EnumDisplaySettingsW falló para monitor 1");
        EXPECT_TRUE(fake.changes.empty());
    }
    {
        auto fake = two_monitors();
        // A nonzero result counts as refusal, and its number appears in the error text. The fake
        // records the refused request too.
        fake.change_result = 3;
        vlm::log::ScopedCapture cap;
        auto r = apply_display_rotation(fake, 1, DisplayRotation::Portrait);
        EXPECT_EQ(r.error().to_string(), "ChangeDisplaySettingsExW falló: 3 (monitor 1, rotación Portrait)");
        EXPECT_EQ(fake.changes.size(), 1u);  // one session-only attempt, nothing stored
        EXPECT_TRUE(cap.sink().events().empty());
    }
    {
        // Already there: nothing changed, nothing logged.
        auto fake = two_monitors(1);
        vlm::log::ScopedCapture cap;
        EXPECT_EQ(apply_display_rotation(fake, 1, DisplayRotation::Portrait).value(), DisplayRotation::Portrait);
        EXPECT_TRUE(fake.changes.empty());
        EXPECT_TRUE(cap.sink().events().empty());
    }
}

TEST(DisplayRotation, StartUpSelectionAndRestore) {
    VelmoraConfig c;
    c.cabinet_monitor = 1;
    c.cabinet_rotation = DisplayRotation::Portrait;
    c.cabinet_monitor2 = 2;
    c.cabinet_rotation2 = DisplayRotation::PortraitFlipped;
    // 0, 1 and 4 all lead to the first monitor; 2 below picks the second one with its own
    // rotation.
    for (std::uint8_t p : {0, 1, 4}) {
        c.cabinet_principal = p;
        EXPECT_EQ(main_display(c).monitor, 1u);
    }
    c.cabinet_principal = 2;
    EXPECT_EQ(startup_rotation(c)->rotation, DisplayRotation::PortraitFlipped);
    // Virtual pinball switches the start-up turn off even though a rotation is configured; a
    // configured Landscape also yields none.
    c.cabinet_virtual_pinball = true;
    EXPECT_FALSE(startup_rotation(c));
    c.cabinet_virtual_pinball = false;
    c.cabinet_rotation2 = DisplayRotation::Landscape;
    EXPECT_FALSE(startup_rotation(c));

    // Start-up turned DP-2 from Landscape to PortraitFlipped; exit turns it back.
    c.cabinet_rotation2 = DisplayRotation::PortraitFlipped;
    auto fake = two_monitors();
    auto saved = apply_display_rotation(fake, 2, DisplayRotation::PortraitFlipped);
    ASSERT_TRUE(saved);
    // The configuration still has principal 2, which leads the restore to DP-2 and from 1024x1280
    // back to 1280x1024.
    restore_display_rotation(fake, c, *saved);
    EXPECT_EQ(fake.mode_of("DP-2"), (DisplayMode{1280, 1024, 0}));
    // Saved equal to the configured rotation: nothing to undo.
    fake.changes.clear();
    restore_display_rotation(fake, c, DisplayRotation::PortraitFlipped);
    EXPECT_TRUE(fake.changes.empty());
    // A failed restore is logged.
    fake.change_result = 2;
    vlm::log::ScopedCapture cap;
    // The restore hands back no result here, so the log is where its failure shows.
    restore_display_rotation(fake, c, DisplayRotation::Portrait);
    EXPECT_TRUE(cap.sink().contains("No se pudo restaurar la rotación de pantalla"));
}
