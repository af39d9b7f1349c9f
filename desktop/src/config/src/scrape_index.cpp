/*
 * Finds the file in a folder that belongs to a game, whatever its case, extension or bracketed
 * tags. Building the index and looking a name up both run normalize_game_name and then
 * unicode_lower, so the two must keep the same steps or keys stop matching. The value kept for a
 * key is the file's stem as spelled on disk.
 */
#include "desktop/src/config/scrape_index.h"

#include <filesystem>

#include "common/text.h"

namespace vlm_desktop::config {
namespace fs = std::filesystem;
namespace {

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v'; }

// The part of a file name before its last dot; a name whose only dot is
// its first character, and "..", stay whole.
std::string stem_of(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return name;
    return name.substr(0, dot);
}

}  // namespace

std::string normalize_game_name(std::string_view name) {
    std::string_view s = name;
    // At most four characters after the last dot count as an extension: "Sonic.zip" loses ".zip",
    // while "Game.Special" keeps its seven.
    if (auto dot = s.rfind('.'); dot != std::string_view::npos && s.size() - dot - 1 <= 4) s = s.substr(0, dot);
    std::string kept;
    int square = 0, round = 0;
    for (char ch : s) {
        if (ch == '[') {
            ++square;
        } else if (ch == ']') {
            // A closer without an opener is dropped and the depth stays at zero, so the text after
            // it is still kept.
            if (square > 0) --square;
        } else if (ch == '(') {
            ++round;
        } else if (ch == ')') {
            if (round > 0) --round;
        } else if (square == 0 && round == 0) {
            kept += ch;
        }
    }
    // Cutting a tag can leave two spaces side by side: "Sonic (USA) 2" is now "Sonic  2" and
    // becomes "Sonic 2".
    std::string collapsed;
    bool in_space = false;
    for (char ch : kept) {
        if (is_space(ch)) {
            in_space = true;
            continue;
        }
        if (in_space && !collapsed.empty()) collapsed += ' ';
        in_space = false;
        collapsed += ch;
    }
    if (in_space && !collapsed.empty()) collapsed += ' ';
    auto trimmed = [](char ch) { return ch == ' ' || ch == '-' || ch == '_'; };
    std::size_t b = 0, e = collapsed.size();
    while (b < e && trimmed(collapsed[b])) ++b;
    while (e > b && trimmed(collapsed[e - 1])) --e;
    return collapsed.substr(b, e - b);
}

FolderIndex index_folder_by_name(const std::string& folder) {
    FolderIndex index;
    if (folder.empty()) return index;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return index;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        // Asks about the entry itself; fs::status below follows a link and would hide it.
        if (fs::is_symlink(fs::symlink_status(it->path(), sec)) || sec) continue;
        auto st = fs::status(it->path(), sec);
        if (sec || fs::is_directory(st)) continue;
        const std::string stem = stem_of(it->path().filename().string());
        std::string key = vlm::text::unicode_lower(normalize_game_name(stem));
        if (key.empty()) continue;
        index.emplace(std::move(key), stem);
    }
    return index;
}

std::optional<std::string> lookup_normalized_name(const FolderIndex& index, std::string_view game_name) {
    if (game_name.empty() || index.empty()) return std::nullopt;
    auto it = index.find(vlm::text::unicode_lower(normalize_game_name(game_name)));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

}  // namespace vlm_desktop::config
