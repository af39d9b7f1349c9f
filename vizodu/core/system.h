#pragma once
// Lookups in the cabinet's data tree that ignore the case of ASCII letters,
// and the discovery of the systems in the Databases folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/path.h"

namespace vlm_core::system {

// One discovered system: a game database file in Databases.
struct SystemEntry {
    std::string name;                // file stem as listed, letter case kept
    std::filesystem::path db_path;   // Databases folder as found + file name as listed

    bool operator==(const SystemEntry&) const = default;
};

// Names from outside (system and game names) are joined into the data
// tree through the shared rule.
using vlm::find_child_case_insensitive;
using vlm::is_safe_component;
using vlm::join_path_case_insensitive;

// True when system name a sorts strictly before b (ASCII letters folded
// to lower case, then unsigned byte order).
bool compare_system_names(std::string_view a, std::string_view b);

// Every system of base/Databases, in name order. A missing Databases
// folder is a warning and an empty list; one that cannot be listed is an
// error.
vlm::Result<std::vector<SystemEntry>> discover_systems(const std::filesystem::path& base);

}  // namespace vlm_core::system
