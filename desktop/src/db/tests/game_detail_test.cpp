/*
 * Checks how a stored game is read back in three forms: the detail record, the texts of the edit
 * form and the rows of the export list. The first tests insert rows by SQL and read them through
 * get_game_detail, covering missing references, loosely typed values and one too large for its
 * field. The edit form test needs no database, as it converts a GameDetail built in place. The
 * export tests compare whole rows, then show that a database without the expected tables yields an
 * empty list.
 */
#include <gtest/gtest.h>

#include "desktop/src/db/edit_form.h"
#include "desktop/src/db/games.h"
#include "desktop/src/db/tests/test_util.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;

class DetailTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = open_system_db(dir_.file("Detail.sqlite"));
        ASSERT_TRUE(db) << db.error().chain();
        db_ = std::move(*db);
    }
    // Unwraps two layers: the outer one may hold an error, the inner one is empty when no game has
    // the id. A fatal assertion cannot stand in a function that returns a value, so after a failed
    // EXPECT the caller goes on with a default record.
    GameDetail detail(std::int64_t id) {
        auto d = get_game_detail(db_, id);
        EXPECT_TRUE(d) << d.error().chain();
        EXPECT_TRUE(d && *d);
        return d && *d ? **d : GameDetail{};
    }
    TempDir dir_;
    SystemDb db_;
};

TEST_F(DetailTest, FullRecordMapsEveryField) {
    // The games row names no columns, so its values must follow the table's column order and
    // number. The thirteen lookup rows have different ids, 1 to 13, so two references swapped in
    // the mapping would show. The values 'pre', 'seq', 'rel' and 33 are stored but have no
    // counterpart in the expected record.
    testing::exec(db_.conn(), R"sql(
        INSERT INTO years VALUES (1, '1982');
        INSERT INTO publishers VALUES (2, 'Williams');
        INSERT INTO developers VALUES (3, 'Vid Kidz');
        INSERT INTO genres (id, name) VALUES (4, 'Shooter');
        INSERT INTO programmers VALUES (5, 'Jarvis');
        INSERT INTO artists VALUES (6, 'Art');
        INSERT INTO musicians VALUES (7, 'Sound', 'Grp', 'Nick', 'photo.png');
        INSERT INTO languages VALUES (8, 'English');
        INSERT INTO rarities VALUES (9, 'Rare');
        INSERT INTO difficulty VALUES (10, 'Hard');
        INSERT INTO crackers VALUES (11, 'Crk');
        INSERT INTO licenses VALUES (12, 'Lic');
        INSERT INTO pgenres VALUES (13, 'Action');
        INSERT INTO games VALUES (
          42, 'Robotron', 'robotron.zip', 'run.exe', 'song.sid', '2B',
          4, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13,
          1, 2, 1, 4, 0, 1, 0, 8, 9, 'HS', 12, '2024-01-01 10:00:00', 'parent', 'cmt', 'memo',
          'http://x', 'Link', 'pre', 'seq', 'rel', 'gem',
          1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 'vc', 33, 'Robotron RL');
        INSERT INTO extras (game_id, name) VALUES (42, 'a'), (42, 'b');
    )sql");
    GameDetail d = detail(42);
    GameDetail want;
    want.id = 42;
    want.name = "Robotron";
    want.filename = "robotron.zip";
    want.file_to_run = "run.exe";
    want.sid_filename = "song.sid";
    want.version = "2B";
    want.year = "1982";
    want.publisher = "Williams";
    want.developer = "Vid Kidz";
    want.genre = "Shooter";
    want.programmer = "Jarvis";
    want.artist = "Art";
    want.musician = "Sound";
    want.musician_grp = "Grp";
    want.musician_nick = "Nick";
    want.musician_photo = "photo.png";
    want.language = "English";
    want.rarity = "Rare";
    want.difficulty = "Hard";
    want.cracker = "Crk";
    want.license = "Lic";
    want.weblink_name = "Link";
    want.v_playable = 1;
    want.v_original = 2;
    want.v_title_screen = 3;
    want.v_loading_screen = 4;
    want.v_hss = 5;
    want.v_docs = 6;
    want.v_pal_ntsc = 7;
    want.v_tde = 8;
    want.v_trainers = 9;
    want.v_length = 10;
    want.v_length_type = 11;
    want.v_comment = "vc";
    want.weblink_url = "http://x";
    want.genre_id = 4;
    want.year_id = 1;
    want.publisher_id = 2;
    want.developer_id = 3;
    want.programmer_id = 5;
    want.artist_id = 6;
    want.musician_id = 7;
    want.language_id = 8;
    want.rarity_id = 9;
    want.difficulty_id = 10;
    want.cracker_id = 11;
    want.license_id = 12;
    want.pgenre_id = 13;
    want.players_from = 1;
    want.players_to = 2;
    want.control = 4;
    want.is_adult = false;
    want.is_fav = true;
    want.is_classic = false;
    want.rating = 8;
    want.high_score = "HS";
    want.times_played = 12;
    want.date_last_played = "2024-01-01 10:00:00";
    want.clone_of = "parent";
    want.comment = "cmt";
    want.gemus = "gem";
    want.memo_text = "memo";
    want.rl_name = "Robotron RL";
    // Counted from the rows in extras that carry this game's id, not stored with the game.
    want.extras_count = 2;
    want.has_extras = true;
    EXPECT_EQ(d, want);
}

