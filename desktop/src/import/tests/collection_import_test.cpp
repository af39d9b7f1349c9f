// System file names, lookup values, number reading, and the HyperSpin
// and PinballX imports.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/wait.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/src/import_common.h"
#include "desktop/src/import/tests/import_fixture.h"
#include "tests/support/scratch_mount.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
using testing::TempDir;
namespace fs = std::filesystem;

// Forbidden characters turn into "_" one for one, so the length stays the same. The second case
// holds all nine. A slash is merely replaced, but ".", "..", a path that climbs with "..", the
// empty name and names with control characters are refused instead of repaired.
TEST(SystemFileName, ReplacesTheNineCharactersAndRefusesNamesThatLeaveTheFolder) {
    struct Case {
        std::string name;
        std::string file;  // empty: refused
    };
    // Two blanks count as a name here: blanks are not trimmed at this level. The last case passes
    // its length, 5, because a plain literal would end at the NUL and test the harmless name
    // "Nul".
    const Case cases[] = {
        {"Sega: Genesis?", "Sega_ Genesis_.sqlite"},
        {"a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j.sqlite"},
        {"../../etc/passwd", ""},
        {"Nintendo 64", "Nintendo 64.sqlite"},
        {"  ", "  .sqlite"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"Tab\tName", ""},
        {std::string("Nul\0x", 5), ""},
    };
    for (const Case& c : cases) {
        auto file = system_db_file_name(c.name);
        if (c.file.empty()) {
            EXPECT_FALSE(file) << c.name;
        } else {
            // This must stop the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(file) << c.name;
            EXPECT_EQ(*file, c.file);
        }
    }
    EXPECT_EQ(system_db_file_name("").error().to_string(), "Nombre de sistema vacío");
}

// The temporary folder starts out empty, so the Databases folder found at the end was made by
// new_system_db_path itself. Callers can open the returned path without creating anything first.
TEST(SystemFileName, NewPathLiesInTheDatabasesFolderTheSystemListScans) {
    TempDir dir;
    auto path = new_system_db_path(dir.path(), "A/B");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.path() / "Databases" / "A_B.sqlite");
    EXPECT_TRUE(fs::is_directory(dir.path() / "Databases"));
}

TEST(SystemFileName, EveryNewDatabaseIsListedOrRefusedBeforeWriting) {
    // The scan passes over stems starting with "_", and a leading "." hides
    // the file: every importer names its database through this path.
    TempDir dir;
    // The rule looks at the name after replacement. "*Favourites" becomes "_Favourites" and is
    // refused for its leading "_", and so are the quoted name and the one of question marks, while
    // "A*B" becomes "A_B" and passes because its "_" is not in front. A dot matters only in front:
    // "Zx.Spectrum" is listed.
    const std::pair<const char*, bool> cases[] = {
        {"*Favourites", false}, {"\"Quoted\"", false}, {"?? !!", false}, {".hack", false},
        {"_Default", false},    {"A*B", true},           {"Zx.Spectrum", true},
    };
    for (const auto& [name, listed] : cases) {
        auto path = new_system_db_path(dir.path(), name);
        if (!listed) {
            ASSERT_FALSE(path) << name;
            EXPECT_EQ(path.error().to_string(), kHiddenSystemName);
            continue;
        }
        ASSERT_TRUE(path) << name;
        // Opening creates the file. The handle is a temporary that is gone at the end of this
        // statement, before the scan looks at the folder.
        ASSERT_TRUE(open_system_db(path->string()));
        bool found = false;
        // The loop shares one folder, so the databases of earlier accepted names are listed too.
        // The test therefore searches for the path instead of expecting a single entry.
        for (const auto& entry : scan_system_databases(dir.path())) found = found || entry.db_path == *path;
        EXPECT_TRUE(found) << name;
    }
}

// Gives each lookup test a new database with the application's tables, so row counts start from
// zero and ids put in by hand cannot collide with earlier ones.
class LookupTest : public ::testing::Test {
protected:
    // A local result is checked first and then moved into the member, since a failed open has no
    // database to move. A fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        auto db = open_system_db(dir_.file("L.sqlite"));
        ASSERT_TRUE(db);
        db_ = std::move(*db);
    }
    // The table name is pasted into the SQL as it stands, so pass only fixed names from the tests.
    long long rows(const std::string& table) { return testing::scalar(db_.conn(), "SELECT count(*) FROM " + table); }
    // The folder is declared before the database: members are destroyed in reverse order, so the
    // database is closed before the folder object goes.
    TempDir dir_;
    SystemDb db_;
};

// Only the empty text means "no value": it gives no id and leaves the table without a row. Blanks
// are neither trimmed nor refused here, so an importer that wants "  " to count as empty has to
// see to that before it calls.
TEST_F(LookupTest, EmptyNamesGiveNoneAndBlanksAreStoredAsTheyAre) {
    LookupCache cache;
    EXPECT_EQ(get_or_create_lookup_id(db_.conn(), "years", cache, ""), std::nullopt);
    EXPECT_EQ(rows("years"), 0);
    auto blank = get_or_create_lookup_id(db_.conn(), "years", cache, "  ");
    ASSERT_TRUE(blank);
    EXPECT_EQ(testing::text(db_.conn(), "SELECT name FROM years"), "  ");
}

// The row is inserted by hand with id 7, so getting 7 back proves that it was found in the table:
// the cache is still empty at that point. "shooter" differs in case and gets a row of its own,
// which makes two.
TEST_F(LookupTest, ExistingRowsAreFoundNotDuplicatedAndCaseMakesTwoNames) {
    testing::exec(db_.conn(), "INSERT INTO genres (id, name) VALUES (7, 'Shooter')");
    LookupCache cache;
    EXPECT_EQ(get_or_create_lookup_id(db_.conn(), "genres", cache, "Shooter"), 7);
    auto lower = get_or_create_lookup_id(db_.conn(), "genres", cache, "shooter");
    ASSERT_TRUE(lower);
    EXPECT_NE(*lower, 7);
    EXPECT_EQ(rows("genres"), 2);
    // A fresh cache (a second import) still finds the rows.
    LookupCache second;
    EXPECT_EQ(get_or_create_lookup_id(db_.conn(), "genres", second, "Shooter"), 7);
    // The variant without a cache must agree with the cached one. It returns the id that the
    // cached call created for "shooter", and the count below stays at 2.
    EXPECT_EQ(get_or_create_lookup_id_es(db_.conn(), "genres", "shooter"), lower);
    EXPECT_EQ(rows("genres"), 2);
}

// Dropping the table between two calls shows where an answer comes from. "Namco" still gives its
// id, which can come only from the cache, while "Sega" needs a statement, which fails and gives no
// id instead of an error.
TEST_F(LookupTest, CachedNamesNeedNoStatementAndMissingTablesGiveNone) {
    LookupCache cache;
    auto id = get_or_create_lookup_id(db_.conn(), "publishers", cache, "Namco");
    ASSERT_TRUE(id);
    // Enforcement is turned off first because SQLite deletes a table's rows before it drops the
    // table, and with foreign keys on that step can be refused for rows that others refer to.
    testing::exec(db_.conn(), "PRAGMA foreign_keys = OFF; DROP TABLE publishers");
    EXPECT_EQ(get_or_create_lookup_id(db_.conn(), "publishers", cache, "Namco"), id);
    EXPECT_EQ(get_or_create_lookup_id(db_.conn(), "publishers", cache, "Sega"), std::nullopt);
    EXPECT_EQ(get_or_create_lookup_id_es(db_.conn(), "publishers", "Sega"), std::nullopt);
}

