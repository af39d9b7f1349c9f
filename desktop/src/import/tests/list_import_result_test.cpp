// The databases a HyperSpin list import writes, row for row, compared
// with a stored dump (tests/data/hyperspin_import_result.txt): a generated
// list with ROM names given twice (near and far apart, with and without a
// ROM name), fields that merge into the first row, attributes in any order
// and quoting, references, and the same list saved as UTF-8, Windows-1252
// and UTF-16; then a second list into the first system after the user
// played and marked games. The ids are part of the dump, so a change in
// how rows are numbered shows here too.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

// A small deterministic generator, so the list is the same on every run.
struct Numbers {
    std::uint32_t state;
    std::uint32_t next(std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    }
};

// The list's text in UTF-8. Its only characters beyond ASCII exist in
// Windows-1252 too, so that the three saved forms read alike.
std::string generated_list(int games, std::uint32_t seed, int rom_offset) {
    static const char* kMakers[] = {"Namco", "Sega", "Café Soft", "", "Ünïversal", "Taito &amp; Co", "Capcom"};
    static const char* kYears[] = {"1981", "1985?", "85", "", "19xx", "2001", "1999-2000"};
    static const char* kGenres[] = {"Maze", "Shooter / Vertical; Gallery", "", "Sports;", " Puzzle ", "Acción"};
    static const char* kPlayers[] = {"1", "1-4", "2 - 3", "+2", "x", "", "4-1"};
    static const char* kControls[] = {"joystick", "Light Gun", "BUTTONS", "Double Joy", "doublejoy", "Spinner",
                                      "Keys", "", "trackball "};
    static const char* kScores[] = {"3.5", "0", "-1", "abc", "4,5", "5", "0.25", "1e1", ""};
    static const char* kEnabled[] = {"Yes", "yes", "No", "no ", "0", "false", ""};
    Numbers n{seed};
    std::string out = "<?xml version=\"1.0\"?>\r\n<menu>\r\n  <header><listname>Generated</listname></header>\r\n";
    for (int i = 0; i < games; ++i) {
        // Every ninth game repeats a ROM name from close by, every
        // twenty-third one from far back; some games have none.
        int rom = rom_offset + i;
        if (i % 9 == 4) rom = rom_offset + i - 2;
        if (i % 23 == 11 && i > 100) rom = rom_offset + i - 97;
        std::string name = n.next(17) == 0 ? "" : "rom" + std::to_string(rom);
        std::string description;
        switch (n.next(8)) {
            case 0: description = ""; break;
            case 1: description = "Game &#233;l&#xE8;ve " + std::to_string(rom % 50); break;
            case 2: description = "Fish &amp; Chips &copy; " + std::to_string(rom); break;
            case 3: description = "  Spaced  " + std::to_string(rom) + "  "; break;
            case 4: description = "Bare & ampersand " + std::to_string(rom % 40); break;
            default: description = "Game " + std::to_string(rom) + " €"; break;
        }
        const char* quote = n.next(3) == 0 ? "'" : "\"";
        std::string start = n.next(2) ? std::string("  <game index=") + quote + quote + " name=" + quote + name +
                                            quote + " image=" + quote + "x" + quote
                                      : std::string("  <game name=") + quote + name + quote;
        if (n.next(11) == 0) {
            out += start + "/>\r\n";
            continue;
        }
        out += start + ">\r\n";
        auto child = [&](const char* tag, const std::string& text) {
            out += std::string("    <") + tag + ">" + text + "</" + tag + ">\r\n";
        };
        child("description", description);
        if (n.next(4) == 0) child("cloneof", "rom" + std::to_string(rom - rom % 10));
        if (n.next(5)) child("manufacturer", kMakers[n.next(7)]);
        if (n.next(5)) child("year", kYears[n.next(7)]);
        if (n.next(4)) child("genre", kGenres[n.next(6)]);
        if (n.next(3)) child("players", kPlayers[n.next(7)]);
        if (n.next(3)) child("ctrltype", kControls[n.next(9)]);
        if (n.next(3)) child("score", kScores[n.next(9)]);
        if (n.next(3)) child("enabled", kEnabled[n.next(7)]);
        if (n.next(13) == 0) child("year", "2020");  // a later element wins
        out += "  </game>\r\n";
    }
    return out + "</menu>\r\n";
}

// UTF-8 text of characters up to U+00FF, and the euro sign, in Windows-1252.
std::string to_windows_1252(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == 0xE2) {  // € (E2 82 AC)
            out += '\x80';
            i += 2;
        } else {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            ++i;
        }
    }
    return out;
}

