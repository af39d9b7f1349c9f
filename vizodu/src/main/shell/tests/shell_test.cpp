// Start-up on resume and the window-event handler, without a window.
#include <cstdlib>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "tests/support/game_databases.h"
#include "platform/testing/display_fake.h"
#include "vizodu/renderer/device.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/shell/src/shell_internal.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"

using namespace vlm_vizodu;
using vlm_core::velmora::DisplayRole;
using vlm_core::velmora::DisplayRotation;

namespace {

// SDL numbers real windows from 1, so the id 0 set here matches no open window. The event is
// zeroed first, which leaves the fields that are not set below at 0. The two data values carry the
// new width and height of a size change and stay 0 for focus and close events.
SDL_Event window_event_of(Uint8 kind, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = kind;
    e.window.windowID = 0;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Member order matters here. The initialiser of app calls make(), which reads dir and displays, so
// both must be declared before it. Destruction runs the other way round, so the app is gone before
// its folder object is.
struct Fixture {
    vlm::TempDir dir = vlm::TempDir::create().value();
    // The order of the outputs gives them their numbers: HDMI-1 is monitor 1 and DP-1 is monitor
    // 2. The rotation test relies on this when it configures monitor 2 and then looks at DP-1.
    std::shared_ptr<vlm::platform::FakeDisplayControl> displays =
        std::make_shared<vlm::platform::FakeDisplayControl>(std::vector<vlm::platform::FakeDisplayControl::Output>{
            {"HDMI-1", {1920, 1080, 0}}, {"DP-1", {1280, 1024, 0}}});
    App app;

    explicit Fixture(VelmoraConfig config = {}) : app(make(config)) {
        app.video = VideoSelection::find_no_video_fallback(dir.path(), 640, 480);
        app.video->set_system("Main Menu");
        app.video->player.emplace(dir.path());  // idle: only its flags matter here
        app.backglass_video = VideoSelection::find_no_video_fallback(dir.path(), 640, 480);
        app.backglass_video->player.emplace(dir.path());
    }
    // Some tests close the app themselves and then reach this destructor, so run_on_close must
    // cope with a second call on the same app.
    ~Fixture() { run_on_close(app); }

    // This runs while the fixture is still being initialised, before the constructor body has set
    // up the videos. The display control is copied into the services, not moved, so that a test
    // can still read its modes and list of changes through the fixture.
    App make(VelmoraConfig config) {
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        services.key_state = std::make_shared<vlm::platform::FakeKeyState>();
        services.displays = displays;
        return vlm_vizodu::testing::create_settled_app(dir.path(), dir.path() / "rl", {}, std::move(config), 0, std::move(services));
    }
    // Both helpers follow video, backglass_video and their players without checking them, so they
    // need the players that the constructor put in place. They are not opposites: with one video
    // paused and the other running, both return false. A true result therefore shows that the two
    // videos changed together.
    bool videos_paused() const { return app.video->player->shared()->pause_flag.load() && app.backglass_video->player->shared()->pause_flag.load(); }
    bool videos_running() const { return !app.video->player->shared()->pause_flag.load() && !app.backglass_video->player->shared()->pause_flag.load(); }
};

// The backglass role sits on display 2 while display 1 is the principal one. It has to be another
// display, because the role does not count on the principal display itself.
VelmoraConfig with_backglass() {
    VelmoraConfig c;
    c.cabinet_principal = 1;
    c.cabinet_display2_enabled = true;
    c.cabinet_display2_role = DisplayRole::BackglassMarquee;
    return c;
}

}  // namespace

TEST(Resume, MonitorChoice) {
    const struct {
        std::uint8_t principal;
        // m1 and m2 count monitors from 1, with 0 meaning not set, while vlm_monitor counts from
        // 0. With principal 2, m2 = 2 gives index 1, and m2 = 0 falls back to vlm_monitor = 1,
        // which is index 1 as it stands. Principal 0 reads m1, just as principal 1 does.
        std::uint32_t m1, m2, vlm_monitor;
        int count;
        std::optional<int> index;
        // This holds the number as configured, counted from 1, and is empty when the choice came
        // from vlm_monitor.
        std::optional<std::uint32_t> configured;
        // Set when the wanted monitor is not connected. Monitor 3 with a count of 2 asks for index
        // 2, but only 0 and 1 exist, so index stays empty and 2 is reported here.
        std::optional<int> missing;
    } cases[] = {
        {2, 0, 2, 0, 2, 1, 2u, std::nullopt},
        {2, 0, 3, 0, 2, std::nullopt, 3u, 2},
        {2, 0, 0, 1, 2, 1, std::nullopt, std::nullopt},
        {0, 1, 0, 0, 2, 0, 1u, std::nullopt},
        {1, 1, 0, 0, 2, 0, 1u, std::nullopt},
        {1, 0, 0, 0, 0, std::nullopt, std::nullopt, std::nullopt},  // no monitors: primary, no warning
    };
    for (const auto& c : cases) {
        VelmoraConfig config;
        config.cabinet_principal = c.principal;
        config.cabinet_monitor = c.m1;
        config.cabinet_monitor2 = c.m2;
        config.vlm_monitor = c.vlm_monitor;
        auto got = choose_monitor(config, c.count);
        EXPECT_EQ(got.index, c.index);
        EXPECT_EQ(got.configured_monitor, c.configured);
        EXPECT_EQ(got.missing_index, c.missing);
    }
}

// On a display smaller than the configured size (as under the test's X
// server), full screen and a window both fit it; a smaller window keeps
// its size.
TEST(Resume, TheMainWindowFitsTheDisplay) {
    // The test on DISPLAY comes first, so SDL is not started at all without one. The skip returns
    // from the test, and nothing needs releasing on that path because the subsystem did not start.
    if (!std::getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display";
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    VelmoraConfig config;
    // The size is built from the real bounds so that it is too large in both directions on
    // whatever display runs the test. On a 1280 by 1024 display it asks for 1920 by 1384 and
    // expects 1280 by 1024 back.
    const std::array<std::uint32_t, 2> big = {std::uint32_t(bounds.w) + 640, std::uint32_t(bounds.h) + 360};
    EXPECT_EQ(main_window_size(config, big, true), (std::array<int, 2>{bounds.w, bounds.h}));
    EXPECT_EQ(main_window_size(config, big, false), (std::array<int, 2>{bounds.w, bounds.h}));
    EXPECT_EQ(main_window_size(config, {320, 200}, false), (std::array<int, 2>{320, 200}));
    // A configured width of 0 is raised to 1, while the valid height passes through unchanged.
    EXPECT_EQ(main_window_size(config, {0, 200}, false), (std::array<int, 2>{1, 200}));
    // SDL counts the starts of a subsystem, so this call pairs with the one at the top of the
    // test.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The same configuration is changed step by step, so each check also depends on the switches left
// by the earlier ones. At first display 1 has the role and display 2 is the principal, which
// counts as a backglass.
TEST(Resume, BackglassDisplayAndRotationSwitches) {
    VelmoraConfig c;
    c.cabinet_principal = 2;
    c.cabinet_display1_enabled = true;
    c.cabinet_display1_role = DisplayRole::BackglassMarquee;
    EXPECT_TRUE(backglass_display_present(c));
    c.cabinet_display1_enabled = false;
    c.cabinet_display2_enabled = true;
    c.cabinet_display2_role = DisplayRole::BackglassMarquee;  // the principal one itself
    EXPECT_FALSE(backglass_display_present(c));
    // Display 3 is enabled and is not the principal, but it has a different role. Display 1 still
    // has the right role but is switched off, so no display meets all the conditions.
    c.cabinet_display3_enabled = true;
    c.cabinet_display3_role = DisplayRole::DMD;
    EXPECT_FALSE(backglass_display_present(c));

    VelmoraConfig r;
    r.cabinet_rotation = DisplayRotation::Portrait;
    EXPECT_TRUE(principal_rotated(r));
    // The rotation is still Portrait here. The virtual pinball switch alone turns the answer to
    // false.
    r.cabinet_virtual_pinball = true;
    EXPECT_FALSE(principal_rotated(r));
}

TEST(Resume, AudioSettingsFollowTheSoundMode) {
    const struct {
        // Mode 0 turns on both wheel sounds, 1 turns off all sound, 2 keeps only the click and 3
        // keeps only the random wheel sounds. The volumes also test the limits: 1.7 comes out as
        // 1.0 and -0.2 as 0.0.
        std::uint8_t mode;
        float volume;
        bool click, random;
        float master;
    } cases[] = {
        {0, 0.5f, true, true, 0.5f},
        {1, 0.5f, false, false, 0.5f},
        {2, 1.7f, true, false, 1.0f},
        {3, -0.2f, false, true, 0.0f},
    };
    // The last argument, 0, keeps a driver that the environment already names. The variable must
    // be set before the mixer output is opened in the loop, as SDL reads it when it starts audio.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (const auto& c : cases) {
        auto engine = AudioEngine("/data", c.mode != 1, vlm_audio::open_mixer_output().value());
        configure_audio(engine, c.mode, c.volume);
        // The mode is an 8-bit number, which a stream would print as a character. The cast makes a
        // failure show the digit.
        EXPECT_EQ(engine.wheel_click_enabled, c.click) << int(c.mode);
        EXPECT_EQ(engine.random_wheel_enabled, c.random) << int(c.mode);
        EXPECT_EQ(engine.sound_enabled, c.mode != 1) << int(c.mode);
        EXPECT_FLOAT_EQ(engine.master_volume, c.master);
        // The music volume and the click interval are the same in all four rows, so neither the
        // mode nor the master volume may change them.
        EXPECT_FLOAT_EQ(engine.music_volume, 0.8f);
        EXPECT_EQ(engine.click_interval_ms, 80u);
    }
}

TEST(Frame, BackglassImageIsLetterboxedUnlessStretched) {
    // The scale is the smaller of 800/1600 and 600/600, so 0.5. The image becomes 800 by 300, and
    // the 300 rows left over are split into 150 above and 150 below.
    EXPECT_EQ(backglass_rect(800, 600, 1600, 600, false), (Rect{0, 150, 800, 300}));
    // Here the height sets the limit: the scale is 1, the image keeps its 300 by 600, and (800 -
    // 300) / 2 = 250 centres it.
    EXPECT_EQ(backglass_rect(800, 600, 300, 600, false), (Rect{250, 0, 300, 600}));
    EXPECT_EQ(backglass_rect(800, 600, 1600, 600, true), (Rect{0, 0, 800, 600}));
}

TEST(Resume, NoDatabasesLinesNameTheKeysInTheLanguage) {
    using shell_detail::no_databases_lines;
    // The first argument is the language number, and 1 selects English. The key names are put in
    // brackets as they are given, without translation.
    EXPECT_EQ(no_databases_lines(1, "Enter", "Escape"),
              (std::array<std::string, 3>{"No databases found", "Create or import a database with Velmora [Enter]",
                                          "Exit [Escape]"}));
    EXPECT_EQ(no_databases_lines(3, "Enter", "Escape")[1], "Erstelle oder importiere eine Datenbank mit Velmora [Enter]");
    // An unknown language number reads the Spanish texts, as every other text does.
    EXPECT_EQ(no_databases_lines(9, "A", "B")[0], "Sin bases de datos");
}

TEST(WindowEvents, FocusPausesAndResumesTheVideos) {
    Fixture f;
    LoopControl loop;
    // Losing the focus both marks the loop inactive and pauses the two videos. The inactive mark
    // later makes end_of_frame wait between frames and not poll.
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(f.app.event_loop_active);
    EXPECT_TRUE(f.videos_paused());

    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(f.app.event_loop_active);
    EXPECT_EQ(loop.flow, LoopControl::Flow::Poll);
    EXPECT_TRUE(f.videos_running());

    // A menu over the wheel keeps the videos still when the focus returns.
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_LOST));
    // The sidebar is opened while the focus is away, so the next focus event finds it open. The
    // loop must still become active again, and only the videos stay paused.
    f.app.sidebar_open = true;
    vlm::log::ScopedCapture capture;
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(f.app.event_loop_active);
    EXPECT_TRUE(f.videos_paused());
    EXPECT_TRUE(capture.sink().contains("video permanece pausado"));
}

