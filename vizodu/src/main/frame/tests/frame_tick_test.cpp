// The frame tick over a headless cabinet: the order of its stages, the
// intro's end on an injected clock, the texture census, the controls
// profile, the deferred video-layer rebuild, the no-databases pads, the
// sidebar's release, attract mode on the wheel model at 10 and 60 frames
// a second, the search results and the frame uploads on a recording
// texture store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/src/main/frame/attract.h"
#include "vizodu/src/main/frame/frame_tick.h"
#include "vizodu/src/main/wheel/list_results.h"
#include "vizodu/src/main/testing/cabinet_fixture.h"
#include "vizodu/src/main/themes/theme_context.h"

namespace vlm_vizodu {
namespace {

using namespace vlm_vizodu::testing;
using vlm::log::ScopedCapture;
using vlm_core::keys::NavEvent;

std::size_t count(const vlm::log::CaptureSink& sink, std::string_view message) {
    const auto events = sink.events();
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.message == message; });
}

std::size_t warnings(const vlm::log::CaptureSink& sink) {
    const auto events = sink.events();
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.level >= vlm::log::Level::Warn; });
}

std::string field_in_frame_tick(const vlm::log::CaptureSink& sink, std::string_view message, std::string_view name) {
    for (const auto& e : sink.events())
        if (e.message == message)
            for (const auto& f : e.fields)
                if (f.name == name) return f.value;
    return "<none>";
}

// Puts a frame into a player's slot, as its frame worker does.
void publish(vlm_video::PlayerShared& shared, std::vector<std::uint8_t> rgba, vlm_video::FrameSize size) {
    shared.publish_moved(rgba, size);
}

// A player holding one decoded frame of w x h (no threads behind it).
MpvPlayer player_with_frame(const fs::path& dir, std::uint32_t w, std::uint32_t h) {
    MpvPlayer player(dir);
    player.load((dir / "none.mp4").string(), false);  // fails, leaving the shared slot
    publish(*player.shared(), std::vector<std::uint8_t>(std::size_t(w) * h * 4, 9), {w, h});
    return player;
}

std::vector<TickStage> stages_of(App& app, Clock::time_point now, float dt = 1.0f / 60.0f) {
    std::vector<TickStage> seen;
    run_tick(app, dt, now, [&](TickStage s) { seen.push_back(s); });
    return seen;
}

std::vector<TickStage> first_stages(std::uint8_t n) {
    std::vector<TickStage> out;
    for (std::uint8_t i = 1; i <= n; ++i) out.push_back(static_cast<TickStage>(i));
    return out;
}

// ---- stage order, intro and census

TEST(FrameTick, StagesRunInOrderAndTheIntroStopsTheTickAfterItsStage) {
    Cabinet c;
    auto& app = c.app;
    const auto t0 = Clock::now();
    EXPECT_EQ(stages_of(app, t0), first_stages(kTickStageCount));

    app.intro_playing = true;
    app.intro_started_at = t0;
    app.video.emplace(vlm_video::VideoSelection::find_no_video_fallback(c.dir.path(), 640, 360));
    app.video->player.emplace(c.dir.path());
    app.intro_skip_requested = true;  // a key at once: it acts at 2 s
    app.wheel->jump_to(2);
    const auto before = app.wheel->position;
    EXPECT_EQ(stages_of(app, t0 + std::chrono::milliseconds(1999), 1.0f), first_stages(8));
    EXPECT_TRUE(app.intro_playing);
    EXPECT_EQ(app.wheel->position, before);  // no wheel motion during the intro
    // The frame on which it ends still stops after stage 8.
    EXPECT_EQ(stages_of(app, t0 + std::chrono::milliseconds(2000)), first_stages(8));
    EXPECT_FALSE(app.intro_playing);
    EXPECT_EQ(stages_of(app, t0 + std::chrono::milliseconds(2017)), first_stages(kTickStageCount));
}

TEST(FrameTick, TheIntrosBlackFirstFrameLeavesAnArrivedThemeToTheNextFrame) {
    Cabinet c;
    auto& app = c.app;
    const auto t0 = Clock::now();
    app.intro_playing = true;
    app.intro_started_at = t0;
    app.video.emplace(vlm_video::VideoSelection::find_no_video_fallback(c.dir.path(), 640, 360));
    app.video->player.emplace(c.dir.path());
    // Its decoding starts once the first frame is out.
    app.intro_to_decode = (c.dir.path() / "intro_vizodu.mp4").string();
    auto [tx, rx] = vlm::oneshot<ThemeReply>();
    app.pending_theme_rx.emplace(std::move(rx));
    ASSERT_TRUE(tx.send(ThemeReply{app.theme_game.value_or(""), std::nullopt, std::nullopt}));

    // The first frame: the answer waits, the tick still passes every stage
    // up to the intro's.
    EXPECT_EQ(stages_of(app, t0), first_stages(8));
    EXPECT_TRUE(app.pending_theme_rx);
    // The frame after it (the decoding started) takes the answer in.
    app.intro_to_decode.reset();
    EXPECT_EQ(stages_of(app, t0 + std::chrono::milliseconds(17)), first_stages(8));
    EXPECT_FALSE(app.pending_theme_rx);
}

