/*
 * Turns asset keys and theme names into file paths under the base folder's "Media" tree.
 * resolve_asset_path picks a route by asset kind, and the wheel and artwork routes try one name
 * after another, from the most exact to the loosest, stopping at the first file that exists. These
 * lookups go through find_file_cached, which fills the caller's DirCache, so that cache must
 * outlive a single call to be of use. When nothing matches, the wheel and artwork routes give the
 * path of the preferred file, while an empty path means the lookup was refused or its folder could
 * not be resolved. Theme lookup skips the cache and returns a list in order of preference.
 */
#include "vizodu/renderer/media_lookup.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_set>

#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"
#include "common/text.h"
#include "common/utf8.h"

namespace vlm_renderer {

namespace fs = std::filesystem;

using vlm::is_safe_component;

namespace {

constexpr std::string_view kMediaLookupTarget = "vlm_renderer::asset_loader";

// The error_code overload makes a failed check read as "not there" instead of throwing. A broken
// link counts as missing, while a directory with the name counts as present.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);  // follows links
}

// An entry name as text, invalid UTF-8 replaced, lower-cased in ASCII.
std::string entry_name_lower(const fs::directory_entry& e) {
    return vlm::text::ascii_lower(vlm::utf8::lossy(e.path().filename().string()));
}

// Pairs each lower-cased name with the path as spelled on disk, so callers compare the first and
// return the second. A folder that cannot be opened gives an empty list; a failure part way keeps
// the entries read so far.
std::vector<std::pair<std::string, fs::path>> list_folder(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        out.emplace_back(entry_name_lower(*it), it->path());
    }
    return out;
}

// Compares whole path components, so "a/../b" is caught while "a..b" passes.
bool has_parent_reference(const fs::path& p) {
    for (const auto& part : p)
        if (part == "..") return true;
    return false;
}

}  // namespace

std::string safe_name(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '/', '-');
    std::replace(out.begin(), out.end(), '\\', '-');
    return out;
}

