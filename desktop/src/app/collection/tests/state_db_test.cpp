// The desktop's side of vlm_state.db: the file and its schema, the key
// move, state keys, the cabinet's code on the same file, file stems, path
// comparison and the global favourites.
#include "desktop/src/app/collection/state_db.h"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "common/sqlite_commits.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/collection/selection.h"
#include "desktop/src/app/game/detail_panel.h"
#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "vizodu/core/database_state.h"
#include "desktop/src/app/testing/games_write.h"
#include "desktop/src/app/testing/state_db.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::scalar;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;

TEST(StateDb, AFreshFolderGetsThreeTablesAndThreeIndexes) {
    db::testing::TempDir dir;  // no Databases folder yet
    { ASSERT_TRUE(open_state_db(dir.path())); }
    const fs::path file = dir.path() / "Databases" / "vlm_state.db";
    ASSERT_TRUE(fs::is_regular_file(file));
    auto sqlite3 = vlm::find_tool(dir.path(), "sqlite3");
    ASSERT_TRUE(sqlite3) << "sqlite3 is one of the project's tools";
    auto schema = vlm::run_capture({sqlite3->string(), file.string(), ".schema"}, std::chrono::seconds(10));
    ASSERT_TRUE(schema);
    for (std::string_view name : {"app_state", "favorites", "play_history"})
        EXPECT_NE(schema->out.find(fmt::format("CREATE TABLE {} (", name)), std::string::npos) << schema->out;
    for (std::string_view name : {"idx_ph_played", "idx_ph_game", "idx_ph_system"})
        EXPECT_NE(schema->out.find(fmt::format("CREATE INDEX {} ", name)), std::string::npos) << schema->out;
    auto count = [&](std::string_view what) {
        std::size_t n = 0;
        for (auto at = schema->out.find(what); at != std::string::npos; at = schema->out.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("CREATE TABLE"), 3u);
    EXPECT_EQ(count("CREATE INDEX"), 3u);
    auto conn = ProgramFolder::open(file);
    EXPECT_EQ(text(conn, "PRAGMA journal_mode"), "wal");
}

TEST(StateDb, AnOlderFileWithRowsMigrates) {
    db::testing::TempDir dir;
    fs::create_directories(dir.path() / "Databases");
    const fs::path file = dir.path() / "Databases" / "vlm_state.db";
    {
        auto old = ProgramFolder::open(file);
        exec(old, R"sql(
            CREATE TABLE app_state (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '');
            CREATE TABLE favorites (game_name TEXT NOT NULL, system_name TEXT NOT NULL);
            CREATE TABLE play_history (id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL, game_name TEXT NOT NULL,
                system_name TEXT NOT NULL DEFAULT '', db_path TEXT NOT NULL DEFAULT '',
                played_at TEXT NOT NULL DEFAULT (datetime('now')));
            INSERT INTO favorites VALUES ('Galaga', 'MAME'), ('Pac-Man', 'MAME');
            INSERT INTO play_history (game_id, game_name) VALUES (3, 'Galaga');
        )sql");
    }
    auto conn = open_state_db(dir.path());
    ASSERT_TRUE(conn);
    EXPECT_EQ(text(*conn, "SELECT group_concat(game_id || '|' || db_path, ',') FROM favorites"), "0|,0|");
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM favorites WHERE added_at GLOB '2[0-9][0-9][0-9]-*'"), 2);
    EXPECT_EQ(text(*conn, "SELECT rom_name FROM play_history"), "");
    // A second open of the current file changes nothing.
    conn.reset();
    conn = open_state_db(dir.path());
    ASSERT_TRUE(conn);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM favorites"), 2);
}

TEST(StateDb, TheOldLastSystemKeyMoves) {
    struct Case {
        std::optional<std::string> old_key, new_key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Arcade", std::nullopt, "Arcade"},
        {"Arcade", "Pinball", "Pinball"},
        {std::nullopt, "Pinball", "Pinball"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        db::testing::TempDir dir;
        {
            auto conn = open_state_db(dir.path());
            ASSERT_TRUE(conn);
            if (c.old_key) exec(*conn, "INSERT INTO app_state VALUES ('last_system', '" + *c.old_key + "')");
            if (c.new_key) exec(*conn, "INSERT INTO app_state VALUES ('vizodu:last_system', '" + *c.new_key + "')");
        }
        EXPECT_EQ(read_state_value(dir.path(), "vizodu:last_system"), c.expected);
        EXPECT_EQ(read_state_value(dir.path(), "last_system"), std::nullopt);
    }
}

TEST(StateDb, KeysReadBackAndAnUnknownFolderHasNone) {
    db::testing::TempDir dir;
    EXPECT_EQ(read_state_value(dir.path(), "systems_order"), std::nullopt);
    EXPECT_TRUE(write_state_value(dir.path(), "systems_order", "[\"A\"]"));
    EXPECT_TRUE(write_state_value(dir.path(), "systems_order", "[\"B\"]"));
    EXPECT_EQ(read_state_value(dir.path(), "systems_order"), "[\"B\"]");
    EXPECT_FALSE(state_db_path({}));
    EXPECT_FALSE(write_state_value({}, "k", "v"));
}

// Writes queued by the frame reach the file through the kept connection:
// a key set again before it was written is written once with its last
// value, and the favourites of a hundred thousand deleted games go in one
// transaction, not one connection each.
TEST(StateDb, QueuedWritesCoalesceIntoFewTransactions) {
    db::testing::TempDir dir;
    {
        auto conn = open_state_db(dir.path());
        ASSERT_TRUE(conn);
        exec(*conn, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                    "INSERT INTO favorites (game_id, game_name, system_name, db_path) "
                    "SELECT i, 'g', 'Arcade', '/db/Arcade.sqlite' FROM n");
    }
    const auto file = vlm::file_id((dir.path() / "Databases" / "vlm_state.db").string());
    ASSERT_TRUE(file);
    const std::uint64_t before = vlm::commits_made_here(*file);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(write_state_value(dir.path(), "vl:last_game_id", std::to_string(i)));
    DesktopApp app;
    app.program_dir = dir.path();
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 100000; id += 2) ids.push_back(id);
    forget_deleted_games(app, ids, "/db/Arcade.sqlite");
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(30)));
    EXPECT_LE(vlm::commits_made_here(*file) - before, 3u);
    EXPECT_EQ(read_state_value(dir.path(), "vl:last_game_id"), "49");
    auto conn = open_state_db(dir.path());
    ASSERT_TRUE(conn);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM favorites"), 50000);
    EXPECT_EQ(scalar(*conn, "SELECT COUNT(*) FROM favorites WHERE game_id % 2 = 1"), 0);
}

