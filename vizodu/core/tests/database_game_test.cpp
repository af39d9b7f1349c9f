// Opening game databases, counts, wheel lists and the file-stem rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "vizodu/core/database.h"
#include "vizodu/core/testing/db_probes.h"
#include "vizodu/core/tests/database_fixture.h"
#include "vizodu/core/tests/temp_dir.h"

namespace vlm_core::database {
namespace {

using testing::make_game_db;
using testing::RawDb;
using testing::TempDir;

// Five games whose odd values cover the row rule and every filter:
//   id name    filename         fav cls adult clone     rating times genre     year   publisher
//   1  Galaga  roms\galaga.zip   1   1   0    NULL      5      10    Shooter   1981   Namco
//   2  abc     NULL              0   0   NULL ''        NULL   NULL  Platform  1985   Nintendo
//   3  Axe     ''                2   0   1    'Galaga'  3      3     NULL      NULL   NULL
//   4  banjo   banjo.7z          NULL 0  0    '0'       1      0     ''        (9: no row) NULL
//   5  Ace     ace.zip           1   0   0    NULL      3.5    1     Shooter   1985   Namco
void seed(const std::filesystem::path& path) {
    // Only inserts rows, so the tables must already be there: make_game_db has to run on the same
    // path first.
    RawDb db(path);
    // The raw string keeps the backslash in the file name of Galaga as one plain character, and
    // SQL does not treat it as an escape either. The year id 9 of banjo has no row in years on
    // purpose: a join finds nothing for it, which must act like a missing year and not drop the
    // game.
    db.exec(R"sql(
        INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Platform'), (3, '');
        INSERT INTO years (id, name) VALUES (1, '1981'), (2, '1985');
        INSERT INTO publishers (id, name) VALUES (1, 'Namco'), (2, 'Nintendo');
        INSERT INTO games (id, name, filename, is_fav, is_classic, is_adult, clone_of, rating, gemus,
                           times_played, genre_id, year_id, publisher_id) VALUES
          (1, 'Galaga', 'roms\galaga.zip', 1, 1, 0, NULL, 5, 'g', 10, 1, 1, 1),
          (2, 'abc', NULL, 0, 0, NULL, '', NULL, NULL, NULL, 2, 2, 2),
          (3, 'Axe', '', 2, 0, 1, 'Galaga', 3, NULL, 3, NULL, NULL, NULL),
          (4, 'banjo', 'banjo.7z', NULL, 0, 0, '0', 1, NULL, 0, 3, 9, NULL),
          (5, 'Ace', 'ace.zip', 1, 0, 0, NULL, 3.5, NULL, 1, 1, 2, 1);
    )sql");
}

// Keeps the order of the list, so comparing the result with expected ids checks the sorting as
// well as the selection.
std::vector<std::int64_t> ids(const std::vector<WheelItem>& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

// Each test gets its own folder and a freshly seeded file. Nothing is opened here, so a test can
// still change rows through RawDb before it calls open_ro.
class GameDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_game_db(path_);
        seed(path_);
    }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and so only work in void
    // functions. The handle is moved out to the test, where it is destroyed before the folder of
    // the fixture goes away.
    GameDb open_ro() {
        auto db = GameDb::open_read_only(path_, "Arcade");
        EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().chain());
        return std::move(*db);
    }
    // Must stay above path_, whose initializer uses it: members are initialized in the order they
    // are declared.
    TempDir dir_;
    std::filesystem::path path_ = dir_ / "Arcade.sqlite";
};

