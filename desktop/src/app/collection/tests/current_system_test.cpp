// The current system: view keys, making a database current, the list
// loader, deleting systems, selection and the multi-edit save.
#include "desktop/src/app/collection/current_system.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/app/collection/list_jobs.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/app/testing/state_db.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;

TEST(ViewKeys, ArtworkColumnsAreHeldToFiveToEight) {
    // Numbers are clamped, so "3" gives 5 and "12" gives 8, and a leading plus is accepted. Text
    // that is missing, unreadable or too large for the number type falls back to 5, which is why
    // "99999999999" gives 5 and not the upper limit 8.
    const std::pair<std::optional<std::string>, unsigned> cases[] = {
        {"3", 5}, {"+7", 7}, {"12", 8}, {"x", 5}, {std::nullopt, 5}, {"", 5}, {"6", 6}, {"99999999999", 5}, {"-6", 5},
    };
    for (const auto& [stored, expected] : cases) EXPECT_EQ(parse_artwork_cols(stored), expected) << stored.value_or("none");
}

TEST(MediaConfig, StoredFormsThatLoadAndThatFallBack) {
    SystemMediaConfig custom;
    // The quotes in the name have to be escaped on writing and restored on reading for the round
    // trip below to hold.
    custom.names[2] = "Box \"front\"";
    custom.enabled[4] = false;
    // The whole text is compared, which fixes the key order and shows the defaults: the plain
    // names, with every kind of artwork enabled.
    EXPECT_EQ(media_config_json(SystemMediaConfig{}),
              "{\"artwork1_name\":\"Artwork1\",\"artwork2_name\":\"Artwork2\",\"artwork3_name\":\"Artwork3\","
              "\"artwork4_name\":\"Artwork4\",\"wheel_name\":\"Wheel\",\"artwork1_enabled\":true,\"artwork2_enabled\":"
              "true,\"artwork3_enabled\":true,\"artwork4_enabled\":true,\"wheel_enabled\":true}");
    EXPECT_EQ(parse_media_config(media_config_json(custom)), custom);
    // Nine of the ten keys are present and wheel_enabled is missing. One absent key refuses the
    // whole text; it is not filled in with a default.
    const std::string nine = R"({"artwork1_name":"A","artwork2_name":"B","artwork3_name":"C","artwork4_name":"D",)"
                             R"("wheel_name":"W","artwork1_enabled":true,"artwork2_enabled":true,)"
                             R"("artwork3_enabled":true,"artwork4_enabled":false})";
    EXPECT_EQ(parse_media_config(nine), std::nullopt);
    // The closing brace is cut off so that the tenth key and an unknown one can be added. The
    // unknown key is ignored and does not cause a refusal.
    const std::string extra = nine.substr(0, nine.size() - 1) + R"(,"wheel_enabled":false,"other":1})";
    auto with_extra = parse_media_config(extra);
    ASSERT_TRUE(with_extra);
    EXPECT_EQ(with_extra->names[0], "A");
    EXPECT_FALSE(with_extra->enabled[3]);
    // The array form goes by position, five names and then five flags, so the second flag is the
    // one for artwork 2. Spaces around the array are allowed.
    auto array = parse_media_config(R"( ["A","B","C","D","W",true,false,true,true,true] )");
    ASSERT_TRUE(array);
    EXPECT_FALSE(array->enabled[1]);
    // With nine elements the last flag is missing, and the array is refused just as the incomplete
    // object is.
    EXPECT_EQ(parse_media_config(R"(["A","B","C","D","W",true,false,true,true])"), std::nullopt);
    // Anything after the closing brace refuses the text, even when the object before it is
    // complete.
    EXPECT_EQ(parse_media_config(extra + "{}"), std::nullopt);
    // A repeated key is refused, so neither of the two wheel names wins silently.
    const std::string twice = extra.substr(0, extra.size() - 1) + R"(,"wheel_name":"X"})";
    EXPECT_EQ(parse_media_config(twice), std::nullopt);
}

TEST(MediaConfig, ArtworkFoldersNeedAPngPicture) {
    db::testing::TempDir dir;
    // The folders are spelled "arcade" and "IMAGES" while the lookup asks for "Arcade", so names
    // must match whatever their case.
    const fs::path images = dir.path() / "arcade" / "IMAGES";
    auto touch = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    };
    touch(images / "artwork1" / "a.jpg");
    // A file called just ".png" has a stem and no extension in std::filesystem, so it does not
    // count as a picture.
    touch(images / "Artwork2" / ".png");
    touch(images / "Artwork3" / "SHOT.PNG");
    touch(images / "Wheel" / "w.png");
    const auto found = detect_artwork_folders(dir.path(), "Arcade");
    // Artwork1 has only a JPG, Artwork2 only the bare ".png" and Artwork4 has no folder. SHOT.PNG
    // counts because the extension is compared without regard to case.
    EXPECT_EQ(found.enabled, (std::array<bool, 5>{false, false, true, false, true}));
    // With no media folder to look in, the default flags stay as they are and are not all switched
    // off.
    EXPECT_EQ(detect_artwork_folders({}, "Arcade").enabled, SystemMediaConfig{}.enabled);
}