TEST(FrameTick, CensusEverySixHundredFrames) {
    Cabinet c;
    c.app.frame_count = 598;
    ScopedCapture capture;
    std::vector<std::uint64_t> logged;
    for (int i = 0; i < 603; ++i) {
        const auto before = count(capture.sink(), "[diag] conteo texturas GPU");
        run_tick(c.app, 0.0f, Clock::now());
        if (count(capture.sink(), "[diag] conteo texturas GPU") != before) logged.push_back(c.app.frame_count);
    }
    EXPECT_EQ(logged, (std::vector<std::uint64_t>{600, 1200}));
    EXPECT_EQ(field_in_frame_tick(capture.sink(), "[diag] conteo texturas GPU", "tex_count"), "0");  // no renderer
    EXPECT_EQ(field_in_frame_tick(capture.sink(), "[diag] conteo texturas GPU", "frame"), "600");
}

struct IntroCase {
    const char* what;
    bool stop_on_key;
    int key_at_ms;  // -1: no key
    bool player;
    bool finished;
    int ends_at_ms;  // -1: still playing at 5 s
};

TEST(IntroEnd, KeysOpenAtTwoSecondsAndTheVideoEndEndsIt) {
    const IntroCase cases[] = {
        {"key at 0.5 s acts at 2.0 s", true, 500, true, false, 2000},
        {"key at 2.5 s acts on the next tick", true, 2500, true, false, 2500},
        {"keys off: only the video's end", false, 500, true, false, -1},
        {"video finished", false, -1, true, true, 0},
        {"player gone", true, -1, false, false, 0},
    };
    for (const auto& k : cases) {
        VelmoraConfig config;
        config.vlm_stop_intro_on_keypress = k.stop_on_key;
        Cabinet c(config);
        auto& app = c.app;
        const auto t0 = Clock::now();
        app.intro_playing = true;
        app.intro_started_at = t0;
        app.input_locked = true;
        app.intro_texture = 77;
        app.video.emplace(vlm_video::VideoSelection::find_no_video_fallback(c.dir.path(), 640, 360));
        if (k.player) app.video->player.emplace(player_with_frame(c.dir.path(), 2, 2));
        if (k.finished) app.video->player->shared()->finished_flag = true;
        const auto generation = app.guard_generation;
        ScopedCapture capture;
        int ended = -1;
        for (int ms = 0; ms <= 5000 && ended < 0; ms += 100) {
            if (ms == k.key_at_ms) app.intro_skip_requested = true;
            run_tick(app, 0.1f, t0 + std::chrono::milliseconds(ms));
            if (!app.intro_playing) ended = ms;
        }
        EXPECT_EQ(ended, k.ends_at_ms) << k.what;
        if (k.player && ended != 0) {
            EXPECT_EQ(count(capture.sink(), "[intro] 1s transcurrido — desbloqueando input para skip"), 1u) << k.what;
        }
        if (ended < 0) continue;
        EXPECT_EQ(count(capture.sink(), "[intro] terminado"), 1u) << k.what;
        EXPECT_EQ(count(capture.sink(), "[intro] WARN player destruido externamente (vm.player=None) — terminando intro"),
                  k.player ? 0u : 1u)
            << k.what;
        EXPECT_FALSE(app.video->player) << k.what;
        EXPECT_FALSE(app.intro_texture) << k.what;
        EXPECT_FALSE(app.intro_skip_requested) << k.what;
        EXPECT_FALSE(app.intro_started_at) << k.what;
        // Keys stay locked until the next frame is on screen.
        EXPECT_TRUE(app.input_locked) << k.what;
        EXPECT_TRUE(app.intro_unlock_pending) << k.what;
        EXPECT_EQ(app.guard_generation, generation + 1) << k.what;
    }
}

TEST(IntroEnd, OnTheMainMenuTheSelectionsMediaFollow) {
    VelmoraConfig config;
    Cabinet c(config);
    enter_system(c.app, std::string(kMainMenu));
    c.app.navigated_key.reset();
    c.app.intro_playing = true;
    intro_stage(c.app, Clock::now());  // no video selection: it ends at once
    EXPECT_FALSE(c.app.intro_playing);
    EXPECT_EQ(c.app.navigated_key, c.app.wheel->items.front().name);
}

// ---- late stages

TEST(FrameTick, ControlsProfileIsRebuiltOncePerSystemChange) {
    Cabinet c;
    ScopedCapture capture;
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) refresh_controls_profile(c.app);
        return count(capture.sink(), "[controls] perfil activo actualizado");
    };
    c.app.profile_system = "Pinball";
    EXPECT_EQ(ticks(3), 1u);
    EXPECT_EQ(c.app.profile_system, "Arcade");
    c.app.wheel->jump_to(3);  // moving within the wheel: nothing
    EXPECT_EQ(ticks(2), 1u);
    c.app.current_system = std::string(kMainMenu);
    EXPECT_EQ(ticks(2), 2u);
    EXPECT_EQ(field_in_frame_tick(capture.sink(), "[controls] perfil activo actualizado", "system"), "Arcade");
}

TEST(FrameTick, VideoLayerIsRebuiltOnceAfterTheLastOfThreeResizes) {
    Cabinet c;
    auto& app = c.app;
    app.pending_theme_rx.reset();
    app.theme.emplace(1024, 768);
    app.theme->layout.emplace();
    std::vector<int> rebuilt_at;
    for (int k = 0; k <= 8; ++k) {
        app.elapsed_secs = float(k) / 10.0f;
        if (k <= 2) app.last_resize_at = app.elapsed_secs;  // resizes at 0.0, 0.1, 0.2
        app.theme->background_layer.reset();
        run_tick(app, 0.0f, Clock::now());
        if (app.theme && app.theme->background_layer) rebuilt_at.push_back(k);
    }
    EXPECT_EQ(rebuilt_at, std::vector<int>{4});
    EXPECT_EQ(app.last_resize_at, -9999.0f);
}

