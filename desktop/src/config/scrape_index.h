#pragma once
// Matching game names to media files: a folder's files indexed by their
// normalised names, and the lookup of a game name in such an index.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vlm_desktop::config {

// A name reduced for matching: a short extension (a last dot followed by
// at most four bytes) cut off, bracketed and parenthesised parts dropped,
// runs of white space made single blanks, blanks, "-" and "_" trimmed at
// both ends. Letter case is kept.
std::string normalize_game_name(std::string_view name);

// Lower-cased normalised name -> file name without extension, for the
// files (not folders, not links) of one folder; the first file listed
// wins a shared key. Empty for an empty path or an unreadable folder.
using FolderIndex = std::unordered_map<std::string, std::string>;
FolderIndex index_folder_by_name(const std::string& folder);

// The file (without extension) whose normalised name matches the game's.
std::optional<std::string> lookup_normalized_name(const FolderIndex& index, std::string_view game_name);

}  // namespace vlm_desktop::config
