// The shapes other front ends' lists have in the wild, written by the test:
// every importer reads every shape it can meet, and each game arrives
// once with its fields, or the import fails naming the file and leaves no
// system behind.
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/src/text_decoding.h"
#include "desktop/src/import/src/xml_records.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

// One game in the terms shared by the dialects below: `rom` goes into the path or name the list
// gives, and comes back as the stored file name without folder or extension.
struct Game {
    std::string rom, title, year;
};
// "&" and a letter outside ASCII in the titles: references and encodings
// both show.
const std::vector<Game> kGames = {{"pacman", "Pac-Man & Co", "1980"}, {"pengo", "Pengö", "1982"},
                                  {"1942", "1942", "1984"}};
// The rows wanted for kGames, in the same order and with columns joined by "|". A change to one of
// the two tables needs the same change in the other.
const std::vector<std::string> kRows = {"Pac-Man & Co|pacman|1980", "Pengö|pengo|1982", "1942|1942|1984"};
// The left join keeps a game whose year did not arrive, so the comparison shows a wrong row
// instead of a missing one. Ordering by id checks that games are stored in list order.
constexpr const char* kRowsSql =
    "SELECT g.name, g.filename, y.name FROM games g LEFT JOIN years y ON y.id = g.year_id ORDER BY g.id";

// How the elements are laid out.
enum class Layout {
    Lines,     // one element a line, indented, CRLF
    OneLine,   // the whole list on one line
    Scattered  // tags across lines, attributes reordered, single quotes, self-closing where possible
};

// Escapes "&" and nothing else, in one pass. Text that already holds "&amp;" therefore becomes
// "&amp;amp;", which the test of names escaped twice relies on. Texts passed in must hold no "<",
// and attribute values no quotes.
std::string escape(const std::string& text) {
    std::string out;
    for (char ch : text) out += ch == '&' ? std::string("&amp;") : std::string(1, ch);
    return out;
}

// The list's elements, in one layout: `open` is the game's start tag with
// its attributes (given in file order), `children` its elements.
struct Element {
    // Pairs in a vector, not a map, because the order in the file is part of what the layouts
    // vary.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::pair<std::string, std::string>> children;
};

// Writes the root's start tag, the `before` lines, the games and the root's end tag. The `before`
// lines are markup already and go in unescaped, while attribute values and element texts pass
// through escape(). There is no XML declaration; callers put one in front to suit the encoding.
std::string lay_out(const std::string& root, const std::string& record, const std::vector<std::string>& before,
                    const std::vector<Element>& games, Layout layout) {
    // Lines is the layout with neither flag set. Scattered also ends its elements with CRLF but
    // breaks inside tags with a bare LF, so such a list mixes both line ends.
    const bool one = layout == Layout::OneLine, scattered = layout == Layout::Scattered;
    const std::string nl = one ? "" : "\r\n", indent = one ? "" : "  ";
    std::string out = "<" + root + ">" + nl;
    for (const auto& b : before) out += indent + b + nl;
    for (const Element& e : games) {
        out += indent + "<" + record;
        auto attrs = e.attributes;
        // Works on the copy made above. HyperSpin's name, index, image become image, index, name,
        // so an importer that takes attributes by position fails here.
        if (scattered) std::reverse(attrs.begin(), attrs.end());
        for (const auto& [k, v] : attrs) {
            const std::string q = scattered ? "'" : "\"";
            out += (scattered ? "\n      " : " ") + k + (scattered ? " = " : "=") + q + escape(v) + q;
        }
        if (scattered && e.children.empty()) {
            out += "\n  />" + nl;
            continue;
        }
        out += (scattered ? "\n  >" : ">") + nl;
        for (const auto& [k, v] : e.children) {
            // The breaks go where XML allows blanks, after the tag's name and before its ">", as
            // in "<year\n>1980</year\n   >". The text between the tags gets none, so the stored
            // value stays the same in each layout.
            if (scattered)
                out += indent + indent + "<" + k + "\n>" + escape(v) + "</" + k + "\n   >" + nl;
            else
                out += indent + indent + "<" + k + ">" + escape(v) + "</" + k + ">" + nl;
        }
        out += indent + "</" + record + (scattered ? "\n>" : ">") + nl;
    }
    return out + "</" + root + ">" + nl;
}

// ---- Encodings.

enum class Encoding { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Cp1252Declared, Cp1252Undeclared, Latin1Declared };

std::string encoding_name(Encoding e) {
    switch (e) {
        case Encoding::Utf8: return "UTF-8";
        case Encoding::Utf8Bom: return "UTF-8 with mark";
        case Encoding::Utf16LeBom: return "UTF-16 LE";
        case Encoding::Utf16BeBom: return "UTF-16 BE";
        case Encoding::Cp1252Declared: return "Windows-1252 declared";
        case Encoding::Cp1252Undeclared: return "Windows-1252 undeclared";
        case Encoding::Latin1Declared: return "ISO-8859-1 declared";
    }
    // Reached for a value outside the enumerators. With no default in the switch, a compiler that
    // warns about unhandled enumerators points at a newly added encoding.
    return "?";
}

// The declaration a file of that encoding carries (none for the
// undeclared one).
std::string declaration(Encoding e) {
    switch (e) {
        // Both byte orders declare plain "UTF-16"; the order is told by the mark that encode()
        // writes.
        case Encoding::Utf16LeBom:
        case Encoding::Utf16BeBom: return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
        case Encoding::Cp1252Declared: return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n";
        case Encoding::Latin1Declared: return "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>\r\n";
        // Without a declaration or a mark XML means UTF-8, but the "ö" of "Pengö" is the single
        // byte F6 here, which UTF-8 does not allow. The reader has to conclude Windows-1252 from
        // the bytes.
        case Encoding::Cp1252Undeclared: return "";
        default: return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
    }
}