TEST(FrameTick, NoDatabasesPadsStartTheDesktopOrEndTheCabinet) {
    using vlm_core::keys::NavKind;
    Cabinet c;
    c.app.no_systems = true;
    {
        // The desktop program is missing: the failure is logged and the
        // cabinet stays on its screen.
        ScopedCapture capture;
        no_databases_pad_actions(c.app, {NavEvent::of(NavKind::WheelNext), NavEvent::of(NavKind::WheelSelect)});
        EXPECT_FALSE(c.app.exit_requested);
        EXPECT_GE(capture.sink().events().size(), 1u);
    }
    const auto desktop = c.dir.path() / "vlm_desktop";
    std::ofstream(desktop) << "#!/bin/sh\nexit 0\n";
    ::chmod(desktop.c_str(), 0755);
    no_databases_pad_actions(c.app, {NavEvent::of(NavKind::WheelSelect)});
    EXPECT_TRUE(c.app.exit_requested);
    c.app.exit_requested = false;
    no_databases_pad_actions(c.app, {NavEvent::of(NavKind::WheelBack)});
    EXPECT_TRUE(c.app.exit_requested);
}

TEST(FrameTick, ClosedSidebarLetsGoOfItsTexturesOnceOutOfSight) {
    Cabinet c;
    auto& app = c.app;
    app.sidebar_slide = 0.0f;
    app.menu_textures.panel = 40;
    app.sidebar_text_cache.add_pending("Favoritos", 20, 41);
    std::vector<TextureId> freed;
    app.sidebar_text_cache.commit(freed);
    ScopedCapture capture;
    int released_at = -1;
    for (int i = 0; i < 60; ++i) {
        sidebar_stage(app, 1.0f / 60.0f);
        if (released_at < 0 && !app.menu_textures.panel) released_at = i;
    }
    EXPECT_GT(released_at, 20);  // about half a second at 60 frames a second
    EXPECT_LT(released_at, 45);
    EXPECT_EQ(app.sidebar_text_cache.size(), 0u);
    EXPECT_EQ(count(capture.sink(), "[sidebar] text cache liberado al cerrar"), 1u);
}

TEST(FrameTick, SelectionFollowsTheWheelOnceItRests) {
    Cabinet c;
    auto& app = c.app;
    app.navigated_key = selected_entry_key(app);
    app.saved_wheel_context = SavedWheelContext{"Arcade", 0, {}};
    app.wheel->step_forward();
    app.wheel->step_forward();
    int navigations = 0;
    for (int i = 0; i < 600 && app.wheel->moving; ++i) {
        const auto before = app.wheel->selected;
        app.wheel->update(1.0f / 60.0f);
        const auto last = app.navigated_key;
        selection_stage(app, before);
        if (app.navigated_key != last) ++navigations;
    }
    EXPECT_EQ(navigations, 1);
    EXPECT_EQ(app.wheel->selected, 2u);
    EXPECT_EQ(app.navigated_key, selected_entry_key(app));
    EXPECT_FALSE(app.saved_wheel_context);  // outside a list of all systems
}

// The side menu slides in over frames: the screen is said to be at rest
// once, on the first frame after it has arrived, and again once after each
// key, even one that moves nothing.
TEST(FrameTick, TheScreenIsSaidToBeAtRestOnceAfterEachKey) {
    Cabinet c;
    auto& app = c.app;
    ScopedCapture capture;
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            app.wheel->update(1.0f / 60.0f);
            sidebar_stage(app, 1.0f / 60.0f);
            report_screen_at_rest(app);
        }
    };
    frames(2);
    ASSERT_EQ(count(capture.sink(), "[frame] en reposo"), 1u);
    c.key(character("q"));
    frames(1);
    EXPECT_FALSE(screen_at_rest(app));  // still sliding in
    frames(120);
    EXPECT_EQ(count(capture.sink(), "[frame] en reposo"), 2u);
    c.key(named(NamedKey::ArrowUp, KeyCode::ArrowUp));
    frames(3);
    EXPECT_EQ(count(capture.sink(), "[frame] en reposo"), 3u);
}

TEST(FrameTick, TransitionCompletesOnTheFrameItReachesTheEnd) {
    Cabinet c;
    vlm_renderer::Transition t;
    t.duration = 0.5f;
    c.app.transition = t;
    transition_stage(c.app, 0.25f);
    EXPECT_FLOAT_EQ(c.app.frame_stats.transition_progress, 0.5f);
    transition_stage(c.app, 0.25f);
    EXPECT_FALSE(c.app.transition);
    EXPECT_FLOAT_EQ(c.app.frame_stats.transition_progress, 1.0f);
}

// ---- attract mode

std::vector<WheelItem> entries(std::size_t n) {
    std::vector<WheelItem> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i].name = "Game " + std::to_string(i);
    return out;
}

// Frames of the wheel model and attract mode only.
void attract_frames(App& app, float fps, float seconds) {
    const float dt = 1.0f / fps;
    for (int i = 0, n = int(seconds * fps + 0.5f); i < n; ++i) {
        app.elapsed_secs += dt;
        const auto before = app.wheel ? app.wheel->selected : 0;
        if (app.wheel) app.wheel->update(dt);
        attract_stage(app, dt, before);
    }
}

