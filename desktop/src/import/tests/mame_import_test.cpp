/*
 * Checks the import of MAME's machine list at two levels: the line reader and catver parser on
 * text in memory, and the whole import from a started program to a finished SQLite file. Most of
 * the import tests write an XML list to disk, wrap it in a small shell script that prints it, and
 * pass that script as the MAME program. They then query the database, the recorded progress and
 * the error text. The fixture's shared state carries the cancel flag and progress between the
 * import and the test. The last two tests need an installed MAME and are skipped without one.
 */
#include "desktop/src/import/mame_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/process.h"
#include "common/testing/wait.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

// Splits the text at each newline and feeds the pieces to the reader in order, without the newline
// but with any carriage return still on them. Text that ends in a newline gives one last empty
// line, and so does empty text.
std::vector<MameMachine> read_list(std::string_view text, const MameImportOptions& options = {}) {
    std::vector<MameMachine> machines;
    MameListReader reader(options, [&](MameMachine&& m) { machines.push_back(std::move(m)); });
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        // When no newline is left, npos goes in as the length, which takes the rest of the text. A
        // start equal to the text's size is still valid for substr and gives an empty line.
        reader.feed_line(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return machines;
}

// Keeps list order and duplicates, so the tests can count how many machines of the same name came
// through.
std::vector<std::string> names(const std::vector<MameMachine>& machines) {
    std::vector<std::string> out;
    for (const auto& m : machines) out.push_back(m.name);
    return out;
}

// The hand-written list of edge cases.
const char* const kEdgeList = R"(<?xml version="1.0"?>
<mame build="test">
	<machine name="multi" sourcefile="x.cpp">
		<description>
		Multi &amp; line
		title
		</description>
		<year>
		19&#56;
		2
		</year>
		<manufacturer>Capcom</manufacturer>
		<display tag="a" rotate="x"/>
		<display tag="b" rotate="270"/>
		<sound channels="0"/>
		<input players="2" buttons="0"/>
		<control type="stick"/>
		<driver status="good" emulation="imperfect"/>
	</machine>
	<machine name="selfclosing" />
	<machine name="entity&amp;name" cloneof="p&amp;q"><description>One line</description></machine>
	<machine name="neogeo" isbios="yes">
		<description>BIOS</description>
	</machine>
	<machine name="norun" runnable="no">
		<description>Not runnable</description>
	</machine>
	<machine name="nodesc">
	</machine>
	<machine name="">
		<description>No name</description>
	</machine>
	<machine name="clone" cloneof="parent">
		<description>Pac &amp; Pal BOOTLEG</description>
		<year>1983</year>
		<manufacturer>CAPCOM</manufacturer>
		<display rotate="0"/>
		<sound channels="2"/>
		<input players="1" buttons="6"/>
		<control type="lightgun"/>
		<control type="joy"/>
	</machine>
	<machine name="clone" ismechanical="yes">
		<description>Hacker's game (hack)</description>
		<driver status="preliminary" emulation="good"/>
	</machine>
	<machine name="clone">
		<description>A hacked version</description>
	</machine>
</mame>
)";

