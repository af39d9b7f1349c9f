// The media preview's rules: the area's size, the button row, when PLAY
// and RAND act, what a frame does with the player's latest frame, and the
// sound badge's click.
#include "desktop/src/app/preview_panel/preview_rules.h"

#include <limits>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::ui {
namespace {

// Checks the rules behind the media preview as functions over plain values and the application
// state, without a window or a real player. The area's size and the button row are pure geometry.
// The button tests first ask which buttons are enabled, then pass such a flag to the press
// function, which may move the focus and names the action for the caller to carry out. The video
// test maps the player's facts and the last uploaded frame to one step, and the sound test records
// reloads through a hook on the application.
TEST(PreviewArea, FourByThreeLeavingRoomBelow) {
    struct Case {
        float w, h;
        PreviewAreaSize expected;
    };
    const Case cases[] = {
        {180, 1000, {180, 135, 180, 135}},  // ample height
        {500, 1000, {500, 375, 500, 375}},
        {500, 500, {500, 280, 500, 280}},   // the height leaves 220 below
        {400, 279, {400, 60, 400, 60}},     // below 280: the minimum, even with no room left
        {-5, 100, {-5, 60, 0, 60}},         // a negative width stores 0
    };
    for (const auto& c : cases) EXPECT_EQ(preview_area_size(c.w, c.h), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(saturate_to_u32(1e12f), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(saturate_to_u32(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(saturate_to_u32(179.9f), 179u);

    // The 222 points lose 8 at each side and 6 between the buttons, which leaves C = 200. PLAY
    // takes three quarters of it, 108 to 258, and RAND the remaining 50, 264 to 314.
    const PreviewButtonRow row = preview_button_row(100, 50, 222);  // C = 200, P = 150
    EXPECT_EQ(row.play, (ScreenRect{108, 50, 258, 82}));
    EXPECT_EQ(row.random, (ScreenRect{264, 50, 314, 82}));
    EXPECT_EQ(100 + 222 - row.random.right, 8) << "8 points free at the right";
}

// Each test gets a fresh application from the fixture, so a selection or focus set in one cannot
// leak into another.
struct PreviewButtons : ::testing::Test {
    app::DesktopApp app;
    // Selects game 7 with a loaded detail of the same id and lists `rows` blank rows, whose number
    // alone matters to RAND.
    void game(std::optional<std::string> filename, std::size_t rows) {
        app.selected_game = 7;
        db::GameDetail d;
        d.id = 7;
        d.name = "Pac";
        d.filename = std::move(filename);
        app.detail = d;
        app.game_list.assign(rows, db::GameListRow{});
    }
};

TEST_F(PreviewButtons, EnabledStates) {
    EXPECT_EQ(preview_buttons_enabled(app), (PreviewButtonsEnabled{false, false})) << "nothing selected";
    game("pac.zip", 1);
    EXPECT_EQ(preview_buttons_enabled(app), (PreviewButtonsEnabled{true, false})) << "one row: no RAND";
    // PLAY hangs on the file name and RAND on having more than one listed row, so either can be
    // enabled without the other.
    game(std::nullopt, 2);
    EXPECT_EQ(preview_buttons_enabled(app), (PreviewButtonsEnabled{false, true})) << "no file name: no PLAY";
    game("pac.zip", 2);
    EXPECT_EQ(preview_buttons_enabled(app), (PreviewButtonsEnabled{true, true}));
    // The single selection and its detail are still in place here; two picked ids are enough to
    // disable both buttons.
    app.selected_ids = {7, 8};
    EXPECT_EQ(preview_buttons_enabled(app), (PreviewButtonsEnabled{false, false})) << "multi-selection";
}

TEST_F(PreviewButtons, ClicksEnterAndWhatHoldsThemBack) {
    struct Case {
        const char* what;
        PreviewButton button;
        bool enabled, clicked, enter;
        int focus_before;
        bool editing, launch_lock;
        PreviewAction expected;
        int focus_after;
    };
    using B = PreviewButton;
    using A = PreviewAction;
    // Focus region 5 belongs to PLAY and 6 to RAND. A click moves the focus there even when no
    // action follows, while Enter acts only if the button already has the focus. An open editor
    // holds back both buttons, a running game only PLAY.
    const Case cases[] = {
        {"play click", B::play, true, true, false, 0, false, false, A::launch, 5},
        {"random click", B::random, true, true, false, 0, false, false, A::random_pick, 6},
        {"disabled click moves focus only", B::play, false, true, false, 0, false, false, A::none, 5},
        {"enter on focus 5", B::play, true, false, true, 5, false, false, A::launch, 5},
        {"enter on focus 6", B::random, true, false, true, 6, false, false, A::random_pick, 6},
        {"enter elsewhere", B::play, true, false, true, 6, false, false, A::none, 6},
        {"enter on a disabled PLAY", B::play, false, false, true, 5, false, false, A::none, 5},
        {"editor open: play", B::play, true, true, false, 0, true, false, A::none, 5},
        {"editor open: random", B::random, true, true, false, 0, true, false, A::none, 6},
        {"game running: play", B::play, true, true, false, 0, false, true, A::none, 5},
        {"game running: random still works", B::random, true, true, false, 0, false, true, A::random_pick, 6},
    };
    for (const auto& c : cases) {
        // The application is shared by all the cases, so the three inputs are set anew each time
        // and the order of the cases does not matter.
        app.focus_region = c.focus_before;
        app.detail_editing = c.editing;
        app.launch_lock = c.launch_lock;
        EXPECT_EQ(preview_button_press(app, c.button, c.enabled, c.clicked, c.enter), c.expected) << c.what;
        EXPECT_EQ(app.focus_region, c.focus_after) << c.what;
    }
}

TEST(PreviewVideo, UploadsOnlyNewerFramesAndWaitsWithoutSpinning) {
    struct Case {
        const char* what;
        PreviewPlayerFacts player;
        std::optional<std::uint64_t> uploaded;
        bool video_path;
        PreviewVideoStep expected;
    };
    const Millis video = kPreviewVideoRepaint, wait = kPreviewWaitRepaint;
    // The expected step says whether to upload a frame, whether there is a picture to show, and
    // how soon to repaint. A picture once uploaded stays up while the player has nothing newer to
    // hand over: with frame 6 announced but its slot busy, frame 5 remains. Paused, given up or
    // without a player, the step asks for no repaint, so an idle preview does not keep the window
    // drawing.
    const Case cases[] = {
        {"first frame", {true, 1, true, false, true}, std::nullopt, true, {true, true, video}},
        {"newer frame", {true, 5, true, false, true}, 4, true, {true, true, video}},
        {"same frame: no copy", {true, 5, false, false, true}, 5, true, {false, true, video}},
        {"busy slot keeps the older frame", {true, 6, false, false, true}, 5, true, {false, true, video}},
        {"busy slot, nothing uploaded yet", {true, 6, false, false, true}, std::nullopt, true, {false, false, wait}},
        {"waiting for a first frame", {true, 0, false, false, true}, std::nullopt, true, {false, false, wait}},
        {"paused on its last frame", {true, 5, false, true, true}, 5, true, {false, true, std::nullopt}},
        {"paused: no repaint", {true, 0, false, true, true}, std::nullopt, true, {false, false, std::nullopt}},
        {"gave up on the file", {true, 0, false, false, false}, std::nullopt, true, {false, false, std::nullopt}},
        {"no player", {}, std::nullopt, true, {false, false, std::nullopt}},
        {"no video selected", {true, 0, false, false, false}, std::nullopt, false, {false, false, std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview_video_step(c.player, c.uploaded, c.video_path), c.expected) << c.what;
}

TEST(PreviewSoundBadge, ClickFlipsSoundMarksDirtyAndReloads) {
    app::DesktopApp app;
    std::vector<std::pair<std::string, bool>> loads;
    // The hook only notes its arguments, which shows both whether a reload was asked for and which
    // sound flag it carried.
    app.media_hooks.load_preview = [&](app::DesktopApp&, const std::filesystem::path& p, bool audio) {
        loads.emplace_back(p.string(), audio);
    };
    app.config.preview_audio = true;
    toggle_preview_audio(app);
    EXPECT_FALSE(app.config.preview_audio);
    EXPECT_TRUE(app.config_dirty);
    EXPECT_TRUE(loads.empty()) << "no video: nothing to reload";

    app.preview_video_path = "/media/pac.mp4";
    // The first toggle turned the sound off, so this one turns it on again. The recorded true
    // proves that the flag is flipped before the reload; the other order would have passed false.
    toggle_preview_audio(app);
    // This has to stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], (std::pair<std::string, bool>{"/media/pac.mp4", true})) << "reloaded with the new flag";
}

}  // namespace
}  // namespace vlm_desktop::ui
