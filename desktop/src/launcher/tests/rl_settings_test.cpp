/*
 * Checks how the RocketLauncher settings files are located and read, and how a system's ROM folder
 * follows from them. The tests that read files build a temporary tree, write an ini file into its
 * Settings folder and hand the readers the launcher path and the program folder. The path tests
 * work on text alone. Case tables rewrite the same file for each row, so a row sees only its own
 * text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/fs.h"
#include "desktop/src/launcher/rl_settings.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::launcher;

namespace {

// A RocketLauncher folder under a temporary program folder.
struct RlSettingsRlTree {
    vlm::TempDir dir = std::move(*vlm::TempDir::create("rl"));
    std::string program() const { return dir.path().string(); }
    // Nothing is created at this path: the readers only need it to find the Settings folder beside
    // it.
    std::string rl() const { return (dir.path() / "RL" / "RocketLauncher.exe").string(); }
    void write(const fs::path& relative, const std::string& text) const {
        const fs::path file = dir.path() / "RL" / "Settings" / relative;
        fs::create_directories(file.parent_path());
        // Binary mode keeps "\r\n" and the invalid byte as given. The temporary stream closes at
        // the end of the statement, so the text is on disk before a reader opens it.
        std::ofstream(file, std::ios::binary) << text;
    }
};

}  // namespace

TEST(RlSettings, EmulatorsIniPath) {
    EXPECT_EQ(emulators_ini_path("C:\\RocketLauncher\\RocketLauncher.exe", "MAME", "/opt/vlm"),
              "C:\\RocketLauncher\\Settings\\MAME\\Emulators.ini");
    // A relative program is taken from the program's folder.
    EXPECT_EQ(emulators_ini_path("RL/RocketLauncher.exe", "SNES", "/opt/vlm"),
              "/opt/vlm/RL/Settings/SNES/Emulators.ini");
    // A drive root has no parent folder to go up to, so it stays itself.
    EXPECT_EQ(rocketlauncher_folder("C:\\", ""), "C:\\");
}

TEST(RlSettings, ReadEmulatorsIniValues) {
    RlSettingsRlTree tree;
    struct Case {
        const char* text;
        EmulatorSettings values;
    };
    // Trailing blanks and the carriage return are cut, so "MAME64   \r" reads as "MAME64", while a
    // list joined by "|" comes back whole.
    const Case cases[] = {
        {"[ROM]\r\nDefault_Emulator=MAME64   \r\nRom_Path=D:\\roms|E:\\more\r\n", {"MAME64", "D:\\roms|E:\\more"}},
        {"Default_Emulator = MAME\n", {"", ""}},                       // the key must be followed by "="
        {";Rom_Path=C:\\old\n[Other]\nRom_Path=C:\\new\n", {"", "C:\\new"}},  // any section; comments ignored
        {"Rom_Path=\nDefault_Emulator=\n", {"", ""}},
        {"Rom_Path=a\nRom_Path=b\nDefault_Emulator=x\nDefault_Emulator=y", {"y", "b"}},  // the last wins
        {"  Default_Emulator=RetroArch\n", {"RetroArch", ""}},
        {"Default_Emulator=M\xff\n", {"", ""}},                        // not UTF-8: nothing found
    };
    for (const auto& c : cases) {
        tree.write("SNES/Emulators.ini", c.text);
        EXPECT_EQ(read_emulators_ini_values(tree.rl(), "SNES", tree.program()), c.values) << c.text;
    }
    EXPECT_EQ(read_emulators_ini_values(tree.rl(), "Missing", tree.program()), EmulatorSettings{});
}

TEST(RlSettings, ReadGlobalEmuPath) {
    RlSettingsRlTree tree;
    struct Case {
        const char* text;
        std::optional<std::string> path;
    };
    // Section names match whatever their case or inner padding. Here the first value wins, and a
    // key left empty gives "" while an absent one gives nullopt.
    const Case cases[] = {
        {"[mame]\r\nEmu_Path=C:\\Emus\\mame64.exe \r\n", "C:\\Emus\\mame64.exe"},
        {"Emu_Path=C:\\early.exe\n[SNES]\nEmu_Path=C:\\snes.exe\n", std::nullopt},  // before any section
        {"[ MAME ]\n\n; comment\nEmu_Path=\n", ""},
        {"[MAME]\nemu_path=x\n[Other]\nEmu_Path=y\n", std::nullopt},  // the key's case counts
        {"[MAME]\nEmu_Path=first\nEmu_Path=second\n", "first"},
    };
    for (const auto& c : cases) {
        tree.write("Global Emulators.ini", c.text);
        EXPECT_EQ(read_global_emu_path(tree.rl(), "MAME", tree.program()), c.path) << c.text;
    }
    // The last row's file is still there and would answer "first".
    fs::remove(tree.dir.path() / "RL" / "Settings" / "Global Emulators.ini");
    EXPECT_EQ(read_global_emu_path(tree.rl(), "MAME", tree.program()), std::nullopt);
}

TEST(RlSettings, RomPathAndRomFolder) {
    RlSettingsRlTree tree;
    // The first folder is trimmed, the full value keeps its inner blanks, and the second Rom_Path
    // line loses, unlike in read_emulators_ini_values.
    tree.write("Atari/Emulators.ini", "Rom_Path= ROMs\\Atari | X:\\other \nRom_Path=ignored\n");
    EXPECT_EQ(read_rom_path(tree.rl(), "Atari", tree.program()),
              (RomPath{"ROMs\\Atari", "ROMs\\Atari | X:\\other"}));
    EXPECT_EQ(resolve_rom_folder(tree.rl(), "Atari", tree.program()), (tree.dir.path() / "RL/ROMs/Atari").string());

    tree.write("Abs/Emulators.ini", "Rom_Path=/srv/roms/abs\n");
    EXPECT_EQ(resolve_rom_folder(tree.rl(), "Abs", tree.program()), "/srv/roms/abs");
    // Neither a file without the key nor a missing file falls back to the launcher's own folder.
    tree.write("None/Emulators.ini", "Default_Emulator=x\n");
    EXPECT_EQ(resolve_rom_folder(tree.rl(), "None", tree.program()), "");
    EXPECT_EQ(resolve_rom_folder(tree.rl(), "Missing", tree.program()), "");
}

TEST(RlSettings, RomFolderUnderRocketLauncher) {
    const char* rl = "C:\\RL\\RocketLauncher.exe";
    EXPECT_EQ(rom_folder_under_rocketlauncher("ROMs\\Atari", rl, "/opt/vlm"), "C:\\RL\\ROMs\\Atari");
    EXPECT_EQ(rom_folder_under_rocketlauncher("D:\\Atari", rl, "/opt/vlm"), "D:\\Atari");
    EXPECT_EQ(rom_folder_under_rocketlauncher("", rl, "/opt/vlm"), "");
    // A relative launcher is placed under the program folder first: "/opt/vlm" and "rl" give
    // "/opt/vlm/rl", then "ROMs" is added.
    EXPECT_EQ(rom_folder_under_rocketlauncher("ROMs", "rl/RocketLauncher", "/opt/vlm"), "/opt/vlm/rl/ROMs");
}
