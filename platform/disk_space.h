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

// Keeps a download or an unpacking from filling the volume it writes to:
// at least `keep_free` bytes must stay free, after what every other guard
// of this process on the same volume has reserved and not yet written.
// Asked when the answer's head arrives, with the announced length, before
// anything is made (`reserve` holds that length for this guard until it is
// written), then once every `every` bytes written (the head's answer
// covers the first `every`; 0: before every piece). An unknown free space
// never stops a download.
class RoomGuard {
public:
    RoomGuard(const DiskSpace& disk, std::filesystem::path folder, std::uint64_t keep_free,
              std::uint64_t every = 4u << 20);
    ~RoomGuard();
    RoomGuard(const RoomGuard&) = delete;
    RoomGuard& operator=(const RoomGuard&) = delete;

    // True when `more` bytes would take the volume below the floor; the
    // free bytes seen (less the others' reservations) are then kept
    // (`short_free`).
    bool too_little_room(std::uint64_t more);
    // As `too_little_room`, and when there is room the bytes are held for
    // this guard: false when refused.
    bool reserve(std::uint64_t more);
    // Before writing `piece` bytes once `written` are out: true when the
    // periodic check finds too little room for them. A piece that may be
    // written counts against this guard's reservation.
    bool piece_refused(std::uint64_t written, std::uint64_t piece);
    // The free bytes seen when the guard last refused.
    std::optional<std::uint64_t> short_free() const { return short_free_; }

private:
    void release(std::uint64_t bytes);
    const DiskSpace& disk_;
    std::filesystem::path folder_;
    std::uint64_t keep_free_;
    std::uint64_t every_;
    std::uint64_t next_check_;
    std::uint64_t volume_ = 0;    // the volume's id, key of the reservations
    std::uint64_t reserved_ = 0;  // held by this guard, not yet written
    std::optional<std::uint64_t> short_free_;
};

}  // namespace vlm::platform
