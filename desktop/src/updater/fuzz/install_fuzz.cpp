// libFuzzer target for the entry-name rule and the archive unpacking
// (built and run by scripts/fuzz-updater.sh). The first byte picks the
// routine: 0 the name rule, 1 ZIP, 2 7z (modulo 3; the archive read from a
// file, as downloads are); the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/fs.h"
#include "desktop/src/updater/install.h"

namespace fs = std::filesystem;
using namespace vlm_desktop::updater;

namespace {

[[noreturn]] void broken(const char* what) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
}

const fs::path& scratch() {
    static const vlm::TempDir dir = [] {
        auto d = vlm::TempDir::create("updater-fuzz");
        if (!d) std::abort();
        return std::move(*d);
    }();
    return dir.path();
}

// Everything unpacked lies inside the folder and is a plain file or
// folder, and all of it together stays within the total cap.
void check_tree(const fs::path& root, std::uint64_t max_total) {
    std::error_code ec;
    std::uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto type = it->symlink_status().type();
        if (type != fs::file_type::regular && type != fs::file_type::directory) broken("link or special file");
        const auto rel = it->path().lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") broken("outside the folder");
        if (type == fs::file_type::regular) total += fs::file_size(it->path(), ec);
    }
    if (total > max_total) broken("unpacked past the total cap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 3 == 0) {
        if (auto p = safe_entry_path(input)) {
            if (p->is_absolute() || p->has_root_name() || p->has_root_directory()) broken("absolute path");
            for (const auto& part : *p) {
                if (part == ".." || part == "." || part.empty()) broken("bad component");
            }
        }
        return 0;
    }
    const fs::path folder = scratch() / "t";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    ExtractLimits limits;
    limits.max_total_bytes = 8u << 20;
    limits.max_entry_bytes = 4u << 20;
    limits.max_entries = 2000;
    limits.max_ratio = 200;
    // As if the disk had the margin and 6 MiB free: the cap follows it.
    limits.free_bytes = [&](const fs::path&) -> std::optional<std::uint64_t> {
        return limits.keep_free_bytes + (6u << 20);
    };
    const std::string_view format = data[0] % 3 == 1 ? "zip" : "7z";
    // Read from a file, as downloads are.
    const fs::path file = scratch() / "body";
    if (!vlm::write_file_atomic(file, input)) std::abort();
    (void)unpack_archive_file(file, 0, format, folder, limits);
    check_tree(folder, 6u << 20);
    return 0;
}