TEST(AttractRules, ResetBurstIsNeverSixOrSeven) {
    std::map<std::uint32_t, int> seen;
    for (int i = 0; i < 100000; ++i) ++seen[attract_reset_burst(float(i) * 0.0137f)];
    EXPECT_FALSE(seen.count(6));
    EXPECT_FALSE(seen.count(7));
    for (std::uint32_t b : {1u, 5u, 8u, 12u}) EXPECT_TRUE(seen.count(b)) << b;
    EXPECT_LE(seen.rbegin()->first, 12u);
}

TEST(AttractRules, TargetsDelaysAndRunDraws) {
    EXPECT_EQ(attract_target_index(7, 3, 1.0f, 10), 0u);
    EXPECT_EQ(attract_target_index(7, 3, -1.0f, 10), 4u);
    EXPECT_EQ(attract_target_index(1, 45, -1.0f, 10), 6u);
    // A delay within 28.5 s of the previous one moves on by 99.75 s.
    EXPECT_NEAR(attract_spread_delay(0.5f, 15.0f + 285.0f * 0.45f), 15.0f + 285.0f * 0.85f, 1e-3);
    EXPECT_NEAR(attract_spread_delay(0.9f, 15.0f + 285.0f * 0.85f), 15.0f + 285.0f * 0.25f, 1e-3);
    EXPECT_NEAR(attract_spread_delay(0.5f, 15.0f), 15.0f + 285.0f * 0.5f, 1e-3);
    const std::pair<std::uint32_t, std::uint32_t> ranges[] = {{3, 10}, {8, 20}, {15, 30}, {25, 45}};
    std::array<bool, 4> buckets{};
    std::uint64_t rng = 0xDEADBEEFCAFEBABEULL;
    for (int i = 0; i < 400; ++i) {
        const AttractRun run = attract_draw_run(float(i) * 0.37f, rng);
        rng = run.rng;
        ASSERT_LT(run.bucket, 4u);
        buckets[run.bucket] = true;
        EXPECT_GE(run.steps, ranges[run.bucket].first);
        EXPECT_LE(run.steps, ranges[run.bucket].second);
        EXPECT_TRUE(run.dir == 1.0f || run.dir == -1.0f);
    }
    EXPECT_EQ(buckets, (std::array<bool, 4>{true, true, true, true}));
    // Passing the target within a frame, in the direction of travel only.
    EXPECT_TRUE(attract_target_passed(3, 5, 4, 1.0f, 10));
    EXPECT_TRUE(attract_target_passed(9, 1, 0, 1.0f, 10));
    EXPECT_FALSE(attract_target_passed(3, 5, 4, -1.0f, 10));
    EXPECT_TRUE(attract_target_passed(5, 3, 4, -1.0f, 10));
    EXPECT_FALSE(attract_target_passed(3, 5, 6, 1.0f, 10));
}

// A wheel of 30 entries whose attract mode makes a burst of three steps
// after 5 s without input, staying in its system.
void step_burst_in_5s(App& app) {
    app.wheel.emplace(entries(30));
    app.attract_random_system = false;
    app.attract_next_system = false;
    app.attract_timeout_current = 5.0f;
    app.attract_delay = 5.0f;
    app.burst = 3;
}

class AttractAtRate : public ::testing::TestWithParam<float> {};

TEST_P(AttractAtRate, StepBurstMakesAllItsStepsWithoutCountingThemAsInput) {
    Cabinet c;
    auto& app = c.app;
    step_burst_in_5s(app);
    ScopedCapture capture;
    attract_frames(app, GetParam(), 4.9f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 0u);
    attract_frames(app, GetParam(), 2.0f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 1u);
    EXPECT_EQ(count(capture.sink(), "[attract] burst secuencial completado"), 1u);
    EXPECT_EQ(count(capture.sink(), "[attract] reset por input usuario"), 0u);
    EXPECT_EQ(field_in_frame_tick(capture.sink(), "[attract] burst secuencial completado", "burst"), "3");
    EXPECT_EQ(app.wheel->selected, 3u);
    EXPECT_FALSE(app.burst_running);
    EXPECT_EQ(app.attract_delay, 5.0f);
    // The next burst waits the timeout again, also while the wheel comes
    // to rest after the last step.
    attract_frames(app, GetParam(), 3.0f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 1u);
    // A user's input ends the wait: the burst is drawn anew.
    app.pointer_anim_t = 0.001f;
    attract_frames(app, GetParam(), 1.0f / GetParam());
    EXPECT_GE(count(capture.sink(), "[attract] reset por input usuario"), 1u);
    EXPECT_EQ(app.idle_timer, 0.0f);
}

// A key held down turns the wheel for a second and a half: the reset is
// said once, not once a frame; after a rest, a new press says it again.
TEST(AttractLog, AHeldKeySaysTheResetOnceAndANewPressOnceMore) {
    Cabinet c;
    auto& app = c.app;
    step_burst_in_5s(app);
    ScopedCapture capture;
    c.key(down());
    for (int i = 0; i < 45; ++i) {
        c.key(down(true, true));  // the key's repeats
        attract_frames(app, 30.0f, 1.0f / 30.0f);
    }
    c.key(down(false));
    EXPECT_EQ(count(capture.sink(), "[attract] reset por input usuario"), 1u);
    attract_frames(app, 30.0f, 3.0f);  // at rest, no burst yet
    c.key(down());
    attract_frames(app, 30.0f, 0.5f);
    c.key(down(false));
    EXPECT_EQ(count(capture.sink(), "[attract] reset por input usuario"), 2u);
}

