#pragma once
// Free space on the file system that holds a path.
#include <cstdint>
#include <filesystem>
#include <map>

#include "common/error.h"

namespace vlm::platform {

class DiskSpace {
public:
    virtual ~DiskSpace() = default;
    // Bytes an unprivileged user may still write on the file system that
    // holds `path` (a file or a folder that exists).
    virtual Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const = 0;
};

// The real file systems (statvfs).
const DiskSpace& system_disk_space();

// Answers from a table, for tests: the entry whose path is the longest
// leading part of the asked path; an error when none matches.
class FakeDiskSpace : public DiskSpace {
public:
    void set(std::filesystem::path mount, std::uint64_t bytes) { free_[std::move(mount)] = bytes; }
    Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override;

private:
    std::map<std::filesystem::path, std::uint64_t> free_;
};

inline Result<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
    return system_disk_space().free_bytes(path);
}

}  // namespace vlm::platform
