#pragma once
// Starting a ROM audit from the systems browser's menus: what the frame
// gathers from RocketLauncher's files and the system databases before the
// worker runs (default emulator, ROM extensions, ROM folder, games), for
// one system or for the systems picked together.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/app/collection/audit.h"

namespace vlm_desktop::app {

struct DesktopApp;

// The extensions to try for a system's default emulator: its
// Rom_Extension list, with "7z" added unless an entry already is "7z" in
// any letter case. An empty emulator name gives ["7z"].
std::vector<std::string> audit_extensions(std::string_view rl_path, std::string_view emulator,
                                          const std::filesystem::path& program_dir);

// The folder ROM files are looked for in: the first folder of the system's
// Rom_Path, a relative one under the RocketLauncher folder; empty when the
// system has none.
std::filesystem::path audit_rom_dir(std::string_view rl_path, std::string_view system,
                                    const std::filesystem::path& program_dir);

// "Audit system": makes system `index` current, switches its list to the
// List view (stored at once) and audits the current list's games. A
// running audit is cancelled first; its late answers are dropped.
void start_system_audit(DesktopApp& app, std::size_t index, const AuditThreadStarter& starter = {});

// "Audit selected systems": one audit over the systems `indices` names
// (indices outside the list skipped), each system's games read from its
// database opened read-only; a database that cannot be opened leaves its
// system out. A running audit is cancelled even when nothing starts.
void start_selected_systems_audit(DesktopApp& app, std::span<const std::size_t> indices,
                                  const AuditThreadStarter& starter = {});

}  // namespace vlm_desktop::app
