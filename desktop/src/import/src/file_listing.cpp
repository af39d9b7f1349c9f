/*
 * Walks a folder, and its subfolders when asked, gathering the entries whose lowercased extension
 * is wanted, and returns them ordered by lowercased stem. One visited set serves the whole walk,
 * so a folder reached twice, say through a link, is listed once. A folder that cannot be opened
 * adds nothing and raises no error.
 */
#include "desktop/src/import/file_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "common/utf8.h"
#include "desktop/src/db/text.h"

namespace vlm_desktop::db {
namespace fs = std::filesystem;
namespace {

using Visited = std::set<std::pair<dev_t, ino_t>>;

// Marks a folder as visited; false when it was seen before.
bool enter(const fs::path& dir, Visited& visited) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return false;
    return visited.insert({st.st_dev, st.st_ino}).second;
}

void walk_directory(const fs::path& dir, const std::set<std::string>& exts, bool recursive, int depth,
                    Visited& visited, std::vector<ListedFile>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        std::error_code sec;
        const fs::file_status st = fs::status(path, sec);  // follows links
        // enter stays last because it marks the folder: before the depth test it would mark one
        // too deep here and so bar a shorter path to it later.
        if (!sec && recursive && fs::is_directory(st) && depth < kMaxListingDepth && enter(path, visited)) {
            walk_directory(path, exts, true, depth + 1, visited, out);
        }
        const auto dot = name.rfind('.');
        // The last dot counts: "a.tar.gz" has the stem "a.tar" and the extension "gz", while
        // ".nes" has no extension.
        const bool has_ext = dot != std::string::npos && dot != 0 && name != "..";
        const std::string ext = has_ext ? to_lower(name.substr(dot + 1)) : std::string();
        // The stem becomes the game's shown name: bytes that are no UTF-8
        // turn into U+FFFD there; the file name stays as it is on disk.
        if (exts.count(ext)) out.push_back({vlm::utf8::lossy(has_ext ? name.substr(0, dot) : name), name});
    }
}

}  // namespace

std::vector<ListedFile> list_files_recursive(const fs::path& folder, const std::vector<std::string>& extensions,
                                             bool recursive) {
    std::set<std::string> exts;
    for (const auto& e : extensions) exts.insert(to_lower(e));
    std::vector<ListedFile> out;
    Visited visited;
    // Marked first, so that a link back to the root is not walked again.
    enter(folder, visited);
    walk_directory(folder, exts, recursive, 0, visited, out);
    std::vector<std::pair<std::string, ListedFile>> keyed;
    keyed.reserve(out.size());
    // std::move only casts here; f gives up its strings when the pair is built, after to_lower has
    // read the stem.
    for (auto& f : out) keyed.emplace_back(to_lower(f.stem), std::move(f));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

}  // namespace vlm_desktop::db