// Also on the smallest wheels (the demo's Main Menu has two systems),
// whichever way the run goes and however far.
TEST_P(AttractAtRate, ContinuousRunStopsExactlyOnItsTarget) {
    const std::pair<std::size_t, std::uint64_t> runs[] = {
        {50, 1}, {50, 0xDEADBEEFCAFEBABEULL}, {50, 42}, {50, 7777}, {3, 1}, {3, 42}, {3, 11},
        {2, 1}, {2, 0xDEADBEEFCAFEBABEULL}, {2, 42}, {2, 7777}, {2, 3}, {2, 11}};
    for (const auto& [n, seed] : runs) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        Cabinet c;
        auto& app = c.app;
        app.wheel.emplace(entries(n));
        app.wheel->jump_to(std::min<std::uint64_t>(10, n - 1));
        app.attract_rng = seed;
        app.attract_timeout_current = 5.0f;
        app.attract_delay = 5.0f;
        ScopedCapture capture;
        attract_frames(app, GetParam(), 5.05f);
        // (A one-place run on a small wheel may be over already.)
        ASSERT_EQ(count(capture.sink(), "[attract] iniciando nav_input continuo"), 1u) << seed;
        const auto target = app.attract_target;
        for (int i = 0; i < int(GetParam() * 20) && app.attract_nav_active; ++i) attract_frames(app, GetParam(), 1.0f / GetParam());
        EXPECT_FALSE(app.attract_nav_active) << seed;
        EXPECT_EQ(count(capture.sink(), "[attract] reset por input usuario"), 0u) << seed;
        EXPECT_EQ(count(capture.sink(), "[attract] llegó al target — nav soltado"), 1u) << seed;
        // Released on the target: the wheel comes to rest there.
        attract_frames(app, GetParam(), 1.0f);
        EXPECT_EQ(app.wheel->selected, target) << seed;
        EXPECT_FLOAT_EQ(app.wheel->position, float(target)) << seed;
        EXPECT_EQ(app.attract_delay, 5.0f) << seed;
    }
}

// A timeout confirmed in the settings menu is the wait from then on: no
// wheel move is needed to bring it into force.
TEST_P(AttractAtRate, AConfirmedTimeoutCountsFromTheConfirmation) {
    Cabinet c;
    auto& app = c.app;
    app.wheel.emplace(entries(30));
    app.attract_random_system = false;
    app.attract_next_system = false;
    ASSERT_FALSE(app.attract_random_time);
    ASSERT_EQ(attract_timeout(app), 300.0f);
    attract_frames(app, GetParam(), 20.0f);
    // Sidebar, Settings, the timeout editor: five minutes down is the
    // shortest wait, five seconds.
    c.key(character("q"));
    app.sidebar_index = 10;
    c.key(enter(), kEnterCode);
    ASSERT_TRUE(app.settings_open);
    c.key(enter(), kEnterCode);
    for (int i = 0; i < 5; ++i) c.key(down());
    c.key(enter(), kEnterCode);
    c.key(named(NamedKey::Escape, KeyCode::Escape));
    ASSERT_FALSE(app.settings_open);
    ASSERT_EQ(attract_timeout(app), 5.0f);
    const auto resting = app.wheel->selected;
    attract_frames(app, GetParam(), 4.5f);
    EXPECT_EQ(app.wheel->selected, resting);
    // Five seconds after the confirmation the wheel turns by itself.
    attract_frames(app, GetParam(), 1.5f);
    EXPECT_NE(app.wheel->selected, resting);
}

INSTANTIATE_TEST_SUITE_P(Rates, AttractAtRate, ::testing::Values(10.0f, 60.0f));

TEST(Attract, TopLevelRotatesToTheNextSystemAtTheEighteenthStep) {
    Cabinet c;
    auto& app = c.app;
    enter_system(app, std::string(kMainMenu));
    ASSERT_EQ(app.wheel->items.size(), 2u);
    app.attract_random_system = false;
    app.burst = 12;
    app.burst_running = true;
    app.idle_timer = app.attract_delay = 5.0f;
    app.attract_timeout_current = 5.0f;
    app.attract_top_level_steps = 16;
    ScopedCapture capture;
    app.attract_step_timer = 0.25f;
    attract_stage(app, 0.01f, app.wheel->selected);  // the 17th
    EXPECT_EQ(count(capture.sink(), "[attract] rotando sistema secuencial"), 0u);
    app.attract_step_timer = 0.25f;
    attract_stage(app, 0.01f, app.wheel->selected);  // the 18th: back to 0, then on to the next system
    EXPECT_EQ(count(capture.sink(), "[attract] rotando sistema secuencial"), 1u);
    EXPECT_EQ(field_in_frame_tick(capture.sink(), "[attract] rotando sistema secuencial", "system"), "Pinball");
    EXPECT_EQ(app.wheel->selected, 1u);
    EXPECT_EQ(app.attract_top_level_steps, 0u);
    EXPECT_FALSE(app.burst_running);
    EXPECT_EQ(app.idle_timer, 0.0f);
}