// The UTF-8 text in the file's encoding, with its mark.
std::string encode(const std::string& text, Encoding e) {
    // Takes the whole file, declaration included, since a UTF-16 file holds its declaration in
    // UTF-16 too.
    std::string out;
    switch (e) {
        case Encoding::Utf8: return text;
        case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
        case Encoding::Utf16LeBom:
        case Encoding::Utf16BeBom: {
            const bool le = e == Encoding::Utf16LeBom;
            out = le ? "\xFF\xFE" : "\xFE\xFF";
            for (char32_t cp : vlm::utf8::to_u32(text)) {
                // One 16-bit unit is written per character. A character from U+10000 on would need
                // a surrogate pair, so the texts must stay below that.
                EXPECT_LT(cp, 0x10000u);
                const char lo = static_cast<char>(cp & 0xFF), hi = static_cast<char>(cp >> 8);
                // Built from an initializer list because one of the two bytes is zero for ASCII
                // and Latin-1 text, and a C string would end there. "ö" (U+00F6) becomes F6 00 in
                // little endian and 00 F6 in big endian.
                out += le ? std::string{lo, hi} : std::string{hi, lo};
            }
            return out;
        }
        // The three single-byte forms write the code point as the byte, "ö" as F6. That is right
        // for Windows-1252 as well as ISO-8859-1 as long as the texts avoid U+0080 to U+009F,
        // where the two differ; the check below does not cover that range.
        default:
            for (char32_t cp : vlm::utf8::to_u32(text)) {
                EXPECT_LT(cp, 0x100u);  // the test's texts stay in Latin-1
                out += static_cast<char>(cp);
            }
            return out;
    }
}

// The last three produce the same bytes after the declaration, so a failure in just one of them
// points to how the encoding is chosen and not to how characters are converted.
const Encoding kXmlEncodings[] = {Encoding::Utf8,           Encoding::Utf8Bom,          Encoding::Utf16LeBom,
                                  Encoding::Utf16BeBom,     Encoding::Cp1252Declared,   Encoding::Cp1252Undeclared,
                                  Encoding::Latin1Declared};
const Layout kLayouts[] = {Layout::Lines, Layout::OneLine, Layout::Scattered};

// ---- The XML importers, each with its own dialect.

struct XmlImporter {
    // Shown in failure traces, and compared with "EmulationStation" in the test of names escaped
    // twice; a new spelling has to be changed there too.
    std::string kind;
    std::string file;  // the list's file name
    // Writes the games in the front end's own elements, as UTF-8 and without a declaration. Each
    // importer's list and import have to lead to a system called "Shapes", since the tests open
    // Shapes.sqlite.
    std::function<std::string(const std::vector<Game>&, Layout)> list;
    // Imports the file into the data folder: the databases filled, or the error.
    std::function<vlm::Result<std::vector<std::string>>(const std::string&, const SharedImportState&,
                                                        const fs::path&)> import;
};

// The order matters to callers: FieldsBesideTheNameArriveInEveryLayout takes the EmulationStation
// entry by its index, 2.
std::vector<XmlImporter> xml_importers() {
    // Gives an importer that returns one database path the same result type as those that return
    // several. The lambda below captures it by copy because the returned importers outlive this
    // function, and a reference would dangle.
    auto as_list = [](const vlm::Result<std::string>& r) -> vlm::Result<std::vector<std::string>> {
        if (!r) return vlm::fail(r.error());
        return std::vector<std::string>{*r};
    };
    return {
        {"HyperSpin", "Shapes.xml",
         [](const std::vector<Game>& games, Layout layout) {
             // The empty "index" and the "image" attribute stand beside "name" as extra attributes
             // that must not be taken for it, whichever comes first.
             std::vector<Element> els;
             for (const Game& g : games) {
                 els.push_back({{{"name", g.rom}, {"index", ""}, {"image", "01"}},
                                {{"description", g.title}, {"year", g.year}, {"manufacturer", "Namco"}}});
             }
             return lay_out("menu", "game", {"<header><listname>Shapes</listname></header>"}, els, layout);
         },
         [](const std::string& f, const SharedImportState& s, const fs::path& d) { return import_hyperspin({f}, "", s, d); }},
        {"PinballX", "Tables.xml",
         [](const std::vector<Game>& games, Layout layout) {
             // The list is saved as Tables.xml while the tests expect Shapes.sqlite, so the
             // system's name has to come from <listname> and not from the file.
             std::vector<Element> els;
             for (const Game& g : games)
                 els.push_back({{{"name", g.rom}}, {{"description", g.title}, {"year", g.year}, {"type", "SS"}}});
             return lay_out("menu", "game", {"<listname>Shapes</listname>"}, els, layout);
         },
         [](const std::string& f, const SharedImportState& s, const fs::path& d) { return import_pinballx({f}, "", s, d); }},
        {"EmulationStation", "gamelist.xml",
         [](const std::vector<Game>& games, Layout layout) {
             // Here the fields need trimming: "./pacman.zip" has to be stored as "pacman", the
             // release date "19800101T000000" as the year 1980, and the players "1-2" as 2.
             std::vector<Element> els;
             int id = 12345;
             for (const Game& g : games)
                 els.push_back({{{"id", std::to_string(id++)}, {"source", "ScreenScraper.fr"}},
                                {{"path", "./" + g.rom + ".zip"}, {"name", g.title},
                                 {"releasedate", g.year + "0101T000000"}, {"players", "1-2"}}});
             return lay_out("gameList", "game", {}, els, layout);
         },
         [as_list](const std::string& f, const SharedImportState& s, const fs::path& d) {
             // The system's name is passed in, since nothing in this list carries it. As the name
             // is meant for a new system, importing a second time into the same folder is refused.
             return as_list(run_emulationstation_import({f, "Shapes", "", s, d}));
         }},
        {"LaunchBox", "Shapes.xml",
         [](const std::vector<Game>& games, Layout layout) {
             // The path uses backslashes, so "..\Games\pacman.zip" has to come down to "pacman"
             // also where the platform's separator is "/". The year is the start of
             // "1980-06-01T00:00:00-07:00", and <Platform> names the system.
             std::vector<Element> els;
             for (const Game& g : games)
                 els.push_back({{}, {{"ApplicationPath", "..\\Games\\" + g.rom + ".zip"}, {"Title", g.title},
                                     {"Platform", "Shapes"}, {"ReleaseDate", g.year + "-06-01T00:00:00-07:00"}}});
             return lay_out("LaunchBox", "Game", {}, els, layout);
         },
         [](const std::string& f, const SharedImportState& s, const fs::path& d) { return import_launchbox({f}, "", s, d); }},
    };
}

