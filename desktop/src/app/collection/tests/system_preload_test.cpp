// "Configure system": what the configuration window is filled with from
// the system database and a RocketLauncher folder.
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/app/collection/audit_start.h"
#include "desktop/src/app/settings/settings_actions.h"
#include "desktop/src/app/testing/collection_fixture.h"
#include "desktop/src/app/testing/rocketlauncher_tree.h"
#include "desktop/src/db/db_state.h"

namespace vlm_desktop::app {
namespace {

using testing::ProgramFolder;
using testing::RocketLauncherTree;

// Every case starts with one system, "Arcade Classics", scanned and open at index 0, and a
// RocketLauncher tree in the same folder. The cases write that tree's files or the database keys,
// call open_system_config and read the form it fills.
class SystemPreload : public ::testing::Test {
protected:
    SystemPreload() : rl(folder.app, folder.dir.path()) {
        folder.add_system("Arcade Classics", {"pacman"});
        folder.scan();
        // An EXPECT, because the ASSERT macros return from the function and so cannot be used in a
        // constructor.
        EXPECT_TRUE(open_system(folder.app, 0));
    }
    DesktopApp& app() { return folder.app; }

    // Must stay declared before `rl`: members are built in declaration order, and `rl` is
    // constructed from this one's app and path.
    ProgramFolder folder;
    RocketLauncherTree rl;
};

// One global file sets up each way a section can be offered or left out, and the system's own file
// is then rewritten twice to vary the default emulator.
TEST_F(SystemPreload, EmulatorsOfferedDefaultSelectedAndRomPaths) {
    rl.global(
        "Module=Stray.ahk\r\n"  // before any header: belongs to no section
        "[Arcade Classics]\r\n"  // no Module line: never offered, whatever its name
        "Emu_Path=C:\\nothing.exe\r\n"
        "[MAME]\r\n"
        "Module=Old.ahk\r\n"
        "Module=MAME.ahk\r\n"  // the later line wins
        "Emu_Path=C:\\Emu\\mame.exe\r\n"
        "[Partial]\r\nModule=Partial.ahk\r\n"
        "[Unquoted]\r\nModule=Unquoted.ahk\r\n"
        "[Gone]\r\nModule=Gone.ahk\r\n"
        "[Upper]\r\nModule=Upper.ahk\r\n");
    // Were the stray line kept for the first section, this would offer it.
    rl.module("Arcade Classics", "Stray.ahk", "MSystem := \"Arcade Classics\"\n");
    // The system is the second name of a list and differs in letter case, and both are accepted.
    rl.module("MAME", "MAME.ahk", "; header\nMSystem := [\"Neo Geo\",\"ARCADE classics\"]\n");
    // A name that merely begins with the system's name is no match.
    rl.module("Partial", "Partial.ahk", "MSystem := \"Arcade Classics Deluxe\"\n");
    // The quoted name stands only in a comment and the assignment has no quotes, so this emulator
    // is not offered.
    rl.module("Unquoted", "Unquoted.ahk", "; \"Arcade Classics\" runs here\nMSystem := Arcade Classics\n");
    // The key's letter case and the spaces around the line do not matter either.
    rl.module("Upper", "Upper.ahk", "  MSYSTEM := \"arcade classics\"  \n");
    // Two ROM folders separated by "|": rom_path takes the first and rom_paths keeps the whole
    // text.
    rl.system("Arcade Classics", "[ROMS]\nRom_Path=Roms\\Arcade|D:\\More\nDefault_Emulator=Upper\n");

    vlm::log::ScopedCapture log;
    open_system_config(app(), 0);
    // A reference into the application state, so it shows the refilled form after each later
    // open_system_config.
    const auto& form = app().system_config;
    EXPECT_EQ(form.emulators, (std::vector<std::string>{"MAME", "Upper"}));
    // Index 1 is "Upper" in the list just checked, the Default_Emulator of the system's file.
    ASSERT_EQ(form.emulator, std::optional<std::size_t>(1));
    EXPECT_EQ(form.emu_path, "");  // [Upper] has no Emu_Path
    EXPECT_EQ(form.rom_path, "Roms\\Arcade");
    EXPECT_EQ(form.rom_paths, "Roms\\Arcade|D:\\More");
    EXPECT_TRUE(app().show_system_config);
    EXPECT_EQ(app().system_config_target, app().systems[0].db_path.string());
    // [Gone] names a script that was not written, which is logged and leaves the other sections on
    // offer.
    EXPECT_TRUE(log.sink().contains("[emulators] módulo no encontrado:"));

    // A default written in another letter case is listed but not chosen;
    // the exact name is chosen and brings its Emu_Path.
    rl.system("Arcade Classics", "Default_Emulator=mame\n");
    open_system_config(app(), 0);
    EXPECT_EQ(form.emulators, (std::vector<std::string>{"MAME", "Upper"}));
    EXPECT_EQ(form.emulator, std::nullopt);
    EXPECT_EQ(form.emu_path, "");
    // The rewritten file has no Rom_Path, so the path of the previous opening must not linger in
    // the form.
    EXPECT_EQ(form.rom_path, "");
    rl.system("Arcade Classics", "Default_Emulator=Upper\nDefault_Emulator=MAME\n");  // the last line counts
    open_system_config(app(), 0);
    EXPECT_EQ(form.emulator, std::optional<std::size_t>(0));
    EXPECT_EQ(form.emu_path, "C:\\Emu\\mame.exe");
}

// An absent or unrecognised value gives each key its own default: false for the backglass, true
// for the marquee.
TEST_F(SystemPreload, BackglassKeysReadStrictly) {
    struct Case {
        std::optional<std::string> keep_backglass, keep_marquee;
        bool backglass, marquee;
    };
    // The odd values are picked so that a lenient reader would fail: taking "true" as yes, or
    // trimming "1 " to "1", would turn the backglass on where false is expected.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, true},  // never stored
        {"1", "0", true, false},
        {"true", "false", false, true},  // only "1" and "0" count
        {"1 ", " 0", false, true},
    };
    for (const auto& c : cases) {
        auto& db = *app().db;
        for (auto [key, value] : {std::pair{"b2s_keep_backglass", c.keep_backglass},
                                  std::pair{"marquee_keep", c.keep_marquee}}) {
            // All cases share one database, so a key without a value is deleted rather than left
            // as it was.
            if (value)
                ASSERT_TRUE(db::set_app_state(db, key, *value));
            else
                db::testing::exec(db.conn(), std::string("DELETE FROM app_state WHERE key = '") + key + "'");
        }
        ASSERT_TRUE(db::set_app_state(db, "b2s_path", "C:\\B2S\\table.directb2s"));
        open_system_config(app(), 0);
        EXPECT_EQ(app().b2s_keep, c.backglass) << c.keep_backglass.value_or("(none)");
        EXPECT_EQ(app().marquee_keep, c.marquee) << c.keep_marquee.value_or("(none)");
        EXPECT_EQ(app().system_config.b2s_path, "C:\\B2S\\table.directb2s");
    }
}

// The module and the default emulator would match, so the empty list can only come from the
// unreadable global file.
TEST_F(SystemPreload, GlobalFileNotUtf8WarnsAndOffersNothing) {
    // The bad byte sits in a comment line after a complete [MAME] section, yet the whole file is
    // refused, not just that line.
    rl.global("[MAME]\nModule=MAME.ahk\n; caf\xE9\n");  // Latin-1 é
    rl.module("MAME", "MAME.ahk", "MSystem := \"Arcade Classics\"\n");
    rl.system("Arcade Classics", "Default_Emulator=MAME\n");
    vlm::log::ScopedCapture log;
    open_system_config(app(), 0);
    EXPECT_TRUE(app().system_config.emulators.empty());
    EXPECT_EQ(app().system_config.emulator, std::nullopt);
    EXPECT_TRUE(log.sink().contains("[emulators] No se pudo leer \""));
    EXPECT_TRUE(app().show_system_config) << "the window opens all the same";
}

// The demo's RocketLauncher folder, as scripts/demo.sh copies it: its
// arcade system offers and selects the demo emulator, and the audit looks
// for ROM files under RocketLauncher with the emulator's extensions.
TEST(SystemPreloadDemo, DemoRocketLauncherFolderServesConfigureAndAudit) {
    // Built by hand instead of through the fixture, because the RocketLauncher files come from the
    // demo and not from the test.
    ProgramFolder folder;
    folder.add_system("Arcade Classics", {"Asteroid Belt"});
    folder.scan();
    ASSERT_TRUE(open_system(folder.app, 0));
    const std::filesystem::path demo = std::filesystem::path(VLM_SOURCE_DIR) / "scripts/demo/RocketLauncher";
    const std::filesystem::path rl = folder.dir.path() / "RocketLauncher";
    // The parent has to exist first: a recursive copy creates the target folder itself but not the
    // folders above it.
    std::filesystem::create_directories(rl);
    for (const char* part : {"Settings", "Modules"})
        std::filesystem::copy(demo / part, rl / part, std::filesystem::copy_options::recursive);
    // The setting names the program file; Settings, Modules and ROMs are looked for in the folder
    // that holds it.
    folder.app.config.rl_path = (rl / "RocketLauncher.exe").string();

    open_system_config(folder.app, 0);
    const auto& form = folder.app.system_config;
    EXPECT_EQ(form.emulators, std::vector<std::string>{"Demo Emulator"});
    EXPECT_EQ(form.emulator, std::optional<std::size_t>(0));
    EXPECT_EQ(form.emu_path, "Emulators\\demo-emulator");
    EXPECT_EQ(form.rom_path, "ROMs\\Arcade Classics");

    EXPECT_EQ(audit_extensions(folder.app.config.rl_path, "Demo Emulator", folder.dir.path()),
              (std::vector<std::string>{"zip", "7z"}));
    // The form keeps the relative text "ROMs\Arcade Classics", while the audit gets it resolved
    // against the RocketLauncher folder.
    EXPECT_EQ(audit_rom_dir(folder.app.config.rl_path, "Arcade Classics", folder.dir.path()),
              rl / "ROMs" / "Arcade Classics");
}

}  // namespace
}  // namespace vlm_desktop::app
