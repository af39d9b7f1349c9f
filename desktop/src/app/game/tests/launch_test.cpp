// Launching games through a stand-in RocketLauncher that writes down its
// arguments, recording the plays, the recent view, and saving the editor's
// changes.
#include "desktop/src/app/game/launch.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/games_write_job.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/collection/state_db.h"
#include "desktop/src/app/frame/messages.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/db/edit_form.h"
#include "desktop/src/texts/ui_texts.h"
#include "platform/executable.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/app/testing/state_db.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or can't be opened gives an empty list, because the first getline fails
// at once. A launcher that never ran therefore shows up as a failed comparison, not a crash. An
// empty argument still counts as an empty line, so later arguments keep their places.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::shared_ptr<const fs::path> shared(const fs::path& p) { return std::make_shared<const fs::path>(p); }

// A program folder with two systems, the stand-in launcher and the first
// game with a ROM file selected.
struct LaunchBench {
    // The order matters. The rows are changed before the scan and the load, so the app first sees
    // them with their final file names. The launcher is in place before the first game is
    // selected. After this a launch goes through unless a test breaks one of its conditions.
    LaunchBench() {
        arcade = folder.add_system("Arcade_Classics", {"Pac-Man", "Galaga", "Dig Dug"});  // ids 1, 2, 3
        pinball = folder.add_system("Pinball", {"Medieval", "Attack"});
        // The rows differ on purpose: game 1 has a file name with an extension, game 2 a
        // RocketLauncher name of blanks only, the pinball game one with spaces around it. Game 3
        // is given no file name, which the missing ROM case relies on.
        sql(arcade, "UPDATE games SET filename = 'pacman.zip' WHERE id = 1");
        sql(arcade, "UPDATE games SET filename = 'galaga', rl_name = '   ' WHERE id = 2");
        sql(pinball, "UPDATE games SET filename = 'mm', rl_name = ' Medieval Madness ' WHERE id = 1");
        folder.scan();
        // Counts the calls, so a test can tell a launch that reached the start from one that was
        // refused. The hook captures this bench by pointer, so a bench must stay where it was
        // built.
        app().media_hooks.stop_preview = [this](DesktopApp&) { ++preview_stops; };
        load_listed_database(app(), arcade);
        // Launching is blocked while this is false, so every bench sets it before a test can start
        // anything.
        app().startup_key_guard_done = true;
        // The stand-in: its arguments one a line beside it, then it runs
        // until the test lets it end (end_launcher), at most 30 s.
        fs::create_directories(folder.dir.path() / "RL");
        // Both side files hang off the script's own path: ".args" is written first, ".end" is
        // polled every 0.05 s, 600 times at most. The temporary stream closes at the end of the
        // statement, so the script is complete on disk before it is made executable.
        std::ofstream(launcher()) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                                     "i=0; while [ ! -e \"$0.end\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
        ::chmod(launcher().c_str(), 0755);
        // Relative and with a detour through "..", so a launch has to resolve it against the
        // program folder to reach the script that launcher() names.
        app().config.rl_path = "RL/../RL/RocketLauncher";
        select_game_inner(app(), 1);
    }
    DesktopApp& app() { return folder.app; }
    fs::path launcher() const { return folder.dir.path() / "RL" / "RocketLauncher"; }
    // The file's existence is the signal; its content is not read. It is never removed, so later
    // launches in the same bench write their arguments and end without waiting.
    void end_launcher() { std::ofstream(launcher().string() + ".end") << ""; }
    std::vector<std::string> arguments() {
        const fs::path args = launcher().string() + ".args";
        end_launcher();
        vlm::testing::wait_until([&] { return fs::exists(args); });
        auto process = std::move(app().launched_process);
        // This wait makes the result reliable. The shell creates the file before printf fills it,
        // and from the second launch on the file of the previous one already exists. Only after
        // the process has ended are the lines sure to be those of this launch.
        if (process) (void)process->wait();
        return lines_of(args);
    }
    // Builds the complete argument list in order, so an extra, missing or moved argument fails the
    // comparison as well as a wrong value.
    static std::vector<std::string> expected(const std::string& system, const std::string& rom) {
        // The path after "-f" is that of the running program, here the test binary itself. If it
        // can't be found, an empty argument is expected in its place.
        auto exe = vlm::platform::executable_path();
        return {"-s", system, "-r", rom, "-f", exe ? exe->string() : "", "-p", "Velmora", "-c", "1", "-o", "1"};
    }
    // Opens a connection for the one statement and lets it go on return, so the bench keeps no
    // handle on a database that the app is using.
    static void sql(const fs::path& db, const std::string& statement) {
        auto conn = ProgramFolder::open(db);
        // The RocketLauncherUI worker may be reading the file, and its
        // handle's closing checkpoint holds writers off for a moment.
        exec(conn, "PRAGMA busy_timeout = 5000");
        exec(conn, statement);
    }
    ProgramFolder folder;
    fs::path arcade, pinball;
    // Stays 0 when a launch is refused and becomes 1 when a game starts.
    int preview_stops = 0;
};