struct CurrentSystem : ::testing::Test {
    DesktopApp& app() { return folder.app; }
    // The scan runs first so that the systems list already holds the new files when one of them is
    // made current.
    void load(const std::string& name) {
        folder.scan();
        load_listed_database(app(), folder.system_path(name));
    }
    // Settings are written on another thread, so this waits up to ten seconds for the queue to
    // empty before it reads the file through a connection of its own. Without the wait a test
    // could see the old value.
    std::string key(const std::string& system, const std::string& k) {
        EXPECT_TRUE(flush_state_writes(std::chrono::seconds(10)));
        auto conn = ProgramFolder::open(folder.system_path(system));
        return text(conn, "SELECT value FROM app_state WHERE key = '" + k + "'");
    }
    // This writes straight to the file, past the app and its queue, and so must come before the
    // load that is meant to read the value.
    void set_key(const std::string& system, const std::string& k, const std::string& v) {
        auto conn = ProgramFolder::open(folder.system_path(system));
        exec(conn, "INSERT OR REPLACE INTO app_state VALUES ('" + k + "', '" + v + "')");
    }
    ProgramFolder folder;
};

TEST_F(CurrentSystem, LoadingReadsTheViewKeysAndWritesThemBack) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Dig Dug"});
    set_key("Arcade", "media_view", "Artwork3");
    // Only the spelling "Year" selects sorting by year. This lower-case value reads as sorting by
    // name.
    set_key("Arcade", "sort_order", "year");
    set_key("Arcade", "artwork_cols", "+7");
    set_key("Arcade", "side_art_left_folder", "Left");
    app().search_input = "old";
    app().list_view = ListView::Recent;
    load("Arcade");
    EXPECT_EQ(app().media_view, MediaView::List);  // no Artwork3 folder
    EXPECT_FALSE(app().filter.sort_by_year);
    EXPECT_EQ(app().artwork_cols, 7u);
    EXPECT_EQ(app().config.side_art_left_folder, "Left");
    // Neither keep option is stored in this database, so both take their defaults, which differ:
    // off for this one and on for the marquee.
    EXPECT_FALSE(app().b2s_keep);
    EXPECT_TRUE(app().marquee_keep);
    EXPECT_EQ(app().list_view, ListView::All);
    EXPECT_TRUE(app().search_input.empty());
    ASSERT_EQ(app().game_list.size(), 3u);
    EXPECT_EQ(app().game_list.lower_name(0), "dig dug");
    // Ids follow the order of insertion and the list is sorted by name, so Dig Dug comes first
    // with id 3.
    EXPECT_EQ(app().selected_game, 3);  // the first row
    // What is written back is the value in use, not the text that was read: Artwork3 became List,
    // "year" became Name and "+7" became 7.
    EXPECT_EQ(key("Arcade", "media_view"), "List");
    EXPECT_EQ(key("Arcade", "sort_order"), "Name");
    EXPECT_EQ(key("Arcade", "artwork_cols"), "7");
    EXPECT_EQ(read_state_value(folder.dir.path(), "vl:last_system"), "Arcade");
    EXPECT_EQ(read_state_value(folder.dir.path(), "vl:last_game_id"), "3");
    // The view state lives in the databases: velmora.json is not due a save.
    EXPECT_FALSE(app().config_dirty);
}

TEST_F(CurrentSystem, TheSettingsOfAnOpeningAreWrittenByTheWriterThread) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga"});
    folder.add_system("Pinball", {"Theatre"});
    set_key("Arcade", "artwork_cols", "6");
    folder.scan();
    // Another program holds Arcade's write lock: a setting written in the
    // frame would wait for it there, and fail.
    auto other = ProgramFolder::open(folder.system_path("Arcade"));
    // BEGIN IMMEDIATE takes the write lock and still lets others read, so the load below can read
    // its settings while any write to the file has to wait.
    exec(other, "BEGIN IMMEDIATE");
    load("Arcade");
    EXPECT_EQ(app().artwork_cols, 6u);
    // The row is still absent from the file, which shows that the load returned without waiting
    // for its own settings to be written.
    EXPECT_EQ(text(other, "SELECT count(*) FROM app_state WHERE key = 'media_config'"), "0");

    // Leaving and coming back before the writes are made reads the waiting
    // values, not the file's.
    app().artwork_cols = 8;
    // Leaving Arcade queues its view settings, among them the 8 columns just set, behind the lock
    // that is still held.
    make_system_current(app(), 1);
    ASSERT_EQ(app().current_db_path, folder.system_path("Pinball").string());
    make_system_current(app(), 0);
    EXPECT_EQ(app().artwork_cols, 8u);
    // The file still says 6, so the 8 seen on coming back can only have come from the waiting
    // writes.
    EXPECT_EQ(text(other, "SELECT value FROM app_state WHERE key = 'artwork_cols'"), "6");

    // Releasing the lock lets the writer go on. It has to come before the reads below, since they
    // first wait for the queue to empty.
    exec(other, "ROLLBACK");
    EXPECT_EQ(key("Arcade", "artwork_cols"), "8");
    EXPECT_EQ(key("Arcade", "media_view"), "List");
    EXPECT_EQ(key("Arcade", "media_config").rfind(R"({"artwork1_name":"Artwork1",)", 0), 0u);
    EXPECT_EQ(key("Pinball", "sort_order"), "Name");
}