TEST(GameDbOpen, MissingFileFailsInBothModesAndIsNotCreated) {
    TempDir dir;
    const auto path = dir / "Nope.sqlite";
    auto ro = GameDb::open_read_only(path, "Nope");
    ASSERT_FALSE(ro);
    // The message names the mode and the path, while the underlying error is kept apart as the
    // cause.
    EXPECT_EQ(ro.error().message(), "No se pudo abrir (readonly) " + path.string());
    EXPECT_NE(ro.error().cause(), nullptr);
    auto rw = GameDb::open_read_write(path, "Nope");
    ASSERT_FALSE(rw);
    EXPECT_EQ(rw.error().message(), "No se pudo abrir (rw) " + path.string());
    // Checked after the read-write attempt, because SQLite can be told to create a missing file
    // when it opens for writing. A mistyped system name must not leave an empty database behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(GameDbOpen, FileThatIsNotADatabaseFailsWithSqlitesError) {
    TempDir dir;
    const auto path = dir / "Text.sqlite";
    // SQLite does not look at the content of a file until the first real access, so an open that
    // only asked for a handle would succeed here. Both modes have to read from the file before
    // they report success.
    testing::write_file(path, std::string(4096, 'x'));
    for (bool read_only : {true, false}) {
        auto db = read_only ? GameDb::open_read_only(path, "Text") : GameDb::open_read_write(path, "Text");
        ASSERT_FALSE(db);
        // rfind with position 0 returns 0 only if the text starts with the prefix. The prefix is
        // kept for files that could not be opened at all, as in the missing file test; here
        // SQLite's own reason must come through instead.
        EXPECT_NE(db.error().message().rfind("No se pudo abrir", 0), 0u) << db.error().message();
        EXPECT_NE(db.error().message().find("not a database"), std::string::npos) << db.error().message();
        // The failed read-write open must also clean up: a stray log or journal next to a file
        // that is no database would be left for good.
        for (const char* side : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(std::filesystem::exists(path.string() + side)) << side << " read_only=" << read_only;
    }
}

TEST(GameDbOpen, LogsTheModeAndTheSystem) {
    TempDir dir;
    const auto path = dir / "Arcade.sqlite";
    make_game_db(path);
    // Starts after the file is made, so that only the two opens below are captured.
    vlm::log::ScopedCapture capture;
    // Both handles are temporaries and close at the end of their own statement.
    ASSERT_TRUE(GameDb::open_read_only(path, "Arcade"));
    ASSERT_TRUE(GameDb::open_read_write(path, "Arcade"));
    auto events = capture.sink().events();
    // Exactly two events: each open logs once, and the closing of both handles, which has already
    // happened here, adds nothing to the capture.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].message, "Base de datos abierta (readonly)");
    EXPECT_EQ(events[1].message, "Base de datos abierta (read-write)");
    for (const auto& e : events) {
        EXPECT_EQ(e.level, vlm::log::Level::Debug);
        EXPECT_EQ(e.target, "vlm_core::database");
        ASSERT_EQ(e.fields.size(), 1u);
        EXPECT_EQ(e.fields[0].name, "system");
        EXPECT_EQ(e.fields[0].value, "Arcade");
    }
}

// A read-only handle must read a rollback-journal file without touching
// its journal mode; a read-write handle switches it to the write-ahead log.
TEST(GameDbOpen, ReadOnlyKeepsTheJournalModeOfEveryFormat) {
    // The options are given as legacy first, then wal. So {true, false} is the legacy format with
    // a rollback journal, for which SQLite reports the mode "delete".
    struct Case {
        testing::GameDbOptions opt;
        const char* mode;
    } cases[] = {{{false, true}, "wal"}, {{false, false}, "delete"}, {{true, true}, "wal"}, {{true, false}, "delete"}};
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "S.sqlite";
        make_game_db(path, c.opt);
        // The temporary connection closes at the end of the statement, so the row is committed and
        // no other connection is open when the handle under test opens the file.
        RawDb(path).exec("INSERT INTO games (name) VALUES ('One')");
        {
            // The handle lives in its own block and is closed before the journal mode is read
            // back. It also has to answer a count and a list, so that the mode is checked after
            // real reads and not just after an open.
            auto db = GameDb::open_read_only(path, "S");
            ASSERT_TRUE(db) << db.error().chain();
            EXPECT_EQ(db->count_games().value_or(-1), 1);
            ASSERT_TRUE(db->query_wheel_items_filtered({}));
        }
        EXPECT_EQ(RawDb(path).text("PRAGMA journal_mode"), c.mode) << "legacy=" << c.opt.legacy;
        {
            // Opening is enough to switch the mode; no write is made through this handle.
            auto rw = GameDb::open_read_write(path, "S");
            ASSERT_TRUE(rw) << rw.error().chain();
        }
        // The write-ahead mode is stored in the database file, so a new connection still sees it
        // after the handle has closed. This holds for all four cases, including the two that
        // started as "delete".
        EXPECT_EQ(RawDb(path).text("PRAGMA journal_mode"), "wal");
    }
}

