/*
 * Writes a chosen emulator, its program and a ROM folder into RocketLauncher's settings files. The
 * with_ functions only turn old text into new text; write_rocketlauncher_settings applies them in
 * up to three steps, each of which reads its file, changes the text and writes the file back. The
 * system file is read anew for the third step, so that step builds on what the first one wrote. A
 * step that fails adds a line to the returned list and does not stop the next. Any file written
 * ends up with CRLF line ends.
 */
#include "desktop/src/launcher/rl_settings_edit.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"
#include "desktop/src/db/system_file_name.h"
#include "desktop/src/db/text.h"
#include "desktop/src/launcher/path_text.h"
#include "desktop/src/launcher/rl_settings.h"

namespace vlm_desktop::launcher {

namespace {

constexpr std::string_view kLog = "vlm_desktop::app";
// The same constants serve to find a line and to write it, each with its "=", so the value can
// follow directly.
constexpr std::string_view kDefaultEmulator = "Default_Emulator=";
constexpr std::string_view kRomPath = "Rom_Path=";
constexpr std::string_view kEmuPath = "Emu_Path=";

// Lines cut at each line feed, a carriage return before it dropped too; a
// last line without one counts; an empty text has none.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Every line gets an ending, including a last one that had none; no lines give an empty text.
std::string joined_crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    return out;
}

// Expects text that is already trimmed. "[]" is a section with an empty name, not a missing one.
std::optional<std::string> section_name(std::string_view trimmed) {
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return std::nullopt;
    return std::string(db::trim(trimmed.substr(1, trimmed.size() - 2)));
}

bool same_section(std::string_view a, std::string_view b) {
    return a.size() == b.size() && vlm::text::ascii_iequals(a, b);
}

// A settings file as read for an edit: missing counts as empty; a file
// that cannot be read or is not UTF-8 is refused with the reason.
struct ReadOutcome {
    // When this is unset, refusal holds the reason. An empty string is a valid text to edit, not a
    // failure.
    std::optional<std::string> text;
    std::string refusal;
};

ReadOutcome read_for_edit(const std::filesystem::path& path, bool missing_is_empty) {
    std::error_code ec;
    // Only a file known to be absent counts as empty. If the check itself fails, the read below
    // decides, so an existing file is not taken for an empty one and overwritten.
    if (missing_is_empty && !std::filesystem::exists(path, ec) && !ec) return {std::string(), {}};
    auto text = vlm::read_file(path);
    if (!text) return {std::nullopt, text.error().to_string()};
    // An edit writes the whole file back, so text in another encoding is refused before any line
    // is touched.
    if (!vlm::utf8::valid(*text))
        return {std::nullopt, "not UTF-8 text; the file is left as it is"};
    return {std::move(*text), {}};
}

}  // namespace

// Changes every matching line in any section, and replaces the whole line, indentation included. A
// missing key is appended at the end, the emulator before the ROM path.
std::string with_default_emulator(std::string_view text, std::string_view emulator, std::string_view rom_path) {
    auto lines = lines_of(text);
    bool emulator_seen = false, rom_seen = false;
    for (auto& line : lines) {
        // This is a view into the line, so it must not be used once the line has been assigned a
        // new value.
        const std::string_view t = db::trim(line);
        if (t.starts_with(kDefaultEmulator)) {
            line = std::string(kDefaultEmulator) + std::string(emulator);
            emulator_seen = true;
        } else if (t.starts_with(kRomPath)) {
            line = std::string(kRomPath) + std::string(rom_path);
            rom_seen = true;
        }
    }
    if (!emulator_seen) lines.push_back(std::string(kDefaultEmulator) + std::string(emulator));
    if (!rom_seen) lines.push_back(std::string(kRomPath) + std::string(rom_path));
    return joined_crlf(lines);
}

// The first pass replaces each Emu_Path line in sections named like the emulator. Only if there
// was none does the second pass insert one. A text without such a section keeps its content and
// gets just new line ends.
std::string with_emulator_path(std::string_view text, std::string_view emulator, std::string_view path) {
    auto lines = lines_of(text);
    const std::string value = std::string(kEmuPath) + std::string(path);
    bool inside = false, replaced = false;
    for (auto& line : lines) {
        const std::string_view t = db::trim(line);
        if (t.empty()) continue;
        if (auto name = section_name(t)) {
            inside = same_section(*name, emulator);
        } else if (inside && t.starts_with(kEmuPath)) {
            line = value;
            replaced = true;
        }
    }
    if (!replaced) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto name = section_name(db::trim(lines[i]));
            if (name && same_section(*name, emulator)) {
                // The new line goes directly below the header, ahead of the section's other keys.
                // Stopping afterwards limits the insertion to the first section of that name.
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, value);
                break;
            }
        }
    }
    return joined_crlf(lines);
}