TEST(WindowEvents, BackglassSetUpFocusLossAndResizesAreIgnored) {
    Fixture f(with_backglass());
    LoopControl loop;
    // With this flag set and a backglass configured, a focus loss belongs to the setting up of the
    // second window. It must not stop the loop or pause the videos.
    f.app.backglass_waiting_focus = true;
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_TRUE(f.app.event_loop_active);
    EXPECT_TRUE(f.videos_running());

    auto before = f.app.window_size;
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_SIZE_CHANGED, 333, 222));
    EXPECT_EQ(f.app.window_size, before);

    // Gaining the focus before the backglass is ready leaves the videos as they are.
    f.app.video->player->pause();
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(f.app.video->player->shared()->pause_flag.load());
}

TEST(WindowEvents, ResizeFollowsUnlessMinimised) {
    Fixture f;
    LoopControl loop;
    // A value that is easy to recognise, since the handler copies the app's clock into
    // last_resize_at.
    f.app.elapsed_secs = 12.5f;
    // One capture covers both resizes, so the check that nothing was logged has to come before the
    // second event.
    vlm::log::ScopedCapture capture;
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0));
    EXPECT_FALSE(capture.sink().contains("Resized"));
    // -9999 is the value from before any resize, which shows that a 0 by 0 event leaves the time
    // alone.
    EXPECT_FLOAT_EQ(f.app.last_resize_at, -9999.0f);

    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720));
    EXPECT_EQ(f.app.window_size, (std::array<std::uint32_t, 2>{1280, 720}));
    EXPECT_FLOAT_EQ(f.app.last_resize_at, 12.5f);
    EXPECT_EQ(f.app.video->output_width, 1280u);
    EXPECT_TRUE(capture.sink().contains("[diag] Resized ventana PRINCIPAL"));
}