// Every handle, the read-only ones too, leaves the folder as it found it
// once the last connection has closed.
TEST(GameDbOpen, ClosingTheLastHandleLeavesNoLogBeside) {
    for (bool read_only : {true, false}) {
        TempDir dir;
        const auto path = dir / "S.sqlite";
        make_game_db(path);
        // A precondition: in any other journal mode there would be no side files, and the checks
        // below would pass without testing anything.
        ASSERT_EQ(RawDb(path).text("PRAGMA journal_mode"), "wal");
        {
            auto db = read_only ? GameDb::open_read_only(path, "S") : GameDb::open_read_write(path, "S");
            ASSERT_TRUE(db) << db.error().chain();
            EXPECT_EQ(db->count_games().value_or(-1), 0);
            // Shows that the side file really exists while the handle is open, so its absence
            // after the block is the work of closing.
            EXPECT_TRUE(std::filesystem::exists(dir / "S.sqlite-shm"));
        }
        for (const char* side : {"-wal", "-shm"})
            EXPECT_FALSE(std::filesystem::exists(path.string() + side)) << side << " read_only=" << read_only;
    }
}

TEST_F(GameDbTest, Counts) {
    auto db = open_ro();
    EXPECT_EQ(db.count_games().value_or(-1), 5);
    EXPECT_EQ(db.count_favorites(), 2);  // is_fav = 2 is not counted
    // True although two of the five games have no usable genre: Axe points at none and the genre
    // of banjo has an empty name.
    EXPECT_TRUE(db.count_games_with_genre());
}

TEST(GameDbCounts, GenreAnswerLooksAtNamedGenresOnly) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb raw(path);
    // Neither game counts as having a genre: A points at a row whose name is empty, and B at id 7,
    // which has no row yet.
    raw.exec("INSERT INTO genres (id, name) VALUES (1, ''); INSERT INTO games (name, genre_id) VALUES ('A', 1), ('B', 7)");
    {
        auto db = GameDb::open_read_only(path, "S");
        ASSERT_TRUE(db);
        EXPECT_FALSE(db->count_games_with_genre());
    }
    // Only the lookup table changes. B already carried genre_id 7, so giving that id a named row
    // is enough to turn the answer to true.
    raw.exec("INSERT INTO genres (id, name) VALUES (7, 'Maze')");
    // Asks a newly opened handle, so the test makes no promise about an answer from a handle
    // opened before the change.
    auto db = GameDb::open_read_only(path, "S");
    EXPECT_TRUE(db->count_games_with_genre());
}

TEST(GameDbCounts, FailuresOnAFileWithoutGames) {
    TempDir dir;
    const auto path = dir / "Empty.sqlite";
    // Makes a valid database that merely lacks the games table. Opening it therefore succeeds, and
    // the gap shows only when a query runs.
    RawDb(path, true).exec("CREATE TABLE other (x)");
    auto db = GameDb::open_read_only(path, "Empty");
    ASSERT_TRUE(db);
    // The calls report failure in two ways. count_games and query_wheel_items_filtered return an
    // error, whereas count_favorites, count_games_with_genre and query_wheel_items_default fall
    // back to 0, false and an empty list. A caller of the latter three cannot tell a broken file
    // from one with nothing to show.
    auto n = db->count_games();
    ASSERT_FALSE(n);
    EXPECT_NE(n.error().message().find("no such table: games"), std::string::npos);
    EXPECT_EQ(db->count_favorites(), 0);
    EXPECT_FALSE(db->count_games_with_genre());
    EXPECT_FALSE(db->query_wheel_items_filtered({}));
    EXPECT_TRUE(db->query_wheel_items_default().empty());
    EXPECT_EQ(db->count_favorites(), 0);  // still usable after failures
}

TEST_F(GameDbTest, RowRuleFillsEveryField) {
    auto db = open_ro();
    auto items = db.query_wheel_items_filtered({});
    ASSERT_TRUE(items) << items.error().chain();
    ASSERT_EQ(items->size(), 5u);
    // The values stand for name, rom, clone parent, gemus, id, rating, favourite and clone. Axe
    // has is_fav 2 and still reads as a favourite, though count_favorites leaves it out. The
    // clone_of '0' of banjo is kept as text but does not make it a clone. An absent or empty file
    // name falls back to the game name, as for abc and Axe.
    const std::vector<WheelItem> expected = {
        {"abc", "abc", "", "", 2, 0, false, false},
        {"Ace", "ace", "", "", 5, 3, true, false},  // REAL 3.5 reads as 3
        {"Axe", "Axe", "Galaga", "", 3, 3, true, true},
        {"banjo", "banjo.7z", "0", "", 4, 1, false, false},
        {"Galaga", "galaga", "", "g", 1, 5, true, false},
    };
    EXPECT_EQ(*items, expected);
}

