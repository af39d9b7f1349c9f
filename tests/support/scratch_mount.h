#pragma once
// A small file system of the test's own (a tmpfs mounted on a private
// folder), for tests of what the programs do on a read-only or full disk.
// Mounting needs the right to mount (root, or CAP_SYS_ADMIN); without it
// `mounted()` is false and `why_not()` says why, so that the test can say
// so and skip. The mount is undone when the handle goes. Header only.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.h"

namespace vlm_testing {

class ScratchMount {
public:
    // A tmpfs of `size_kib` KiB.
    explicit ScratchMount(std::size_t size_kib) {
        auto dir = vlm::TempDir::create("vlm-mount");
        if (!dir) {
            why_not_ = dir.error().chain();
            return;
        }
        dir_ = std::move(*dir);
        const std::string options = "size=" + std::to_string(size_kib) + "k,mode=0755";
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_not_ = std::string("this machine does not allow the test to mount a tmpfs (") +
                       std::strerror(errno) + "); the test needs root or CAP_SYS_ADMIN";
            return;
        }
        mounted_ = true;
    }
    ~ScratchMount() {
        if (mounted_) (void)::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why_not() const { return why_not_; }
    const std::filesystem::path& path() const { return dir_.path(); }

    // Makes the mount read-only; the error text, empty on success.
    std::string remount_read_only() {
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return std::string("remount read-only: ") + std::strerror(errno);
        return {};
    }
    // Fills what space is left with one file, so that every later write
    // meets a full disk; the bytes written.
    std::size_t fill() {
        const int fd = ::open((dir_.path() / "filler.bin").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return 0;
        const std::vector<char> block(64 * 1024, 'x');
        std::size_t written = 0;
        // Smaller and smaller pieces, down to one byte, until nothing fits.
        for (std::size_t piece = block.size(); piece > 0;) {
            const ssize_t n = ::write(fd, block.data(), piece);
            if (n > 0) written += static_cast<std::size_t>(n);
            else piece /= 2;
        }
        ::close(fd);
        return written;
    }

private:
    vlm::TempDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};

}  // namespace vlm_testing