// The same as UTF-16 LE with its mark (every character is in the BMP).
std::string to_utf16le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        if (c < 0x80) {
            cp = c, i += 1;
        } else if (c < 0xE0) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu), i += 2;
        } else {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            i += 3;
        }
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>(cp >> 8);
    }
    return out;
}

class ListImportResult : public ImportFixture {
protected:
    // Every table an import writes, the indexes and their check, as text.
    static std::string dump(const std::string& db);
};

std::string ListImportResult::dump(const std::string& db) {
    std::string out;
    auto section = [&](const std::string& title, const std::vector<std::string>& rows) {
        out += title + ":\n";
        for (const auto& r : rows) out += r + "\n";
    };
    for (const char* table : {"years", "publishers", "genres"})
        section(table, rows(db, std::string("SELECT id, quote(name) FROM ") + table + " ORDER BY id"));
    section("games", rows(db, "SELECT id, quote(name), quote(filename), quote(clone_of), year_id, "
                                             "publisher_id, genre_id, players_from, control, rating, is_fav, "
                                             "times_played, quote(date_last_played) FROM games ORDER BY id"));
    section("app_state", rows(db, "SELECT key, value FROM app_state ORDER BY key"));
    section("indexes", rows(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql "
                                               "IS NOT NULL ORDER BY name"));
    section("integrity", rows(db, "PRAGMA integrity_check"));
    section("journal", rows(db, "PRAGMA journal_mode"));
    return out;
}

TEST_F(ListImportResult, GeneratedListsGiveTheStoredRowsInEveryEncoding) {
    const std::string list = generated_list(400, 7, 0);
    const std::string utf8 = write("Generated.xml", list);
    const std::string latin = write("Generated 1252.xml", to_windows_1252(list));
    const std::string wide = write("Generated 16.xml", to_utf16le(list));
    for (const auto& file : {utf8, latin, wide}) {
        auto result = import_hyperspin({file}, "Arcade", state_, data());
        ASSERT_TRUE(result) << file << ": " << result.error().to_string();
    }
    const ImportReport first = import_report(*state_);
    const std::string once = dump(db_path("Generated"));
    EXPECT_EQ(dump(db_path("Generated 1252")), once);
    EXPECT_EQ(dump(db_path("Generated 16")), once);

    // The user plays games, one of them a favourite; then a second list
    // with old and new ROM names goes into the same system.
    {
        auto db = open_system_db(db_path("Generated"));
        ASSERT_TRUE(db);
        testing::exec(db->conn(), "UPDATE games SET times_played = id % 5, is_fav = (id % 7 = 0), "
                                  "date_last_played = '2026-01-0' || (id % 9 + 1) WHERE id % 3 = 0");
    }
    state_->report = {};
    auto again = import_hyperspin({write("Generated.xml", generated_list(300, 11, 250))}, "", state_, data());
    ASSERT_TRUE(again) << again.error().to_string();

    std::ostringstream got;
    got << "first import: added " << first.added << ", already there " << first.already_there << "\n"
        << "second import: added " << import_report(*state_).added << ", already there "
        << import_report(*state_).already_there << "\n"
        << dump(db_path("Generated"));
    const fs::path stored = fs::path(VLM_SOURCE_DIR) / "desktop/src/import/tests/data/hyperspin_import_result.txt";
    std::ifstream in(stored, std::ios::binary);
    ASSERT_TRUE(in) << "missing " << stored;
    std::ostringstream want;
    want << in.rdbuf();
    if (got.str() != want.str()) {
        const fs::path written = fs::path(VLM_BINARY_DIR) / "hyperspin_import_result.txt";
        std::ofstream(written, std::ios::binary) << got.str();
        ADD_FAILURE() << "the import's rows differ from " << stored << "; this run's rows: " << written;
        std::istringstream a(got.str()), b(want.str());
        std::string la, lb;
        for (int line = 1;; ++line) {
            const bool more_a = static_cast<bool>(std::getline(a, la)), more_b = static_cast<bool>(std::getline(b, lb));
            if (!more_a && !more_b) break;
            if (!more_a) la.clear();
            if (!more_b) lb.clear();
            if (la != lb || more_a != more_b) {
                ADD_FAILURE() << "first difference at line " << line << ":\n got:  " << la << "\n want: " << lb;
                break;
            }
        }
    }
}

}  // namespace
}  // namespace vlm_desktop::db
