// The collection exports' writers compared byte for byte with golden
// texts, the XML read back by xmllint, the order of systems, the export
// date and the per-system file names.
#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/process.h"
#include "desktop/src/app/collection/export_writers.h"
#include "desktop/src/app/game_list/routines.h"
#include "desktop/src/db/system_file_name.h"

namespace vlm_desktop::app {
namespace {

using namespace std::chrono;

// Small hand-made systems, games and names go into the export writers, and the returned text has
// to match exactly. For the XML writers there is a second check: xmllint_accepts saves the text to
// a temporary file and lets an outside parser judge it, so a golden string that is itself
// malformed would not pass. The CSV and subtitle tests use both English and Spanish texts, while
// the ordering and file name tests work on plain lists. No state is carried from one test to the
// next.
const ui::UiTexts& english() { return ui::ui_texts(1); }
const ui::UiTexts& spanish() { return ui::ui_texts(0); }

// True when xmllint reads the text as well-formed XML.
bool xmllint_accepts(const std::string& xml) {
    // A folder, file or xmllint run that fails also gives false. The tests that expect a refusal
    // therefore also expect an acceptance, which shows that the tool really ran.
    auto dir = vlm::TempDir::create("xml-check");
    if (!dir) return false;
    const auto file = dir->path() / "doc.xml";
    if (!vlm::write_file_atomic(file, xml)) return false;
    auto run = vlm::run_capture({"xmllint", "--noout", file.string()}, std::chrono::seconds(30));
    return run && run->status.success();
}

TEST(ExportCsv, GoldenTables) {
    const SystemExportFigures systems[] = {
        {"Arcade", "Coin-op, classic", 12, 3, 4, "1980", "1999"},
        {"The \"Best\"", "", 0, 0, 0, std::nullopt, std::nullopt},
        {"Line\nbreak", "x", 1, 1, 1, "19,80", "1981"},
        {"=SUM(A1)", "-", 2, 1, 1, "1982", "1982"},  // a spreadsheet keeps them text
    };
    // The text opens with the UTF-8 byte order mark. A comma, quote or line break puts a field in
    // quotes, inner quotes are doubled, and a missing year leaves an empty field. A leading = or -
    // gets an apostrophe in front, so =SUM(A1) is not taken for a formula.
    EXPECT_EQ(collection_csv(english(), systems),
              "\xEF\xBB\xBF"
              "System,Category,Games,Publishers,Genres,Year min,Year max\n"
              "Arcade,\"Coin-op, classic\",12,3,4,1980,1999\n"
              "\"The \"\"Best\"\"\",,0,0,0,,\n"
              "\"Line\nbreak\",x,1,1,1,\"19,80\",1981\n"
              "'=SUM(A1),'-,2,1,1,1982,1982\n");
    // Without systems the header line is still written.
    EXPECT_EQ(collection_csv(spanish(), {}),
              "\xEF\xBB\xBF"
              "Sistema,Categoría,Juegos,Editores,Géneros,Año mín,Año máx\n");
}

TEST(ExportCsv, QuotingTable) {
    // A lone carriage return is enough to need quotes, whereas a semicolon is not, since the
    // separator is the comma.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"cr\rlf", "\"cr\rlf\""}, {"", ""}, {"semi;colon", "semi;colon"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ui::csv_escape_field(in), out) << in;
}

TEST(ExportOrder, SystemsSortByLowerCasedName) {
    const std::vector<std::string> names = {"mame", "Atari 2600", "MAME", "Éxito", "Zx", "a"};
    // Index 9 lies past the list: the empty name, first.
    const std::vector<std::uint64_t> selection = {0, 1, 2, 3, 4, 5, 9};
    // The keys in order are "" (9), "a" (5), "atari 2600" (1), "mame" (0 and 2), "zx" (4) and
    // "éxito" (3). The accented é sorts after z because letters compare by their code, not by a
    // language's alphabet.
    EXPECT_EQ(sort_export_selection(names, selection), (std::vector<std::uint64_t>{9, 5, 1, 0, 2, 4, 3}));
    // Breaking the tie by index would give 0, 2, so this input tells a stable sort from that.
    const std::vector<std::uint64_t> flipped = {2, 0};
    EXPECT_EQ(sort_export_selection(names, flipped), flipped);  // equal keys keep their order
}

TEST(ExportDate, UtcDateAndSubtitle) {
    const auto at = [](int y, unsigned m, unsigned d, int h, int min) {
        return sys_days{year{y} / m / d} + hours{h} + minutes{min};
    };
    // 00:30 on 6 January in a zone two hours ahead is 22:30 UTC the day before.
    EXPECT_EQ(export_date_text(at(2026, 1, 5, 22, 30)), "2026-01-05");
    EXPECT_EQ(export_date_text(at(2025, 3, 7, 18, 5)), "2025-03-07");
    // An hour before the epoch comes out as the epoch's own day, not as 1969-12-31.
    EXPECT_EQ(export_date_text(at(1969, 12, 31, 23, 0)), "1970-01-01");
    EXPECT_EQ(export_subtitle(english(), "2026-03-07", 1), "Generated on 2026-03-07  ·  1 system selected");
    EXPECT_EQ(export_subtitle(spanish(), "2026-03-07", 3), "Generado el 2026-03-07  ·  3 sistemas seleccionados");
    // Zero takes the plural form; the singular is for exactly 1.
    EXPECT_EQ(export_subtitle(english(), "2026-03-07", 0), "Generated on 2026-03-07  ·  0 systems selected");
}

TEST(ExportXml, EscapingDropsWhatXmlForbids) {
    // The input is plain text, never markup already escaped, so the & of "&amp;" is escaped once
    // more.
    EXPECT_EQ(escape_xml_text("A&B <c> \"d\" 'e' &amp;"), "A&amp;B &lt;c&gt; &quot;d&quot; &apos;e&apos; &amp;amp;");
    // The explicit length is needed because a plain C string would end at the inner NUL. The 14
    // bytes are 13 written characters and the literal's closing NUL; tab, line feed and carriage
    // return survive, the other control characters are dropped.
    EXPECT_EQ(escape_xml_text(std::string("t\tl\nr\rx\x01y\x1Fz\0w", 14)), "t\tl\nr\rxyzw");
    EXPECT_EQ(escape_xml_text("Pokémon"), "Pokémon");
}

TEST(ExportXml, HyperSpinGolden) {
    db::ExportGameRow pac{"pacman", "Pac-Man", std::nullopt, "Namco", "1980", "Maze", "1-2", "Joystick", "1", "3.5"};
    // With an empty ROM name, the title stands in for the game's name attribute. The control
    // character between the angle brackets vanishes, leaving "&lt;&gt;".
    db::ExportGameRow odd{"", "Tom & Jerry's <\x07>", std::string("parent"), "", "", "", "", "", "", ""};
    const std::vector<db::ExportGameRow> rows = {pac, odd};
    const std::string xml = hyperspin_game_xml(rows);
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\"?>\n"
              "<menu>\n"
              "  <game name=\"pacman\" index=\"\" image=\"\">\n"
              "    <description>Pac-Man</description>\n"
              "    <cloneof></cloneof>\n"
              "    <crc></crc>\n"
              "    <manufacturer>Namco</manufacturer>\n"
              "    <year>1980</year>\n"
              "    <genre>Maze</genre>\n"
              "    <rating></rating>\n"
              "    <players>1-2</players>\n"
              "    <ctrltype>Joystick</ctrltype>\n"
              "    <buttons>1</buttons>\n"
              "    <score>3.5</score>\n"
              "    <enabled>Yes</enabled>\n"
              "  </game>\n"
              "  <game name=\"Tom &amp; Jerry&apos;s &lt;&gt;\" index=\"\" image=\"\">\n"
              "    <description>Tom &amp; Jerry&apos;s &lt;&gt;</description>\n"
              "    <cloneof>parent</cloneof>\n"
              "    <crc></crc>\n"
              "    <manufacturer></manufacturer>\n"
              "    <year></year>\n"
              "    <genre></genre>\n"
              "    <rating></rating>\n"
              "    <players></players>\n"
              "    <ctrltype></ctrltype>\n"
              "    <buttons></buttons>\n"
              "    <score></score>\n"
              "    <enabled>Yes</enabled>\n"
              "  </game>\n"
              "</menu>\n");
    EXPECT_TRUE(xmllint_accepts(xml));
    // No games still gives a complete document with an empty menu element.
    EXPECT_EQ(hyperspin_game_xml({}), "<?xml version=\"1.0\"?>\n<menu>\n</menu>\n");
}

TEST(ExportXml, SystemsGolden) {
    const std::vector<std::string> names = {"Vizodu", "A & B", std::string("Ctl\x02name")};
    const std::string xml = rlui_systems_xml(names);
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\"?>\n"
              "<menu>\n"
              "  <system name=\"Vizodu\"/>\n"
              "  <system name=\"A &amp; B\"/>\n"
              "  <system name=\"Ctlname\"/>\n"
              "</menu>\n");
    EXPECT_TRUE(xmllint_accepts(xml));
    EXPECT_FALSE(xmllint_accepts("<menu>\x02</menu>\n"));  // the reader does refuse control characters
}