TEST_F(GameDbTest, FiltersAndOrders) {
    auto db = open_ro();
    // Starts from a default filter and lets the lambda change just the fields a case is about, so
    // every other field keeps its default.
    auto with = [](auto set) {
        WheelFilter f;
        set(f);
        return f;
    };
    // The ids are in list order. A stored NULL in is_adult counts as not adult, so abc stays under
    // "hide adult"; '' and '0' in clone_of are no clones, so only Axe goes under "hide clones". An
    // empty name_like filters nothing, but an empty genre is a real filter: it finds banjo, whose
    // genre row has the name '', and not Axe, which has no genre. By year, NULL comes first; by
    // times played, the 0 of banjo ranks above the NULL of abc.
    struct Case {
        const char* what;
        WheelFilter filter;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"everything by name", {}, {2, 5, 3, 4, 1}},
        {"empty name_like", with([](WheelFilter& f) { f.name_like = ""; }), {2, 5, 3, 4, 1}},
        {"name_like is a substring", with([](WheelFilter& f) { f.name_like = "A"; }), {2, 5, 3, 4, 1}},
        {"name_like ignores ASCII case", with([](WheelFilter& f) { f.name_like = "GAL"; }), {1}},
        {"name_like _ is no wildcard", with([](WheelFilter& f) { f.name_like = "A_E"; }), {}},
        {"name_like % is no wildcard", with([](WheelFilter& f) { f.name_like = "a%e"; }), {}},
        {"name_like | is no escape", with([](WheelFilter& f) { f.name_like = "|"; }), {}},
        {"name_like is bound, not spliced", with([](WheelFilter& f) { f.name_like = "x' OR 1=1 --"; }), {}},
        {"favourites", with([](WheelFilter& f) { f.only_favorites = true; }), {5, 1}},
        {"classic", with([](WheelFilter& f) { f.only_classic = true; }), {1}},
        {"hide adult", with([](WheelFilter& f) { f.hide_adult = true; }), {2, 5, 4, 1}},
        {"hide clones", with([](WheelFilter& f) { f.hide_clones = true; }), {2, 5, 4, 1}},
        {"genre", with([](WheelFilter& f) { f.genre = "Shooter"; }), {5, 1}},
        {"empty genre", with([](WheelFilter& f) { f.genre = ""; }), {4}},
        {"year", with([](WheelFilter& f) { f.year = "1985"; }), {2, 5}},
        {"publisher", with([](WheelFilter& f) { f.publisher = "Namco"; }), {5, 1}},
        {"combined",
         with([](WheelFilter& f) {
             // Conditions are joined with AND: Shooter leaves Ace and Galaga, both are favourites,
             // and the year 1981 then leaves Galaga alone.
             f.genre = "Shooter";
             f.year = "1981";
             f.only_favorites = true;
         }),
         {1}},
        {"by year", with([](WheelFilter& f) { f.sort = WheelSort::Year; }), {3, 4, 1, 2, 5}},
        {"by genre", with([](WheelFilter& f) { f.sort = WheelSort::Genre; }), {3, 4, 2, 5, 1}},
        {"by times played", with([](WheelFilter& f) { f.sort = WheelSort::TimesPlayed; }), {1, 3, 5, 4, 2}},
        {"by rating", with([](WheelFilter& f) { f.sort = WheelSort::Rating; }), {1, 5, 3, 4, 2}},
    };
    // All cases run on one handle, so a value bound for one filter must not leak into the next.
    for (const auto& c : cases) {
        auto items = db.query_wheel_items_filtered(c.filter);
        ASSERT_TRUE(items) << c.what << ": " << items.error().chain();
        EXPECT_EQ(ids(*items), c.ids) << c.what;
    }
    // The default list gives the same result as the "favourites" case, and Axe with is_fav 2 is
    // absent from it too.
    EXPECT_EQ(ids(db.query_wheel_items_default()), (std::vector<std::int64_t>{5, 1}));
}