TEST_F(CurrentSystem, AFoundArtworkFolderKeepsItsViewAndTheKeepOptionsAreRead) {
    folder.add_system("Arcade", {"Pac-Man"});
    fs::create_directories(folder.dir.path() / "Media" / "Arcade" / "Images" / "Artwork3");
    std::ofstream(folder.dir.path() / "Media" / "Arcade" / "Images" / "Artwork3" / "pacman.png") << "x";
    set_key("Arcade", "media_view", "Artwork3");
    set_key("Arcade", "sort_order", "Year");
    set_key("Arcade", "b2s_keep_backglass", "1");
    set_key("Arcade", "marquee_keep", "0");
    // The stored flags are all on, but only Artwork3 has a picture. The names are taken from the
    // stored text and the flags from the folders found.
    set_key("Arcade", "media_config", R"(["A1","A2","Boxes","A4","W",true,true,true,true,true])");
    load("Arcade");
    EXPECT_EQ(app().media_view, MediaView::Artwork3);
    EXPECT_TRUE(app().filter.sort_by_year);
    EXPECT_TRUE(app().b2s_keep);
    EXPECT_FALSE(app().marquee_keep);
    EXPECT_EQ(app().media_config.names[2], "Boxes");
    EXPECT_EQ(app().media_config.enabled, (std::array<bool, 5>{false, false, true, false, false}));
    // The setting was stored as an array and is written back in the object form.
    EXPECT_EQ(key("Arcade", "media_config").rfind(R"({"artwork1_name":"A1","artwork2_name":"A2",)", 0), 0u);
}

TEST_F(CurrentSystem, TheSystemOpenedAtStartKeepsItsStoredView) {
    // The orderly exit writes the view back: a start that did not read it
    // would turn a stored artwork view into the list.
    folder.add_system("Arcade", {"Pac-Man"});
    fs::create_directories(folder.dir.path() / "Media" / "Arcade" / "Images" / "Wheel");
    std::ofstream(folder.dir.path() / "Media" / "Arcade" / "Images" / "Wheel" / "pacman.png") << "x";
    set_key("Arcade", "media_view", "Wheel");
    set_key("Arcade", "sort_order", "Year");
    set_key("Arcade", "artwork_cols", "7");
    folder.scan();
    // This opens the system by another entry point than the tests above, so it needs its own proof
    // that the stored view is read.
    ASSERT_TRUE(open_system(app(), 0));
    EXPECT_EQ(app().media_view, MediaView::Wheel);
    EXPECT_TRUE(app().filter.sort_by_year);
    EXPECT_EQ(app().artwork_cols, 7u);
    EXPECT_TRUE(app().media_config.enabled[4]);
}

TEST_F(CurrentSystem, AnEmptyDatabaseSelectsNothing) {
    folder.add_system("Empty", {});
    load("Empty");
    EXPECT_TRUE(app().game_list.empty());
    EXPECT_FALSE(app().selected_game);
    // The stored id has to be a number, so -1 stands for no selected game.
    EXPECT_EQ(read_state_value(folder.dir.path(), "vl:last_game_id"), "-1");
}

TEST_F(CurrentSystem, TheRecentHistoryKeepsTheNewestFifty) {
    folder.add_system("Arcade", {"Pac-Man"});
    {
        auto state = folder.state();
        // A single transaction spares the 300 inserts a commit each.
        exec(state, "BEGIN");
        for (int i = 0; i < 300; ++i)
            exec(state, fmt::format("INSERT INTO play_history (game_id, game_name, played_at) VALUES ({0}, 'G{0}', "
                                    "datetime('2024-01-01', '+{0} minutes'))",
                                    i));
        exec(state, "COMMIT");
    }
    vlm::log::ScopedCapture log;
    load("Arcade");
    // Game i was played i minutes after the start, so the newest fifty run from G299 down to G250.
    ASSERT_EQ(app().recent_history.size(), 50u);
    EXPECT_EQ(app().recent_history.front().game_name, "G299");
    EXPECT_EQ(app().recent_history.back().game_name, "G250");
    EXPECT_TRUE(log.sink().contains("[history] recent_history desde vlm_state.db: 50 entradas"));
}