// Adds a check of repeated imports to the common fixture, which supplies the data folder, the
// shared import state and the row queries.
class ListShapes : public ImportFixture {
protected:
    using Import = std::function<vlm::Result<std::vector<std::string>>()>;
    // Imports twice: the rows `sql` reads from `db` are `want` both times,
    // and the second import finds every game already there; an importer
    // that names a new system refuses the name taken instead
    // (`refused_again`).
    void expect_same_twice(const Import& import, const std::string& db, const std::string& sql,
                           const std::vector<std::string>& want, bool refused_again = false) {
        // The number of wanted rows doubles as the number of games. For three games the first
        // round must report 3 added and 0 already there, the second 0 added and 3 already there.
        const std::uint64_t n = want.size();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Both rounds share one state, so the report is cleared to make the counts belong to
            // this round alone.
            state_->report = {};
            auto result = import();
            if (round == 1 && refused_again) {
                // A failed ASSERT leaves this method only; the calling test carries on with its
                // next case.
                ASSERT_FALSE(result);
                EXPECT_TRUE(result.error().to_string().starts_with("Ya existe una base de datos"));
            } else {
                ASSERT_TRUE(result) << result.error().to_string();
                EXPECT_EQ(import_report(*state_), round == 0 ? (ImportReport{n, 0, {}}) : (ImportReport{0, n, {}}));
            }
            // Read after a refusal as well: an import turned away because the name is taken must
            // leave the existing rows as they were.
            EXPECT_EQ(rows(db, sql), want);
        }
    }
};

// Runs the full product, 4 importers by 3 layouts by 7 encodings, which makes 84 imports.
TEST_F(ListShapes, EveryXmlImporterReadsEveryLayoutInEveryEncoding) {
    int n = 0;
    for (const XmlImporter& importer : xml_importers()) {
        for (Layout layout : kLayouts) {
            for (Encoding encoding : kXmlEncodings) {
                SCOPED_TRACE(importer.kind + ", layout " + std::to_string(static_cast<int>(layout)) + ", " +
                             encoding_name(encoding));
                // Each case gets a data folder of its own. All of them create a system called
                // "Shapes", and in a shared folder a later case would meet the games of an earlier
                // one.
                const fs::path folder = data() / ("case-" + std::to_string(n++));
                const std::string text = declaration(encoding) + importer.list(kGames, layout);
                const std::string file = write(folder.filename().string() + "/" + importer.file, encode(text, encoding));
                auto result = importer.import(file, state_, folder);
                ASSERT_TRUE(result) << result.error().to_string();
                const std::string db = (folder / "Databases" / "Shapes.sqlite").string();
                // Exactly one path is wanted, so a list of one system must not be reported as
                // filling several databases.
                EXPECT_EQ(*result, std::vector<std::string>{db});
                EXPECT_EQ(rows(db, kRowsSql), kRows);
            }
        }
    }
}

TEST_F(ListShapes, NamesEscapedTwiceReadAsWrittenOnceInEveryXmlImporter) {
    // Lists edited in tools that escape once more: the file holds
    // "Tom &amp;amp; Jerry" (the list writer below escapes the "&" of
    // each title once). Named references are read twice, numeric ones once.
    const std::vector<Game> games = {{"tomjerry", "Tom &amp; Jerry", "1990"},
                                     {"qbert", "Q&amp;#42;bert &amp;lt;3", "1982"},
                                     {"spaced", "Hang&nbsp;On", "1985"}};
    // For the second title the file holds "&amp;amp;lt;3". The XML parser makes "&amp;lt;3" of it
    // and the wanted name has "<3", so a named reference that shows up once its "&amp;" is read is
    // resolved too. "&#42;" comes to light the same way but stays as text and does not become "*".
    const std::vector<std::string> want = {"Tom & Jerry|tomjerry|1990", "Q&#42;bert <3|qbert|1982",
                                           "Hang On|spaced|1985"};
    int n = 0;
    for (const XmlImporter& importer : xml_importers()) {
        for (Layout layout : {Layout::Lines, Layout::OneLine}) {
            for (Encoding encoding : {Encoding::Utf8Bom, Encoding::Utf16LeBom, Encoding::Cp1252Undeclared}) {
                SCOPED_TRACE(importer.kind + ", layout " + std::to_string(static_cast<int>(layout)) + ", " +
                             encoding_name(encoding));
                const fs::path folder = data() / ("twice-" + std::to_string(n++));
                // The comment follows the declaration because a declaration must open the
                // document. Its inner "--" is forbidden in XML, so these lists also need the
                // repair that XmlRepair makes.
                const std::string text = declaration(encoding) + "<!-- kept by hand -- twice escaped -->\r\n" +
                                         importer.list(games, layout);
                const std::string file =
                    write(folder.filename().string() + "/" + importer.file, encode(text, encoding));
                // Imports the same file twice. EmulationStation is handed the name "Shapes" each
                // time, so its second round must be refused, while the others find their games
                // again.
                expect_same_twice([&] { return importer.import(file, state_, folder); },
                                  (folder / "Databases" / "Shapes.sqlite").string(), kRowsSql, want,
                                  importer.kind == "EmulationStation");
            }
        }
    }
}

TEST_F(ListShapes, FieldsBesideTheNameArriveInEveryLayout) {
    for (Layout layout : kLayouts) {
        SCOPED_TRACE(static_cast<int>(layout));
        const fs::path folder = data() / ("layout-" + std::to_string(static_cast<int>(layout)));
        const auto importers = xml_importers();
        // Index 2 is the EmulationStation importer, whose list gives each game the players "1-2".
        // No declaration is written, which leaves the file as plain UTF-8, the default in XML.
        const std::string es = write(folder.filename().string() + "/gamelist.xml", importers[2].list(kGames, layout));
        ASSERT_TRUE(importers[2].import(es, state_, folder));
        // Scraped player counts are ranges: the highest number counts.
        EXPECT_EQ(rows((folder / "Databases" / "Shapes.sqlite").string(), "SELECT players_from FROM games"),
                  (std::vector<std::string>{"2", "2", "2"}));
    }
}