TEST(StateDb, TheCabinetAndTheDesktopShareOneFile) {
    db::testing::TempDir dir;
    const fs::path file = dir.path() / "Databases" / "vlm_state.db";
    ASSERT_TRUE(write_state_value(dir.path(), "vl:last_game_id", "7"));
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));  // written by the state thread
    {
        auto cabinet = vlm_core::database::StateDb::open(file);
        ASSERT_TRUE(cabinet) << cabinet.error().chain();
        EXPECT_EQ(cabinet->get("vl:last_game_id"), "7");
        ASSERT_TRUE(cabinet->set("vizodu:last_system", "Pinball"));
        ASSERT_TRUE(cabinet->record_play(3, "Galaga", "galaga", "Arcade", "/db/Arcade.sqlite"));
        // Both programs at once: the desktop writes while the cabinet holds its connection.
        EXPECT_TRUE(set_global_favorite(dir.path(), 3, "Galaga", "Arcade", "/db/Arcade.sqlite", true));
        auto desktop = open_state_db(dir.path());
        ASSERT_TRUE(desktop);
        EXPECT_EQ(scalar(*desktop, "SELECT COUNT(*) FROM favorites"), 1);
    }
    EXPECT_EQ(read_state_value(dir.path(), "vizodu:last_system"), "Pinball");
    auto conn = open_state_db(dir.path());
    ASSERT_TRUE(conn);
    EXPECT_EQ(text(*conn, "SELECT rom_name FROM play_history"), "galaga");
}