// Gives each test a bench of its own. Tests that walk through a table of cases build a further
// LaunchBench for every row, so that no state passes from one case to the next.
struct Launch : ::testing::Test, LaunchBench {};

TEST_F(Launch, EachSourceStartsItsGameWithTheFixedCommandLine) {
    // The system list: underscores of the database name become spaces, a
    // blank RocketLauncher name gives way to the file name.
    select_game_inner(app(), 2);
    // "Arcade_Classics" has to arrive as "Arcade Classics", and the three blanks in the
    // RocketLauncher name must not be passed on, which leaves "galaga".
    launch_game(app());
    EXPECT_EQ(app().status_message, "");
    EXPECT_EQ(arguments(), expected("Arcade Classics", "galaga"));

    // The all-systems search: a RocketLauncher name is passed untrimmed.
    app().global_search_mode = true;
    app().search_input = "med";
    // Game id 1 exists in both databases: Pac-Man in the loaded one, Medieval in the other. The
    // expected name can only come from the database that the entry points to.
    app().cross_system_results = {FavoriteEntry{"Medieval", "Pinball", "", shared(pinball), 1, false}};
    app().cross_system_selected = 0;
    launch_game(app());
    EXPECT_EQ(arguments(), expected("Pinball", " Medieval Madness "));

    // A global view: its entry's game, read from that entry's database.
    app().global_search_mode = false;
    app().list_view = ListView::GlobalFavorites;
    // The entry's system name is passed as it stands, underscore included, unlike the name derived
    // from the loaded database. The ROM keeps its ".zip" here, although the play history drops it.
    app().global_rows = {FavoriteEntry{"Pac-Man", "Arcade_Classics", "", shared(arcade), 1, true}};
    app().global_selected_index = 0;
    // With no detail held for the view, the game's data has to be read through the entry's path.
    app().global_detail.reset();
    launch_game(app());
    EXPECT_EQ(arguments(), expected("Arcade_Classics", "pacman.zip"));
}