TEST_F(ListShapes, AttractModeRomlistsInEveryEncoding) {
    std::string list = "#Name;Title;Emulator;CloneOf;Year;Manufacturer;Category;Players\r\n";
    // CloneOf is left empty, which gives two semicolons in a row; a reader that skipped empty
    // fields would shift the year and all columns after it.
    for (const Game& g : kGames) list += g.rom + ";" + g.title + ";mame;;" + g.year + ";Namco;Maze;1-4\r\n";
    // A romlist is plain text and has no place for a declaration, so the declared encodings are
    // left out.
    const Encoding encodings[] = {Encoding::Utf8, Encoding::Utf8Bom, Encoding::Utf16LeBom, Encoding::Utf16BeBom,
                                  Encoding::Cp1252Undeclared};
    int n = 0;
    for (Encoding encoding : encodings) {
        SCOPED_TRACE(encoding_name(encoding));
        const fs::path folder = data() / ("romlist-" + std::to_string(n++));
        const std::string file = write(folder.filename().string() + "/Shapes.txt", encode(list, encoding));
        auto result = import_attract_mode({file}, "", state_, folder);
        ASSERT_TRUE(result) << result.error().to_string();
        const std::string db = (folder / "Databases" / "Shapes.sqlite").string();
        EXPECT_EQ(rows(db, kRowsSql), kRows);
        // DISTINCT folds the games into one row, so the single "4" shows that each of them took
        // the upper end of "1-4".
        EXPECT_EQ(rows(db, "SELECT DISTINCT players_from FROM games"), std::vector<std::string>{"4"});
    }
}

TEST_F(ListShapes, AttractModeLinesPutAsideWithAHashAreNoGames) {
    // Owners put games aside by starting their lines with "#", as the
    // header line is written; such lines come first or among the games.
    std::string list = "#Name;Title;Emulator;CloneOf;Year;Manufacturer;Category;Players\r\n"
                       "#GG;Galaga;mame;;1981;Namco;Shooter;2\r\n"
                       "# digdug;Dig Dug;mame;;1982;Namco;Maze;2\r\n";
    for (const Game& g : kGames) {
        // This line comes after the real pengo and just before 1942, with the file name of a game
        // already read but another title. If it were read it could change or double that game,
        // which the rows and the counts would show.
        if (g.rom == "1942") list += "#pengo;Old Peng\u00f6;mame;;1982;Sega;Maze;2\r\n";
        list += g.rom + ";" + g.title + ";mame;;" + g.year + ";Namco;Maze;1-4\r\n";
    }
    int n = 0;
    for (Encoding encoding : {Encoding::Utf8Bom, Encoding::Utf16LeBom, Encoding::Cp1252Undeclared}) {
        SCOPED_TRACE(encoding_name(encoding));
        const fs::path folder = data() / ("aside-" + std::to_string(n++));
        const std::string file = write(folder.filename().string() + "/Shapes.txt", encode(list, encoding));
        expect_same_twice([&] { return import_attract_mode({file}, "", state_, folder); },
                          (folder / "Databases" / "Shapes.sqlite").string(), kRowsSql, kRows);
    }
    // A list whose every game is put aside has none.
    const std::string aside = write("all-aside/Aside.txt", "#Name;Title\n#a;A\n#b;B\n");
    // The header counts as no game either, so the import has to fail with the same message as for
    // an empty list and not create a system with no rows.
    auto result = import_attract_mode({aside}, "", state_, data() / "all-aside");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "No se encontró ningún juego en: " + aside);
}

TEST_F(ListShapes, LaunchBoxPlayersFromThePlayModeElseFromMaxPlayers) {
    struct Case {
        std::string play_mode, max_players;  // empty: no such element
        // The text rows() gives for the column, where "NULL" stands for no value.
        std::string players;
    };
    // A play mode that settles the number wins: "Single Player" gives 1 although MaxPlayers says
    // 4, and "2 Players" gives 2 against 8. "Multijugador" names no number, so MaxPlayers decides
    // and 4 is stored. When that is missing, zero or negative the column stays NULL and no number
    // is made up. Blanks around the number, as in " 3 ", are ignored.
    const Case cases[] = {
        {"Un Jugador", "1", "1"},
        {"Multijugador", "4", "4"},
        {"Cooperativo; Multijugador", "2", "2"},
        {"Multiplayer", "", "NULL"},
        {"Multiplayer", "0", "NULL"},
        {"Multijugador", "-2", "NULL"},
        {"Single Player", "4", "1"},
        {"Cooperative; 2 Players", "8", "2"},
        {"", " 3 ", "3"},
    };
    // A platform file as LaunchBox writes it: a mark, CRLF, many elements
    // per game, additional applications between the games.
    std::string lb = "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<LaunchBox>\r\n";
    std::vector<std::string> want;
    int n = 0;
    for (const Case& c : cases) {
        // The number goes into both path and title, so no two cases can merge into one game, and
        // ordering by id returns them in the order of the table.
        const std::string id = std::to_string(n++);
        lb += "  <Game>\r\n    <ApplicationPath>..\\..\\Games\\F\u00fatbol " + id +
              ".zip</ApplicationPath>\r\n    <Completed>false</Completed>\r\n";
        // MaxPlayers stands before PlayMode in the file although the play mode outranks it, so an
        // importer cannot simply keep the first of the two it meets.
        if (!c.max_players.empty()) lb += "    <MaxPlayers>" + c.max_players + "</MaxPlayers>\r\n";
        if (!c.play_mode.empty()) lb += "    <PlayMode>" + c.play_mode + "</PlayMode>\r\n";
        lb += "    <Platform>Shapes</Platform>\r\n    <Title>F\u00fatbol " + id + "</Title>\r\n  </Game>\r\n";
        // This element has an <ApplicationPath> of its own. Taken for a game it would add a row,
        // and taken for part of its neighbour it would replace that game's file name.
        lb += "  <AdditionalApplication>\r\n    <ApplicationPath>manual.pdf</ApplicationPath>\r\n"
              "    <Name>Manual</Name>\r\n  </AdditionalApplication>\r\n";
        want.push_back("F\u00fatbol " + id + "|" + c.players);
    }
    lb += "</LaunchBox>\r\n";
    int k = 0;
    // The declaration in this list names no encoding, so the mark is what tells the two files
    // apart.
    for (Encoding encoding : {Encoding::Utf8Bom, Encoding::Utf16LeBom}) {
        SCOPED_TRACE(encoding_name(encoding));
        const fs::path folder = data() / ("players-" + std::to_string(k++));
        const std::string file = write(folder.filename().string() + "/Shapes.xml", encode(lb, encoding));
        expect_same_twice([&] { return import_launchbox({file}, "", state_, folder); },
                          (folder / "Databases" / "Shapes.sqlite").string(),
                          "SELECT name, players_from FROM games ORDER BY id", want);
    }
}

