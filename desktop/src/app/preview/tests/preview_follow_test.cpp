// The frame's steps around the players and the end of the program: the
// intro's key guard and end, the pause while a window or an import holds
// the main window, the mute rule, the minutes of a game that ended, the
// backglass display, and the exit confirmation with its power-off.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/frame/frame.h"
#include "desktop/src/app/preview/preview_follow.h"
#include "desktop/src/app/testing/frame_fixture.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/system_db.h"
#include "platform/power.h"
#include "desktop/src/ui/windows/testing/input_events.h"
#include "platform/testing/power_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::RecordingGui;

// Both the level and the text must match, so a message logged at another level is not counted.
int lines_with(vlm::log::CaptureSink& sink, std::string_view text, vlm::log::Level level) {
    int n = 0;
    for (const auto& e : sink.events()) n += e.level == level && e.message.find(text) != std::string::npos;
    return n;
}

// Adds a preview player to the frame fixture; without one, the intro would end on its first frame
// and the pause and mute steps would have nothing to act on.
struct Steps : testing::FrameFixture {
    vlm::TempDir dir = vlm::TempDir::create("vlm-follow").value();

    // An idle player: its flags are all the steps touch.
    Steps() { app.preview_player = std::make_unique<video::FfmpegPlayer>(dir.path()); }
};

TEST_F(Steps, IntroKeysOfTheFirstSecondAreSwallowedAndLaterOnesSkipIt) {
    settle();
    app.intro_playing = true;
    app.intro_started_at = clock.now();
    // Half a second is inside the guard. The next advance brings the total to exactly one second,
    // where the guard no longer holds and the same key ends the intro.
    clock.advance(500ms);
    run(key("Char:a"));
    EXPECT_TRUE(app.intro_playing);
    EXPECT_FALSE(passed("Char:a"));
    EXPECT_TRUE(gui.called("fullscreen"));
    // The main window's panels are not drawn in a frame the intro takes.
    EXPECT_FALSE(gui.called("panels"));
    EXPECT_EQ(gui.repaint.earliest(), 40ms);

    clock.advance(500ms);
    vlm::log::ScopedCapture capture;
    run(key("Char:a"));
    EXPECT_FALSE(app.intro_playing);
    EXPECT_FALSE(app.intro_started_at);
    EXPECT_TRUE(gui.called("windowed"));
    EXPECT_LT(gui.index_of("windowed"), gui.index_of("maximise")) << "maximised again, not at its first size";
    EXPECT_FALSE(app.post_intro_keys_cleared);
    EXPECT_TRUE(capture.sink().contains("[intro] fin — post_intro_keys_cleared=false, guard activo"));
    // The ending frame asks for an immediate repaint, so the normal window follows without waiting
    // for input.
    EXPECT_EQ(gui.repaint.earliest(), 0ms);

    // Skipping by key is a setting; the end of the file always ends it.
    app.intro_playing = true;
    // Five seconds back puts the start well outside the guard, so only the setting can keep the
    // key from ending the intro.
    app.intro_started_at = clock.now() - 5s;
    app.config.vlm_stop_intro_on_keypress = false;
    run(key("Char:a"));
    EXPECT_TRUE(app.intro_playing);
    app.preview_player->stop();  // a stop counts as the end of a one-shot playback
    app.preview_player->load_once(dir.path() / "missing.mp4");
    // Pins the precondition: the intro must end in the next run because playback is finished, with
    // no key pressed and the skip setting still off.
    ASSERT_TRUE(app.preview_player->finished());
    run();
    EXPECT_FALSE(app.intro_playing);
}