TEST_F(Launch, GuardsAndFailuresStartNothing) {
    // The status text has its own small notation: "before" means the old message was left alone,
    // an empty text that it was cleared, a trailing space that only the beginning is compared, and
    // "{dir}" stands for the bench's folder.
    struct Case {
        const char* name;
        std::function<void(DesktopApp&)> set;
        std::string log, status;
    };
    // Each row breaks one thing in a bench that could otherwise launch. The key guards come first
    // and leave the old status message; an unusable selection in a global view clears it. Rows
    // that log "guard OK" passed the guards and failed later, while reading the game or starting
    // the launcher.
    const Case cases[] = {
        {"start-up keys held", [](DesktopApp& a) { a.startup_key_guard_done = false; },
         "[launch] BLOQUEADO — teclas de inicio aún no liberadas", "before"},
        {"intro keys held", [](DesktopApp& a) { a.post_intro_keys_cleared = false; },
         "[launch] BLOQUEADO — teclas post-intro aún no liberadas", "before"},
        {"global view, nothing selected", [](DesktopApp& a) { a.list_view = ListView::Recent; },
         "[launch] GlobalFavorites/Recent — nada seleccionado en global_view_results", ""},
        {"global view, index past the end",
         [](DesktopApp& a) {
             a.list_view = ListView::GlobalFavorites;
             // The list is still empty, so index 4 is out of range and the log must name both the
             // index and the length 0.
             a.global_selected_index = 4;
         },
         "[launch] GlobalFavorites/Recent — índice 4 fuera de rango (len=0)", ""},
        {"global entry of a deleted database",
         [](DesktopApp& a) {
             // No system of this name was ever added, so the path points to a file that does not
             // exist.
             a.list_view = ListView::Recent;
             a.global_rows = {FavoriteEntry{"Lost", "Gone", "", shared(a.program_dir / "Databases/Gone.sqlite"), 1,
                                            false}};
             a.global_selected_index = 0;
         },
         "[launch] guard OK", "Error reading game:"},
        {"no ROM file", [](DesktopApp& a) { select_game_inner(a, 3); }, "[launch] guard OK",
         "'Dig Dug' has no ROM file assigned."},
        {"launcher missing", [](DesktopApp& a) { a.config.rl_path = "RL/Nothing.exe"; }, "[launch] guard OK",
         "RocketLauncher not found at: {dir}/RL/Nothing.exe"},
        {"launcher not startable",
         [](DesktopApp& a) { ::chmod((a.program_dir / "RL/RocketLauncher").c_str(), 0644); }, "[launch] guard OK",
         "Error al lanzar RocketLauncher: "},
    };
    for (const auto& c : cases) {
        LaunchBench fresh;
        fresh.app().status_message = "before";
        c.set(fresh.app());
        // Opened after the case is set up, so lines logged while building the bench can't satisfy
        // the check.
        vlm::log::ScopedCapture log;
        launch_game(fresh.app());
        EXPECT_TRUE(log.sink().contains(c.log)) << c.name;
        std::string status = c.status;
        // The folder differs from bench to bench, so its path is put in at run time. The 5 in the
        // replacement is the length of "{dir}".
        if (auto at = status.find("{dir}"); at != std::string::npos)
            status.replace(at, 5, fresh.folder.dir.path().string());
        // After the trailing space comes the system's own reason, whose wording the test leaves
        // open.
        if (status.ends_with(' '))
            EXPECT_TRUE(fresh.app().status_message.starts_with(status)) << c.name << ": " << fresh.app().status_message;
        else
            EXPECT_EQ(fresh.app().status_message, status) << c.name;
        // A refused launch must leave no half-started state: no process, no running flag, no
        // launched game, and the preview still playing.
        EXPECT_FALSE(fresh.app().launched_process) << c.name;
        EXPECT_FALSE(fresh.app().game_running) << c.name;
        EXPECT_FALSE(fresh.app().launched_game_id) << c.name;
        EXPECT_EQ(fresh.preview_stops, 0) << c.name;
        // A plain SQLite open creates a missing file, which would bring the deleted system back as
        // an empty database.
        EXPECT_FALSE(fs::exists(fresh.folder.databases() / "Gone.sqlite")) << c.name;
    }
}

TEST_F(Launch, AStartedGameIsHeldRecordedAndShownFresh) {
    launch_game(app());
    EXPECT_TRUE(app().game_running);
    ASSERT_TRUE(app().launched_process);
    // The id alone does not identify a game, since ids repeat between systems; the database path
    // is kept along with it.
    EXPECT_EQ(app().launched_game_id, 1);
    EXPECT_EQ(app().launched_db_path, arcade.string());
    EXPECT_TRUE(app().launch_started_at);
    EXPECT_EQ(preview_stops, 1);
    ASSERT_TRUE(app().detail);
    // The count was 0 when the bench selected the game, so 1 shows both that the play was written
    // and that the detail was read afterwards.
    EXPECT_EQ(app().detail->times_played, 1) << "the detail is read again after the start";
    EXPECT_TRUE(app().detail->date_last_played);
    // The frame's test of the process never blocks: the stand-in runs until
    // it is let go (a wait for it would last its whole 30 s); then it ends.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(app().launched_process->try_wait());
    // The limit sits well under the 30 s that a blocking call would take, yet leaves room for a
    // slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    end_launcher();
    // Declared outside the predicate so that the status seen by the successful poll survives the
    // wait and can be checked below.
    std::optional<vlm::ExitStatus> ended;
    vlm::testing::wait_until([&] { return (ended = app().launched_process->try_wait()).has_value(); });
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->success());
}

