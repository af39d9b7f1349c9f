/*
 * Finds RocketLauncher's settings files and reads single values out of them. Paths start from
 * rocketlauncher_folder and are extended as text; file contents pass through read_text and
 * trimmed_lines, and are then matched line by line against a key. A file that is missing,
 * unreadable or not UTF-8 gives an empty result, not an error. Nothing is cached, so each call
 * sees the file as it is at that moment.
 */
#include "desktop/src/launcher/rl_settings.h"

#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/path_text.h"

namespace vlm_desktop::launcher {

namespace {

// The file's lines, each trimmed; none when it cannot be read as UTF-8.
std::optional<std::vector<std::string_view>> trimmed_lines(const std::string& text) {
    if (!vlm::utf8::valid(text)) return std::nullopt;
    // These are views into the caller's text, which must outlive them; the readers below copy a
    // value into a string before they return it.
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.push_back(db::trim(rest.substr(0, end)));
        // The last line had no line feed. A text that ends in one leaves the loop through its
        // condition, without an extra empty line.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> read_text(const std::string& path) {
    auto text = vlm::read_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string resolved_rl_path(std::string_view rl_path, std::string_view program_dir) {
    // With no program folder a relative path stays relative.
    if (is_absolute_path_text(rl_path) || program_dir.empty()) return std::string(rl_path);
    return join_path_text(program_dir, rl_path);
}

std::string settings_folder(std::string_view rl_path, std::string_view program_dir) {
    return join_path_text(rocketlauncher_folder(rl_path, program_dir), "Settings");
}

}  // namespace

// "RL/RocketLauncher.exe" under "/opt/vlm" gives "/opt/vlm/RL". A path without any name, such as
// "C:\", has no parent and is returned itself.
std::string rocketlauncher_folder(std::string_view rl_path, std::string_view program_dir) {
    const std::string resolved = resolved_rl_path(rl_path, program_dir);
    return parent_path_text(resolved).value_or(resolved);
}

std::string emulators_ini_path(std::string_view rl_path, std::string_view system, std::string_view program_dir) {
    // The name becomes a folder name only through the file-name rule, so
    // no system name can lead outside Settings.
    const auto folder = db::system_file_stem(system);
    // The empty path tells callers that the system name cannot be used as a folder.
    if (!folder) return {};
    return join_path_text(join_path_text(settings_folder(rl_path, program_dir), *folder), "Emulators.ini");
}

// Sections are ignored and later lines overwrite earlier ones, so the last Rom_Path in the file
// counts here, whereas read_rom_path takes the first.
EmulatorSettings read_emulators_ini_values(std::string_view rl_path, std::string_view system,
                                           std::string_view program_dir) {
    EmulatorSettings values;
    const auto text = read_text(emulators_ini_path(rl_path, system, program_dir));
    if (!text) return values;
    const auto lines = trimmed_lines(*text);
    if (!lines) return values;
    // The key includes the "=" and is matched exactly: "rom_path=x" and "Rom_Path =x" are both
    // passed over.
    constexpr std::string_view kEmulator = "Default_Emulator=";
    constexpr std::string_view kRomPath = "Rom_Path=";
    for (std::string_view line : *lines) {
        if (line.starts_with(kEmulator))
            values.default_emulator = std::string(db::trim(line.substr(kEmulator.size())));
        else if (line.starts_with(kRomPath))
            values.rom_path = std::string(db::trim(line.substr(kRomPath.size())));
    }
    return values;
}

// Returns the first Emu_Path inside a section whose name equals the system argument, ignoring
// ASCII case. A key with no value gives an empty string, which differs from nothing found.
std::optional<std::string> read_global_emu_path(std::string_view rl_path, std::string_view system,
                                                std::string_view program_dir) {
    const auto text = read_text(join_path_text(settings_folder(rl_path, program_dir), "Global Emulators.ini"));
    if (!text) return std::nullopt;
    const auto lines = trimmed_lines(*text);
    if (!lines) return std::nullopt;
    constexpr std::string_view kEmuPath = "Emu_Path=";
    bool inside = false;
    for (std::string_view line : *lines) {
        if (line.empty()) continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // Every header sets the flag anew, so a section ends where the next one begins, and a
            // second section of the same name is searched too.
            inside = vlm::text::ascii_iequals(db::trim(line.substr(1, line.size() - 2)), system);
            continue;
        }
        if (inside && line.starts_with(kEmuPath)) return std::string(db::trim(line.substr(kEmuPath.size())));
    }
    return std::nullopt;
}

RomPath read_rom_path(std::string_view rl_path, std::string_view system, std::string_view program_dir) {
    const auto text = read_text(emulators_ini_path(rl_path, system, program_dir));
    if (!text) return {};
    const auto lines = trimmed_lines(*text);
    if (!lines) return {};
    constexpr std::string_view kRomPath = "Rom_Path=";
    for (std::string_view line : *lines) {
        if (!line.starts_with(kRomPath)) continue;
        const std::string_view whole = db::trim(line.substr(kRomPath.size()));
        // "Rom_Path=D:\A|E:\B" gives the folder "D:\A" and the whole list "D:\A|E:\B". Without a
        // "|" find returns npos and both are the same text.
        return {std::string(db::trim(whole.substr(0, whole.find('|')))), std::string(whole)};
    }
    return {};
}

std::string resolve_rom_folder(std::string_view rl_path, std::string_view system, std::string_view program_dir) {
    return rom_folder_under_rocketlauncher(read_rom_path(rl_path, system, program_dir).folder, rl_path, program_dir);
}

std::string rom_folder_under_rocketlauncher(std::string_view folder, std::string_view rl_path,
                                            std::string_view program_dir) {
    // An empty folder must stay empty; joined, it would turn into the RocketLauncher folder and
    // look like a configured one.
    if (folder.empty() || is_absolute_path_text(folder)) return std::string(folder);
    return join_path_text(rocketlauncher_folder(rl_path, program_dir), folder);
}

}  // namespace vlm_desktop::launcher
