#pragma once
// Lookups in the cabinet's data tree that ignore the case of ASCII letters,
// and the discovery of the systems in the Databases folder.
#include <dirent.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace vlm_core::system {

// One discovered system: a game database file in Databases.
struct SystemEntry {
    std::string name;                // file stem as listed, letter case kept
    std::filesystem::path db_path;   // Databases folder as found + file name as listed

    bool operator==(const SystemEntry&) const = default;
};

// True when a name may be joined into the data tree: not empty of meaning
// ("" and "." stay where they are), no separator (/ or \), not "..", no
// drive prefix, no NUL. Names from outside (system and game names) go
// through this before they become path components.
bool is_safe_component(std::string_view name);

// The entry of `base` whose name equals `name` ignoring ASCII case (the
// first one listed), else `base / name`. A name that could leave `base`
// (see is_safe_component) is refused.
vlm::Result<std::filesystem::path> find_child_case_insensitive(const std::filesystem::path& base,
                                                                 std::string_view name);

// Walks the components one at a time, each looked up inside the result of
// the step before. An empty list gives a copy of the base.
vlm::Result<std::filesystem::path> join_path_case_insensitive(const std::filesystem::path& base,
                                                                std::span<const std::string> components);
vlm::Result<std::filesystem::path> join_path_case_insensitive(const std::filesystem::path& base,
                                                                std::initializer_list<std::string_view> components);

// An open listing of the Databases folder.
class DbListing {
public:
    DbListing(DIR* dir, std::filesystem::path folder) : dir_(dir), folder_(std::move(folder)) {}
    ~DbListing();
    DbListing(const DbListing&) = delete;
    DbListing& operator=(const DbListing&) = delete;
    DIR* dir() const { return dir_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    DIR* dir_;
    std::filesystem::path folder_;
};

// Next entry of the listing that is a system database, or none at the end.
std::optional<SystemEntry> read_system_db_entries(DbListing& listing);

// True when system name a sorts strictly before b (ASCII letters folded
// to lower case, then unsigned byte order).
bool compare_system_names(std::string_view a, std::string_view b);

// Every system of base/Databases, in name order. A missing Databases
// folder is a warning and an empty list; one that cannot be listed is an
// error.
vlm::Result<std::vector<SystemEntry>> discover_systems(const std::filesystem::path& base);

}  // namespace vlm_core::system
