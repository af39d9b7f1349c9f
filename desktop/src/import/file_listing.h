#pragma once
// Listing the files of a folder (and its subfolders) by extension.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vlm_desktop::db {

struct ListedFile {
    std::string stem;       // name without its last extension
    std::string file_name;  // whole name, no folder
    bool operator==(const ListedFile&) const = default;
};

// Files whose lower-cased extension (no dot) is in `extensions`, sorted
// by lower-cased stem (stable). Links to folders are followed, but a
// folder already visited (same device and inode) is not entered again,
// and the walk goes at most kMaxListingDepth folders deep.
std::vector<ListedFile> list_files_recursive(const std::filesystem::path& folder,
                                             const std::vector<std::string>& extensions, bool recursive);

inline constexpr int kMaxListingDepth = 64;

}  // namespace vlm_desktop::db
