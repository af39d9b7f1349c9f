// The collection's HTML page: golden pages for 0, 1 and 2 systems, the
// page read back by xmllint's HTML parser with every link resolving, and
// the anchor ids.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/fs.h"
#include "common/process.h"
#include "desktop/src/app/collection/export_html.h"

namespace vlm_desktop::app {
namespace {

// Pages are put together by collection_html out of the exporter's own parts, mostly from the
// systems of two_mames, which share one name so that only their positions tell their anchors
// apart. The golden test hands each page to expect_golden, which compares it with a stored file or
// rewrites that file. The parsing test saves the page in a temporary folder for xmllint, then
// scans the same string with regular expressions for ids and links. The last test calls the id and
// escape functions directly. The tests share no changing state.
const std::filesystem::path kGolden = std::filesystem::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/golden";

// Compares with the golden file; VLM_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& text, const std::string& name) {
    const auto file = kGolden / name;
    // Only the presence of the variable counts, so a value of 0 or an empty one also rewrites the
    // files.
    if (std::getenv("VLM_UPDATE_GOLDEN")) {
        ASSERT_TRUE(vlm::write_file_atomic(file, text));
    }
    auto want = vlm::read_file(file);
    // ASSERT_TRUE returns from this helper only, so the caller goes on to its next page; it also
    // guards the dereference below.
    ASSERT_TRUE(want) << file;
    EXPECT_EQ(text, *want) << name;
}

db::GameListRow game(std::string name, bool fav, std::optional<std::string> publisher, std::optional<std::string> year,
                     std::optional<std::string> file) {
    db::GameListRow r;
    r.name = std::move(name);
    r.is_fav = fav;
    r.publisher = std::move(publisher);
    r.genre = "Maze";
    r.year = std::move(year);
    r.filename = std::move(file);
    return r;
}

// One system of the page: its figures, its place in the sorted selection
// and its games in name order.
struct HtmlExportSystem {
    SystemExportFigures figures;
    // Becomes part of the anchor id, which keeps two systems of the same name apart: sys-0-mame
    // and sys-1-mame.
    std::uint64_t position = 0;
    std::vector<db::GameListRow> rows;
};

// The page from the pieces, put together as the collection export does.
std::string collection_html(const ui::UiTexts& t, std::string_view subtitle,
                            std::span<const HtmlExportSystem> systems) {
    // figures and ids run parallel to systems, so index i means the same system in the page top
    // and in the sections.
    std::vector<SystemExportFigures> figures;
    std::vector<std::string> ids;
    for (const auto& s : systems) {
        figures.push_back(s.figures);
        ids.push_back(html_anchor_id(s.position, s.figures.name));
    }
    std::string out = html_page_top(t, subtitle, figures, ids);
    for (std::size_t i = 0; i < systems.size(); ++i) {
        if (!systems[i].rows.empty()) append_html_section(out, t, ids[i], figures[i], db::GameListRows(systems[i].rows));
    }
    out += kHtmlPageEnd;
    return out;
}

std::vector<HtmlExportSystem> two_mames() {
    // The figures are written by hand, not worked out from the rows: the first year 1980 occurs in
    // no game. The name with an apostrophe and angle brackets tests escaping, and the second game
    // tests missing values.
    HtmlExportSystem a{{"mame", "Arcade & Co", 2, 1, 1, "1980", "1981"}, 0, {}};
    a.rows = {game("Ms. Pac-Man's <Tour>", true, "Namco", "1981", "mspacman"),
              game("Pac-Man", false, std::nullopt, std::nullopt, std::nullopt)};
    HtmlExportSystem b{{"mame", "", 0, 0, 0, std::nullopt, std::nullopt}, 1, {}};
    return {a, b};
}

TEST(HtmlExport, GoldenPages) {
    const auto& en = ui::ui_texts(1);
    const auto& es = ui::ui_texts(0);
    expect_golden(collection_html(en, export_subtitle(en, "2025-03-07", 0), {}), "collection_0.html");
    const auto systems = two_mames();
    expect_golden(collection_html(es, export_subtitle(es, "2025-03-07", 1), std::span(systems).first(1)),
                  "collection_1.html");
    expect_golden(collection_html(en, export_subtitle(en, "2025-03-07", 3), systems), "collection_2.html");
}

TEST(HtmlExport, ReadsAsHtmlAndEveryLinkWithGamesResolves) {
    const auto systems = two_mames();
    const std::string page = collection_html(ui::ui_texts(1), "x", systems);
    auto dir = vlm::TempDir::create("html-check");
    ASSERT_TRUE(dir);
    ASSERT_TRUE(vlm::write_file_atomic(dir->path() / "page.html", page));
    auto run = vlm::run_capture({"xmllint", "--html", "--noout", (dir->path() / "page.html").string()},
                                std::chrono::seconds(30));
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->status.success()) << run->err;
    // A successful exit is not enough, as xmllint can repair faulty HTML, report it and still
    // succeed; its error output has to be empty too.
    EXPECT_EQ(run->err, "");
    std::set<std::string> ids, targets;
    // Group 1 is the text between the quotes. href_re asks for a leading #, so it picks up links
    // within the page only.
    const std::regex id_re("id=\"([^\"]+)\""), href_re("href=\"#([^\"]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), id_re), end; it != end; ++it) ids.insert((*it)[1]);
    for (std::sregex_iterator it(page.begin(), page.end(), href_re), end; it != end; ++it) targets.insert((*it)[1]);
    EXPECT_EQ(ids, (std::set<std::string>{"summary", "sys-0-mame"}));
    // The system without games is linked but has no section.
    EXPECT_EQ(targets, (std::set<std::string>{"summary", "sys-0-mame", "sys-1-mame"}));
}

TEST(HtmlExport, AnchorIdsAndEscaping) {
    // ASCII capitals are lowered, while Ñ keeps its case, and letters and number signs outside
    // ASCII stay. Each space or ASCII punctuation mark here becomes its own hyphen, without
    // merging or trimming: " a&b " gives "-a-b-" after the prefix "sys-3-".
    const std::pair<std::string, const char*> cases[] = {
        {"Nintendo 64", "sys-3-nintendo-64"}, {"Sega: Saturn", "sys-3-sega--saturn"},
        {"Pokémon Ñ", "sys-3-pokémon-Ñ"},     {"Ⅻ ½ ٣", "sys-3-Ⅻ-½-٣"},
        {" a&b ", "sys-3--a-b-"},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(html_anchor_id(3, name), id) << name;
    // The apostrophe stays as it is here, unlike in escape_xml_text.
    EXPECT_EQ(html_escape("a&b<c>\"d\" 'e'"), "a&amp;b&lt;c&gt;&quot;d&quot; 'e'");
}

}  // namespace
}  // namespace vlm_desktop::app
