/*
 * Finds the system databases in the Databases folder under a base path and returns their names and
 * paths, sorted by name without regard to ASCII case. discover_systems opens the directory, gives
 * the handle to a DbListing that closes it on return, and draws entries from
 * read_system_db_entries until none is left. A folder that stat cannot reach gives a warning and
 * an empty list, while one that cannot be opened gives an error.
 */
#include "vizodu/core/system.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"

namespace fs = std::filesystem;

namespace vlm_core::system {

namespace {

constexpr std::string_view kTarget = "vlm_core::system";

vlm::Error os_error(std::string what, int err) {
    return vlm::Error(std::move(what), vlm::Error(fmt::format("{} (os error {})", std::strerror(err), err)));
}

// An open listing of the Databases folder.
class DbListing {
public:
    DbListing(DIR* dir, fs::path folder) : dir_(dir), folder_(std::move(folder)) {}
    ~DbListing() {
        if (dir_) ::closedir(dir_);
    }
    // The listing owns the handle, and a copy would close it a second time.
    DbListing(const DbListing&) = delete;
    DbListing& operator=(const DbListing&) = delete;
    DIR* dir() const { return dir_; }
    const fs::path& folder() const { return folder_; }

private:
    DIR* dir_;
    fs::path folder_;
};

// Next entry of the listing that is a system database, or none at the end.
std::optional<SystemEntry> read_system_db_entries(DbListing& listing) {
    while (true) {
        errno = 0;
        dirent* e = ::readdir(listing.dir());
        if (!e) return std::nullopt;
        std::string_view file(e->d_name);
        if (file == "." || file == "..") continue;
        fs::path path = listing.folder() / std::string(file);

        struct stat st {};
        // stat follows symbolic links, so a link to a file counts as that file, while a dangling
        // link is skipped like a directory.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;

        // The last dot splits the name: "a.b.sqlite" gives the stem "a.b". A dot at position 0, as
        // in ".sqlite", would leave no name, so the file is skipped.
        const auto dot = file.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        std::string_view ext = file.substr(dot + 1);
        std::string_view stem = file.substr(0, dot);
        if (!vlm::utf8::valid(ext) || !vlm::text::ascii_iequals(ext, "sqlite")) continue;
        if (!vlm::utf8::valid(stem)) continue;
        if (vlm::text::ascii_iequals(stem, "Main Menu") || stem.starts_with('_')) continue;
        // The stem is a view into the dirent, which the next readdir may overwrite, so the name is
        // copied here.
        return SystemEntry{std::string(stem), std::move(path)};
    }
}

}  // namespace

// Folds only A to Z and compares bytes as unsigned, so UTF-8 bytes above 0x7F sort after ASCII. A
// prefix comes first: "ab" precedes "ABC" because 2 < 3. Names that differ only in case are equal,
// and the stable sort keeps them in directory order.
bool compare_system_names(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

vlm::Result<std::vector<SystemEntry>> discover_systems(const fs::path& base) {
    const fs::path folder = vlm::data_folder_child(base, "Databases");

    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        vlm::log::warn(kTarget, "Carpeta Databases/ no encontrada", {{"path", vlm::text::debug_quote(folder.string())}});
        return std::vector<SystemEntry>{};
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // Saved first, since building the message could change errno.
        const int err = errno;
        return vlm::fail(os_error(fmt::format("no se pudo listar {}", folder.string()), err));
    }
    DbListing listing(dir, folder);
    std::vector<SystemEntry> systems;
    while (auto entry = read_system_db_entries(listing)) systems.push_back(std::move(*entry));
    if (systems.size() >= 2)
        std::stable_sort(systems.begin(), systems.end(),
                         [](const SystemEntry& a, const SystemEntry& b) { return compare_system_names(a.name, b.name); });
    vlm::log::info(kTarget, "Sistemas descubiertos", {{"count", systems.size()}});
    return systems;
}

}  // namespace vlm_core::system