TEST(FileStemString, NamesOfSystems) {
    const std::pair<std::string, std::string> cases[] = {
        {"/db/Nintendo_64.sqlite", "Nintendo 64"},
        {"/db/game.rev2.zip", "game.rev2"},
        {"/db/.profile", ".profile"},
        {"/db/name.", "name"},
        {"/db/Vizodu_Classics.sqlite", "Vizodu Classics"},
        {"plain", "plain"},
        {"/db/..", "?"},
        {"", "?"},
        {"/db/\xff_x.sqlite", "\xEF\xBF\xBD x"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(file_stem_string(path, "?"), expected) << path;
}

TEST(SameDbPath, ComparesComponentByComponent) {
    EXPECT_TRUE(same_db_path("/a/b/c.sqlite", "/a//b/./c.sqlite"));
    EXPECT_TRUE(same_db_path("C:\\Db\\x.sqlite", "c:/Db/x.sqlite"));
    EXPECT_FALSE(same_db_path("/a/b/c.sqlite", "/a/B/c.sqlite"));
    EXPECT_FALSE(same_db_path("/a/b/c.sqlite", "a/b/c.sqlite"));
}

// ---- Global favourites.

struct Favourites : ::testing::Test {
    Favourites() {
        folder.add_system("Vizodu_Classics", {"Galaga", "Pac-Man"});
        folder.add_system("Pinball", {"Attack", "Bride"});
        folder.scan();
        load_listed_database(app(), folder.system_path("Vizodu_Classics"));
    }
    DesktopApp& app() { return folder.app; }
    long long fav_in_system(const std::string& system, int id) {
        auto conn = ProgramFolder::open(folder.system_path(system));
        return scalar(conn, "SELECT is_fav FROM games WHERE id = " + std::to_string(id));
    }
    std::string favourites() {
        auto conn = folder.state();
        return text(conn, "SELECT group_concat(game_id || ':' || game_name || ':' || system_name, ',') FROM favorites");
    }
    ProgramFolder folder;
};

TEST_F(Favourites, AToggleChangesBothStoresAndEveryCopy) {
    ASSERT_EQ(app().selected_game, 1);
    FavoriteEntry cross{"Galaga", "Vizodu Classics", "", std::make_shared<const fs::path>(folder.system_path("Vizodu_Classics")),
                        1, false};
    // The same id in another system's database is another game.
    FavoriteEntry other{"Attack", "Pinball", "", std::make_shared<const fs::path>(folder.system_path("Pinball")), 1, false};
    app().cross_system_results = {other, cross, cross};
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_EQ(fav_in_system("Vizodu_Classics", 1), 1);
    EXPECT_EQ(favourites(), "1:Galaga:Vizodu Classics");
    EXPECT_TRUE(app().detail->is_fav);
    EXPECT_TRUE(app().game_list[0].is_fav);
    EXPECT_FALSE(app().cross_system_results[0].is_fav);
    EXPECT_TRUE(app().cross_system_results[1].is_fav);
    EXPECT_FALSE(app().cross_system_results[2].is_fav);  // first match only

    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_EQ(fav_in_system("Vizodu_Classics", 1), 0);
    EXPECT_EQ(favourites(), "<null>");
    EXPECT_FALSE(app().game_list[0].is_fav);
}

TEST_F(Favourites, NothingSelectedChangesNothing) {
    app().detail.reset();
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_EQ(favourites(), "<null>");
}

TEST_F(Favourites, AFailingSystemWriteChangesNeitherStore) {
    auto conn = ProgramFolder::open(folder.system_path("Vizodu_Classics"));
    exec(conn, "CREATE TRIGGER no_fav BEFORE UPDATE OF is_fav ON games BEGIN SELECT RAISE(ABORT, 'locked'); END");
    vlm::log::ScopedCapture log;
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_TRUE(log.sink().contains("Error actualizando favorito: "));
    EXPECT_EQ(favourites(), "<null>");
    EXPECT_FALSE(app().detail->is_fav);
}

TEST_F(Favourites, AStateDatabaseThatCannotBeWrittenIsLogged) {
    fs::path file = folder.databases() / "vlm_state.db";
    // Nothing queued may make the file again between its removal and the
    // folder taking its place; the kept connection to the removed file is
    // not used once the file is gone.
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    fs::remove(file);
    fs::create_directories(file / "blocked");  // a folder where the file should be
    vlm::log::ScopedCapture log;
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_EQ(fav_in_system("Vizodu_Classics", 1), 1);
    EXPECT_TRUE(app().detail->is_fav);
    ASSERT_TRUE(flush_state_writes(std::chrono::seconds(10)));
    EXPECT_TRUE(log.sink().contains("[state] vlm_state.db no se pudo abrir"));
}

TEST_F(Favourites, TheGlobalViewListsEverySystemAndSkipsMissingDatabases) {
    const std::string classics = folder.system_path("Vizodu_Classics").string();
    const std::string pinball = folder.system_path("Pinball").string();
    ASSERT_EQ(app().systems[0].name, "Pinball");
    app().systems[0].category = "Tables";
    app().systems[1].category = "Arcade";
    // The marks as the cabinet sets them: in the games' own rows only.
    for (const auto& path : {classics, pinball}) {
        auto conn = ProgramFolder::open(path);
        exec(conn, "UPDATE games SET is_fav = 1 WHERE id = 1");  // the same id in both
    }
    // A row of the state database alone, of a database that is gone, lists nothing.
    ASSERT_TRUE(set_global_favorite(folder.dir.path(), 9, "Gone", "Deleted", "/nowhere/Deleted.sqlite", true));
    app().global_selected_index = 4;
    load_global_favorites(app());
    ASSERT_EQ(app().global_rows.size(), 2u);
    EXPECT_EQ(app().global_rows[0].game_name, "Attack");
    EXPECT_EQ(app().global_rows[0].category, "Tables");
    EXPECT_EQ(*app().global_rows[0].db_path, fs::path(pinball));
    EXPECT_EQ(app().global_rows[1].game_name, "Galaga");
    EXPECT_EQ(app().global_rows[1].category, "Arcade");
    EXPECT_TRUE(app().global_rows[1].is_fav);
    EXPECT_FALSE(app().global_selected_index);
}

// In the Global favorites view the detail strip shows the picked game:
// its star flips that game in its own database, never the game selected
// in the open system.
TEST_F(Favourites, TheStripsStarActsOnThePickedGame) {
    {
        auto conn = ProgramFolder::open(folder.system_path("Pinball"));
        exec(conn, "UPDATE games SET is_fav = 1 WHERE id = 2");  // "Bride", set in the cabinet
    }
    ASSERT_EQ(app().selected_game, 1);
    app().list_view = ListView::GlobalFavorites;
    load_global_favorites(app());
    ASSERT_EQ(app().global_rows.size(), 1u);
    global_view_select(app(), 0);
    ASSERT_TRUE(app().global_detail);
    EXPECT_EQ(detail_title(app()), "Bride");
    ASSERT_EQ(star_db_path(app()), folder.system_path("Pinball").string());
    toggle_shown_favorite(app());
    finish_games_write(app());
    EXPECT_EQ(fav_in_system("Pinball", 2), 0);
    EXPECT_EQ(fav_in_system("Vizodu_Classics", 1), 0);
    EXPECT_FALSE(app().detail->is_fav);
    EXPECT_TRUE(app().global_rows.empty()) << "the view is read again";
}

TEST_F(Favourites, UnmarkingInTheGlobalViewReloadsIt) {
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    app().list_view = ListView::GlobalFavorites;
    load_global_favorites(app());
    ASSERT_EQ(app().global_rows.size(), 1u);
    toggle_favorite(app());
    finish_games_write(app());  // the mark is written on a worker
    EXPECT_TRUE(app().global_rows.empty());
}

TEST_F(Favourites, TheRecentViewTakesTenPlaysPerListedSystem) {
    const fs::path classics = folder.system_path("Vizodu_Classics");
    {
        // The plays as the system's own database keeps them.
        auto conn = ProgramFolder::open(classics);
        for (int i = 0; i < 12; ++i)
            exec(conn, fmt::format("INSERT INTO play_history (game_id, game_name, played_at) "
                                   "VALUES (1, 'Play {0}', datetime('2024-01-01', '+{0} minutes'))",
                                   i));
    }
    app().list_view = ListView::Recent;
    reload_game_list(app());
    ASSERT_EQ(app().global_rows.size(), 10u);
    EXPECT_EQ(app().global_rows.front().game_name, "Play 11");
    EXPECT_EQ(app().global_rows.front().system_name, "Vizodu_Classics");
    EXPECT_FALSE(app().global_rows.front().is_fav);
}

}  // namespace
}  // namespace vlm_desktop::app
