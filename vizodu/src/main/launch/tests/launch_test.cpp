// Game launch through the demo's stand-in RocketLauncher, the game's end
// with the minutes played, and the orderly exit, over game databases made
// with the desktop's schema code.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "platform/key_state.h"
#include "vizodu/core/testing/writer_wait.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/src/main/launch/launch.h"
#include "vizodu/src/main/menus/menus.h"
#include "vizodu/src/main/wheel/navigation.h"
#include "vizodu/src/main/shell/shell.h"
#include "vizodu/src/main/testing/settled_app.h"
#include "platform/testing/key_state_fake.h"
#include "platform/testing/power_fake.h"

namespace fs = std::filesystem;
using namespace vlm_vizodu;
using namespace std::chrono_literals;
using vlm::log::ScopedCapture;
using vlm_core::testing::writes_done;
using vlm::platform::FakeKeyState;
using vlm::platform::FakePowerControl;
using vlm_core::testing::make_game_db;
using vlm_core::testing::q;
using vlm_core::testing::RawDb;

namespace {

// A file that cannot be opened reads as an empty text, so a missing record shows up as a failed
// comparison.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Flattens the fields of each matching event into one string, such as
// "sistema=Arcade;juego=Twin;", so that a test compares names, values, order and count at once.
std::vector<std::string> messages(const vlm::log::CaptureSink& sink, std::string_view message) {
    std::vector<std::string> out;
    for (const auto& e : sink.events())
        if (e.message == message) {
            std::string fields;
            for (const auto& f : e.fields) fields += f.name + "=" + f.value + ";";
            out.push_back(fields);
        }
    return out;
}

// A data folder with the stand-in RocketLauncher and two systems: "Arcade"
// holds two different games that share the name "Twin".
struct LaunchCabinet {
    // Declared first because the paths below are built from it. It is also destroyed last, so the
    // folder outlives the App that has databases open in it.
    vlm::TempDir dir = vlm::TempDir::create("launch").value();
    fs::path databases = dir.path() / "Databases";
    fs::path arcade = databases / "Arcade.sqlite";
    fs::path pinball = databases / "Pinball.sqlite";
    fs::path standin_log = dir.path() / "standin.log";
    // Shared with the App through its services: a test changes which keys are down here and the
    // App sees it.
    std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
    std::shared_ptr<FakePowerControl> power = std::make_shared<FakePowerControl>();
    // The last argument 0 keeps an audio driver the environment already names. As a member before
    // `storage` it takes effect before the App is built.
    bool audio_quiet = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;
    // Empty until make() has laid out the folder, because the App needs the databases and the
    // launcher to be there.
    std::optional<App> storage;
    App& app;

    // With no writer each database write is done inside the call that submits it, so a test can
    // read the file straight afterwards. Tests about waiting or refused writes pass a real one.
    explicit LaunchCabinet(VelmoraConfig config = {}, std::shared_ptr<vlm_core::database::Writer> writer = nullptr)
        : app(make(std::move(config), std::move(writer))) {}

    // Runs while `app`, the last member, is being initialised. Everything it uses, `storage`
    // included, must therefore be declared above `app`.
    App& make(VelmoraConfig config, std::shared_ptr<vlm_core::database::Writer> writer) {
        fs::create_directories(databases);
        // The two "Twin" rows differ in id and file, so a play recorded by name instead of by id
        // would show up on the wrong row.
        seed(arcade, {{10, "Twin", "twin-a"}, {11, "Twin", "twin-b"}, {12, "Solo", "solo"}});
        seed(pinball, {{1, "Table", "table"}});
        const fs::path rl = dir.path() / "RocketLauncher" / "RocketLauncher.exe";
        fs::create_directories(rl.parent_path());
        // A shell script under the launcher's file name: the App starts it as it would start the
        // real program.
        fs::copy_file(fs::path(VLM_SOURCE_DIR) / "scripts/demo/rocketlauncher-standin.sh", rl);
        // The script has to be executable, or the launch would fail.
        fs::permissions(rl, fs::perms::owner_all);
        // Overwrites the value of an earlier cabinet, so each one's launches are recorded in its
        // own folder.
        setenv("VLM_RL_STANDIN_LOG", standin_log.c_str(), 1);
        AppServices services;
        services.swf_diag_path = dir.path() / "diag.txt";
        services.key_state = keys;
        services.power = power;
        services.writer = std::move(writer);
        std::vector<SystemEntry> systems = {{"Arcade", arcade}, {"Pinball", pinball}};
        storage.emplace(vlm_vizodu::testing::create_settled_app(dir.path(), rl, std::move(systems), std::move(config), 1, std::move(services)));
        return *storage;
    }