TEST_F(ListShapes, AListWithoutGamesFailsNamingItsFileAndLeavesNoSystem) {
    struct Case {
        std::string kind, file, text;
        std::function<vlm::Result<std::vector<std::string>>(const std::string&, const fs::path&)> import;
    };
    // Makes the result of the EmulationStation import fit the common signature, as as_list does in
    // xml_importers().
    auto single = [](const vlm::Result<std::string>& r) -> vlm::Result<std::vector<std::string>> {
        if (!r) return vlm::fail(r.error());
        return std::vector<std::string>{*r};
    };
    // Each text is a well-formed list that holds something other than a usable game: nothing at
    // all, a header, a folder, a platform entry or just the column line. The disabled game shows
    // that games left out by their own setting do not count either.
    const std::vector<Case> cases = {
        {"HyperSpin", "Shapes.xml", "<?xml version=\"1.0\"?>\n<menu>\n</menu>\n",
         [&](const std::string& f, const fs::path& d) { return import_hyperspin({f}, "", state_, d); }},
        {"HyperSpin, disabled games only", "Shapes.xml",
         "<menu><game name=\"a\"><description>A</description><enabled>No</enabled></game></menu>",
         [&](const std::string& f, const fs::path& d) { return import_hyperspin({f}, "", state_, d); }},
        {"PinballX", "Shapes.xml", "<menu><listname>Shapes</listname></menu>",
         [&](const std::string& f, const fs::path& d) { return import_pinballx({f}, "", state_, d); }},
        {"EmulationStation", "gamelist.xml", "<gameList>\n  <folder><name>Empty</name></folder>\n</gameList>\n",
         [&](const std::string& f, const fs::path& d) {
             return single(run_emulationstation_import({f, "Shapes", "", state_, d}));
         }},
        {"LaunchBox", "Shapes.xml", "<LaunchBox><Platform><Name>Shapes</Name></Platform></LaunchBox>",
         [&](const std::string& f, const fs::path& d) { return import_launchbox({f}, "", state_, d); }},
        {"Attract Mode", "Shapes.txt", "#Name;Title;Emulator\r\n",
         [&](const std::string& f, const fs::path& d) { return import_attract_mode({f}, "", state_, d); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path folder = data() / ("empty-" + std::to_string(n++));
        const std::string file = write(folder.filename().string() + "/" + c.file, c.text);
        auto result = c.import(file, folder);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), "No se encontró ningún juego en: " + file);
        EXPECT_TRUE(scan_system_databases(folder).empty());
        // Looks at the folder itself, so that a leftover file the scan does not report as a system
        // is noticed too. The folder may be missing or empty, but nothing may stay in it.
        EXPECT_TRUE(!fs::exists(folder / "Databases") || fs::is_empty(folder / "Databases"));
    }
}

TEST_F(ListShapes, DeclaredEncodingsThatDoNotFitTheBytes) {
    // "UTF-16" declared over bytes that are not: the bytes decide.
    const std::string mislabelled = write("Mislabelled.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<menu>"
                                                             "<game name=\"pengo\"><description>Peng\xF6</description>"
                                                             "</game></menu>\n");
    // The byte F6 followed by "<" is not valid UTF-8 and the ASCII around it is not UTF-16, so the
    // file has to be read as Windows-1252, where F6 is "ö".
    ASSERT_TRUE(import_hyperspin({mislabelled}, "", state_, data()));
    EXPECT_EQ(rows(db_path("Mislabelled"), "SELECT name FROM games"), std::vector<std::string>{"Pengö"});
    // An encoding this reader does not know: a clear error, nothing made.
    const std::string unknown = write("Unknown.xml", "<?xml version='1.0' encoding='Shift_JIS'?><menu/>");
    // This list has no games either, so the encoding must be refused before the games are counted;
    // otherwise the message would be the one for an empty list.
    auto result = import_hyperspin({unknown}, "", state_, data());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "Codificación de texto no admitida (Shift_JIS): " + unknown);
    EXPECT_FALSE(fs::exists(db_path("Unknown")));
}

TEST_F(ListShapes, AListThatIsNotXmlFailsNamingItsFileAndLine) {
    const std::string file = write("Broken.xml", "<menu>\n<game name=\"a\">\n<description>A</description>\n</menu>\n");
    auto result = import_hyperspin({file}, "", state_, data());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().to_string().starts_with("XML no válido en " + file + ", línea 4:"))
        << result.error().to_string();
    // The description was read completely before the fault, and still nothing of the list may
    // remain.
    EXPECT_TRUE(scan_system_databases(data()).empty());
}

