/*
 * Checks how a game's stored data is saved, cleared, bulk-edited and deleted, running each writer
 * against a real SQLite file in a temporary directory. The shared fixture opens a new database and
 * seeds three games that range from well filled to nearly empty, and later counts rely on exactly
 * those rows. A typical test builds a form from the stored game, changes some fields, calls a
 * writer and reads the columns back with plain SQL. Tests for failing writes take a snapshot first
 * and compare it afterwards, so a half-applied change would show.
 */
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/db/edit_form.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;

class EditTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so the tests may take an open,
    // seeded database for granted.
    void SetUp() override {
        auto db = open_system_db(dir_.file("Edit.sqlite"));
        ASSERT_TRUE(db) << db.error().chain();
        db_ = std::move(*db);
        // Rows that others refer to are inserted first, because foreign keys are enforced on this
        // connection. Rob is shared by games 1 and 2 while Ben belongs to game 3, which the
        // musician tests need. Game 1 holds control 0 and v_length -1, real values that must not
        // be mistaken for missing ones.
        testing::exec(db_.conn(), R"sql(
            INSERT INTO years VALUES (1, '1984');
            INSERT INTO developers VALUES (1, 'Dev');
            INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Maze');
            INSERT INTO musicians VALUES (1, 'Rob', 'Maniacs', 'RH', 'rob.png'), (2, 'Ben', NULL, 'BD', NULL);
            INSERT INTO languages VALUES (1, 'English');
            INSERT INTO games (id, name, year_id, developer_id, genre_id, musician_id, language_id,
                               players_from, players_to, control, v_trainers, v_length, comment, version,
                               filename, is_fav, rating, memo_text, rl_name, publisher_id)
              VALUES (1, 'Commando', 1, 1, 1, 1, 1, 1, 2, 0, 3, -1, 'c', '2B', 'commando.zip', 1, 7, 'm', 'RL', NULL),
                     (2, 'Uridium',  1, NULL, 2, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, NULL,
                      NULL, NULL, NULL),
                     (3, 'Paradroid', NULL, NULL, NULL, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0,
                      NULL, NULL, NULL, NULL);
        )sql");
    }
    // Builds the form the way an editor would: read the stored detail, then convert it. The read
    // can fail or find no game, and the expectation reports both. An empty form is returned in
    // that case because a fatal assertion cannot be used in a function that returns a value.
    GameEditForm form_of(std::int64_t id) {
        auto d = get_game_detail(db_, id);
        EXPECT_TRUE(d && *d);
        return d && *d ? edit_form_from_detail(**d) : GameEditForm{};
    }
    // A NULL result comes back as -999, which keeps a cleared column apart from a stored 0 or -1.
    long long scalar(const std::string& q) { return testing::scalar(db_.conn(), q); }
    // A NULL result comes back as the text "<null>", so it can be told from an empty string.
    std::string text(const std::string& q) { return testing::text(db_.conn(), q); }

    // Declared before db_ so that it is destroyed after it: the connection goes first, then the
    // directory that holds its file.
    TempDir dir_;
    SystemDb db_;
};

// Converting a game to a form and back must lose nothing. Game 1 tests this with values such as
// control 0 and v_length -1, games 2 and 3 with many NULL columns that must not turn into empty
// text or zero.
TEST_F(EditTest, SavingUnchangedFormLeavesEverythingByteIdentical) {
    const std::string before = testing::snapshot_all(db_.conn());
    for (std::int64_t id : {1, 2, 3}) {
        auto st = update_game(db_, id, form_of(id));
        ASSERT_TRUE(st) << st.error().chain();
    }
    EXPECT_EQ(testing::snapshot_all(db_.conn()), before);
}