TEST(WindowEvents, CloseRunsTheOrderlyExitAndLeaves) {
    Fixture f;
    LoopControl loop;
    window_event(f.app, loop, window_event_of(SDL_WINDOWEVENT_CLOSE));
    // Closing the window sets exit at once, unlike the exit key, which only sets exit_requested
    // and waits for the end of a frame.
    EXPECT_TRUE(loop.exit);
    for (auto& worker : f.app.joystick_workers) EXPECT_FALSE(worker);
}

TEST(Frame, RedrawTakesACappedFrameTimeAndEndsByTheLoopState) {
    Fixture f;
    LoopControl loop;
    // The last frame is dated half a second back, well over the limit. The frame time is cut to
    // 0.1 s, and the app's clock moves by the cut value, not by the real 0.5 s, so a stall cannot
    // make animations jump.
    f.app.last_frame_at = Clock::now() - std::chrono::milliseconds(500);
    redraw_main(f.app, loop);
    EXPECT_FLOAT_EQ(f.app.frame_dt, 0.1f);
    EXPECT_FLOAT_EQ(f.app.elapsed_secs, 0.1f);
    EXPECT_EQ(f.app.frame_count, 1u);
    EXPECT_FALSE(loop.exit);

    // Without a main window nothing asks for the next frame.
    end_of_frame(f.app, loop);
    EXPECT_FALSE(loop.redraw_main);

    // This pointer only has to be non-null, to make end_of_frame believe there is a window. It
    // must never reach an SDL call, and the empty deleter keeps SDL out of its release as well.
    f.app.window = SharedWindow(reinterpret_cast<SDL_Window*>(0x1), [](SDL_Window*) {});
    f.app.event_loop_active = false;
    // The time is taken before the call, so the lower limit of 50 ms holds however slowly the test
    // runs.
    auto before = Clock::now();
    end_of_frame(f.app, loop);
    EXPECT_TRUE(loop.redraw_main);
    EXPECT_EQ(loop.flow, LoopControl::Flow::WaitUntil);
    EXPECT_GE(loop.wait_until, before + std::chrono::milliseconds(50));
    f.app.event_loop_active = true;
    end_of_frame(f.app, loop);
    EXPECT_EQ(loop.flow, LoopControl::Flow::Poll);

    // An exit asked for during the frame is honoured at its end.
    f.app.exit_requested = true;
    // The earlier calls left redraw_main true. Clearing the whole state makes sure that the checks
    // below see only what this call sets.
    loop = {};
    end_of_frame(f.app, loop);
    EXPECT_TRUE(loop.exit);
    EXPECT_FALSE(loop.redraw_main);
    for (auto& worker : f.app.joystick_workers) EXPECT_FALSE(worker);
    // The fixture's destructor runs the exit path next, so the made-up pointer has to be gone by
    // then.
    f.app.window.reset();
}

