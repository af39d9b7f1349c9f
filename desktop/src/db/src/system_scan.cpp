/*
 * Lists the system databases of a folder and measures the free space behind a path. The scan opens
 * each accepted file read-only for its category, and a file that yields none is still listed. The
 * space functions accept paths that do not exist yet by climbing to the nearest existing folder,
 * and the notice adds the mount point to its text.
 */
#include "desktop/src/db/system_scan.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "desktop/src/db/sqlite.h"
#include "desktop/src/db/src/queries.h"
#include "desktop/src/texts/format.h"
#include "platform/disk_space.h"

namespace vlm_desktop::db {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> read_category(const fs::path& path) {
    auto conn = Connection::open(path.string(), OpenFlags::read_only);
    if (!conn) return std::nullopt;
    auto q = conn->prepare(sql::kCategory);
    if (!q) return std::nullopt;
    auto row = q->step();
    // The type is tested before text() because SQLite converts other types when asked for text: a
    // category stored as the number 5 counts as none.
    if (!row || !*row || sqlite3_column_type(q->raw(), 0) != SQLITE_TEXT) return std::nullopt;
    auto v = q->text(0);
    return v ? std::optional<std::string>(std::move(*v)) : std::nullopt;
}

bool name_less(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded, without the locale, so bytes of accented UTF-8 letters compare
        // by raw value.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    // With equal common parts the shorter name goes first: "Atari" before "atari 2600". Names
    // differing only in ASCII case compare equal, and the stable sort keeps their order.
    return a.size() < b.size();
}

// The nearest part of the path that exists (a target folder may not be
// made yet).
fs::path existing_part(const fs::path& path) {
    // Made absolute first, so that a relative path has parents to climb through up to the root.
    fs::path p = fs::absolute(path);
    std::error_code ec;
    while (!fs::exists(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
    return p;
}

// The root of the file system holding the path: its mount point.
fs::path volume_root(const fs::path& path) {
    fs::path p = existing_part(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return p.root_path();
    // Climbs while the parent is on the same device. A parent with another st_dev means p is the
    // mount point; at the root the parent is p itself, which ends the loop.
    while (p.has_parent_path() && p.parent_path() != p) {
        struct stat up {};
        if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        p = p.parent_path();
    }
    return p;
}

}  // namespace

void sort_systems_by_name(std::vector<SystemListEntry>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const SystemListEntry& a, const SystemListEntry& b) { return name_less(a.name, b.name); });
}

std::vector<SystemListEntry> scan_system_databases(const fs::path& exe_folder) {
    std::vector<SystemListEntry> list;
    const fs::path dir = vlm::data_folder_child(exe_folder, "Databases");
    std::error_code ec;
    // A failure is only logged here; opening the iterator on the folder then decides whether the
    // list comes back empty.
    fs::create_directories(dir, ec);
    if (ec) vlm::log::error("vlm_desktop::app", fmt::format("No se pudo crear Databases/: {}", ec.message()));
    fs::directory_iterator it(dir, ec);
    if (ec) return list;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error midway ends the scan but keeps the entries found so far, which are still sorted
        // and returned.
        if (ec) break;
        const std::string file = it->path().filename().string();
        const auto dot = file.rfind('.');
        // A dot at position 0 leaves no stem, so a file named just ".sqlite" is passed over.
        if (dot == std::string::npos || dot == 0 || file == "..") continue;
        if (file.substr(dot + 1) != "sqlite") continue;
        std::string stem = file.substr(0, dot);
        if (!stem.empty() && stem.front() == '_') continue;
        list.push_back({std::move(stem), it->path(), read_category(it->path())});
    }
    sort_systems_by_name(list);
    return list;
}

std::pair<bool, std::uint64_t> disk_free_space(const fs::path& path, const vlm::platform::DiskSpace& disks) {
    auto bytes = disks.free_bytes(existing_part(path));
    if (!bytes) return {false, 0};
    return {true, *bytes};
}

std::pair<bool, std::uint64_t> disk_free_space(const fs::path& path) {
    return disk_free_space(path, vlm::platform::system_disk_space());
}

std::optional<std::string> format_free_space_notice(const fs::path& path, std::uint64_t threshold_mb,
                                                    const std::string& message_template,
                                                    const vlm::platform::DiskSpace& disks) {
    auto [ok, bytes] = disk_free_space(path, disks);
    // Division drops the fraction: with a threshold of 500, 499.9 MiB counts as 499 and gives the
    // notice, while 500.2 counts as 500 and does not. A threshold of 0 never gives one.
    if (!ok || bytes / 1048576u >= threshold_mb) return std::nullopt;
    return vlm_desktop::ui::fill_placeholders(
        message_template, {{"0", std::to_string(threshold_mb)}, {"1", volume_root(path).string()}});
}

}  // namespace vlm_desktop::db
