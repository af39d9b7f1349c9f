/*
 * Checks the naming rules that come before a metadata lookup: folding platform names to one
 * spelling, stripping a file name down to a title, choosing the local database file and reading a
 * name through a game's id column. The first two tests are tables of input and expected output,
 * and the input is printed on a mismatch. The other two use a temporary folder, with real files
 * for the path rules and a real SQLite database for the lookups.
 */
#include "desktop/src/scraper/names.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "desktop/src/db/sqlite.h"

namespace vlm_desktop::scraper {
namespace {

namespace fs = std::filesystem;

TEST(PlatformNames, CanonicalNames) {
    // Many rows guard against a short alias swallowing a longer name: "32x" becomes "Sega 32X" but
    // "Sega CD 32X" stays itself, and "DOS" becomes "MS-DOS" while "win dos" is kept. Case and
    // outer blanks do not matter for a match.
    const std::pair<const char*, const char*> cases[] = {
        {"  Visual Pinball  ", "Pinball"},
        {"Future Pinball", "Pinball"},
        {"PINBALL", "Pinball"},
        {"Sinclair Spectrum", "Sinclair ZX Spectrum"},
        {"Sinclair 81", "Sinclair ZX-81"},
        {"Sega CD 32X", "Sega CD 32X"},
        {"Sega Mega-CD", "Sega CD"},
        {"32x", "Sega 32X"},
        {"PC Engine CD", "NEC TurboGrafx-CD"},
        {"PC Engine SuperGrafx", "PC Engine SuperGrafx"},
        {"PCE", "NEC TurboGrafx-16"},
        {"DOS", "MS-DOS"},
        {"win dos", "win dos"},
        {"C64", "Commodore 64"},
        {"Commodore Amiga CD32", "Commodore Amiga CD32"},
        {"Amiga", "Commodore Amiga"},
        {"SNK Neo Geo Pocket Color", "SNK Neo Geo Pocket Color"},
        {"Neo Geo CD", "SNK Neo Geo CD"},
        {"NeoGeo", "SNK Neo Geo AES"},
        {"WonderSwan Color", "WonderSwan Color"},
        {"x68000", "Sharp X68000"},
        {"NEC PC-9801", "NEC PC-9801"},
        {"Nintendo NES", "Nintendo NES"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(canonical_platform_name(in), want) << '"' << in << '"';
}

TEST(PlatformNames, CleanTitles) {
    // At most one suffix is cut: "Game.2.10" loses ".10" and keeps ".2". Nested brackets go as one
    // group, and a stray closing bracket is dropped alone. A name that is only a tag or an
    // extension cleans to an empty string, so callers need a fallback.
    const std::pair<const char*, const char*> cases[] = {
        {"Super Mario World (USA) [!].sfc", "Super Mario World"},
        {"Game.2.10", "Game.2"},
        {"Archive.backup", "Archive.backup"},
        {"- Title _", "Title"},
        {"A (b (c) d) E", "A E"},
        {"X) Y", "X Y"},
        {".zip", ""},
        {"(Beta)", ""},
        {"Street  Fighter\tII [b1]", "Street Fighter II"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(clean_title(in), want) << '"' << in << '"';
}

TEST(LocalMetadataDb, PathResolution) {
    auto dir = vlm::TempDir::create("localdb");
    ASSERT_TRUE(dir);
    const fs::path file = dir->path() / "mine.db";
    std::ofstream(file) << "x";
    fs::create_directories(dir->path() / "folder.db");

    // This file is never created: the resolver returns the default path without requiring that it
    // exists, so its caller must cope with a missing database.
    const fs::path beside = dir->path() / "exe" / "tools" / "master_metadata.db";
    EXPECT_EQ(resolve_local_db_path(file.string(), dir->path() / "exe"), file);
    // A missing path or a folder falls back to the file beside the program.
    EXPECT_EQ(resolve_local_db_path((dir->path() / "missing.db").string(), dir->path() / "exe"), beside);
    EXPECT_EQ(resolve_local_db_path((dir->path() / "folder.db").string(), dir->path() / "exe"), beside);
    EXPECT_EQ(resolve_local_db_path("", dir->path() / "exe"), beside);
    EXPECT_EQ(resolve_local_db_path("", std::nullopt), fs::path("tools/master_metadata.db"));
}

TEST(LocalMetadataDb, LookupNames) {
    auto dir = vlm::TempDir::create("lookup");
    ASSERT_TRUE(dir);
    auto conn = db::Connection::open((dir->path() / "s.sqlite").string(), db::OpenFlags::read_write_create);
    ASSERT_TRUE(conn);
    // years.name has no declared type, so 1981 stays an integer; a TEXT column would turn it into
    // '1981' and the number case below would test nothing.
    ASSERT_TRUE(conn->exec(R"(
        CREATE TABLE genres (id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE years (id INTEGER PRIMARY KEY, name);
        CREATE TABLE publishers (id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE developers (id INTEGER PRIMARY KEY, name TEXT);
        CREATE TABLE games (id INTEGER PRIMARY KEY, year_id INTEGER, publisher_id INTEGER,
                            developer_id INTEGER, genre_id INTEGER);
        INSERT INTO genres VALUES (1, 'Shooter');
        INSERT INTO years VALUES (1, 1981);
        INSERT INTO publishers VALUES (1, 'Namco');
        INSERT INTO games VALUES (10, 1, 1, NULL, 1), (11, NULL, 1, NULL, NULL);)"));

    LookupContext ctx{false, &*conn, 10};
    EXPECT_EQ(load_lookup_name(ctx, "genres", "genre_id"), "Shooter");
    EXPECT_EQ(load_lookup_name(ctx, "publishers", "publisher_id"), "Namco");
    EXPECT_EQ(load_lookup_name(ctx, "developers", "developer_id"), std::nullopt);  // NULL id
    EXPECT_EQ(load_lookup_name(ctx, "years", "year_id"), std::nullopt);            // stored as a number
    // Only the game database's own lookup pairs reach the statement.
    EXPECT_EQ(load_lookup_name(ctx, "genres g; DROP TABLE games; --", "genre_id"), std::nullopt);
    // Both names are valid alone, but genres belongs with genre_id, so the pair is what gets
    // checked.
    EXPECT_EQ(load_lookup_name(ctx, "genres", "publisher_id"), std::nullopt);
    // Game 11 has a row with no genre and game 99 has no row; the caller sees the same empty
    // result for both.
    EXPECT_EQ(load_lookup_name({false, &*conn, 11}, "genres", "genre_id"), std::nullopt);
    EXPECT_EQ(load_lookup_name({false, &*conn, 99}, "genres", "genre_id"), std::nullopt);
    // Overwriting keeps nothing of the stored value.
    EXPECT_EQ(load_lookup_name({true, &*conn, 10}, "genres", "genre_id"), std::nullopt);
}

}  // namespace
}  // namespace vlm_desktop::scraper
