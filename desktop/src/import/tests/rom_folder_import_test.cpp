/*
 * Runs import_rom_folder on real folders and checks the database it leaves, the errors it returns
 * and the progress it reports. Each test writes files under the fixture's input folder, builds a
 * job with job() and reads the result back through SQL. The refusal cases also check the disk,
 * because a rejected job must neither create a database nor alter an existing one.
 */
#include <gtest/gtest.h>

#include "desktop/src/import/collection_import.h"
#include "desktop/src/import/tests/import_fixture.h"

namespace vlm_desktop::db {
namespace {

using testing::ImportFixture;
namespace fs = std::filesystem;

class RomFolderImport : public ImportFixture {
protected:
    // The folder is fixed to the roms directory that the tests fill through write(); cases that
    // need another one overwrite it afterwards.
    RomFolderImportJob job(const std::string& name, std::vector<std::string> exts, bool sub) {
        return {(data() / "in" / "roms").string(), name, std::move(exts), sub, state_, data()};
    }
};

TEST_F(RomFolderImport, FilesByExtensionInAnyCaseWithSubfolders) {
    // ".zip" has no extension and is never imported. pack.zip is a folder here, yet it becomes a
    // game like a file would, and its inner.zip is found only with subfolders on.
    for (const char* f : {"roms/GAME.ZIP", "roms/a.b.zip", "roms/.zip", "roms/readme.txt", "roms/pack.zip/inner.zip",
                          "roms/sub1/dup.zip", "roms/sub2/dup.zip"})
        write(f, "x");
    auto flat = import_rom_folder(job("Flat", {"zip"}, false));
    ASSERT_TRUE(flat) << flat.error().to_string();
    EXPECT_EQ(*flat, db_path("Flat"));
    EXPECT_EQ(rows(db_path("Flat"), "SELECT name, filename FROM games ORDER BY id"),
              (std::vector<std::string>{"a.b|a.b.zip", "GAME|GAME.ZIP", "pack|pack.zip"}));
    // Both dup.zip files stay as separate rows even though their name and filename are equal.
    auto deep = import_rom_folder(job("Deep", {"zip"}, true));
    ASSERT_TRUE(deep);
    EXPECT_EQ(rows(db_path("Deep"), "SELECT name, filename FROM games ORDER BY id"),
              (std::vector<std::string>{"a.b|a.b.zip", "dup|dup.zip", "dup|dup.zip", "GAME|GAME.ZIP",
                                        "inner|inner.zip", "pack|pack.zip"}));
    // The games' indexes left out while the rows went in are there again,
    // and nothing of the import's own, in a file that is back in WAL mode.
    EXPECT_EQ(rows(db_path("Deep"), "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'games' "
                                    "ORDER BY name"),
              (std::vector<std::string>{"idx_games_fav", "idx_games_genre", "idx_games_name", "idx_games_publisher",
                                        "idx_games_year"}));
    EXPECT_EQ(rows(db_path("Deep"), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST_F(RomFolderImport, RefusalsLeaveNothingBehind) {
    write("roms/x.zip", "x");
    fs::create_directories(data() / "Databases");
    // The path climbs out of the input folder to the place db_path("Taken") points to.
    write("../Databases/Taken.sqlite", "mine");
    struct Case {
        RomFolderImportJob job;
        std::string error;
    };
    RomFolderImportJob missing = job("Missing", {"zip"}, false);
    missing.folder = (data() / "in" / "nowhere").string();
    RomFolderImportJob no_folder = job("X", {"zip"}, false);
    no_folder.folder = "  ";
    // Each job has a single defect, so the message shows which check refused it. Names and folders
    // made of blanks count as empty.
    const Case cases[] = {
        {job("  ", {"zip"}, false), "El nombre del sistema no puede estar vacío."},
        {no_folder, "Seleccioná una carpeta primero."},
        {job("X", {}, false), "Seleccioná al menos una extensión."},
        {job("Taken", {"zip"}, false),
         "Ya existe una base de datos con ese nombre:\n  " + db_path("Taken") + "\n\nElegí otro nombre."},
        {missing, "No se pudo leer la carpeta: " + missing.folder},
        {job("None", {"nes"}, false), "No se encontró ningún juego en: " + (data() / "in" / "roms").string()},
    };
    for (const Case& c : cases) {
        auto result = import_rom_folder(c.job);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), c.error);
    }
    EXPECT_FALSE(fs::exists(db_path("Missing")));
    EXPECT_FALSE(fs::exists(db_path("X")));
    EXPECT_FALSE(fs::exists(db_path("None")));
    // Four bytes is the length of "mine": the existing file was not opened as a database or
    // replaced.
    EXPECT_EQ(fs::file_size(db_path("Taken")), 4u);
}

TEST_F(RomFolderImport, ProgressForTwelveHundredFiles) {
    for (int i = 0; i < 1200; ++i) write("roms/g" + std::to_string(i) + ".nes", "");
    ASSERT_TRUE(import_rom_folder(job("NES", {"nes"}, false)));
    EXPECT_EQ(count(db_path("NES"), "SELECT count(*) FROM games"), 1200);
    // Rows are reported per 500 within the span from 0.25 to 0.95: 500 of 1200 gives about 0.542
    // and 1000 gives about 0.833. The last 200 rows bring no report of their own before the 0.98
    // step.
    expect_progress({{"folder:scanning", 0.05},
                     {"count:1200", 0.25},
                     {"count:1200", 0.25},
                     {"count:1200", 0.25 + 0.7 * 500 / 1200},
                     {"count:1200", 0.25 + 0.7 * 1000 / 1200},
                     {"step:done", 0.98}});
}

}  // namespace
}  // namespace vlm_desktop::db
