#pragma once
// Free space on the file system that holds a path.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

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

// Keeps a download from filling the volume it writes to: at least
// `keep_free` bytes must stay free. Asked when the answer's head arrives,
// with the announced length, before anything is made, then once every
// `every` bytes written (the head's answer covers the first `every`). An
// unknown free space never stops a download.
class RoomGuard {
public:
    RoomGuard(const DiskSpace& disk, std::filesystem::path folder, std::uint64_t keep_free,
              std::uint64_t every = 4u << 20)
        : disk_(disk), folder_(std::move(folder)), keep_free_(keep_free), every_(every), next_check_(every) {}

    // True when `more` bytes would take the volume below the floor; the
    // free bytes seen are then kept (`short_free`).
    bool too_little_room(std::uint64_t more);
    // Before writing `piece` bytes once `written` are out: true when the
    // periodic check finds too little room for them.
    bool piece_refused(std::uint64_t written, std::uint64_t piece);
    // The free bytes seen when the guard last refused.
    std::optional<std::uint64_t> short_free() const { return short_free_; }
    std::uint64_t keep_free() const { return keep_free_; }

private:
    const DiskSpace& disk_;
    std::filesystem::path folder_;
    std::uint64_t keep_free_;
    std::uint64_t every_;
    std::uint64_t next_check_;
    std::optional<std::uint64_t> short_free_;
};

inline Result<std::uint64_t> free_disk_space(const std::filesystem::path& path) {
    return system_disk_space().free_bytes(path);
}

}  // namespace vlm::platform