TEST_F(Steps, AWindowPausesThePreviewOnceAndClosingItResumes) {
    settle();
    vlm::log::ScopedCapture capture;
    app.show_about = true;
    // Three blocking frames, yet the log must show one pause, since a paused player is not paused
    // again.
    for (int i = 0; i < 3; ++i) run();
    EXPECT_TRUE(app.preview_player->paused());
    app.show_about = false;
    // The first frame without the window resumes the player; the second must not repeat it, which
    // the count of one resume line below confirms.
    run();
    run();
    EXPECT_FALSE(app.preview_player->paused());
    using vlm::log::Level;
    // Routine traces, below the log file's level.
    EXPECT_EQ(lines_with(capture.sink(), "any_blocking=true → pause()", Level::Info), 1);
    EXPECT_EQ(lines_with(capture.sink(), "[FfmpegPlayer] pause() called", Level::Info), 1);
    EXPECT_EQ(lines_with(capture.sink(), "→ resume() (no import running)", Level::Info), 1);
    EXPECT_EQ(lines_with(capture.sink(), "[FfmpegPlayer] resume() called", Level::Info), 1);
    EXPECT_EQ(lines_with(capture.sink(), "[video-pause]", Level::Warn), 0);

    // While an import has not been taken in yet a paused preview stays
    // paused, said at Debug only; once it has, the next frame resumes it.
    app.preview_player->pause();
    {
        // The inner scope releases the lock before run(), whose pause step takes the same lock to
        // read the status.
        db::ImportLock lock(*app.import_state);
        lock.status() = db::ImportDone{};
    }
    // Drops the earlier lines, so the count below covers just the single frame that follows.
    capture.sink().clear();
    run();
    EXPECT_TRUE(app.preview_player->paused());
    EXPECT_EQ(lines_with(capture.sink(), "→ keeping paused (import_running=true)", Level::Debug), 1);
    EXPECT_EQ(lines_with(capture.sink(), "[video-pause]", Level::Warn), 0);
    {
        db::ImportLock lock(*app.import_state);
        // Idle is the state that lets go of the preview. No window was open in this part, so the
        // import status alone held it.
        lock.status() = db::ImportIdle{};
    }
    run();
    EXPECT_FALSE(app.preview_player->paused());
}

TEST(Mute, WantedMute) {
    // The rows cover each branch. With mute_on_minimize a running game gives no decision, whatever
    // the window does; without it the result is the opposite of preview_audio, and neither the
    // game nor the window matters.
    const struct {
        bool mute_on_minimize, preview_audio, game_running, active;
        std::optional<bool> muted;
    } cases[] = {
        {true, true, false, true, false},  {true, true, false, false, true},
        {true, false, false, true, false}, {true, true, true, false, std::nullopt},
        {false, true, false, false, false}, {false, false, false, true, true},
        {false, false, true, true, true},
    };
    for (const auto& c : cases) {
        config::AppConfig config;
        config.mute_on_minimize = c.mute_on_minimize;
        config.preview_audio = c.preview_audio;
        // A failing row is identified by its four flags printed as digits, for example 1110 for
        // the one with a running game and no decision.
        EXPECT_EQ(wanted_mute(config, c.game_running, c.active), c.muted)
            << c.mute_on_minimize << c.preview_audio << c.game_running << c.active;
    }
}

// Reads through its own read-only connection, so it sees what was really written to the file and
// cannot create a missing one. Any failure gives -1, which no real total uses; a NULL total reads
// as 0.
std::int64_t play_minutes_in_preview_follow(const fs::path& db, std::int64_t game) {
    auto conn = db::Connection::open(db.string(), SQLITE_OPEN_READONLY);
    if (!conn) return -1;
    auto st = conn->prepare("SELECT COALESCE(play_minutes_total, 0) FROM games WHERE id = ?1");
    if (!st || !st->bind(1, game)) return -1;
    auto row = st->step();
    return row && *row ? st->i64(0).value_or(-1) : -1;
}