TEST_F(DetailTest, MissingReferencesAndLooseStoredValues) {
    // Turning the checks off lets year 1 be deleted while game 2 still refers to it; they are
    // turned on again for the reads that follow.
    testing::exec(db_.conn(), R"sql(
        INSERT INTO years VALUES (1, '1999');
        INSERT INTO musicians VALUES (2, '', 'TheGroup', 'N', NULL);
        INSERT INTO games (id, name) VALUES (1, 'Bare');
        INSERT INTO games (id, name, year_id, musician_id, is_fav, players_from, players_to, is_classic)
          VALUES (2, 'Loose', 1, 2, 2, '4', 'x4', '1');
        INSERT INTO games (id, name, is_fav, is_adult, is_classic) VALUES (3, 'Nulls', NULL, NULL, NULL);
        PRAGMA foreign_keys = OFF;
        DELETE FROM years WHERE id = 1;
        PRAGMA foreign_keys = ON;
    )sql");
    GameDetail bare = detail(1);
    EXPECT_EQ(bare.year, std::nullopt);
    EXPECT_EQ(bare.year_id, std::nullopt);
    EXPECT_EQ(bare.musician, std::nullopt);
    EXPECT_EQ(bare.extras_count, 0);
    EXPECT_FALSE(bare.has_extras);
    EXPECT_FALSE(bare.is_fav);

    GameDetail loose = detail(2);
    EXPECT_EQ(loose.year_id, 1);            // the reference stays ...
    EXPECT_EQ(loose.year, std::nullopt);    // ... to a row that is gone
    // An empty stored name stays an empty text, while the first game, which refers to no musician,
    // has none at all.
    EXPECT_EQ(loose.musician, "");
    EXPECT_EQ(loose.musician_grp, "TheGroup");
    EXPECT_EQ(loose.musician_nick, "N");
    EXPECT_TRUE(loose.is_fav);              // 2 counts as set
    EXPECT_TRUE(loose.is_classic);          // text '1' after the cast
    EXPECT_EQ(loose.players_from, 4);
    EXPECT_EQ(loose.players_to, 0);         // text without leading digits

    // NULL flags read as not set rather than failing the record.
    GameDetail nulls = detail(3);
    EXPECT_FALSE(nulls.is_fav);
    EXPECT_FALSE(nulls.is_adult);
    EXPECT_FALSE(nulls.is_classic);

    // An unknown id is a successful read with no game in it, not an error.
    auto gone = get_game_detail(db_, 999);
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, std::nullopt);
}

TEST_F(DetailTest, ValueOutsideItsFieldFailsTheRead) {
    // SQLite stores integers of up to 64 bits, but 5000000000 is above 2147483647, the most a
    // 32-bit int holds. The read must fail rather than return a truncated rating.
    testing::exec(db_.conn(), "INSERT INTO games (id, name, rating) VALUES (1, 'Big', 5000000000)");
    auto d = get_game_detail(db_, 1);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().to_string().find("out of range"), std::string::npos);
}