TEST_F(CurrentSystem, AFailingLoadKeepsThePreviousDatabase) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga"});
    // The file has the size of a database page but no SQLite header, so it exists and is listed,
    // yet cannot be read as a database.
    std::ofstream(folder.system_path("Broken"), std::ios::binary) << std::string(4096, 'x');
    load("Arcade");
    select_game(app(), 2);
    // The rows are copied so that the list can be compared whole after the failed load.
    const auto rows = app().game_list;
    vlm::log::ScopedCapture log;
    load_database(app(), folder.system_path("Broken"));
    EXPECT_EQ(app().status_message.rfind(
                  "Could not open database (may be corrupted or open in another program): Broken \u2014 ", 0),
              0u)
        << app().status_message;
    // The fixed part with the name is 82 bytes long, counting three for the dash, so more than 90
    // means that a reason was added.
    EXPECT_GT(app().status_message.size(), 90u);  // the database's own reason follows
    EXPECT_TRUE(log.sink().contains("Could not open database"));
    EXPECT_EQ(app().current_db_path, folder.system_path("Arcade").string());
    EXPECT_EQ(app().game_list, rows);
    EXPECT_EQ(app().selected_game, 2);
    ASSERT_TRUE(app().db);

    // Chosen in the systems list, or by its path, the broken one is not
    // highlighted over the games of the open one.
    const std::optional<std::size_t> arcade = app().selected_system;
    ASSERT_TRUE(arcade);
    ASSERT_EQ(app().systems.size(), 2u);
    const std::size_t broken = *arcade == 0 ? 1 : 0;
    // The selection may move only once the database has opened. Otherwise the list would highlight
    // Broken above the games of Arcade.
    make_system_current(app(), broken);
    EXPECT_EQ(app().selected_system, arcade);
    load_listed_database(app(), folder.system_path("Broken"));
    EXPECT_EQ(app().selected_system, arcade);
    EXPECT_EQ(app().current_db_path, folder.system_path("Arcade").string());
}

TEST_F(CurrentSystem, ANonUtf8PathIsRefused) {
    vlm::log::ScopedCapture log;
    // The byte 0xff never occurs in UTF-8. The path is refused with a log line alone, so no
    // database is opened and the status line stays empty.
    load_database(app(), folder.databases() / "\xff.sqlite");
    EXPECT_TRUE(log.sink().contains("Path no es UTF-8: "));
    EXPECT_FALSE(app().db);
    EXPECT_TRUE(app().status_message.empty());
}

// Polls the loader until it has answered.
void wait_for_loader(DesktopApp& app) {
    // Taking the answer also clears the loader, so an empty loader means that the result has been
    // dealt with.
    vlm::testing::wait_until([&] {
        poll_list_loader(app);
        return !app.list_loader;
    });
}

TEST_F(CurrentSystem, FuzzyResultsNeverReplaceANewerList) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga", "Galaxian"});
    folder.add_system("Pinball", {"Attack from Mars"});
    load("Arcade");
    app().fuzzy_search = true;
    app().search_input = "galaga";
    reload_game_list(app());
    // A fuzzy search runs in the background, so the reload returns with a loader set and the list
    // not yet replaced.
    ASSERT_TRUE(app().list_loader);
    // The next reload puts its own cancel flag in the app, so the first one is kept here to be
    // checked afterwards.
    auto first_cancel = app().list_loader_cancel;
    app().search_input = "galax";
    reload_game_list(app());
    EXPECT_TRUE(first_cancel->load());  // the first search was told to stop
    wait_for_loader(app());
    ASSERT_FALSE(app().game_list.empty());
    EXPECT_EQ(app().game_list.front().name, "Galaxian");

    // Another database becomes current while a search runs: its answer is dropped.
    reload_game_list(app());
    ASSERT_TRUE(app().list_loader);
    load_listed_database(app(), folder.system_path("Pinball"));
    // Changing the database drops the loader itself, so the answer of the running search has
    // nowhere to arrive.
    EXPECT_FALSE(app().list_loader);
    ASSERT_EQ(app().game_list.size(), 1u);
    EXPECT_EQ(app().game_list.front().name, "Attack from Mars");
}