TEST(ExportXml, RawBytesAndNoncharactersStillGiveWellFormedDocuments) {
    // A ROM-folder name kept as raw bytes, U+FFFE, a C1 control and a C0 one.
    const std::string name = "Bad\xFF\xFE name \xEF\xBF\xBE x\x01\xC2\x85y";
    // Each byte that is not valid UTF-8 becomes one U+FFFD, so \xFF\xFE gives two. U+FFFE and both
    // control characters are removed, which leaves two spaces side by side before "xy".
    EXPECT_EQ(escape_xml_text(name), "Bad\uFFFD\uFFFD name  xy");
    EXPECT_EQ(escape_markup(name, false), "Bad\uFFFD\uFFFD name  xy");
    // CSV has no forbidden characters, so only the invalid bytes are replaced; U+FFFE and the
    // control characters stay.
    EXPECT_EQ(ui::csv_escape_field(name), "Bad\uFFFD\uFFFD name \uFFFE x\x01\u0085y");
    EXPECT_TRUE(xmllint_accepts(rlui_systems_xml(std::vector<std::string>{name})));
    db::ExportGameRow row;
    row.title = name;
    // The same name goes in as ROM name and title, so it is tested both inside an attribute and as
    // element text.
    row.rom_name = name;
    EXPECT_TRUE(xmllint_accepts(hyperspin_game_xml(std::span(&row, 1))));
    EXPECT_FALSE(xmllint_accepts("<menu>\xFF\xEF\xBF\xBE</menu>\n"));  // what the reader refuses
}