TEST_F(ListShapes, GamesThatShareAFileNameInEveryShapeAreEachTheirOwnGameTwice) {
    // Attributes on every element, a comment of dashes, and titles beyond
    // ASCII, on one line or on many, in the encodings lists come in.
    const Encoding encodings[] = {Encoding::Utf8Bom, Encoding::Utf16LeBom, Encoding::Utf16BeBom,
                                  Encoding::Cp1252Undeclared};
    const std::vector<std::pair<std::string, std::string>> games = {{"ggxxsla", "Guilty Gear XX Slash"},
                                                                    {"ggxxac", "Guilty Gear XX Accent Cöre"}};
    int n = 0;
    for (Layout layout : {Layout::Lines, Layout::OneLine}) {
        const std::string nl = layout == Layout::OneLine ? "" : "\r\n";
        // "<!------>" is a comment with "--" inside, which XML forbids; the list is readable only
        // after the repair.
        std::string es = "<gameList version=\"2\">" + nl + "<!------>" + nl;
        std::string lb = "<LaunchBox version=\"13\">" + nl;
        for (const auto& [folder, title] : games) {
            // Both paths end in gdl-0033a.chd and differ in their folder alone. The first game
            // keeps "gdl-0033a", and the second has to be stored as "gdl-0033a (ggxxac)" to stay a
            // game of its own.
            es += "<game id=\"" + folder + "\" source=\"ScreenScraper\"><path type=\"file\">./" + folder +
                  "/gdl-0033a.chd</path>" + nl + "<name lang=\"en\">" + title + "</name></game>" + nl;
            // Here the two folders nearest the file, USRDIR and PS3_GAME, are the same for both
            // games as well. What tells them apart lies further up, in the folder that bears the
            // title.
            lb += "<Game kind=\"game\"><ApplicationPath xml:space=\"preserve\">D:\\PS3\\" + title +
                  "\\PS3_GAME\\USRDIR\\EBOOT.BIN</ApplicationPath>" + nl + "<Title lang=\"en\">" + title +
                  "</Title><Platform id=\"1\">PS3</Platform></Game>" + nl;
        }
        es += "</gameList>" + nl;
        lb += "</LaunchBox>" + nl;
        for (Encoding encoding : encodings) {
            SCOPED_TRACE(std::to_string(static_cast<int>(layout)) + ", " + encoding_name(encoding));
            const fs::path folder = data() / ("shared-" + std::to_string(n++));
            const std::string es_file = write(folder.filename().string() + "/gamelist.xml",
                                              encode(declaration(encoding) + es, encoding));
            const std::string lb_file =
                write(folder.filename().string() + "/PS3.xml", encode(declaration(encoding) + lb, encoding));
            for (int round = 0; round < 2; ++round) {
                state_->report = {};
                // A new name each round, because this importer refuses a system that exists. The
                // second round therefore numbers and names the games afresh and must come to the
                // same rows.
                const std::string system = "NAOMI " + std::to_string(round);
                auto result = run_emulationstation_import({es_file, system, "", state_, folder});
                ASSERT_TRUE(result) << result.error().to_string();
                EXPECT_EQ(rows(*result, "SELECT name, filename FROM games ORDER BY id"),
                          (std::vector<std::string>{"Guilty Gear XX Slash|gdl-0033a",
                                                    "Guilty Gear XX Accent Cöre|gdl-0033a (ggxxac)"}));
                // Cleared again, so the report checked below counts the LaunchBox import and not
                // the EmulationStation one before it.
                state_->report = {};
                ASSERT_TRUE(import_launchbox({lb_file}, "", state_, folder));
                EXPECT_EQ(rows((folder / "Databases" / "PS3.sqlite").string(),
                               "SELECT name, filename FROM games ORDER BY id"),
                          (std::vector<std::string>{"Guilty Gear XX Slash|EBOOT",
                                                    "Guilty Gear XX Accent Cöre|EBOOT (Guilty Gear XX Accent Cöre)"}));
                // In the second round both paths still end in EBOOT.BIN, and each has to lead back
                // to its own row: 2 already there, with no third game and no merged one.
                EXPECT_EQ(import_report(*state_), round == 0 ? (ImportReport{2, 0, {}}) : (ImportReport{0, 2, {}}));
            }
        }
    }
}

TEST(TextDecoding, MarksDeclarationsAndPiecesCutInsideACharacter) {
    using namespace import_detail;
    // A line break and blanks before the declaration, and blanks around "=", are accepted. The
    // name is returned as written, without changing its case.
    EXPECT_EQ(declared_xml_encoding("\r\n <?xml version='1.0' encoding = 'Windows-1252' ?><a/>"), "Windows-1252");
    // An "encoding" attribute on an element is not a declaration and must not be picked up.
    EXPECT_EQ(declared_xml_encoding("<?xml version=\"1.0\"?><a encoding=\"x\"/>"), std::nullopt);
    EXPECT_EQ(declared_xml_encoding("<menu/>"), std::nullopt);
    // The two encodings differ in the bytes 80 to 9F alone, where ISO-8859-1 has control
    // characters and Windows-1252 mostly printable ones, so the wider reading serves both.
    EXPECT_EQ(encoding_named("ISO-8859-1"), TextEncoding::Windows1252);
    EXPECT_EQ(encoding_named("Shift_JIS"), std::nullopt);

    // Every split of a text gives what the whole gives.
    const std::string text = "Peng\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x8E\xAE end";  // 2-, 3- and 4-byte characters
    struct Case {
        TextEncoding encoding;
        std::string bytes;
    };
    std::string le, be;
    // Iterates over 16-bit units, not characters: U+1F3AE comes as the pair D83C DFAE. Some cuts
    // below therefore fall between the two halves of a pair, others inside a single unit.
    for (char16_t unit : std::u16string(u"Pengö € \U0001F3AE end")) {
        le += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        be += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    const Case cases[] = {{TextEncoding::Utf8, text}, {TextEncoding::Utf16Le, le}, {TextEncoding::Utf16Be, be}};
    for (const Case& c : cases) {
        // Cut 0 and the last cut make one of the pieces empty. A cut at 5 ends the UTF-8 piece
        // after C3, the first half of "ö", and the decoder has to keep that byte until B6 arrives;
        // hence a fresh decoder for each cut.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            TextDecoder decoder(c.encoding);
            std::string out;
            decoder.decode(std::string_view(c.bytes).substr(0, cut), out);
            decoder.decode(std::string_view(c.bytes).substr(cut), out);
            decoder.finish(out);
            EXPECT_EQ(out, text) << "cut at " << cut;
        }
    }
    // Broken input never stops the text: a lone surrogate, a cut end.
    TextDecoder utf16(TextEncoding::Utf16Le);
    std::string out;
    // The length is given because the bytes include zeros, and the literal is split so that "A"
    // and "B" are not read as further hex digits. The units are D800 without its partner, "A", and
    // the single byte 42. The first and the last each become U+FFFD.
    utf16.decode(std::string("\x00\xD8" "A\x00" "B", 5), out);
    utf16.finish(out);
    EXPECT_EQ(out, "\xEF\xBF\xBD" "A\xEF\xBF\xBD");
    TextDecoder cp1252(TextEncoding::Windows1252);
    out.clear();
    // 80 is the euro sign in Windows-1252. 81 has no character there and passes through as U+0081,
    // and E9 is "é".
    cp1252.decode("\x80\x81\xE9", out);
    EXPECT_EQ(out, "\xE2\x82\xAC\xC2\x81\xC3\xA9");
}