TEST_F(EditTest, SaveWritesTrimmedValuesAndLookups) {
    // Each changed field takes a different route. The year and language are names without a lookup
    // row yet, the empty developer clears a reference, and "2-4" splits into two columns. "+5"
    // parses as a number, while "5 blocks" has trailing text and 99999999999 exceeds 32 bits, so
    // both of these end up as NULL.
    GameEditForm f = form_of(1);
    f.name = "  Commando II ";
    f.year = " 1985 ";
    f.developer = "";
    f.language = "Deutsch";
    f.players = "2-4";
    f.control = "  Double Joystick ";
    f.v_trainers = "+5";
    f.v_length = "5 blocks";
    f.v_playable = "99999999999";
    f.comment = "it's fine";
    ASSERT_TRUE(update_game(db_, 1, f));
    ASSERT_TRUE(update_game(db_, 1, f));  // twice: no second lookup row

    EXPECT_EQ(text("SELECT name FROM games WHERE id = 1"), "Commando II");
    EXPECT_EQ(text("SELECT y.name FROM games g JOIN years y ON y.id = g.year_id WHERE g.id = 1"), "1985");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM years WHERE name = '1985'"), 1);
    EXPECT_EQ(scalar("SELECT developer_id FROM games WHERE id = 1"), -999);  // cleared
    // English from the seed plus one Deutsch, although the form was saved twice.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM languages"), 2);
    EXPECT_EQ(scalar("SELECT players_from FROM games WHERE id = 1"), 2);
    EXPECT_EQ(scalar("SELECT players_to FROM games WHERE id = 1"), 4);
    // The form carries the control as text; "Double Joystick" is stored as code 4 after trimming.
    EXPECT_EQ(scalar("SELECT control FROM games WHERE id = 1"), 4);
    EXPECT_EQ(scalar("SELECT v_trainers FROM games WHERE id = 1"), 5);
    // The seed stored -1 here, so NULL shows that unparsable text replaces the old value instead
    // of leaving it.
    EXPECT_EQ(scalar("SELECT v_length FROM games WHERE id = 1"), -999);
    EXPECT_EQ(scalar("SELECT v_playable FROM games WHERE id = 1"), -999);
    EXPECT_EQ(text("SELECT comment FROM games WHERE id = 1"), "it's fine");
    // Columns outside the form are untouched.
    EXPECT_EQ(text("SELECT filename FROM games WHERE id = 1"), "commando.zip");
    EXPECT_EQ(scalar("SELECT rating FROM games WHERE id = 1"), 7);
    EXPECT_EQ(text("SELECT rl_name FROM games WHERE id = 1"), "RL");
}

// In a full save an empty field means "clear this column", the opposite of the multi-edit tests
// further down, where an empty field leaves the column alone.
TEST_F(EditTest, EmptyFormClearsReferencesWithoutNewRows) {
    GameEditForm f;
    f.name = "   ";
    // A save that turned empty names into lookup rows would raise this sum.
    const long long lookups_before = scalar(
        "SELECT (SELECT COUNT(*) FROM years) + (SELECT COUNT(*) FROM genres) + (SELECT COUNT(*) FROM musicians)");
    ASSERT_TRUE(update_game(db_, 1, f));
    EXPECT_EQ(text("SELECT name FROM games WHERE id = 1"), "");  // empty text, not NULL
    // The list mixes columns that had a value in game 1, such as year_id and control, with ones
    // the seed left out, such as artist_id. Both kinds must read as NULL after the save.
    for (const char* col : {"year_id", "developer_id", "programmer_id", "musician_id", "artist_id", "license_id",
                            "genre_id", "language_id", "rarity_id", "cracker_id", "difficulty_id", "players_from",
                            "players_to", "control", "v_trainers", "comment", "version"}) {
        EXPECT_EQ(scalar(std::string("SELECT ") + col + " FROM games WHERE id = 1"), -999) << col;
    }
    EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM years) + (SELECT COUNT(*) FROM genres) + "
                     "(SELECT COUNT(*) FROM musicians)"),
              lookups_before);
}