TEST(Frame, TheDebugOverlayShowsTheCabinetAsItIsThisFrame) {
    vlm_vizodu::testing::Cabinet c;
    auto& app = c.app;
    vlm_renderer::FrameStats stats;
    stats.wheel_entry_animating = true;  // left from an earlier frame
    // Index 3 is the fourth of the five entries, which the checks below expect to be Charlie.
    app.wheel->jump_to(3);
    app.wheel_filter.only_favorites = true;
    app.wheel_filter.hide_adult = true;
    // The overlay shows milliseconds, so 0.02 s has to appear as 20.
    app.frame_dt = 0.02f;
    fill_frame_stats(app, stats);
    EXPECT_EQ(stats.system, "Arcade");
    EXPECT_EQ(stats.game, "Charlie");
    EXPECT_EQ(stats.item_index, 3u);
    EXPECT_EQ(stats.item_count, 5u);
    EXPECT_TRUE(stats.filter_favorites);
    EXPECT_FALSE(stats.filter_hide_clones);
    EXPECT_TRUE(stats.filter_hide_adult);
    EXPECT_FLOAT_EQ(stats.frame_ms, 20.0f);
    EXPECT_EQ(stats.wheel_entry_animating, app.wheel->entrance_running());

    // The entrance runs, then ends; the overlay follows it.
    app.wheel->start_entrance(vlm_ui::EntranceVariant::SlideIn);
    fill_frame_stats(app, stats);
    EXPECT_EQ(stats.wheel_entry, 2u);
    EXPECT_TRUE(stats.wheel_entry_animating);
    // The limit of 600 steps at 1/60 s is ten seconds of animation. An entrance that never ends
    // therefore fails the check below and does not hang the test.
    for (int i = 0; i < 600 && app.wheel->entrance_running(); ++i) app.wheel->update(1.0f / 60.0f);
    fill_frame_stats(app, stats);
    EXPECT_FALSE(stats.wheel_entry_animating);

    // Without a wheel: no game and no items.
    app.wheel.reset();
    fill_frame_stats(app, stats);
    EXPECT_EQ(stats.game, "");
    EXPECT_EQ(stats.item_count, 0u);
    EXPECT_EQ(stats.item_index, 0u);
}

