#pragma once
// File handling shared by velmora.json and controls.json.
#include <filesystem>
#include <string_view>

namespace vlm_desktop::config::detail {

// A file that is there but cannot be read (no permission, not a regular
// file) is moved to "<name>.bad" before a save replaces it, so that what
// could not be read is not destroyed either. A missing or readable file is
// left alone. `failure_line` is logged when the move fails.
void move_unreadable_aside(const std::filesystem::path& path, std::string_view failure_line);

}  // namespace vlm_desktop::config::detail