// A number is accepted only if the whole text is one, with a point as the decimal mark. A decimal
// comma, hexadecimal, infinity, NaN, an exponent without digits and a double sign all give no
// value, while one leading "+" is allowed.
TEST(DecimalNumbers, PointOnlyAndNoSpecialForms) {
    struct Case {
        std::string_view text;
        std::optional<float> want;
    };
    const Case cases[] = {{"3.5", 3.5f}, {"0.25", 0.25f}, {"+2", 2.0f},        {"-1.5", -1.5f},
                          {"1e1", 10.0f}, {".5", 0.5f},   {"3,5", std::nullopt}, {"inf", std::nullopt},
                          {"NaN", std::nullopt}, {"0x1p3", std::nullopt}, {"", std::nullopt}, {"1e", std::nullopt},
                          {"+-1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parse_decimal_f32(c.text), c.want) << c.text;
    // Ratings are stored as whole numbers at twice the scale of the list, so 3.5 becomes 7.
    EXPECT_EQ(doubled_rating(3.5f), 7);
    // Halves round away from zero: 0.25 doubles to 0.5 and gives 1, and 2.25 doubles to 4.5 and
    // gives 5. Rounding to the even neighbour would give 0 and 4.
    EXPECT_EQ(doubled_rating(0.25f), 1);
    EXPECT_EQ(doubled_rating(2.25f), 5);
    // Zero means "not rated", so it gives no value, as a negative number does.
    EXPECT_EQ(doubled_rating(0.0f), std::nullopt);
    EXPECT_EQ(doubled_rating(-1.0f), std::nullopt);
    // Doubling 1e30 goes far beyond a 32-bit integer. The result is held at the largest one, since
    // converting such a float directly is undefined in C++.
    EXPECT_EQ(doubled_rating(*parse_decimal_f32("1e30")), 2147483647);
}

// A piece comes without its end mark. Text after the last mark is a piece of its own, but a mark
// at the very end adds no empty one: "x\n" gives just "x". Two marks in a row do give an empty
// piece between them, and a carriage return before a newline stays in the piece.
TEST(LineReaderPieces, EndAtTheirMarkAlsoAcrossTheOneMegabyteReads) {
    struct Case {
        std::string text;
        std::string end;
        std::vector<std::string> pieces;
    };
    // One megabyte is 1048576 bytes and the text has 1048573, so "</g" ends the first read and
    // "ame>" begins the second. A search confined to one read at a time would miss this mark.
    const std::string wide(static_cast<std::size_t>(1 << 20) - 3, 'a');  // the mark straddles the first read
    // In the Windows-1252 case the byte FF becomes the two UTF-8 bytes C3 BF and the byte 80
    // becomes the three bytes E2 82 AC. Pieces are therefore UTF-8 whatever the file held, and can
    // be longer than the bytes they came from.
    const Case cases[] = {
        {"x\ny\r\n\nlast", "\n", {"x", "y\r", "", "last"}},
        {"x\n", "\n", {"x"}},
        {"", "\n", {}},
        // Not UTF-8 and nothing declared: Windows-1252.
        {wide + "</game>b<game>\xff\x80</game>tail", "</game>", {wide, "b<game>\xC3\xBF\xE2\x82\xAC", "tail"}},
        {"<game>1</game></game>", "</game>", {"<game>1", ""}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = (dir.path() / "list.txt").string();
        // The stream is a temporary, so the text is flushed and the file closed before the reader
        // opens it. Opening also empties the file left by the previous case.
        std::ofstream(path, std::ios::binary) << c.text;
        auto in = import_detail::LineReader::open(path);
        ASSERT_TRUE(in);
        std::vector<std::string> got;
        while (auto piece = in->next(c.end)) got.emplace_back(*piece);
        // The loop above stops when no piece comes. This tells the end of the file from a read
        // that failed.
        EXPECT_TRUE(in->status());
        EXPECT_EQ(got, c.pieces) << c.text.substr(0, 20);
        // The empty file must report 1 as well, though its size would make a plain division 0 / 0.
        EXPECT_EQ(in->fraction(), 1.0f);
    }
}

// The writer's destructor undoes whatever was not completed, and what it undoes depends on whether
// the file was there before. The blocks below end the writer's life at three stages: a new
// database left unfinished, a new one finished and closed, and an existing one left unfinished.
TEST(SystemWriterGuard, RemovesOnlyAFileItCreated) {
    TempDir dir;
    const fs::path fresh = dir.path() / "New.sqlite";
    {
        auto w = import_detail::SystemWriter::open(fresh);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->begin());
        ASSERT_TRUE(w->conn().exec("INSERT INTO games (name) VALUES ('x')"));
        // Ends without finish(): a failure in mid-system.
    }
    // Neither the final name nor the working name may remain, or the next import or the system
    // list would meet half a database.
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(importing_path(fresh)));
    {
        // A new database has its name only once it is finished and closed.
        auto w = import_detail::SystemWriter::open(fresh);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->begin());
        ASSERT_TRUE(w->conn().exec("INSERT INTO games (name) VALUES ('x')"));
        // finish() settles the data but leaves the file under its working name, and close() then
        // gives it the final one. An importer that omits close() has not yet published its system.
        ASSERT_TRUE(w->finish());
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_TRUE(fs::exists(importing_path(fresh)));
        ASSERT_TRUE(w->close());
    }
    EXPECT_FALSE(fs::exists(importing_path(fresh)));
    ASSERT_TRUE(fs::exists(fresh));
    // The file is removed so that nothing of the new database stays beside the existing one tested
    // next.
    fs::remove(fresh);

    const fs::path old = dir.path() / "Old.sqlite";
    // Creates a valid, empty database under its final name. From here on the writer finds a file
    // that it did not create and must not delete.
    ASSERT_TRUE(open_system_db(old.string()));
    {
        auto w = import_detail::SystemWriter::open(old);
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->begin());
        ASSERT_TRUE(w->conn().exec("INSERT INTO games (name) VALUES ('x')"));
        EXPECT_FALSE(fs::exists(importing_path(old))) << "an existing database is written in place";
    }
    ASSERT_TRUE(fs::exists(old));
    // The file has survived, so this checks the other half: the inserted game was rolled back when
    // the writer ended without finish().
    auto db = open_system_db(old.string());
    ASSERT_TRUE(db);
    EXPECT_EQ(testing::scalar(db->conn(), "SELECT count(*) FROM games"), 0);
}

// ---- HyperSpin.

constexpr const char* kGameRows =
    "SELECT g.name, g.filename, g.clone_of, y.name, p.name, ge.name, g.players_from, g.control, g.rating "
    "FROM games g LEFT JOIN years y ON y.id = g.year_id LEFT JOIN publishers p ON p.id = g.publisher_id "
    "LEFT JOIN genres ge ON ge.id = g.genre_id ORDER BY g.id";

// Writes one game as HyperSpin lists do, with CRLF ends and each child on a line of its own. One
// child makes three lines, a count on which the line number expected in a later test depends. The
// texts are not escaped, so callers write entities such as &amp; themselves.
std::string hs_game(const std::string& name, std::initializer_list<std::string> children) {
    std::string out = "  <game name=\"" + name + "\" index=\"\" image=\"\">\r\n";
    for (const auto& c : children) out += "    " + c + "\r\n";
    return out + "  </game>\r\n";
}

