/*
 * Drives the ROM-folder import form without a window, from picking a folder to a finished import.
 * The form functions change the form and return a CountAction: keep the ROM count, clear it or
 * count again. Counting again takes both a folder and a selected extension. apply_count_action
 * passes that answer to a RomCounter, which works in the background, and its result reaches the
 * form only through poll_rom_count. The import starts from the same form, once its name is checked
 * against the files in Databases.
 */
#include "desktop/src/app/windows/rom_folder_form.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/wait.h"
#include "desktop/src/db/tests/test_util.h"
#include "platform/disk_space.h"
#include "platform/testing/disk_space_fake.h"

namespace vlm_desktop::app {
namespace {

namespace fs = std::filesystem;
using db::testing::TempDir;

// Only ticks the box: selected_extensions follows when extension_checkboxes_changed is called.
void check(RomFolderImportForm& form, std::string_view ext) {
    for (auto& k : form.known_extensions)
        if (k.extension == ext) k.checked = true;
}

TEST(RomFolderForm, PickingAFolderFillsAnEmptyNameAndCountsOnlyWithExtensions) {
    RomFolderImportForm form;
    EXPECT_EQ(form.known_extensions.size(), 144u);
    // With no extension selected there is nothing to count, so the answer is Clear.
    EXPECT_EQ(folder_picked(form, "/roms/Super Nintendo"), CountAction::Clear);
    EXPECT_EQ(form.system_name, "Super Nintendo");
    form.system_name = "SNES";
    check(form, "sfc");
    EXPECT_EQ(extension_checkboxes_changed(form), CountAction::Recount);
    EXPECT_EQ(form.selected_extensions, std::vector<std::string>{"sfc"});
    // Now "sfc" is selected, so a new folder counts again, and the name already in the form is not
    // replaced.
    EXPECT_EQ(folder_picked(form, "/other/Roms"), CountAction::Recount);
    EXPECT_EQ(form.system_name, "SNES");
    EXPECT_EQ(form.folder, "/other/Roms");
}

TEST(RomFolderForm, BulkButtonsAndCustomExtensions) {
    RomFolderImportForm form;
    form.new_extension = " .ROM ";
    EXPECT_EQ(add_custom_extension(form), CountAction::Keep);  // a known one: its checkbox chooses it
    EXPECT_EQ(form.new_extension, " .ROM ");
    // Custom extensions are stored without their dot and in lower case: ".XYZ" becomes "xyz".
    // Taking one empties the input field.
    for (const char* ext : {"abc", ".XYZ", "qqq"}) {
        form.new_extension = ext;
        EXPECT_EQ(add_custom_extension(form), CountAction::Keep);  // no folder yet: the count stays
        EXPECT_TRUE(form.new_extension.empty());
    }
    form.new_extension = "four";
    add_custom_extension(form);
    // Text left in the field shows that the extension was not taken; the list stays at three.
    EXPECT_EQ(form.new_extension, "four");
    EXPECT_EQ(custom_extensions(form), (std::vector<std::string>{"abc", "xyz", "qqq"}));

    form.rom_count = 7;
    EXPECT_EQ(check_all_extensions(form), CountAction::Keep);
    // 144 known extensions plus the three custom ones, with the known ones first.
    EXPECT_EQ(form.selected_extensions.size(), 147u);
    EXPECT_EQ(form.selected_extensions.front(), "7z");
    EXPECT_EQ(form.selected_extensions.back(), "qqq");
    form.folder = "/roms";
    EXPECT_EQ(check_no_extension(form), CountAction::Clear);
    // The button unticks the known extensions only; custom ones leave the selection through
    // remove_custom_extension.
    EXPECT_EQ(form.selected_extensions, (std::vector<std::string>{"abc", "xyz", "qqq"}));
    EXPECT_EQ(remove_custom_extension(form, "abc"), CountAction::Recount);
    remove_custom_extension(form, "xyz");
    // Removing the last selected extension leaves nothing to count, hence Clear instead of
    // Recount.
    EXPECT_EQ(remove_custom_extension(form, "qqq"), CountAction::Clear);
}

TEST(RomFolderForm, CountRunsOffTheFrameAndGenerateNeedsAFreeName) {
    TempDir dir;
    fs::create_directories(dir.path() / "roms");
    for (const char* f : {"a.nes", "b.NES", "c.txt"}) std::ofstream(dir.path() / "roms" / f) << "x";
    RomFolderImportForm form;
    RomCounter counter;
    check(form, "nes");
    extension_checkboxes_changed(form);
    // Picking the folder also fills the empty system name with "roms", which later names the
    // database file.
    apply_count_action(form, folder_picked(form, (dir.path() / "roms").string()), counter);
    vlm::testing::wait_until([&] {
        poll_rom_count(form, counter);
        return form.rom_count.has_value();
    });
    // a.nes and b.NES: letter case does not matter, and c.txt is not counted.
    EXPECT_EQ(form.rom_count, 2u);
    // "Include subfolders" counts again, into the subfolders.
    fs::create_directories(dir.path() / "roms" / "more");
    std::ofstream(dir.path() / "roms" / "more" / "d.nes") << "x";
    for (const auto& [subfolders, roms] : {std::pair{true, 3u}, std::pair{false, 2u}}) {
        form.include_subfolders = subfolders;
        apply_count_action(form, subfolders_changed(form), counter);
        // Waits for the expected number, not just for a value, since the previous count may still
        // be in the form.
        vlm::testing::wait_until([&] {
            poll_rom_count(form, counter);
            return form.rom_count == roms;
        });
        EXPECT_EQ(form.rom_count, roms) << subfolders;
    }
    // A count asked for and then given up never lands.
    counter.start(form);
    apply_count_action(form, CountAction::Clear, counter);
    // Gives the abandoned count time to finish, so that a late result would show up in the poll
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    poll_rom_count(form, counter);
    EXPECT_FALSE(form.rom_count);

    EXPECT_TRUE(rom_folder_generate_enabled(form, dir.path()));
    DesktopApp app;
    app.program_dir = dir.path();
    vlm::platform::FakeDiskSpace disks;
    disks.set("/", std::uint64_t{1} << 30);
    // Runs the import body at once on this thread, so the final status can be read without
    // waiting.
    ImportStartContext context{&disks, [](std::function<void()> body, std::string&) {
                                   body();
                                   return true;
                               }};
    ASSERT_TRUE(start_import_rom_folder(app, form, context));
    {
        db::ImportLock lock(*app.import_state);
        // Two games, not three: the loop above ended with subfolders off, so d.nes stays out.
        EXPECT_EQ(lock.status(), (db::ImportStatus{db::ImportDone{(dir.path() / "Databases" / "roms.sqlite").string(),
                                                                  db::ImportReport{2, 0, {}}}}));
    }
    // The import has just created roms.sqlite, so the name is no longer free.
    EXPECT_FALSE(rom_folder_generate_enabled(form, dir.path()));
    form.system_name = "Other";
    // "Other" is a free name, so the empty selection alone must disable the button.
    form.selected_extensions.clear();
    EXPECT_FALSE(rom_folder_generate_enabled(form, dir.path()));
}

TEST(RomFolderForm, NameCheckUsesTheFileNameRule) {
    TempDir dir;
    fs::create_directories(dir.path() / "Databases");
    RomFolderImportForm form;
    form.system_name = "Neo:Geo?";
    EXPECT_FALSE(rom_folder_name_taken(form, dir.path()));
    // The characters ":" and "?" each become "_" in the file name, so "Neo:Geo?" collides with
    // this file.
    std::ofstream(dir.path() / "Databases" / "Neo_Geo_.sqlite") << "x";
    EXPECT_TRUE(rom_folder_name_taken(form, dir.path()));
    form.system_name = "   ";
    // A blank name does not count as taken.
    EXPECT_FALSE(rom_folder_name_taken(form, dir.path()));
}

}  // namespace
}  // namespace vlm_desktop::app