// Cuts at the last dot, whatever follows it: "game.v1.png" gives "game.v1", and "Dr. Mario" gives
// "Dr". A name whose only dot comes first, such as ".hidden", stays whole.
std::string file_stem(std::string_view name) {
    // The last dot of ".." is at index 1, so without this line the result would be ".".
    if (name == "..") return std::string(name);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string base_name(std::string_view name) {
    const size_t sep = name.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

// Probes the exact spelling on disk first and turns to the listing only on a miss. A file added
// after its folder was listed is therefore still found by its exact name, but not by another
// casing while the old listing stays in the cache.
std::optional<fs::path> find_file_cached(DirCache& cache, const fs::path& folder, std::string_view file_name) {
    if (!is_safe_component(file_name)) return std::nullopt;
    fs::path direct = folder / std::string(file_name);
    if (path_exists(direct)) return direct;
    const std::string want = vlm::text::ascii_lower(file_name);
    auto it = cache.find(folder.string());
    // An empty listing is stored too, so a folder that could not be read is not read again through
    // this cache.
    if (it == cache.end()) it = cache.emplace(folder.string(), list_folder(folder)).first;
    for (const auto& [name, path] : it->second)
        if (name == want) return path;
    return std::nullopt;
}

// Same matching as find_file_cached, but the folder is read anew on each miss, so it sees current
// contents at the cost of a directory scan.
std::optional<fs::path> resolve_case_insensitive(const fs::path& folder, std::string_view file_name) {
    if (!is_safe_component(file_name)) return std::nullopt;
    fs::path direct = folder / std::string(file_name);
    if (path_exists(direct)) return direct;
    const std::string want = vlm::text::ascii_lower(file_name);
    for (const auto& [name, path] : list_folder(folder))
        if (name == want) return path;
    return std::nullopt;
}

namespace {

std::optional<fs::path> try_png(DirCache& cache, const fs::path& folder, std::string_view name) {
    return find_file_cached(cache, folder, fmt::format("{}.png", name));
}

std::optional<fs::path> try_artwork(DirCache& cache, const fs::path& folder, std::string_view name) {
    // The order is the preference: with both "x.png" and "x.jpg" present, the PNG wins.
    for (const char* ext : {"png", "jpg", "jpeg"})
        if (auto p = find_file_cached(cache, folder, fmt::format("{}.{}", name, ext))) return p;
    return std::nullopt;
}

fs::path resolve_wheel_art(const fs::path& base, DirCache& cache, const AssetKey& key) {
    if (key.system.empty() || key.system == "Main Menu") {
        // The raw system name is a file name here: one that would reach
        // outside the wheel folder is not looked up at all.
        if (!is_safe_component(key.name)) return {};
        auto m = vlm::join_path_case_insensitive(base, {"Media", "Main Menu", "Images", "Wheel"});
        if (auto p = try_png(cache, *m, key.name)) return *p;
        auto s = vlm::join_path_case_insensitive(base, {"Media", "System Logos"});
        if (auto p = try_png(cache, *s, key.name)) return *p;
        return *m / fmt::format("{}.png", key.name);
    }
    auto w = vlm::join_path_case_insensitive(base, {"Media", key.system, "Images", "Wheel"});
    if (!w) return {};
    const std::string n = safe_name(key.name);
    if (auto p = try_png(cache, *w, n)) return *p;
    if (const std::string stem = file_stem(n); stem != n)
        if (auto p = try_png(cache, *w, stem)) return *p;
    // Works from the raw name because safe_name has already replaced the separators in n. For
    // "AC/DC", n is "AC-DC" and b is "DC".
    if (const std::string b = base_name(key.name); b != n)
        if (auto p = try_png(cache, *w, b)) return *p;
    const bool use_display = !key.display_name.empty() && key.display_name != key.name;
    if (use_display)
        if (auto p = try_png(cache, *w, safe_name(key.display_name))) return *p;
    // A parent's picture is a fallback, tried only after the entry's own names and display name
    // have failed in this folder.
    if (!key.parent_name.empty()) {
        const std::string parent = safe_name(key.parent_name);
        auto found = [&](const fs::path& p, std::string_view suffix) {
            vlm::log::debug(kMediaLookupTarget, fmt::format("[wheel] clon sin PNG propio — usando wheel del parent{}", suffix),
                            {{"name", key.name}, {"parent_name", key.parent_name}, {"path", p.string()}});
            return p;
        };
        if (auto p = try_png(cache, *w, parent)) return found(*p, "");
        if (const std::string stem = file_stem(parent); stem != parent)
            if (auto p = try_png(cache, *w, stem)) return found(*p, " (stem)");
        if (const std::string b = base_name(key.parent_name); b != parent)
            if (auto p = try_png(cache, *w, b)) return found(*p, " (base)");
    }
    // The second folder gets a shorter search: full name, display name, then parent, with no stem
    // or base name variants.
    if (auto w2 = vlm::join_path_case_insensitive(base, {"Media", key.system, "Wheel Images"})) {
        if (auto p = try_png(cache, *w2, n)) return *p;
        if (use_display)
            if (auto p = try_png(cache, *w2, safe_name(key.display_name))) return *p;
        if (!key.parent_name.empty())
            if (auto p = try_png(cache, *w2, safe_name(key.parent_name))) return *p;
    }
    return *w / fmt::format("{}.png", n);
}

}  // namespace

fs::path resolve_asset_path(const fs::path& base_dir, DirCache& cache, const AssetKey& key) {
    switch (key.kind) {
        case AssetKind::WheelArt:
            return resolve_wheel_art(base_dir, cache, key);
        case AssetKind::Artwork: {
            auto a = vlm::join_path_case_insensitive(base_dir, {"Media", key.system, "Images", fmt::format("Artwork{}", unsigned(key.slot))});
            if (!a) return {};
            const std::string n = safe_name(key.name);
            // The full name goes through all three extensions before the stem is tried, so a
            // full-name JPEG beats a stem PNG.
            if (auto p = try_artwork(cache, *a, n)) return *p;
            if (const std::string stem = file_stem(n); stem != n)
                if (auto p = try_artwork(cache, *a, stem)) return *p;
            return *a / fmt::format("{}.png", n);
        }
        default: {
            // A relative path inside the base folder; absolute names and
            // names that climb out with ".." are refused.
            const fs::path rel(key.name);
            // Joining an absolute path with operator/ would discard base_dir. The root name and
            // root directory checks also cover Windows forms such as "C:x" and "\x", which are not
            // absolute there.
            if (key.name.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() ||
                has_parent_reference(rel))
                return {};
            return base_dir / rel;
        }
    }
}

namespace {

// Collects the zip files directly inside the folder, with the extension in any ASCII casing, and
// shuffles them.
std::vector<fs::path> zip_listing(const fs::path& folder, std::string_view log_message) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one unreadable entry from ending the loop, which stops as
        // soon as ec is set.
        std::error_code ec2;
        if (!fs::is_regular_file(it->path(), ec2)) continue;
        const std::string name = it->path().filename().string();
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        if (vlm::text::ascii_lower(std::string_view(name).substr(dot + 1)) != "zip") continue;
        out.push_back(it->path());
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The seed is the nanosecond part of the current second: 12.345678901 s gives 345678901. A
    // clock set before the epoch gives 0.
    const uint64_t seed =
        since_epoch.count() < 0 ? 0
                                : uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                           1000000000);
    std::mt19937_64 rng(seed);
    std::shuffle(out.begin(), out.end(), rng);
    if (!out.empty())
        vlm::log::debug(kMediaLookupTarget, log_message, {{"total", out.size()}, {"first", out.front().string()}});
    return out;
}

}  // namespace

