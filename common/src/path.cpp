/*
 * Joins, shortens and restores paths so that data written with other letter case, or under another
 * folder, is still found. Joins go one component at a time through find_child_case_insensitive,
 * which checks the name and then takes the spelling on disk. relative_to_folder compares text only
 * and never touches the disk; path_to_store uses it to shorten a path, and path_from_store undoes
 * that.
 */
#include "common/path.h"

#include <dirent.h>

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "common/utf8.h"

namespace fs = std::filesystem;

namespace vlm {

bool is_safe_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL byte in the set; without it the literal would end before
    // it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // "C:" and "c:x" are refused, while "1:" and "ab:" pass.
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return !drive;
}

Result<fs::path> find_child_case_insensitive(const fs::path& base, std::string_view name) {
    if (!is_safe_component(name))
        return fail(fmt::format("nombre de ruta no permitido: {}", text::debug_quote(name)));
    if (!base.empty()) {
        if (DIR* dir = ::opendir(base.c_str())) {
            std::optional<std::string> hit;
            while (dirent* e = ::readdir(dir)) {
                std::string_view entry(e->d_name);
                if (entry == "." || entry == "..") continue;
                if (!utf8::valid(entry)) continue;
                if (text::ascii_iequals(entry, name)) {
                    hit = std::string(entry);
                    break;
                }
            }
            ::closedir(dir);
            if (hit) return base / *hit;
        }
    }
    // With no match, or a folder that cannot be opened, the name is kept as given, so a path still
    // to be created can be built too.
    return base / fs::path(std::string(name));
}

fs::path data_folder_child(const fs::path& data_folder, std::string_view name) {
    fs::path exact = data_folder / fs::path(std::string(name));
    std::error_code ec;
    // The exact spelling wins over another entry differing only in case. symlink_status does not
    // follow links, so a dangling link counts as present.
    if (data_folder.empty() || fs::exists(fs::symlink_status(exact, ec))) return exact;
    auto found = find_child_case_insensitive(data_folder, name);
    return found ? *found : exact;
}

std::string path_to_store(std::string_view path, const fs::path& folder) {
    // The folder itself gives an empty remainder, which is not stored: the full path is kept
    // instead.
    if (auto inside = relative_to_folder(path, folder); inside && !inside->empty()) return *inside;
    return std::string(path);
}

std::string path_from_store(std::string_view stored, const fs::path& folder) {
    const fs::path p(stored);
    if (stored.empty() || folder.empty()) return std::string(stored);
    if (p.is_relative()) return (folder / p).string();
    std::error_code ec;
    if (fs::exists(p, ec) || !p.has_filename() || !p.has_parent_path()) return std::string(stored);
    const std::string parent = p.parent_path().filename().string();
    if (!text::ascii_iequals(parent, "Databases")) return std::string(stored);
    // With folder "/new", a missing "/old/databases/x.db" becomes "/new/Databases/x.db", provided
    // that file exists; otherwise the stored text comes back unchanged.
    const fs::path here = data_folder_child(folder, "Databases") / p.filename();
    return fs::exists(here, ec) ? here.string() : std::string(stored);
}

namespace {

template <class Range>
Result<fs::path> join_each(const fs::path& base, const Range& components) {
    fs::path current = base;
    for (const auto& c : components) {
        auto next = find_child_case_insensitive(current, c);
        if (!next) return next;
        current = std::move(*next);
    }
    return current;
}

}  // namespace

Result<fs::path> join_path_case_insensitive(const fs::path& base, std::span<const std::string> components) {
    return join_each(base, components);
}

Result<fs::path> join_path_case_insensitive(const fs::path& base, std::initializer_list<std::string_view> components) {
    return join_each(base, components);
}

std::optional<fs::path> confined_path(const fs::path& base, std::initializer_list<std::string_view> components) {
    auto joined = join_path_case_insensitive(base, components);
    if (!joined) return std::nullopt;
    return *joined;
}

std::optional<std::string> relative_to_folder(std::string_view path, const fs::path& folder) {
    const fs::path p(path);
    if (p.is_relative() || folder.empty() || folder.is_relative()) return std::nullopt;
    // Component by component, so that /opt/cab is no prefix of /opt/cabinet.
    const auto parts = [](const fs::path& whole) {
        std::vector<fs::path> out;
        // Normalising resolves ".." before the comparison, so "/opt/cab/../x" is not inside
        // "/opt/cab". A trailing slash yields an empty component, dropped here.
        for (const auto& c : whole.lexically_normal())
            if (!c.empty()) out.push_back(c);
        return out;
    };
    const auto base = parts(folder), inside = parts(p);
    if (inside.size() < base.size() || !std::equal(base.begin(), base.end(), inside.begin())) return std::nullopt;
    fs::path rest;
    for (auto it = inside.begin() + static_cast<std::ptrdiff_t>(base.size()); it != inside.end(); ++it) rest /= *it;
    return rest.string();
}

}  // namespace vlm
