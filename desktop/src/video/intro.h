#pragma once
// The intro the desktop plays once over its window at start-up:
// Frontend/Video/intro_desktop.mp4 under the media folder, every part of
// the path matched without regard to letter case.
#include <filesystem>
#include <optional>

#include "desktop/src/config/app_config.h"
#include "desktop/src/video/player.h"

namespace vlm_desktop::video {

// The media folder: the configured `media_path` ("Media" when empty),
// a relative one taken from the program's folder.
std::filesystem::path media_root(const config::AppConfig& config,
                                 const std::optional<std::filesystem::path>& exe_folder);

// The intro file under the media folder, or none when there is no such file.
std::optional<std::filesystem::path> find_intro_video(const std::filesystem::path& media_root);

// Starts the intro's one-shot playback on the player when the intro is
// enabled and its file exists. True when the intro is now showing (also
// when the playback failed at once: the player has then already finished,
// and the window ends the intro on its next frame). Failures are logged.
bool start_intro_video(const config::AppConfig& config, const std::filesystem::path& media_root,
                       FfmpegPlayer* player);

}  // namespace vlm_desktop::video
