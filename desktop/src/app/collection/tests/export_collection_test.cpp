// The collection exports over real system databases: the workbook read
// back with python3's standard library (sheets, merges, panes, filters,
// fills, formats, sizes, properties), sheet names, the writer's refusals,
// and the databases only read (a missing one is never created).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/process.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/app/collection/export_collection.h"
#include "desktop/src/app/collection/export_xlsx.h"
#include "desktop/src/db/system_db.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const fs::path kReader = fs::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/tools/xlsx_summary.py";

// The facts python3 reads from the workbook, one per line.
std::vector<std::string> read_workbook(const std::string& bytes) {
    auto dir = vlm::TempDir::create("xlsx-read");
    EXPECT_TRUE(dir);
    const fs::path file = dir->path() / "book.xlsx";
    EXPECT_TRUE(vlm::write_file_atomic(file, bytes));
    auto run = vlm::run_capture({"python3", kReader.string(), file.string()}, seconds(60));
    EXPECT_TRUE(run);
    EXPECT_TRUE(run->status.success()) << run->err;
    std::vector<std::string> lines;
    std::string_view out = run->out;
    while (!out.empty()) {
        const auto nl = out.find('\n');
        lines.emplace_back(out.substr(0, nl));
        out = nl == std::string_view::npos ? std::string_view{} : out.substr(nl + 1);
    }
    return lines;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class CollectionExport : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = vlm::TempDir::create("collection-export");
        ASSERT_TRUE(dir);
        dir_ = std::move(*dir);
        app_.config.language = config::UiLanguage::English;
    }
    // A system database with games (name, year, publisher) and one genre.
    fs::path database(const std::string& file, std::vector<std::tuple<const char*, const char*, bool>> games) {
        const fs::path path = dir_.path() / (file + ".sqlite");
        auto db = db::open_system_db(path.string());
        EXPECT_TRUE(db);
        EXPECT_TRUE(db->conn().exec("INSERT INTO publishers(name) VALUES('Namco')"));
        EXPECT_TRUE(db->conn().exec("INSERT INTO genres(name) VALUES('Maze')"));
        for (const auto& [name, year, fav] : games) {
            const std::string y(year);
            EXPECT_TRUE(db->conn().exec("INSERT INTO years(name) SELECT '" + y +
                                        "' WHERE NOT EXISTS (SELECT 1 FROM years WHERE name = '" + y + "')"));
            EXPECT_TRUE(db->conn().exec(
                "INSERT INTO games(name, filename, is_fav, publisher_id, genre_id, year_id) VALUES('" +
                std::string(name) + "', '" + name + "', " + (fav ? "1" : "0") +
                ", 1, 1, (SELECT id FROM years WHERE name = '" + year + "'))"));
        }
        db->close();
        return path;
    }
    const system_clock::time_point kDay = sys_days{2025y / 3 / 7} + hours(18);
    vlm::TempDir dir_;
    DesktopApp app_;
};