// The genre can be given in two ways. A set genre_id wins: -1 stands for no genre and another
// number for that row. With genre_id unset, the typed name is looked up and added if it is new.
TEST_F(EditTest, GenreChoice) {
    GameEditForm f = form_of(1);
    f.genre_id = -1;
    f.genre = "Puzzle";  // ignored while an id is picked
    ASSERT_TRUE(update_game(db_, 1, f));
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), -999);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM genres WHERE name = 'Puzzle'"), 0);

    f.genre_id.reset();
    f.genre = " Puzzle ";
    ASSERT_TRUE(update_game(db_, 1, f));
    EXPECT_EQ(text("SELECT ge.name FROM games g JOIN genres ge ON ge.id = g.genre_id WHERE g.id = 1"), "Puzzle");

    // A picked genre that does not exist fails the save and rolls it back.
    const std::string before = testing::snapshot_all(db_.conn());
    // 2001 is a year without a lookup row, so the snapshot comparison also proves that a year
    // added during the failed save does not stay behind.
    f.genre_id = 77;
    f.year = "2001";
    auto st = update_game(db_, 1, f);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().to_string().find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(testing::snapshot_all(db_.conn()), before);
    // The single-column writer meets the same foreign key rule: 77 is refused, an existing id is
    // stored, and an empty optional clears the genre.
    EXPECT_FALSE(set_game_genre(db_, 1, 77));
    ASSERT_TRUE(set_game_genre(db_, 1, 2));
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), 2);
    ASSERT_TRUE(set_game_genre(db_, 1, std::nullopt));
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), -999);
}

TEST_F(EditTest, MusicianColumnsGoOnlyToTheMusicianTheGameKeeps) {
    // Same musician: the shared row takes the new nick, group and photo.
    GameEditForm f = form_of(1);
    // The nick is trimmed before it is stored, and the emptied group becomes NULL. The photo was
    // not changed in the form, so it is written back as it was.
    f.musician_nick = " Hubbard ";
    f.musician_grp = "";
    ASSERT_TRUE(update_game(db_, 1, f));
    EXPECT_EQ(text("SELECT nick FROM musicians WHERE id = 1"), "Hubbard");
    EXPECT_EQ(text("SELECT grp FROM musicians WHERE id = 1"), "<null>");
    EXPECT_EQ(text("SELECT photo FROM musicians WHERE id = 1"), "rob.png");

    // Switching the game to another musician never rewrites that musician's
    // row with the old musician's details shown in the form.
    const std::string ben_before = testing::snapshot(db_.conn(), "musicians", "id = 2");
    // Taken after the first save, so it already holds the nick "Hubbard".
    const std::string rob_before = testing::snapshot(db_.conn(), "musicians", "id = 1");
    f = form_of(2);  // Uridium, musician Rob
    // The form still shows Rob's nick and group next to the new name, which is the mix that must
    // not reach Ben's row.
    f.musician = "Ben";
    ASSERT_TRUE(update_game(db_, 2, f));
    EXPECT_EQ(scalar("SELECT musician_id FROM games WHERE id = 2"), 2);
    EXPECT_EQ(testing::snapshot(db_.conn(), "musicians", "id = 2"), ben_before);
    EXPECT_EQ(testing::snapshot(db_.conn(), "musicians", "id = 1"), rob_before);

    // A new musician name gets a row of its own without the old details.
    f = form_of(3);
    f.musician = "Martin";
    ASSERT_TRUE(update_game(db_, 3, f));
    // quote() turns NULL into the text NULL. Without it, joining a NULL with || would give NULL
    // for the whole expression and hide which part was missing.
    EXPECT_EQ(text("SELECT quote(nick) || quote(grp) FROM musicians WHERE name = 'Martin'"), "NULLNULL");
    EXPECT_EQ(text("SELECT nick FROM musicians WHERE id = 2"), "BD");
}

