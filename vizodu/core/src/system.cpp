#include "vizodu/core/system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/text.h"
#include "common/utf8.h"

namespace fs = std::filesystem;

namespace vlm_core::system {

namespace {

constexpr std::string_view kTarget = "vlm_core::system";

vlm::Error os_error(std::string what, int err) {
    return vlm::Error(std::move(what), vlm::Error(fmt::format("{} (os error {})", std::strerror(err), err)));
}

}  // namespace

bool is_safe_component(std::string_view name) {
    if (name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // A drive prefix (C:) would take the path elsewhere on Windows-style paths.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    return true;
}

vlm::Result<fs::path> find_child_case_insensitive(const fs::path& base, std::string_view name) {
    if (!is_safe_component(name))
        return vlm::fail(fmt::format("nombre de ruta no permitido: {}", vlm::text::debug_quote(name)));
    if (!base.empty()) {
        if (DIR* dir = ::opendir(base.c_str())) {
            std::optional<std::string> hit;
            while (dirent* e = ::readdir(dir)) {
                std::string_view entry(e->d_name);
                if (entry == "." || entry == "..") continue;
                if (!vlm::utf8::valid(entry)) continue;
                if (vlm::text::ascii_iequals(entry, name)) {
                    hit = std::string(entry);
                    break;
                }
            }
            ::closedir(dir);
            if (hit) return base / *hit;
        }
    }
    return base / fs::path(std::string(name));
}

vlm::Result<fs::path> join_path_case_insensitive(const fs::path& base, std::span<const std::string> components) {
    fs::path current = base;
    for (const auto& c : components) {
        auto next = find_child_case_insensitive(current, c);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

vlm::Result<fs::path> join_path_case_insensitive(const fs::path& base,
                                                 std::initializer_list<std::string_view> components) {
    fs::path current = base;
    for (auto c : components) {
        auto next = find_child_case_insensitive(current, c);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

DbListing::~DbListing() {
    if (dir_) ::closedir(dir_);
}

std::optional<SystemEntry> read_system_db_entries(DbListing& listing) {
    while (true) {
        errno = 0;
        dirent* e = ::readdir(listing.dir());
        if (!e) return std::nullopt;
        std::string_view file(e->d_name);
        if (file == "." || file == "..") continue;
        fs::path path = listing.folder() / std::string(file);

        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;

        const auto dot = file.rfind('.');
        if (dot == std::string_view::npos || dot == 0) continue;
        std::string_view ext = file.substr(dot + 1);
        std::string_view stem = file.substr(0, dot);
        if (!vlm::utf8::valid(ext) || !vlm::text::ascii_iequals(ext, "sqlite")) continue;
        if (!vlm::utf8::valid(stem)) continue;
        if (vlm::text::ascii_iequals(stem, "Main Menu") || stem.starts_with('_')) continue;
        return SystemEntry{std::string(stem), std::move(path)};
    }
}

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
    auto found = find_child_case_insensitive(base, "Databases");
    const fs::path folder = found ? *found : base / "Databases";

    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        vlm::log::warn(kTarget, "Carpeta Databases/ no encontrada", {{"path", vlm::text::debug_quote(folder.string())}});
        return std::vector<SystemEntry>{};
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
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