    struct Game {
        std::int64_t id;
        std::string name, file;
    };
    // Takes the file name without its extension and adds ".zip". The tests expect the launcher to
    // get the bare name, such as "twin-b".
    static void seed(const fs::path& path, const std::vector<Game>& games) {
        make_game_db(path);
        RawDb db(path);
        for (const auto& g : games)
            db.exec(fmt::format("INSERT INTO games (id, name, filename) VALUES ({}, {}, {})", g.id, q(g.name),
                                q(g.file + ".zip")));
    }

    // The wheel of "Arcade", with the entry of that id selected.
    void enter_arcade(std::int64_t select_id = 10) {
        app.current_system = std::string(kMainMenu);
        restore_wheel_position(app);
        enter_system(app, "Arcade");
        // Looks the entry up by id, so the tests do not depend on the order of the wheel. An
        // unknown id leaves the selection where it was.
        for (std::size_t i = 0; i < app.wheel->items.size(); ++i)
            if (app.wheel->items[i].id == select_id) app.wheel->jump_to(i);
    }

    // The preview has a player (never started: only its pause flag matters)
    // and already follows the selected entry.
    void give_preview_player() {
        app.video.emplace();
        app.video->player.emplace(dir.path());
        if (const auto* item = app.wheel ? app.wheel->selected_item() : nullptr) {
            // An entry without a rom goes by its name.
            app.video->current_game = item->rom.empty() ? item->name : item->rom;
            app.video->game_system = app.current_system;
        }
    }

    // Waits for the stand-in launcher to end, then runs the game end at
    // `secs` after the launch.
    void end_game_after(std::uint64_t secs) {
        // In a helper an ASSERT only leaves the helper. The test itself goes on, so its own checks
        // still have to hold.
        ASSERT_TRUE(app.rocketlauncher_child);
        // poll_game_end asks the real process, so the script must have ended or the poll would
        // find the game still running.
        app.rocketlauncher_child->wait_for(10s);
        // The play time is made up by passing a later `now`: 125 s are credited as 2 minutes
        // without waiting for them.
        poll_game_end(app, *app.game_started_at + std::chrono::seconds(secs));
        ASSERT_FALSE(app.game_running);
    }

    // Opens its own connection for each query, so it sees what is committed in the file and not
    // what the App has in memory.
    std::int64_t arcade_value(std::string_view sql) { return RawDb(arcade).integer(sql); }
};

// A child that keeps running until it is ended.
vlm::Process sleeper(std::string_view seconds = "30") {
    // The default of 30 s is far longer than the test that uses it, so the child can only end by
    // being killed.
    vlm::ProcessOptions o;
    o.argv = {"sleep", std::string(seconds)};
    o.out = o.err = vlm::Stdio::discard;
    return vlm::Process::spawn(o).value();
}

}  // namespace