TEST_F(EditTest, FailingGenreLookupFailsTheSave) {
    // A genres object whose id cannot be computed: the name lookup fails
    // while the genre name itself is found.
    TempDir dir;
    const std::string path = dir.file("View.sqlite");
    {
        // This connection lives in an inner block so that it is closed before the same file is
        // opened again below.
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // The smallest 64-bit integer has no positive counterpart, so abs() raises "integer
        // overflow" whenever the id is computed. Reading just the name does not touch that
        // expression. Because the view already takes the name genres, opening the database cannot
        // put an ordinary table there.
        testing::exec(*conn,
                      "CREATE VIEW genres AS SELECT abs(-9223372036854775807 - 1) AS id, 'Shooter' AS name,"
                      " NULL AS parent_id, 0 AS sort_order;");
    }
    vlm::log::ScopedCapture logs;  // the view cannot take the genre migration
    auto db = open_system_db(path);
    ASSERT_TRUE(db) << db.error().chain();
    // Foreign keys are off so that the error seen below comes from the genre lookup and not from a
    // reference to a view.
    testing::exec(db->conn(), "PRAGMA foreign_keys = OFF; INSERT INTO games (id, name) VALUES (1, 'Game')");
    const std::string before = testing::snapshot_all(db->conn());
    GameEditForm f;
    f.name = "Renamed";
    // A new year as well, so that the year count below shows whether a lookup row outlives the
    // failed save.
    f.year = "1990";
    f.genre = "Shooter";
    auto st = update_game(*db, 1, f);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().to_string().find("integer overflow"), std::string::npos) << st.error().to_string();
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM years"), 0);
    EXPECT_EQ(testing::snapshot_all(db->conn()), before);
}

// The writers treat white space differently. The RocketLauncher name is trimmed and becomes NULL
// when blank, while the memo is kept exactly as typed and an empty memo stays empty text.
TEST_F(EditTest, SingleFieldWriters) {
    ASSERT_TRUE(set_rl_name(db_, 1, "   "));
    EXPECT_EQ(text("SELECT rl_name FROM games WHERE id = 1"), "<null>");
    ASSERT_TRUE(set_rl_name(db_, 1, " Commando (USA) "));
    EXPECT_EQ(text("SELECT rl_name FROM games WHERE id = 1"), "Commando (USA)");
    ASSERT_TRUE(update_memo_text(db_, 1, "  note  "));
    EXPECT_EQ(text("SELECT memo_text FROM games WHERE id = 1"), "  note  ");
    ASSERT_TRUE(update_memo_text(db_, 1, ""));
    EXPECT_EQ(text("SELECT memo_text FROM games WHERE id = 1"), "");
    EXPECT_TRUE(set_rl_name(db_, 999, "x"));  // unknown id: nothing changes, no error

    // Three successful calls leave one row: the first adds the trimmed name, the second finds it,
    // and the blank one adds nothing.
    ASSERT_TRUE(ensure_lookup_name(db_, "rarities", " Rare "));
    ASSERT_TRUE(ensure_lookup_name(db_, "rarities", "Rare"));
    ASSERT_TRUE(ensure_lookup_name(db_, "rarities", "  "));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rarities"), 1);
    // A table that is not a lookup table is refused, even though it exists and has a name column.
    EXPECT_FALSE(ensure_lookup_name(db_, "games", "x"));
}

TEST(PlayersText, Cases) {
    struct Case {
        const char* text;
        std::optional<int> from, to;
    };
    // The text is split at the dash and each part is read as a number. With a readable first part,
    // a missing or unreadable second one repeats it, so "4-x" gives 4 and 4. With an unreadable
    // first part just the upper end is set, as in "x-4" and "-3". A third part is ignored, and
    // "4-2" keeps its order instead of being sorted.
    const Case cases[] = {
        {"2-4", 2, 4}, {"4", 4, 4},   {"4-x", 4, 4},         {"x-4", std::nullopt, 4},
        {"-3", std::nullopt, 3},      {"", std::nullopt, std::nullopt}, {"2-4-8", 2, 4},
        {"4-2", 4, 2}, {" 2 - 3 ", 2, 3},
    };
    for (const auto& c : cases) {
        PlayersRange r = parse_players(c.text);
        EXPECT_EQ(r.from, c.from) << c.text;
        EXPECT_EQ(r.to, c.to) << c.text;
    }
    // Outer spaces and letter case do not matter, but a doubled space inside the name does, so
    // "double  joystick" matches nothing.
    EXPECT_EQ(parse_control(" Double Joystick "), 4);
    EXPECT_EQ(parse_control("double  joystick"), std::nullopt);
    EXPECT_EQ(parse_control("LIGHTGUN"), 6);
}

// ---------------------------------------------------------------- deletes