TEST_F(Steps, AnEndedGameIsCreditedInItsOwnDatabaseAndAMissingOneIsNotCreated) {
    fs::create_directories(dir.path() / "Databases");
    const fs::path current = dir.path() / "Databases" / "Arcade.sqlite";
    const fs::path other = dir.path() / "Databases" / "Pinball.sqlite";
    // Both databases get a game with the same id 5, so the path alone tells which one is to be
    // credited.
    for (const auto& path : {current, other}) {
        // The first open creates the file and lets go of it at once; the second reaches the
        // existing file to add the game.
        ASSERT_TRUE(db::open_system_db(path.string()));
        auto db = db::open_system_db(path.string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->conn().exec("INSERT INTO games (id, name) VALUES (5, 'Galaxy Raiders')"));
    }
    app.current_db_path = current.string();
    // Arcade is held open by the program and Pinball is not, so the loop below covers both ways of
    // writing: through the open connection and through one opened by path.
    app.db = db::open_system_db(current.string()).value();

    // Under a minute still earns one minute at 59 s but none at 500 ms; longer sessions are
    // rounded down, so 119 s gives 1 and 120 s gives 2.
    const struct {
        std::optional<std::chrono::milliseconds> ran;  // none: start unknown
        std::int64_t minutes;
    } cases[] = {{59s, 1}, {60s, 1}, {119s, 1}, {120s, 2}, {500ms, 0}, {std::nullopt, 0}};
    for (const fs::path& db_path : {current, other}) {
        for (const auto& c : cases) {
            // Totals add up over the cases, reaching 5 minutes in each database, so each case is
            // measured as a difference.
            const auto before = play_minutes_in_preview_follow(db_path, 5);
            vlm::log::ScopedCapture capture;
            app.game_running = true;
            app.launched_game_id = 5;
            app.launched_db_path = db_path.string();
            // The case before has cleared the start time, so leaving it unset here really means an
            // unknown start. No process is set either, so the step treats the game as ended at
            // once.
            if (c.ran) app.launch_started_at = clock.now() - *c.ran;
            game_end_step(app, clock.now());
            EXPECT_FALSE(app.game_running);
            EXPECT_FALSE(app.launched_game_id || app.launched_db_path || app.launch_started_at);
            EXPECT_EQ(play_minutes_in_preview_follow(db_path, 5) - before, c.minutes) << db_path << " " << c.minutes;
            // The session line appears only when minutes are credited, so the cases worth 0 must
            // leave no trace.
            EXPECT_EQ(capture.sink().contains("[session] game_id=5"), c.minutes > 0);
        }
    }

    const fs::path gone = dir.path() / "Databases" / "Renamed.sqlite";
    app.game_running = true;
    app.launched_game_id = 5;
    app.launched_db_path = gone.string();
    // Ten minutes would earn credit, so the missing file is the only thing that stops the write.
    app.launch_started_at = clock.now() - 10min;
    game_end_step(app, clock.now());
    EXPECT_FALSE(fs::exists(gone));
}

TEST(BackglassPlacement, TheFirstQualifyingDisplayOnAConnectedMonitor) {
    using config::DisplayRole;
    // Only monitors 1 and 2 are connected; any other number in a slot is a missing one.
    const std::vector<MonitorInfo> two = {{1, 0, 0, 1920, 1080, true, "A"}, {2, 1920, 0, 1280, 1024, false, "B"}};
    struct Slot {
        bool enabled;
        DisplayRole role;
        std::uint32_t monitor;
    };
    // In the first row slot 1 is passed over as the principal, though its monitor is connected. In
    // the second each slot fails: monitor 0, disabled, wrong role. The third makes slot 3 the
    // principal, so slot 1 comes first. The last asks for monitor 3, which is not connected.
    const struct {
        const char* name;
        std::uint8_t principal;
        std::array<Slot, 3> slots;
        std::optional<BackglassPlacement> placement;
    } cases[] = {
        {"principal slot skipped", 1,
         {Slot{true, DisplayRole::BackglassMarquee, 1}, Slot{true, DisplayRole::BackglassMarquee, 2}, Slot{}},
         BackglassPlacement{2, 2, 1920, 0, 1280, 1024}},
        {"monitor 0 never", 3,
         {Slot{true, DisplayRole::BackglassMarquee, 0}, Slot{false, DisplayRole::BackglassMarquee, 2},
          Slot{true, DisplayRole::DMD, 2}},
         std::nullopt},
        {"first in slot order", 3,
         {Slot{true, DisplayRole::BackglassMarquee, 1}, Slot{true, DisplayRole::BackglassMarquee, 2}, Slot{}},
         BackglassPlacement{1, 1, 0, 0, 1920, 1080}},
        {"missing monitor shows nothing", 1,
         {Slot{}, Slot{}, Slot{true, DisplayRole::BackglassMarquee, 3}}, std::nullopt},
    };
    for (const auto& c : cases) {
        config::AppConfig config;
        config.desktop_principal = c.principal;
        for (std::size_t i = 0; i < 3; ++i) {
            config.desktop_displays[i].enabled = c.slots[i].enabled;
            config.desktop_displays[i].role = c.slots[i].role;
            config.desktop_displays[i].monitor = c.slots[i].monitor;
        }
        // Starts at a number no case uses, so the checks for 3 and 0 prove that the lookup wrote
        // the field.
        BackglassMiss miss{99};
        EXPECT_EQ(backglass_placement(config, two, &miss), c.placement) << c.name;
        if (std::string_view(c.name) == "missing monitor shows nothing") {
            EXPECT_EQ(miss.missing_monitor, 3u);
        }
        if (std::string_view(c.name) == "monitor 0 never") {
            EXPECT_EQ(miss.missing_monitor, 0u) << "no display";
        }
    }
}

