// Writing a system's emulator, program and ROM folders into RocketLauncher's
// settings files: byte-exact before/after pairs over a fixture tree.
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "desktop/src/launcher/rl_settings_edit.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::launcher;

namespace {

// A RocketLauncher folder inside a temporary directory of its own, so that cases cannot see each
// other's files. The launcher path is relative, which makes every save resolve it against
// program() as well.
struct RlTree {
    vlm::TempDir dir = std::move(*vlm::TempDir::create("rl-edit"));
    std::string program() const { return dir.path().string(); }
    // The executable is never created, because the settings code uses its path only to find the
    // folder.
    std::string rl() const { return "RL/RocketLauncher.exe"; }
    fs::path settings(const fs::path& relative) const { return dir.path() / "RL" / "Settings" / relative; }
    void write(const fs::path& relative, const std::string& bytes) const {
        const fs::path file = settings(relative);
        fs::create_directories(file.parent_path());
        // Binary mode keeps the line ends exactly as given; in text mode Windows would turn each
        // "\n" into "\r\n".
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Gives nothing for a file that is not there, which lets tests tell it from an empty one.
    std::optional<std::string> read(const fs::path& relative) const {
        auto text = vlm::read_file(settings(relative));
        if (!text) return std::nullopt;
        return *text;
    }
    std::vector<std::string> save(std::string_view system, RocketLauncherEdit edit) const {
        return write_rocketlauncher_settings(rl(), system, program(), edit);
    }
};

// Both paths are relative to the Settings folder; this one belongs to the system name "SNES" used
// in the saves.
const fs::path kSnes = fs::path("SNES") / "Emulators.ini";
const fs::path kGlobal = "Global Emulators.ini";

}  // namespace

TEST(RlSettingsEdit, SystemFileEditsAreByteExact) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // none: no file, no folder
        // The four values are the emulator, its program, the ROM folder entered and the list the
        // window opened with.
        RocketLauncherEdit edit;
        std::string after;
    };
    // The line ends matter as much as the values: the row where nothing is written keeps its bare
    // "\n", which shows that the file was not rewritten.
    const Case cases[] = {
        {"fresh system: two lines, then the ROM folder in the second",
         std::nullopt, {"Snes9x", "", "", ""}, "Default_Emulator=Snes9x\r\nRom_Path=\r\n"},
        {"fresh system with a ROM folder", std::nullopt, {"Snes9x", "", "D:\\Roms", ""},
         "Default_Emulator=Snes9x\r\nRom_Path=D:\\Roms\r\n"},
        {"LF file: CRLF back, the Rom_Path line trimmed, other lines kept",
         "; comment \n[ROMS]\nDefault_Emulator=Old\nRom_Path=  D:\\A  \n  other = x  ",
         {"Snes9x", "", "", ""},
         "; comment \r\n[ROMS]\r\nDefault_Emulator=Snes9x\r\nRom_Path=D:\\A\r\n  other = x  \r\n"},
        {"two Default_Emulator lines in two sections both change",
         "[A]\r\nDefault_Emulator=x\r\n[B]\r\nDefault_Emulator=y\r\nRom_Path=R\r\n", {"Z", "", "", ""},
         "[A]\r\nDefault_Emulator=Z\r\n[B]\r\nDefault_Emulator=Z\r\nRom_Path=R\r\n"},
        {"a key in other letter case is not the key",
         "default_emulator=x\r\n", {"Z", "", "", ""},
         "default_emulator=x\r\nDefault_Emulator=Z\r\nRom_Path=\r\n"},
        {"new folder in front of the list the window opened with",
         "Rom_Path=D:\\A|E:\\B\r\nRom_Path=later\r\n", {std::nullopt, "", "F:\\C", "D:\\A|E:\\B"},
         "Rom_Path=F:\\C|D:\\A|E:\\B\r\nRom_Path=later\r\n"},
        {"the first folder entered again writes nothing",
         "Rom_Path=D:\\A|E:\\B\n", {std::nullopt, "", " D:\\A ", "D:\\A|E:\\B"}, "Rom_Path=D:\\A|E:\\B\n"},
        {"no Rom_Path line: appended", "Default_Emulator=x", {std::nullopt, "", "F:\\C", ""},
         "Default_Emulator=x\r\nRom_Path=F:\\C\r\n"},
    };
    for (const auto& c : cases) {
        RlTree tree;
        if (c.before) tree.write(kSnes, *c.before);
        // No row names an emulator program, so the global file is not needed and its absence is no
        // failure.
        EXPECT_TRUE(tree.save("SNES", c.edit).empty()) << c.name;
        // The placeholder makes a missing file show up as a plain text difference.
        EXPECT_EQ(tree.read(kSnes).value_or("<missing>"), c.after) << c.name;
    }
}