// The exit question waits for its answer: attract mode does not turn the
// wheel behind it, and its idle time starts again once it is answered.
TEST(Attract, RestsWhileTheExitQuestionIsOpen) {
    Cabinet c;
    auto& app = c.app;
    step_burst_in_5s(app);
    attract_frames(app, 60.0f, 4.0f);
    open_exit_confirmation(app);
    ScopedCapture capture;
    attract_frames(app, 60.0f, 10.0f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 0u);
    EXPECT_EQ(app.wheel->selected, 0u);
    EXPECT_FALSE(app.burst_running);
    // "No": the whole idle time again before the wheel turns by itself.
    c.key(enter(), kEnterCode);
    ASSERT_FALSE(app.exit_confirm_open);
    attract_frames(app, 60.0f, 4.5f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 0u);
    attract_frames(app, 60.0f, 1.0f);
    EXPECT_EQ(count(capture.sink(), "[attract] iniciando burst"), 1u);
}

// Someone at the cabinet presses keys that do not turn the wheel (into a
// system, into the side menu): each starts the idle time over, and while
// the menu is open nothing counts toward it.
TEST(Attract, EveryKeyStartsTheIdleTimeOverAndAnOpenMenuHoldsIt) {
    Cabinet c;
    auto& app = c.app;
    step_burst_in_5s(app);
    app.profile_system = app.current_system;  // the fixture's keys stay in force
    ScopedCapture capture;
    const auto frames = [&](float seconds) {
        for (int i = 0, n = int(seconds * 60.0f + 0.5f); i < n; ++i) {
            app.elapsed_secs += 1.0f / 60.0f;
            run_tick(app, 1.0f / 60.0f, Clock::now());
        }
    };
    const auto bursts = [&] { return count(capture.sink(), "[attract] iniciando burst"); };
    frames(4.0f);
    c.key(character("x"));  // no binding: the wheel stays where it is
    c.key(character("x", false));
    frames(4.0f);
    EXPECT_EQ(bursts(), 0u);
    c.key(character("q"));  // the side menu, for longer than the timeout
    c.key(character("q", false));
    ASSERT_TRUE(app.sidebar_open);
    frames(8.0f);
    EXPECT_EQ(bursts(), 0u);
    c.key(named(NamedKey::Escape, KeyCode::Escape));
    c.key(named(NamedKey::Escape, KeyCode::Escape, false));
    ASSERT_FALSE(app.sidebar_open);
    frames(4.5f);
    EXPECT_EQ(bursts(), 0u);
    frames(1.0f);
    EXPECT_EQ(bursts(), 1u);
}

TEST(Attract, WheelFadesOnlyOverAThemeLayout) {
    Cabinet c;
    auto& app = c.app;
    app.attract_enabled = false;
    app.wheel_show_timer = 0.0f;
    attract_frames(app, 60.0f, 5.0f);
    EXPECT_EQ(app.wheel_alpha, 1.0f);  // no theme
    app.theme.emplace(1024, 768);
    app.theme->layout.emplace();
    attract_frames(app, 60.0f, 1.9f);
    EXPECT_EQ(app.wheel_alpha, 1.0f);
    attract_frames(app, 60.0f, 1.9f);
    EXPECT_GT(app.wheel_alpha, 0.05f);
    attract_frames(app, 60.0f, 0.3f);
    EXPECT_LT(app.wheel_alpha, 0.05f);
    // A frame of no time changes nothing; an input shows the wheel at once.
    const float alpha = app.wheel_alpha, idle = app.wheel_idle_secs;
    attract_stage(app, 0.0f, app.wheel->selected);
    EXPECT_EQ(app.wheel_alpha, alpha);
    EXPECT_EQ(app.wheel_idle_secs, idle);
    app.pointer_anim_t = 0.001f;
    attract_stage(app, 0.016f, app.wheel->selected);
    EXPECT_EQ(app.wheel_alpha, 1.0f);
    // Without the focus, everything holds.
    app.event_loop_active = false;
    app.pointer_anim_t = 0.0f;
    attract_frames(app, 60.0f, 5.0f);
    EXPECT_EQ(app.wheel_alpha, 1.0f);
}

// ---- search results

TEST(ListResults, TheScreenFollowsASearchResultAtTheSameIndex) {
    // The first game is selected and shown; the search puts another game
    // first: the tick brings the theme and the card to it.
    Cabinet c;
    auto& app = c.app;
    after_navigation(app);
    ASSERT_EQ(app.wheel->selected, 0u);
    const std::string before = app.wheel->items[0].name;
    app.vkb_query = "spa";
    auto list = entries(2);
    list[0].name = "Space Duel";
    list[0].rom = "spduel";
    apply_search_result(app, SearchResult{SearchResult::Kind::LocalSearch, list, false});
    ASSERT_EQ(app.wheel->selected, 0u);
    for (int i = 0; i < 120; ++i) {
        const auto selected = app.wheel->selected;
        app.wheel->update(1.0f / 60.0f);
        selection_stage(app, selected);
    }
    EXPECT_EQ(app.navigated_key, "spduel") << "still on " << before;
    EXPECT_EQ(app.theme_game, "spduel");
    ASSERT_TRUE(app.game_meta);
    EXPECT_EQ(app.game_meta->name, "Space Duel");
}