TEST(Frame, LostDeviceLeavesWithoutDrawing) {
    Fixture f;
    LoopControl loop;
    vlm::log::ScopedCapture capture;
    vlm_renderer::DEVICE_LOST.store(true);
    redraw_main(f.app, loop);
    // The flag is global to the process, so it is put back before the checks and does not reach
    // later tests.
    vlm_renderer::DEVICE_LOST.store(false);
    EXPECT_TRUE(loop.exit);
    // The count is still 0, so the frame was left before it was counted.
    EXPECT_EQ(f.app.frame_count, 0u);
    EXPECT_TRUE(capture.sink().contains("DEVICE_LOST confirmado en RedrawRequested — salida limpia"));
}

TEST(WindowEvents, ExitKeyAsksToLeaveOnceInputIsOpen) {
    Fixture f;
    LoopControl loop;
    // Each call sends one key press through the real window handler, with no release after it.
    // Both the key code and the scan code are filled in, as a real keyboard event has both.
    auto key = [&](SDL_Keycode sym, SDL_Scancode scan) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scan;
        window_event(f.app, loop, e);
    };
    f.app.created_at = Clock::now() - std::chrono::seconds(2);  // past the start-up grace

    f.app.input_locked = true;  // start-up on resume has not finished
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(f.app.exit_confirm_open);

    f.app.input_locked = false;
    f.app.current_system = "Main Menu";
    f.app.no_systems = false;  // (with no systems the exit key leaves at once)
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(f.app.exit_confirm_open);
    // The question pauses both videos, and answering "No" further down must start them again.
    EXPECT_TRUE(f.videos_paused());
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);  // "No" is highlighted first
    EXPECT_FALSE(f.app.exit_confirm_open);
    EXPECT_FALSE(f.app.exit_requested);
    EXPECT_TRUE(f.videos_running());

    // The question is opened again, and Up moves from "No" to the other answer. Return on its own
    // would only close it, as it did above.
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    key(SDLK_UP, SDL_SCANCODE_UP);  // "Sí"
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(f.app.exit_requested);
    EXPECT_FALSE(loop.exit);  // honoured at the end of the next frame
}