TEST_F(CurrentSystem, AnAnswerOfAnOlderReloadIsDropped) {
    folder.add_system("Arcade", {"Pac-Man"});
    load("Arcade");
    // A channel made by hand takes the place of the background search, so the test decides exactly
    // which answer arrives and when.
    auto [tx, rx] = vlm::unbounded_channel<ListLoadResult>();
    app().list_loader = std::move(rx);
    db::GameListRow stale;
    stale.id = 9;
    stale.name = "Stale";
    // The answer carries a generation one below the current one. Polling has to take it and clear
    // the loader without touching the list.
    ASSERT_EQ(tx.send(ListLoadResult{app().list_generation - 1, {stale}, 1}), vlm::SendStatus::sent);
    poll_list_loader(app());
    EXPECT_FALSE(app().list_loader);
    ASSERT_EQ(app().game_list.size(), 1u);
    EXPECT_EQ(app().game_list.front().name, "Pac-Man");
}

TEST_F(CurrentSystem, SelectionWaitsForUnsavedEdits) {
    folder.add_system("Arcade", {"Pac-Man", "Galaga"});
    load("Arcade");
    ASSERT_EQ(app().selected_game, 2);
    app().edit_dirty = true;
    // Choosing the game that is already selected leaves nothing pending, even with unsaved edits.
    select_game(app(), 2);  // the selected one: nothing
    EXPECT_FALSE(app().pending_select);
    select_game(app(), 1);
    // With unsaved edits the choice is only remembered and the selection stays, so the edits are
    // not dropped before the user decides.
    EXPECT_EQ(app().pending_select, 1);
    EXPECT_EQ(app().selected_game, 2);
    app().edit_dirty = false;
    select_game(app(), 1);
    EXPECT_EQ(app().selected_game, 1);

    app().cross_system_results.resize(2);
    app().global_detail = db::GameDetail{};
    // While there are results from other systems, a row number is an index into them. With two
    // results, row 2 is past the end and changes nothing.
    set_selected_row(app(), 2);
    EXPECT_FALSE(app().cross_system_selected);
    EXPECT_TRUE(app().global_detail);
    set_selected_row(app(), 1);
    EXPECT_EQ(app().cross_system_selected, 1u);
    // Row 1 is valid, so its details are asked for and the ones on show are cleared, as they
    // belong to another game.
    EXPECT_EQ(app().cross_system_pending_load, 1u);
    EXPECT_FALSE(app().global_detail);
}

// ---- Deleting systems.

// Systems A, B and C; B is current.
struct ThreeSystems {
    ThreeSystems() {
        for (std::string name : {"A", "B", "C"}) folder.add_system(name, {name + " game"});
        folder.scan();
        // B is the middle one, so tests can delete the current system or one on either side of it.
        load_listed_database(app(), folder.system_path("B"));
    }
    DesktopApp& app() { return folder.app; }
    std::vector<std::string> names() const { return folder.system_names(); }
    ProgramFolder folder;
};

// The systems live in a plain struct so that the table test below can also build a fresh set for
// each of its cases.
struct DeleteSystem : ::testing::Test, ThreeSystems {};

