// LaunchBox, Attract Mode and EmulationStation imports.
#include <gtest/gtest.h>

#include "common/log.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;
using Progress = std::vector<std::pair<std::string, double>>;

// ---- LaunchBox.

std::string lb_game(std::initializer_list<std::string> lines) {
    std::string out = "  <Game>\r\n";
    // Lines that start with "<" are indented by four blanks and the others are written as they
    // stand. The inner lines of a multi-line Notes therefore start at column 0, and any blanks the
    // importer kept or added there would show up in the expected memo text.
    for (const auto& l : lines) out += l.starts_with("<") ? "    " + l + "\r\n" : l + "\r\n";
    return out + "  </Game>\r\n";
}

// The header and the root element end in \n while the games from lb_game() end in \r\n, so each
// file built from both mixes the two line endings.
std::string lb_file(const std::string& games) {
    return "<?xml version=\"1.0\" standalone=\"yes\"?>\n<LaunchBox>\n" + games + "</LaunchBox>\n";
}

using LaunchBoxImport = ImportFixture;

// All cases go into one file and one import, so a game that is misread can also disturb the rows
// after it. The cases cover field conversion, the fallbacks between fields, and the forms a Game
// start tag may take: with an attribute, with a blank before ">", behind tabs and behind a
// byte-order mark.
TEST_F(LaunchBoxImport, GameFieldsOfEachGameElement) {
    // The LEFT JOINs keep games that have no year, publisher or genre, and ORDER BY g.id lists
    // them in the order they were inserted. rows() prints NULL for SQL NULL and nothing for empty
    // text, which is how "Noted||NULL" tells an empty filename from a missing clone_of.
    constexpr const char* kRows =
        "SELECT g.name, g.filename, g.clone_of, y.name, p.name, ge.name, g.players_from, g.language_id, g.comment, "
        "g.rating, g.is_fav, g.memo_text, g.developer_id FROM games g LEFT JOIN years y ON y.id = g.year_id "
        "LEFT JOIN publishers p ON p.id = g.publisher_id LEFT JOIN genres ge ON ge.id = g.genre_id ORDER BY g.id";
    struct Case {
        std::string game;
        std::optional<std::string> row;  // none: dropped
    };
    // Stars are doubled and rounded: 4.5 gives 9, 2.25 gives 4.5 and then 5, while 0 and "abc"
    // give NULL. The year is the first four characters when they are digits, so "0990-05-01" gives
    // 0990 and "01/02/1991" gives NULL. Capcom, a developer, fills the empty publisher; "Ignored"
    // is dropped because Nintendo is there, and developer_id stays NULL in both. A missing title
    // is taken from the file name, which leaves nothing for ".hidden", so that game is dropped. A
    // player count of 99999999999 exceeds a 32-bit integer and gives NULL.
    const Case cases[] = {
        {lb_game({"<Title>A &amp; B</Title>", "<Platform>Vizodu</Platform>",
                  "<ApplicationPath>..\\Games\\NES\\Super Mario Bros. (World).nes</ApplicationPath>",
                  "<CloneOf>x</CloneOf>", "<ReleaseDate>1991-01-01T00:00:00-08:00</ReleaseDate>",
                  "<CommunityStarRating>4.5</CommunityStarRating>", "<PlayMode>Single Player</PlayMode>",
                  "<Favorite>True</Favorite>", "<Genre>Platform; Action</Genre>", "<Publisher>Nintendo</Publisher>",
                  "<Developer>Ignored</Developer>", "<Region>North America</Region>", "<Notes>a &amp; b</Notes>"}),
         "A & B|Super Mario Bros. (World)|x|1991|Nintendo|Platform|1|NULL|North America|9|1|a & b|NULL"},
        {lb_game({"<Platform>Vizodu</Platform>", "<ApplicationPath>C:\\Roms\\Tetris.zip</ApplicationPath>",
                  "<ReleaseDate>01/02/1991</ReleaseDate>", "<CommunityStarRating>2.25</CommunityStarRating>",
                  "<PlayMode>Cooperative; 2 Players</PlayMode>", "<Favorite>TRUE</Favorite>", "<Publisher></Publisher>",
                  "<Developer>Capcom</Developer>"}),
         "Tetris|Tetris|NULL|NULL|Capcom|NULL|2|NULL|NULL|5|1|NULL|NULL"},
        {lb_game({"<Platform>Vizodu</Platform>", "<ApplicationPath>C:\\Roms\\.hidden</ApplicationPath>"}),
         std::nullopt},
        {lb_game({"<Platform>Vizodu</Platform>", "<ReleaseDate>0990-05-01</ReleaseDate>",
                  "<CommunityStarRating>0</CommunityStarRating>", "<PlayMode>Multiplayer</PlayMode>",
                  "<Favorite>yes</Favorite>", "<Notes>", "first &amp; line", "&lt;Title&gt;", "</Notes>",
                  "<Title>Noted</Title>"}),
         "Noted||NULL|0990|NULL|NULL|NULL|NULL|NULL|NULL|0|first & line\n<Title>|NULL"},
        {lb_game({"<Title>Split</Title>", "<Platform>Vizodu</Platform>", "<Notes>starts &amp; here", "",
                  "ends &lt;here&gt;</Notes>", "<PlayMode>99999999999 players</PlayMode>",
                  "<CommunityStarRating>abc</CommunityStarRating>"}),
         "Split||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|starts & here\n\nends <here>|NULL"},
        {lb_game({"<Title>Closing</Title>", "<Platform>Vizodu</Platform>", "<Notes>", "one line</Notes>"}),
         "Closing||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|one line|NULL"},
        {"  <Game id=\"1\">\n    <Title>Attr</Title>\n    <Platform>Vizodu</Platform>\n  </Game>\n",
         "Attr||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|NULL|NULL"},
        {"  <Game >\n    <Title>Blank</Title>\n    <Platform>Vizodu</Platform>\n  </Game>\n",
         "Blank||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|NULL|NULL"},
        {"\t\t<Game>\n<Title>Tabs</Title>\n<Platform>Vizodu</Platform>\n</Game>\n",
         "Tabs||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|NULL|NULL"},
        {"\xEF\xBB\xBF<Game>\n<Title>Bom</Title>\n<Platform>Vizodu</Platform>\n</Game>\n",
         "Bom||NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|NULL|NULL"},
    };
    std::string games;
    std::vector<std::string> want;
    // Games and expected rows grow in the same order, so the ids follow the cases. A dropped case
    // adds its XML but no row, which shows that the import carries on with the next game.
    for (const Case& c : cases) {
        games += c.game;
        if (c.row) want.push_back(*c.row);
    }
    auto result = import_launchbox({write("Vizodu.xml", lb_file(games))}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    // One path is returned for the platform, however many of its games the file holds.
    EXPECT_EQ(*result, std::vector<std::string>{db_path("Vizodu")});
    EXPECT_EQ(rows(db_path("Vizodu"), kRows), want);
}

TEST_F(LaunchBoxImport, PlatformsInFirstGameOrderWithTheirFileNamesAndProgress) {
    std::string games;
    games += lb_game({"<Title>a</Title>", "<Platform>Vizodu</Platform>"});
    games += lb_game({"<Title>b</Title>", "<Platform>Sega Genesis/Mega Drive</Platform>"});
    games += lb_game({"<Title>c</Title>", "<Platform>Vizodu</Platform>"});
    // Another name of the same file: one database for both.
    games += lb_game({"<Title>b2</Title>", "<Platform>Sega Genesis_Mega Drive</Platform>"});
    // A game without a Platform element goes to the "Unknown" database instead of being dropped.
    games += lb_game({"<Title>d</Title>"});
    // The blanks are written as character references, so they can be recognised as blanks only
    // after the references are decoded.
    games += lb_game({"<Title>e</Title>", "<Platform>&#32;&#32;</Platform>"});
    std::string file = write("mixed.xml", lb_file(games));
    // The second file names a platform that the first has already imported. Its path is returned
    // again, as the fourth entry, and its game is added to the existing database.
    auto result = import_launchbox({file, write("again.xml", lb_file(lb_game({"<Title>f</Title>",
                                                                                "<Platform>Vizodu</Platform>"})))},
                                   "Arcade", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    // A platform of blanks only is no platform.
    EXPECT_EQ(*result, (std::vector<std::string>{db_path("Vizodu"), db_path("Sega Genesis_Mega Drive"),
                                                 db_path("Unknown"), db_path("Vizodu")}));
    // Games a and c come from the first file and f from the second, so a later file adds to the
    // rows and doesn't replace them.
    EXPECT_EQ(count(db_path("Vizodu"), "SELECT count(*) FROM games"), 3);
    EXPECT_EQ(count(db_path("Sega Genesis_Mega Drive"), "SELECT count(*) FROM games"), 2);
    EXPECT_EQ(count(db_path("Unknown"), "SELECT count(*) FROM games"), 2);
    // The category passed to the import also reaches a database that no game named.
    EXPECT_EQ(rows(db_path("Unknown"), "SELECT value FROM app_state WHERE key = 'category'"),
              std::vector<std::string>{"Arcade"});
    // A platform shows when its first game is read, and the last one read
    // with the share of its file read after each part of it.
    const Progress got = progress();
    std::vector<std::string> messages;
    for (const auto& [message, fraction] : got) messages.push_back(message);
    // The messages carry the platform name as the game spells it, so the two spellings of the Sega
    // platform are reported apart although they share one database.
    EXPECT_EQ(messages, (std::vector<std::string>{"launchbox:mixed", "launchbox:Vizodu",
                                                  "launchbox:Sega Genesis/Mega Drive",
                                                  "launchbox:Sega Genesis_Mega Drive", "launchbox:Unknown",
                                                  "launchbox:Unknown", "launchbox:again", "launchbox:Vizodu",
                                                  "launchbox:Vizodu"}));
    // Equal neighbours are allowed: a file smaller than 64 KiB is read in one part, so several
    // platforms can be reported at the same share.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].second, got[i].second) << i;
    // Two files get half of the range each, and reading takes a file up to 0.9 of its half: 0.5 *
    // 0.9 = 0.45. The second file then starts at exactly 0.5.
    EXPECT_NEAR(got[5].second, 0.45, 1e-6);
    EXPECT_EQ(got[6].second, 0.5);
}

TEST_F(LaunchBoxImport, ProgressAfterEachPartOfTheFileAndTheEmptyCases) {
    // An empty list of files is a success with no paths and no progress, whereas a readable file
    // without games, as below, is an error that names the file.
    EXPECT_EQ(import_launchbox({}, "", state_, data()), std::vector<std::string>{});
    EXPECT_TRUE(progress().empty());
    const std::string none = write("none.xml", "<LaunchBox/>");
    EXPECT_EQ(import_launchbox({none}, "", state_, data()).error().to_string(), "No se encontró ningún juego en: " + none);

    // 2,100 games: progress at the first game and after each 64 KiB read.
    std::string games;
    // Counting from 1000 keeps each title at five characters, so every game takes 75 bytes and the
    // whole file 157,564.
    for (int i = 0; i < 2100; ++i)
        games += lb_game({"<Title>g" + std::to_string(1000 + i) + "</Title>", "<Platform>P</Platform>"});
    const std::string file = lb_file(games);
    // Any value left by the import of none.xml would shift the indexes checked below.
    progress_.clear();
    ASSERT_TRUE(import_launchbox({write("P.xml", file)}, "", state_, data()));
    EXPECT_EQ(count(db_path("P"), "SELECT count(*) FROM games"), 2100);
    const Progress got = progress();
    // Rounds up, so that a last, shorter part counts too: 157,564 bytes make 3 parts. With the
    // value at the start of the file and the one at the first game, that makes 5 values.
    const std::size_t parts = (file.size() + 65535) / 65536;
    ASSERT_EQ(got.size(), 2 + parts);
    EXPECT_EQ(got[0], (std::pair<std::string, double>{"launchbox:P", 0.0}));
    EXPECT_NEAR(got[1].second, 0.9 * 65536.0 / file.size(), 1e-4);  // the part holding the first game
    // The shares count bytes read, not games stored. Here got[2] is about 0.374 and got[3] about
    // 0.749; got[1] equals got[2] because the first game lies in the first part.
    for (std::size_t i = 1; i < parts; ++i) EXPECT_NEAR(got[1 + i].second, 0.9 * 65536.0 * i / file.size(), 1e-4);
    EXPECT_NEAR(got.back().second, 0.9, 1e-6);
}

// The games of three platforms are interleaved, so the test can tell what happens to the platform
// that fails from what happens to those that appear before and after it.
TEST_F(LaunchBoxImport, FailureStopsTheRunAndKeepsWhatExisted) {
    // No import has run yet that could have created the folder, and the database below is opened
    // directly in it.
    fs::create_directories(data() / "Databases");
    {
        // The inner block ends the life of db before the import opens the same file.
        auto db = open_system_db(db_path("Second"));
        ASSERT_TRUE(db);
        // The trigger is stored in the database file, so it also fires for the import's own
        // connection. It refuses the name 'bad' alone, which lets 'fine' be inserted before the
        // failure.
        testing::exec(db->conn(), "CREATE TRIGGER refuse BEFORE INSERT ON games WHEN NEW.name = 'bad' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // "also" belongs to First but stands after the refused game, and Third first appears after it.
    // Reading on for First while never creating Third is what the checks below tell apart.
    std::string games = lb_game({"<Title>ok</Title>", "<Platform>First</Platform>"}) +
                        lb_game({"<Title>fine</Title>", "<Platform>Second</Platform>"}) +
                        lb_game({"<Title>bad</Title>", "<Platform>Second</Platform>"}) +
                        lb_game({"<Title>later</Title>", "<Platform>Third</Platform>"}) +
                        lb_game({"<Title>also</Title>", "<Platform>First</Platform>"}) +
                        lb_game({"<Title>more</Title>", "<Platform>Second</Platform>"});
    auto result = import_launchbox({write("f.xml", lb_file(games))}, "", state_, data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "refused");
    // The platforms before the failed one are read to the end and kept.
    EXPECT_EQ(count(db_path("First"), "SELECT count(*) FROM games"), 2);
    // RAISE(ABORT) undoes just the failing INSERT, so a count of 0 means that the import itself
    // took back 'fine' as well.
    EXPECT_EQ(count(db_path("Second"), "SELECT count(*) FROM games"), 0);
    EXPECT_FALSE(fs::exists(db_path("Third")));

    // This path was never written, so the import fails on opening it, and the message names the
    // full path.
    std::string missing = (data() / "in" / "gone.xml").string();
    EXPECT_EQ(import_launchbox({missing}, "", state_, data()).error().to_string(), "No se pudo leer: " + missing);
}

// ---- Attract Mode.

using AttractModeImport = ImportFixture;

// Used for lists with different columns: a column the list lacks simply reads as NULL. Unlike the
// LaunchBox query, this one resolves the language to its name and includes the control number.
constexpr const char* kAttractRows =
    "SELECT g.name, g.filename, g.clone_of, y.name, p.name, ge.name, g.players_from, g.control, l.name, g.comment, "
    "g.rating FROM games g LEFT JOIN years y ON y.id = g.year_id LEFT JOIN publishers p ON p.id = g.publisher_id "
    "LEFT JOIN genres ge ON ge.id = g.genre_id LEFT JOIN languages l ON l.id = g.language_id ORDER BY g.id";

TEST_F(AttractModeImport, MameHeaderColumnsAndRowRules) {
    // Each row tests one rule. Without a title the Name is used, as for "a". A range of players
    // gives its upper end, "1-2" to 2, and "+3" gives 3, but "2P" gives NULL. The row without a
    // Name, the row starting with "#", the blank line and the line without separators are all
    // skipped. "e;E" ends early, and its remaining columns are NULL.
    std::string list =
        "#Name;Title;Emulator;CloneOf;Year;Manufacturer;Category;Players;Rotation;Control;Status;DisplayCount;"
        "DisplayType;AltRomname;AltTitle;Extra;Buttons\r\n"
        "pacman;Pac-Man;mame;puckman;1980;Namco;Shooter / Flying Vertical;2;0;Joystick;good;1;raster;;;;\r\n"
        "a;;mame;;;;;1-2;;JOY\r\n"
        "\r\n"
        "no separators here\r\n"
        "b;B;mame;;;;;2P;;Double Joy\r\n"
        ";;mame;;;;;3;;lightgun\r\n"
        "#c;C;mame;;;;;+3;;lightgun\r\n"  // put aside by its owner
        "f;F;mame;;;;;+3;;lightgun\r\n"
        "d;D;mame;;;;;;;joystick (8-way)\r\n"
        "e;E\r\n";
    // Underscores in the list's file name become blanks in the name of the database, while the
    // progress message checked at the end keeps the file name as it is.
    auto result = import_attract_mode({write("Nintendo_Entertainment_System.txt", list)}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, std::vector<std::string>{db_path("Nintendo Entertainment System")});
    // Controls are matched without regard to case: "Joystick" and "JOY" give 0, "Double Joy" 4 and
    // "lightgun" 6. The whole text has to match, so "joystick (8-way)" gives NULL.
    EXPECT_EQ(rows(db_path("Nintendo Entertainment System"), kAttractRows),
              (std::vector<std::string>{
                  "Pac-Man|pacman|puckman|1980|Namco|Shooter / Flying Vertical|2|0|NULL|NULL|NULL",
                  "a|a|NULL|NULL|NULL|NULL|2|0|NULL|NULL|NULL",
                  "B|b|NULL|NULL|NULL|NULL|NULL|4|NULL|NULL|NULL",
                  "F|f|NULL|NULL|NULL|NULL|3|6|NULL|NULL|NULL",
                  "D|d|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                  "E|e|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
              }));
    EXPECT_EQ(progress().front(), (std::pair<std::string, double>{"attract:Nintendo_Entertainment_System", 0.0}));
}

TEST_F(AttractModeImport, HeaderNamesInAnyCaseRatingsAndTheByteOrderMark) {
    // Header names match in any case and without the leading "#", but blanks are not trimmed: "
    // Year" is not taken as the year, so 1999 is expected as NULL. Ratings are cut towards zero,
    // 7.9 to 7 and -1.5 to -1. A 0 is kept, unlike in LaunchBox files, and an empty rating gives
    // NULL.
    std::string ratings = write("Ratings.txt",
                                "NAME;title;Language;REGION;rating; Year\n"
                                "a;A;English;Europe;7.9;1999\nb;B;;;-1.5\nc;C;;;0\nd;D;;;\n");
    std::string bom = write("Bom.txt", "\xEF\xBB\xBF#Name;Title\nx;X\n");
    auto result = import_attract_mode({ratings, bom}, "", state_, data());
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(rows(db_path("Ratings"), kAttractRows),
              (std::vector<std::string>{"A|a|NULL|NULL|NULL|NULL|NULL|NULL|English|Europe|7",
                                        "B|b|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|-1",
                                        "C|c|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0",
                                        "D|d|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}));
    // The byte-order mark is no part of the first column's name.
    EXPECT_EQ(rows(db_path("Bom"), "SELECT name, filename FROM games"), std::vector<std::string>{"X|x"});
    // A list whose first line is a game has no header: no row has a name.
    std::string headless = write("Headless.txt", "pacman;Pac-Man;mame\ngalaga;Galaga;mame\n");
    // The first line is taken as the header whatever it holds. "pacman;Pac-Man;mame" names no
    // known column, so the galaga row has no Name and the list counts as empty.
    EXPECT_EQ(import_attract_mode({headless}, "", state_, data()).error().to_string(),
              "No se encontró ningún juego en: " + headless);
    // A list without games must not leave an empty database behind.
    EXPECT_FALSE(fs::exists(db_path("Headless")));
}

TEST_F(AttractModeImport, ProgressEveryFewThousandLinesAndTwoListsOfOneSystem) {
    std::string list = "#Name;Title\n";
    // Each row is 8 bytes long, as the numbers run from 1000 to 5999, and the header is 12, which
    // gives the 12 + 5000 * 8 used in the expected progress.
    for (int i = 0; i < 5000; ++i) list += "r" + std::to_string(1000 + i) + ";R\n";
    std::string one = write("one/Arcade.txt", list);
    std::string two = write("two/Arcade.txt", "#Name;Title\nx;X\n");
    // progress_ is not cleared afterwards, so the exact comparison at the end also proves that an
    // empty list writes no progress.
    EXPECT_EQ(import_attract_mode({}, "", state_, data()), std::vector<std::string>{});
    auto result = import_attract_mode({one, two}, "", state_, data());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (std::vector<std::string>{db_path("Arcade"), db_path("Arcade")}));
    // Both lists are called Arcade, though in different folders, so the second adds its one row to
    // the 5,000 of the first.
    EXPECT_EQ(count(db_path("Arcade"), "SELECT count(*) FROM games"), 5001);
    // After every 4,096 lines, the share of the file read (rows of equal
    // length).
    expect_progress((Progress{{"attract:Arcade", 0.0},
                              {"attract:Arcade", 0.45 * (12 + 4096 * 8) / (12 + 5000 * 8)},
                              {"attract:Arcade", 0.5}}));
}

// ---- EmulationStation.

using EmulationStationImport = ImportFixture;

TEST_F(EmulationStationImport, GameElementsBecomeRows) {
    // Ratings from 0 to 1 are scaled to 10, rounded and limited: 0.75 gives 8, 1.7 gives 10, -0.2
    // gives 0, and "abc" gives NULL. The years 1970 and 2101 are expected as NULL, while 1985 is
    // kept. The hidden flag ends up in is_adult, language and region are joined as "en/us" in the
    // comment, and the image's file name without its extension goes to weblink_url. Paths may use
    // either kind of slash.
    std::string list = R"(<?xml version="1.0"?>
<gameList>
  <game>
    <path>./roms/sub/Super Game (USA).zip</path>
    <name> Super &amp; Game </name>
    <desc>Not read</desc>
    <releasedate>19850101T000000</releasedate>
    <developer>Dev</developer>
    <publisher>Pub</publisher>
    <genre>Action; Platform</genre>
    <lang>en</lang><region>us</region>
    <players>2</players>
    <rating>0.75</rating>
    <favorite>TRUE</favorite>
    <hidden>true</hidden>
    <image>./images/Tetris-image.png</image>
  </game>
  <game>
    <path>./Tetris.zip</path>
    <name></name>
    <releasedate>19700101T000000</releasedate>
    <rating>1.7</rating>
    <players>1-4</players>
    <favorite>yes</favorite>
    <region>eu</region>
  </game>
  <game><desc>neither name nor path</desc></game>
  <game><name>Late</name><releasedate>2101</releasedate><rating>-0.2</rating><path>C:\roms\..\late.7z</path></game>
  <game id="5"><name>With id</name></game>
  <game><name>Odd</name><rating>abc</rating><players> +3 </players><lang></lang><region>jp</region></game>
</gameList>
)";
    // The job gives the system name, so the database is called "Mega Drive" and not after
    // gamelist.xml.
    EsImportJob job{write("gamelist.xml", list), "Mega Drive", "Consoles", state_, data()};
    auto made = run_emulationstation_import(job);
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ(*made, db_path("Mega Drive"));
    // Five of the six game elements are counted; the one with neither name nor path makes no row.
    // A game with a name but no path is kept, with a NULL filename.
    EXPECT_EQ(import_report(*state_), (ImportReport{5, 0, {}}));
    EXPECT_EQ(rows(db_path("Mega Drive"),
                   "SELECT g.name, g.filename, y.name, p.name, d.name, ge.name, l.name, g.players_from, g.rating, "
                   "g.is_fav, g.is_adult, g.comment, g.weblink_url FROM games g "
                   "LEFT JOIN years y ON y.id = g.year_id LEFT JOIN publishers p ON p.id = g.publisher_id "
                   "LEFT JOIN developers d ON d.id = g.developer_id LEFT JOIN genres ge ON ge.id = g.genre_id "
                   "LEFT JOIN languages l ON l.id = g.language_id ORDER BY g.id"),
              (std::vector<std::string>{
                  "Super & Game|Super Game (USA)|1985|Pub|Dev|Action; Platform|en|2|8|1|1|en/us|Tetris-image",
                  "Tetris|Tetris|NULL|NULL|NULL|NULL|NULL|4|10|0|0|eu|NULL",
                  "Late|late|NULL|NULL|NULL|NULL|NULL|NULL|0|0|0|NULL|NULL",
                  "With id|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0|NULL|NULL",
                  "Odd|NULL|NULL|NULL|NULL|NULL|NULL|3|NULL|0|0|jp|NULL",
              }));
    EXPECT_EQ(rows(db_path("Mega Drive"), "SELECT value FROM app_state WHERE key = 'category'"),
              std::vector<std::string>{"Consoles"});
}

TEST_F(EmulationStationImport, ProgressAfterEachPartOfTheFile) {
    std::string list = "<gameList>\n";
    // Each element takes 33 bytes, so the list is 330,023 bytes long and crosses a 64 KiB boundary
    // five times.
    for (int i = 0; i < 10000; ++i) list += "<game><name>g" + std::to_string(10000 + i) + "</name></game>\n";
    list += "</gameList>\n";
    ASSERT_TRUE(run_emulationstation_import({write("gamelist.xml", list), "S", "", state_, data()}));
    // The share of the file read after each 64 KiB.
    Progress want{{"es:S", 0.0}};
    // Shares here run up to 1.0, without the 0.9 limit of the LaunchBox import: the first is
    // 65,536 / 330,023, about 0.199. The strict "<" leaves the end of the file to the value added
    // after the loop, so it is not expected twice even if the size were a multiple of 64 KiB.
    for (std::size_t read = 65536; read < list.size(); read += 65536)
        want.emplace_back("es:S", static_cast<double>(read) / static_cast<double>(list.size()));
    want.emplace_back("es:S", 1.0);
    expect_progress(want);
    EXPECT_EQ(count(db_path("S"), "SELECT count(*) FROM games"), 10000);
}

TEST_F(EmulationStationImport, RefusesAnExistingDatabaseAndRemovesItsOwnFileOnFailure) {
    fs::create_directories(data() / "Databases");
    // write() starts from the `in` folder, so the leading ".." places this file in the real
    // `Databases` folder.
    write("../Databases/Taken.sqlite", "not a database, but mine");
    std::string list = write("gamelist.xml", "<gameList><game><name>x</name></game></gameList>");
    // The list itself is valid, so the taken name is the only reason left for this import to fail.
    auto taken_end = run_emulationstation_import({list, "Taken", "", state_, data()});
    ASSERT_FALSE(taken_end);
    EXPECT_EQ(taken_end.error().to_string(),
              "Ya existe una base de datos con ese nombre:\n  " + db_path("Taken") + "\nElegí otro nombre.");
    std::ifstream taken(db_path("Taken"), std::ios::binary);
    // Comparing the bytes shows that the refused import neither overwrote nor removed a file it
    // did not create.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "not a database, but mine");

    std::string missing = (data() / "in" / "none.xml").string();
    auto missing_end = run_emulationstation_import({missing, "Fresh", "", state_, data()});
    ASSERT_FALSE(missing_end);
    EXPECT_EQ(missing_end.error().to_string(), "No se pudo leer: " + missing);
    // A failed import must leave no database under the new name, as the refusal tested above would
    // otherwise block a second try with that name.
    EXPECT_FALSE(fs::exists(db_path("Fresh")));
}

}  // namespace
}  // namespace vlm_desktop::db