TEST(Exit, TheMainDisplayTurnsAtResumeAndBackAtExit) {
    const struct {
        DisplayRotation rotation;
        bool virtual_pinball;
        // The number is the orientation expected on the turned output, 1 for portrait and 3 for
        // flipped portrait.
        int turned;  // orientation between resume and exit
        // A turned display gives two changes, one at resume and one at exit. The cases without a
        // turn expect 0, so the display must not even be set to the mode it already has.
        std::size_t changes;
    } cases[] = {
        {DisplayRotation::Portrait, false, 1, 2},
        {DisplayRotation::PortraitFlipped, false, 3, 2},
        {DisplayRotation::Landscape, false, 0, 0},
        {DisplayRotation::Portrait, true, 0, 0},  // a pinball cabinet is never turned
    };
    for (const auto& c : cases) {
        VelmoraConfig config;
        // Principal 2 makes the second set of keys count, so cabinet_monitor2 picks DP-1 and
        // cabinet_rotation2 gives its turn.
        config.cabinet_principal = 2;
        config.cabinet_monitor2 = 2;
        config.cabinet_rotation2 = c.rotation;
        config.cabinet_virtual_pinball = c.virtual_pinball;
        Fixture f(config);
        // The result is stored in the app so that the exit path knows there is an orientation to
        // put back.
        f.app.saved_orientation = rotate_main_display(f.app.config, f.app.services.displays.get());
        EXPECT_EQ(f.displays->mode_of("DP-1").orientation, c.turned);
        EXPECT_EQ(f.displays->mode_of("HDMI-1").orientation, 0);
        run_on_close(f.app);
        EXPECT_EQ(f.displays->mode_of("DP-1"), (vlm::platform::DisplayMode{1280, 1024, 0}));
        EXPECT_EQ(f.displays->changes.size(), c.changes);
    }
}

TEST(Exit, TheKeptGameDatabaseLeavesNoWriteAheadFiles) {
    Fixture f;
    const auto path = f.dir.path() / "Arcade.sqlite";
    ASSERT_TRUE(vlm::test_support::create_game_database(path));
    auto db = GameDb::open_read_only(path, "Arcade");
    ASSERT_TRUE(db);
    // Counting the games makes the connection really read the file, which is what brings the -shm
    // file into being.
    ASSERT_TRUE(db->count_games());
    // The connection moves into the app, so closing the app's copy closes the only one the test
    // has open.
    f.app.current_db.emplace(std::move(*db));
    // Without this check, the test that the file is gone after the exit could pass because it had
    // never existed.
    ASSERT_TRUE(std::filesystem::exists(path.string() + "-shm"));

    run_on_close(f.app);
    EXPECT_FALSE(f.app.current_db);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
}

TEST(Resume, AStartSystemThatCannotBeReadIsLoggedWithTheReason) {
    VelmoraConfig config;
    config.vlm_start_system = "Broken";
    Fixture f(config);
    const auto path = f.dir.path() / "Broken.sqlite";
    {
        // A database without the games table.
        auto conn = vlm::test_support::DesktopDb::open_plain(path);
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->exec("CREATE TABLE other (x);"));
    }
    f.app.systems = {{"Broken", path}};
    f.app.current_system = "Broken";
    vlm::log::ScopedCapture capture;
    EXPECT_TRUE(load_list(f.app).empty());
    bool logged = false;
    for (const auto& e : capture.sink().events())
        if (e.message == "No se pudo leer la lista de juegos") {
            logged = true;
            // The first field names the system and the second holds the reason, which must mention
            // the missing table.
            EXPECT_EQ(e.fields[0].value, "Broken");
            EXPECT_NE(e.fields[1].value.find("games"), std::string::npos) << e.fields[1].value;
        }
    // The checks inside the loop run only for a matching message, so this one fails the test when
    // there was none.
    EXPECT_TRUE(logged);
}