TEST_F(CollectionExport, WorkbookReadsBackWithItsLayout) {
    app_.systems = {
        {"Vizodu: Classics / 80s", database("a", {{"Pac-Man", "1980", true}, {"Galaga", "1981", false}}), "Arcade"},
        {"Empty", database("b", {}), std::nullopt},
        {"Missing", dir_.path() / "missing.sqlite", std::nullopt},
        {"Broken", {}, std::nullopt},
        {"Big", database("c", {{"Dig Dug", "1982", false}}), "Arcade"},
        {"Vizodu", {}, std::nullopt},
        {"Other", {}, std::nullopt},
        {" /:* ", database("d", {{"Xevious", "1982", false}}), std::nullopt},
    };
    const std::vector<std::uint64_t> selection{7, 0, 1, 2, 4, 99};
    auto bytes = export_collection_xlsx(export_source(app_), selection, kDay);
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    const auto facts = read_workbook(*bytes);
    // Sheets: the summary, then one per system with games, in name order
    // (" /:* " is named after its index; "Empty" and "Missing" get none).
    std::vector<std::string> sheets;
    for (const auto& f : facts) {
        if (f.starts_with("sheet ")) sheets.push_back(f.substr(6));
    }
    EXPECT_EQ(sheets, (std::vector<std::string>{"Systems", "Sys7", "Big", "Vizodu Classics  80s"}));
    const std::string g = "Vizodu Classics  80s ";
    for (const std::string& line : std::vector<std::string>{
             // Widths are stored with the writer's padding of 0.71 characters.
             "Systems merge A1:G1", "Systems merge A2:G2", "Systems freeze A5", "Systems autofilter A4:G4",
             "Systems height 1 28", "Systems height 3 8", "Systems height 4 24", "Systems width 1 28.7109",
             "Systems width 7 9.71094", "Systems cell A1 Velmora — Exported Systems  ",
             "Systems cell A2 Generated on 2025-03-07  ·  6 systems selected  ", "Systems cell A4 System 1F3864 ",
             // The index past the end has the empty name: first, its row 5
             // left empty. Zebra by position; counts are numbers in "#,##0".
             "Systems cell A6  /:*  FFFFFF ", "Systems cell C6 #1 FFFFFF #,##0", "Systems cell A7 Big E8EEF7 ",
             "Systems cell C8 #0 FFFFFF #,##0", "Systems cell F8 — FFFFFF ",
             // The missing database exports as zeros.
             "Systems cell A9 Missing E8EEF7 ", "Systems cell D9 #0 E8EEF7 #,##0",
             "Systems cell A10 Vizodu: Classics / 80s FFFFFF ", "Systems cell C10 #2 FFFFFF #,##0",
             "Systems cell F10 1980 FFFFFF ", "Systems cell G10 1981 FFFFFF ", "Systems height 11 20",
             "Systems cell A11 TOTAL 2E75B6 ", "Systems cell C11 #4 2E75B6 #,##0",
             // A game sheet: title and subtitle merged over A to F, the table A to G.
             g + "merge A1:F1", g + "freeze A5", g + "autofilter A4:G4", g + "width 3 32.7109",
             g + "cell A1 Velmora — Exported Systems — Vizodu: Classics / 80s  ", g + "cell A2 Arcade — 2 Games  ",
             g + "cell A4 # 1F3864 ", g + "cell A5 #1 E8EEF7 ", g + "cell C5 Galaga E8EEF7 ",
             g + "cell B6 ★ FFFFFF ", g + "cell G6 Pac-Man FFFFFF ", "Sys7 cell A2 1 Games  ",
             "title Velmora — Exported Systems", "creator Velmora"}) {
        EXPECT_TRUE(has(facts, line)) << line;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "missing.sqlite")) << "an export never creates a database";
}

// Names the sheets could share (the summary's, a case pair, a common
// first 31 characters, apostrophes at the ends) all get a sheet.
TEST_F(CollectionExport, EverySystemGetsASheetOfItsOwn) {
    const std::string common = "Nintendo Entertainment System -";  // 31 characters
    const char* const names[] = {"Systems", "MAME", "mame", "'quoted'", "Quoted"};
    for (const char* name : names)
        app_.systems.push_back({name, database(name, {{"Pac-Man", "1980", false}}), std::nullopt});
    for (const char* tail : {" Japan", " Europe"})
        app_.systems.push_back({common + tail, database(tail + 1, {{"Pac-Man", "1980", false}}), std::nullopt});
    std::vector<std::uint64_t> selection(app_.systems.size());
    for (std::size_t i = 0; i < selection.size(); ++i) selection[i] = i;
    auto bytes = export_collection_xlsx(export_source(app_), selection, kDay);
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    std::set<std::string> folded;
    std::size_t sheets = 0;
    for (const auto& f : read_workbook(*bytes)) {
        if (!f.starts_with("sheet ")) continue;
        ++sheets;
        EXPECT_LE(vlm::utf8::to_u32(f.substr(6)).size(), 31u) << f;
        folded.insert(vlm::text::unicode_lower(f.substr(6)));
    }
    EXPECT_EQ(sheets, 1 + app_.systems.size());
    EXPECT_EQ(folded.size(), sheets) << "no two sheets share a name, whatever its case";
    EXPECT_TRUE(folded.contains("systems (2)"));
}

TEST_F(CollectionExport, WriterRefusalsAreTheResult) {
    // A name past a cell's 32,767 characters: the first refusal ends the
    // export with the writer's own text.
    const std::string huge(40000, 'x');
    app_.systems = {{"Arcade", database("x", {{huge.c_str(), "1980", false}}), std::nullopt}};
    const std::vector<std::uint64_t> selection{0};
    auto bytes = export_collection_xlsx(export_source(app_), selection, kDay);
    ASSERT_FALSE(bytes);
    EXPECT_FALSE(bytes.error().to_string().empty());
}