TEST(RlSettingsEdit, GlobalFileEditsAreByteExact) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // Each row saves the emulator "mame", so the "[MAME]" rows also check that section names match
    // in either case. A file without the section is still written and counts as success.
    const Case cases[] = {
        {"the section's Emu_Path changes, another section's does not",
         "[MAME]\r\nEmu_Path=old.exe\r\n[Other]\r\nEmu_Path=keep.exe\r\n",
         "[MAME]\r\nEmu_Path=new.exe\r\n[Other]\r\nEmu_Path=keep.exe\r\n"},
        {"section without Emu_Path: inserted below its header",
         "[mame]\nModule=MAME.ahk\n", "[mame]\r\nEmu_Path=new.exe\r\nModule=MAME.ahk\r\n"},
        {"no such section: only the line ends change", "[Snes9x]\nEmu_Path=s.exe\n",
         "[Snes9x]\r\nEmu_Path=s.exe\r\n"},
        {"a space before = is not the key: a second line is inserted", "[MAME]\nEmu_Path =x\n",
         "[MAME]\r\nEmu_Path=new.exe\r\nEmu_Path =x\r\n"},
    };
    for (const auto& c : cases) {
        RlTree tree;
        tree.write(kGlobal, c.before);
        // The spaces around the program must be gone in the result. The save also creates the SNES
        // system file, which this test does not look at.
        EXPECT_TRUE(tree.save("SNES", {"mame", "  new.exe ", "", ""}).empty()) << c.name;
        EXPECT_EQ(tree.read(kGlobal).value_or("<missing>"), c.after) << c.name;
    }
}

TEST(RlSettingsEdit, MissingOrForeignFilesAreNeverReplaced) {
    // Set up before the first save so that the warnings of both saves are caught for the check at
    // the end.
    vlm::log::ScopedCapture capture;
    RlTree tree;
    // A Windows-1252 system file (é as one byte): skipped, untouched.
    const std::string cp1252 = "Default_Emulator=x\r\nRom_Path=D:\\Jeux\\S\xe9ga\r\n";
    tree.write(kSnes, cp1252);
    auto failures = tree.save("SNES", {"Snes9x", "snes9x.exe", "E:\\New", ""});
    EXPECT_EQ(tree.read(kSnes), cp1252);
    // Missing global file: one failure of its own, no file created.
    EXPECT_FALSE(fs::exists(tree.settings(kGlobal)));
    // The system file is refused twice, since the first and the third step each read it anew; the
    // missing global file adds the third failure.
    EXPECT_EQ(failures.size(), 3u);  // update 1, update 2, update 3

    // The other updates still run when only the global file is missing.
    RlTree fresh;
    failures = fresh.save("SNES", {"Snes9x", "snes9x.exe", "E:\\New", ""});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Global Emulators.ini"), std::string::npos);
    // Step 1 creates the file with an empty Rom_Path, and step 3 then fills that line. The opened
    // list was empty, so the folder stands there without a "|".
    EXPECT_EQ(fresh.read(kSnes), "Default_Emulator=Snes9x\r\nRom_Path=E:\\New\r\n");
    EXPECT_TRUE(capture.sink().contains("[emulators] No se pudo leer Global Emulators.ini"));
}

TEST(RlSettingsEdit, SystemNamesBecomeFolderNamesThroughTheFileNameRule) {
    RlTree tree;
    // Both ":" and "?" become "_", so the settings land in "Neo_Geo_" and the save reports no
    // failure.
    EXPECT_TRUE(tree.save("Neo:Geo?", {"MAME", "", "", ""}).empty());
    EXPECT_TRUE(tree.read(fs::path("Neo_Geo_") / "Emulators.ini"));
    // A name that leads out of Settings writes nothing anywhere.
    EXPECT_FALSE(tree.save("..", {"MAME", "", "X", ""}).empty());
    // This is where "Settings/../Emulators.ini" would end up if ".." were used as a folder name.
    EXPECT_FALSE(fs::exists(tree.dir.path() / "RL" / "Emulators.ini"));
    // And this is where the file would land if the name were dropped from the path instead of
    // being refused.
    EXPECT_FALSE(fs::exists(tree.dir.path() / "RL" / "Settings" / "Emulators.ini"));
}