TEST(ListResults, EachKindReplacesTheWheelOrLeavesItWithTheNotice) {
    Cabinet c;
    auto& app = c.app;
    const auto games = app.wheel->items;
    app.wheel->jump_to(3);  // Charlie
    app.vkb_query = "a";
    apply_search_result(app, SearchResult{SearchResult::Kind::LocalSearch, entries(0), false});
    EXPECT_TRUE(app.notice_no_results);
    EXPECT_FALSE(app.notice_no_results_global);
    EXPECT_TRUE(app.wheel->items.empty());  // an empty filtered wheel
    EXPECT_EQ(app.wheel_filter.name_like, "a");

    app.wheel.emplace(games);
    app.wheel->jump_to(3);
    auto list = entries(3);
    list[2].name = "Charlie";
    apply_search_result(app, SearchResult{SearchResult::Kind::LocalSearch, list, false});
    EXPECT_EQ(app.wheel->selected, 2u);  // the entry shown before
    EXPECT_EQ(app.current_system, "Arcade");

    app.notice_no_results = false;
    apply_search_result(app, SearchResult{SearchResult::Kind::GlobalSearch, {}, false});
    EXPECT_TRUE(app.notice_no_results);
    EXPECT_TRUE(app.notice_no_results_global);  // its own words, though the search has closed
    EXPECT_EQ(app.wheel->items.size(), 3u);  // unchanged

    apply_search_result(app, SearchResult{SearchResult::Kind::Favorites, {}, true});
    EXPECT_EQ(app.wheel->items.size(), 3u);
    EXPECT_FALSE(app.notice_no_results_global);

    app.wheel->jump_to(1);
    apply_search_result(app, SearchResult{SearchResult::Kind::Favorites, entries(4), true});
    ASSERT_TRUE(app.saved_wheel_context);
    EXPECT_EQ(app.saved_wheel_context->system, "Arcade");
    EXPECT_EQ(app.saved_wheel_context->wheel_index, 1u);
    EXPECT_EQ(app.current_system, kMainMenu);
    EXPECT_TRUE(app.global_search_mode);
    EXPECT_TRUE(app.prefixed_names);
    EXPECT_EQ(app.wheel->items.size(), 4u);
    EXPECT_EQ(app.wheel->selected, 0u);
    EXPECT_FALSE(app.wheel_filter.name_like);
    EXPECT_EQ(app.wheel_show_timer, 2.5f);

    apply_search_result(app, SearchResult{SearchResult::Kind::GlobalSearch, entries(6), false});
    EXPECT_EQ(app.wheel->items.size(), 6u);
    EXPECT_EQ(app.saved_wheel_context->system, "Arcade");  // kept from before
}

// A search's results keep the way back to the wheel they replaced while
// the player moves in them; a search that found nothing replaced nothing,
// and Escape then has nothing of it to go back to.
TEST(ListResults, TheWayBackOutlivesMovesInTheResultsAndNeedsAWheelReplaced) {
    Cabinet c;
    auto& app = c.app;
    app.wheel->jump_to(3);
    app.vkb_query = "spa";
    apply_search_result(app, SearchResult{SearchResult::Kind::LocalSearch, entries(3), false});
    app.wheel->step_forward();
    for (int i = 0; i < 120; ++i) {
        const auto selected = app.wheel->selected;
        app.wheel->update(1.0f / 60.0f);
        selection_stage(app, selected);
    }
    ASSERT_EQ(app.wheel->selected, 1u);
    ASSERT_TRUE(app.saved_wheel_context);
    on_back(app);
    EXPECT_EQ(app.current_system, "Arcade");
    EXPECT_EQ(app.wheel->selected, 3u);
    EXPECT_FALSE(app.wheel_filter.name_like);
    EXPECT_FALSE(app.saved_wheel_context);

    app.vkb_query = "zzz";
    apply_search_result(app, SearchResult{SearchResult::Kind::GlobalSearch, {}, false});
    EXPECT_TRUE(app.notice_no_results);
    EXPECT_FALSE(app.saved_wheel_context);
}

TEST(ListResults, TaskStartsOnTheThirdTickAndAClosedChannelTakesTheNoticeDown) {
    Cabinet c;
    auto& app = c.app;
    app.vkb_query = "zz";
    app.pending_list_job = static_cast<std::uint8_t>(WheelTaskKind::GlobalSearch);
    app.pending_list_delay = 2;
    app.notice_searching = true;
    launch_pending_list_job(app);
    launch_pending_list_job(app);
    EXPECT_FALSE(app.pending_search_rx);
    launch_pending_list_job(app);
    EXPECT_TRUE(app.pending_search_rx);
    EXPECT_EQ(app.pending_list_job, 0u);

    // A task that answers nothing.
    auto [tx, rx] = vlm::oneshot<SearchResult>();
    app.pending_search_rx.emplace(std::move(rx));
    { auto gone = std::move(tx); }
    ScopedCapture capture;
    poll_list_result(app);
    EXPECT_EQ(count(capture.sink(), "pending_search_rx cerrado sin resultado"), 1u);
    EXPECT_FALSE(app.notice_searching);
    EXPECT_FALSE(app.pending_search_rx);

    auto [tx2, rx2] = vlm::oneshot<SearchResult>();
    app.pending_search_rx.emplace(std::move(rx2));
    poll_list_result(app);  // nothing yet
    EXPECT_TRUE(app.pending_search_rx);
    (void)tx2.send(SearchResult{SearchResult::Kind::GlobalSearch, entries(2), false});
    poll_list_result(app);
    EXPECT_FALSE(app.pending_search_rx);
    EXPECT_EQ(app.wheel->items.size(), 2u);
    EXPECT_TRUE(app.global_search_mode);
}

// ---- frame uploads

