/*
 * Finds the start-up intro under the media folder and hands it to the player as a one-shot
 * playback. The setting, the file and the player are checked in that order, and the first one
 * missing ends the attempt with false.
 */
#include "desktop/src/video/intro.h"

#include <system_error>

#include <fmt/format.h>

#include "common/log.h"
#include "common/path.h"

namespace vlm_desktop::video {

namespace fs = std::filesystem;

fs::path media_root(const config::AppConfig& config, const std::optional<fs::path>& exe_folder) {
    return config::exe_dir(config.media_path.empty() ? "Media" : config.media_path, exe_folder);
}

std::optional<fs::path> find_intro_video(const fs::path& root) {
    auto path = vlm::join_path_case_insensitive(root, {"Frontend", "Video", "intro_desktop.mp4"});
    std::error_code ec;
    // With `ec` passed, an unreadable path counts as no intro instead of throwing; a folder of
    // that name is refused too.
    if (!path || !fs::is_regular_file(*path, ec)) return std::nullopt;
    return *path;
}

bool start_intro_video(const config::AppConfig& config, const fs::path& root, FfmpegPlayer* player) {
    if (!config.vlm_intro_video_enabled) return false;
    auto intro = find_intro_video(root);
    if (!intro) {
        vlm::log::warn("vlm_desktop::app",
                       fmt::format("[intro] video no encontrado: {}", (root / "Frontend" / "Video" / "intro_desktop.mp4").string()));
        return false;
    }
    if (!player) {
        vlm::log::warn("vlm_desktop::app", "[intro] mpv no disponible");
        return false;
    }
    // `load_once` reports its own failures through the player's `finished`, so the result here is
    // true either way.
    player->load_once(*intro);
    return true;
}

}  // namespace vlm_desktop::video