// What xmllint says of each XML part of the workbook (empty: all
// well-formed), the parts taken out of the archive by python3's zipfile.
std::string xlsx_parts_lint(const std::string& bytes) {
    auto dir = vlm::TempDir::create("xlsx-parts");
    EXPECT_TRUE(dir);
    const fs::path book = dir->path() / "book.xlsx", parts = dir->path() / "parts";
    EXPECT_TRUE(vlm::write_file_atomic(book, bytes));
    auto unzip = vlm::run_capture(
        {"python3", "-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", book.string(),
         parts.string()},
        seconds(60));
    if (!unzip || !unzip->status.success()) return "the workbook does not unzip";
    std::string said;
    std::size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(parts)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".xml" && ext != ".rels")) continue;
        ++checked;
        auto lint = vlm::run_capture({"xmllint", "--noout", entry.path().string()}, seconds(30));
        if (!lint || !lint->status.success() || !lint->err.empty())
            said += entry.path().filename().string() + ": " + (lint ? lint->err : lint.error().to_string()) + "\n";
    }
    if (checked < 8) said += "only " + std::to_string(checked) + " XML parts\n";
    return said;
}

// Names a ROM folder can give (a byte that is no UTF-8), U+FFFE and
// control characters in system names, categories and game fields: every
// export stays readable by a strict reader of its format.
TEST_F(CollectionExport, UnreadableBytesAndForbiddenCharactersGiveWellFormedExports) {
    const std::string odd = "Bad\xFF\xC3 \x01\x1B[0m \xEF\xBF\xBE\x7F\xC2\x85 end";
    const fs::path db = database("odd", {{"Pac\xFF\x02Man\xEF\xBF\xBE", "1980", true}, {"Plain", "1981", false}});
    {
        auto conn = db::open_system_db(db.string());
        ASSERT_TRUE(conn);
        ASSERT_TRUE(conn->conn().exec("UPDATE publishers SET name = 'Nam\x03" "co\xFE'"));
        ASSERT_TRUE(conn->conn().exec("UPDATE games SET filename = 'file\x1F\xFF'"));
        conn->close();
    }
    // The last name has no control character, so it also makes a file name
    // for the HyperSpin list (the others are refused as file names).
    app_.systems = {{odd, db, "Cat\x02\xFF"}, {"Other " + odd, db, std::nullopt}, {"Raw \xFF\xEF\xBF\xBE", db, "\xC3"}};
    const std::vector<std::uint64_t> selection{0, 1, 2};

    auto book = export_collection_xlsx(export_source(app_), selection, kDay);
    ASSERT_TRUE(book) << book.error().to_string();
    EXPECT_EQ(xlsx_parts_lint(*book), "");

    const std::string csv = export_collection_text(export_source(app_), selection);
    EXPECT_TRUE(vlm::utf8::valid(csv));

    auto dir = vlm::TempDir::create("html-strict");
    ASSERT_TRUE(dir);
    const HyperspinExport lists = export_hyperspin_xml(app_, selection, dir->path());
    EXPECT_EQ(lists.files_written, 1u);
    EXPECT_EQ(lists.failures.size(), 2u);
    for (const auto& entry : fs::directory_iterator(dir->path())) {
        auto xml = vlm::run_capture({"xmllint", "--noout", entry.path().string()}, seconds(30));
        ASSERT_TRUE(xml);
        EXPECT_TRUE(xml->status.success() && xml->err.empty()) << entry.path() << ": " << xml->err;
    }
    const fs::path page = dir->path() / "page.html";
    ASSERT_TRUE(vlm::write_file_atomic(page, export_collection_html(export_source(app_), selection, kDay)));
    auto lint = vlm::run_capture({"xmllint", "--html", "--noout", page.string()}, seconds(30));
    ASSERT_TRUE(lint);
    EXPECT_EQ(lint->err, "");
    const fs::path strict = fs::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/tools/html5_strict.py";
    // The Debian package goes to the system's own python3, which another
    // python3 on PATH may hide.
    std::optional<vlm::Captured> parsed;
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        auto run = vlm::run_capture({python, strict.string(), page.string()}, seconds(60));
        if (run && run->status.code != 3) {
            parsed = std::move(*run);
            break;
        }
    }
    if (!parsed) GTEST_SKIP() << "python3-html5lib is not installed: the page was not parsed as HTML5";
    EXPECT_TRUE(parsed->status.success()) << parsed->out << parsed->err;
}