TEST_F(Launch, TheSystemsBackglassOptionsDecideWhatStays) {
    // The first two fields are the options, the last three what must remain after the launch.
    // b2s_keep decides over the native image and marquee_keep over the fallback one. The backglass
    // stays shown when either is kept: with false and true, only the fallback remains and it is
    // still shown.
    struct Case {
        bool b2s_keep, marquee_keep;
        bool b2s_image, fallback_image, shown;
    };
    const Case cases[] = {
        {true, true, true, true, true},
        {true, false, true, false, true},
        {false, true, false, true, true},
        {false, false, false, false, false},
    };
    for (const auto& c : cases) {
        LaunchBench bench;
        DesktopApp& a = bench.app();
        a.b2s_keep = c.b2s_keep;
        a.marquee_keep = c.marquee_keep;
        // Both images are set and the backglass is shown beforehand, so whatever is gone
        // afterwards was removed by the launch. The empty image still counts as a value.
        a.backglass_native_pending = RgbaImage{};
        a.backglass_fallback_pending = "marquee.png";
        a.show_backglass = true;
        launch_game(a);
        // Without a start nothing would be cleared, and the row that keeps everything would pass
        // for the wrong reason.
        ASSERT_TRUE(a.game_running);
        const std::string label = fmt::format("b2s_keep={} marquee_keep={}", c.b2s_keep, c.marquee_keep);
        EXPECT_EQ(a.backglass_native_pending.has_value(), c.b2s_image) << label;
        EXPECT_EQ(a.backglass_fallback_pending.has_value(), c.fallback_image) << label;
        EXPECT_EQ(a.show_backglass, c.shown) << label;
    }
}

