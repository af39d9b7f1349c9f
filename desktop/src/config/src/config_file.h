#pragma once
// File handling shared by velmora.json and controls.json.
#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/log.h"

namespace vlm_desktop::config::detail {

// A file that is there but cannot be read (no permission, not a regular
// file) is moved to "<name>.bad" before a save replaces it, so that what
// could not be read is not destroyed either. A missing or readable file is
// left alone. `failure_line` is logged when the move fails.
void move_unreadable_aside(const std::filesystem::path& path, std::string_view failure_line);

// Copies a damaged file to "<name>.bad" (replacing an older copy) before
// anything overwrites it. False, with `failure_line` logged at `level`,
// when it cannot.
bool keep_bad_copy(const std::filesystem::path& path, std::string_view failure_line, vlm::log::Level level);

}  // namespace vlm_desktop::config::detail