// One odd value must not hide a whole wheel.
TEST_F(GameDbTest, OddValuesReadAsDefaults) {
    // SQLite columns accept values of other types, so text and blobs can sit in a numeric column.
    // The changes are made before the handle opens.
    RawDb(path_).exec(
        "UPDATE games SET rating = 'high', is_fav = 1, gemus = 42 WHERE id = 2;"
        "UPDATE games SET rating = X'00', clone_of = X'FF' WHERE id = 4;");
    auto db = open_ro();
    auto items = db.query_wheel_items_filtered({});
    ASSERT_TRUE(items) << items.error().chain();
    // All five games are still there and in the usual name order; a value that cannot be read
    // costs its field, not its row.
    ASSERT_EQ(ids(*items), (std::vector<std::int64_t>{2, 5, 3, 4, 1}));
    EXPECT_EQ((*items)[0].rating, 0);
    EXPECT_EQ((*items)[0].gemus, "42");  // TEXT affinity stored it as text
    EXPECT_EQ((*items)[3].rating, 0);
    // abc joins the favourites because its is_fav was set to 1 above; its unreadable rating does
    // not keep it out.
    EXPECT_EQ(ids(db.query_wheel_items_default()), (std::vector<std::int64_t>{2, 5, 1}));
}

// The whole list is read from the stored columns and decided in code; a
// filtered list is decided by the database. Both must make the same entry
// of every odd value.
TEST_F(GameDbTest, TheWholeListMakesTheSameEntriesAsAFilteredList) {
    // Each row strains a conversion that SQL and C++ could settle differently: blobs where text or
    // a number is expected, text that is not valid UTF-8, numbers as text, fractions, a negative
    // rating, and 1e30, which is beyond a 64-bit integer. The clone_of values '00' and ' 0' are
    // close to '0' but not equal to it.
    RawDb(path_).exec(R"sql(
        INSERT INTO games (id, name, filename, is_fav, clone_of, rating, gemus) VALUES
          (10, 'k10', X'', '1', X'30', 2.7, X'41'),
          (11, 'k11', X'7A2E7A6970', 2.5, X'', '4', ''),
          (12, 'k12', 'bad' || X'FF' || '.zip', NULL, 7, NULL, 9),
          (13, 'k13', 'dir/x.tar', 0, '00', -1, NULL),
          (14, 'k14', ' ', 1, ' 0', 1e30, 'g'),
          (15, X'6B3135', 'f.zip', 1, 'p' || X'FF', 3, 'bad' || X'FF'),
          (16, 'k16', NULL, X'01', '0', X'', NULL);
    )sql");
    auto db = open_ro();
    auto whole = db.query_wheel_items_filtered({});
    WheelFilter every;
    every.hide_adult = false;
    // Setting the field at all, even to an empty text, makes this a filtered list. Left unset, the
    // call would compare the whole list with itself.
    every.name_like = "";  // matches every text name; the blob name is added below
    auto filtered = db.query_wheel_items_filtered(every);
    ASSERT_TRUE(whole && filtered);
    for (const auto& entry : *whole) {
        SCOPED_TRACE(entry.id);
        // Entries are paired by id and not by position, because one missing row shifts all those
        // after it.
        auto same = std::find_if(filtered->begin(), filtered->end(), [&](const WheelItem& e) { return e.id == entry.id; });
        if (same == filtered->end()) {
            // Only the game with the blob as its name may be missing from the filtered list.
            EXPECT_EQ(entry.id, 15);
            continue;
        }
        EXPECT_EQ(entry, *same);
    }
    // The loop alone would not notice if row 15 were present after all, or if the filtered list
    // held extra rows. With the seed there are 12 games here, so the filtered list must have 11.
    EXPECT_EQ(whole->size(), filtered->size() + 1);
}