// A generated system: `games` rows whose names, fields and favourites
// cycle through the cases a sheet must keep apart (markup characters,
// white space at the ends, other scripts, absent fields, names equal but
// for case).
fs::path generated_system(const fs::path& path, int games, int seed) {
    auto db = db::open_system_db(path.string());
    EXPECT_TRUE(db);
    auto& c = db->conn();
    EXPECT_TRUE(c.exec("BEGIN"));
    EXPECT_TRUE(c.exec("INSERT INTO publishers(name) VALUES('Namco'), ('Tom & Jerry <Co>'), (' Spaced ')"));
    EXPECT_TRUE(c.exec("INSERT INTO genres(name) VALUES('Maze'), ('Shoot''em up')"));
    EXPECT_TRUE(c.exec("INSERT INTO years(name) VALUES('1980'), ('1992'), ('19xx')"));
    auto insert = c.prepare(
        "INSERT INTO games(name, filename, is_fav, publisher_id, genre_id, year_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    EXPECT_TRUE(insert);
    const char* const stems[] = {"Pac-Man", "pac-man", " Lead", "Trail\t", "A & B <c> \"d\" 'e'", "\xC3\x9Cnic\xC3\xB8" "d\xC3\xA9 \xE2\x98\x85",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "Line\nbreak"};
    for (int i = 0; i < games; ++i) {
        const int k = i + seed;
        const std::string name = fmt::format("{} {:05}", stems[k % std::size(stems)], i);
        auto maybe = [&](int every, std::int64_t value) -> std::optional<std::int64_t> {
            return k % every == 0 ? std::nullopt : std::optional(value);
        };
        EXPECT_TRUE(insert->bind(1, name));
        EXPECT_TRUE(k % 5 == 0 ? insert->bind_null(2) : insert->bind(2, fmt::format("rom{}.zip", k)));
        EXPECT_TRUE(insert->bind(3, std::int64_t{k % 3 == 0}));
        EXPECT_TRUE(insert->bind(4, maybe(4, 1 + k % 3)));
        EXPECT_TRUE(insert->bind(5, maybe(6, 1 + k % 2)));
        EXPECT_TRUE(insert->bind(6, maybe(7, 1 + k % 3)));
        EXPECT_TRUE(insert->run());
        insert->reset();
    }
    insert = {};
    EXPECT_TRUE(c.exec("COMMIT"));
    db->close();
    return path;
}

// Every fact of a workbook that a reader sees, from xlsx_cells.py.
std::string workbook_cells(const std::string& bytes, bool digest) {
    auto dir = vlm::TempDir::create("xlsx-cells");
    EXPECT_TRUE(dir);
    const fs::path file = dir->path() / "book.xlsx";
    EXPECT_TRUE(vlm::write_file_atomic(file, bytes));
    const fs::path tool = fs::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/tools/xlsx_cells.py";
    std::vector<std::string> args{"python3", tool.string(), file.string()};
    if (digest) args.push_back("--digest");
    auto run = vlm::run_capture(args, seconds(120));
    EXPECT_TRUE(run);
    if (!run) return {};
    EXPECT_TRUE(run->status.success()) << run->err;
    return run->out;
}

// The record of what the workbook of a generated collection holds, cell
// by cell with each cell's whole format: a small collection kept in full,
// and a larger one (long sheets, several of them) as a digest of the same
// facts. VLM_UPDATE_GOLDEN=1 writes them anew.
TEST_F(CollectionExport, GeneratedCollectionKeepsItsRecordCellByCell) {
    const fs::path golden = fs::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/golden";
    const std::pair<std::vector<int>, std::string> collections[] = {
        {{11, 2, 0}, "collection_cells.txt"},
        {{2600, 1, 4100, 3000}, "collection_cells_large.txt"},
    };
    for (const auto& [sizes, record] : collections) {
        app_.systems.clear();
        std::vector<std::uint64_t> selection;
        for (std::size_t s = 0; s < sizes.size(); ++s) {
            const std::string name = fmt::format("{} System {}", s % 2 ? "b" : "A", s);
            const fs::path db = dir_.path() / fmt::format("{}-{}.sqlite", record, s);
            app_.systems.push_back({name, generated_system(db, sizes[s], static_cast<int>(s)),
                                    s % 2 ? std::optional<std::string>("Arcade & Co") : std::nullopt});
            selection.push_back(sizes.size() - 1 - s);
        }
        auto bytes = export_collection_xlsx(export_source(app_), selection, kDay);
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        const std::string cells = workbook_cells(*bytes, sizes.size() > 3);
        if (std::getenv("VLM_UPDATE_GOLDEN")) {
            ASSERT_TRUE(vlm::write_file_atomic(golden / record, cells));
        }
        auto want = vlm::read_file(golden / record);
        ASSERT_TRUE(want) << record;
        EXPECT_EQ(cells, *want) << record;
    }
}

// The page of a generated collection, read one system at a time, keeps
// the bytes it had when every system's rows were read first: a small
// collection kept whole, a larger one as its size and SHA-256.
// VLM_UPDATE_GOLDEN=1 writes them anew.
TEST_F(CollectionExport, GeneratedCollectionKeepsItsPageByteForByte) {
    const fs::path golden = fs::path(VLM_SOURCE_DIR) / "desktop/src/app/collection/tests/golden";
    const std::pair<std::vector<int>, std::string> collections[] = {
        {{11, 2, 0}, "collection_generated.html"},
        {{2600, 1, 4100, 3000}, "collection_generated_large.txt"},
    };
    for (const auto& [sizes, record] : collections) {
        app_.systems.clear();
        std::vector<std::uint64_t> selection;
        for (std::size_t s = 0; s < sizes.size(); ++s) {
            const fs::path db = dir_.path() / fmt::format("{}-{}.sqlite", record, s);
            app_.systems.push_back({fmt::format("{} System {}", s % 2 ? "b" : "A", s),
                                    generated_system(db, sizes[s], static_cast<int>(s)),
                                    s % 2 ? std::optional<std::string>("Arcade & Co") : std::nullopt});
            selection.push_back(sizes.size() - 1 - s);
        }
        selection.push_back(40);  // past the list: counted, skipped
        std::string page = export_collection_html(export_source(app_), selection, kDay);
        if (sizes.size() > 3) {
            const fs::path file = dir_.path() / "page.html";
            ASSERT_TRUE(vlm::write_file_atomic(file, page));
            auto run = vlm::run_capture({"python3", "-c",
                                         "import hashlib, sys; d = open(sys.argv[1], 'rb').read(); "
                                         "print(len(d), 'bytes, sha256', hashlib.sha256(d).hexdigest())",
                                         file.string()},
                                        seconds(60));
            ASSERT_TRUE(run && run->status.success());
            page = run->out;
        }
        if (std::getenv("VLM_UPDATE_GOLDEN")) {
            ASSERT_TRUE(vlm::write_file_atomic(golden / record, page));
        }
        auto want = vlm::read_file(golden / record);
        ASSERT_TRUE(want) << record;
        EXPECT_EQ(page, *want) << record;
    }
}

TEST(XlsxSheetNames, TakenNamesGetANumberWithinTheLimit) {
    XlsxSheetNames names;
    const std::string long_name = "abcdefghijklmnopqrstuvwxyz01234";  // 31 characters
    const std::pair<std::string, std::string> cases[] = {
        {"Systems", "Systems"},
        {"SYSTEMS", "SYSTEMS (2)"},
        {"systems", "systems (3)"},
        {"Systems (2)", "Systems (2) (2)"},
        {long_name, long_name},
        {long_name, "abcdefghijklmnopqrstuvwxyz0 (2)"},
        {"ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"},
        {"ééééééééééééééééééééééééééééééé", "ééééééééééééééééééééééééééé (2)"},  // the same without case
        {"abcdefghijklmnopqrstuvwxyz    z", "abcdefghijklmnopqrstuvwxyz    z"},
        {"abcdefghijklmnopqrstuvwxyz    Z", "abcdefghijklmnopqrstuvwxyz (2)"},
    };
    for (const auto& [wanted, got] : cases) EXPECT_EQ(names.take(wanted), got) << wanted;
}

TEST(XlsxSystemSubtitle, NoCategoryNoDash) {
    const ui::UiTexts& en = ui::ui_texts(1);
    EXPECT_EQ(xlsx_system_subtitle(en, "Arcade", 8), "Arcade \u2014 8 Games");
    EXPECT_EQ(xlsx_system_subtitle(en, "", 8), "8 Games");
    EXPECT_EQ(xlsx_system_subtitle(en, "  ", 8), "8 Games");
}

TEST(XlsxSheetName, Cleaning) {
    const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
        {"Vizodu: Classics / 80s", 0, "Vizodu Classics  80s"},
        {"[]:*?/\\", 7, "Sys7"},
        {"   ", 3, "Sys3"},
        {"\xE3\x80\x80Zx\xC2\xA0", 0, "Zx"},  // Unicode white space trimmed
        {"abcdefghijklmnopqrstuvwxyz0123456789", 0, "abcdefghijklmnopqrstuvwxyz01234"},
        {"ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ", 0, "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"},  // 31 characters
        {"x                                   y", 0, "x"},
        {"'Quoted' ", 0, "Quoted"},  // a sheet name may not open or close with one
        {"''", 4, "Sys4"},
    };
    for (const auto& [name, index, want] : cases) EXPECT_EQ(xlsx_sheet_name(name, index), want) << name;
}