// Unlike with_default_emulator this changes the first Rom_Path line alone, the one read_rom_path
// reads; later ones stay as they are.
std::string with_rom_path(std::string_view text, std::string_view value) {
    auto lines = lines_of(text);
    const std::string line_text = std::string(kRomPath) + std::string(value);
    bool done = false;
    for (auto& line : lines)
        if (db::trim(line).starts_with(kRomPath)) {
            line = line_text;
            done = true;
            break;
        }
    if (!done) lines.push_back(line_text);
    return joined_crlf(lines);
}

// Nothing is returned when there is nothing to write: a blank entry, or a folder that is already
// first in the list. The comparison is exact and looks at the first entry only, so entering "E:\B"
// for "D:\A|E:\B" gives "E:\B|D:\A|E:\B".
std::optional<std::string> new_rom_path_list(std::string_view entered, std::string_view opened_list) {
    const std::string_view folder = db::trim(entered);
    if (folder.empty()) return std::nullopt;
    const std::string_view first = db::trim(opened_list.substr(0, opened_list.find('|')));
    if (first == folder) return std::nullopt;
    // A blank list must not leave a trailing "|" behind the folder.
    if (db::trim(opened_list).empty()) return std::string(folder);
    return std::string(folder) + "|" + std::string(opened_list);
}

// The returned list has one text for each failure; it is empty when everything was written or
// nothing had to be.
std::vector<std::string> write_rocketlauncher_settings(std::string_view rl_path, std::string_view system,
                                                       std::string_view program_dir, const RocketLauncherEdit& edit) {
    std::vector<std::string> failures;
    const std::string system_file = emulators_ini_path(rl_path, system, program_dir);
    const std::string global_file =
        join_path_text(join_path_text(rocketlauncher_folder(rl_path, program_dir), "Settings"), "Global Emulators.ini");
    // An emulator that is set but empty counts as not chosen.
    const bool has_emulator = edit.emulator && !edit.emulator->empty();
    const auto rom_list = new_rom_path_list(edit.rom_folder, edit.opened_rom_paths);

    auto write = [&](const std::string& path, const std::string& text, std::string_view tag) -> bool {
        if (auto st = vlm::write_file_atomic(path, text); !st) {
            vlm::log::warn(kLog, fmt::format("[{}] No se pudo escribir {}: {}", tag, path, st.error().to_string()));
            failures.push_back(fmt::format("{}: {}", path, st.error().to_string()));
            return false;
        }
        return true;
    };
    auto edit_system_file = [&](auto&& change, std::string_view tag) -> bool {
        std::error_code ec;
        // A new system has neither folder nor file. The folder is made first, and the missing file
        // then reads as empty text.
        std::filesystem::create_directories(std::filesystem::path(system_file).parent_path(), ec);
        auto read = read_for_edit(system_file, true);
        if (!read.text) {
            vlm::log::warn(kLog, fmt::format("[{}] No se pudo leer {}: {}", tag, system_file, read.refusal));
            failures.push_back(fmt::format("{}: {}", system_file, read.refusal));
            return false;
        }
        return write(system_file, change(*read.text), tag);
    };

    // Reported once even when both system file steps are wanted. Those are skipped, but the global
    // file can still be updated.
    if ((has_emulator || rom_list) && system_file.empty()) {
        vlm::log::warn(kLog, fmt::format("[emulators] el nombre de sistema '{}' no sirve como carpeta", system));
        failures.push_back(fmt::format("'{}': not usable as a folder name", system));
    }

    // 1. The system's default emulator (its Rom_Path lines normalised).
    if (has_emulator && !system_file.empty()) {
        // with_default_emulator writes one value to all Rom_Path lines, so the current one is read
        // first; with several lines it is the last. "Rom_Path=  D:\A  " comes back as
        // "Rom_Path=D:\A".
        const std::string rom = read_emulators_ini_values(rl_path, system, program_dir).rom_path;
        if (edit_system_file([&](const std::string& t) { return with_default_emulator(t, *edit.emulator, rom); },
                             "emulators"))
            vlm::log::info(kLog, fmt::format("[emulators] {} actualizado", system_file));
    }

    // 2. The emulator's program in Global Emulators.ini, which is never created.
    const std::string_view emu_path = db::trim(edit.emulator_path);
    if (has_emulator && !emu_path.empty()) {
        // Passing false makes a missing file a read error, which ends this step before any write.
        auto read = read_for_edit(global_file, false);
        if (!read.text) {
            vlm::log::warn(kLog, fmt::format("[emulators] No se pudo leer Global Emulators.ini: {}", read.refusal));
            failures.push_back(fmt::format("{}: {}", global_file, read.refusal));
        } else if (write(global_file, with_emulator_path(*read.text, *edit.emulator, emu_path), "emulators")) {
            vlm::log::info(kLog, "[emulators] Emu_Path actualizado en Global Emulators.ini");
        }
    }

    // 3. The ROM folder in front of the list the window opened with.
    if (rom_list && !system_file.empty()) {
        if (edit_system_file([&](const std::string& t) { return with_rom_path(t, *rom_list); }, "rom_path"))
            vlm::log::info(kLog, fmt::format("[rom_path] escrito para '{}': {}", system, *rom_list));
    }
    return failures;
}

}  // namespace vlm_desktop::launcher