TEST(EditForm, FromDetail) {
    GameDetail d;
    d.name = "Name";
    d.players_from = 2;
    d.players_to = 2;
    d.control = 4;
    d.v_length = -1;
    // Equal bounds give one number, a stored -1 is shown as it is, and an absent value becomes an
    // empty text.
    GameEditForm f = edit_form_from_detail(d);
    EXPECT_EQ(f.players, "2");
    EXPECT_EQ(f.control, "Double Joystick");
    EXPECT_EQ(f.v_length, "-1");
    EXPECT_EQ(f.v_docs, "");

    struct Players {
        std::optional<int> from, to;
        const char* text;
    };
    // A range is written only when the upper bound is above the lower: 1 and 4 give 1-4, but 4 and
    // 1 give just 4. Without a lower bound the text is empty, even though the upper one is 4.
    for (const Players& p : {Players{1, 4, "1-4"}, Players{4, 1, "4"}, Players{std::nullopt, 4, ""},
                             Players{3, std::nullopt, "3"}}) {
        d.players_from = p.from;
        d.players_to = p.to;
        EXPECT_EQ(edit_form_from_detail(d).players, p.text);
    }
    // Codes just past either end of 0 to 6 are treated like no code.
    for (auto code : {std::optional<int>(7), std::optional<int>(-1), std::optional<int>()}) {
        d.control = code;
        EXPECT_EQ(edit_form_from_detail(d).control, "");
    }
    // Every shown control name reads back as its code.
    for (int code = 0; code <= 6; ++code) EXPECT_EQ(parse_control(control_display_name(code)), code);

    GameDetail empty;
    empty.name = "Only";
    GameEditForm only;
    only.name = "Only";
    EXPECT_EQ(edit_form_from_detail(empty), only);
}

// ------------------------------------------------------------ export rows

TEST_F(DetailTest, ExportRows) {
    testing::exec(db_.conn(), R"sql(
        INSERT INTO publishers VALUES (1, 'Atari');
        INSERT INTO years VALUES (1, '1981');
        INSERT INTO genres (id, name) VALUES (1, 'Maze');
        INSERT INTO games (name, filename, clone_of, publisher_id, year_id, genre_id,
                           players_from, players_to, control, rating, version) VALUES
          ('gamma', NULL, 'alpha', 1, 1, 1, 1, 4, 4, 9, '6B'),
          ('alpha', '',   NULL,    NULL, NULL, NULL, 2, 2, 7, NULL, '12 buttons'),
          ('Beta',  'b.zip', NULL, NULL, NULL, NULL, 4, 2, -1, 10, 'B6'),
          ('delta', NULL, NULL, NULL, NULL, NULL, 3, NULL, 0, 0, NULL),
          ('Echo',  NULL, NULL, NULL, NULL, NULL, NULL, 2, NULL, 7, NULL),
          ('fox',   NULL, NULL, NULL, NULL, NULL, 'two', NULL, NULL, NULL, NULL);
    )sql");
    auto rows = get_export_rows(db_);
    ASSERT_EQ(rows.size(), 6u);
    // The order ignores case, so Beta comes between alpha and delta. The first field is the
    // filename, or the name when that is NULL or empty. Ratings are halved to one decimal, 9
    // giving 4.5 and 0 giving 0.0, while NULL gives an empty text. The ninth field is the leading
    // number of version: 12 buttons gives 12, 6B gives 6, B6 gives nothing. Control codes 7 and -1
    // have no name. A NULL clone_of stays absent, but missing lookups become empty texts.
    const std::vector<ExportGameRow> want = {
        {"alpha", "alpha", std::nullopt, "", "", "", "2", "", "12", ""},
        {"b.zip", "Beta", std::nullopt, "", "", "", "4", "", "", "5.0"},
        {"delta", "delta", std::nullopt, "", "", "", "3", "Joystick", "", "0.0"},
        {"Echo", "Echo", std::nullopt, "", "", "", "", "", "", "3.5"},
        {"fox", "fox", std::nullopt, "", "", "", "", "", "", ""},  // players kept as text reads as absent
        {"gamma", "gamma", "alpha", "Atari", "1981", "Maze", "1-4", "DoubleJoy", "6", "4.5"},
    };
    EXPECT_EQ(rows, want);
}

TEST(ExportRowsErrors, UnreadableDatabaseGivesNoRows) {
    TempDir dir;
    const std::string path = dir.file("Empty.sqlite");
    {
        auto conn = Connection::open(path, OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, "CREATE TABLE other (x)");
    }
    // The file is a valid database without a games table, so opening it works and the failure
    // comes with the query, which is answered with an empty list.
    auto db = open_system_db_read_only(path);
    ASSERT_TRUE(db);
    EXPECT_TRUE(get_export_rows(*db).empty());
}

}  // namespace
}  // namespace vlm_desktop::db