TEST(XmlRepair, WhatTheFrontEndsReadBecomesXmlWithItsLinesWhereverThePiecesAreCut) {
    struct Case {
        std::string text, want;
    };
    // References are kept when XML knows them. "&#1;" and "&#xD800;" name characters XML forbids,
    // so their "&" is escaped and they arrive as text. Comments lose their content but keep their
    // line breaks, CRLF included, so a line number reported by the parser still fits the file.
    const Case cases[] = {
        {"Tom & Jerry", "Tom &amp; Jerry"},
        {"Tom &amp; Jerry &#233; &#xE9;", "Tom &amp; Jerry &#233; &#xE9;"},
        {"caf&eacute; &nbsp;&copy;", "caf&amp;eacute;  \u00A9"},
        {"&#1; &#xD800; &;", "&amp;#1; &amp;#xD800; &amp;;"},
        {"AT&T;", "AT&amp;T;"},
        // Comments holding "--", kept to their line breaks.
        {"<a><!------>\n<!-- a -- b\r\n--->x</a>", "<a><!---->\n<!--\r\n-->x</a>"},
        {"<a><!--->--></a>", "<a><!----></a>"},
        // A "<" that starts no tag; tags, declarations and sections as written.
        {"<n>1 < 2 <3 <= 4 <</n>", "<n>1 &lt; 2 &lt;3 &lt;= 4 &lt;</n>"},
        {"<?xml version='1.0'?><!DOCTYPE m [<!ENTITY x 'y'>]><m a=\"R&D <1>\" b='&'/>",
         "<?xml version='1.0'?><!DOCTYPE m [<!ENTITY x 'y'>]><m a=\"R&amp;D &lt;1>\" b='&amp;'/>"},
        {"<d><![CDATA[a < b & -- c]]></d><?pi <&>?>", "<d><![CDATA[a < b & -- c]]></d><?pi <&>?>"},
        {"<\xC3\xA9t\xC3\xA9>x</\xC3\xA9t\xC3\xA9>", "<\xC3\xA9t\xC3\xA9>x</\xC3\xA9t\xC3\xA9>"},
        // Cut short: left for expat to refuse.
        {"<a><!-- open", "<a><!--"},
    };
    for (const Case& c : cases) {
        import_detail::XmlRepair whole;
        // The second argument says that no more text follows, so whatever is still undecided at
        // the end must come out now.
        EXPECT_EQ(whole.repair(c.text, true), c.want) << c.text;
        // The same cut anywhere.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            import_detail::XmlRepair pieces;
            // The pieces' outputs are joined before comparing, so a call may hold back what it
            // cannot judge yet. "Tom & Jerry" cut at 5 ends in "&", and whether that starts a
            // reference shows in the next piece.
            std::string got = pieces.repair(c.text.substr(0, cut), false);
            got += pieces.repair(c.text.substr(cut), true);
            EXPECT_EQ(got, c.want) << c.text << " cut at " << cut;
        }
    }
}

TEST_F(ListShapes, ListsThePeersReadAreReadAndOnlyThoseCutShortAreRefusedWithTheirLine) {
    // A hand-kept EmulationStation list: a comment of dashes, HTML
    // references, a bare "<" and no close tag after the last game. (A
    // reference XML does not know is read as the front ends read it: the
    // common ones as their characters, "&nbsp;" as a blank, others as
    // written.)
    const std::string list = "<?xml version=\"1.0\"?>\n<gameList>\n<!------>\n<!-- 1 -- N64 -->\n"
                             "  <game><path>./mario.z64</path><name>Super&nbsp;Mario 64</name></game>\n"
                             "  <game><path>./pokemon.z64</path><name>Pok&eacute;mon Snap</name>"
                             "<desc>Score < 100 & more</desc></game>\n"
                             "  <game><path>./zelda.z64</path><name>Zelda <3</name></game>\n";
    // The list has no </gameList>; an end right after a complete game is accepted. The query does
    // not read <desc>, but its bare "<" and "&" must not stop the reading.
    ASSERT_TRUE(run_emulationstation_import({write("n64/gamelist.xml", list), "N64", "", state_, data()}));
    EXPECT_EQ(rows(db_path("N64"), "SELECT name, filename FROM games ORDER BY id"),
              (std::vector<std::string>{"Super Mario 64|mario", "Pok&eacute;mon Snap|pokemon", "Zelda <3|zelda"}));
    // The same missing end in a LaunchBox file, with the platform around it.
    ASSERT_TRUE(import_launchbox({write("lb/N64.xml", "<LaunchBox>\r\n<Game><Title>A &amp; B</Title><Platform>LB "
                                                     "N64</Platform></Game>\r\n")},
                                 "", state_, data()));
    // The file is called N64.xml, yet the games belong in "LB N64", the platform they name, and
    // not in the N64 system created above.
    EXPECT_EQ(rows(db_path("LB N64"), "SELECT name FROM games"), std::vector<std::string>{"A & B"});

    // Cut inside a game, inside a tag after the last game, or inside a
    // comment: refused, naming the line, and no system is left.
    struct Cut {
        std::string text;
        int line;  // where expat finds the fault
    };
    const Cut cuts[] = {{list + "  <game><path>./f.z64</path>\n<name>F-Ze", 9},
                        {list + "</gameLi", 8},
                        {list + "<!-- cut\n", 8}};
    int n = 0;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(n);
        const std::string file = write("cut/" + std::to_string(n) + ".xml", cut.text);
        const std::string system = "Cut " + std::to_string(n++);
        auto result = run_emulationstation_import({file, system, "", state_, data()});
        ASSERT_FALSE(result);
        // Compares the message up to the colon; the parser's own wording after it is not fixed
        // here.
        EXPECT_TRUE(result.error().to_string().starts_with("XML no válido en " + file + ", línea " +
                                                           std::to_string(cut.line) + ":"))
            << result.error().to_string();
        EXPECT_FALSE(fs::exists(db_path(system)));
    }
}

