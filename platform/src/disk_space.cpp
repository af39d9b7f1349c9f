/*
 * Reads the free space of a volume and lets several writers in this process share it. Each
 * RoomGuard adds its reservation to a ledger keyed by volume, and a check treats what the other
 * guards hold there as already used. Reservations shrink as pieces are written, and the destructor
 * returns the rest.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vlm::platform {

namespace {

class LinuxDiskSpace : public DiskSpace {
public:
    Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
        struct statvfs st {};
        if (::statvfs(path.c_str(), &st) != 0) {
            int err = errno;
            return fail(Error(fmt::format("cannot read free space of {}", path.string()),
                              Error(std::strerror(err))));
        }
        // f_bavail leaves out the blocks kept for root and counts in units of f_frsize.
        return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    }
};

}  // namespace

const DiskSpace& system_disk_space() {
    static const LinuxDiskSpace disk;
    return disk;
}

namespace {

std::mutex& ledger_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::uint64_t, std::uint64_t>& ledger() {
    static std::map<std::uint64_t, std::uint64_t> held;
    return held;
}

std::uint64_t volume_of(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_dev);
}

}  // namespace

// volume_ is computed from folder_, so folder_ must be declared before it in the class.
RoomGuard::RoomGuard(const DiskSpace& disk, std::filesystem::path folder, std::uint64_t keep_free, std::uint64_t every)
    : disk_(disk), folder_(std::move(folder)), keep_free_(keep_free), every_(every), next_check_(every),
      volume_(volume_of(folder_)) {}

RoomGuard::~RoomGuard() { release(reserved_); }

void RoomGuard::release(std::uint64_t bytes) {
    // Capped at this guard's own share, so writing more than was reserved takes nothing from the
    // others.
    bytes = std::min(bytes, reserved_);
    if (bytes == 0) return;
    std::lock_guard lock(ledger_mutex());
    auto& held = ledger()[volume_];
    held -= std::min(held, bytes);
    reserved_ -= bytes;
}

bool RoomGuard::too_little_room(std::uint64_t more) {
    if (keep_free_ == 0) return false;
    auto free = disk_.free_bytes(folder_);
    if (!free) return false;
    std::uint64_t others = 0;
    {
        std::lock_guard lock(ledger_mutex());
        const auto it = ledger().find(volume_);
        if (it != ledger().end()) others = it->second - std::min(it->second, reserved_);
    }
    const std::uint64_t usable = *free > others ? *free - others : 0;
    // With 1000 free, 300 held by others and 100 to keep, usable is 700: 600 more fits, 601 does
    // not. Subtracting avoids the overflow that keep_free_ + more could have.
    if (usable >= keep_free_ && usable - keep_free_ >= more) return false;
    short_free_ = usable;
    return true;
}

bool RoomGuard::reserve(std::uint64_t more) {
    if (too_little_room(more)) return false;
    std::lock_guard lock(ledger_mutex());
    ledger()[volume_] += more;
    reserved_ += more;
    return true;
}

bool RoomGuard::piece_refused(std::uint64_t written, std::uint64_t piece) {
    // Free space is read only about once per every_ bytes: with 100, a check at 130 puts the next
    // at 230.
    if (written >= next_check_) {
        next_check_ = written + every_;
        // What is still to come of this guard's own, or at least this piece.
        if (too_little_room(std::max(piece, reserved_))) return true;
    }
    release(piece);
    return false;
}

}  // namespace vlm::platform
