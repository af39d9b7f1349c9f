#pragma once
// Writing a system's emulator, the emulator's program and the system's
// ROM folders into RocketLauncher's own settings files. The files are
// edited line by line: only the lines of the keys below change (trimmed,
// "Key=value"), every other line comes back as it was, and the whole file
// is written with CRLF line ends through a temporary file and a rename.
// A file that is not UTF-8 text is never replaced: it is skipped with a
// warning.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm_desktop::launcher {

// ---- Text edits (the file's text in, the new text out).

// Every "Default_Emulator=" line gets `emulator`, every "Rom_Path=" line
// gets `rom_path`; missing ones are appended in that order.
std::string with_default_emulator(std::string_view text, std::string_view emulator, std::string_view rom_path);

// Every "Emu_Path=" line inside a section named `emulator` (ASCII case
// ignored) gets `path`; when there is none, one is inserted right below
// the first such section header. Without the section only the line ends
// change.
std::string with_emulator_path(std::string_view text, std::string_view emulator, std::string_view path);

// The first "Rom_Path=" line gets `value`; appended when there is none.
std::string with_rom_path(std::string_view text, std::string_view value);

// The ROM folder list to write after the user entered `entered`: it in
// front of the list the window opened with; none when it is already the
// first entry (or nothing was entered).
std::optional<std::string> new_rom_path_list(std::string_view entered, std::string_view opened_list);

// ---- The three updates of a save.

struct RocketLauncherEdit {
    std::optional<std::string> emulator;  // none: no emulator chosen
    std::string emulator_path;            // the field as typed
    std::string rom_folder;               // the field as typed
    std::string opened_rom_paths;         // the system's Rom_Path when the window opened
};

// Runs the updates for `system` under the RocketLauncher folder of
// `rl_path` (relative to `program_dir`): the default emulator, the
// emulator's Emu_Path in Global Emulators.ini (never created), the ROM
// folder list. Each runs on its own; the result holds one plain sentence
// per update that failed (empty when all went well or had nothing to do).
std::vector<std::string> write_rocketlauncher_settings(std::string_view rl_path, std::string_view system,
                                                       std::string_view program_dir, const RocketLauncherEdit& edit);

}  // namespace vlm_desktop::launcher