TEST(DeleteSystems, Cases) {
    struct Case {
        std::string name;
        std::vector<std::size_t> indices;
        bool remove_fails;
        std::vector<std::string> left;
        std::optional<std::string> current;  // name of the current system afterwards
        std::string status;
    };
    // When the current system goes, the first one left takes over, so deleting B makes A current.
    // A file that cannot be deleted keeps its system in the list, and B stays current even when it
    // was the one refused.
    const Case cases[] = {
        {"another system", {2}, false, {"A", "B"}, "B", ""},
        {"the current one", {1}, false, {"A", "C"}, "A", ""},
        {"every system", {0, 1, 2}, false, {}, std::nullopt, ""},
        {"an undeletable file", {2}, true, {"A", "B", "C"}, "B", "C: Could not delete: Operation not permitted"},
        {"the current undeletable file", {1}, true, {"A", "B", "C"}, "B", "B: Could not delete: Operation not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeSystems t;
        std::vector<fs::path> attempts;
        // The remover passed in records each path it is given and can report a failure without
        // depending on real file permissions.
        FileRemover remover = [&](const fs::path& p, std::error_code& ec) {
            attempts.push_back(p);
            if (c.remove_fails) {
                ec = std::make_error_code(std::errc::operation_not_permitted);
                return false;
            }
            return fs::remove(p, ec);
        };
        // A leftover multiple selection must be cleared in every case, including the ones where
        // the deletion fails.
        t.app().selected_systems = {"x"};
        std::vector<std::string> paths;
        // The paths are collected before anything is deleted, because the indices stop being valid
        // once the list shrinks.
        for (std::size_t i : c.indices) paths.push_back(t.app().systems[i].db_path.string());
        delete_systems(t.app(), paths, remover);
        EXPECT_EQ(t.names(), c.left);
        if (c.current) {
            ASSERT_TRUE(t.app().selected_system);
            EXPECT_EQ(t.app().systems[*t.app().selected_system].name, *c.current);
            EXPECT_TRUE(t.app().db);
            EXPECT_EQ(t.app().current_db_path, t.folder.system_path(*c.current).string());
            ASSERT_FALSE(t.app().game_list.empty());
            EXPECT_EQ(t.app().game_list.front().name, *c.current + " game");
        } else {
            EXPECT_FALSE(t.app().selected_system);
            EXPECT_FALSE(t.app().db);
            EXPECT_TRUE(t.app().game_list.empty());
            // With no system left, the genres and statistics have to be emptied along with the
            // games, or they would describe a database that is gone.
            EXPECT_TRUE(t.app().genre_list.empty());
            EXPECT_EQ(t.app().db_stats, db::DbStats{});
        }
        EXPECT_EQ(t.app().status_message, c.status);
        EXPECT_TRUE(t.app().selected_systems.empty());
        // Highest index first.
        for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GT(attempts[i - 1], attempts[i]);
    }
}

// The paths confirmed are the ones deleted, even when the list changes
// under the deletion (an import finishing makes a system that sorts first).
TEST_F(DeleteSystem, SeveralGoByTheirPathsWhileTheListChanges) {
    // Gone has no file and is not in the list. It is passed over without an error, so the status
    // stays empty.
    const std::vector<std::string> confirmed = {folder.system_path("A").string(), folder.system_path("C").string(),
                                                folder.system_path("Gone").string()};
    // The new system sorts first and moves A from index 0 to 1 and C from 2 to 3, so indices
    // remembered from before would point at the wrong systems.
    folder.add_system("0 New", {"new game"});
    delete_systems(app(), confirmed);
    EXPECT_EQ(names(), (std::vector<std::string>{"0 New", "B"}));
    EXPECT_TRUE(fs::exists(folder.system_path("0 New")));
    EXPECT_EQ(app().status_message, "");
}

TEST_F(DeleteSystem, EveryReferenceGoesAndTheLogFilesToo) {
    const fs::path c = folder.system_path("C");
    std::ofstream(c.string() + "-wal") << "stale";
    std::ofstream(c.string() + "-shm") << "stale";
    std::ofstream(c.string() + "-journal") << "stale";
    ASSERT_TRUE(set_global_favorite(folder.dir.path(), 1, "C game", "C", c.string(), true));
    // Both favourites have game id 1, so only the database path tells which of them belongs to C.
    ASSERT_TRUE(set_global_favorite(folder.dir.path(), 1, "A game", "A", folder.system_path("A").string(), true));
    // C is listed twice to show that each of its entries is removed, leaving B and A in their
    // order.
    app().config.systems_order = {"C", "B", "C", "A"};
    const auto shared = std::make_shared<const fs::path>(c);
    app().global_rows = {FavoriteEntry{"A game", "A", "", std::make_shared<const fs::path>(folder.system_path("A")), 1, true},
                         FavoriteEntry{"C game", "C", "", shared, 1, true}};
    // The selected row belongs to C, so the selection and the details shown for it have to go with
    // the row.
    app().global_selected_index = 1;
    app().global_detail = db::GameDetail{};
    app().cross_system_results = {FavoriteEntry{"C game", "C", "", shared, 1, false}};
    // This path names the same file as C's but is spelled with "//./", so comparing the plain text
    // would miss it.
    app().recent_history = {{1, "C game", "", "C", folder.databases().string() + "//./C.sqlite", "2024-01-01"}};
    {
        auto state = folder.state();
        exec(state, fmt::format("INSERT INTO play_history (game_id, game_name, db_path) VALUES (1, 'C game', '{}'), "
                                "(1, 'A game', '{}')",
                                c.string(), folder.system_path("A").string()));
    }

    ASSERT_TRUE(delete_system(app(), 2));
    EXPECT_FALSE(fs::exists(c));
    EXPECT_FALSE(fs::exists(c.string() + "-wal"));
    EXPECT_FALSE(fs::exists(c.string() + "-shm"));
    EXPECT_FALSE(fs::exists(c.string() + "-journal"));
    auto state = folder.state();
    EXPECT_EQ(text(state, "SELECT group_concat(game_name) FROM favorites"), "A game");
    EXPECT_EQ(text(state, "SELECT group_concat(game_name) FROM play_history"), "A game");
    // The shortened order is also in the state database at once, not only in the configuration
    // held in memory.
    EXPECT_EQ(read_state_value(folder.dir.path(), "systems_order"), R"(["B","A"])");
    EXPECT_EQ(app().config.systems_order, (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(app().config_dirty);
    ASSERT_EQ(app().global_rows.size(), 1u);
    EXPECT_FALSE(app().global_selected_index);
    EXPECT_FALSE(app().global_detail);
    EXPECT_TRUE(app().cross_system_results.empty());
    EXPECT_TRUE(app().recent_history.empty());
    // The saved order applies to the new list.
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "A"}));
    // B is still the current system, but it now stands first, so its index has moved from 1 to 0.
    EXPECT_EQ(app().selected_system, 0u);
}

