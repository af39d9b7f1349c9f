/*
 * Checks how system databases are found in a data folder, how the resulting list is ordered, and
 * when low disk space produces a notice. The scan tests build real files in a temporary folder,
 * scan it, then reorder the same list in place. The disk tests feed fixed byte counts through a
 * fake, so the threshold results don't depend on the machine.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/order.h"

#include "desktop/src/db/db_state.h"
#include "desktop/src/db/system_scan.h"
#include "desktop/src/db/tests/test_util.h"
#include "desktop/src/texts/ui_texts.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::db {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<SystemListEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

TEST(SystemScan, ListsSqliteFilesWithTheirCategories) {
    TempDir dir;
    const fs::path dbs = dir.path() / "Databases";
    fs::create_directories(dbs);
    // Each connection is a temporary that ends with its statement. "_backup" is a valid database,
    // yet the scan is expected to leave it out.
    for (const char* name : {"Vizodu", "atari", "_backup", "arcade"}) {
        ASSERT_TRUE(open_system_db((dbs / (std::string(name) + ".sqlite")).string()));
    }
    {
        auto db = open_system_db((dbs / "atari.sqlite").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(set_app_state(*db, "category", "Consoles"));
    }
    // Neither file may be listed: the extension match is case-sensitive, so "MAME.SQLITE" fails it
    // just as "notes.txt" does.
    std::ofstream(dbs / "MAME.SQLITE") << "x";
    std::ofstream(dbs / "notes.txt") << "x";
    {
        // A database without the application's tables is still listed, with no category.
        auto conn = Connection::open((dbs / "bare.sqlite").string(), OpenFlags::read_write_create);
        ASSERT_TRUE(conn);
        testing::exec(*conn, "CREATE TABLE t (x)");
    }

    auto list = scan_system_databases(dir.path());
    EXPECT_EQ(names(list), (std::vector<std::string>{"arcade", "atari", "bare", "Vizodu"}));
    EXPECT_EQ(list[1].category, "Consoles");
    EXPECT_EQ(list[1].db_path, dbs / "atari.sqlite");
    EXPECT_EQ(list[0].category, std::nullopt);
    EXPECT_EQ(list[2].category, std::nullopt);

    // Names in the saved order come first and unknown ones are skipped; the rest keep their
    // relative order, here "arcade" then "bare". An empty order changes nothing.
    vlm::apply_systems_order(list, {"atari", "Missing", "Vizodu"});
    EXPECT_EQ(names(list), (std::vector<std::string>{"atari", "Vizodu", "arcade", "bare"}));
    vlm::apply_systems_order(list, {});
    EXPECT_EQ(names(list), (std::vector<std::string>{"atari", "Vizodu", "arcade", "bare"}));

    // The folder is made when missing.
    TempDir fresh;
    EXPECT_TRUE(scan_system_databases(fresh.path()).empty());
    EXPECT_TRUE(fs::is_directory(fresh.path() / "Databases"));
}

TEST(SystemScan, NameOrder) {
    std::vector<SystemListEntry> list;
    // Case is ignored, so "NES" precedes "snes", but the accented capital (bytes C3 91) sorts
    // after "zx", not beside "n".
    for (const char* n : {"snes", "Zx", "Atari", "\xC3\x91oño", "atari 2600", "zx", "NES"}) list.push_back({n, {}, {}});
    sort_systems_by_name(list);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"Atari", "atari 2600", "NES", "snes", "Zx", "zx", "\xC3\x91oño"}));
}

TEST(FreeSpace, NoticeBelowTheThreshold) {
    TempDir dir;
    vlm::platform::FakeDiskSpace disks;
    // 150 MiB is under the 200 MB asked for, so a notice is due even though "Media/new" was never
    // created.
    disks.set(dir.path(), 150ull * 1048576u);
    const std::string tmpl(vlm_desktop::ui::ui_texts(1).insufficient_disk_space);
    auto notice = format_free_space_notice(dir.path() / "Media" / "new", 200, tmpl, disks);
    ASSERT_TRUE(notice);
    // rfind from position 0 is a prefix test; the remaining text depends on the temporary path.
    EXPECT_EQ(notice->rfind("Insufficient disk space — at least 200 MB free required on /", 0), 0u) << *notice;
    EXPECT_EQ(notice->back(), '.');

    disks.set(dir.path(), 250ull * 1048576u);
    EXPECT_EQ(format_free_space_notice(dir.path(), 200, tmpl, disks), std::nullopt);
    // With no figure for the disk, free space reads as {false, 0} and gives no notice, rather than
    // counting as a full disk.
    vlm::platform::FakeDiskSpace none;
    EXPECT_EQ(format_free_space_notice(dir.path(), 200, tmpl, none), std::nullopt);
    EXPECT_EQ(disk_free_space(dir.path(), none), (std::pair<bool, std::uint64_t>{false, 0}));
    EXPECT_TRUE(disk_free_space(dir.path()).first);
}

}  // namespace
}  // namespace vlm_desktop::db
