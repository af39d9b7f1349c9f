#pragma once
// RocketLauncher's per-system settings as the desktop shows them: the
// default emulator and ROM path of a system's Emulators.ini, the emulator
// path of Global Emulators.ini, and a system's ROM folder. The files are
// RocketLauncher's own; they are read line by line (no general ini
// reader) and never written here. A missing or unreadable file gives
// nothing found.
//
// `rl_path` is the configured RocketLauncher program, absolute or relative
// to `program_dir` (the running program's folder; empty when unknown).
// Paths are texts: RocketLauncher's settings hold Windows paths.
#include <optional>
#include <string>
#include <string_view>

namespace vlm_desktop::launcher {

// The folder of the RocketLauncher program: `rl_path` resolved against the
// program's folder, then its parent (the resolved text when it has none).
std::string rocketlauncher_folder(std::string_view rl_path, std::string_view program_dir);

// <RocketLauncher folder>\Settings\<system>\Emulators.ini, the system's
// name made a file name (db::system_file_stem); empty for a name that
// gives none.
std::string emulators_ini_path(std::string_view rl_path, std::string_view system, std::string_view program_dir);

struct EmulatorSettings {
    std::string default_emulator;
    std::string rom_path;
    bool operator==(const EmulatorSettings&) const = default;
};

// "Default_Emulator=" and "Rom_Path=" anywhere in the file; the last
// occurrence of each wins, the whole value trimmed.
EmulatorSettings read_emulators_ini_values(std::string_view rl_path, std::string_view system,
                                           std::string_view program_dir);

// "Emu_Path=" of the system's section of Settings\Global Emulators.ini
// (section names compared ignoring ASCII case); none when not found.
std::optional<std::string> read_global_emu_path(std::string_view rl_path, std::string_view system,
                                                std::string_view program_dir);

struct RomPath {
    std::string folder;  // the first "|" entry, trimmed
    std::string whole;   // the whole value, trimmed
    bool operator==(const RomPath&) const = default;
};

// The first "Rom_Path=" line of the system's Emulators.ini.
RomPath read_rom_path(std::string_view rl_path, std::string_view system, std::string_view program_dir);

// The system's ROM folder: the first folder of its Rom_Path, absolute as it
// is, relative ones under the RocketLauncher folder; empty when none.
std::string resolve_rom_folder(std::string_view rl_path, std::string_view system, std::string_view program_dir);
// The second half of that: a Rom_Path folder as the ROM folder.
std::string rom_folder_under_rocketlauncher(std::string_view folder, std::string_view rl_path,
                                            std::string_view program_dir);

}  // namespace vlm_desktop::launcher