// Callers should keep the order of the result, since earlier entries are preferred. Main menu
// themes list the shuffled folder first, then the single zip; other systems list the named zips,
// the shuffled "Default" folder, then "default.zip".
std::vector<fs::path> resolve_theme_candidates(const fs::path& base_dir, std::string_view system,
                                               std::string_view primary, std::string_view secondary,
                                               bool is_main_menu) {
    std::vector<fs::path> out;
    if (is_main_menu) {
        if (!is_safe_component(primary)) return out;
        if (auto d = vlm::join_path_case_insensitive(base_dir, {"Media", "Main Menu", "Themes", primary})) {
            auto zips = zip_listing(*d, "[theme] candidatos del subdirectorio (orden aleatorio)");
            out.insert(out.end(), zips.begin(), zips.end());
        }
        if (auto z = vlm::join_path_case_insensitive(base_dir, {"Media", "Main Menu", "Themes", fmt::format("{}.zip", primary)}))
            if (path_exists(*z)) out.push_back(*z);
        return out;
    }
    if (!is_safe_component(system)) return out;
    // Keeps a zip from being listed twice when primary and secondary resolve to the same path.
    std::unordered_set<std::string> seen;
    for (std::string_view name : {primary, secondary}) {
        if (!is_safe_component(name)) continue;
        auto z = vlm::join_path_case_insensitive(base_dir, {"Media", system, "Themes", fmt::format("{}.zip", name)});
        if (z && path_exists(*z) && seen.insert(z->string()).second) out.push_back(*z);
    }
    if (auto d = vlm::join_path_case_insensitive(base_dir, {"Media", system, "Themes", "Default"})) {
        auto zips = zip_listing(*d, "[theme] candidatos Default/ (orden aleatorio)");
        out.insert(out.end(), zips.begin(), zips.end());
    }
    if (auto z = vlm::join_path_case_insensitive(base_dir, {"Media", system, "Themes", "default.zip"}))
        if (path_exists(*z)) out.push_back(*z);
    return out;
}

}  // namespace vlm_renderer