// The wheel's own filter and the search over every system treat typed
// wildcards alike: each character matches only itself.
TEST_F(GameDbTest, NameFilterMatchesTypedWildcardsLiterally) {
    // Game 7 is the decoy: it has an X where game 6 has % and _. If _ were a wildcard, "f_r" would
    // also match the "fXR" in its name, and "%" alone would match every game.
    RawDb(path_).exec("INSERT INTO games (id, name) VALUES (6, '50% Off_Road|X'), (7, '50X OffXRoad');");
    auto db = open_ro();
    for (std::string_view typed : {"%", "0% o", "f_r", "_road|x"}) {
        WheelFilter f;
        f.name_like = std::string(typed);
        auto items = db.query_wheel_items_filtered(f);
        ASSERT_TRUE(items) << typed << ": " << items.error().chain();
        EXPECT_EQ(ids(*items), (std::vector<std::int64_t>{6})) << typed;
        // The search gets the text exactly as typed, so it has to do its own escaping and arrive
        // at the same game.
        EXPECT_EQ(ids(db.query_wheel_items(typed, false, 10)), ids(*items)) << typed;
    }
}

TEST_F(GameDbTest, ListsWorkOnTheLegacyFormatToo) {
    TempDir dir;
    const auto legacy = dir / "Old.sqlite";
    // Uses a file of its own rather than the one from the fixture, which is in the current format.
    // The seed is the same, so the expected order equals the "by genre" case of FiltersAndOrders.
    make_game_db(legacy, {.legacy = true, .wal = false});
    seed(legacy);
    auto db = GameDb::open_read_only(legacy, "Old");
    ASSERT_TRUE(db) << db.error().chain();
    WheelFilter by_genre;
    by_genre.sort = WheelSort::Genre;
    auto items = db->query_wheel_items_filtered(by_genre);
    ASSERT_TRUE(items) << items.error().chain();
    EXPECT_EQ(ids(*items), (std::vector<std::int64_t>{3, 4, 2, 5, 1}));
}