TEST(ExportFileNames, StemsAndCollisions) {
    // Each of the nine characters in the third name becomes one underscore, and outer spaces are
    // trimmed. A blank name, "." and "..", and a name with a tab inside give no stem; "../.."
    // does, because its slash is replaced first and no longer separates folders.
    const std::pair<std::string, std::optional<std::string>> stems[] = {
        {"Atari 2600", "Atari 2600"}, {"A:B", "A_B"}, {"a\"*/:<>?\\|z", "a_________z"},
        {"  padded  ", "padded"},     {"   ", std::nullopt}, {".", std::nullopt},
        {"..", std::nullopt},         {"../..", ".._.."},   {std::string("tab\tname"), std::nullopt},
    };
    for (const auto& [name, stem] : stems) EXPECT_EQ(db::system_file_stem(name), stem) << name;
    // A/B, A:B and A?B all have the stem A_B, so the second and third get (2) and (3) in list
    // order. The name without a stem keeps an empty place, so that result i still belongs to name
    // i.
    const std::vector<std::string> names = {"A/B", "A:B", "..", "A?B", "C"};
    EXPECT_EQ(hyperspin_file_names(names),
              (std::vector<std::optional<std::string>>{"A_B.xml", "A_B (2).xml", std::nullopt, "A_B (3).xml", "C.xml"}));
}

}  // namespace
}  // namespace vlm_desktop::app
