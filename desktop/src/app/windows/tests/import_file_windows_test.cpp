// The import windows' decisions: the file name a system name gives, the
// MAME options a job receives, the pickers opening the file windows, and
// the file imports carrying the window's category into the new database.
#include "desktop/src/app/windows/import_file_windows.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/app/frame/desktop_app.h"
#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_db.h"
#include "desktop/src/db/tests/test_util.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

// The temporary directory plays the program folder, and its Databases folder must exist before a
// job creates a file there. The context replaces the disk query and the job's thread; it holds a
// plain pointer to disks, which is declared before it and so outlives it.
struct ImportFileWindows : ::testing::Test {
    TempDir dir;
    DesktopApp app;
    vlm::platform::FakeDiskSpace disks;
    ImportStartContext context;
    void SetUp() override {
        app.program_dir = dir.path();
        app.config.language = config::UiLanguage::English;
        fs::create_directories(dir.path() / "Databases");
        // 10 GiB free. The 64-bit type is needed because 10 << 30 does not fit a 32-bit int.
        disks.set("/", std::uint64_t{10} << 30);
        context.disks = &disks;
        // The job runs at once on this thread.
        context.spawn = [](std::function<void()> body, std::string&) {
            // The body ends before spawn returns, so a test can read the status and the new
            // database right after the start call, without waiting.
            body();
            return true;
        };
    }
    fs::path database(const std::string& file) const { return dir.path() / "Databases" / file; }
    // A database that cannot be opened gives nullopt, so a failed import shows up as a category
    // mismatch in the test.
    std::optional<std::string> stored_category(const std::string& file) {
        auto db = db::open_existing_system_db(database(file).string());
        if (!db) return std::nullopt;
        return db::get_app_state(*db, "category");
    }
    // An executable file in the program folder.
    fs::path program(const fs::path& relative) const {
        const fs::path file = dir.path() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        // A newly written file has no execute permission; owner_all adds it.
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    db::ImportStatus status() {
        // The status is returned by value, so the caller's copy stays valid after the lock is
        // released.
        db::ImportLock lock(*app.import_state);
        return lock.status();
    }
};

TEST_F(ImportFileWindows, TheDatabaseLookedForIsTheCleanedFileTheJobCreates) {
    // Outer spaces are trimmed and characters such as ':', '/', '*' and '?' each become '_', so a
    // typed slash does not lead into another folder. A name that is blank, "." or ".." gives no
    // file.
    EXPECT_EQ(new_system_database_file(dir.path(), " My:MAME "), database("My_MAME.sqlite"));
    EXPECT_EQ(new_system_database_file(dir.path(), "a/b*c?"), database("a_b_c_.sqlite"));
    for (const char* blank : {"", "   ", "..", "."}) EXPECT_FALSE(new_system_database_file(dir.path(), blank)) << blank;

    EXPECT_FALSE(new_system_database_exists(dir.path(), "My:MAME"));
    std::ofstream(database("My_MAME.sqlite")) << "";
    EXPECT_TRUE(new_system_database_exists(dir.path(), "My:MAME"));
    // Different typed names can mean the same file: '?' and ':' both become '_', so this one also
    // finds My_MAME.sqlite.
    EXPECT_TRUE(new_system_database_exists(dir.path(), "  My?MAME"));
    EXPECT_FALSE(new_system_database_exists(fs::path(), "My:MAME"));  // program folder unknown

    // The file windows test the same name.
    app.es_import_name = " My:MAME";
    // Refused because My_MAME.sqlite exists by now. An inner space is kept, so "My MAME" below is
    // another file and is possible.
    EXPECT_FALSE(import_file_possible(app, ImportFileKind::EmulationStation));
    app.es_import_name = "My MAME";
    EXPECT_TRUE(import_file_possible(app, ImportFileKind::EmulationStation));
    app.mdb_import_name = "   ";
    EXPECT_FALSE(import_file_possible(app, ImportFileKind::Access));
}

TEST_F(ImportFileWindows, TheMameJobReceivesTheWindowsChoices) {
    struct Seen {
        std::string program;
        db::MameImportOptions options;
    };
    std::optional<Seen> seen;
    // Takes the place of the real job start and copies what it was given, so the options can be
    // checked without running a MAME.
    MameJobStart fake = [&](DesktopApp&, const std::string& program, const db::MameImportOptions& options,
                            const ImportStartContext&) {
        seen = Seen{program, options};
        return true;
    };
    program("tools/mame");
    app.config.mame_exe_path = "tools/mame";
    app.show_mame_import = true;
    const db::MameImportOptions& o = app.mame_import;
    EXPECT_EQ(o.system_name, "MAME");
    const bool ticked[] = {o.skip_not_working, o.skip_mechanical, o.skip_mature,   o.skip_prototypes,
                           o.skip_bootlegs,    o.skip_hacks,      o.skip_casino,   o.skip_fruit_machines,
                           o.skip_medal,       o.skip_tabletop,   o.skip_playchoice, o.skip_mahjong,
                           o.skip_quiz};
    // Pins how many of the 13 filters start ticked, not which ones; a changed default has to be
    // reflected here.
    EXPECT_EQ(std::count(std::begin(ticked), std::end(ticked), true), 7);
    EXPECT_TRUE(mame_generate_enabled(app));

    // A path of blanks must reach the job as no path at all, while a real one further down is
    // passed on unchanged.
    app.mame_import.catver_path = "  ";
    app.mame_import.clone_mode = 2;
    ASSERT_TRUE(start_mame_generate(app, context, fake));
    ASSERT_TRUE(seen);
    EXPECT_FALSE(app.show_mame_import);
    // The relative setting was resolved against the program folder.
    EXPECT_EQ(seen->program, (dir.path() / "tools" / "mame").string());
    EXPECT_FALSE(seen->options.catver_path);
    EXPECT_EQ(seen->options.clone_mode, 2);
    EXPECT_TRUE(seen->options.skip_casino);
    EXPECT_FALSE(seen->options.skip_quiz);
    EXPECT_EQ(app.mame_import.clone_mode, 2);  // the choices stay for the next opening

    app.mame_import.catver_path = "/data/catver.ini";
    ASSERT_TRUE(start_mame_generate(app, context, fake));
    EXPECT_EQ(seen->options.catver_path, "/data/catver.ini");

    app.mame_import.system_name = "My:MAME";
    // An empty file is enough to block the name, since the check is for existence and not for a
    // usable database.
    std::ofstream(database("My_MAME.sqlite")) << "";
    EXPECT_FALSE(mame_generate_enabled(app));
    app.mame_import.system_name = "   ";
    EXPECT_FALSE(mame_generate_enabled(app));
}

// The default setting names a Windows installation; the MAME in tools/
// (or on PATH, or in /usr/games) runs while that file is not there.
TEST_F(ImportFileWindows, TheConfiguredMameWhenItIsThereElseTheOneFound) {
    const fs::path found = program("tools/mame");
    app.config.mame_exe_path = (dir.path() / "Emulators" / "MAME" / "mame.exe").string();
    EXPECT_EQ(resolve_mame_program(app).path, found.string());
    EXPECT_TRUE(resolve_mame_program(app).exists);
    EXPECT_TRUE(mame_generate_enabled(app));

    // Once the configured file exists it wins over tools/mame, which is still there.
    const fs::path configured = program("Emulators/MAME/mame.exe");
    EXPECT_EQ(mame_program_for_import(app), configured.string());
    app.config.mame_exe_path = "  Emulators/MAME/mame.exe ";  // relative: beside the program
    EXPECT_EQ(mame_program_for_import(app), configured.string());

    // A blank setting counts as none, even though the configured file from above still exists.
    app.config.mame_exe_path = "   ";
    EXPECT_EQ(mame_program_for_import(app), found.string());
}

TEST_F(ImportFileWindows, EveryWayOfClosingEmptiesTheWindowsFields) {
    app.show_es_import = true;
    app.es_import_file = "/es/gamelist.xml";
    app.es_import_name = "Arcade";
    app.es_import_category = "Consolas";
    app.es_import_error = "old";
    close_import_file_window(app, ImportFileKind::EmulationStation);
    EXPECT_FALSE(app.show_es_import);
    EXPECT_TRUE(app.es_import_file.empty() && app.es_import_name.empty() && app.es_import_category.empty());
    EXPECT_FALSE(app.es_import_error);
}

TEST_F(ImportFileWindows, TheEmulationStationCategoryReachesTheNewDatabase) {
    const fs::path list = dir.path() / "gamelist.xml";
    std::ofstream(list) << "<gameList>\n<game>\n<path>./pacman.zip</path>\n<name>Pac-Man</name>\n</game>\n"
                           "</gameList>\n";
    app.show_es_import = true;
    app.es_import_file = list.string();
    app.es_import_name = "  Arcade: ES ";
    app.es_import_category = "Consolas";
    ASSERT_TRUE(start_import_file(app, ImportFileKind::EmulationStation, context));
    EXPECT_FALSE(app.show_es_import);
    // The fields are empty here, yet the database below has the category, so the job's values must
    // be taken before the window is cleared.
    EXPECT_TRUE(app.es_import_file.empty() && app.es_import_name.empty() && app.es_import_category.empty());
    ASSERT_TRUE(std::holds_alternative<db::ImportDone>(status()));
    // "  Arcade: ES " is trimmed, then its ':' becomes '_', which leaves the inner space in the
    // file name.
    EXPECT_EQ(stored_category("Arcade_ ES.sqlite"), "Consolas");
}

TEST_F(ImportFileWindows, TheAccessCategoryReachesTheNewDatabase) {
    // A stand-in mdb-export: the games table only.
    const fs::path tools = dir.path() / "tools";
    fs::create_directories(tools);
    // The script takes its last argument as the table's name and prints the file <table>.out that
    // lies beside it; for a table without such a file it writes an error and exits with 1.
    std::ofstream(tools / "mdb-export") << "#!/bin/sh\n"
                                           "dir=\"$(dirname \"$0\")\"\n"
                                           "for last; do :; done\n"
                                           "if [ -e \"$dir/$last.out\" ]; then cat \"$dir/$last.out\"; "
                                           "else echo \"Cannot find $last\" >&2; exit 1; fi\n";
    ::chmod((tools / "mdb-export").c_str(), 0755);
    // Two filled columns plus 59 tabs (i from 2 to 60) make a row of 61 columns, the rest of them
    // empty.
    std::string row = "1\t\"Galaga\"";
    for (int i = 2; i < 61; ++i) row += "\t";
    std::ofstream(tools / "Games.out") << "ID\tName\r\n" << row << "\r\n";

    app.show_mdb_import = true;
    app.mdb_import_file = (dir.path() / "games.mdb").string();
    app.mdb_import_name = "Access";
    app.mdb_import_category = "Pinballs";
    ASSERT_TRUE(start_import_file(app, ImportFileKind::Access, context));
    EXPECT_FALSE(app.show_mdb_import);
    EXPECT_TRUE(app.mdb_import_category.empty());
    const auto done = status();
    ASSERT_TRUE(std::holds_alternative<db::ImportDone>(done))
        << (std::holds_alternative<db::ImportFailed>(done) ? std::get<db::ImportFailed>(done).text : "");
    EXPECT_EQ(stored_category("Access.sqlite"), "Pinballs");
}

}  // namespace
}  // namespace vlm_desktop::app