TEST_F(EditTest, DeleteGamesWithExtrasAndHistory) {
    testing::exec(db_.conn(), R"sql(
        INSERT INTO extras (game_id, name) VALUES (1, 'a'), (1, 'b'), (1, 'c'), (2, 'd');
        INSERT INTO play_history (game_id, game_name) VALUES (1, 'Commando'), (2, 'Uridium');
    )sql");
    // The list repeats one id and includes one that does not exist. The result counts deleted
    // games, not list entries, hence 1 for three ids. Three of the four extras and one of the two
    // history rows belong to game 1 and go with it.
    auto n = delete_games(db_, {1, 999, 1});
    ASSERT_TRUE(n) << n.error().chain();
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM games"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM extras"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM play_history"), 1);
    // Lookup rows stay.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM years"), 1);

    auto none = delete_games(db_, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
}

TEST_F(EditTest, FailingDeleteRollsBackTheWholeList) {
    // RAISE(ABORT) undoes just the statement that fired the trigger. Whatever earlier statements
    // removed for games 1 and 2 has to come back through a rollback of the whole call, which the
    // snapshot checks.
    testing::exec(db_.conn(), R"sql(
        INSERT INTO extras (game_id, name) VALUES (1, 'a');
        CREATE TRIGGER keep_three BEFORE DELETE ON games WHEN old.id = 3
        BEGIN SELECT RAISE(ABORT, 'kept'); END;
    )sql");
    const std::string before = testing::snapshot_all(db_.conn());
    auto n = delete_games(db_, {1, 2, 3});
    ASSERT_FALSE(n);
    // The trigger's own message reaches the caller unchanged.
    EXPECT_EQ(n.error().to_string(), "kept");
    EXPECT_EQ(testing::snapshot_all(db_.conn()), before);
}

TEST(DeleteGames, CabinetHistoryRowsStay) {
    TempDir dir;
    const std::string path = dir.file("Cab.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        // This play_history exists before the database is opened and its game_id is a plain number
        // without a reference to games. Nothing ties its rows to the game, so both stay after the
        // delete, unlike in the test of extras and history above.
        testing::exec(*conn,
                      "CREATE TABLE play_history (id INTEGER PRIMARY KEY, game_id INTEGER NOT NULL, "
                      "game_name TEXT NOT NULL, played_at TEXT NOT NULL DEFAULT (datetime('now')))");
    }
    auto db = open_system_db(path);
    ASSERT_TRUE(db);
    testing::exec(db->conn(),
                  "INSERT INTO games (id, name) VALUES (1, 'A');"
                  "INSERT INTO play_history (game_id, game_name) VALUES (1, 'A'), (1, 'A');");
    auto n = delete_games(*db, {1});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT COUNT(*) FROM play_history"), 2);
}

// ------------------------------------------------------------- multi-edit

TEST_F(EditTest, MultiEditChangesOnlyFilledFields) {
    const std::string others_before = testing::snapshot(db_.conn(), "games", "id = 3");
    GameEditForm f;
    f.year = " 1990 ";
    for (std::int64_t id : {1, 2}) ASSERT_TRUE(apply_multi_edit_to_game(db_, id, f));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM years WHERE name = '1990'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT year_id) FROM games WHERE id IN (1, 2)"), 1);
    EXPECT_EQ(text("SELECT y.name FROM games g JOIN years y ON y.id = g.year_id WHERE g.id = 2"), "1990");
    EXPECT_EQ(text("SELECT name FROM games WHERE id = 1"), "Commando");
    EXPECT_EQ(scalar("SELECT genre_id FROM games WHERE id = 1"), 1);
    EXPECT_EQ(scalar("SELECT control FROM games WHERE id = 1"), 0);
    EXPECT_EQ(testing::snapshot(db_.conn(), "games", "id = 3"), others_before);

    GameEditForm clear_genre;
    // Clearing a genre needs the explicit -1, since an unset id with an empty name changes
    // nothing.
    clear_genre.genre_id = -1;
    for (std::int64_t id : {1, 2}) ASSERT_TRUE(apply_multi_edit_to_game(db_, id, clear_genre));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM games WHERE id IN (1, 2) AND genre_id IS NULL"), 2);

    GameEditForm quote;
    quote.comment = "Rock 'n' roll";
    quote.control = "steering wheel";  // names no control type: left as is
    ASSERT_TRUE(apply_multi_edit_to_game(db_, 1, quote));
    EXPECT_EQ(text("SELECT comment FROM games WHERE id = 1"), "Rock 'n' roll");
    EXPECT_EQ(scalar("SELECT control FROM games WHERE id = 1"), 0);
}

