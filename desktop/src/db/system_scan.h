#pragma once
// The list of systems: one game database per system in the `Databases`
// folder beside the executable, with the category each records for
// itself, ordered by name or by the user's saved order. Also the free
// space check made before jobs that write large amounts of data.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::platform {
class DiskSpace;
}

namespace vlm_desktop::db {

struct SystemListEntry {
    std::string name;  // file name without ".sqlite"
    std::filesystem::path db_path;
    std::optional<std::string> category;  // app_state "category"
    bool operator==(const SystemListEntry&) const = default;
};

// Every "*.sqlite" file (extension in lower case) of `<exe_folder>/Databases`
// whose name does not start with "_", sorted by name ignoring ASCII case
// (stable). The folder is created when missing. Never fails.
std::vector<SystemListEntry> scan_system_databases(const std::filesystem::path& exe_folder);

// Stable sort by name, ASCII letters folded, other bytes compared as they are.
void sort_systems_by_name(std::vector<SystemListEntry>& list);

// Free bytes for this user on the file system of `path`: (success, bytes).
std::pair<bool, std::uint64_t> disk_free_space(const std::filesystem::path& path,
                                               const vlm::platform::DiskSpace& disks);
std::pair<bool, std::uint64_t> disk_free_space(const std::filesystem::path& path);

// The template with "{0}" -> threshold and "{1}" -> the path's root, when
// the free space in whole MiB is below `threshold_mb`; nothing otherwise
// or when the space cannot be read.
std::optional<std::string> format_free_space_notice(const std::filesystem::path& path, std::uint64_t threshold_mb,
                                                    const std::string& message_template,
                                                    const vlm::platform::DiskSpace& disks);

}  // namespace vlm_desktop::db