TEST_F(Launch, PlaysAreRecordedInTheGamesDatabaseTheStateAndTheRecentList) {
    // A play of the current system keeps the ROM name; plays within the
    // same second trim by their order of insertion.
    record_launched_game(app(), 1);
    // The plays reach the state database through its writer thread.
    auto written = [] { return flush_state_writes(std::chrono::seconds(10)); };
    // Needed before each look at the state database: the test reads through its own connection and
    // would otherwise race with the writer thread.
    ASSERT_TRUE(written());
    auto state = folder.state();
    // The stored file name is "pacman.zip"; the history takes it without the extension.
    EXPECT_EQ(text(state, "SELECT rom_name FROM play_history"), "pacman");
    ASSERT_EQ(app().recent_history.size(), 1u);
    EXPECT_EQ(app().recent_history[0].rom_name, "pacman");
    EXPECT_EQ(app().recent_history[0].system_name, "Arcade Classics");
    // Nineteen characters is the length of a time such as "2000-01-01 00:00:00", the form used for
    // the old rows further down.
    EXPECT_EQ(app().recent_history[0].played_at.size(), 19u);

    // Another system's game: recorded in its own database, no ROM name.
    record_desktop_play(app(), 1, "Medieval", "Pinball", pinball, std::string("mm"));
    ASSERT_TRUE(written());
    auto pin = ProgramFolder::open(pinball);
    EXPECT_EQ(scalar(pin, "SELECT times_played FROM games WHERE id = 1"), 1);
    // "mm" was handed over, but the game is not in the loaded system, so the stored ROM name is
    // empty in both the state and the list.
    EXPECT_EQ(text(state, "SELECT rom_name FROM play_history ORDER BY id DESC LIMIT 1"), "");
    EXPECT_EQ(app().recent_history[0].rom_name, "");

    // A deleted system's database is not made again.
    const fs::path gone = folder.databases() / "Gone.sqlite";
    record_desktop_play(app(), 7, "Lost", "Gone", gone, std::nullopt);
    ASSERT_TRUE(written());
    EXPECT_FALSE(fs::exists(gone));
    // Only the system's own database is left out; the play still reaches the state and the recent
    // list.
    EXPECT_EQ(text(state, "SELECT game_name FROM play_history ORDER BY id DESC LIMIT 1"), "Lost");

    // The same game again: one entry, at the front; at most 50 entries.
    record_desktop_play(app(), 1, "Medieval", "Pinball", pinball, std::nullopt);
    // Four plays so far, but three entries: Pac-Man, Lost and Medieval, the last moved to the
    // front instead of being listed twice.
    EXPECT_EQ(app().recent_history.size(), 3u);
    EXPECT_EQ(app().recent_history[0].game_name, "Medieval");
    // Sixty different ids, 100 to 159, push the list past its limit, so the last one must be in
    // front and the oldest entries gone.
    for (int id = 100; id < 160; ++id) record_desktop_play(app(), id, "G" + std::to_string(id), "Gone", gone, {});
    EXPECT_EQ(app().recent_history.size(), 50u);
    EXPECT_EQ(app().recent_history[0].game_id, 159);

    // The state keeps its newest 500 plays, the system database 200.
    exec(state, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                "INSERT INTO play_history (game_id, game_name, rom_name, system_name, db_path, played_at) "
                "SELECT i, 'old', '', 'Old', 'old', '2000-01-01 00:00:00' FROM n");
    // Two plays of Medieval are already in this database. With these 200 and the one recorded next
    // there are 203, so trimming to 200 removes both old Medieval plays and one of these, leaving
    // a single row for game 1.
    for (int i = 0; i < 200; ++i) sql(pinball, "INSERT INTO play_history (game_id, game_name) VALUES (2, 'Attack')");
    record_desktop_play(app(), 1, "Medieval", "Pinball", pinball, std::nullopt);
    ASSERT_TRUE(written());
    EXPECT_EQ(scalar(state, "SELECT COUNT(*) FROM play_history"), 500);
    // The plays recorded through the app number 65: four at first, sixty in the loop and one after
    // the filling. They are all newer than the old rows, so 435 of the 600 old ones remain.
    EXPECT_EQ(scalar(state, "SELECT COUNT(*) FROM play_history WHERE game_name = 'old'"), 500 - 65);
    EXPECT_EQ(scalar(state, "SELECT MAX(game_id) FROM play_history WHERE game_name = 'old'"), 600)
        << "the newest of one second are kept";
    EXPECT_EQ(scalar(pin, "SELECT COUNT(*) FROM play_history"), 200);
    EXPECT_EQ(scalar(pin, "SELECT COUNT(*) FROM play_history WHERE game_id = 1"), 1);
}

TEST_F(Launch, NameOfTheLaunchedGameComesFromTheDetailOrTheDatabase) {
    // The app has already loaded this game's list row under its old name, so the empty name can
    // only be found by reading the database. Games 2 and 3 are not the selected one, so the open
    // detail can't supply their names either.
    sql(arcade, "UPDATE games SET name = '' WHERE id = 2");
    vlm::log::ScopedCapture log;
    record_launched_game(app(), 2);
    // A play without a name is logged and dropped; it must not leave an empty line in the recent
    // list.
    EXPECT_TRUE(log.sink().contains("[history] game_id=2 sin nombre, entrada no registrada"));
    EXPECT_TRUE(app().recent_history.empty());
    record_launched_game(app(), 3);
    ASSERT_EQ(app().recent_history.size(), 1u);
    EXPECT_EQ(app().recent_history[0].game_name, "Dig Dug");
}

