/*
 * Runs the desktop's start-up against a temporary program folder and checks the state it leaves:
 * systems, game list, chosen game, settings, displays and notices. A test first writes databases,
 * settings and state keys, because start-up reads them, and then calls start(). That builds the
 * app, fills it and polls until the list job has answered. The state keys, displays, hook scripts
 * and intro are replaced by objects of the fixture, which record what start-up asked for. Some
 * tests go on to switch system or take in a changed settings file, and two check small helpers
 * without an app.
 */
#include "desktop/src/app/frame/desktop_app.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "platform/testing/display_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;
using vlm::platform::DisplayMode;
using vlm::platform::FakeDisplayControl;

class MapStateKeys : public StateKeys {
public:
    // The transparent comparison lets get() look up a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> keys;
    std::optional<std::string> get(std::string_view key) override {
        auto it = keys.find(key);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
};

// PATH without ffmpeg for the test's lifetime, unless the folder has one.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        // Copied before the change, since setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

class AppStartup : public ::testing::Test {
protected:
    AppStartup() : path_(dir_.path().string()) { fs::create_directories(dir_.path() / "Databases"); }

    // A system database with `count` games named "Game N", ids 1..count.
    void add_system(const std::string& name, int count) {
        // The first call creates the file with its tables; the plain connection after it then only
        // has to insert rows.
        const std::string path = (dir_.path() / "Databases" / (name + ".sqlite")).string();
        ASSERT_TRUE(db::open_system_db(path));
        auto conn = db::Connection::open(path, db::OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        db::testing::exec(*conn, "BEGIN");
        // The number is padded to three digits, as in "Game 007", "Game 051" and "Game 100", so
        // sorting by name gives the same order as sorting by id. Up to 999 games, the game with id
        // n is therefore in row n - 1, which the expected top rows rely on.
        for (int i = 1; i <= count; ++i)
            db::testing::exec(*conn, "INSERT INTO games (id, name) VALUES (" + std::to_string(i) + ", 'Game " +
                                         std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + "')");
        db::testing::exec(*conn, "COMMIT");
    }

    // Loads the present settings, applies the change and saves them back, so members the test
    // doesn't name keep their values. It must run before start(), which reads the file.
    void configure(const std::function<void(config::AppConfig&)>& change) {
        auto env = config::AppEnvironment::current();
        env.exe_folder = dir_.path();
        auto c = config::load_config(dir_.path(), env, nullptr);
        change(c);
        ASSERT_TRUE(config::save_config(dir_.path(), c, nullptr));
    }

    // Start-up, then the first frames' polls until the list job has answered.
    std::unique_ptr<DesktopApp> start() {
        auto app = start_without_rows();
        poll_list_loader(*app, vlm::testing::kEventLimit);
        return app;
    }
    // Stops where the first frame would begin: the app is filled, but the list job's answer has
    // not been collected. The services hold pointers to fixture members and lambdas that capture
    // the fixture, so the app must not outlive the test.
    std::unique_ptr<DesktopApp> start_without_rows() {
        StartupServices services;
        services.program_dir = dir_.path();
        services.state = &state_;
        services.displays = &display_;
        services.run_hook_script = [this](const std::string& script) -> std::optional<vlm::Process> {
            // Only the path is recorded. Returning no process means that no script is ever run by
            // these tests.
            scripts_run_.push_back(script);
            return std::nullopt;
        };
        services.start_intro = [this] {
            ++intros_;
            return true;
        };
        auto app = app_state_new(services);
        app_fill(*app, services);
        return app;
    }

    // The order of these members matters: path_ is built from dir_, so the folder must exist
    // first, and PATH is restored before the folder object is destroyed.
    TempDir dir_;
    ScopedPath path_;
    MapStateKeys state_;
    // Settings number the monitors from 1, so 1 is A, which is landscape, and 2 is B, which is
    // portrait.
    FakeDisplayControl display_{{{"A", {1920, 1080, 0}}, {"B", {1080, 1920, 1}}}};
    std::vector<std::string> scripts_run_;
    int intros_ = 0;
};

TEST_F(AppStartup, EmptyDatabasesFolderPlaysTheIntroAndTouchesNothingElse) {
    configure([](config::AppConfig& c) {
        c.on_start_script_enabled = true;
        c.on_start_script = "start.sh";
        // Monitor 2 is portrait, so asking for landscape would cause a rotation if start-up got
        // that far. Together with the enabled script this gives the empty-folder path something to
        // skip, and the empty records below prove that it did.
        c.desktop_displays[0] = {2, config::DisplayRotation::Landscape, true, {}};
    });
    auto app = start();
    EXPECT_TRUE(app->systems.empty());
    EXPECT_FALSE(app->db);
    EXPECT_TRUE(app->game_list.empty());
    EXPECT_EQ(app->current_db_path, "velmora.sqlite");
    EXPECT_EQ(intros_, 1);
    EXPECT_TRUE(app->intro_playing);
    EXPECT_TRUE(scripts_run_.empty());
    EXPECT_TRUE(display_.changes.empty());
    EXPECT_TRUE(app->pending_window_commands.empty());
    EXPECT_EQ(app->rom_extensions.size(), 144u);
    EXPECT_EQ(app->rom_extensions[5].first, "iso");
}

TEST_F(AppStartup, AnImportCutShortLeavesNoSystemAfterTheStart) {
    add_system("Arcade", 3);
    // What an import killed in mid-write leaves: its database under the
    // importing name, with SQLite's side file.
    const std::filesystem::path half = db::importing_path(dir_.path() / "Databases" / "Half.sqlite");
    // This creates a real database, not a damaged file, so its name is what marks it as
    // unfinished.
    ASSERT_TRUE(db::open_system_db(half.string()));
    std::ofstream(half.string() + "-wal") << "partial";
    auto app = start();
    ASSERT_EQ(app->systems.size(), 1u);
    EXPECT_EQ(app->systems[0].name, "Arcade");
    EXPECT_FALSE(std::filesystem::exists(half));
    EXPECT_FALSE(std::filesystem::exists(half.string() + "-wal"));
}

TEST_F(AppStartup, RememberedGameIdChoosesTheGameOrFallsBackToTheFirst) {
    add_system("Arcade", 100);
    add_system("Zeta", 3);
    struct Case {
        const char* stored;
        std::int64_t selected;
        // The text must be a whole number that names an existing game. A leading plus is accepted,
        // but "12a" is rejected altogether and not read as 12; zero, negative, empty and unknown
        // ids also fall back to game 1. Id 51 is in row 50, and with 100 rows the top row for it
        // is 28.
        std::size_t top_row;
    } cases[] = {{"51", 51, 28}, {"3", 3, 0}, {"+51", 51, 28}, {"0", 1, 0},
                 {"-5", 1, 0},   {"12a", 1, 0}, {"", 1, 0},    {"999", 1, 0}};
    for (const auto& c : cases) {
        // The whole map is replaced in each round, so no key from the round before can affect the
        // choice.
        state_.keys = {{"vl:last_system", "Arcade"}, {"vl:last_game_id", c.stored}};
        auto app = start();
        ASSERT_TRUE(app->db) << c.stored;
        EXPECT_EQ(app->selected_system, 0u);
        EXPECT_EQ(app->selected_game, c.selected) << c.stored;
        ASSERT_TRUE(app->detail) << c.stored;
        EXPECT_EQ(app->detail->id, c.selected);
        EXPECT_EQ(app->game_list_top_row, c.top_row) << c.stored;
        EXPECT_TRUE(app->scroll_to_system);
    }
    // The first frame does not wait for the list: the rows and the choice
    // of game follow the list job's answer.
    state_.keys = {{"vl:last_system", "Arcade"}, {"vl:last_game_id", "51"}};
    auto early = start_without_rows();
    ASSERT_TRUE(early->list_loader);
    EXPECT_TRUE(early->game_list.empty());
    EXPECT_FALSE(early->selected_game);
    EXPECT_EQ(early->list_total_games, 100u) << "the badge has its total at once";
    poll_list_loader(*early, vlm::testing::kEventLimit);
    EXPECT_EQ(early->game_list.size(), 100u);
    EXPECT_EQ(early->selected_game, 51);
    EXPECT_EQ(early->game_list_top_row, 28u);

    state_.keys = {{"vl:last_system", "Zeta"}};
    auto app = start();
    EXPECT_EQ(app->selected_system, 1u);
    EXPECT_EQ(app->game_list.size(), 3u);
    EXPECT_EQ(app->system_game_counts.at(app->current_db_path), 3u);
    // Switching system loads its list; an index past the list changes nothing.
    ASSERT_TRUE(open_system(*app, 0));
    // No poll is needed here: unlike start-up, a switch has its rows when open_system returns. It
    // also leaves no game selected.
    EXPECT_EQ(app->game_list.size(), 100u);
    EXPECT_FALSE(app->selected_game);
    EXPECT_FALSE(open_system(*app, 9));
    EXPECT_EQ(app->selected_system, 0u);
}

// The system opened at start-up reads what a later switch reads: the
// recent plays (Play Statistics' "last played") and the keep choices.
TEST_F(AppStartup, TheFirstSystemReadsTheRecentPlaysAndTheKeepChoices) {
    add_system("Arcade", 3);
    const std::string arcade = (dir_.path() / "Databases" / "Arcade.sqlite").string();
    {
        // The inner block closes this connection before start-up opens the same database. The keep
        // choices are stored in the system's own database, whereas the play history goes to the
        // shared state through the write queue.
        auto conn = db::Connection::open(arcade, db::OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        db::testing::exec(*conn, "INSERT OR REPLACE INTO app_state (key, value) VALUES ('b2s_keep_backglass', '1'), "
                                 "('marquee_keep', '0')");
    }
    ASSERT_TRUE(queue_state_write(dir_.path(), [arcade](db::Connection& c) {
        db::testing::exec(c, "INSERT INTO play_history (game_id, game_name, system_name, db_path) VALUES (2, "
                             "'Game 002', 'Arcade', '" + arcade + "')");
    }));
    // The write above is only queued. Without waiting for it, start-up could read the history
    // before the row is there.
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    auto app = start();
    ASSERT_EQ(app->recent_history.size(), 1u);
    EXPECT_EQ(app->recent_history[0].game_name, "Game 002");
    EXPECT_TRUE(app->b2s_keep);
    EXPECT_FALSE(app->marquee_keep);
}

// Another program saves velmora.json while the desktop runs: what the
// desktop did not change takes the file's value, in the settings and in
// the open Preferences window; what it changed stays its own.
TEST_F(AppStartup, AnotherProgramsSaveIsTakenIn) {
    add_system("Arcade", 1);
    auto app = start();
    app->show_settings = true;
    // The window's copy is taken before the desktop's edit, so it stands for the settings as they
    // were when Preferences opened.
    app->settings_memory.opening = app->config;
    app->config.show_preview = !app->config.show_preview;  // the desktop's own edit, not saved yet
    // The other program's save: a member both write, and one the desktop changed.
    config::AppConfig other = config::load_config(dir_.path(), config::AppEnvironment{}, nullptr);
    // Keeps what the other program read before it made its changes; save_config receives it next
    // to the new values as the starting point of that save.
    const config::AppConfig other_read = other;
    other.vlm_transitions_enabled = false;
    other.cabinet_displays[0].rotation = config::DisplayRotation::Portrait;
    // Set to the opposite of the desktop's value, so the check below can tell which of the two was
    // kept.
    other.show_preview = app->config.show_preview == false ? true : false;
    ASSERT_TRUE(config::save_config(dir_.path(), other, nullptr, &other_read));

    // The time is a parameter, so the test can pass a moment two seconds ahead instead of
    // sleeping.
    follow_settings_file(*app, Clock::now() + std::chrono::seconds(2));
    EXPECT_FALSE(app->config.vlm_transitions_enabled);
    EXPECT_EQ(app->config.cabinet_displays[0].rotation, config::DisplayRotation::Portrait);
    EXPECT_EQ(app->config.show_preview, !other.show_preview) << "the desktop's own edit stays";
    ASSERT_TRUE(app->settings_memory.opening);
    EXPECT_FALSE(app->settings_memory.opening->vlm_transitions_enabled);

    // The desktop's save then writes its edit and keeps the other's values.
    ASSERT_TRUE(write_settings(*app, app->config));
    // Read back from disk, so the checks cover what was written and not just what the app holds in
    // memory.
    const auto saved = config::load_config(dir_.path(), config::AppEnvironment{}, nullptr);
    EXPECT_FALSE(saved.vlm_transitions_enabled);
    EXPECT_EQ(saved.cabinet_displays[0].rotation, config::DisplayRotation::Portrait);
    EXPECT_EQ(saved.show_preview, app->config.show_preview);
}

TEST(StartupDisplaysRecord, NamesThePrincipalAndEachSlotsFlagRoleAndMonitor) {
    config::AppConfig c;
    EXPECT_EQ(startup_displays_record(c),
              "[b2s] desktop_principal=1 display1(en=false,role=BackglassMarquee,mon=0) "
              "display2(en=false,role=BackglassMarquee,mon=0) display3(en=false,role=BackglassMarquee,mon=0)");
    c.desktop_principal = 2;
    c.desktop_displays[1] = {.monitor = 3, .enabled = true, .role = config::DisplayRole::DMD};
    // The slot stays disabled, yet its monitor number must appear in the record. Slots count from
    // 1 in the text, so index 2 is display3.
    c.desktop_displays[2].monitor = 7;
    EXPECT_EQ(startup_displays_record(c),
              "[b2s] desktop_principal=2 display1(en=false,role=BackglassMarquee,mon=0) "
              "display2(en=true,role=DMD,mon=3) display3(en=false,role=BackglassMarquee,mon=7)");
}

// Arguments are the number of rows and the chosen row. Row 23 still fits with the list at its top,
// while row 24 moves the top to 24. Row 50 gives 48 among 500 rows but only 28 among 100, because
// the top may not pass the start of the last full page. A list of 10 rows never scrolls.
TEST(InitialTopRow, ShowsTheChosenRowWithinTheLastFullPage) {
    EXPECT_EQ(initial_top_row(100, 50), 28u);
    EXPECT_EQ(initial_top_row(500, 50), 48u);
    EXPECT_EQ(initial_top_row(10, 9), 0u);
    EXPECT_EQ(initial_top_row(500, 23), 0u);
    EXPECT_EQ(initial_top_row(500, 24), 24u);
}

TEST_F(AppStartup, StateKeysReplaceTheListsAndABadOneIsIgnored) {
    add_system("Alpha", 1);
    add_system("Beta", 1);
    add_system("Gamma", 1);
    // "Nope" names no system and "Beta" is missing from the stored order. The unknown name is
    // skipped when the systems are sorted but stays in the setting, and the unlisted system goes
    // last. A single number makes the whole category order invalid, so "Consolas" is not kept
    // either.
    state_.keys = {{"systems_order", R"(["Gamma","Nope","Alpha"])"},
                   {"categories_order", R"(["Consolas", 3])"},
                   {"collapsed_categories", R"(["Otros","Pinballs"])"}};
    auto app = start();
    ASSERT_EQ(app->systems.size(), 3u);
    EXPECT_EQ(app->systems[0].name, "Gamma");
    EXPECT_EQ(app->systems[1].name, "Alpha");
    EXPECT_EQ(app->systems[2].name, "Beta");
    EXPECT_EQ(app->config.systems_order, (std::vector<std::string>{"Gamma", "Nope", "Alpha"}));
    EXPECT_TRUE(app->config.categories_order.empty());  // not an array of texts
    EXPECT_EQ(app->collapsed_categories, (std::set<std::string>{"Otros", "Pinballs"}));
    EXPECT_EQ(app->selected_system, 0u);  // no remembered system: the first one
}

TEST_F(AppStartup, MissingVideoToolSetsTheNoticeInTheConfiguredLanguage) {
    configure([](config::AppConfig& c) { c.language = config::UiLanguage::Spanish; });
    // Must exist before start-up runs, since the line it looks for is logged during the start.
    vlm::log::ScopedCapture capture;
    auto app = start();
    EXPECT_EQ(app->status_message,
              "ffmpeg.exe no encontrado en tools\\ — la vista previa de video estará desactivada.");
    EXPECT_TRUE(capture.sink().contains("[startup] ffmpeg.exe no encontrado — preview de video desactivado"));

    // PATH points at the program folder itself and not at its tools folder, so this second start
    // can only find the tool through the tools folder. The file is made executable so that it
    // counts as a program.
    fs::create_directories(dir_.path() / "tools");
    const fs::path tool = dir_.path() / "tools" / "ffmpeg";
    std::ofstream(tool) << "#!/bin/sh\n";
    fs::permissions(tool, fs::perms::owner_all);
    EXPECT_EQ(start()->status_message, "");
}

TEST_F(AppStartup, DisplaysAreRotatedOnlyWhereTheyDifferAndTheWindowGoesToItsMonitor) {
    add_system("Arcade", 2);
    configure([](config::AppConfig& c) {
        c.desktop_displays[0] = {2, config::DisplayRotation::Portrait, true, {}};   // B is already portrait
        c.desktop_displays[1] = {1, config::DisplayRotation::Portrait, true, {}};   // A is landscape
        c.desktop_displays[2] = {7, config::DisplayRotation::Landscape, true, {}};  // unknown, landscape
    });
    auto app = start();
    // Only A needs a change: its width and height are swapped and its rotation goes from 0 to 1. B
    // already stands as wanted, and monitor 7 doesn't exist, so neither causes a call.
    ASSERT_EQ(display_.changes.size(), 1u);
    EXPECT_EQ(display_.changes[0].output, "A");
    EXPECT_EQ(display_.changes[0].mode, (DisplayMode{1080, 1920, 1}));
    // A is still listed as landscape, the way it stood before the rotation, and the unknown
    // monitor 7 gets no entry.
    EXPECT_EQ(app->monitor_orientations,
              (config::MonitorOrientations{{1, config::DisplayRotation::Landscape}, {2, config::DisplayRotation::Portrait}}));
    // The move has to come before maximising, so that the window fills the monitor it was moved
    // to.
    EXPECT_EQ(app->pending_window_commands,
              (std::vector<WindowCommand>{{WindowCommand::Kind::MoveTo, 0, 0}, {WindowCommand::Kind::Maximise}}));
}

TEST_F(AppStartup, StartScriptRunsWhenEnabled) {
    add_system("Arcade", 1);
    configure([](config::AppConfig& c) {
        c.on_start_script_enabled = true;
        c.on_start_script = "scripts/start.sh";
    });
    // The returned app is dropped at once; the record of scripts belongs to the fixture and is
    // still there to check.
    start();
    EXPECT_EQ(scripts_run_, (std::vector<std::string>{"scripts/start.sh"}));
}

}  // namespace
}  // namespace vlm_desktop::app
