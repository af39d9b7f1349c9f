#pragma once
// The tests' stand-in for the platform's service of platform/disk_space.h.
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "platform/disk_space.h"

namespace vlm::platform {

// Answers from a table, for tests: the entry whose path is the longest
// leading part of the asked path; an error when none matches.
class FakeDiskSpace : public DiskSpace {
public:
    void set(std::filesystem::path mount, std::uint64_t bytes) { free_[std::move(mount)] = bytes; }
    Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
        const std::filesystem::path* best = nullptr;
        std::uint64_t bytes = 0;
        for (const auto& [mount, value] : free_) {
            if (!leading_part(mount, path)) continue;
            if (!best || mount.native().size() > best->native().size()) {
                best = &mount;
                bytes = value;
            }
        }
        if (!best) return fail(fmt::format("cannot read free space of {}", path.string()));
        return bytes;
    }

private:
    static bool leading_part(const std::filesystem::path& prefix, const std::filesystem::path& path) {
        auto p = path.begin();
        for (auto it = prefix.begin(); it != prefix.end(); ++it, ++p) {
            if (it->empty()) continue;  // trailing separator
            if (p == path.end() || *p != *it) return false;
        }
        return true;
    }

    std::map<std::filesystem::path, std::uint64_t> free_;
};

}  // namespace vlm::platform