// Six systems with ten plays each give 60 rows for a view that takes 50, so S0 to S4 fill it and
// S5 drops out. The game ids run from 0 to 9 although each system has two games, so rows are shown
// without a matching game.
TEST(RecentView, SystemsFirstThenTheDesktopsOwnPlays) {
    ProgramFolder folder;
    std::vector<fs::path> systems;
    for (int s = 0; s < 6; ++s) {
        systems.push_back(folder.add_system("S" + std::to_string(s), {"A", "B"}));
        auto conn = ProgramFolder::open(systems.back());
        for (int p = 0; p < 10; ++p)
            exec(conn, fmt::format("INSERT INTO play_history (game_id, game_name, played_at) VALUES ({}, 'G{}', "
                                   "'2024-01-01 00:00:{:02}')",
                                   p, p, p));
    }
    folder.scan();
    DesktopApp& app = folder.app;
    // The first of these is also among the plays of S0 and must appear only once in the view.
    app.recent_history = {{4, "G4", "", "S0", systems[0].string(), ""}, {9, "X", "", "S5", systems[5].string(), ""}};
    load_play_history(app);
    ASSERT_EQ(app.global_rows.size(), 50u);
    EXPECT_EQ(app.global_rows[0].game_name, "G9") << "newest first within a system";
    EXPECT_EQ(app.global_rows[0].system_name, "S0");
    EXPECT_EQ(app.global_rows[49].system_name, "S4");
    EXPECT_EQ(std::count_if(app.global_rows.begin(), app.global_rows.end(),
                            [](const FavoriteEntry& e) { return e.game_name == "G4" && e.system_name == "S0"; }),
              1);

    // One game played three times among a system's newest plays: three rows.
    ProgramFolder small;
    const fs::path one = small.add_system("One", {"A"});
    {
        // The inner block closes this connection before the folder is scanned.
        auto conn = ProgramFolder::open(one);
        for (int p = 0; p < 3; ++p) exec(conn, "INSERT INTO play_history (game_id, game_name) VALUES (1, 'A')");
    }
    small.scan();
    // The system's three rows for A all stay, since repeats within a system are kept. The
    // desktop's own A is already covered by them and is left out, while Z is new, which makes four
    // rows.
    small.app.recent_history = {{1, "A", "", "One", one.string(), ""}, {2, "Z", "", "One", one.string(), ""}};
    load_play_history(small.app);
    ASSERT_EQ(small.app.global_rows.size(), 4u);
    EXPECT_EQ(small.app.global_rows[3].game_name, "Z") << "the desktop's own play after the system's";
}

// The RocketLauncher name follows a rename when it was missing, blank or equal to the old name,
// and then takes the typed name without outer spaces. A different one is left alone. If only
// spaces were added around the name, it is no rename and NULL stays NULL.
TEST_F(Launch, SavingEditsRenamesForRocketLauncherOnlyWhereItFollowsTheName) {
    struct Case {
        const char* name;
        std::optional<std::string> rl_before;
        std::string typed;
        std::optional<std::string> rl_after;
        std::string favourite;
    };
    const Case cases[] = {
        {"no RocketLauncher name", std::nullopt, "Pac-Man II", "Pac-Man II", "Pac-Man II"},
        {"the old name, typed with spaces", "Pac-Man", "  Ms. Pac-Man ", "Ms. Pac-Man", "Ms. Pac-Man"},
        {"a blank one", "   ", "Puck", "Puck", "Puck"},
        {"a name of its own", "pacman-namco", "Puck", "pacman-namco", "Puck"},
        {"spaces around the same name", std::nullopt, " Pac-Man ", std::nullopt, "Pac-Man"},
    };
    for (const auto& c : cases) {
        LaunchBench bench;
        DesktopApp& a = bench.app();
        bench.sql(bench.arcade, "UPDATE games SET rl_name = " + (c.rl_before ? "'" + *c.rl_before + "'" : "NULL"));
        auto state = bench.folder.state();
        exec(state, "INSERT INTO favorites (game_id, game_name, system_name, db_path) VALUES (1, 'Pac-Man', 'A', '" +
                        bench.arcade.string() + "')");
        // The bench selected this game before its RocketLauncher name was changed, so it is
        // selected again for the detail to match the database.
        select_game_inner(a, 1, true);
        // Another system's game with the same id keeps its name.
        a.cross_system_results = {FavoriteEntry{"Pac-Man", "A", "", shared(bench.arcade), 1, false},
                                  FavoriteEntry{"Medieval", "Pinball", "", shared(bench.pinball), 1, false}};
        a.detail_editing = true;
        a.edit_form.name = c.typed;
        // True only means that the save was started. The game's row is written on the worker and
        // the favourite by the state writer, so both must finish before the databases are read.
        ASSERT_TRUE(save_game_edits(a)) << c.name;
        finish_games_write(a);  // the game is written on a worker
        ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
        auto conn = ProgramFolder::open(bench.arcade);
        EXPECT_EQ(text(conn, "SELECT rl_name FROM games WHERE id = 1"), c.rl_after.value_or("<null>")) << c.name;
        EXPECT_EQ(text(state, "SELECT game_name FROM favorites"), c.favourite) << c.name;
        // The game's own name keeps the spaces as typed, in the detail, the list and the search
        // results; only the RocketLauncher name and the favourite are trimmed.
        EXPECT_EQ(a.detail->name, c.typed) << c.name;
        auto row = std::find_if(a.game_list.begin(), a.game_list.end(), [](const auto& r) { return r.id == 1; });
        ASSERT_NE(row, a.game_list.end());
        EXPECT_EQ(row->name, c.typed) << c.name;
        EXPECT_EQ(a.cross_system_results[0].game_name, c.typed) << c.name;
        EXPECT_EQ(a.cross_system_results[1].game_name, "Medieval") << c.name;
        EXPECT_FALSE(a.detail_editing) << c.name;
    }
}