// The list holds ten machines and default options keep four. The six dropped are the self-closing
// one, the one written whole on a single line, the BIOS, the one that is not runnable, the one
// without a description and the one with an empty name. Three machines named "clone" all stay, so
// the reader does not merge equal names.
TEST(MameListReader, LineShapesAndTheMachinesNeverKept) {
    auto machines = read_list(kEdgeList);
    ASSERT_EQ(names(machines), (std::vector<std::string>{"multi", "clone", "clone", "clone"}));
    const MameMachine& multi = machines[0];
    EXPECT_EQ(multi.description, "Multi &amp; linetitle");  // multi-line text is not decoded
    // The lines "19&#56;" and "2" are joined without a space, and &#56; is the character 8, which
    // makes 1982.
    EXPECT_EQ(multi.year, "1982");
    // The first display's rotate is "x", not a number; the value expected is the 270 of the second
    // display.
    EXPECT_EQ(multi.rotate, 270);
    EXPECT_EQ(multi.buttons, 0);
    EXPECT_EQ(multi.control_type, "stick");
    EXPECT_EQ(machines[1].description, "Pac & Pal BOOTLEG");
    EXPECT_EQ(machines[1].clone_of, "parent");
    // This machine lists a lightgun and then a joy; the first control is the one kept.
    EXPECT_EQ(machines[1].control_type, "lightgun");
    EXPECT_EQ(line_attr_value(R"(<m xname="a" name="b">)", "name"), "a");  // plain text match, as documented
    // Spaces around the equals sign do not match, so the search goes on to the second name. In the
    // next check the closing quote is missing, which gives no value rather than the rest of the
    // line.
    EXPECT_EQ(line_attr_value(R"(<m name = "a" name="b">)", "name"), "b");
    EXPECT_EQ(line_attr_value(R"(<m name="a)", "name"), std::nullopt);
}

// Each filter is run alone over the edge list, and each drops exactly one of the four machines
// kept by default.
TEST(MameListReader, FiltersAndCloneModes) {
    struct Case {
        MameImportOptions options;
        std::vector<std::string> kept;
    };
    MameImportOptions bootlegs, hacks, not_working, mechanical, skip_clones, separate;
    bootlegs.skip_bootlegs = true;
    hacks.skip_hacks = true;
    not_working.skip_not_working = true;
    mechanical.skip_mechanical = true;
    skip_clones.clone_mode = 1;
    separate.clone_mode = 2;
    // The expected names are the same in every case because the three clones share a name.
    // Bootlegs and skip_clones drop the first clone, by its "BOOTLEG" in capitals and its cloneof;
    // the other three drop the second, by "(hack)", its preliminary driver and its ismechanical
    // mark.
    const Case cases[] = {
        {bootlegs, {"multi", "clone", "clone"}},
        {hacks, {"multi", "clone", "clone"}},
        {not_working, {"multi", "clone", "clone"}},
        {mechanical, {"multi", "clone", "clone"}},
        {skip_clones, {"multi", "clone", "clone"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(read_list(kEdgeList, c.options)), c.kept);
    auto kept = read_list(kEdgeList, separate);
    ASSERT_EQ(kept.size(), 4u);
    // Mode 2 keeps all four machines but clears the parent, which is "parent" for this machine
    // under default options.
    EXPECT_FALSE(kept[1].clone_of);
    // The hacks filter wants "hack)": "hacked" stays.
    EXPECT_EQ(read_list(kEdgeList, hacks).back().description, "A hacked version");
}

TEST(Catver, MainCategoryOfTheCategorySection) {
    // Only lines between [Category] and the next section count, so RootFolderIcon and late are
    // left out, and the carriage return after the header does no harm. The value is cut at the
    // slash and trimmed. A line with an empty key or no equals sign is skipped, and the second
    // multi line replaces the first: Platform, not Shooter.
    auto map = parse_catver("[FOLDER_SETTINGS]\nRootFolderIcon=cust1\n[Category]\r\nmulti=Shooter / Gallery * Mature *\n"
                            "clone = Maze\nabsent=Sports / Golf\n=Nothing\nnoequals\nmulti=Platform / Run\n[VerAdded]\n"
                            "late=Quiz\n");
    EXPECT_EQ(map, (std::unordered_map<std::string, std::string>{
                       {"multi", "Platform"}, {"clone", "Maze"}, {"absent", "Sports"}}));
}

// Runs the import against scripts that play MAME. Every test gets the database folder, the shared
// import state and the query helpers from the base fixture.
class MameImport : public ImportFixture {
protected:
    // A stand-in MAME: a shell script with the given body.
    std::string stand_in(const std::string& name, const std::string& body) {
        // The script has to be on disk before its mode is changed, and without the execute bits it
        // could not be started as a program.
        std::string path = write(name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    vlm::Result<std::string> run(const std::string& mame, MameImportOptions options = {}) {
        // Only a name that is truly empty gets the default. A name of blanks passes through
        // unchanged, which the failure test relies on to see it refused.
        if (options.system_name.empty()) options.system_name = "MAME";
        return import_mame_listxml(mame, options, state_, data());
    }
};

TEST_F(MameImport, EdgeListIntoADatabaseWithCatverGenres) {
    std::string list = write("list.xml", kEdgeList);
    // The script exits with 9 unless its first argument is -listxml, so a changed command line
    // makes the import fail here instead of passing unnoticed.
    std::string mame = stand_in("mame", "[ \"$1\" = -listxml ] || exit 9\ncat '" + list + "'\n");
    MameImportOptions options;
    // The outer blanks are trimmed, and the colon and slash each become an underscore, which gives
    // the file name Arcade_ A_B checked below.
    options.system_name = " Arcade: A/B ";
    options.catver_path = write("catver.ini", "[Category]\nmulti=Shooter / Gallery *\nclone=Maze\nabsent=Sports\n");
    vlm::log::ScopedCapture capture;
    auto result = run(mame, options);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, db_path("Arcade_ A_B"));
    // Makers that differ only in letter case stay separate. Ids follow byte order, not order of
    // arrival: "CAPCOM" sorts before "Capcom" because A comes before a, although Capcom is read
    // first. The one manufacturer field fills both publishers and developers.
    EXPECT_EQ(rows(*result, "SELECT id, name FROM publishers ORDER BY id"),
              (std::vector<std::string>{"1|CAPCOM", "2|Capcom"}));
    EXPECT_EQ(rows(*result, "SELECT id, name FROM developers ORDER BY id"),
              (std::vector<std::string>{"1|CAPCOM", "2|Capcom"}));
    // Genres come from the catver file rather than from the machines, so Sports gets a row
    // although no machine named absent is in the list.
    EXPECT_EQ(rows(*result, "SELECT id, name FROM genres ORDER BY id"),
              (std::vector<std::string>{"1|Maze", "2|Shooter", "3|Sports"}));
    // The comment column is built from the screen, sound and driver: 270 degrees reads Vertical, 0
    // reads Horizontal, two channels add "2 ch", and zero channels add nothing. Version holds the
    // buttons, "6b" for six and NULL for zero. The genre is looked up by filename, so all three
    // clones get Maze.
    EXPECT_EQ(rows(*result, "SELECT g.id, g.name, filename, publisher_id, developer_id, y.name, genre_id, players_from, "
                            "clone_of, comment, version, control FROM games g LEFT JOIN years y ON y.id = g.year_id "
                            "ORDER BY g.id"),
              (std::vector<std::string>{
                  "1|Multi &amp; linetitle|multi|2|2|1982|2|2|NULL|Vertical · emu: imperfect|NULL|0",
                  "2|Pac & Pal BOOTLEG|clone|1|1|1983|1|1|parent|Horizontal · 2 ch|6b|6",
                  "3|Hacker's game (hack)|clone|NULL|NULL|NULL|1|NULL|NULL|NULL|NULL|NULL",
                  "4|A hacked version|clone|NULL|NULL|NULL|1|NULL|NULL|NULL|NULL|NULL"}));
    EXPECT_TRUE(capture.sink().contains("[import] MAME: parsed=4 inserted=4 db="));
    // The games are written while MAME prints: once it is done, only the
    // makers, years and the analysis are left.
    expect_progress({{"mame:running", 0.05}, {"mame:parsing", 0.15}, {"count:4", 0.30}, {"step:done", 0.98}});

    // The same name again is refused and the first database stays.
    auto again = run(mame, options);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "Ya existe una base de datos con ese nombre:\n  " + db_path("Arcade_ A_B") +
                                             "\n\nElegí otro nombre en el asistente de importación.");
    EXPECT_EQ(count(db_path("Arcade_ A_B"), "SELECT count(*) FROM games"), 4);
}

// A MAME that lists thousands of machines: the bar moves while it prints,
// with the count so far, and goes on through its stages once it is done.
TEST_F(MameImport, ProgressMovesWhileMamePrintsAndThroughItsStages) {
    std::string list = "<?xml version=\"1.0\"?>\n<mame>\n";
    // 4500 machines are enough for two counts while the list streams in, at 2000 and 4000, and
    // leave a remainder of 500 that shows up only in the final count.
    for (int i = 0; i < 4500; ++i)
        list += fmt::format("\t<machine name=\"m{0}\">\n\t\t<description>Game {0}</description>\n\t</machine>\n", i);
    list += "</mame>\n";
    auto result = run(stand_in("mame-big", "cat '" + write("big.xml", list) + "'\n"));
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(count(*result, "SELECT count(*) FROM games"), 4500);
    // The total is not known while MAME prints, so the bar follows 0.05 + 0.10 * n / (n + 20000).
    // At 2000 machines that is about 0.059 and at 4000 about 0.067; it gets closer to 0.15 but
    // cannot reach it before the parsing step sets it.
    expect_progress({{"mame:running", 0.05},
                     {"count:2000", 0.05 + 0.10 * 2000 / 22000},
                     {"count:4000", 0.05 + 0.10 * 4000 / 24000},
                     {"mame:parsing", 0.15},
                     {"count:4500", 0.30},
                     {"step:done", 0.98}});
}

// Goes through the ways an import can fail: no program, a blank name, no output, a bad exit,
// output after the list's end and a list with nothing to keep. Each case has its own system name,
// so one cannot be refused because of another.
TEST_F(MameImport, FailuresLeaveNoDatabase) {
    struct Case {
        std::string mame;
        std::string system;
        std::string error;  // the start of the message
    };
    const std::string missing = (data() / "in" / "no-mame").string();
    // Several scripts print the complete edge list, which has four good machines, and only then go
    // wrong. This shows that the exit status and any later output still decide the result after
    // every machine was read. In the "killed" case $$ is the shell's own process id, so the script
    // ends by signal 9 and not with an exit code.
    const Case cases[] = {
        {missing, "X", "No se encontró mame.exe en:\n  " + missing + "\n\nConfigurá la ruta en Preferencias → MAME."},
        {stand_in("ok", "exit 0\n"), "   ", "El nombre del sistema no puede estar vacío."},
        // MAME's answer to an unknown machine.
        {stand_in("unknown", "echo \"Unknown system 'nosuch'\" >&2\nexit 5\n"), "Unknown",
         "mame -listxml no produjo salida.\nStderr: Unknown system 'nosuch'\n"},
        // Killed in mid-output: the machines read so far are not a list.
        {stand_in("killed", "cat '" + write("part.xml", kEdgeList) + "'\necho 'out of memory' >&2\nkill -9 $$\n"),
         "Killed", "mame -listxml terminó con error (killed by signal 9).\nStderr: out of memory\n"},
        {stand_in("status", "cat '" + write("part2.xml", kEdgeList) + "'\nexit 3\n"), "Status",
         "mame -listxml terminó con error (exit code 3).\nStderr: "},
        // The database is finished as soon as the list's closing tag has
        // come, while MAME exits: a machine after it is not left out unsaid.
        {stand_in("after", "cat '" + write("part3.xml", kEdgeList) +
                               "'\necho '<machine name=\"late\">'\necho '<description>Late</description>'\necho '</machine>'\n"),
         "After", "mame -listxml siguió escribiendo después del final de la lista"},
        // A list without a machine to keep.
        {stand_in("bios", "echo '<mame><machine name=\"neogeo\" isbios=\"yes\"></machine></mame>'\n"), "Bios only",
         "No se encontró ningún juego en: " + (data() / "in" / "bios").string()},
    };
    for (const Case& c : cases) {
        MameImportOptions options;
        options.system_name = c.system;
        auto result = run(c.mame, options);
        ASSERT_FALSE(result) << c.system;
        // The message is compared whole, so "Stderr: " is expected even when the program wrote
        // nothing there.
        EXPECT_EQ(result.error().to_string(), c.error);
        EXPECT_FALSE(fs::exists(db_path(c.system)));
        // The import works on a file at importing_path, and that one must be gone as well as the
        // final database.
        EXPECT_FALSE(fs::exists(importing_path(db_path(c.system))));
    }
}

// MAME before 0.162 writes each machine as a "game", with the same
// children; the 2003-plus line (0.78) names the control on the input.
TEST_F(MameImport, OlderMameListsGiveTheirMachinesOnce) {
    // The document type block has lines that start with "<!ELEMENT game" and "<!ATTLIST game".
    // They declare the elements and must not be read as machines.
    const std::string dtd_146 = "<!DOCTYPE mame [\n<!ELEMENT mame (game+)>\n\t<!ATTLIST mame build CDATA #IMPLIED>\n"
                                "\t<!ELEMENT game (description, year?, manufacturer?)>\n"
                                "\t\t<!ATTLIST game name CDATA #REQUIRED>\n]>\n\n";
    struct Case {
        std::string what, list;
        std::vector<std::string> rows;  // filename, name, clone_of, maker, year, players, comment, control
    };
    // In the first list neogeo is a BIOS and gives no row, and pacman has no display or sound, so
    // its comment is NULL. In the second, the control comes from the input line: doublejoy8way is
    // stored as 4 and joy4way as 0, the same 0 that a nested "joy" gives. Its lines end in CRLF,
    // and no carriage return may reach a stored value.
    const Case cases[] = {
        {"0.146", "<?xml version=\"1.0\"?>\n" + dtd_146 +
                      "<mame build=\"0.146 (Jun 10 2012)\" debug=\"no\" mameconfig=\"10\">\n"
                      "\t<game name=\"neogeo\" sourcefile=\"neogeo.c\" isbios=\"yes\">\n"
                      "\t\t<description>Neo-Geo</description>\n\t</game>\n"
                      "\t<game name=\"puckman\" sourcefile=\"pacman.c\">\n"
                      "\t\t<description>PuckMan (Japan set 1)</description>\n\t\t<year>1980</year>\n"
                      "\t\t<manufacturer>Namco</manufacturer>\n"
                      "\t\t<rom name=\"pm1_prg1.6e\" size=\"2048\" crc=\"f36e88ab\" region=\"maincpu\" offset=\"0\"/>\n"
                      "\t\t<display type=\"raster\" rotate=\"90\" width=\"288\" height=\"224\" "
                      "refresh=\"60.606061\" />\n"
                      "\t\t<sound channels=\"1\"/>\n"
                      "\t\t<input players=\"2\" buttons=\"1\" coins=\"2\">\n\t\t\t<control type=\"joy\" ways=\"4\"/>\n"
                      "\t\t</input>\n\t\t<driver status=\"good\" emulation=\"good\" color=\"good\" sound=\"good\" "
                      "graphic=\"good\" savestate=\"supported\"/>\n\t</game>\n"
                      "\t<game name=\"pacman\" sourcefile=\"pacman.c\" cloneof=\"puckman\" romof=\"puckman\">\n"
                      "\t\t<description>Pac-Man (Midway)</description>\n\t\t<year>1980</year>\n"
                      "\t\t<manufacturer>Namco (Midway license)</manufacturer>\n"
                      "\t\t<input players=\"2\" buttons=\"1\" coins=\"2\">\n\t\t\t<control type=\"joy\" ways=\"4\"/>\n"
                      "\t\t</input>\n\t</game>\n</mame>\n",
         {"puckman|PuckMan (Japan set 1)|NULL|Namco|1980|2|Vertical · 1 ch|0",
          "pacman|Pac-Man (Midway)|puckman|Namco (Midway license)|1980|2|NULL|0"}},
        {"0.78, CRLF", "<?xml version=\"1.0\"?>\r\n<mame build=\"0.78 (Dec 25 2003)\">\r\n"
                       "\t<game name=\"robotron\" sourcefile=\"williams.c\">\r\n"
                       "\t\t<description>Robotron (Solid Blue label)</description>\r\n\t\t<year>1982</year>\r\n"
                       "\t\t<manufacturer>Williams</manufacturer>\r\n"
                       "\t\t<input players=\"2\" control=\"doublejoy8way\" buttons=\"0\" coins=\"3\"/>\r\n"
                       "\t</game>\r\n"
                       "\t<game name=\"mspacman\" sourcefile=\"pacman.c\">\r\n"
                       "\t\t<description>Ms. Pac-Man</description>\r\n\t\t<year>1981</year>\r\n"
                       "\t\t<manufacturer>Midway</manufacturer>\r\n"
                       "\t\t<input players=\"2\" control=\"joy4way\" buttons=\"1\" coins=\"2\"/>\r\n"
                       "\t</game>\r\n</mame>\r\n",
         {"robotron|Robotron (Solid Blue label)|NULL|Williams|1982|2|NULL|4",
          "mspacman|Ms. Pac-Man|NULL|Midway|1981|2|NULL|0"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MameImportOptions options;
        // Each list gets its own system name, because a second import under a name already taken
        // is refused, as the end of the loop checks.
        options.system_name = "Old " + std::to_string(n);
        const std::string mame =
            stand_in("old" + std::to_string(n), "cat '" + write("old" + std::to_string(n) + ".xml", c.list) + "'\n");
        ++n;
        // The left joins keep a game in the result even if its publisher or year is missing, so a
        // lost link shows as NULL instead of a missing row.
        const std::string sql =
            "SELECT filename, g.name, clone_of, p.name, y.name, players_from, comment, control FROM games g "
            "LEFT JOIN publishers p ON p.id = g.publisher_id LEFT JOIN years y ON y.id = g.year_id ORDER BY g.id";
        auto result = run(mame, options);
        ASSERT_TRUE(result) << result.error().to_string();
        EXPECT_EQ(rows(*result, sql), c.rows);
        // Again under the same name: refused, and the system stays as it was.
        auto again = run(mame, options);
        ASSERT_FALSE(again);
        EXPECT_TRUE(again.error().to_string().starts_with("Ya existe una base de datos con ese nombre:"));
        EXPECT_EQ(rows(*result, sql), c.rows);
    }
}

// A program whose output holds no machine list says so, with the output's
// first line, where the name of a list that held only machines not kept
// says no game was found.
TEST_F(MameImport, OutputWithoutAMachineListIsNamedWithItsFirstLine) {
    // Longer than the 120 characters the message quotes, so the last case shows the cut.
    const std::string long_line(200, 'x');
    struct Case {
        std::string what, body, first_line;
    };
    // The first line quoted is the first one that is not blank: the usage case skips an empty line
    // and one of two spaces. For the other program's XML it is the XML declaration, not the
    // element that shows what the file is.
    const Case cases[] = {
        {"a usage text after blank lines", "printf '\\n  \\nUsage: mame [options]\\nMore\\n'\n",
         "Usage: mame [options]"},
        {"another program's XML", "echo '<?xml version=\"1.0\"?>'\necho '<softwarelists/>'\n",
         "<?xml version=\"1.0\"?>"},
        {"a very long line", "echo '" + long_line + "'\n", std::string(120, 'x')},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string mame = stand_in("other" + std::to_string(n++), c.body);
        // All cases import under the default name MAME. A database left by one would make the next
        // fail with the message about a name already in use.
        auto result = run(mame);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(),
                  "La salida de " + mame + " no contiene ninguna lista de máquinas. Su primera línea es: " +
                      c.first_line);
        EXPECT_FALSE(fs::exists(db_path("MAME")));
    }
}

// A list of small machines whose maker, year and description come from
// the given functions (an empty maker or year: no such line).
std::string generated_list(int count, const std::function<std::string(int)>& maker,
                           const std::function<std::string(int)>& year,
                           const std::function<std::string(int)>& title) {
    std::string out = "<?xml version=\"1.0\"?>\n<mame build=\"test\">\n";
    for (int i = 0; i < count; ++i) {
        // The texts go into the XML as they are, without escaping, so the given functions must not
        // return & or <.
        out += fmt::format("\t<machine name=\"m{}\">\n\t\t<description>{}</description>\n", i, title(i));
        if (std::string y = year(i); !y.empty()) out += "\t\t<year>" + y + "</year>\n";
        if (std::string m = maker(i); !m.empty()) out += "\t\t<manufacturer>" + m + "</manufacturer>\n";
        out += "\t</machine>\n";
    }
    return out + "</mame>\n";
}

// Makers and years are numbered in sorted order however late they come,
// every game keeps its own, and the index statistics are those "ANALYZE"
// gives, whether the rows were renumbered while the list streamed in, at
// its end in place, or with their indexes sorted again.
TEST_F(MameImport, GeneratedListsKeepSortedNumbersAndTheIndexStatistics) {
    // Deliberately not in sorted order, so ids given by first appearance would differ from the
    // sorted ones the test expects.
    static const char* kMakers[] = {"Namco", "Sega", "Capcom", "Konami", "Taito", "Irem", "SNK", "Data East"};
    struct Case {
        const char* what;
        int machines;
        std::function<std::string(int)> maker, year, title;
        bool catver;
    };
    // The first case shows all 8 makers and 40 years within its first 40 rows. In the second the
    // maker number falls every 5 rows and the year every 50, so new names keep landing before the
    // old ones. In the third only row 30000 brings "AAA Last" and 1900, which moves every earlier
    // id up by one. In the fourth, rows 100 to 109 repeat the first ten names in capitals: 110
    // rows for 100 names if letter case is ignored, or 1.1 a name.
    const Case cases[] = {
        {"every maker and year in the first rows, out of order", 6000, [](int i) { return std::string(kMakers[i % 8]); },
         [](int i) { return std::to_string(1975 + i * 7 % 40); },
         [](int i) { return fmt::format("Machine {} (set {})", i, i % 4 + 1); }, false},
        {"a new maker and year every few rows, each sorting first, names repeated in other letter cases", 4000,
         [](int i) { return i % 13 == 4 ? std::string() : fmt::format("Maker {:05}", 90000 - i / 5); },
         [](int i) { return i % 7 == 1 ? std::string() : std::to_string(2100 - i / 50); },
         [](int i) { return (i % 3 ? "game " : "GAME ") + std::to_string(i / 2); }, true},
        {"a maker and a year sorting first after 30,000 rows", 30001,
         [](int i) { return std::string(i == 30000 ? "AAA Last" : kMakers[i % 8]); },
         [](int i) { return std::to_string(i == 30000 ? 1900 : 1980 + i % 10); },
         [](int i) { return fmt::format("Machine {}", i); }, false},
        {"names on the step between one and two rows a name", 110,
         [](int i) { return i % 2 ? std::string("Sega") : std::string(); },
         [](int i) { return i % 3 ? std::to_string(1990 + i % 4) : std::string(); },
         [](int i) { return (i < 100 ? "Game " : "GAME ") + std::to_string(i % 100); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = generated_list(c.machines, c.maker, c.year, c.title);
        const std::string list = write(fmt::format("generated{}.xml", n), text);
        MameImportOptions options;
        options.system_name = fmt::format("Generated {}", n++);
        if (c.catver) {
            std::string catver = "[Category]\n";
            // Every third machine gets a genre and the rest have none: m0 is Shooter, m3 is Maze,
            // m6 is Shooter again.
            for (int i = 0; i < c.machines; i += 3)
                catver += fmt::format("m{}={}\n", i, i % 2 ? "Maze" : "Shooter / Vertical *");
            options.catver_path = write(options.system_name + ".ini", catver);
        }
        auto result = run(stand_in(options.system_name + ".sh", "cat '" + list + "'\n"), options);
        ASSERT_TRUE(result) << result.error().to_string();

        std::vector<std::string> want, makers, years;
        int id = 0;
        // The expected rows come from running the line reader over the same text, so this compares
        // the database with the reader. The reader's own rules are checked by the tests at the
        // top.
        for (const MameMachine& m : read_list(text)) {
            const std::string maker = m.manufacturer.value_or("NULL"), year = m.year.value_or("NULL");
            // The maker appears twice, once for the publisher and once for the developer. "NULL"
            // is how the query helper prints a missing value, and ids count up from 1 in list
            // order.
            want.push_back(fmt::format("{}|{}|{}|{}|{}|{}", ++id, m.name, m.description, maker, maker, year));
            if (m.manufacturer) makers.push_back(*m.manufacturer);
            if (m.year) years.push_back(*m.year);
        }
        // std::string sorts by bytes, so SNK comes before Sega. The tables must have the same
        // order by id, with each name once.
        for (auto* names : {&makers, &years}) {
            std::sort(names->begin(), names->end());
            names->erase(std::unique(names->begin(), names->end()), names->end());
        }
        EXPECT_EQ(rows(*result, "SELECT g.id, filename, g.name, p.name, d.name, y.name FROM games g "
                                "LEFT JOIN publishers p ON p.id = g.publisher_id "
                                "LEFT JOIN developers d ON d.id = g.developer_id "
                                "LEFT JOIN years y ON y.id = g.year_id ORDER BY g.id"),
                  want);
        EXPECT_EQ(rows(*result, "SELECT name FROM publishers ORDER BY id"), makers);
        EXPECT_EQ(rows(*result, "SELECT name FROM years ORDER BY id"), years);
        // SQLite checks here that each index agrees with its table, which would fail if rows were
        // renumbered without their index entries.
        EXPECT_EQ(rows(*result, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        // All five indexes on games must exist at the end, including those the import may have
        // built again.
        EXPECT_EQ(rows(*result, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'games' "
                                "ORDER BY name"),
                  (std::vector<std::string>{"idx_games_fav", "idx_games_genre", "idx_games_name",
                                            "idx_games_publisher", "idx_games_year"}));

        const std::string copy = (data() / fmt::format("analysed{}.sqlite", n)).string();
        fs::copy_file(*result, copy);
        {
            auto conn = Connection::open(copy, OpenFlags::read_write_create);
            ASSERT_TRUE(conn);
            // Emptying the table first means that every row compared below was computed by this
            // ANALYZE. The statement would also fail if the import had left no statistics table.
            // The inner block closes the connection before the copy is read again.
            ASSERT_TRUE(conn->exec("DELETE FROM sqlite_stat1; ANALYZE;"));
        }
        const std::string stats = "SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, idx";
        EXPECT_EQ(rows(*result, stats), rows(copy, stats));
    }
}

TEST_F(MameImport, CancelKillsMameAndWritesNothing) {
    // A MAME that never stops printing, and one that prints a line and then
    // nothing for a minute: either ends soon after the cancel (within 10 s,
    // for a busy machine), leaving no file.
    const std::string mames[] = {stand_in("chatty", "exec yes '<machine name=\"m\">'\n"),
                                 stand_in("silent", "echo '<mame>'\nexec sleep 60\n")};
    for (const std::string& mame : mames) {
        // The flag is still set from the round before and would cancel the second import at once.
        state_->cancel = false;
        // Atomic because the import's progress call sets it while the cancelling thread reads it.
        std::atomic<bool> running{false};
        state_->progress_observer = [&](const ImportRunning& r) {
            if (r.message == "mame:running") running = true;
        };
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            vlm::testing::wait_until([&] { return running.load(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into its output
            // Taken before the flag is set, so the measured time covers the whole reaction. It
            // needs no lock, because the main thread reads it only after the join.
            cancelled_at = std::chrono::steady_clock::now();
            state_->cancel = true;
        });
        auto result = run(mame);
        auto ended = std::chrono::steady_clock::now();
        // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
        // thread that is still joinable ends the whole program.
        canceller.join();
        ASSERT_FALSE(result) << mame;
        EXPECT_EQ(result.error().to_string(), kImportCancelled);
        EXPECT_LT(ended - cancelled_at, std::chrono::seconds(10)) << mame;
        EXPECT_FALSE(fs::exists(db_path("MAME")));
    }
}

TEST_F(MameImport, RealMameListOfFourMachines) {
    auto mame = vlm::find_tool(fs::path(), "mame", {"/usr/games"});
    if (!mame) GTEST_SKIP() << "mame not installed";
    // The script passes on the -listxml it is given and adds four machine names, so MAME prints
    // only those. Three rows are expected, since neogeo is a BIOS.
    std::string stand = stand_in("mame-four", "exec '" + mame->string() + "' \"$1\" pacman puckman mspacman neogeo\n");
    auto result = run(stand);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(rows(*result, "SELECT filename, g.name, clone_of, p.name, players_from, comment, control FROM games g "
                            "LEFT JOIN publishers p ON p.id = g.publisher_id ORDER BY g.id"),
              (std::vector<std::string>{
                  "mspacman|Ms. Pac-Man|NULL|Midway / General Computer Corporation|2|Vertical · 1 ch|0",
                  "pacman|Pac-Man (Midway)|puckman|Namco (Midway license)|2|Vertical · 1 ch|0",
                  "puckman|Puck Man (Japan set 1)|NULL|Namco|2|Vertical · 1 ch|0"}));
}

// The whole machine list of the installed MAME (about 270 MB of output).
TEST_F(MameImport, RealFullMachineList) {
    auto mame = find_mame(data());
    auto sqlite = vlm::find_tool(fs::path(), "sqlite3");
    if (!mame || !sqlite) GTEST_SKIP() << "mame or sqlite3 not installed";
    auto result = run(mame->string());
    ASSERT_TRUE(result) << result.error().to_string();
    // Reads the result with the sqlite3 command-line tool, which puts | between columns and a
    // newline after each row; hence the "\n" in the expected texts. EXPECT is used because ASSERT
    // cannot stand in a lambda that returns a value.
    auto query = [&](const std::string& sql) {
        auto r = vlm::run_capture({sqlite->string(), *result, sql}, std::chrono::seconds(60));
        EXPECT_TRUE(r && r->status.success());
        return r ? r->out : std::string();
    };
    // std::stoll stops at the trailing newline. It throws on empty text, so a query that printed
    // nothing also fails the test.
    EXPECT_GT(std::stoll(query("SELECT count(*) FROM games;")), 20000);
    EXPECT_EQ(query("SELECT count(*) FROM games WHERE name = '' OR filename IN ('neogeo', '');"), "0\n");
    EXPECT_EQ(query("SELECT name, clone_of FROM games WHERE filename = 'pacman';"), "Pac-Man (Midway)|puckman\n");
    // Both tables are filled from the manufacturer field, so their sizes must agree.
    EXPECT_EQ(query("SELECT count(*) FROM publishers;"), query("SELECT count(*) FROM developers;"));
    EXPECT_EQ(query("SELECT count(*) FROM games WHERE publisher_id IS NOT NULL AND publisher_id NOT IN "
                    "(SELECT id FROM publishers);"),
              "0\n");
    // Holds when the ids run from 1 without gaps: ids 1, 2 and 4 would give a maximum of 4 against
    // a count of 3.
    EXPECT_EQ(query("SELECT max(id) = count(*) FROM games;"), "1\n");
}

}  // namespace
}  // namespace vlm_desktop::db