TEST_F(Steps, TheExitConfirmationKeepsKeysFromTheMainWindowAndAnswersItsKeysAndButtons) {
    settle();
    // Other keys never reach the main window while it is open.
    app.exit_dialog_open = true;
    // All four keys arrive in one frame. Even though Escape closes the dialog in that frame, the
    // other three must not slip through to the main window.
    ui::FrameInput typed;
    for (auto k : {"Char:a", "Tab", "F11", "Escape"}) push_key(typed, k, true);
    run(std::move(typed));
    EXPECT_FALSE(passed("Char:a") || passed("Tab") || passed("F11"));
    EXPECT_FALSE(app.exit_dialog_open) << "Escape closes it";
    EXPECT_FALSE(app.exit_confirmed);

    // Each row sets a single field of the answer, so keys and buttons are checked one by one:
    // Escape and Cancel only close the dialog, Enter and Quit also confirm the exit.
    const struct {
        const char* name;
        ExitAnswer answer;
        bool confirmed;
    } answers[] = {
        {"Escape", {.escape = true}, false},
        {"Cancel", {.cancel = true}, false},
        {"Enter", {.enter = true}, true},
        {"Quit", {.confirm = true}, true},
    };
    for (const auto& a : answers) {
        // A new program state and GUI for each answer, so a confirmed exit or a recorded "close"
        // cannot carry over to the next row.
        DesktopApp fresh;
        RecordingGui g;
        fresh.exit_dialog_open = true;
        answer_exit_dialog(fresh, g, a.answer);
        EXPECT_FALSE(fresh.exit_dialog_open) << a.name;
        EXPECT_EQ(fresh.exit_confirmed, a.confirmed) << a.name;
        EXPECT_EQ(g.called("close"), a.confirmed) << a.name;
        // Confirming alone does not ask for a power-off; vlm_exit_action_shutdown has to be set as
        // well, as the next test does.
        EXPECT_FALSE(fresh.power_off_at_exit) << a.name;
    }

    app.exit_dialog_open = true;
    // The same answer once more, this time as a key that passes through a whole frame instead of a
    // direct call.
    run(key("Enter"));
    EXPECT_TRUE(app.exit_confirmed);
    EXPECT_TRUE(gui.called("close"));
}

TEST_F(Steps, AConfirmedShutDownPowersOffOnceAfterTheExitHasSavedEverything) {
    std::vector<std::string> order;
    // The shared fake counts the requests; this one also notes their place.
    struct OrderedPower : vlm::platform::FakePowerControl {
        std::vector<std::string>* order = nullptr;
        // Notes its place in the order first, then forwards to the base fake so that the request
        // is still counted.
        vlm::Status power_off() override {
            order->push_back("power-off");
            return FakePowerControl::power_off();
        }
    } power;
    power.order = &order;
    app.services.power = &power;
    // Replaces the real save, so it has to clear config_dirty itself.
    app.services.save_config_if_dirty = [&](DesktopApp& a) {
        order.push_back("config");
        a.config_dirty = false;
    };
    app.services.save_view_state = [&](DesktopApp&) { order.push_back("view"); };
    app.config.vlm_exit_action_shutdown = true;
    settle();
    // Marked dirty only after settle(), so the save noted in the order belongs to the exit and not
    // to an earlier frame.
    app.config_dirty = true;
    app.exit_dialog_open = true;
    ExitAnswer shut_down;
    shut_down.confirm = true;
    // The answer only records the wish to power off; on_exit carries it out, which is why the
    // count is still 0 right after this call.
    answer_exit_dialog(app, gui, shut_down);
    EXPECT_EQ(power.requests, 0) << "nothing is powered off before the exit";
    app.on_exit(clock);
    EXPECT_EQ(power.requests, 1);
    // The power-off comes last, because the machine may go down before anything placed after it is
    // written.
    EXPECT_EQ(order, (std::vector<std::string>{"view", "config", "power-off"}));

    // Without the setting nothing is powered off.
    DesktopApp plain;
    RecordingGui g;
    // Uses the same fake as before, so a count that stays at 1 shows that this exit asked for
    // nothing.
    plain.services.power = &power;
    plain.exit_dialog_open = true;
    answer_exit_dialog(plain, g, shut_down);
    plain.on_exit(clock);
    EXPECT_EQ(power.requests, 1);
}

}  // namespace
}  // namespace vlm_desktop::app