TEST_F(Launch, SavedFieldsAreShownAsStoredAndAFailedSaveKeepsEverything) {
    app().detail_editing = true;
    // The same name as stored, so this save changes fields without being a rename.
    app().edit_form.name = "Pac-Man";
    app().edit_form.v_trainers = "99999999999";
    app().edit_form.v_playable = "12abc";
    app().edit_form.v_length = " +42 ";
    app().edit_form.control = "  TrackBall ";
    ASSERT_TRUE(save_game_edits(app()));
    finish_games_write(app());
    // A number that does not fit or has letters after it is stored as no value, neither cut off
    // nor clamped: 99999999999 is above 2147483647, and "12abc" does not become 12. Outer spaces
    // and a plus sign are accepted, so " +42 " gives 42.
    EXPECT_FALSE(app().detail->v_trainers) << "beyond 32 bits";
    EXPECT_FALSE(app().detail->v_playable);
    EXPECT_EQ(app().detail->v_length, 42);
    // The control is matched without regard to case or outer spaces and shown as its number.
    EXPECT_EQ(app().detail->control, 3);

    // A refused save: the editor stays open with what was typed, and the
    // RocketLauncher name of the rename is not written either.
    sql(arcade, "CREATE TRIGGER refuse BEFORE UPDATE OF name ON games BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    app().detail_editing = true;
    app().edit_form.name = "Puck";
    app().edit_form.control = "wheel";
    EXPECT_TRUE(save_game_edits(app()));  // refused by the worker, said when it ends
    finish_games_write(app());
    // The trigger's message arrives as the database error and is added to the fixed words of the
    // status line.
    EXPECT_EQ(app().status_message, "Error saving game: disk full");
    EXPECT_TRUE(app().detail_editing);
    EXPECT_EQ(app().edit_form.name, "Puck");
    EXPECT_EQ(app().edit_form.control, "wheel");
    EXPECT_EQ(app().detail->name, "Pac-Man");
    auto conn = ProgramFolder::open(arcade);
    // It was NULL, so a rename that went through would have set it to "Puck". The refused name
    // must take this change down with it.
    EXPECT_EQ(text(conn, "SELECT rl_name FROM games WHERE id = 1"), "<null>");

    // A database in a folder that takes no writes is held by a handle that
    // refuses them: the save is refused with that reason before it starts.
    sql(arcade, "DROP TRIGGER refuse");
    auto reading = db::open_system_db_read_only(arcade.string());
    ASSERT_TRUE(reading) << reading.error().chain();
    // The trigger is gone by now, so the read-only handle is the only thing left that can refuse
    // the save.
    app().db = std::move(*reading);
    // False means that nothing was handed to the worker, so there is no write to finish and the
    // message is there at once.
    EXPECT_FALSE(save_game_edits(app()));
    EXPECT_EQ(app().status_message, "This folder accepts no changes: the games are shown read-only.");
    EXPECT_TRUE(app().detail_editing);
    EXPECT_EQ(text(conn, "SELECT name FROM games WHERE id = 1"), "Pac-Man");

    app().db.reset();
    EXPECT_FALSE(save_game_edits(app()));
    EXPECT_EQ(app().status_message, "No active database.");
    EXPECT_TRUE(app().detail_editing);
}

// The detail panel's Save on one game goes through the same save: the
// RocketLauncher name follows the rename, and a refusal keeps the editor
// with the status line's own words.
TEST_F(Launch, DetailPanelSaveOfOneGameIsTheLaunchModulesSave) {
    select_game_inner(app(), 1, true);
    app().detail_editing = true;
    // Filling the form from the detail keeps the other fields as they are, so the new name is the
    // only change to save.
    app().edit_form = db::edit_form_from_detail(*app().detail);
    app().edit_form.name = "Puck";
    save_edit(app(), default_edit_savers(), ui::ui_texts(ui::kUiLanguageEnglish));
    finish_games_write(app());
    EXPECT_FALSE(app().detail_editing);
    auto conn = ProgramFolder::open(arcade);
    EXPECT_EQ(text(conn, "SELECT rl_name FROM games WHERE id = 1"), "Puck");

    // The trigger fires only for updates that list the name column, and ABORT undoes the whole
    // statement.
    sql(arcade, "CREATE TRIGGER refuse BEFORE UPDATE OF name ON games BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    app().detail_editing = true;
    app().edit_form.name = "Puckman";
    save_edit(app(), default_edit_savers(), ui::ui_texts(ui::kUiLanguageEnglish));
    finish_games_write(app());
    EXPECT_TRUE(app().detail_editing);
    EXPECT_EQ(app().edit_form.name, "Puckman");
    EXPECT_EQ(app().status_message, "Error saving game: disk full");
}

TEST(StateKeys, CollapsedCategoriesAndTheExactViewValues) {
    ProgramFolder folder;
    save_collapsed_categories(folder.dir.path(), {});
    // No collapsed categories is stored as an empty list, not as a missing value.
    EXPECT_EQ(read_state_value(folder.dir.path(), "collapsed_categories"), "[]");
    save_collapsed_categories(folder.dir.path(), {"Pinball", "Otros \"x\""});
    // Given in the other order, the names come out sorted, and the inner quotes are escaped as in
    // JSON.
    EXPECT_EQ(read_state_value(folder.dir.path(), "collapsed_categories"), R"(["Otros \"x\"","Pinball"])");

    EXPECT_EQ(media_view_from_text("Wheel"), MediaView::Wheel);
    EXPECT_EQ(media_view_from_text("wheel"), MediaView::List) << "compared exactly";
    EXPECT_EQ(parse_artwork_cols("7"), 7u);
    // Twenty-five digits fit no integer type here, so the result is 5 instead of a wrapped number.
    EXPECT_EQ(parse_artwork_cols(std::string(25, '9')), 5u);
}

TEST(MessageTexts, TheErrorIsInsertedOnceInTheLanguagesText) {
    EXPECT_EQ(copy_games_error_text(ui::ui_texts(1), vlm::Error("disk full")), "Error copying games: disk full");
    // The inserted error contains the placeholder itself. It must appear as written, so the text
    // is not searched again after the insertion.
    EXPECT_EQ(copy_games_error_text(ui::ui_texts(0), vlm::Error("a {err} b")), "Error copiando juegos: a {err} b");
    EXPECT_EQ(delete_from_source_error_text(ui::ui_texts(1), vlm::Error("locked")), "Error deleting from source: locked");
    EXPECT_EQ(create_database_error_text(ui::ui_texts(1), "no space"),
              "Error creating database: no space");
    // The caller passes the bare system name; the message adds the ".sqlite".
    EXPECT_EQ(database_exists_error_text(ui::ui_texts(3), "Arcade"),
              "Fehler beim Anlegen der Datenbank: Arcade.sqlite ya existe.");
}

}  // namespace
}  // namespace vlm_desktop::app
