#pragma once
// A small volume for tests of what happens when a disk fills up: a tmpfs
// of a given size mounted on a private folder, unmounted and removed with
// the object. Mounting needs root (or the mount capability); where it is
// not allowed `mount` says why and the test skips.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/fs.h"

namespace vlm::testing {

class SmallVolume {
public:
    static std::expected<SmallVolume, std::string> mount(std::uint64_t bytes) {
        auto dir = vlm::TempDir::create("vlm-small-volume");
        if (!dir) return std::unexpected(dir.error().chain());
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", dir->path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return std::unexpected(std::string("mount tmpfs: ") + std::strerror(errno));
        SmallVolume v;
        v.dir_ = std::move(*dir);
        v.mounted_ = true;
        return v;
    }
    SmallVolume(SmallVolume&& o) noexcept : dir_(std::move(o.dir_)), mounted_(std::exchange(o.mounted_, false)) {}
    SmallVolume& operator=(SmallVolume&&) = delete;
    ~SmallVolume() {
        if (mounted_ && ::umount(dir_.path().c_str()) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }

    const std::filesystem::path& path() const { return dir_.path(); }
    // Bytes still free on the volume.
    std::optional<std::uint64_t> free_bytes() const {
        struct statvfs st {};
        if (::statvfs(dir_.path().c_str(), &st) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

private:
    SmallVolume() = default;
    vlm::TempDir dir_;
    bool mounted_ = false;
};

}  // namespace vlm::testing