// A genre, year or publisher is found through the games' own index; the
// list stays the one the joins alone give, with games without a row, ties
// in every order, and favourites. (Where two rows of a lookup table share
// a name, the joins alone give the ties of their games in whatever order
// their plan meets them; the list gives them in id order.)
TEST(GameDbList, LookupNamesGiveThePlainJoinsList) {
    TempDir dir;
    const auto path = dir / "Lookups.sqlite";
    make_game_db(path);
    {
        // The block closes the writing connection before the handle under test opens the file.
        RawDb db(path);
        db.exec(R"sql(
            INSERT INTO genres (id, name) VALUES (1, 'Shooter'), (2, 'Platform'), (3, 'Racing'), (4, '');
            INSERT INTO years (id, name) VALUES (1, '1981'), (2, '1985'), (3, '1990');
            INSERT INTO publishers (id, name) VALUES (1, 'Namco'), (2, 'Nintendo'), (3, 'Sega');
            BEGIN;
        )sql");
        // The remainders create the awkward rows. Genre ids 0 and 5, year ids 0 and 4 and
        // publisher id 0 have no row. Names repeat every 37 ids and differ only in case: 1 gives
        // "Pac 1" and 75 gives "PAC 1", a tie that the id must settle. The last value is a bool,
        // which fmt writes as true or false and SQLite reads as 1 or 0. One transaction around the
        // loop saves 400 separate commits.
        for (int id = 1; id <= 400; ++id)
            db.exec(fmt::format("INSERT INTO games (id, name, filename, genre_id, year_id, publisher_id, rating, "
                                "times_played, is_fav) VALUES ({0}, '{1}', 'g{0}.zip', {2}, {3}, {4}, {5}, {6}, {7})",
                                id, (id % 3 ? "Pac " : "PAC ") + std::to_string(id % 37), id % 6, id % 5, id % 4,
                                id % 4, id % 9, id % 3 == 0));
        db.exec("COMMIT");
    }
    auto db = GameDb::open_read_only(path, "Lookups");
    ASSERT_TRUE(db);
    // The list statement with the joins alone deciding the names.
    const auto plain = [&](const WheelFilter& f) {
        // The select list has to match what wheel_item_from_row reads from the statement, so a new
        // column there must be added here too. WHERE 1 lets each condition below start with AND.
        std::string sql =
            "SELECT g.id, g.name, COALESCE(NULLIF(NULLIF(g.filename, ''), NULL), g.name), COALESCE(g.is_fav, 0), "
            "CASE WHEN g.clone_of IS NOT NULL AND g.clone_of != '' AND g.clone_of != '0' THEN 1 ELSE 0 END, "
            "COALESCE(g.clone_of, ''), COALESCE(g.rating, 0), COALESCE(g.gemus, '') FROM games g "
            "LEFT JOIN genres ON g.genre_id = genres.id LEFT JOIN years ON g.year_id = years.id "
            "LEFT JOIN publishers ON g.publisher_id = publishers.id WHERE 1";
        std::vector<std::string> names;
        if (f.only_favorites) sql += " AND g.is_fav = 1";
        for (const auto& [value, column] : {std::pair{f.genre, "genres"}, {f.year, "years"}, {f.publisher, "publishers"}})
            if (value) {
                // The table name is put into the text because SQL cannot bind identifiers; the
                // value is bound. Names are collected in the order their question marks appear,
                // which the binding loop relies on.
                sql += fmt::format(" AND {}.name = ?", column);
                names.push_back(*value);
            }
        // The order text comes from the program and is not written out again, so this comparison
        // tests which rows are found and how ties fall, not the wording of the orders.
        sql += fmt::format(" ORDER BY {}", ordering_text(f.sort));
        sqlite3_stmt* stmt = nullptr;
        RawDb raw(path);
        EXPECT_EQ(sqlite3_prepare_v2(raw.raw(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        // SQLite numbers parameters from 1, hence i + 1.
        for (std::size_t i = 0; i < names.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), names[i].c_str(), -1, SQLITE_TRANSIENT);
        std::vector<WheelItem> items;
        while (sqlite3_step(stmt) == SQLITE_ROW) items.push_back(wheel_item_from_row(stmt).value());
        // Must come before raw is destroyed, since SQLite cannot fully close a connection that
        // still has a live statement.
        sqlite3_finalize(stmt);
        return items;
    };
    const std::optional<std::string> none;
    // An unset name puts no condition on its table, while "" looks for the genre with the empty
    // name. Shooter, 1981 and Namco together need an id with remainder 1 for 6, 5 and 4, so every
    // 60th game from 1 on: seven of the 400. Platform with Sega is empty although both names
    // exist, as an id cannot be even (2 of 6) and odd (3 of 4). "Nothing" has no row at all.
    struct Case {
        std::optional<std::string> genre, year, publisher;
    } cases[] = {{"Shooter", none, none}, {"", none, none}, {none, "1981", none}, {none, none, "Namco"},
                 {"Shooter", "1981", "Namco"}, {"Platform", none, "Sega"}, {"Nothing", none, none}};
    for (const auto& c : cases)
        for (int sort = 0; sort < 5; ++sort)
            for (bool favourites : {false, true}) {
                WheelFilter f;
                f.genre = c.genre;
                f.year = c.year;
                f.publisher = c.publisher;
                f.only_favorites = favourites;
                f.sort = static_cast<WheelSort>(sort);
                // The dash marks an unset name, so that a failure with the empty genre can be told
                // from one with no genre filter.
                SCOPED_TRACE(fmt::format("genre {} year {} publisher {} sort {} favourites {}", c.genre.value_or("-"),
                                         c.year.value_or("-"), c.publisher.value_or("-"), sort, favourites));
                auto items = db->query_wheel_items_filtered(f);
                ASSERT_TRUE(items) << items.error().chain();
                const auto expected = plain(f);
                // The ids are compared first because they print readably. The full entries go
                // through EXPECT_TRUE, which keeps a failure from printing both lists.
                EXPECT_EQ(ids(*items), ids(expected));
                EXPECT_TRUE(*items == expected) << "the entries differ";
            }
}

TEST_F(GameDbTest, ListStatementsAreCachedUpToSixteen) {
    auto db = open_ro();
    // Runs the same list twice; the count below stays at 2 only if the second call reuses the
    // statements of the first.
    ASSERT_TRUE(db.query_wheel_items_filtered({}));
    ASSERT_TRUE(db.query_wheel_items_filtered({}));
    EXPECT_EQ(vlm_core::testing::prepared_statements(db.connection()), 2u);  // the name order and the rows
    // Twenty distinct filter shapes: the cache keeps the sixteen newest.
    for (int i = 0; i < 20; ++i) {
        // The loop number is split into sort (5 values) and two flags, which gives 5 x 2 x 2 = 20
        // different filters. For example, 7 becomes sort 2 with only_classic set and hide_adult
        // clear.
        WheelFilter f;
        f.sort = static_cast<WheelSort>(i % 5);
        f.only_classic = (i / 5) & 1;
        f.hide_adult = (i / 10) & 1;
        ASSERT_TRUE(db.query_wheel_items_filtered(f));
    }
    // The probe is given the connection itself, so a statement pushed out of the cache must really
    // be finalized and not just forgotten.
    EXPECT_EQ(vlm_core::testing::prepared_statements(db.connection()), 16u);
}

TEST(RomStem, Examples) {
    // Folders are cut at both kinds of slash, and at most one suffix goes, so "game.tar.gz" keeps
    // ".tar". A suffix of five letters is dropped and one of six is kept. Dots within a title must
    // survive, as in "Mr. Do!" and "Tetris 1.2"; the price is that ".7z" stays as well. A name
    // that is only a suffix becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Street Fighter II.zip", "Street Fighter II"},
        {"roms\\sf2.zip", "sf2"},
        {"a/b/c.cue", "c"},
        {"game.tar.gz", "game.tar"},
        {"Mr. Do!", "Mr. Do!"},
        {"Tetris 1.2", "Tetris 1.2"},
        {"game.7z", "game.7z"},
        {"game.", "game."},
        {"name.abcdef", "name.abcdef"},
        {"name.abcde", "name"},
        {".zip", ""},
        {"", ""},
        {"dir.v2/plain", "plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rom_stem_of(in), out) << in;
}

TEST(WheelItemForSystem, HoldsTheNameTwice) {
    // The system name serves as both name and rom; the id and rating are 0 and both flags are
    // false.
    EXPECT_EQ(WheelItem::for_system("MAME"), (WheelItem{"MAME", "MAME", "", "", 0, 0, false, false}));
}

// The unfiltered list is read in two passes (name order, then rows); it
// must give what one ordered query gives: letter case ignored, equal names
// by id, every row once, also when ids and names run in different orders.
TEST(GameDbList, UnfilteredListMatchesTheOrderedQuery) {
    TempDir dir;
    const auto path = dir / "S.sqlite";
    make_game_db(path);
    RawDb raw(path);
    // Ids and names run in different orders on purpose. The three spellings of pac are equal when
    // case is ignored, so their ids 3, 7 and 9 decide, although they are inserted as 9, 3, 7.
    raw.exec("INSERT INTO games (id, name, filename, is_fav, clone_of) VALUES "
             "(9, 'pac', 'p9.zip', 1, NULL), (3, 'Pac', NULL, 0, 'x'), (7, 'PAC', '', 0, ''), "
             "(100, 'alpha', 'a.zip', 0, NULL), (2, 'Zed', 'z.zip', 0, NULL), (50, 'beta', 'b.zip', 1, '0')");
    auto db = GameDb::open_read_only(path, "S");
    ASSERT_TRUE(db);
    auto items = db->query_wheel_items_filtered({});
    ASSERT_TRUE(items) << items.error().chain();
    // This local hides the helper function of the same name for the rest of the test, which is why
    // the loop is written out.
    std::vector<std::int64_t> ids;
    for (const auto& i : *items) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{100, 50, 3, 7, 9, 2}));
    EXPECT_EQ((*items)[2], (WheelItem{"Pac", "Pac", "x", "", 3, 0, false, true}));
    EXPECT_EQ((*items)[3].rom, "PAC");  // an empty file name falls back to the name
    EXPECT_EQ((*items)[4].rom, "p9");

    // The same rows through the single ordered query (a sort order the
    // name ties do not depend on).
    WheelFilter rated;
    rated.sort = WheelSort::Rating;
    auto other = db->query_wheel_items_filtered(rated);
    ASSERT_TRUE(other);
    // Takes the list by value, so sorting leaves the caller's list alone. Both lists are put in id
    // order because no game here has a rating and the two sort orders need not agree.
    auto by_id = [](std::vector<WheelItem> v) {
        std::sort(v.begin(), v.end(), [](const WheelItem& a, const WheelItem& b) { return a.id < b.id; });
        return v;
    };
    EXPECT_EQ(by_id(*items), by_id(*other));
    // Neither way of reading may leave a transaction open: it would pin the handle to an old
    // snapshot and keep the write-ahead log from being reset.
    EXPECT_FALSE(db->connection().in_transaction());
}

}  // namespace
}  // namespace vlm_core::database
