// Selecting games with a player that records its calls: preview media, the
// note, the editor, the cross-system views, the random pick and the
// backglass content.
#include "desktop/src/app/collection/selection.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/current_system.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "vizodu/directb2s/testing/b2s_writer.h"

namespace vlm_desktop::app {
namespace {

using db::testing::exec;
using db::testing::text;
using testing::ProgramFolder;
namespace fs = std::filesystem;
namespace b2s = vlm_directb2s::testing;

// Starts every test with three Arcade games loaded and the first by name selected, which is Dig
// Dug with id 3. The media hooks put their calls into a list instead of playing anything, so tests
// can check both what was asked of the player and in which order.
struct Selection : ::testing::Test {
    Selection() {
        folder.add_system("Arcade", {"Pac-Man", "Galaga", "Dig Dug"});  // ids 1, 2, 3
        folder.scan();
        // The hooks are in place before the database is loaded, because loading already selects a
        // game.
        app().media_hooks.load_preview = [this](DesktopApp&, const fs::path& p, bool) { calls.push_back("load " + p.filename().string()); };
        app().media_hooks.stop_preview = [this](DesktopApp&) { calls.push_back("stop"); };
        app().media_hooks.start_backglass_video = [this](DesktopApp&, const fs::path& p) {
            calls.push_back("backglass " + p.filename().string());
        };
        load_listed_database(app(), folder.system_path("Arcade"));
        // Drops what that first selection recorded, so tests compare against calls of their own.
        calls.clear();
    }
    DesktopApp& app() { return folder.app; }
    // The content is a dummy by default: these tests depend on which file is found by folder, name
    // and extension, not on what is in it.
    fs::path media(const std::string& relative, const std::string& content = "x") {
        const fs::path p = folder.dir.path() / "Media" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // Changes the file through a second connection. The list in the app does not follow by itself,
    // so tests that add or delete rows call load_listed_database again.
    void sql(const std::string& statement) {
        auto conn = ProgramFolder::open(folder.system_path("Arcade"));
        exec(conn, statement);
    }
    ProgramFolder folder;
    std::vector<std::string> calls;
};

TEST_F(Selection, TheSelectedGameWithoutForceChangesNothing) {
    ASSERT_EQ(app().selected_game, 3);  // Dig Dug, first by name
    app().notes_buffer = "typed";
    app().notes_dirty = true;
    // The check for the same game has to come before the note is written or the detail is read
    // again, otherwise the typed text would be saved or replaced.
    select_game_inner(app(), 3, false);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(app().notes_buffer, "typed");
    EXPECT_TRUE(app().notes_dirty);
}

TEST_F(Selection, TheEditorIsDiscardedAndADirtyNoteWritten) {
    // Two kinds of unsaved input are treated in opposite ways by a switch: the half-typed form is
    // thrown away, the note is saved.
    app().edit_dirty = true;
    app().edit_form.name = "half typed";
    app().notes_buffer = "a note";
    app().notes_dirty = true;
    select_game_inner(app(), 1);
    EXPECT_FALSE(app().edit_dirty);
    EXPECT_EQ(app().edit_form, db::GameEditForm{});
    // Reading through a separate connection shows that the note reached the file. It belongs to
    // game 3, the one being left, not to game 1.
    auto conn = ProgramFolder::open(folder.system_path("Arcade"));
    EXPECT_EQ(text(conn, "SELECT memo_text FROM games WHERE id = 3"), "a note");
    EXPECT_FALSE(app().notes_dirty);
    ASSERT_TRUE(app().detail);
    EXPECT_EQ(app().detail->name, "Pac-Man");

    // A note that cannot be written is not given up for the switch: the
    // game stays selected with its note, and the status line says why.
    sql("CREATE TRIGGER no_notes BEFORE UPDATE OF memo_text ON games BEGIN SELECT RAISE(ABORT, 'read only'); END");
    app().notes_buffer = "kept";
    app().notes_dirty = true;
    app().detail_editing = true;
    vlm::log::ScopedCapture log;
    select_game_inner(app(), 2);
    // The message names game 1, whose note failed, and not game 2, which was asked for. The write
    // therefore has to be tried before any selection state changes.
    EXPECT_TRUE(log.sink().contains("No se pudo guardar nota del juego 1: "));
    EXPECT_EQ(app().selected_game, 1);
    EXPECT_EQ(app().notes_buffer, "kept");
    EXPECT_TRUE(app().notes_dirty);
    EXPECT_TRUE(app().detail_editing) << "nothing changes, the editor included";
    EXPECT_NE(app().status_message.find("read only"), std::string::npos);

    // With the trigger gone the same switch goes through and stores the note kept from the failed
    // try, so the user loses nothing by trying again.
    sql("DROP TRIGGER no_notes");
    select_game_inner(app(), 2);
    EXPECT_EQ(app().selected_game, 2);
    EXPECT_FALSE(app().detail_editing);
    EXPECT_EQ(text(conn, "SELECT memo_text FROM games WHERE id = 1"), "kept");
}

TEST_F(Selection, VideoImageAndNoVideo) {
    // The file is lower case while the game is Galaga, so the lookup must ignore letter case.
    const fs::path video = media("Arcade/Video/galaga.mp4");
    media("Arcade/Video/Galaga.png");  // a video wins over an image
    const fs::path image = media("Arcade/Video/Pac-Man.jpg");
    // The fallback for a game with no media of its own, here Dig Dug.
    const fs::path no_video = media("Frontend/Video/No Video.png");
    select_game_inner(app(), 2);
    EXPECT_EQ(app().preview_video_path, video);
    EXPECT_FALSE(app().preview_image_path);
    select_game_inner(app(), 1);
    EXPECT_FALSE(app().preview_video_path);
    EXPECT_EQ(app().preview_image_path, image);
    select_game_inner(app(), 3);
    EXPECT_EQ(app().preview_image_path, no_video);
    // Three selections give two calls: Galaga loads, Pac-Man stops that video, and Dig Dug finds
    // nothing playing, so there is no second stop.
    EXPECT_EQ(calls, (std::vector<std::string>{"load galaga.mp4", "stop"}));
    // The key is recorded even when only the fallback image was found.
    EXPECT_EQ(app().loaded_media_key, (std::pair<std::int64_t, std::string>(3, "Arcade")));
    ASSERT_TRUE(app().system_video_dir_cache);
    EXPECT_EQ(app().system_video_dir_cache->second, folder.dir.path() / "Media" / "Arcade" / "Video");
}

TEST_F(Selection, TheMediaKeyShortCutKeepsThePlayback) {
    media("Arcade/Video/Galaga.mp4");
    select_game_inner(app(), 2);
    // Forcing runs the selection again, but game and system still match loaded_media_key, so the
    // video is not loaded a second time and does not restart.
    select_game_inner(app(), 2, true);
    reselect_or_clear_preview(app());
    EXPECT_EQ(calls, (std::vector<std::string>{"load Galaga.mp4"}));
    app().selected_game.reset();
    reselect_or_clear_preview(app());
    EXPECT_EQ(calls.back(), "stop");
    EXPECT_FALSE(app().preview_video_path);
    // A key left behind here would make the next selection of Galaga look already loaded, and no
    // video would start.
    EXPECT_FALSE(app().loaded_media_key);
}

TEST_F(Selection, AGlobalEntryOfADeletedDatabaseCreatesNothing) {
    const fs::path gone = folder.databases() / "Gone.sqlite";
    app().global_rows = {FavoriteEntry{"Lost", "Gone", "", std::make_shared<const fs::path>(gone), 1, true},
                         FavoriteEntry{"Galaga", "Arcade", "", std::make_shared<const fs::path>(folder.system_path("Arcade")), 2, true}};
    // Starts with a detail present, so the check below can tell clearing it from never setting it.
    app().global_detail = db::GameDetail{};
    vlm::log::ScopedCapture log;
    global_view_select(app(), 0);
    // SQLite creates a missing file by default, so selecting a stale entry must not open its path
    // in that way.
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(app().global_detail);
    EXPECT_TRUE(log.sink().contains("global_view_select: no se pudo abrir "));
    const fs::path video = media("Arcade/Video/Galaga.mp4");
    global_view_select(app(), 1);
    ASSERT_TRUE(app().global_detail);
    EXPECT_EQ(app().global_detail->name, "Galaga");
    EXPECT_EQ(app().preview_video_path, video);
    EXPECT_EQ(app().selected_game, 3);  // the current list's selection stays
}

// ---- Random pick.

std::chrono::system_clock::time_point at_nanos(long long n) {
    // The clock's own tick can be coarser than a nanosecond, so the cast may round small values
    // away: 0 ns and 5 ns can be the same moment on some platforms. The whole seconds only place
    // the time after 1970.
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(1'700'000'000) + std::chrono::nanoseconds(n)));
}

TEST(RandomPick, PositionFollowsTheClock) {
    // 0 ns: 0xDEADBEEF through one xorshift32 step.
    std::uint32_t x = 0xDEADBEEFu;
    // The arithmetic must stay in 32 bits, where the left shifts drop their high bits. From
    // 0xDEADBEEF the three lines give 0x69705EEF, 0x69706A57 and 0x477D20B7, which is 1199382711,
    // so the position among 1000 rows is 711.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(random_pick_position(at_nanos(0), 1000), x % 1000);
    const auto before_1970 = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
    // A time before 1970 has no usable nanosecond part, and 42 takes its place. At 0 ns the seed
    // was the bare constant, as XOR with zero changes nothing.
    std::uint32_t y = 42u ^ 0xDEADBEEFu;
    y ^= y << 13;
    y ^= y >> 17;
    y ^= y << 5;
    EXPECT_EQ(random_pick_position(before_1970, 7), y % 7);
}

TEST_F(Selection, TwoRowsAlwaysGiveTheOther) {
    sql("DELETE FROM games WHERE id = 3");
    load_listed_database(app(), folder.system_path("Arcade"));
    for (long long n = 0; n < 40; ++n) {
        const auto before = app().selected_game;
        // The clock is passed in as a function, which makes each round repeatable. With two rows
        // and the current one excluded, a single candidate is left whatever the clock says.
        pick_random_game(app(), [n] { return at_nanos(n * 7919); });
        EXPECT_NE(app().selected_game, before);
    }
}

TEST_F(Selection, TheHistoryOfTenKeepsPicksApart) {
    for (int i = 4; i <= 11; ++i) sql(fmt::format("INSERT INTO games (name) VALUES ('Game {:02}')", i));
    load_listed_database(app(), folder.system_path("Arcade"));  // 11 games
    // The game selected at the start counts as seen, so ten picks have to cover the ten others.
    std::set<std::int64_t> seen{*app().selected_game};
    for (long long n = 0; n < 10; ++n) {
        pick_random_game(app(), [n] { return at_nanos(n * 104729); });
        EXPECT_LE(app().random_pick_history["Arcade"].size(), 10u);
        seen.insert(*app().selected_game);
    }
    // Before the tenth pick the start and nine picks are already used, ten of eleven games, so
    // only one row can still bring the count to 11.
    EXPECT_EQ(seen.size(), 11u);  // no game twice while the history holds it
}

TEST_F(Selection, AFullHistoryStartsAgain) {
    const auto selected = *app().selected_game;
    // This reference is read again after the pick, so the pick has to refill the same vector and
    // not remove the map entry.
    auto& history = app().random_pick_history["Arcade"];
    // Together with the selected game, which is left out here, the history now rules out every
    // row.
    for (const auto& row : app().game_list)
        if (row.id != selected) history.push_back(row.id);
    pick_random_game(app(), [] { return at_nanos(5); });
    EXPECT_NE(app().selected_game, selected);
    // The new history begins with the game being left, followed by the pick. Without the first
    // entry the next pick could go straight back to it.
    EXPECT_EQ(history, (std::vector<std::int64_t>{selected, *app().selected_game}));
}

TEST_F(Selection, ThePickScrollsTheListToItsPage) {
    // Adds ids 4 to 100, which makes 100 rows with the three from the fixture.
    sql("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
        "INSERT INTO games (name) SELECT printf('Zz %03d', i) FROM n");
    load_listed_database(app(), folder.system_path("Arcade"));
    pick_random_game(app(), [] { return at_nanos(123456); });
    std::size_t k = 0;
    while (app().game_list.id(k) != *app().selected_game) ++k;
    // The top row is the start of the block of 24 that holds the pick, but not beyond 28, which is
    // 100 - 72. A pick at row 30 gives 24; one at row 50 would give 48 and is held to 28.
    EXPECT_EQ(app().game_list_top_row, std::min<std::size_t>(100 - 72, (k / 24) * 24));
    app().edit_dirty = true;
    const auto selected = app().selected_game;
    pick_random_game(app(), [] { return at_nanos(99); });
    EXPECT_EQ(app().selected_game, selected);
    // With unsaved edits the pick does not switch. It is kept in pending_select and the selection
    // stays where it was.
    EXPECT_TRUE(app().pending_select);
}

TEST_F(Selection, OneRowOrOneGlobalEntryPicksNothing) {
    sql("DELETE FROM games WHERE id > 1");
    load_listed_database(app(), folder.system_path("Arcade"));
    pick_random_game(app(), [] { return at_nanos(1); });
    EXPECT_EQ(app().selected_game, 1);
    app().list_view = ListView::GlobalFavorites;
    // In a global view the pick draws from global_rows and not from the game list. A single entry
    // is not picked even though none is selected yet.
    app().global_rows.resize(1);
    pick_random_game(app(), [] { return at_nanos(1); });
    EXPECT_FALSE(app().global_selected_index);
}

// ---- Backglass.

struct Backglass : Selection {
    Backglass() {
        fs::create_directories(folder.dir.path() / "B2S");
        // A relative value, resolved against the program folder where the directory was just made.
        set_b2s_path("B2S");
        app().config.desktop_principal = 1;
        // The array counts from zero and desktop_principal from one, so index 1 is display 2. It
        // is enabled, has the backglass role and is not the main display, which is what loading
        // requires.
        app().config.desktop_displays[1].enabled = true;
        app().config.desktop_displays[1].role = config::DisplayRole::BackglassMarquee;
    }
    // Returns void because ASSERT_TRUE can only be used in such functions. The value is kept in
    // the open database, not in app().config.
    void set_b2s_path(const std::string& value) {
        ASSERT_TRUE(db::set_app_state(*app().db, "b2s_path", value));
    }
    // Files told apart by their picture's width.
    void write_b2s(const std::string& file, std::uint32_t width) {
        std::ofstream(folder.dir.path() / "B2S" / file)
            << b2s::directb2s_document("Table", b2s::png_base64(width, 2, {200, 10, 10, 255}), {});
    }
    // What the selection left for the viewport.
    std::string shown() {
        // The order matters: show_backglass is also true for a native picture, so a video can be
        // assumed only after both pending pictures are ruled out.
        if (const auto& p = app().backglass_native_pending) return fmt::format("b2s {}x{}", p->width, p->height);
        if (app().backglass_fallback_pending) return "image " + app().backglass_fallback_pending->filename().string();
        // Cuts at the first space only, so names with spaces survive: "backglass - system -.mp4"
        // gives "- system -.mp4". It relies on the start of the video being the last recorded
        // call.
        if (app().show_backglass) return "video " + calls.back().substr(calls.back().find(' ') + 1);
        return "nothing";
    }
};

TEST_F(Backglass, TheDirectB2sFileExactBeforeAnyLetterCase) {
    write_b2s("Pinball.DirectB2S", 4);
    load_backglass_b2s(app(), "pinball", std::nullopt);
    EXPECT_EQ(shown(), "b2s 4x2");
    EXPECT_TRUE(app().show_backglass);
    EXPECT_EQ(app().backglass_focus_frames, 10);
    // Where the file system ignores case this overwrites the first file, elsewhere there are now
    // two. The width is 6 in both situations, so the check holds on either.
    write_b2s("pinball.directb2s", 6);
    load_backglass_b2s(app(), "pinball", std::nullopt);
    EXPECT_EQ(shown(), "b2s 6x2");
}

TEST_F(Backglass, ABrokenFileFallsBackInTheSameCall) {
    // The document ends inside a tag, so the file is found but cannot be parsed. The fallback must
    // follow in that one call, as nothing calls the loader again.
    std::ofstream(folder.dir.path() / "B2S" / "Bad.directb2s") << "<DirectB2SData><broken";
    media("Arcade/Backglass Images/Bad.png");
    vlm::log::ScopedCapture log;
    load_backglass_b2s(app(), "Bad", std::nullopt);
    EXPECT_TRUE(log.sink().contains("[b2s] Error decodificando nativo ("));
    EXPECT_EQ(shown(), "image Bad.png");
}

TEST_F(Backglass, DisplayGates) {
    media("Arcade/Backglass Images/Game.png");
    // Index 1 is display 2, so this makes the backglass display the main one, and nothing may be
    // shown there.
    app().config.desktop_principal = 2;  // the backglass role sits on the main display
    load_backglass_b2s(app(), "Game", std::nullopt);
    EXPECT_EQ(shown(), "nothing");
    app().config.desktop_principal = 1;
    // Display 2 loses the role. Display 3 has it by default but is not enabled yet, so no display
    // qualifies until the flag is set below.
    app().config.desktop_displays[1].role = config::DisplayRole::DMD;
    load_backglass_b2s(app(), "Game", std::nullopt);
    EXPECT_EQ(shown(), "nothing");
    app().config.desktop_displays[2].enabled = true;
    load_backglass_b2s(app(), "Game", std::nullopt);  // display 3 is BackglassMarquee by default
    EXPECT_EQ(shown(), "image Game.png");
}

TEST_F(Backglass, MediaOrderAndEveryCallClearsTheLast) {
    media("Arcade/Backglass Images/Game.png");
    media("Arcade/Backglass Videos/Parent.mp4");
    // The second key is the parent. The game has only an image and the parent has a video, so this
    // tells searching by media type first from searching by key first.
    load_backglass_b2s(app(), "Game", "Parent");
    EXPECT_EQ(shown(), "video Parent.mp4");  // every video before any image
    EXPECT_EQ(calls.back(), "backglass Parent.mp4");
    // No file matches this key, so anything still shown would be left over from the call before.
    load_backglass_b2s(app(), "Other", std::nullopt);
    EXPECT_EQ(shown(), "nothing");
    EXPECT_FALSE(app().show_backglass);
    // This name serves the whole system and is used when the game has nothing of its own.
    media("Arcade/Backglass Videos/- system -.mp4");
    load_backglass_b2s(app(), "Other", std::nullopt);
    EXPECT_EQ(shown(), "video - system -.mp4");
}

TEST_F(Backglass, KeysThatLeaveTheFolderFindNoFile) {
    // A valid document just outside the folder: a key that got out would show a picture and fail
    // the check, not merely find nothing.
    std::ofstream(folder.dir.path() / "outside.directb2s")
        << b2s::directb2s_document("outside", b2s::png_base64(2, 2, {1, 2, 3, 255}), {});
    write_b2s("inner.directb2s", 2);
    // The sub folder must exist so that sub/../inner really leads to inner.directb2s. The key is
    // still refused, although it ends inside the folder.
    fs::create_directories(folder.dir.path() / "B2S" / "sub");
    // The absolute key is here because joining an absolute path with the / operator of
    // std::filesystem discards the folder on its left.
    const std::vector<std::string> keys = {"../outside", (folder.dir.path() / "outside").string(), "sub/../inner",
                                           "sub\\..\\inner", ""};
    for (const std::string& key : keys) {
        load_backglass_b2s(app(), key, std::nullopt);
        EXPECT_EQ(shown(), "nothing") << key;
    }
    set_b2s_path("");
    load_backglass_b2s(app(), "inner", std::nullopt);
    EXPECT_EQ(shown(), "nothing");
}

TEST_F(Backglass, TheSelectionLoadsTheGamesBackglass) {
    // An rl_name of spaces alone counts as not set, so the lookup key comes from filename.
    sql("UPDATE games SET rl_name = '  ', filename = 'galaga.zip' WHERE id = 2");
    write_b2s("galaga.zip.directb2s", 5);
    // A width of 7 would mean that the extension had been cut off, or that the game's name had
    // been used, which also matches this file when case is ignored.
    write_b2s("galaga.directb2s", 7);
    select_game_inner(app(), 2);
    EXPECT_EQ(shown(), "b2s 5x2") << "by the whole file name";
}

}  // namespace
}  // namespace vlm_desktop::app