TEST(Launch, StartsTheLauncherAndRecordsThePlayForTheEntrysOwnGame) {
    LaunchCabinet cab;
    cab.enter_arcade(11);  // the second of the two games named "Twin"
    ScopedCapture capture;
    on_select(cab.app);
    ASSERT_TRUE(cab.app.game_running);
    ASSERT_TRUE(cab.app.rocketlauncher_child);
    EXPECT_EQ(messages(capture.sink(), "Juego lanzado"), std::vector<std::string>{"sistema=Arcade;juego=Twin;"});
    // The script's record is read next, so the script has to be finished with it.
    cab.app.rocketlauncher_child->wait_for(10s);

    // The launcher got RocketLauncher's command line as separate arguments.
    const std::string record = read_text(cab.standin_log);
    // The rom and not the title goes after -r, which tells the two games named "Twin" apart. The
    // sixth argument is the running program's own path, here the test binary.
    const std::string expected_args = fmt::format(
        "  [1] -s\n  [2] Arcade\n  [3] -r\n  [4] twin-b\n  [5] -f\n  [6] {}\n  [7] -p\n  [8] Velmora\n"
        "  [9] -c\n  [10] 1\n  [11] -o\n  [12] 1\n",
        vlm::platform::executable_path().value().string());
    EXPECT_TRUE(record.starts_with("launch ")) << record;
    EXPECT_NE(record.find(expected_args), std::string::npos) << record;

    // The state database's history row, and the system's own history.
    auto recent = cab.app.state_db->recent_history(-1).value();
    ASSERT_EQ(recent.size(), 1u);
    // Id 10 here would mean that the game was looked up by its name.
    EXPECT_EQ(recent[0].game_id, 11);
    EXPECT_EQ(recent[0].game_name, "Twin");
    EXPECT_EQ(recent[0].rom_name, "twin-b");
    EXPECT_EQ(recent[0].system_name, "Arcade");
    EXPECT_EQ(recent[0].db_path, cab.arcade.string());
    EXPECT_EQ(cab.arcade_value("SELECT COUNT(*) FROM play_history WHERE game_id = 11"), 1);
    // The total is also 1, so the other "Twin" got no row.
    EXPECT_EQ(cab.arcade_value("SELECT COUNT(*) FROM play_history"), 1);
    EXPECT_EQ(cab.arcade_value("SELECT IFNULL(times_played, 0) FROM games WHERE id = 11"), 1);
    EXPECT_EQ(cab.arcade_value("SELECT IFNULL(times_played, 0) FROM games WHERE id = 10"), 0);
    // The same write also sets the date of the last play.
    EXPECT_EQ(cab.arcade_value("SELECT date_last_played IS NOT NULL FROM games WHERE id = 11"), 1);

    // A select while the game runs does nothing at all.
    cab.app.wheel->jump_to(0);
    // The script has ended long ago, but no poll has noticed yet, so game_running is still set and
    // blocks the launch.
    on_select(cab.app);
    EXPECT_EQ(cab.app.state_db->recent_history(-1).value().size(), 1u);
    EXPECT_EQ(cab.arcade_value("SELECT COUNT(*) FROM play_history"), 1);

    // The minutes go to the launched game only.
    cab.end_game_after(125);
    // 125 s make two full minutes; the 5 s left over are dropped.
    EXPECT_EQ(cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 11"), 2);
    EXPECT_EQ(cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 10"), 0);
    // Crediting empties the running game, so the same play cannot be credited again.
    EXPECT_FALSE(cab.app.running_game_id);
    EXPECT_FALSE(cab.app.running_game_db);
}

TEST(Launch, OnlyAnExactZeroTurnsABackglassOptionOff) {
    const struct {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{"0", false}, {"00", true}, {" 0", true}, {"false", true}, {"1", true}, {std::nullopt, true}};
    LaunchCabinet cab;
    for (const auto& c : cases) {
        EXPECT_EQ(system_option_on(c.value), c.on) << c.value.value_or("<none>");
        {
            // The block closes this connection before the launch reads the option from the same
            // file.
            RawDb db(cab.pinball);
            // Clears the row of the previous case, so the case without a value really has none.
            db.exec("DELETE FROM app_state");
            if (c.value) db.exec("INSERT INTO app_state (key, value) VALUES ('marquee_keep', " + q(*c.value) + ")");
        }
        // No video is needed: launching clears the path when the option is off, and whether it
        // survives is all that is checked.
        cab.app.backglass_video_path = cab.dir.path() / "bg.mp4";
        ScopedCapture capture;
        // Built by hand because "Pinball" is not the system on the wheel. Its database is found
        // through the list of systems instead.
        WheelItem table;
        table.name = "Table";
        table.id = 1;
        launch_wheel_game(cab.app, "Pinball", "Table", "table", table);
        ASSERT_TRUE(cab.app.game_running);
        EXPECT_EQ(cab.app.backglass_video_path.has_value(), c.on) << c.value.value_or("<none>");
        EXPECT_EQ(capture.sink().contains("marquee_keep=false"), !c.on);
        EXPECT_FALSE(capture.sink().contains("b2s_keep=false"));  // no row: kept
        // Zero seconds earn no minutes, but the game has to end or the next case's launch would be
        // dropped.
        cab.end_game_after(0);
    }
}

TEST(Launch, MissingLauncherShowsTheBannerInTheLanguageAndRecordsNothing) {
    // In the order of the language numbers, so that index 0 is the text of texts_for(0).
    const char* banners[] = {"RocketLauncher no encontrado",  "RocketLauncher not found",
                             "RocketLauncher não encontrado", "RocketLauncher nicht gefunden",
                             "RocketLauncher introuvable",    "RocketLauncher non trovato"};
    LaunchCabinet cab;
    cab.enter_arcade();
    cab.give_preview_player();
    // Neither the folder nor the file exists, so the launch fails before any process runs.
    cab.app.launcher = vlm_core::launcher::launcher_canonical_path(cab.dir.path() / "gone" / "RocketLauncher.exe");
    const std::string missing = (cab.dir.path() / "gone" / "RocketLauncher.exe").string();
    for (std::uint8_t language = 0; language < 6; ++language) {
        cab.app.texts = &texts_for(language);
        ScopedCapture capture;
        on_select(cab.app);
        EXPECT_FALSE(cab.app.game_running);
        // The marker of the error has been replaced by the language's phrase, and the path follows
        // after one space.
        EXPECT_EQ(cab.app.launch_error, std::string(banners[language]) + " " + missing);
        EXPECT_EQ(messages(capture.sink(), "Error al lanzar juego"),
                  std::vector<std::string>{"error=" + *cab.app.launch_error + ";"});
        // The launch paused the preview before it failed, so a clear flag shows that it was
        // resumed.
        EXPECT_FALSE(cab.app.video->player->shared()->pause_flag.load());
    }
    // Without the marker the text stays as it is, even when the language is English.
    EXPECT_EQ(launch_error_shown("Error al lanzar RocketLauncher: denied", texts_for(1)),
              "Error al lanzar RocketLauncher: denied");
    // Six failed launches must leave no trace in either history.
    EXPECT_TRUE(cab.app.state_db->recent_history(-1).value().empty());
    EXPECT_EQ(cab.arcade_value("SELECT COUNT(*) FROM play_history"), 0);
}

TEST(Launch, FailedLaunchPutsAFullScreenWindowBackOnTop) {
    // The top band is set on a real SDL window, so the video subsystem is needed; the window
    // itself stays hidden.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    for (bool fullscreen : {true, false}) {
        LaunchCabinet cab;
        cab.app.launcher = vlm_core::launcher::launcher_canonical_path(cab.dir.path() / "gone");
        cab.app.window = make_shared_window(SDL_CreateWindow("launch", 0, 0, 64, 64, SDL_WINDOW_HIDDEN));
        ASSERT_TRUE(cab.app.window) << SDL_GetError();
        cab.app.fullscreen = fullscreen;
        ScopedCapture capture;
        WheelItem solo;
        solo.name = "Solo";
        solo.id = 12;
        launch_wheel_game(cab.app, "Arcade", "Solo", "solo", solo);
        const auto bands = messages(capture.sink(), "[focus] set_window_topmost");
        // The window leaves the top band before each launch. Only a full screen one goes back
        // after the failure, so the windowed case logs a single change.
        const std::vector<std::string> expected =
            fullscreen ? std::vector<std::string>{"topmost=false;", "topmost=true;"}
                       : std::vector<std::string>{"topmost=false;"};
        EXPECT_EQ(bands, expected);
        // The window has to be destroyed before the video subsystem is shut down below.
        cab.app.window.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(GameEnd, CreditsMinutesByTheWholeSecondsPlayed) {
    const struct {
        std::uint64_t secs;
        // Covers each edge of the rounding: nothing for 0 s, one minute up to 119 s, two from 120
        // s on.
        std::int64_t minutes;
    } cases[] = {{0, 0}, {59, 1}, {60, 1}, {119, 1}, {120, 2}};
    LaunchCabinet cab;
    cab.enter_arcade(12);
    for (const auto& c : cases) {
        // All cases add to the same game's total, so each one is measured by how much it grew.
        const auto before = cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 12");
        ScopedCapture capture;
        on_select(cab.app);
        ASSERT_TRUE(cab.app.game_running);
        cab.end_game_after(c.secs);
        EXPECT_EQ(cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 12") - before, c.minutes)
            << c.secs << " s";
        // A play of 0 s returns before the log line, so the line comes only with minutes.
        EXPECT_EQ(capture.sink().contains("[session] play_minutes"), c.minutes > 0);
        EXPECT_TRUE(capture.sink().contains("Juego terminado"));
    }
    // The game was credited once: nothing is left to credit at the exit.
    EXPECT_FALSE(credit_play_minutes(cab.app, Clock::now(), CreditMoment::Exit));
    // 2^40 s are about 18 thousand million minutes, more than 32 bits hold, so the result stops at
    // the maximum.
    EXPECT_EQ(credited_minutes(std::uint64_t(1) << 40), UINT32_MAX);
    // A clock reading before the start counts as no time at all.
    EXPECT_EQ(whole_seconds(Clock::now(), Clock::now() - 5s), 0u);
}

// Another program holds the system's database: the game's end and a
// favourite go on without waiting for it, and what they wrote is in the
// file, and said in the log, once the lock is gone.
TEST(GameEnd, ABusyDatabaseHoldsNoFrameAndGetsEveryWriteOnceFree) {
    // The short retry delay lets the waiting writes go through soon after the lock is released.
    auto writer = std::make_shared<vlm_core::database::Writer>(
        vlm_core::database::Writer::Options{.retry_after = 20ms, .thread_name = "test-writer"});
    LaunchCabinet cab({}, writer);
    cab.enter_arcade(11);
    // Held by pointer so that the connection can be closed in the middle of the test.
    auto holder = std::make_unique<RawDb>(cab.arcade);
    // The open transaction keeps other connections from writing to this file until the COMMIT
    // below.
    holder->exec("BEGIN EXCLUSIVE; UPDATE games SET rating = 1 WHERE id = 10;");
    ScopedCapture capture;
    on_select(cab.app);
    ASSERT_TRUE(cab.app.game_running);
    cab.end_game_after(125);
    collect_writes(cab.app);
    // True means here that the change was accepted for writing. The star on the wheel comes only
    // with the outcome, as the check of is_fav below shows.
    ASSERT_TRUE(set_selected_favourite(cab.app, true));
    collect_writes(cab.app);
    // Nothing written yet, nothing said yet: the writes wait for the lock,
    // the frames do not.
    EXPECT_FALSE(capture.sink().contains("[sesión] tiempo acreditado"));
    EXPECT_FALSE(capture.sink().contains("add_play_minutes falló"));
    EXPECT_FALSE(cab.app.wheel->selected_item()->is_fav);
    EXPECT_FALSE(cab.app.launch_error);

    holder->exec("COMMIT");
    holder.reset();
    // Waits for the writer thread only. The follow-ups, which log and set the favourite, run in
    // the collect_writes after it.
    ASSERT_TRUE(writes_done(*writer, 60s));
    collect_writes(cab.app);
    // One line although the write had to be tried again: the follow-up gets the final outcome
    // only.
    EXPECT_EQ(messages(capture.sink(), "[sesión] tiempo acreditado"), std::vector<std::string>{"minutos=2;"});
    EXPECT_EQ(cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 11"), 2);
    EXPECT_EQ(cab.arcade_value("SELECT times_played FROM games WHERE id = 11"), 1);
    EXPECT_EQ(cab.arcade_value("SELECT is_fav FROM games WHERE id = 11"), 1);
    EXPECT_TRUE(cab.app.wheel->selected_item()->is_fav);
    // The state database is another file and was not locked, so its row did not depend on the
    // wait.
    EXPECT_EQ(cab.app.state_db->recent_history(-1).value().size(), 1u);
    // Each follow-up was removed as its outcome came in; one left over would mean a write whose
    // end was never collected.
    EXPECT_TRUE(cab.app.write_followups.empty());
    EXPECT_FALSE(cab.app.launch_error);
}

// The notice of a failed play says what made it fail: the game deleted by
// another program meanwhile, or its system's file gone, is no disk that
// takes no changes; a refused write changes nothing.
TEST(GameEnd, AFailedPlaySaysItsCause) {
    // The notice is a pointer to a member, so each case names a text without fixing the language.
    struct Case {
        const char* meanwhile;
        std::string_view VizoduTexts::*notice;
    };
    for (const Case& c : {Case{"game deleted", &VizoduTexts::write_failed_game_gone},
                          Case{"file renamed", &VizoduTexts::write_failed_file_missing}}) {
        SCOPED_TRACE(c.meanwhile);
        auto writer = std::make_shared<vlm_core::database::Writer>();
        VelmoraConfig config;
        LaunchCabinet cab(config, writer);
        cab.app.texts = &texts_for(1);
        cab.enter_arcade(12);
        const bool deleted = std::string_view(c.meanwhile) == "game deleted";
        // The other program deletes the game while it holds the database,
        // from before the launch until after it: the launch's own write
        // (the play's history) waits for it and finds the game gone.
        std::optional<RawDb> other;
        if (deleted) {
            other.emplace(cab.arcade);
            // The deletion is not committed yet, so it takes effect only after the launch has
            // submitted its history write.
            other->exec("BEGIN EXCLUSIVE; DELETE FROM games WHERE id = 12;");
        }
        on_select(cab.app);
        if (deleted) {
            // The game is gone from here on, and the waiting write can go ahead and find that out.
            other->exec("COMMIT");
            other.reset();
        } else {
            // Renamed after the launch, so the write of the minutes looks for the old path and
            // cannot open it.
            fs::rename(cab.arcade, cab.databases / "Arcade Renamed.sqlite");
        }
        cab.end_game_after(60);
        ASSERT_TRUE(writes_done(*writer, 60s));
        collect_writes(cab.app);
        // Only the first failure sets the notice, so this is the cause of that one.
        EXPECT_EQ(cab.app.write_failure_notice, std::string(texts_for(1).*c.notice));
        if (deleted) {
            // The refused write left no history row behind for the deleted game.
            EXPECT_EQ(cab.arcade_value("SELECT COUNT(*) FROM play_history WHERE game_id = 12"), 0);
        }
    }
    // The causes the database names.
    const auto error = [](int code) { return vlm::Error("escritura", vlm::Error(fmt::format("x (SQLite {})", code))); };
    const VizoduTexts& en = texts_for(1);
    // The helper puts the code into the text of an inner error, so this also checks that the code
    // is found below the top of the chain.
    EXPECT_EQ(write_failure_text(en, error(SQLITE_READONLY)), en.write_failed);
    EXPECT_EQ(write_failure_text(en, error(SQLITE_FULL)), en.write_failed_disk_full);
    EXPECT_EQ(write_failure_text(en, error(SQLITE_BUSY)), en.write_failed_busy);
    // An extended code of the I/O error group; no case names it, so it gets the general text.
    EXPECT_EQ(write_failure_text(en, error(SQLITE_IOERR_SHORT_READ)), en.write_failed_other);
    EXPECT_EQ(write_failure_text(en, error(SQLITE_CORRUPT)), en.write_failed_damaged);
}

// A write the database refuses is said on screen once a session, in the
// player's language; the log has each one.
TEST(GameEnd, ARefusedWriteIsSaidOnScreenOnce) {
    auto writer = std::make_shared<vlm_core::database::Writer>();
    VelmoraConfig config;
    LaunchCabinet cab(config, writer);
    cab.app.texts = &texts_for(1);
    cab.enter_arcade(12);
    // Refuses every UPDATE on the games table. Recording a play and adding minutes both change a
    // game's row, so both fail.
    RawDb(cab.arcade).exec("CREATE TRIGGER no_writes BEFORE UPDATE ON games BEGIN SELECT RAISE(ABORT, 'read only'); END");
    ScopedCapture capture;
    on_select(cab.app);
    cab.end_game_after(60);
    ASSERT_TRUE(writes_done(*writer, 60s));
    collect_writes(cab.app);
    // The trigger's message says "read only", but the text is chosen by the result code, and a
    // trigger's abort is not the read-only code.
    EXPECT_EQ(cab.app.write_failure_notice, std::string(texts_for(1).write_failed_other));
    EXPECT_FALSE(cab.app.launch_error);
    EXPECT_EQ(messages(capture.sink(), "[db-writer] escritura no realizada").size(), 2u);  // history and minutes
    // The file did open, so the follow-up reports the write and not the opening as failed.
    EXPECT_TRUE(capture.sink().contains("add_play_minutes falló"));
    EXPECT_FALSE(capture.sink().contains("[sesión] tiempo acreditado"));

    // Takes the notice away as if it had been dismissed. The note that one was already shown stays
    // set.
    cab.app.write_failure_notice.reset();
    ASSERT_TRUE(set_selected_favourite(cab.app, true));
    ASSERT_TRUE(writes_done(*writer, 60s));
    collect_writes(cab.app);
    EXPECT_FALSE(cab.app.write_failure_notice);
    // The second failure still reaches the log through the favourite's own follow-up.
    EXPECT_TRUE(capture.sink().contains("No se pudo guardar el favorito"));
}

// Only a refused write of something the player did is told: the reminders
// of the wheel's place, written on entering a system, only go to the log.
TEST(GameEnd, TheWheelsRemindersAreNotToldWhenRefused) {
    // The "[state] " prefix alone does not silence a write; the key after it decides. A text
    // without the prefix is told as well.
    for (const char* told : {"[state] historial Galaxy Raiders", "[state] mode_single", "[state] attract_timeout_secs",
                             "favorito Galaxy Raiders", "minutos Galaxy Raiders"})
        EXPECT_TRUE(write_failure_is_told(told)) << told;
    // "wheel_idx:" is matched as a prefix, so it covers the main menu and any system name.
    for (const char* quiet : {"[state] wheel_idx:Main Menu", "[state] wheel_idx:Arcade Classics",
                              "[state] vizodu:last_system", "[state] wheel_view"})
        EXPECT_FALSE(write_failure_is_told(quiet)) << quiet;
}

TEST(GameEnd, WaitsForTheLauncherWithoutBlocking) {
    LaunchCabinet cab;
    // Set by hand without a start time or game id, so the end below has no minutes to credit.
    cab.app.game_running = true;
    cab.app.rocketlauncher_child = sleeper();
    const auto t0 = Clock::now();
    poll_game_end(cab.app, Clock::now());
    // The child has up to 30 s to live, so a poll that waited for it would break this limit by
    // far.
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(cab.app.game_running);
    cab.app.rocketlauncher_child->kill();
    // Waits for the killed child to be gone, so the next poll finds it ended.
    cab.app.rocketlauncher_child->wait_for(5s);
    poll_game_end(cab.app, Clock::now());
    EXPECT_FALSE(cab.app.game_running);
    EXPECT_FALSE(cab.app.rocketlauncher_child);

    // A running flag without a child counts as an ended game.
    cab.app.game_running = true;
    poll_game_end(cab.app, Clock::now());
    EXPECT_FALSE(cab.app.game_running);
}

TEST(GameEnd, HeldKeyWaitsForItsReleaseAndThePreviewResumesUnlessCovered) {
    const struct {
        const char* what;
        // Points to the App flag a case changes; null changes nothing.
        bool App::*flag;
        bool value;
        bool resumed;
    } cases[] = {{"nothing open", nullptr, false, true},
                 {"settings", &App::settings_open, true, false},
                 {"side menu", &App::sidebar_open, true, false},
                 {"window without focus", &App::event_loop_active, false, false}};
    for (const auto& c : cases) {
        LaunchCabinet cab;
        cab.enter_arcade(12);
        cab.give_preview_player();
        on_select(cab.app);
        ASSERT_TRUE(cab.app.game_running) << c.what;
        // The launch paused it, so a clear flag after the game can only come from its end.
        EXPECT_TRUE(cab.app.video->player->shared()->pause_flag.load());
        // Emptied so that a value found after the game's end proves the selection was applied
        // again.
        cab.app.navigated_key.reset();
        // Changed during the game, because it is the state at the game's end that decides about
        // the preview.
        if (c.flag) cab.app.*c.flag = c.value;
        cab.keys->down = {SDL_SCANCODE_RETURN};  // the emulator's exit key, still down
        // Taken after the launch, so the step of one counted below comes from the game's end
        // alone.
        const auto generation = cab.app.guard_generation;
        cab.end_game_after(3);
        EXPECT_EQ(cab.app.video->player->shared()->pause_flag.load(), !c.resumed) << c.what;
        EXPECT_TRUE(cab.app.navigated_key) << c.what;  // the selection's media applied again
        EXPECT_EQ(cab.app.guard_generation, generation + 1);

        // The key was already down when the game ended, so it must not start the game again.
        EXPECT_FALSE(accept_select_press(cab.app, SDL_SCANCODE_RETURN)) << c.what;
        cab.keys->down.clear();
        // The guard is told of the release as well; clearing the fake keyboard alone is not the
        // event.
        select_key_released(cab.app, SDL_SCANCODE_RETURN);
        cab.keys->down = {SDL_SCANCODE_RETURN};  // pressed anew
        EXPECT_TRUE(accept_select_press(cab.app, SDL_SCANCODE_RETURN)) << c.what;
    }
}

TEST(Exit, WritesWhereTheUserWasAndLeavesNoWriteAheadLogs) {
    const struct {
        const char* what;
        bool list_mode;
    } cases[] = {{"system wheel", false}, {"search list", true}};
    for (const auto& c : cases) {
        VelmoraConfig config;
        config.vlm_remember_position = true;
        // Both shutdown settings are on, so the zero power requests below come from the way of
        // closing and not from the settings.
        config.cabinet_shutdown_on_exit = true;
        config.vlm_exit_action_shutdown = true;
        LaunchCabinet cab(config);
        cab.enter_arcade(11);
        cab.app.wheel_view = 2;
        if (c.list_mode) cab.app.global_search_mode = true;
        const auto index = std::to_string(cab.app.wheel->selected);
        // Must be open now, or finding it closed after the exit would prove nothing.
        ASSERT_TRUE(cab.app.current_db);
        ScopedCapture capture;
        run_on_close(cab.app);  // a window close: no power-off whatever the settings
        EXPECT_EQ(cab.power->requests, 0);
        EXPECT_FALSE(cab.app.state_db);
        EXPECT_FALSE(cab.app.current_db);
        for (const auto& db : {cab.databases / "vlm_state.db", cab.arcade}) {
            // A log that is missing and one that is empty are equally good: either way no change
            // is left outside the database file.
            const fs::path wal = db.string() + "-wal";
            EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << wal;
        }
        // Opened anew from the file, so the values read below are the ones that were really
        // stored.
        auto state = vlm_core::database::StateDb::open(cab.databases / "vlm_state.db").value();
        EXPECT_EQ(state.get("vizodu:last_system"), "Arcade");
        // The view set as number 2 above is stored by its name.
        EXPECT_EQ(state.get("wheel_view"), "horizontal");
        // In the search list the selected index is a place in the results and not on the system's
        // wheel, so no index is stored for "Arcade".
        EXPECT_EQ(state.get("wheel_idx:Arcade"), c.list_mode ? std::nullopt : std::optional(index)) << c.what;
        const auto events = capture.sink().events();
        ASSERT_FALSE(events.empty());
        // The closing line must be the last event: anything logged after it would mean work after
        // the reported end.
        EXPECT_EQ(events.front().message, "=== Cerrando Velmora Vizodu ===");
        EXPECT_EQ(events.back().message, "[sesion] FIN LIMPIO — run_on_close completado");
    }
}

TEST(Exit, EndsARunningGameEvenOneThatIgnoresTermAndCreditsIt) {
    LaunchCabinet cab;
    cab.enter_arcade(12);
    on_select(cab.app);
    ASSERT_TRUE(cab.app.game_running);
    // Lets the script from the real launch finish before another process takes its place.
    cab.app.rocketlauncher_child->wait_for(10s);
    // In the stand-in's place: a launcher that shrugs SIGTERM off.
    vlm::ProcessOptions o;
    // The empty trap makes the shell ignore SIGTERM, and the loop keeps it running, so only
    // SIGKILL can end it.
    o.argv = {"sh", "-c", "trap '' TERM; while :; do sleep 1; done"};
    o.out = o.err = vlm::Stdio::discard;
    cab.app.rocketlauncher_child = vlm::Process::spawn(o).value();
    const pid_t pid = cab.app.rocketlauncher_child->pid();
    // Moves the start back instead of waiting: 61 s and the short time of the exit itself still
    // make one minute.
    cab.app.game_started_at = Clock::now() - 61s;
    const auto t0 = Clock::now();
    run_on_close(cab.app);
    // Leaves room for the polite wait that must run out first, and still shows that the exit does
    // not hang.
    EXPECT_LT(Clock::now() - t0, 6s);
    EXPECT_FALSE(cab.app.rocketlauncher_child);
    EXPECT_FALSE(cab.app.game_running);
    // Signal 0 only asks whether the process exists. An ended child that was not waited for would
    // still answer, so a failure proves both.
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
    EXPECT_EQ(cab.arcade_value("SELECT play_minutes_total FROM games WHERE id = 12"), 1);
}

TEST(Exit, CloseScriptGetsItsArgumentsAndAtMostFiveSeconds) {
    const struct {
        // Given to the script as its first argument: 10 s is over the limit and 1 s within it.
        const char* sleep;
        bool ended;
    } cases[] = {{"10", true}, {"1", false}};
    for (const auto& c : cases) {
        VelmoraConfig config;
        // Both scripts are switched on, to show that the cabinet's one is chosen and the other
        // left alone.
        config.cabinet_on_close_script_enabled = config.on_close_script_enabled = true;
        config.cabinet_on_close_script = "Scripts/close.sh";
        // The two spaces and the quotes test the splitting: the script must get exactly two
        // arguments, the second with its space inside.
        config.cabinet_on_close_script_args = fmt::format("{}  \"My Games\"", c.sleep);
        config.on_close_script = "Scripts/never.sh";
        LaunchCabinet cab(config);
        const fs::path script = cab.dir.path() / "Scripts" / "close.sh";
        fs::create_directories(script.parent_path());
        // The arguments are written down before the sleep, so they can be checked even when the
        // script is cut short.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/got\"\n"
                                 "sleep \"$1\"\n";
        fs::permissions(script, fs::perms::owner_all);
        ScopedCapture capture;
        const auto t0 = Clock::now();
        run_on_close(cab.app);
        const auto took = Clock::now() - t0;
        // The brackets show where each argument begins and ends, so a name split at its space
        // would give an extra line.
        EXPECT_EQ(read_text(script.parent_path() / "got"), fmt::format("[{}]\n[My Games]\n", c.sleep));
        EXPECT_EQ(capture.sink().contains("on_close_script tardó más de 5 s"), c.ended) << c.sleep;
        EXPECT_FALSE(capture.sink().contains("launch_script falló"));  // the plain set's script never ran
        if (c.ended) {
            // At least 5 s shows that the script got its full time, and under 7 s that its 10 s
            // sleep was not waited for.
            EXPECT_GE(took, 5s);
            EXPECT_LT(took, 7s);
        } else {
            // A script that ends by itself must not cost the whole limit: the exit goes on as soon
            // as it is done.
            EXPECT_LT(took, 4s);
        }
    }
}