TEST_F(EditTest, MultiEditPlayers) {
    struct Case {
        const char* text;
        long long from, to;  // -999 = NULL
    };
    const Case cases[] = {{"3", 3, 3}, {"2-4", 2, 4}, {"x-4", -999, 4}, {"x", -999, -999}};
    for (const auto& c : cases) {
        // Each case starts from NULL. Otherwise the 2 that "2-4" writes to players_from could be
        // taken for part of the result of "x-4".
        testing::exec(db_.conn(), "UPDATE games SET players_from = NULL, players_to = NULL WHERE id = 2");
        GameEditForm f;
        f.players = c.text;
        ASSERT_TRUE(apply_multi_edit_to_game(db_, 2, f));
        EXPECT_EQ(scalar("SELECT players_from FROM games WHERE id = 2"), c.from) << c.text;
        EXPECT_EQ(scalar("SELECT players_to FROM games WHERE id = 2"), c.to) << c.text;
    }
}

TEST_F(EditTest, MultiEditFailureRollsBackThatGame) {
    const std::string before = testing::snapshot(db_.conn(), "games", "id = 1");
    GameEditForm f;
    f.genre_id = 77;       // no such genre
    f.artist = "Someone";  // a new lookup row that must not stay behind
    EXPECT_FALSE(apply_multi_edit_to_game(db_, 1, f));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists"), 0);
    EXPECT_EQ(testing::snapshot(db_.conn(), "games", "id = 1"), before);
}

TEST_F(EditTest, MultiEditMusicianDetailsAlone) {
    GameEditForm f;
    // No musician is named, so the group goes to the one game 3 already has, Ben. His nick stays
    // because its field is empty; a full save would clear it.
    f.musician_grp = "Crew";
    ASSERT_TRUE(apply_multi_edit_to_game(db_, 3, f));
    EXPECT_EQ(text("SELECT grp FROM musicians WHERE id = 2"), "Crew");
    EXPECT_EQ(text("SELECT nick FROM musicians WHERE id = 2"), "BD");
}

TEST_F(EditTest, ClearFields) {
    std::vector<std::int64_t> many;
    // One transaction around the 500 inserts saves a commit for each of them.
    testing::exec(db_.conn(), "BEGIN");
    for (int i = 0; i < 500; ++i) {
        testing::exec(db_.conn(), "INSERT INTO games (id, name, players_from, players_to, comment, weblink_name) "
                                  "VALUES (" + std::to_string(100 + i) + ", 'g', 1, 2, 'c', 'w')");
        many.push_back(100 + i);
    }
    testing::exec(db_.conn(), "COMMIT");
    auto n = clear_field(db_, ClearField::players, many);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 500u);
    // The one game left is game 1 with its 1 to 2 players. Games 2 and 3 had no player counts to
    // begin with.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM games WHERE players_from IS NOT NULL OR players_to IS NOT NULL"), 1);

    // Id 599 gives way to one that names no game, so 499 rows change although the list still has
    // 500 entries.
    many.back() = 99999;
    n = clear_field(db_, ClearField::more_info, many);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 499u);
    // The 499 cleared games plus games 2 and 3, which had neither value. Game 599 was left out of
    // the list and game 1 has a comment, so these two do not count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM games WHERE comment IS NULL AND weblink_name IS NULL"), 501);

    n = update_games_set(db_, {}, "year_id = NULL");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
    // Not every assignment text is accepted: this one, which would give the game a new name, is
    // refused.
    EXPECT_FALSE(update_games_set(db_, {1}, "name = 'x'"));
    EXPECT_EQ(clear_assignment(ClearField::genre), "genre_id = NULL");
}

}  // namespace
}  // namespace vlm_desktop::db