// A list read in runs on worker threads and in one piece: the same items
// in the same order and the same end, whatever the list holds and wherever
// the runs are cut.
TEST_F(ListShapes, AListReadInRunsGivesWhatItGivesReadInOnePiece) {
    // Writes games `from` up to but not including `to`, each on four lines. The numbers run on
    // between calls, so a run that is lost, doubled or out of order shows in the items.
    auto games = [](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i)
            out += "  <game name=\"g" + std::to_string(i) + "\">\n    <description>Game " + std::to_string(i) +
                   " &amp; co</description>\n    <year>19" + std::to_string(70 + i % 30) + "</year>\n  </game>\n";
        return out;
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<menu>\n";
    struct Case {
        std::string name, text;
    };
    // Most of the oddities stand among the later games, where a run may begin or end. "</game>"
    // inside a comment, an instruction or CDATA ends no record, so runs cannot be cut by searching
    // for that text alone. A run parsed without the document type would miss the index="7" it
    // gives each game. The last check takes the late error as cases[7], so new cases belong after
    // it.
    const Case cases[] = {
        {"plain", head + games(0, 60) + "</menu>\n"},
        {"no close tags after the last game", head + games(0, 60)},
        {"comments and an instruction among late games",
         head + games(0, 40) + "<!-- </game> -->\n<?pi </game>?>\n" + games(40, 50) +
             "  <game name=\"c\"><!-- x --><description>C</description></game>\n" + games(50, 60) + "</menu>\n"},
        {"CDATA holding a record end",
         head + games(0, 40) + "  <game name=\"d\"><description><![CDATA[a </game> b]]></description></game>\n" +
             games(40, 60) + "</menu>\n"},
        {"a document type giving every game an attribute",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE menu [<!ATTLIST game index CDATA \"7\">]>\n<menu>\n" + games(0, 60) +
             "</menu>\n"},
        {"a game inside a game",
         head + games(0, 40) + "  <game name=\"outer\"><game name=\"inner\"></game><year>1990</year></game>\n" +
             games(40, 60) + "</menu>\n"},
        {"record ends in other letter cases",
         head + games(0, 30) + "  <GAME name=\"up\"><description>U</description></GAME>\n" + games(30, 60) +
             "</menu>\n"},
        {"an error in a late game", head + games(0, 50) + "  <game name=\"bad\"><year>1990</yaer></game>\n" +
                                        games(50, 60) + "</menu>\n"},
        {"a second root among the games", head + games(0, 40) + "</menu>\n<menu>\n" + games(40, 60) + "</menu>\n"},
        {"a close tag of an element the list did not open",
         head + games(0, 40) + "</vlm-run><vlm-run>\n" + games(40, 60) + "</menu>\n"},
        {"cut short in a late game", head + games(0, 60) + "  <game name=\"cut\"><desc"},
        {"an error after the last game", head + games(0, 60) + "</menu>\n<extra>\n"},
    };
    struct Read {
        std::vector<std::string> items;
        // Either "ok" or the error text, so one comparison covers success and failure, the line
        // number included.
        std::string end;
        std::size_t threads = 0;  // the threads items were made on
    };
    // Reads a file with the given run size and workers. The first callable turns a record into
    // text and may run on a worker; the second collects the items in the order they are delivered.
    auto read = [&](const std::string& path, const import_detail::XmlRunOptions& options) {
        Read out;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        auto st = import_detail::read_xml_file_beside<std::string>(
            path, "game",
            [&](const import_detail::XmlRecord& r, std::string& item) {
                {
                    // Several threads can make items at the same time, so the set of thread ids
                    // needs the lock.
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                // The text below is appended, so anything the item held before has to go first.
                item.clear();
                for (std::size_t i = 0; i < r.attribute_count; ++i)
                    item += r.attributes[i].first + "=" + r.attributes[i].second + " ";
                for (std::size_t i = 0; i < r.child_count; ++i)
                    item += r.children[i].first + ":" + r.children[i].second + " ";
                return r.attribute("name") != nullptr;
            },
            [&](const std::string& item) {
                out.items.push_back(item);
                return vlm::Status();
            },
            *state_, {}, options);
        out.end = st ? "ok" : st.error().to_string();
        out.threads = threads.size();
        return out;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("runs/" + std::to_string(n++) + ".xml", c.text);
        // The reading in one piece is the reference that the runs are compared with.
        const Read whole = read(path, {.run_bytes = 0, .workers = 0});
        const bool read_whole = whole.end == "ok";
        if (read_whole) {
            // Guards the comparison below, which two empty lists would also pass.
            ASSERT_GE(whole.items.size(), 50u);
        }
        // A generated game with a two-digit number takes 100 bytes. A run size of 1 is smaller
        // than any game, while 300 and 2000 bytes hold about 3 and 20 games.
        for (std::size_t run_bytes : {std::size_t{1}, std::size_t{300}, std::size_t{2000}}) {
            SCOPED_TRACE(run_bytes);
            const Read runs = read(path, {.run_bytes = run_bytes, .workers = 2});
            // (A list that fails gives no system, whatever its games
            // reached the writer before.)
            if (read_whole) {
                EXPECT_EQ(runs.items, whole.items);
            }
            EXPECT_EQ(runs.end, whole.end);
            if (c.name == "plain") {
                // Asked of the plain list alone; the other lists need only give the same result,
                // on however many threads.
                EXPECT_GT(runs.threads, 1u);  // the runs went to the workers
            }
        }
    }
    // An error keeps the line where it stands in the file.
    EXPECT_TRUE(read(write("runs/late.xml", cases[7].text), {.run_bytes = 1, .workers = 2})
                    .end.ends_with("línea 203: mismatched tag"));
}

}  // namespace
}  // namespace vlm_desktop::db