TEST_F(DeleteSystem, AnIndexOutsideTheListChangesNothing) {
    // The three systems have indices 0 to 2, which makes 3 the first one outside the list.
    auto st = delete_system(app(), 3);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().to_string(), "Índice de sistema fuera de rango");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
}

// ---- Multi-edit.

struct MultiEdit : CurrentSystem {
    MultiEdit() {
        std::vector<std::string> games;
        // The numbers are padded to two digits so that the order by name is also the order by id,
        // and row 3 is the game with id 4.
        for (int i = 1; i <= 10; ++i) games.push_back(fmt::format("Game {:02}", i));
        folder.add_system("Arcade", games);
        load("Arcade");
    }
    // This reads the file directly, so a test has to finish the background write before calling
    // it.
    std::string column(const std::string& sql) {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        return text(conn, sql);
    }
};

TEST_F(MultiEdit, FilledFieldsReachEverySelectedGame) {
    app().selected_ids = {1, 2, 3};
    app().multi_edit_mode = app().edit_dirty = true;
    // The year is trimmed to 1982. In "2-x" the upper bound does not read as a number and takes
    // the lower one, giving 2 to 2.
    app().edit_form.year = " 1982 ";
    app().edit_form.players = "2-x";
    app().edit_form.control = "Double Joystick";
    app().global_rows = {FavoriteEntry{"Game 01", "Arcade", "", nullptr, 1, true}};
    // The save returns true once the work has started. The results are applied by the call after
    // it, so nothing may be checked between the two.
    EXPECT_TRUE(save_multi_edit(app()));
    finish_games_write(app());
    EXPECT_EQ(column("SELECT group_concat(y.name) FROM games g JOIN years y ON y.id = g.year_id"), "1982,1982,1982");
    // The three games share one row for the year, so the save looks up an existing year before it
    // adds one.
    EXPECT_EQ(column("SELECT COUNT(*) FROM years"), "1");
    EXPECT_EQ(column("SELECT group_concat(players_from || '-' || players_to || '/' || control) FROM games "
                     "WHERE id <= 3"),
              "2-2/4,2-2/4,2-2/4");
    EXPECT_EQ(column("SELECT COUNT(*) FROM games WHERE year_id IS NOT NULL"), "3");
    EXPECT_FALSE(app().multi_edit_mode);
    EXPECT_FALSE(app().edit_dirty);
    EXPECT_EQ(app().game_list.front().name, "Game 01");  // names untouched: the form's name is blank
    // The selected game is among those edited, so its details must show the new values and not the
    // ones loaded earlier.
    ASSERT_TRUE(app().detail);  // Game 01 is selected and edited
    EXPECT_EQ(app().detail->year, "1982");
    EXPECT_EQ(app().detail->players_from, 2);
    EXPECT_EQ(app().detail->control, 4);
    EXPECT_TRUE(app().status_message.empty());
    // The finished write says what it did; its progress line is gone.
    EXPECT_EQ(app().success_message, std::optional<std::string>("3 games saved"));
    EXPECT_TRUE(app().notice_message.empty());

    app().selected_ids = {4, 5};
    app().edit_form = {};
    app().edit_form.name = "O'Brien ";
    app().global_rows = {FavoriteEntry{"Game 04", "Arcade", "", nullptr, 4, true}};
    {
        // This records the databases opened on the calling thread. The empty list below shows that
        // the save leaves that work to its worker and does not hold up the frame.
        db::testing::OpensOnThisThread opens;
        EXPECT_TRUE(save_multi_edit(app()));
        finish_games_write(app());
        EXPECT_EQ(opens.paths(), std::vector<std::string>{});
    }
    // The renamed game keeps its place at row 3, although by name it would now sort after Game 10.
    // The screen shows the name as typed, while the file holds it without the final space.
    EXPECT_EQ(app().game_list.name(3), "O'Brien ");
    EXPECT_EQ(column("SELECT group_concat(name) FROM games WHERE id IN (4, 5)"), "O'Brien,O'Brien");
    EXPECT_EQ(app().global_rows[0].game_name, "O'Brien ");  // as typed
}

