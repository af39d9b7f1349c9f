#include "platform/disk_space.h"

#include <sys/statvfs.h>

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
        return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
    }
};

bool is_leading_part(const std::filesystem::path& prefix, const std::filesystem::path& path) {
    auto p = path.begin();
    for (auto it = prefix.begin(); it != prefix.end(); ++it, ++p) {
        if (it->empty()) continue;  // trailing separator
        if (p == path.end() || *p != *it) return false;
    }
    return true;
}

}  // namespace

const DiskSpace& system_disk_space() {
    static const LinuxDiskSpace disk;
    return disk;
}

bool RoomGuard::too_little_room(std::uint64_t more) {
    if (keep_free_ == 0) return false;
    auto free = disk_.free_bytes(folder_);
    if (!free || (*free >= keep_free_ && *free - keep_free_ >= more)) return false;
    short_free_ = *free;
    return true;
}

bool RoomGuard::piece_refused(std::uint64_t written, std::uint64_t piece) {
    if (written < next_check_) return false;
    next_check_ = written + every_;
    return too_little_room(piece);
}

Result<std::uint64_t> FakeDiskSpace::free_bytes(const std::filesystem::path& path) const {
    const std::filesystem::path* best = nullptr;
    std::uint64_t bytes = 0;
    for (const auto& [mount, value] : free_) {
        if (!is_leading_part(mount, path)) continue;
        if (!best || mount.native().size() > best->native().size()) {
            best = &mount;
            bytes = value;
        }
    }
    if (!best) return fail(fmt::format("cannot read free space of {}", path.string()));
    return bytes;
}

}  // namespace vlm::platform
