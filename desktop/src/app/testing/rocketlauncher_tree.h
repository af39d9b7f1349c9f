#pragma once
// A RocketLauncher folder inside a test's program folder: Settings/Global
// Emulators.ini, Settings/<system>/Emulators.ini and module files, written
// as given, with `rl_path` pointing at its program relative to the program
// folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/src/app/frame/desktop_app.h"

namespace vlm_desktop::app::testing {

struct RocketLauncherTree {
    RocketLauncherTree(DesktopApp& app, const std::filesystem::path& program_dir)
        : root(program_dir / "RocketLauncher") {
        std::filesystem::create_directories(root / "Settings");
        app.config.rl_path = "RocketLauncher/RocketLauncher.exe";
    }
    void global(const std::string& text) const { write(root / "Settings" / "Global Emulators.ini", text); }
    void system(const std::string& name, const std::string& text) const {
        write(root / "Settings" / name / "Emulators.ini", text);
    }
    void module(const std::string& emulator, const std::string& file, const std::string& text) const {
        write(root / "Modules" / emulator / file, text);
    }
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::filesystem::path root;
};

}  // namespace vlm_desktop::app::testing