TEST_F(CollectionExport, CsvAndHtmlReadDatabasesWithoutCreatingThem) {
    app_.systems = {
        {"Arcade", database("a", {{"Pac-Man", "1980", false}, {"Galaga", "1981", false}}), "Coin-op"},
        {"Missing", dir_.path() / "missing.sqlite", std::nullopt},
        {"Current", {}, std::nullopt},
    };
    // The current system without a usable path counts its list view in the
    // table, and nothing on the page.
    app_.selected_system = 2;
    app_.game_list.resize(3);
    const std::vector<std::uint64_t> selection{0, 1, 2};
    EXPECT_EQ(export_collection_text(export_source(app_), selection),
              "\xEF\xBB\xBFSystem,Category,Games,Publishers,Genres,Year min,Year max\n"
              "Arcade,Coin-op,2,1,1,1980,1981\n"
              "Current,,3,0,0,,\n"
              "Missing,,0,0,0,,\n");
    const std::string page = export_collection_html(export_source(app_), selection, kDay);
    EXPECT_NE(page.find("Galaga"), std::string::npos);
    EXPECT_NE(page.find("2025-03-07"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.path() / "missing.sqlite"));
}

// The exports over a copy of the state, as the worker makes them: the
// systems read are counted for the frame, and a stop request ends the
// export before it reads any more.
TEST_F(CollectionExport, ACopiedSourceCountsItsSystemsAndAStopEndsTheExport) {
    app_.systems = {
        {"A", database("a", {{"Pac-Man", "1980", true}}), std::nullopt},
        {"B", database("b", {{"Galaga", "1981", false}}), std::nullopt},
        {"C", dir_.path() / "missing.sqlite", std::nullopt},
    };
    const std::vector<std::uint64_t> selection{2, 0, 1, 7};
    const ExportSource source = export_source(app_);
    using Make = std::function<bool(ExportProgress&)>;  // whether the export gave its content
    const std::pair<const char*, Make> formats[] = {
        {"csv", [&](ExportProgress& p) { return !export_collection_text(source, selection, &p).empty(); }},
        {"xlsx", [&](ExportProgress& p) { return export_collection_xlsx(source, selection, kDay, &p).has_value(); }},
        {"html", [&](ExportProgress& p) { return !export_collection_html(source, selection, kDay, &p).empty(); }},
    };
    for (const auto& [name, make] : formats) {
        ExportProgress read;
        EXPECT_TRUE(make(read)) << name;
        EXPECT_EQ(read.systems_done.load(), 3u) << name << ": the index outside the list is not counted";
        ExportProgress stopped;
        stopped.cancel = true;
        (void)make(stopped);
        EXPECT_EQ(stopped.systems_done.load(), 0u) << name;
    }
    ExportProgress stopped;
    stopped.cancel = true;
    auto book = export_collection_xlsx(source, selection, kDay, &stopped);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().to_string(), "the export was stopped");
}

// The workbook is made in a folder inside the process's own temporary
// folder, which goes at the exit even when a close that cannot be cut
// short is left running, and at the next start after a kill.
TEST(CollectionWorkbook, ItsScratchFolderSitsInTheProcesssOwnFolderAndGoesWithIt) {
    const auto process_folder = vlm::process_temp_dir();
    ASSERT_TRUE(process_folder);
    const auto scratch_folders = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(*process_folder))
            if (entry.path().filename().string().starts_with("xlsx-")) found.push_back(entry.path());
        return found;
    };
    ASSERT_TRUE(scratch_folders().empty());
    std::vector<fs::path> while_written;
    const std::vector<std::optional<SystemExportFigures>> summary(1);
    auto book = collection_xlsx(ui::ui_texts(1), "x", summary, [&](std::size_t) -> std::optional<XlsxGameSheet> {
        while_written = scratch_folders();
        return std::nullopt;
    });
    ASSERT_TRUE(book) << book.error().to_string();
    ASSERT_EQ(while_written.size(), 1u);
    EXPECT_FALSE(fs::exists(while_written[0]));
}

}  // namespace
}  // namespace vlm_desktop::app
