#pragma once
// Joining names that come from outside (system, game and theme names, file
// names read from databases) into the data tree, whatever the ASCII case
// of the folders on disk.
#include <filesystem>
#include <optional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vlm {

// True when `name` can be joined as one path component without leaving
// its folder: not "", "." or "..", no separator ('/' or '\'), no NUL, no
// drive prefix ("C:"), so no absolute form either.
bool is_safe_component(std::string_view name);

// The entry of `base` whose name equals `name` ignoring ASCII case (the
// first one listed; names that are not UTF-8 are skipped), else
// `base / name`. An unsafe name is refused.
Result<std::filesystem::path> find_child_case_insensitive(const std::filesystem::path& base, std::string_view name);

// A folder of the data folder's own ("Databases", "Media", "Themes"), as
// both programs find it: the entry of that exact name, else one of the
// name in another ASCII case (a folder copied from a disk that ignores
// case holds "DATABASES"), else `data_folder / name` (to be made).
std::filesystem::path data_folder_child(const std::filesystem::path& data_folder, std::string_view name);

// A system database's path as the state database keeps it: inside
// `folder` (the data folder) relative to it, any other as it is.
std::string path_to_store(std::string_view path, const std::filesystem::path& folder);
// The path a stored one names: a relative one inside `folder`; an
// absolute one whose file is gone but that named a file of a databases
// folder (written by this installation before it was moved or copied) the
// file of that name in `folder`'s own databases folder, when it is there;
// any other as it is.
std::string path_from_store(std::string_view stored, const std::filesystem::path& folder);

// Walks the components one at a time, each looked up inside the result of
// the step before; once one is missing the rest are appended as given. An
// empty list gives a copy of the base. Any unsafe component is refused.
Result<std::filesystem::path> join_path_case_insensitive(const std::filesystem::path& base,
                                                         std::span<const std::string> components);
Result<std::filesystem::path> join_path_case_insensitive(const std::filesystem::path& base,
                                                         std::initializer_list<std::string_view> components);

// The same join for callers that only ask "is it there": a path below the
// base, or none when a component would leave it.
std::optional<std::filesystem::path> confined_path(const std::filesystem::path& base,
                                                   std::initializer_list<std::string_view> components);

// A path as the programs' own files keep it: one inside `folder` relative
// to it (the folder itself gives ""), so that a copied or moved
// installation uses its own files; none for any other path (a relative one
// included). Compared component by component after lexical normalisation.
std::optional<std::string> relative_to_folder(std::string_view path, const std::filesystem::path& folder);

}  // namespace vlm