// A deletion of several batches refused part-way keeps its record of
// how far it got; the next opening of the system says so once. A write
// that ends leaves no record.
TEST_F(CurrentSystem, AWriteCutOffBetweenBatchesIsToldWhenTheSystemOpensNext) {
    std::vector<std::string> games;
    // The 2500 games are too many for one batch, so the deletion below can be stopped after part
    // of it is already committed.
    for (int i = 1; i <= 2500; ++i) games.push_back(fmt::format("Game {:04}", i));
    folder.add_system("Arcade", games);
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 2500; ++id) ids.push_back(id);
    const std::string path = folder.system_path("Arcade").string();
    db::GameEditForm form;
    form.comment = "checked";
    GamesWriteProgress saving;
    EXPECT_EQ(write_games(GamesWriteKind::multi_edit, path, ids, form, saving).written.size(), 2500u);
    // A write that runs to its end clears its record, so the next opening has nothing to report.
    EXPECT_EQ(key("Arcade", std::string(kCutGamesWriteKey)), "");
    {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        // The trigger refuses a single game in the second thousand, so the first batch succeeds
        // before the deletion fails.
        exec(conn, "CREATE TRIGGER refuse BEFORE DELETE ON games WHEN OLD.id = 1500 "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    GamesWriteProgress deleting;
    const GamesWriteOutcome cut = write_games(GamesWriteKind::delete_games, path, ids, {}, deleting);
    // The count is 1000 and not 1499, because the batch holding game 1500 is undone as a whole.
    EXPECT_EQ(cut.written.size(), 1000u);
    EXPECT_TRUE(cut.stopped_by);
    // The record gives the kind of write, the number done and the total, separated by spaces.
    EXPECT_EQ(key("Arcade", std::string(kCutGamesWriteKey)), "delete 1000 2500");
    vlm::log::ScopedCapture log;
    load("Arcade");
    EXPECT_EQ(app().status_message,
              "The last deletion was cut off: 1000 of 2500 games were deleted, the others are still listed.");
    EXPECT_TRUE(log.sink().contains("[games-write] escritura cortada: delete 1000 2500"));
    // Loading the system shows the message and removes the record, so a later opening does not
    // repeat it.
    EXPECT_EQ(key("Arcade", std::string(kCutGamesWriteKey)), "");
    // The record's text both ways; what does not read is no record.
    EXPECT_EQ(parse_cut_games_write("multi_edit 27000 100000"),
              (CutGamesWrite{GamesWriteKind::multi_edit, 27000, 100000}));
    // These fail in turn for no text, an unknown kind, more done than the total, a missing number,
    // an extra one and a negative one.
    for (std::string_view bad : {"", "rename 1 2", "delete 3 2", "delete 1", "delete 1 2 3", "delete -1 2"})
        EXPECT_FALSE(parse_cut_games_write(bad)) << bad;
}

TEST_F(MultiEdit, FailingGamesAreCountedInTheStatus) {
    {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        // Three of the ten games refuse the update. The other seven must still be saved, so one
        // failure does not stop the rest.
        exec(conn, "CREATE TRIGGER refuse BEFORE UPDATE ON games WHEN OLD.id IN (2, 5, 9) "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    for (std::int64_t id = 1; id <= 10; ++id) app().selected_ids.insert(id);
    app().edit_form.comment = "checked";
    app().multi_edit_mode = true;
    app().edit_form.name = "Checked";
    vlm::log::ScopedCapture log;
    // Failures of single games come to light only when the write finishes, so starting it still
    // returns true.
    EXPECT_TRUE(save_multi_edit(app()));  // started on its worker
    finish_games_write(app());
    EXPECT_EQ(app().status_message, "Error saving game: (3 errors)");
    // Both messages appear side by side, one for the three failures and one for the seven games
    // that were saved.
    EXPECT_EQ(app().success_message, std::optional<std::string>("7 games saved"));
    EXPECT_TRUE(log.sink().contains("[multi-edit] Error guardando juego 5: "));
    EXPECT_EQ(column("SELECT COUNT(*) FROM games WHERE comment = 'checked'"), "7");
    // The refused games keep their names on screen too, and the form stays
    // open so nothing typed is lost.
    EXPECT_EQ(app().game_list[0].name, "Checked");
    EXPECT_EQ(app().game_list[1].name, "Game 02");
    EXPECT_TRUE(app().multi_edit_mode);
    app().edit_form.name.clear();
}

TEST_F(MultiEdit, NothingSelectedOrNoDatabase) {
    app().edit_form.year = "1990";
    app().multi_edit_mode = true;
    // An empty selection is not an error: the call returns true, writes nothing and leaves the
    // form open.
    EXPECT_TRUE(save_multi_edit(app()));
    EXPECT_TRUE(app().multi_edit_mode);  // no selection: nothing happens
    app().selected_ids = {1};
    // With a game selected, the missing database is what stops the save. It returns false and
    // keeps the form open, so the typed year is not lost.
    app().db.reset();
    EXPECT_FALSE(save_multi_edit(app()));
    EXPECT_EQ(app().status_message, "No active database.");
    EXPECT_TRUE(app().multi_edit_mode);
}

}  // namespace
}  // namespace vlm_desktop::app