std::string hs_list(const std::string& games) { return "<?xml version=\"1.0\"?>\n<menu>\n" + games + "</menu>\n"; }

using HyperSpinImport = ImportFixture;

// The cases are joined into a single list and imported once. The rows come back in file order, so
// the expected rows are simply joined too, and a case without rows must leave no gap.
TEST_F(HyperSpinImport, GameFieldsFollowTheListRules) {
    struct Case {
        std::string game;
        std::vector<std::string> rows;  // what the game adds
    };
    // In the first case "1985?" gives 1985, the genre is cut at ";" but not at "/", "1 - 2" gives
    // 2 players, and a score of 3.5 is stored as 7. Control names ignore case and outer blanks,
    // and an unknown one such as "Spinner" gives NULL. Only "NO" leaves a game out here: "false"
    // and "0" keep it. Without a description the ROM name serves as the name, and a game with
    // neither is dropped.
    const Case cases[] = {
        {hs_game("pacman", {"<description>Pac-Man &amp; Friends</description>", "<cloneof>puckman</cloneof>",
                            "<manufacturer>Namco</manufacturer>", "<year>1985?</year>",
                            "<genre>Shooter / Vertical; Gallery</genre>", "<players>1 - 2</players>",
                            "<ctrltype>Light Gun</ctrltype>", "<score>3.5</score>", "<enabled>Yes</enabled>"}),
         {"Pac-Man & Friends|pacman|puckman|1985|Namco|Shooter / Vertical|2|6|7"}},
        {hs_game("galaga", {"<description>Galaga</description>", "<year>85</year>", "<players>+2</players>",
                            "<ctrltype>Trackball </ctrltype>", "<score>0.25</score>", "<cloneof> </cloneof>"}),
         {"Galaga|galaga|NULL|85|NULL|NULL|2|3|1"}},
        {hs_game("digdug", {"<description>Dig Dug</description>", "<year></year>", "<score>3,5</score>",
                            "<ctrltype>Spinner</ctrltype>", "<enabled>false</enabled>"}),
         {"Dig Dug|digdug|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}},
        {hs_game("neg", {"<description>Neg</description>", "<score>-1</score>", "<ctrltype>BUTTONS</ctrltype>",
                         "<enabled>0</enabled>"}),
         {"Neg|neg|NULL|NULL|NULL|NULL|NULL|0|NULL"}},
        {hs_game("off", {"<description>Off</description>", "<enabled>NO</enabled>"}), {}},
        {"  <game name=\"solo\" />\n", {"solo|solo|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}},
        {"  <game name=\"line\"><description>One line</description></game>\n",
         {"One line|line|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}},
        {"\xEF\xBB\xBF<game name=\"bom\">\n</game>\n", {"bom|bom|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}},
        {hs_game("", {"<description></description>"}), {}},
        // A ROM name given twice is one game.
        {hs_game("twice", {"<description>Twice</description>"}) + hs_game("twice", {"<description>Again</description>"}),
         {"Twice|twice|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}},
    };
    std::string games;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        games += c.game;
        want.insert(want.end(), c.rows.begin(), c.rows.end());
    }
    // The system is called Arcade after the file's stem, and the empty second argument gives it no
    // category.
    auto result = import_hyperspin({write("Arcade.xml", hs_list(games))}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, std::vector<std::string>{db_path("Arcade")});
    EXPECT_EQ(rows(db_path("Arcade"), kGameRows), want);
    // The databases land where the system list looks.
    auto systems = scan_system_databases(data());
    // Stops here if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].name, "Arcade");
}

// Follows one database through three imports. A row is recognised by its ROM name, keeps its id
// and the user's own data, and takes from a later list only what it lacked.
TEST_F(HyperSpinImport, ImportingAgainOrAnotherFormatKeepsEachRomNameOnce) {
    constexpr const char* kMerged =
        "SELECT g.id, g.name, g.filename, y.name, p.name, l.name, g.times_played, g.is_fav FROM games g "
        "LEFT JOIN years y ON y.id = g.year_id LEFT JOIN publishers p ON p.id = g.publisher_id "
        "LEFT JOIN languages l ON l.id = g.language_id ORDER BY g.id";
    // The parameter is the maker of game b. Empty text gives an empty element, which leaves the
    // field open for a later list to fill.
    auto list = [](const std::string& b_maker) {
        return hs_list(hs_game("a", {"<description>A</description>", "<year>1981</year>",
                                     "<manufacturer>Sega</manufacturer>", "<genre>Maze</genre>"}) +
                       hs_game("b", {"<description>B</description>", "<year>1981</year>",
                                     "<manufacturer>" + b_maker + "</manufacturer>"}));
    };
    std::string file = write("Sega.xml", list(""));
    ASSERT_TRUE(import_hyperspin({file}, "Consoles", state_, data()));
    EXPECT_EQ(import_report(*state_).added, 2u);
    {
        // The user plays and marks a favourite.
        auto db = open_system_db(db_path("Sega"));
        ASSERT_TRUE(db);
        // The inner block closes this handle before the next import writes to the same file.
        testing::exec(db->conn(), "UPDATE games SET times_played = 7, is_fav = 1 WHERE filename = 'a'");
    }

    // The list again, refreshed: b now has a maker, a another one.
    state_->report = {};
    // Clearing the report before this run matters: without that, its counts would add to those of
    // the run before.
    file = write("Sega.xml", list("Namco"));
    ASSERT_TRUE(import_hyperspin({file}, "Consoles", state_, data()));
    EXPECT_EQ(rows(db_path("Sega"), kMerged),
              (std::vector<std::string>{"1|A|a|1981|Sega|NULL|7|1", "2|B|b|1981|Namco|NULL|0|0"}));
    // The first number counts new games and the second those that already had a row. Game a is
    // counted in the second although it gained nothing, so that number is matches, not changes.
    EXPECT_EQ(import_report(*state_), (ImportReport{0, 2, {}}));

    // A second format's list of the same system: its new game is added,
    // the others keep their rows and gain what they lacked.
    state_->report = {};
    // The list disagrees with row a on title, year and maker, and all three are ignored. Its
    // language is the one field the row lacked, so "English" is the only thing taken. Game b is
    // not in this list and so appears in neither count.
    ASSERT_TRUE(import_attract_mode({write("Sega.txt", "#Name;Title;Emulator;CloneOf;Year;Manufacturer;Language\n"
                                                       "a;A (Attract);mame;;1999;Other;English\n"
                                                       "c;C;mame;;1983;Sega;\n")},
                                    "", state_, data()));
    EXPECT_EQ(rows(db_path("Sega"), kMerged),
              (std::vector<std::string>{"1|A|a|1981|Sega|English|7|1", "2|B|b|1981|Namco|NULL|0|0",
                                        "3|C|c|1983|Sega|NULL|0|0"}));
    EXPECT_EQ(import_report(*state_), (ImportReport{1, 1, {}}));
    // No lookup value was added twice.
    EXPECT_EQ(count(db_path("Sega"), "SELECT count(*) FROM publishers WHERE name = 'Sega'"), 1);
    // The Attract Mode import passed an empty category, and that must not erase the one stored by
    // the HyperSpin imports.
    EXPECT_EQ(rows(db_path("Sega"), "SELECT value FROM app_state WHERE key = 'category'"),
              std::vector<std::string>{"Consoles"});
}

// Where several rows match, the one with the lowest id takes the data and the others stay
// untouched. A game without a ROM name is matched by its name, against rows whose file name is
// NULL or empty.
TEST_F(HyperSpinImport, AGameMergesIntoTheFirstOfTheSystemsRowsWithItsRomName) {
    fs::create_directories(data() / "Databases");
    {
        // Rows the user added by hand: two share a ROM name, two games
        // without one share a name.
        auto db = open_system_db(db_path("Arcade"));
        ASSERT_TRUE(db);
        testing::exec(db->conn(), R"sql(
            INSERT INTO games (id, name, filename) VALUES (4, 'First A', 'a'), (9, 'Second A', 'a'),
                (12, 'Nameless', NULL), (15, 'Nameless', ''), (20, 'Other', 'b');
        )sql");
    }
    auto result = import_hyperspin(
        {write("Arcade.xml", hs_list(hs_game("a", {"<description>A</description>", "<year>1990</year>"}) +
                                     hs_game("", {"<description>Nameless</description>", "<year>1991</year>"}) +
                                     hs_game("c", {"<description>C</description>"})))},
        "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    // Row 4 gets the year and its twin, row 9, stays NULL. Row 12 takes 1991, and its NULL file
    // name has become empty text. The new game gets 21, one above the highest id.
    EXPECT_EQ(rows(db_path("Arcade"), "SELECT g.id, g.name, g.filename, y.name FROM games g "
                                      "LEFT JOIN years y ON y.id = g.year_id ORDER BY g.id"),
              (std::vector<std::string>{"4|First A|a|1990", "9|Second A|a|NULL", "12|Nameless||1991",
                                        "15|Nameless||NULL", "20|Other|b|NULL", "21|C|c|NULL"}));
    EXPECT_EQ(import_report(*state_), (ImportReport{1, 2, {}}));
}

// What counts as empty decides what a list may overwrite. NULL and empty text do. Blanks and the
// number 0 do not: row 3 keeps its spaces and row 4 keeps 0 players although the list says 4.
TEST_F(HyperSpinImport, AGameAlreadyThereFillsOnlyTheEmptyFieldsOfItsRow) {
    fs::create_directories(data() / "Databases");
    {
        // Per row: fields that hold a value, an empty text, only spaces
        // (a value), nothing, and a favourite flag and play count the
        // import keeps.
        auto db = open_system_db(db_path("Arcade"));
        ASSERT_TRUE(db);
        testing::exec(db->conn(), R"sql(
            INSERT INTO games (id, name, filename, clone_of, players_from, rating, comment, is_fav, times_played)
            VALUES (1, 'One', 'r1', 'x', 2, 6, 'note', 0, 0),
                   (2, 'Two', 'r2', '', NULL, NULL, '', 1, 5),
                   (3, 'Three', 'r3', '  ', NULL, NULL, '  ', 0, 0),
                   (4, 'Four', 'r4', NULL, 0, NULL, NULL, 0, 0);
        )sql");
    }
    const std::string list = hs_list(
        hs_game("r1", {"<description>One again</description>", "<cloneof>y</cloneof>", "<players>3</players>",
                       "<score>1</score>"}) +
        hs_game("r2", {"<description>Two again</description>", "<cloneof>y</cloneof>", "<players>3</players>"}) +
        hs_game("r3", {"<description>Three again</description>"}) +
        hs_game("r4", {"<description>Four again</description>", "<players>4</players>", "<score>2</score>"}));
    // Row 2 takes the clone name and the players, and its empty comment comes back as NULL. Row 4
    // takes the rating, where a score of 2 is stored as 4. Row 1 had all its fields and ignores
    // everything offered.
    const std::vector<std::string> want{"1|One|x|2|6|note|0|0", "2|Two|y|3|NULL|NULL|1|5",
                                        "3|Three|  |NULL|NULL|  |0|0", "4|Four|NULL|0|4|NULL|0|0"};
    const std::string sql =
        "SELECT id, name, clone_of, players_from, rating, comment, is_fav, times_played FROM games ORDER BY id";
    // Once to fill the rows, and again: nothing left to fill changes.
    for (int pass = 0; pass < 2; ++pass) {
        auto result = import_hyperspin({write("Arcade.xml", list)}, "", state_, data());
        ASSERT_TRUE(result) << result.error().to_string();
        EXPECT_EQ(rows(db_path("Arcade"), sql), want) << "pass " << pass;
    }
}

// A Main Menu file is not a list of games. Each name in it leads to a list at name/name.xml under
// the folder above the menu's own. The file is recognised whatever the case of its name, and
// enabled="0" on an entry does not leave the system out.
TEST_F(HyperSpinImport, MainMenuNamesSystemsAndSkipsMissingOrEscapingOnes) {
    write("hs/Databases/Alpha/Alpha.xml", hs_list(hs_game("a1", {"<description>A1</description>"})));
    // "../Outside" would reach hs/Outside.xml through hs/Outside/.
    write("hs/Outside.xml", hs_list(hs_game("evil", {"<description>Evil</description>"})));
    // This makes the folder exist. Without it the path through "../Outside/.." would not resolve,
    // and the entry would be skipped for the wrong reason.
    write("hs/Outside/readme.txt", "");
    write("hs/Databases/Beta/Beta.xml", hs_list(""));
    std::string menu = write("hs/Databases/Main Menu/MAIN MENU.XML",
                             "<menu>\n <game name=\"Alpha\" enabled=\"0\"/>\n <game name=\"Missing\"/>\n"
                             " <game name=\"../Outside\"/>\n <game name=\"/etc\"/>\n <game name=\"\"/>\n"
                             " <game name=\"Beta\"/>\n</menu>\n");
    // The capture has to be in place before the import, which writes the messages looked for
    // below.
    vlm::log::ScopedCapture capture;
    auto result = import_hyperspin({menu}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, (std::vector<std::string>{db_path("Alpha")}));
    EXPECT_TRUE(capture.sink().contains("[import] HyperSpin: no encontré XML para sistema 'Missing'"));
    EXPECT_TRUE(capture.sink().contains("[import] HyperSpin: no encontré XML para sistema '../Outside'"));
    EXPECT_EQ(scan_system_databases(data()).size(), 1u);
    // Beta's list has no game: no database, and it is named with the
    // systems that have no list.
    EXPECT_FALSE(fs::exists(db_path("Beta")));
    // Systems without a usable list come first, in menu order, and Beta follows because its list
    // was found but held no game. The entry with an empty name is passed over without being named.
    EXPECT_EQ(import_report(*state_).not_imported,
              (std::vector<std::string>{"Missing", "../Outside", "/etc", "Beta"}));
}

// What marks a wheel of HyperSpin's own is its content, and the check applies to lists reached
// through a menu. Odd guards against too broad a rule: a first entry starting with "-" is not
// enough, since a real game follows it.
TEST_F(HyperSpinImport, MainMenuLeavesOutHyperSpinsOwnWheels) {
    // A Main Menu tree as HyperSpin ships it: its Search wheel first (a
    // list of HyperSpin's functions, marked, CRLF), then systems, one of
    // them FightCade without a list.
    write("hs/Databases/Search/Search.xml",
          "\xEF\xBB\xBF" + hs_list(hs_game("-search", {"<description>Search</description>"}) +
                                  hs_game("-genre", {"<description>Genre</description>"}) +
                                  hs_game("-fav", {"<description>Favorites</description>"}) +
                                  hs_game("-settings", {"<description>Settings</description>"})));
    // A system whose first entries happen to start with "-" keeps them.
    write("hs/Databases/Odd/Odd.xml", hs_list(hs_game("-dash", {"<description>-Dash-</description>"}) +
                                             hs_game("real", {"<description>Real</description>"})));
    // This list has no line breaks at all and a header before the games, so reading must not
    // depend on one element per line.
    write("hs/Databases/MAME/MAME.xml",
          "<?xml version=\"1.0\"?><menu><header><listname>MAME</listname></header>"
          "<game name=\"pacman\"><description>Pac-Man</description></game>"
          "<game name=\"galaga\"><description>Galaga</description></game></menu>");
    const std::string menu = write("hs/Databases/Main Menu/Main Menu.xml",
                                   "<?xml version=\"1.0\"?>\r\n<menu>\r\n  <game name=\"Search\"/>\r\n"
                                   "  <game name=\"MAME\"/>\r\n  <game name=\"FightCade\"/>\r\n"
                                   "  <game name=\"Odd\"/>\r\n</menu>\r\n");
    // The second round runs against databases that already exist. The order of the systems and the
    // skipped names must be the same as on the first import.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        state_->report = {};
        vlm::log::ScopedCapture capture;
        auto result = import_hyperspin({menu}, "", state_, data());
        ASSERT_TRUE(result) << result.error().to_string();
        // The first system the import names (the one the window opens) is
        // a collection's.
        EXPECT_EQ(*result, (std::vector<std::string>{db_path("MAME"), db_path("Odd")}));
        EXPECT_FALSE(fs::exists(db_path("Search")));
        EXPECT_EQ(rows(db_path("MAME"), "SELECT filename FROM games ORDER BY id"),
                  (std::vector<std::string>{"pacman", "galaga"}));
        EXPECT_EQ(rows(db_path("Odd"), "SELECT filename FROM games ORDER BY id"),
                  (std::vector<std::string>{"-dash", "real"}));
        // MAME and Odd bring two games each, so the first round adds 4 and the second finds those
        // 4 again. FightCade comes before Search although the menu has them the other way round,
        // because missing lists are named first.
        EXPECT_EQ(import_report(*state_),
                  (ImportReport{round == 0 ? 4u : 0u, round == 0 ? 0u : 4u, {"FightCade", "Search"}}));
        EXPECT_TRUE(capture.sink().contains("[import] HyperSpin: system=Search es una rueda propia de HyperSpin"));
    }
    // Picked on its own, the list is imported as any other.
    state_->report = {};
    // Choosing the file directly is taken as the user's wish, so all four entries are imported
    // although the menu run left them out.
    auto alone = import_hyperspin({(data() / "in" / "hs" / "Databases" / "Search" / "Search.xml").string()}, "",
                                  state_, data());
    ASSERT_TRUE(alone) << alone.error().to_string();
    EXPECT_EQ(count(db_path("Search"), "SELECT count(*) FROM games"), 4);
}

// With one system the user sees its own error, and with several a summary. The array is built
// before the loop, so the files its cases write all exist by the first import.
TEST_F(HyperSpinImport, WholeImportErrors) {
    struct Case {
        std::vector<std::string> paths;
        std::string error;
    };
    const std::string missing = (data() / "in" / "nothing" / "Main Menu.xml").string();
    // "Main Menu.xml" has no folder in front and "x/Main Menu.xml" has just one, while the lists
    // are looked for under the folder above the menu's own. A stem of blanks is refused as an
    // empty name, though system_db_file_name would accept it.
    const Case cases[] = {
        {{}, "No se encontraron archivos XML de sistemas para importar."},
        {{"Main Menu.xml"}, "No se pudo obtener el directorio padre de: Main Menu.xml"},
        {{"x/Main Menu.xml"}, "No se pudo obtener el directorio de Databases de: x/Main Menu.xml"},
        {{missing}, "No se pudo leer: " + missing},
        // One system: its own error; several: the summary.
        {{(data() / "in" / "none.xml").string()}, "No se pudo leer: " + (data() / "in" / "none.xml").string()},
        {{write("   .xml", hs_list(hs_game("a", {})))}, "Nombre de sistema vacío"},
        {{write("empty.xml", hs_list(""))}, "No se encontró ningún juego en: " + (data() / "in" / "empty.xml").string()},
        {{write("a.xml", hs_list("")), write("b.xml", "<menu><game name=\"x\"></menu>")},
         "No se pudo importar ningún sistema de HyperSpin."},
    };
    for (const Case& c : cases) {
        auto result = import_hyperspin(c.paths, "", state_, data());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), c.error);
    }
}

// Good systems stand before and after the bad ones, so Delta shows that the import really went on
// after both failures.
TEST_F(HyperSpinImport, OneFailingSystemLeavesTheOthers) {
    // The second system's XML is missing; the third's database path is
    // taken by a folder.
    fs::create_directories(data() / "Databases" / "Gamma.sqlite");
    vlm::log::ScopedCapture capture;
    auto result = import_hyperspin({write("Alpha.xml", hs_list(hs_game("a", {"<description>A</description>"}))),
                                    (data() / "in" / "Beta.xml").string(),
                                    write("Gamma.xml", hs_list(hs_game("g", {"<description>G</description>"}))),
                                    write("Delta.xml", hs_list(hs_game("d", {"<description>D</description>"})))},
                                   "", state_, data());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (std::vector<std::string>{db_path("Alpha"), db_path("Delta")}));
    EXPECT_TRUE(capture.sink().contains("[import] HyperSpin: system=Beta error=No se pudo leer:"));
    EXPECT_TRUE(capture.sink().contains("[import] HyperSpin: system=Gamma error="));
    // The folder was there before the import, so cleaning up after the failure must leave it in
    // place.
    EXPECT_TRUE(fs::is_directory(data() / "Databases" / "Gamma.sqlite"));
}

// The trigger makes an insert fail once three games are present: the existing one plus two from
// the list. The failure thus comes after some writing, when there is something to roll back.
TEST_F(HyperSpinImport, DatabaseErrorInMidSystemLeavesAnExistingDatabaseAsItWas) {
    fs::create_directories(data() / "Databases");
    {
        auto db = open_system_db(db_path("Arcade"));
        ASSERT_TRUE(db);
        testing::exec(db->conn(), R"sql(
            INSERT INTO years (name) VALUES ('1990');
            INSERT INTO games (name, year_id) VALUES ('Kept', 1);
            CREATE TRIGGER refuse_third BEFORE INSERT ON games WHEN (SELECT count(*) FROM games) >= 3
            BEGIN SELECT RAISE(ABORT, 'disk is full'); END;
        )sql");
    }
    // The snapshot is taken with the trigger already in place, so that it differs from the later
    // one only if the import left something behind.
    std::string before;
    {
        auto db = open_system_db(db_path("Arcade"));
        before = testing::snapshot_all(db->conn());
    }
    // Far more games than the reading runs ahead of the writing, so the
    // reader is waiting to hand over more when the write fails.
    std::string games;
    // The parsing and the writing run side by side. A writer that fails must release a reader
    // waiting to hand over, or the import would hang here instead of returning the error.
    for (int i = 0; i < 5000; ++i)
        games += hs_game("g" + std::to_string(i), {"<description>G</description>", "<year>2001</year>"});
    vlm::log::ScopedCapture capture;
    auto result = import_hyperspin({write("Arcade.xml", hs_list(games))}, "", state_, data());
    ASSERT_FALSE(result);
    // The text given to RAISE reaches the caller unchanged. With a single system no summary takes
    // its place.
    EXPECT_EQ(result.error().to_string(), "disk is full");
    EXPECT_TRUE(capture.sink().contains("error=disk is full"));
    ASSERT_TRUE(fs::exists(db_path("Arcade")));
    auto db = open_system_db(db_path("Arcade"));
    ASSERT_TRUE(db);
    // The two games inserted before the failure must be gone again, while the file and the row it
    // held remain.
    EXPECT_EQ(testing::snapshot_all(db->conn()), before);
}

// A list of `count` games of three lines each.
std::string hs_games(int count) {
    // Names are numbered from g0, so a shorter list is an exact prefix of a longer one. The test
    // of long lists relies on this to cut a list in two.
    std::string out;
    for (int i = 0; i < count; ++i) out += hs_game("g" + std::to_string(i), {"<description>G</description>"});
    return out;
}

// Progress is shared equally among the systems whatever their size: system k of four covers k/4 to
// (k+1)/4. The large list sits in the second place so that both the offset and the scaling are
// tested.
TEST_F(HyperSpinImport, ProgressAfterEachPartInTheSecondOfFourSystems) {
    const std::string big = hs_list(hs_games(2800));  // 185 KiB
    const std::string small = hs_list(hs_games(1));
    std::vector<std::string> files = {write("A.xml", small), write("B.xml", big), write("C.xml", small),
                                      write("D.xml", small)};
    ASSERT_TRUE(import_hyperspin(files, "", state_, data()));
    // Each system at its start, then after each 64 KiB part of its list.
    std::vector<std::pair<std::string, double>> want;
    // Reading makes up nine tenths of a system's share. A small list reports its start and one
    // part: A gives 0 and 0.9 / 4 = 0.225. B begins at 0.25 and its last part ends at 1.9 / 4 =
    // 0.475, before C starts at 0.5.
    auto system = [&](const std::string& name, double k, const std::string& text) {
        want.emplace_back("hyperspin:" + name, k / 4);
        for (std::size_t read = 65536;; read += 65536) {
            // The last part is usually not full, so the count runs past the end of the text and
            // the share is held at 1.
            const double share = std::min(1.0, static_cast<double>(read) / static_cast<double>(text.size()));
            want.emplace_back("hyperspin:" + name, (k + 0.9 * share) / 4);
            // Tested after the entry is added, so that even a list shorter than one part gets its
            // entry.
            if (read >= text.size()) break;
        }
    };
    system("A", 0, small);
    system("B", 1, big);
    system("C", 2, small);
    system("D", 3, small);
    expect_progress(want);
    EXPECT_EQ(count(db_path("B"), "SELECT count(*) FROM games"), 2800);
}

// A list long enough to be read in runs beside the writer: its games
// arrive in file order, and one with a comment, a CDATA section or an
// error late in it reads as it does read in one piece, the error naming
// the file's own line.
TEST_F(HyperSpinImport, ALongListReadsAsInOnePieceWhateverItHoldsLate) {
    constexpr int kGames = 20000;  // 1.3 MB
    // The late part is cut out of the full list, so its games go on from g15000 and the two halves
    // join without a gap or a repeated name.
    const std::string early = hs_games(15000), late = hs_games(kGames).substr(early.size());
    auto roms = [&](const std::string& db) { return rows(db, "SELECT filename FROM games ORDER BY id"); };
    std::vector<std::string> want;
    for (int i = 0; i < kGames; ++i) want.push_back("g" + std::to_string(i));

    ASSERT_TRUE(import_hyperspin({write("Plain.xml", hs_list(early + late))}, "", state_, data()));
    EXPECT_EQ(roms(db_path("Plain")), want);

    // Both the comment and the CDATA text contain "</game>" where it closes nothing. A reader that
    // cuts the file into runs at that text has to notice and still deliver a single game with the
    // whole description.
    const std::string odd = "  <!-- </game> -->\r\n" +
                            hs_game("odd", {"<description><![CDATA[Odd </game> & co]]></description>"});
    ASSERT_TRUE(import_hyperspin({write("Odd.xml", hs_list(early + odd + late))}, "", state_, data()));
    // The odd game stands between g14999 and g15000, which is position 15000 counted from zero.
    want.insert(want.begin() + 15000, "odd");
    EXPECT_EQ(roms(db_path("Odd")), want);
    EXPECT_EQ(rows(db_path("Odd"), "SELECT name FROM games WHERE filename = 'odd'"),
              std::vector<std::string>{"Odd </game> & co"});

    // Game 15000 starts on line 3 + 3 * 15000.
    const std::string bad = write("Bad.xml", hs_list(early + hs_game("bad", {"<description>B</descripton>"}) + late));
    // The list fails on the description, one line below the start of its game: 3 + 45000 + 1 =
    // 45004. A parser that counted from the start of its own run would give a much smaller number.
    auto result = import_hyperspin({bad}, "", state_, data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "XML no válido en " + bad + ", línea 45004: mismatched tag");
    // Games ahead of the error may already have been written, but the database is new and must not
    // appear.
    EXPECT_FALSE(fs::exists(db_path("Bad")));
}

// The systems are separate transactions. Cancelling undoes the one being written and leaves those
// already closed.
TEST_F(HyperSpinImport, CancelInMidRunRollsBackTheOpenSystemAndKeepsFinishedOnes) {
    std::vector<std::string> files = {write("A.xml", hs_list(hs_game("a", {"<description>A</description>"}))),
                                      write("B.xml", hs_list(hs_games(2800))), write("C.xml", hs_list(""))};
    // The user presses Cancel once system B has its first games.
    int b_writes = 0;
    // The first message for B marks its start and the second comes after a part of its list has
    // been read, so cancelling at the second stops it midway. The messages are still recorded, as
    // this observer replaces the one set before.
    state_->progress_observer = [this, &b_writes](const ImportRunning& r) {
        if (r.message == "hyperspin:B" && ++b_writes == 2) state_->cancel = true;
        progress_.push_back(r);
    };
    auto result = import_hyperspin(files, "", state_, data());
    ASSERT_FALSE(result);
    // Although A was imported, a cancelled run returns an error and not the paths finished so far.
    EXPECT_EQ(result.error().to_string(), kImportCancelled);
    EXPECT_TRUE(fs::exists(db_path("A")));
    EXPECT_FALSE(fs::exists(db_path("B")));
    EXPECT_FALSE(fs::exists(db_path("C")));
}

// SIGKILL runs no destructors, so the writer cannot clean up. What protects the system list is
// that an unfinished database carries its working name.
TEST_F(HyperSpinImport, AKillInMidImportLeavesNoSystemTheListShows) {
    const std::string file = write("Big.xml", hs_list(hs_games(20000)));
    // The child writes a byte here when it is in mid-import, so the parent need not guess with a
    // delay.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The import, stopped for good once it has written games.
        ::close(told[0]);
        // The child uses a state of its own and leaves through _exit, so that it does not run the
        // rest of the test program or its cleanup a second time.
        auto state = make_import_state();
        state->progress_observer = [&](const ImportRunning& r) {
            // Earlier messages are let through. With one system, 0.1 is reached after about a
            // ninth of the list, as reading accounts for 0.9 of the whole.
            if (r.message != "hyperspin:Big" || r.fraction < 0.1f) return;
            const char byte = 1;
            if (::write(told[1], &byte, 1) != 1) ::_exit(2);
            while (true) ::pause();
        };
        (void)import_hyperspin({file}, "", state, data());
        ::_exit(1);
    }
    ::close(told[1]);
    char byte = 0;
    // The parent's own write end has to be closed by now. If the child ends early, the read then
    // returns 0 instead of waiting for good, and the test fails cleanly below.
    const bool in_mid_import = ::read(told[0], &byte, 1) == 1;
    ::close(told[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // The child is killed and collected before the result is asserted, because an assertion that
    // returned earlier would leave it paused.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(in_mid_import);
    // Confirms that the signal ended the child. Had it exited by itself, the leftovers below would
    // prove nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(fs::exists(importing_path(db_path("Big"))));  // what the kill left
    EXPECT_FALSE(fs::exists(db_path("Big")));
    EXPECT_TRUE(scan_system_databases(data()).empty());
    // The next start removes it; a new import of the list then succeeds.
    EXPECT_EQ(remove_import_leftovers(data()), 1);
    EXPECT_TRUE(fs::is_empty(data() / "Databases"));
    ASSERT_TRUE(import_hyperspin({file}, "", state_, data()));
    EXPECT_EQ(count(db_path("Big"), "SELECT count(*) FROM games"), 20000);
}

// The largest resident size since the last reset, in bytes.
std::int64_t peak_resident() {
    // The kernel gives the peak as a line such as "VmHWM:  1234 kB". Six characters are skipped,
    // stoll passes over the blanks and stops before the unit, and the factor turns kilobytes into
    // bytes. Without such a line the result is -1, which callers must check.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// ---- PinballX.

std::string px_list(const std::string& listname, const std::string& games) {
    // An empty listname leaves the element out entirely, so that the system takes its name from
    // the file's stem instead.
    return "<menu>\n" + (listname.empty() ? std::string() : "  <listname>" + listname + "</listname>\n") + games +
           "</menu>\n";
}

using PinballXImport = ImportFixture;

// The rules differ from HyperSpin's. "no" keeps a table here and "False" drops it, the type is
// stored whole as the genre, "SS;EM" without a cut at ";", and a year such as "1999-05" still
// gives 1999.
TEST_F(PinballXImport, SystemNamesAndTableFields) {
    constexpr const char* kRows =
        "SELECT g.name, g.filename, y.name, p.name, ge.name FROM games g LEFT JOIN years y ON y.id = g.year_id "
        "LEFT JOIN publishers p ON p.id = g.publisher_id LEFT JOIN genres ge ON ge.id = g.genre_id ORDER BY g.id";
    // A listname of blanks is passed over and the second one is used. The file's stem, "vp", is
    // not needed then.
    std::string vp = write(
        "vp.xml", "<menu>\n<listname>  </listname>\n<listname>Visual &amp; Pinball</listname>\n" +
                      hs_game("afm", {"<description>Attack from Mars</description>", "<manufacturer>Bally</manufacturer>",
                                      "<year>1999-05</year>", "<type>SS;EM</type>", "<enabled>no</enabled>"}) +
                      hs_game("off", {"<description>Off</description>", "<enabled>False</enabled>"}) +
                      hs_game("bare", {"<description></description>"}) + "</menu>\n");
    std::string fp = write("Future Pinball.xml", px_list("", hs_game("x", {"<description>X</description>"})));
    std::string empty = write("Empty.xml", "<menu>nothing here</menu>");
    auto result = import_pinballx({vp, fp, empty}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, (std::vector<std::string>{db_path("Visual & Pinball"), db_path("Future Pinball")}));
    // A readable file without tables is no failure: it is named in the report and the import
    // succeeds with the others.
    EXPECT_EQ(import_report(*state_).not_imported, std::vector<std::string>{"Empty"});
    EXPECT_FALSE(fs::exists(db_path("Empty")));
    EXPECT_EQ(rows(db_path("Visual & Pinball"), kRows),
              (std::vector<std::string>{"Attack from Mars|afm|1999|Bally|SS;EM", "bare|bare|NULL|NULL|NULL"}));
    // The very first message already has the name from the listname, so it is read from the file
    // before progress is reported.
    EXPECT_EQ(progress().front(), (std::pair<std::string, double>{"pinballx:Visual & Pinball", 0.0}));
}

// Two kinds of failure are treated differently. A file that cannot be opened ends the whole
// import, whereas one that fails later is logged and the next is tried.
TEST_F(PinballXImport, Failures) {
    EXPECT_EQ(import_pinballx({}, "", state_, data()).error().to_string(),
              "No se proporcionaron archivos XML de PinballX.");

    // The second of three files cannot be read at all: the import stops
    // there, the first file's database stays.
    std::string missing = (data() / "in" / "gone.xml").string();
    const std::string game = hs_game("t", {"<description>T</description>"});
    // The unreadable file stands in the middle, so that One shows what stays and Three shows that
    // nothing after the failure is attempted.
    auto result = import_pinballx({write("One.xml", px_list("One", game)), missing, write("Three.xml", px_list("", game))},
                                  "", state_, data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "No se pudo leer: " + missing);
    EXPECT_TRUE(fs::exists(db_path("One")));
    EXPECT_FALSE(fs::exists(db_path("Three")));

    // Every file fails after its first read.
    vlm::log::ScopedCapture capture;
    // Both lists can be read, but the names they give are refused: "_hidden" would not be listed
    // and ".." is no file name. With no file imported, the summary is the error.
    result = import_pinballx({write("a.xml", px_list("_hidden", game)), write("b.xml", px_list("..", game))}, "", state_,
                             data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "No se pudo importar ningún archivo de PinballX.");
    EXPECT_TRUE(capture.sink().contains("[import] PinballX: system=.. error="));
}

// ---- Every list importer on a list of 100 MB.

using LargeListImport = ImportFixture;

// A worker thread cancels each import once a tenth is done, and the test then measures the time to
// the end, the files left behind and the peak memory. It runs over five formats because each has
// its own reader of lists.
TEST_F(LargeListImport, EachKindIsReadInPiecesAndCancelsWithinASecondLeavingNoFile) {
    struct Case {
        std::string kind;
        std::string file;     // the list's file name
        std::string head, body, foot;  // the body repeats up to 100 MB
        std::string message;  // the progress message while the list is read
        std::function<std::string(const std::string&)> import;  // the error text
    };
    // Generic because the importers' result types need not agree. A success becomes a text that
    // cannot equal the cancel message, so it fails the comparison.
    auto error_of = [](const auto& result) { return result ? std::string("no error") : result.error().to_string(); };
    std::string hyperspin, pinballx, launchbox, attract, gamelist;
    // One block of 10000 games per format is built and later written out repeatedly, so the test
    // does not hold a whole list in memory while it measures memory.
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        hyperspin += hs_game("g" + n, {"<description>G</description>"});
        pinballx += hs_game("t" + n, {"<description>Table " + n + "</description>", "<type>SS</type>"});
        launchbox += "  <Game>\r\n    <Title>Game " + n + "</Title>\r\n    <Platform>Big</Platform>\r\n"
                     "    <Publisher>P" + std::to_string(i % 50) + "</Publisher>\r\n  </Game>\r\n";
        attract += "g" + n + ";Game " + n + ";mame;;199" + std::to_string(i % 10) + ";Maker\n";
        gamelist += "  <game>\n    <path>./g" + n + ".zip</path>\n    <name>Game " + n +
                    "</name>\n    <genre>Action</genre>\n  </game>\n";
    }
    // The formats name their system from different places: the file name, the listname, the
    // platform of the games or an argument. All are arranged to give "Big", so one check on the
    // database fits every case.
    const Case cases[] = {
        {"HyperSpin", "Big.xml", "<menu>\n", hyperspin, "</menu>\n", "hyperspin:Big",
         [&](const std::string& f) { return error_of(import_hyperspin({f}, "", state_, data())); }},
        {"PinballX", "Tables.xml", "<menu>\n  <listname>Big</listname>\n", pinballx, "</menu>\n", "pinballx:Big",
         [&](const std::string& f) { return error_of(import_pinballx({f}, "", state_, data())); }},
        {"LaunchBox", "Platform.xml", "<?xml version=\"1.0\"?>\n<LaunchBox>\n", launchbox, "</LaunchBox>\n",
         "launchbox:Big", [&](const std::string& f) { return error_of(import_launchbox({f}, "", state_, data())); }},
        {"Attract Mode", "Big.txt", "#Name;Title;Emulator;CloneOf;Year;Manufacturer\n", attract, "", "attract:Big",
         [&](const std::string& f) { return error_of(import_attract_mode({f}, "", state_, data())); }},
        {"EmulationStation", "gamelist.xml", "<?xml version=\"1.0\"?>\n<gameList>\n", gamelist, "</gameList>\n",
         "es:Big", [&](const std::string& f) {
             return error_of(run_emulationstation_import({f, "Big", "", state_, data()}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path list = dir_.path() / c.file;
        {
            std::ofstream out(list, std::ios::binary);
            out << c.head;
            // The loop ends at the first whole block at or past 104857600 bytes, so the list is
            // never cut inside a game.
            for (std::size_t written = 0; written < (100u << 20); written += c.body.size()) out << c.body;
            out << c.foot;
        }
        // The previous case left this set, and the next import would be cancelled before it read
        // anything.
        state_->cancel = false;
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
        // Taken after the reset, so the figure is what the process holds now and not the peak of
        // an earlier case.
        const std::int64_t before = peak_resident();
        // Atomic because the observer sets it during the import while the cancelling thread reads
        // it.
        std::atomic<bool> reading{false};
        state_->progress_observer = [&](const ImportRunning& r) {
            if (r.message == c.message && r.fraction >= 0.1f) reading = true;
        };
        const auto started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            vlm::testing::wait_until([&] { return reading.load(); });
            cancelled_at = std::chrono::steady_clock::now();
            // The time is noted before the flag is set, so the measured span includes the whole
            // reaction of the importer.
            state_->cancel = true;
        });
        const std::string error = c.import(list.string());
        const auto ended = std::chrono::steady_clock::now();
        // The join has to come before cancelled_at is read below: that variable is written by the
        // other thread and has no protection of its own.
        canceller.join();
        EXPECT_EQ(error, kImportCancelled);
        // It ends within the time its first tenth took (at least a second),
        // the rest would have taken nine times as long: a measure that a
        // busy machine stretches alike.
        EXPECT_LT(ended - cancelled_at, std::max<std::chrono::steady_clock::duration>(
                                            std::chrono::seconds(1), cancelled_at - started));
        EXPECT_FALSE(fs::exists(db_path("Big")));
        EXPECT_FALSE(fs::exists(importing_path(db_path("Big"))));
        // Memory is bounded by the database's page cache (64 MB) and the
        // reader's pieces, never by the list (held whole, it alone is 100 MB).
        if (before > 0) {
            // The limit is 80 MB: the 64 MB page cache plus 16 MB for the reader's pieces and
            // everything else.
            EXPECT_LT(peak_resident() - before, 80 << 20);
        }
        // Removed at once so that the lists of several cases do not pile up on the disk.
        fs::remove(list);
    }
}

// A system's database held by another process (a writer that does not let
// go) and a Databases folder on a read-only disk: the import says why,
// every game already there stays once, and nothing is left beside them.
TEST_F(HyperSpinImport, AHeldDatabaseOrAReadOnlyFolderFailsWithAReasonAndLeavesItAsItWas) {
    const std::string first = write("Sega.xml", hs_list(hs_game("a", {"<description>A</description>"})));
    ASSERT_TRUE(import_hyperspin({first}, "", state_, data()));
    // The names are sorted because a directory is iterated in no particular order, and two
    // listings are compared below.
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data() / "Databases")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = listing();

    // One pipe tells the parent that the lock is held and the other tells the child to let go, so
    // neither side depends on timing.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        sqlite3* db = nullptr;
        // The answer stays "n" unless both the open and the exclusive transaction succeed, so a
        // lock that was not obtained shows up in the parent as a failed check.
        char c = 'n';
        if (sqlite3_open(db_path("Sega").c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
            c = 'y';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        sqlite3_close_v2(db);  // the last connection removes the -wal and -shm files
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has tried for the lock. Importing sooner could succeed and make the
    // test pass or fail by chance.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    state_->report = {};
    // The new list adds b to the known a, so a write that slipped through would show as a second
    // row.
    const std::string again = write("Sega.xml", hs_list(hs_game("a", {}) + hs_game("b", {})));
    auto held = import_hyperspin({again}, "", state_, data());
    (void)!::write(done[1], "x", 1);
    // The child closes its handle before it exits, so waiting for it ensures that its side files
    // are gone when the folder is listed.
    int status = 0;
    ::waitpid(holder, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    // Checked only after the child has been released and collected, so that a failure here leaves
    // no process holding the database.
    ASSERT_FALSE(held);
    // SQLite reports a busy database as locked. The test looks for that word anywhere in the chain
    // and does not fix the full text.
    EXPECT_NE(held.error().chain().find("locked"), std::string::npos) << held.error().chain();
    // (Looked at before the read-only check below, whose handle leaves the
    // write-ahead files.)
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(rows(db_path("Sega"), "SELECT filename FROM games ORDER BY id"), std::vector<std::string>{"a"});

    vlm_testing::ScratchMount disk(4 * 1024);
    // Mounting may not be permitted where the test runs. The checks on the held database are done
    // by now, so skipping loses just the read-only part.
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // The folder has to be made while the disk still accepts writes. The import then fails at the
    // database file and not at creating the folder.
    fs::create_directories(disk.path() / "data" / "Databases");
    ASSERT_EQ(disk.remount_read_only(), "");
    auto refused = import_hyperspin({again}, "", state_, disk.path() / "data");
    ASSERT_FALSE(refused);
    // The wording is left open, but a reason must be given. An error without text would leave the
    // user with nothing to act on.
    EXPECT_FALSE(refused.error().chain().empty());
    EXPECT_TRUE(fs::is_empty(disk.path() / "data" / "Databases"));
}

}  // namespace
}  // namespace vlm_desktop::db