class RecordingPictures final : public PictureTextures {
public:
    TextureId upload(std::span<const std::uint8_t>, std::uint32_t w, std::uint32_t h) override {
        sizes[next] = {w, h};
        uploads.push_back(next);
        return next++;
    }
    void release(TextureId id) override {
        released.push_back(id);
        sizes.erase(id);
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size(TextureId id) const override {
        auto it = sizes.find(id);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
    void update(TextureId id, std::span<const std::uint8_t>) override { updates.push_back(id); }
    std::map<TextureId, std::pair<std::uint32_t, std::uint32_t>> sizes;
    std::vector<TextureId> uploads, released, updates;
    TextureId next = 100;
};

TEST(FrameUploads, BackgroundVideoReplacesABackgroundPictureOfAnotherSize) {
    Cabinet c;
    auto& app = c.app;
    RecordingPictures textures;
    textures.sizes[3] = {1024, 768};  // the theme's Background.png
    app.tex_sys_bg = 3;
    app.bg_video_player.emplace(player_with_frame(c.dir.path(), 64, 36));
    app.theme.emplace(1024, 768);
    app.theme->background_swf_frame = vlm_theme::SwfFrame{std::vector<std::uint8_t>(16 * 4, 1), 16, 4};
    ScopedCapture capture;
    upload_frame_pictures(app, &textures);
    ASSERT_TRUE(app.tex_sys_bg);
    EXPECT_EQ(textures.sizes[*app.tex_sys_bg], (std::pair<std::uint32_t, std::uint32_t>{64, 36}));
    EXPECT_EQ(textures.released, std::vector<TextureId>{3});
    EXPECT_FALSE(app.theme->background_swf_frame);  // taken, and dropped for the video
    // Later frames rewrite the same texture, with no warning each frame; a
    // frame already uploaded is not uploaded again.
    const auto warned = warnings(capture.sink());
    auto& player = *app.bg_video_player->shared();
    upload_frame_pictures(app, &textures);
    EXPECT_TRUE(textures.updates.empty());
    publish(player, std::vector<std::uint8_t>(64 * 36 * 4, 7), {64, 36});
    upload_frame_pictures(app, &textures);
    upload_frame_pictures(app, &textures);
    publish(player, std::vector<std::uint8_t>(64 * 36 * 4, 8), {64, 36});
    upload_frame_pictures(app, &textures);
    // A new frame the same as the texture's (a still fallback video) is
    // not written again.
    publish(player, std::vector<std::uint8_t>(64 * 36 * 4, 8), {64, 36});
    upload_frame_pictures(app, &textures);
    EXPECT_EQ(textures.uploads.size(), 1u);
    EXPECT_EQ(textures.updates, (std::vector<TextureId>{*app.tex_sys_bg, *app.tex_sys_bg}));
    EXPECT_EQ(warnings(capture.sink()), warned);
    EXPECT_FALSE(app.theme->background_swf_frame);
}

TEST(FrameUploads, PreviewVideoAndSwfFramesFollowTheSizeRule) {
    Cabinet c;
    auto& app = c.app;
    RecordingPictures textures;
    app.video.emplace(vlm_video::VideoSelection::find_no_video_fallback(c.dir.path(), 64, 36));
    app.video->player.emplace(player_with_frame(c.dir.path(), 32, 18));
    app.theme.emplace(1024, 768);
    app.theme->artwork_swf_frames[1] = vlm_theme::SwfFrame{std::vector<std::uint8_t>(8 * 8 * 4, 1), 8, 8};
    ScopedCapture capture;
    upload_frame_pictures(app, &textures);
    EXPECT_EQ(count(capture.sink(), "[vp_timing] PRIMER FRAME subido a GPU → tex_video visible"), 1u);
    ASSERT_TRUE(app.tex_video && app.artwork_tex[1]);
    upload_frame_pictures(app, &textures);
    EXPECT_EQ(count(capture.sink(), "[vp_timing] PRIMER FRAME subido a GPU → tex_video visible"), 1u);
    EXPECT_TRUE(textures.updates.empty());  // the same frame: not copied nor uploaded again
    publish(*app.video->player->shared(), std::vector<std::uint8_t>(32 * 18 * 4, 5), {32, 18});
    upload_frame_pictures(app, &textures);
    EXPECT_EQ(textures.updates, std::vector<TextureId>{*app.tex_video});
    // The texture let go of (a change of system): the frame comes again.
    app.tex_video.reset();
    upload_frame_pictures(app, &textures);
    ASSERT_TRUE(app.tex_video);
    EXPECT_EQ(textures.uploads.size(), 3u);  // the first frame, the artwork, the frame again

    // A restart at another size: both warnings, one texture of the new size.
    const TextureId old = *app.tex_video;
    publish(*app.video->player->shared(), std::vector<std::uint8_t>(16 * 9 * 4, 3), {16, 9});
    upload_frame_pictures(app, &textures);
    EXPECT_EQ(count(capture.sink(), "[vp_timing] frame dims != tex dims (resize/restart) — recreando textura"), 1u);
    EXPECT_EQ(count(capture.sink(), "[vp_timing] PRIMER FRAME subido a GPU → tex_video visible"), 3u);  // and once more after the texture went
    EXPECT_EQ(textures.released, std::vector<TextureId>{old});
    EXPECT_EQ(textures.sizes[*app.tex_video], (std::pair<std::uint32_t, std::uint32_t>{16, 9}));

    // An open settings menu keeps the last picture; no renderer touches nothing.
    app.settings_open = true;
    const auto uploads = textures.uploads.size(), updates = textures.updates.size();
    upload_frame_pictures(app, &textures);
    app.settings_open = false;
    upload_frame_pictures(app, nullptr);
    EXPECT_EQ(textures.uploads.size(), uploads);
    EXPECT_EQ(textures.updates.size(), updates);
}

}  // namespace
}  // namespace vlm_vizodu
