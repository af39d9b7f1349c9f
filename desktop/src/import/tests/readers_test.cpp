/*
 * Checks the readers that feed an import: entity decoding, folder listing and the tables taken
 * from mdb-export. The decoding tests compare strings directly, and the listing tests build a
 * small tree in a temporary folder. The MdbExportTest fixture writes a shell script under tools/
 * before each test, so starting the process, splitting its output and turning its failures into
 * results run end to end without the real program. One further test uses the installed mdb-export
 * and is skipped when there is none.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/process.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/import/file_listing.h"
#include "desktop/src/import/mdb_export.h"
#include "desktop/src/import/reader_text.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// ------------------------------------------------------- entity decoding

TEST(ReaderText, DecodeEntities) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A numeric reference needs digits and a closing semicolon; a plus sign is accepted, a minus
    // is not. Values that are no character stay as written: a surrogate, anything above 0x10FFFF,
    // and 4294967296, which is 2^32 and would become 0 if it wrapped in 32 bits.
    const Case cases[] = {
        {"&#65;&#x41;&#X41;&#+65;", "AAAA"},
        {"&#-65;", "&#-65;"},
        {"&#65", "&#65"},
        {"&#;", "&#;"},
        {"&#xD800;&#x110000;&#4294967296;", "&#xD800;&#x110000;&#4294967296;"},
        {"a&#0;b", "a&#0;b"},  // never a NUL
        // Named references twice, numeric ones once.
        {"Tom &amp;amp; Jerry", "Tom & Jerry"},
        {"&#38;amp;", "&"},
        {"&amp;lt;", "<"},
        {"&amp;amp;amp;", "&amp;"},
        {"&amp;amp;lt;", "<"},
        {"&amp;#65;", "&#65;"},
        {"&#38;#65;", "&#65;"},
        {"a&nbsp;b &amp;nbsp;c", "a b  c"},
        {"&AMP;&Lt;", "&AMP;&Lt;"},
        {"Tom &amp; Jerry&trade; &ndash; &eacute;", "Tom & Jerry\u2122 \u2013 &eacute;"},
        {"&#x1F600;", "\U0001F600"},
        {"&", "&"},
    };
    // The numeric pass comes first and its output is not scanned again by it. So "&#38;amp;"
    // becomes "&amp;" and then "&", while "&amp;#65;" stops at "&#65;" because the ampersand
    // appears too late for the numeric pass.
    for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
    // One named pass: each name over what the names before it left.
    EXPECT_EQ(decode_named_entities("&amp;lt; &amp;amp; &lt;amp; &#65;"), "< &amp; <amp; &#65;");
}

// ------------------------------------------------------------ file listing

TEST(FileListing, ExtensionsStemsOrderAndRecursion) {
    TempDir dir;
    const fs::path root = dir.path();
    // The names cover mixed case, two dots, a leading dot, no dot at all and a non-ASCII first
    // letter.
    for (const char* f : {"zelda.png", "apple.PNG", "Apple.png", "archive.tar.gz", ".hidden", "noext", "Éclair.png",
                          "sub/deep.png"}) {
        write_file(root / f, "x");
    }
    // A folder whose own name ends in .png must be both listed as an entry and, in a recursive
    // listing, searched for its contents.
    fs::create_directories(root / "art.png" / "inner");
    write_file(root / "art.png" / "inside.png", "x");

    auto names = [](const std::vector<ListedFile>& v) {
        std::vector<std::string> out;
        for (const auto& f : v) out.push_back(f.file_name);
        return out;
    };
    auto flat = list_files_recursive(root, {"PNG"}, false);
    ASSERT_EQ(flat.size(), 5u);
    // Both names are "apple.png" in lower case, so the sort leaves their order open and either may
    // come first.
    EXPECT_EQ(flat[0].stem.substr(0, 5) == "apple" || flat[0].stem.substr(0, 5) == "Apple", true);
    EXPECT_EQ(names(flat)[2], "art.png");  // a folder with the extension is listed
    EXPECT_EQ(names(flat)[3], "zelda.png");
    // É starts with a byte above 0x7F in UTF-8, so it sorts after "zelda".
    EXPECT_EQ(names(flat)[4], "Éclair.png");  // sorted by its lower-case bytes
    // Extensions are given without the dot; ".png" matches nothing.
    EXPECT_EQ(list_files_recursive(root, {".png"}, false).size(), 0u);

    auto deep = names(list_files_recursive(root, {"png"}, true));
    // The five flat entries plus sub/deep.png and art.png/inside.png.
    EXPECT_EQ(deep.size(), 7u);
    EXPECT_NE(std::find(deep.begin(), deep.end(), "deep.png"), deep.end());
    EXPECT_NE(std::find(deep.begin(), deep.end(), "inside.png"), deep.end());

    auto gz = list_files_recursive(root, {"gz"}, false);
    ASSERT_EQ(gz.size(), 1u);
    EXPECT_EQ(gz[0], (ListedFile{"archive.tar", "archive.tar.gz"}));
    // An empty extension selects names that have none. A leading dot starts a name and not an
    // extension, so .hidden counts, and so does the folder sub.
    auto none = names(list_files_recursive(root, {""}, false));
    EXPECT_EQ(none, (std::vector<std::string>{".hidden", "noext", "sub"}));
    EXPECT_TRUE(list_files_recursive(root / "missing", {"png"}, true).empty());
}

TEST(FileListing, LinkCycleTerminates) {
    TempDir dir;
    const fs::path root = dir.path() / "roms";
    write_file(root / "a" / "game.zip", "x");
    // loop leads back to the root and again is a second way into a, so game.zip can be reached by
    // many paths. The walk must end and report the file once.
    fs::create_directory_symlink(root, root / "a" / "loop");
    fs::create_directory_symlink(root / "a", root / "again");
    auto files = list_files_recursive(root, {"zip"}, true);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].file_name, "game.zip");
}

// ------------------------------------------------------------ mdb-export

class MdbExportTest : public ::testing::Test {
protected:
    // A stand-in for mdb-export that prints recorded output for each table
    // and records its arguments.
    void SetUp() override {
        tools_ = dir_.path() / "tools";
        fs::create_directories(tools_);
        // Row filter cases. Rows 1, 2 and -3 have 42 fields, and row 6 has 70. The ids "+", "+-7"
        // and "4a" are not whole numbers and row 5 has three fields, so those four are dropped.
        // Row 2 also holds doubled quotes, a line feed and a tab inside quotes, and ends in CR LF.
        write_file(tools_ / "games.out",
                   "ID\tName\tMemo\n"
                   "1\t\"Pac-Man\"" + std::string(40, '\t') + "\n"
                   "2\t\"Say \"\"Hi\"\"\"\t\"line one\nline two\ttabbed\"" + std::string(39, '\t') + "\r\n"
                   "-3\t\"Neg\"" + std::string(40, '\t') + "\n"
                   "+\t\"Plus\"" + std::string(40, '\t') + "\n"
                   "+-7\t\"Two signs\"" + std::string(40, '\t') + "\n"
                   "4a\t\"Letter\"" + std::string(40, '\t') + "\n"
                   "5\t\"Short\"\t\n"
                   "6" + std::string(69, '\t') + "\n");
        // The blank line and the one-field line must be dropped. The byte \xe9 alone is not valid
        // UTF-8.
        write_file(tools_ / "genres.out",
                   "ID\tName\r\n"
                   "1\t\"Shooter\"\r\n"
                   "\r\n"
                   "lonely\r\n"
                   "2\t\"Caf\xe9\"\r\n");
        // The empty loop leaves the last argument, the table name, in $last. The three failing
        // branches write to stderr and exit with 1, so the reader can tell them apart by message
        // alone.
        write_file(tools_ / "mdb-export",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                   "for last; do :; done\n"
                   "case \"$last\" in\n"
                   "  Games) cat \"$(dirname \"$0\")/games.out\" ;;\n"
                   "  Genres) cat \"$(dirname \"$0\")/genres.out\" ;;\n"
                   "  Empty) printf '  \\n' ;;\n"
                   "  Odd) printf 'ID\\tName\\r\\n1\\t\"\\355\\240\\200\"\\r\\n' ;;\n"
                   "  Missing) echo 'Error: Table Missing does not exist in this database.' >&2; exit 1 ;;\n"
                   "  Old) echo 'Cannot find Old' >&2; exit 1 ;;\n"
                   "  *) echo 'Couldn'\"'\"'t open database.' >&2; exit 1 ;;\n"
                   "esac\n");
        ::chmod((tools_ / "mdb-export").c_str(), 0755);
    }
    TempDir dir_;
    fs::path tools_;
};

TEST_F(MdbExportTest, GamesRecordsStayWholeAcrossLineBreaks) {
    auto program = find_mdb_export(dir_.path());
    ASSERT_TRUE(program) << program.error().chain();
    EXPECT_EQ(*program, tools_ / "mdb-export");
    auto t = run_mdb_export(*program, "/data/coll.mdb", "Games");
    ASSERT_TRUE(t) << t.error().chain();
    EXPECT_EQ(t->header, (std::vector<std::string>{"ID", "Name", "Memo"}));
    // Four of the eight records survive: 1, 2, -3 and 6.
    ASSERT_EQ(t->rows.size(), 4u);
    EXPECT_EQ(t->rows[0][1], "\"Pac-Man\"");
    EXPECT_EQ(t->rows[1][0], "2");
    EXPECT_EQ(t->rows[1][2], "\"line one\nline two\ttabbed\"");
    EXPECT_EQ(mdb_field_value(t->rows[1][1]), "Say \"Hi\"");
    EXPECT_EQ(t->rows[1].back(), "");  // the CR before the line feed is not part of the field
    EXPECT_EQ(t->rows[2][0], "-3");
    EXPECT_EQ(t->rows[3][0], "6");
    // The 70 fields of this record are cut to 61; shorter accepted rows keep their length.
    EXPECT_EQ(t->rows[3].size(), 61u);

    std::ifstream args(tools_ / "args.txt");
    std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    // One argument per line: the delimiter option, a real tab as its value, the database, then the
    // table.
    EXPECT_EQ(all, "-d\n\t\n/data/coll.mdb\nGames\n");
}

TEST_F(MdbExportTest, LookupTablesMissingTablesAndErrors) {
    const fs::path program = tools_ / "mdb-export";
    auto genres = run_mdb_export(program, "c.mdb", "Genres");
    ASSERT_TRUE(genres);
    ASSERT_EQ(genres->rows.size(), 2u);
    EXPECT_EQ(genres->rows[0], (std::vector<std::string>{"1", "\"Shooter\""}));
    EXPECT_EQ(genres->rows[1][1], "\"Caf\u00e9\"");  // not UTF-8: read as Latin-1
    // An encoded surrogate is not UTF-8 either: it must not be stored as text.
    auto odd = run_mdb_export(program, "c.mdb", "Odd");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->rows.size(), 1u);
    // The script prints the bytes ED A0 80, the UTF-8 pattern of surrogate U+D800. Read as
    // Latin-1, they become three separate characters.
    EXPECT_EQ(odd->rows[0][1], "\"\u00ed\u00a0\u0080\"");

    // A table that is absent, under either wording of the message, or whose output is blank gives
    // an empty table and not an error, so callers need no special case for it.
    for (const char* table : {"Missing", "Old", "Empty"}) {
        auto t = run_mdb_export(program, "c.mdb", table);
        ASSERT_TRUE(t) << table;
        EXPECT_EQ(*t, MdbTable{}) << table;
    }
    // Other failures are errors that carry the program's stderr unchanged, final line feed
    // included.
    auto bad = run_mdb_export(program, "c.mdb", "Broken");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "mdb-export falló en tabla 'Broken': Couldn't open database.\n");

    // A program that cannot be started has no stderr to quote, so its message differs from that of
    // one that ran and failed.
    auto gone = run_mdb_export(tools_ / "nothing-here", "c.mdb", "Games");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().to_string(), "Error al ejecutar mdb-export para tabla 'Games'");
    EXPECT_FALSE(run_mdb_export("mdb-export", "c.mdb", "Games"));
}

TEST(MdbExport, RealProgramOnAFileThatIsNotAccess) {
    auto program = vlm::find_tool(fs::path(), "mdb-export");
    if (!program) GTEST_SKIP() << "mdb-export not installed";
    TempDir dir;
    const std::string file = dir.file("fake.mdb");
    write_file(file, "this is not an Access database");
    auto t = run_mdb_export(*program, file, "Games");
    ASSERT_FALSE(t);
    // Only the prefix is compared, since the rest is the installed program's own wording.
    EXPECT_EQ(t.error().to_string().rfind("mdb-export falló en tabla 'Games': ", 0), 0u) << t.error().to_string();
}

TEST(MdbExport, Unescape) {
    // A backslash is removed before a quote or another backslash. Before n, or at the very end, it
    // stays.
    EXPECT_EQ(unescape_mdb_field("It\\'s a \\\\ path \\n end\\"), "It's a \\ path \\n end\\");
    // The outer quotes go, the doubled quote becomes one and the escape is resolved; an unquoted
    // value passes unchanged.
    EXPECT_EQ(mdb_field_value("\"O\\'Brien\"\"s\""), "O'Brien\"s");
    EXPECT_EQ(mdb_field_value("12"), "12");
}

}  // namespace
}  // namespace vlm_desktop::db
